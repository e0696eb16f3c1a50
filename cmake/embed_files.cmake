# Writes a C++ source that carries files verbatim as byte arrays, for kestrova_embed_files().
# Inputs: OUTPUT, FUNCTION (qualified name of the accessor), FILES (list of paths).
string(REPLACE "|" ";" FILES "${FILES}")
set(body "")
set(entries "")
set(index 0)
foreach(path IN LISTS FILES)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  get_filename_component(name "${path}" NAME)
  string(APPEND body "constexpr unsigned char file_${index}[] = {${bytes}0x00};\n")
  string(APPEND entries "    {\"${name}\", std::string_view(reinterpret_cast<const char*>(file_${index}), ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(REGEX REPLACE "::[^:]+$" "" namespace "${FUNCTION}")
string(REGEX REPLACE "^.*::" "" function "${FUNCTION}")
file(WRITE "${OUTPUT}.tmp" "// Generated from the embedded files; do not edit.
#include <span>
#include \"core/embedded.h\"

namespace {
${body}}  // namespace

namespace ${namespace} {

std::span<const kestrova::core::EmbeddedFile> ${function}() {
  static const kestrova::core::EmbeddedFile files[] = {
${entries}  };
  return files;
}

}  // namespace ${namespace}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
