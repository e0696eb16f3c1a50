#include "core/file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestrova::core {
namespace {

namespace fs = std::filesystem;

class ReadRegularFile : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() / ("kestrova_file_read_" + std::to_string(::getpid()));
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  fs::path write(const std::string& name, const std::string& content) {
    const fs::path path = directory_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  fs::path directory_;
};

TEST_F(ReadRegularFile, ReadsWholeFilesUpToTheLimit) {
  EXPECT_EQ(read_regular_file(write("a.json", "{\"a\": 1}"), 8), "{\"a\": 1}");
  EXPECT_EQ(read_regular_file(write("empty.json", ""), 0), "");
  // A file of exactly the limit passes; one byte more does not, named in MiB or in bytes.
  const std::string mebibyte(1 << 20, 'x');
  EXPECT_EQ(read_regular_file(write("m.json", mebibyte), 1 << 20)->size(), mebibyte.size());
  EXPECT_EQ(read_regular_file(write("m1.json", mebibyte + "x"), 1 << 20).error(),
            (FileReadError{0, "file is larger than 1 MiB"}));
  EXPECT_EQ(read_regular_file(write("b.json", "123456789"), 8).error(), (FileReadError{0, "file is larger than 8 bytes"}));
}

// What the caller cannot read at all: nothing is opened that could block or never end.
TEST_F(ReadRegularFile, RefusesEverythingButRegularFiles) {
  const fs::path fifo = directory_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_regular_file(fifo, 1 << 20).error(), (FileReadError{0, "not a regular file"}));
  EXPECT_EQ(read_regular_file("/dev/zero", 1 << 20).error(), (FileReadError{0, "not a regular file"}));
  const auto directory = read_regular_file(directory_, 1 << 20);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().error_number, EISDIR);
  const auto missing = read_regular_file(directory_ / "missing.json", 1 << 20);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (FileReadError{ENOENT, "No such file or directory"}));
}

// The system reads a name up to its first NUL: such a name would open another file.
TEST_F(ReadRegularFile, RefusesANameHoldingANul) {
  const fs::path existing = write("a.json", "{}");
  const auto refused = read_regular_file(existing.string() + std::string(1, '\0') + ".yaml", 1 << 20);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (FileReadError{EINVAL, "Invalid argument"}));
}

}  // namespace
}  // namespace kestrova::core
