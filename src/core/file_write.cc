#include "core/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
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

// A hidden name beside the target that no other writer picks: the target's directory, then "."
// and the target's name with the process, a counter and a random number.
std::string temporary_name(std::string_view path) {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  const std::size_t slash = path.rfind('/');
  const std::size_t base_start = slash == std::string_view::npos ? 0 : slash + 1;
  return fmt::format("{}.{}.{}.{}.{:x}.tmp", path.substr(0, base_start), path.substr(base_start),
                     static_cast<long>(::getpid()), counter.fetch_add(1, std::memory_order_relaxed), random());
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

}  // namespace

Result<void, FileWriteError> write_file_atomically(std::string_view path, std::string_view text) {
  using Step = FileWriteError::Step;
  if (const int error = create_directories(directory_part(path))) return failure(Step::Create, error);
  // A name that the rename below could never take is refused before anything is created.
  if (path.empty()) return failure(Step::Create, ENOENT);
  struct stat existing {};
  if (::stat(std::string(path).c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    return failure(Step::Create, EISDIR);
  }

  int descriptor = -1;
  std::string name;
  for (int attempt = 0; attempt < kNameAttempts && descriptor < 0; ++attempt) {
    name = temporary_name(path);
    descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno != EEXIST && errno != EINTR) return failure(Step::Create, errno);
  }
  if (descriptor < 0) return failure(Step::Create, EEXIST);
  PendingFile pending(descriptor, std::move(name));

  if (const int error = write_all(pending.descriptor(), text)) {
    return failure(text.size() < kBufferBytes ? Step::Flush : Step::Write, error);
  }
  if (::fsync(pending.descriptor()) != 0) return failure(Step::Flush, errno);
  if (const int error = pending.close()) return failure(Step::Flush, error);
  if (::rename(pending.name().c_str(), std::string(path).c_str()) != 0) return failure(Step::Create, errno);
  pending.renamed();
  return {};
}

}  // namespace kestrova::core
