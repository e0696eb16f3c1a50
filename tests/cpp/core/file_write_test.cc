#include "core/file_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

TEST_F(WriteFileAtomically, AnUnwritableDirectoryKeepsTheOldReportWhole) {
  // A directory that can be listed and entered but not written: the new file cannot be made, and
  // the report already there stays as it was.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  fs::create_directories(at("locked"));
  std::ofstream(at("locked/report.html")) << "old report";
  fs::permissions(at("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  const auto result = write_file_atomically(at("locked/report.html"), "new report");
  fs::permissions(at("locked"), fs::perms::owner_all);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().step, Step::Create);
  EXPECT_EQ(result.error().message, "Permission denied (os error 13)");
  EXPECT_EQ(content(at("locked/report.html")), "old report");
  EXPECT_EQ(entries("locked"), (std::vector<std::string>{"report.html"}));
}

}  // namespace
}  // namespace kestrova::core
