// Reading a whole file that outside input names: a description given by path, or a file that a
// description references.
//
// Only regular files are read, and only up to a size the caller sets. A pipe, a device or a
// directory is refused before a byte is read (a pipe would block the read forever, a device such as
// /dev/zero would never end it), and a file that grows past the limit while it is read is refused
// as soon as it passes it. The type is checked by name first, so nothing else is ever opened, and
// again on the open descriptor, which is opened without blocking, so a file swapped for a pipe
// between the two checks cannot block the read either.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.h"

namespace kestrova::core {

struct FileReadError {
  // The operating system's error number, 0 when the refusal is ours ("not a regular file", a file
  // over the limit). A directory is refused with EISDIR, as reading one would be.
  int error_number = 0;
  // The system's text for the number, or the reason for our own refusal.
  std::string message;

  friend bool operator==(const FileReadError&, const FileReadError&) = default;
};

// The file's bytes. `max_bytes` is the largest size accepted; the refusal names it in MiB when it
// is a whole number of MiB ("file is larger than 256 MiB"), in bytes otherwise. A path holding a NUL
// names no file and is refused with EINVAL.
[[nodiscard]] Result<std::string, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                                   std::uintmax_t max_bytes);

}  // namespace kestrova::core
