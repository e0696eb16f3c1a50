// Writing a report file in one piece.
//
// The text goes to a new file beside the target (same directory, hidden, a short unique name), is
// flushed to the disk and only then renamed over the target, so a reader, or a process killed in
// the middle, sees either the old file or the whole new one, never a part. A new file is created
// with the permissions an ordinary create gives (0666 less the umask); one that replaces a regular
// file takes that file's permissions (and its owner and group where the process may give them).
// When the directory refuses a new file but the target is a regular file that may be written, the
// target is written in place instead (from its start, then cut to length and flushed): no longer
// in one piece, but saved. Missing parent directories are created first, outermost first. When the
// target is a symbolic link to a regular file (or to nothing), the link is replaced, not written
// through. A target that exists and is neither a regular file nor a directory (a device such as
// /dev/null, a FIFO), or a link to one, is written as it is: opened, written and closed, with no
// file beside it, no rename, no truncation and no flush to the disk (opening a FIFO waits for its
// reader, as every writer of one does).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kestrova::core {

struct FileWriteError {
  enum class Step : std::uint8_t {
    Create = 0,  // a directory, the new file or the rename failed
    Write = 1,   // handing the text to the file failed
    Flush = 2,   // flushing the file to the disk failed
  };
  Step step = Step::Create;
  // The operating system's text followed by " (os error N)".
  std::string message;

  friend bool operator==(const FileWriteError&, const FileWriteError&) = default;
};

// Writes `text` to the file `path` names, exactly as written (relative to the working directory).
// A write error of a text shorter than 8192 bytes is reported as a flush error: such a text is
// buffered and only reaches the file when it is flushed. A path holding a NUL names no file: it is
// refused (EINVAL) before anything is created.
[[nodiscard]] Result<void, FileWriteError> write_file_atomically(std::string_view path, std::string_view text);

}  // namespace kestrova::core
