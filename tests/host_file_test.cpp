// The tools' reader of whole host files: what it reads, what it refuses, and why.
#include "tools/common/host_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "lpck_tool.h"

namespace tarvolin {
namespace {

using tools::HostFileError;
using tools::HostFileKinds;

void Write(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

TEST(ReadHostFile, ReadsWholeFilesOfAnySize) {
  const testing::LpckScratch scratch;
  // Empty, short, and over one read piece with a zero byte in it.
  std::string large(std::size_t{3} << 20, 'x');
  large[(std::size_t{1} << 20) + 7] = '\0';
  for (const std::string& content : {std::string(), std::string("MZ\0\x01", 4), large}) {
    SCOPED_TRACE(content.size());
    Write(scratch / "file", content);
    HostFileError error = HostFileError::kReadFailed;
    const auto text = tools::ReadHostFile<std::string>(scratch / "file", error);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, content);
    EXPECT_EQ(error, HostFileError::kNone);
    const auto bytes = tools::ReadHostFile(scratch / "file", error, HostFileKinds::kAnyStream);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), content);
  }
}

TEST(ReadHostFile, SaysWhyItReadNothing) {
  const testing::LpckScratch scratch;
  std::filesystem::create_directory(scratch / "folder");
  struct Case {
    const char* name;
    std::filesystem::path path;
    HostFileKinds kinds;
    HostFileError expected;
  } const cases[] = {
      {"missing", scratch / "missing", HostFileKinds::kRegularOnly, HostFileError::kNotAFile},
      {"missing, any stream", scratch / "missing", HostFileKinds::kAnyStream,
       HostFileError::kCannotOpen},
      {"a folder", scratch / "folder", HostFileKinds::kRegularOnly, HostFileError::kNotAFile},
      {"a folder, any stream", scratch / "folder", HostFileKinds::kAnyStream,
       HostFileError::kReadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFileError error = HostFileError::kNone;
    EXPECT_FALSE(tools::ReadHostFile(c.path, error, c.kinds));
    EXPECT_EQ(error, c.expected);
  }
}

// A FIFO (the shell's "<(...)") is read to its writer's end where streams are accepted, and
// refused, without blocking on it, where only regular files are.
TEST(ReadHostFile, AFifoIsAStream) {
  const testing::LpckScratch scratch;
  const std::filesystem::path fifo = scratch / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  HostFileError error = HostFileError::kNone;
  EXPECT_FALSE(tools::ReadHostFile(fifo, error));
  EXPECT_EQ(error, HostFileError::kNotAFile);
  std::thread writer([&] { Write(fifo, "from a pipe"); });
  const auto text = tools::ReadHostFile<std::string>(fifo, error, HostFileKinds::kAnyStream);
  writer.join();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "from a pipe");
}

}  // namespace
}  // namespace tarvolin
