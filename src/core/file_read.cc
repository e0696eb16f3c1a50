/*
 * Reads a file in pieces of up to 64 KiB after checking its kind and size by name and again once
 * open. The reported size serves only for early refusal and for reserving memory; the read loop
 * enforces the limit on the bytes that really arrive. Errors carry the system's number, or 0 with
 * a text of our own.
 */
#include "core/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/format.h>

namespace kestrova::core {

namespace {

constexpr std::uintmax_t kMiB = std::uintmax_t{1} << 20;

FileReadError system_error(int error_number) {
  return FileReadError{error_number, std::system_category().message(error_number)};
}

FileReadError too_large(std::uintmax_t max_bytes) {
  // 268435456 gives "256 MiB" and 1500 gives "1500 bytes".
  if (max_bytes % kMiB == 0) return FileReadError{0, fmt::format("file is larger than {} MiB", max_bytes / kMiB)};
  return FileReadError{0, fmt::format("file is larger than {} bytes", max_bytes)};
}

// Refuses anything but a regular file of at most `max_bytes`.
std::optional<FileReadError> check_kind(const struct stat& status, std::uintmax_t max_bytes) {
  if (S_ISDIR(status.st_mode)) return system_error(EISDIR);
  if (!S_ISREG(status.st_mode)) return FileReadError{0, "not a regular file"};
  if (static_cast<std::uintmax_t>(status.st_size) > max_bytes) return too_large(max_bytes);
  return std::nullopt;
}

// Closes the descriptor on every return path; a copy would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::string, FileReadError> read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes) {
  // The system would read the name only up to the NUL, and so open another file.
  if (path.native().find('\0') != std::string::npos) return fail(system_error(EINVAL));
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return fail(system_error(errno));
  if (auto refused = check_kind(status, max_bytes)) return fail(std::move(*refused));

  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return fail(system_error(errno));
  // Overwrites the status taken by name, so the check and the reservation below use the file
  // actually opened.
  if (::fstat(file.get(), &status) != 0) return fail(system_error(errno));
  if (auto refused = check_kind(status, max_bytes)) return fail(std::move(*refused));

  std::string content;
  content.reserve(static_cast<std::size_t>(status.st_size));
  std::array<char, 1 << 16> buffer;
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got > 0) {
      // The content never exceeds the limit, so the subtraction cannot wrap. With a limit of
      // 100000 and 65536 bytes held, 34464 more are accepted and a read of 40000 is refused.
      if (static_cast<std::uintmax_t>(got) > max_bytes - content.size()) return fail(too_large(max_bytes));
      content.append(buffer.data(), static_cast<std::size_t>(got));
    } else if (got == 0) {
      return content;
    } else if (errno != EINTR) {
      // An interrupted read (EINTR) skips this and is tried again; other errors drop what was read
      // so far.
      return fail(system_error(errno));
    }
  }
}

}  // namespace kestrova::core
