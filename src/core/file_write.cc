#include "core/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>

#include <fmt/format.h>

namespace kestrova::core {

namespace {

constexpr std::size_t kBufferBytes = 8192;
constexpr int kNameAttempts = 100;

std::string os_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::system_category().message(error_number), error_number);
}

std::unexpected<FileWriteError> failure(FileWriteError::Step step, int error_number) {
  return fail(FileWriteError{step, os_error_text(error_number)});
}

// The directory part of a path: the text before its last '/', empty when it has none.
std::string_view directory_part(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Creates the directory and every missing ancestor; an ancestor that exists as anything but a
// directory is an error (ENOTDIR).
int create_directories(std::string_view directory) {
  if (directory.empty()) return 0;
  std::error_code error;
  const std::filesystem::path path(directory);
  std::filesystem::create_directories(path, error);
  if (error) return error.value() != 0 ? error.value() : ENOTDIR;
  if (!std::filesystem::is_directory(path, error)) return error ? error.value() : ENOTDIR;
  return 0;
}

// A short hidden name beside the target that no other writer picks: the target's directory, then
// ".kestrova-", 16 random hexadecimal digits and ".tmp" (31 bytes), so that any name the directory
// takes for the target leaves room for it.
std::string temporary_name(std::string_view path) {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
  const std::size_t slash = path.rfind('/');
  const std::size_t base_start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::uint64_t unique = random() ^ (counter.fetch_add(1, std::memory_order_relaxed) * 0x9e3779b97f4a7c15ULL);
  return fmt::format("{}.kestrova-{:016x}.tmp", path.substr(0, base_start), unique);
}

int write_all(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Owns the new file until it is renamed: closes it and removes it on every way out but success.
class PendingFile {
 public:
  PendingFile(int descriptor, std::string name) : descriptor_(descriptor), name_(std::move(name)) {}
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!name_.empty()) ::unlink(name_.c_str());
  }

  [[nodiscard]] int descriptor() const noexcept { return descriptor_; }
  [[nodiscard]] const std::string& name() const noexcept { return name_; }

  // Closes the file; the error number of a failed close, else 0.
  int close() noexcept {
    const int result = ::close(std::exchange(descriptor_, -1));
    return result == 0 ? 0 : errno;
  }
  void renamed() noexcept { name_.clear(); }

 private:
  int descriptor_;
  std::string name_;
};

// Writes the text into what `descriptor` has open: from its start for a regular file, which is
// then cut to the text's length and flushed to the disk; as it comes for anything else (a device,
// a pipe), which takes no length and no flush. Closes the descriptor.
Result<void, FileWriteError> write_through(int descriptor, bool regular, std::string_view text) {
  using Step = FileWriteError::Step;
  PendingFile file(descriptor, std::string());  // nothing to remove on the way out
  if (const int error = write_all(file.descriptor(), text)) {
    return failure(text.size() < kBufferBytes ? Step::Flush : Step::Write, error);
  }
  if (regular) {
    if (::ftruncate(file.descriptor(), static_cast<off_t>(text.size())) != 0) return failure(Step::Flush, errno);
    if (::fsync(file.descriptor()) != 0) return failure(Step::Flush, errno);
  }
  if (const int error = file.close()) return failure(Step::Flush, error);
  return {};
}

// Writes the existing regular file `path` in place. For a directory that refuses new files, where
// the rename cannot be had.
Result<void, FileWriteError> write_in_place(const std::string& path, std::string_view text) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return failure(FileWriteError::Step::Create, errno);
  return write_through(descriptor, true, text);
}

// What an existing target that is neither a regular file nor a directory gets: the text written
// into it as it is, never a file renamed over it (that would delete a device node such as
// /dev/null, and a reader waiting on a FIFO would get nothing). A link to such a node is written
// through. Nothing when the node opened turns out to be a regular file after all (it was replaced
// meanwhile): the caller then writes it as a regular file.
std::optional<Result<void, FileWriteError>> write_into_node(const std::string& path, std::string_view text) {
  // Without O_NONBLOCK, opening a FIFO waits for its reader, as any writer of a FIFO does.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return failure(FileWriteError::Step::Create, errno);
  struct stat opened {};
  if (::fstat(descriptor, &opened) != 0) {
    const int error = errno;
    ::close(descriptor);
    return failure(FileWriteError::Step::Create, error);
  }
  if (S_ISREG(opened.st_mode)) {
    ::close(descriptor);
    return std::nullopt;
  }
  return write_through(descriptor, false, text);
}

}  // namespace

Result<void, FileWriteError> write_file_atomically(std::string_view path, std::string_view text) {
  using Step = FileWriteError::Step;
  // The system reads a name up to its first NUL: such a path would name another file (and its
  // directories others), so nothing is created for it.
  if (path.find('\0') != std::string_view::npos) return failure(Step::Create, EINVAL);
  if (const int error = create_directories(directory_part(path))) return failure(Step::Create, error);
  // A name that the rename below could never take is refused before anything is created.
  if (path.empty()) return failure(Step::Create, ENOENT);
  const std::string target(path);
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return failure(Step::Create, EISDIR);
    if (!S_ISREG(existing.st_mode)) {
      if (auto written = write_into_node(target, text)) return std::move(*written);
    }
  }
  // The file itself, not what a link points to: a link is replaced by a new file.
  const bool replaces_file = ::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

  int descriptor = -1;
  std::string name;
  for (int attempt = 0; attempt < kNameAttempts && descriptor < 0; ++attempt) {
    name = temporary_name(path);
    descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0 || errno == EEXIST || errno == EINTR) continue;
    const int refused = errno;
    // A directory that takes no new file may still let its files be written.
    if (replaces_file && (refused == EACCES || refused == EPERM)) {
      if (auto written = write_in_place(target, text); written || written.error().step != Step::Create) return written;
    }
    return failure(Step::Create, refused);
  }
  if (descriptor < 0) return failure(Step::Create, EEXIST);
  PendingFile pending(descriptor, std::move(name));
  if (replaces_file) {
    // The new file takes the old one's permissions (and, where allowed, its owner and group).
    if (::fchmod(pending.descriptor(), existing.st_mode & 07777) != 0) return failure(Step::Create, errno);
    [[maybe_unused]] const int kept_owner = ::fchown(pending.descriptor(), existing.st_uid, existing.st_gid);
  }

  if (const int error = write_all(pending.descriptor(), text)) {
    return failure(text.size() < kBufferBytes ? Step::Flush : Step::Write, error);
  }
  if (::fsync(pending.descriptor()) != 0) return failure(Step::Flush, errno);
  if (const int error = pending.close()) return failure(Step::Flush, error);
  if (::rename(pending.name().c_str(), target.c_str()) != 0) return failure(Step::Create, errno);
  pending.renamed();
  return {};
}

}  // namespace kestrova::core
