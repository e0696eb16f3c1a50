// Files carried inside the program (meta-schemas, report assets), generated at build time by
// kestrova_embed_files() in CMake. The texts are the files' bytes, unchanged.
#pragma once

#include <string_view>

namespace kestrova::core {

struct EmbeddedFile {
  std::string_view name;  // the file name without its folder
  std::string_view text;
};

}  // namespace kestrova::core
