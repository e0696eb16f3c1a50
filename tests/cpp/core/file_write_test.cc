#include "core/file_write.h"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

namespace kestrova::core {
namespace {

namespace fs = std::filesystem;
using Step = FileWriteError::Step;

class WriteFileAtomically : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() / ("kestrova_file_write_" + std::to_string(::getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  std::string at(const std::string& relative) const { return (directory_ / relative).string(); }

  static std::string content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // The names in the directory, to see that no temporary file is left behind.
  std::vector<std::string> entries(const std::string& relative = "") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_ / relative)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path directory_;
};

TEST_F(WriteFileAtomically, CreatesMissingDirectoriesAndReplacesLongerFiles) {
  ASSERT_TRUE(write_file_atomically(at("a/b/report.json"), "{}").has_value());
  EXPECT_EQ(content(at("a/b/report.json")), "{}");
  EXPECT_EQ(entries("a/b"), (std::vector<std::string>{"report.json"}));

  std::ofstream(at("old.txt")) << std::string(20000, 'x');
  const std::string large(10000, 'y');  // past the buffer: handed over in one write
  ASSERT_TRUE(write_file_atomically(at("old.txt"), "short").has_value());
  EXPECT_EQ(content(at("old.txt")), "short");
  ASSERT_TRUE(write_file_atomically(at("old.txt"), large).has_value());
  EXPECT_EQ(content(at("old.txt")), large);
  EXPECT_EQ(entries(), (std::vector<std::string>{"a", "old.txt"}));
}

TEST_F(WriteFileAtomically, NewFilesGetTheUsualPermissions) {
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(write_file_atomically(at("r.md"), "x").has_value());
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(at("r.md").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(WriteFileAtomically, RefusesWhatCannotBecomeTheFileAndLeavesNothingBehind) {
  fs::create_directories(at("dir"));
  std::ofstream(at("plain")) << "keep";
  struct Case {
    std::string path;
    std::string message_start;
  };
  const Case cases[] = {
      {"", "No such file or directory (os error 2)"},
      {at("dir"), "Is a directory (os error 21)"},
      // The system would stop reading the name at the NUL: no file, no directory for it.
      {at("new") + std::string(1, '\0') + "/report.json", "Invalid argument (os error 22)"},
      {at("plain") + std::string(1, '\0') + ".json", "Invalid argument (os error 22)"},
      {at("plain/report.html"), ""},  // the parent is a regular file
      {at("plain/x/report.html"), ""},
  };
  for (const Case& c : cases) {
    const auto result = write_file_atomically(c.path, "text");
    ASSERT_FALSE(result.has_value()) << c.path;
    EXPECT_EQ(result.error().step, Step::Create) << c.path;
    EXPECT_TRUE(result.error().message.starts_with(c.message_start)) << result.error().message;
    EXPECT_TRUE(result.error().message.ends_with(")")) << result.error().message;
  }
  EXPECT_EQ(content(at("plain")), "keep");
  EXPECT_EQ(entries(), (std::vector<std::string>{"dir", "plain"}));
  EXPECT_TRUE(fs::is_empty(at("dir")));
}

// Runs `body` where the test's directory may not be written: as an unprivileged user in a child
// process when the test runs as root (root writes anywhere), else directly. The body's answer.
bool run_unprivileged(const std::function<bool()>& body) {
  if (::geteuid() != 0) return body();
  const pid_t child = ::fork();
  if (child == 0) {
    const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
    ::_exit(dropped && body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(WriteFileAtomically, ADirectoryThatRefusesNewFilesHasItsWritableFilesWrittenInPlace) {
  // A directory that can be entered but not written: the new file cannot be made. A report there
  // that may be written is written in place (a longer old text cut to the new length); one that
  // may not stays as it was.
  fs::create_directories(at("locked"));
  std::ofstream(at("locked/report.html")) << std::string(9000, 'o');
  std::ofstream(at("locked/readonly.html")) << "old report";
  ::chmod(at("locked/report.html").c_str(), 0666);
  ::chmod(at("locked/readonly.html").c_str(), 0444);
  ::chmod(directory_.c_str(), 0755);
  ::chmod(at("locked").c_str(), 0555);
  const bool written = run_unprivileged([&] {
    const auto in_place = write_file_atomically(at("locked/report.html"), "new report");
    const auto refused = write_file_atomically(at("locked/readonly.html"), "new report");
    const auto missing = write_file_atomically(at("locked/new.html"), "new report");
    return in_place.has_value() && !refused.has_value() && refused.error().step == Step::Create &&
           refused.error().message == "Permission denied (os error 13)" && !missing.has_value() &&
           missing.error().message == "Permission denied (os error 13)";
  });
  ::chmod(at("locked").c_str(), 0755);
  EXPECT_TRUE(written);
  EXPECT_EQ(content(at("locked/report.html")), "new report");
  EXPECT_EQ(content(at("locked/readonly.html")), "old report");
  EXPECT_EQ(entries("locked"), (std::vector<std::string>{"readonly.html", "report.html"}));
}

TEST_F(WriteFileAtomically, AReplacedFileKeepsItsPermissions) {
  const mode_t mask = ::umask(022);
  for (const mode_t mode : {0600u, 0640u, 0666u, 0400u}) {
    const std::string path = at(fmt::format("report-{:o}.json", mode));
    std::ofstream(path) << "old";
    ::chmod(path.c_str(), mode);
    ASSERT_TRUE(write_file_atomically(path, "new").has_value()) << std::oct << mode;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(content(path), "new");
  }
  ::umask(mask);
}

TEST_F(WriteFileAtomically, NamesUpToTheDirectorysLimitAreSaved) {
  // The temporary name is short, so every legal name can be written and replaced.
  const long longest = ::pathconf(directory_.c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 40);
  for (const long length : {longest - 32, longest - 31, longest - 1, longest}) {
    const std::string name(static_cast<std::size_t>(length), 'n');
    for (const char* text : {"first", "second"}) {
      const auto result = write_file_atomically(at(name), text);
      ASSERT_TRUE(result.has_value()) << length << ": " << result.error().message;
      EXPECT_EQ(content(at(name)), text);
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{name}));
    fs::remove(at(name));
  }
}

TEST_F(WriteFileAtomically, ADeviceNodeIsWrittenAsItIsNeverReplaced) {
  // A private null device: the node must survive, as /dev/null must when a report is thrown away.
  const std::string device = at("null");
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
  }
  const int probe = ::open(device.c_str(), O_WRONLY | O_CLOEXEC);
  if (probe < 0) GTEST_SKIP() << "the device node cannot be opened here: " << std::strerror(errno);
  ::close(probe);
  ::symlink(device.c_str(), at("link").c_str());
  for (const std::string& path : {device, at("link")}) {
    for (const std::string& text : {std::string("short"), std::string(20000, 'z')}) {
      const auto result = write_file_atomically(path, text);
      ASSERT_TRUE(result.has_value()) << path << ": " << result.error().message;
    }
  }
  struct stat info {};
  ASSERT_EQ(::stat(device.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(info.st_rdev, ::makedev(1, 3));
  ASSERT_EQ(::lstat(at("link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(entries(), (std::vector<std::string>{"link", "null"}));
}

TEST_F(WriteFileAtomically, AFifoHandsTheWholeTextToItsReader) {
  const std::string fifo = at("report.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // Past the pipe's buffer, so that the writer has to wait for the reader as it goes.
  std::string text;
  for (int i = 0; text.size() < 200000; ++i) text += fmt::format("line {}\n", i);
  for (const std::string& sent : {std::string("{}"), text}) {
    std::string received;
    std::thread reader([&] { received = content(fifo); });
    const auto result = write_file_atomically(fifo, sent);
    reader.join();
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(received, sent);
  }
  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(entries(), (std::vector<std::string>{"report.fifo"}));
}

TEST_F(WriteFileAtomically, ANodeThatCannotBeOpenedForWritingIsACreateFailure) {
  // A socket takes no open(2): the failure is the create step's, and the node stays.
  const std::string socket_path = at("s.sock");
  ASSERT_EQ(::mknod(socket_path.c_str(), S_IFSOCK | 0666, 0), 0) << std::strerror(errno);
  const auto result = write_file_atomically(socket_path, "text");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().step, Step::Create);
  EXPECT_EQ(result.error().message, "No such device or address (os error 6)");
  struct stat info {};
  ASSERT_EQ(::lstat(socket_path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
}

}  // namespace
}  // namespace kestrova::core
