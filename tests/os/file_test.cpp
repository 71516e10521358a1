// Files of the os layer: what opening refuses and in which words, and the byte runs, positions and
// sizes the engine's streams are built on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/os/File.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory in the system temp folder, named by process id so that separate
// test processes never share one, with an empty "folder" inside for the directory cases. TearDown
// removes the directory with everything the test wrote.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Dir = fs::temp_directory_path() / ("vz_os_file_" + std::to_string(::getpid()));
    fs::create_directories(m_Dir / "folder");
  }
  void TearDown() override { fs::remove_all(m_Dir); }

  std::string PathOf(const char* Name) const { return (m_Dir / Name).string(); }
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // test opens the file.
  void WriteText(const char* Name, const char* Text) const { std::ofstream(PathOf(Name)) << Text; }

  fs::path m_Dir;
};

// Counts this process's open descriptors through Linux's /proc. The iterator's own descriptor is
// counted alike on every call, so only differences between calls mean anything.
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

TEST_F(FileTest, RefusedOpensGiveTheSystemsReasonAndStayClosed) {
  struct Case {
    const char* Name;
    const char* Path;
    os::FileMode Mode;
    const char* Reason;
  };
  const Case cases[] = {
      {"missing file", "missing.bin", os::FileMode::OpenRead, "No such file or directory"},
      {"folder read", "folder", os::FileMode::OpenRead, "Is a directory"},
      {"missing folder", "no/such/x.bin", os::FileMode::Create, "No such file or directory"},
      {"folder created over", "folder", os::FileMode::Create, "Is a directory"},
  };
  for (const Case& c : cases) {
    os::File file;
    std::string reason;
    // The reason must be the system's own wording, and a refused open must leave the object
    // closed.
    EXPECT_FALSE(file.Open(PathOf(c.Path), c.Mode, reason)) << c.Name;
    EXPECT_EQ(reason, c.Reason) << c.Name;
    EXPECT_FALSE(file.IsOpen()) << c.Name;
  }
}

TEST_F(FileTest, CreateEmptiesTheFileAndReadsBackWhatWasWritten) {
  WriteText("data.bin", "an older and longer content");
  os::File file;
  std::string reason;
  ASSERT_TRUE(file.Open(PathOf("data.bin"), os::FileMode::Create, reason)) << reason;
  // Create truncates, so the 27 bytes written beforehand are gone.
  EXPECT_EQ(file.Size(), 0);
  EXPECT_EQ(file.Write("abcdef", 6), 6);
  // A zero-length write writes nothing and reports 0.
  EXPECT_EQ(file.Write("x", 0), 0);
  EXPECT_EQ(file.Size(), 6);

  char bytes[8] = {};
  EXPECT_EQ(file.Seek(0, os::FileOrigin::Begin), 0);
  EXPECT_EQ(file.Read(bytes, 4), 4);
  EXPECT_EQ(std::string(bytes, 4), "abcd");
  EXPECT_EQ(file.Read(bytes, 8), 2) << "a run stops at the end of the file";
  EXPECT_EQ(std::string(bytes, 2), "ef");
  EXPECT_EQ(file.Read(bytes, 8), 0);
  // A negative count reads nothing and returns 0, the same as reading at the end.
  EXPECT_EQ(file.Read(bytes, -1), 0);
}

TEST_F(FileTest, SeeksCountFromEachOriginAndRefuseBeforeTheStart) {
  WriteText("data.bin", "0123456789");
  os::File file;
  std::string reason;
  ASSERT_TRUE(file.Open(PathOf("data.bin"), os::FileMode::OpenRead, reason)) << reason;
  // Positions count from zero over the 10 bytes: End − 2 is 8, Current − 3 then gives 5, and Begin
  // + 4 gives 4. Current − 5 would reach −1, so that seek is refused and returns −1.
  EXPECT_EQ(file.Seek(-2, os::FileOrigin::End), 8);
  EXPECT_EQ(file.Seek(-3, os::FileOrigin::Current), 5);
  EXPECT_EQ(file.Seek(4, os::FileOrigin::Begin), 4);
  EXPECT_EQ(file.Seek(-5, os::FileOrigin::Current), -1);
  EXPECT_EQ(file.Seek(0, os::FileOrigin::Current), 4) << "a refused seek leaves the position";
  // A seek past the end succeeds, but a read there gives 0 bytes, and neither it nor the refused
  // write changes the size.
  EXPECT_EQ(file.Seek(20, os::FileOrigin::Begin), 20) << "past the end is a position";
  char byte = 0;
  EXPECT_EQ(file.Read(&byte, 1), 0);
  EXPECT_EQ(file.Write("x", 1), 0) << "read-only";
  EXPECT_EQ(file.Size(), 10);
}

TEST_F(FileTest, FilesAreClosedWithTheObjectAndBeforeAnotherOpen) {
  WriteText("data.bin", "content");
  const std::size_t before = OpenDescriptors();
  std::string reason;
  {
    os::File file;
    // Opening the same object eight times must leave only one descriptor, so each Open closes
    // whatever the object held before.
    for (int i = 0; i < 8; ++i)
      ASSERT_TRUE(file.Open(PathOf("data.bin"), os::FileMode::OpenRead, reason)) << reason;
    EXPECT_EQ(OpenDescriptors(), before + 1);
    os::File other;
    ASSERT_TRUE(other.Open(PathOf("other.bin"), os::FileMode::Create, reason)) << reason;
    EXPECT_EQ(OpenDescriptors(), before + 2);
    other.Close();
    EXPECT_FALSE(other.IsOpen());
    // The failed open is covered by the final count: once both objects are gone, the count must be
    // back where it started.
    EXPECT_FALSE(file.Open(PathOf("folder"), os::FileMode::OpenRead, reason));
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(FileTest, OnlyRegularFilesExist) {
  WriteText("data.bin", "content");
  EXPECT_TRUE(os::FileExists(PathOf("data.bin")));
  EXPECT_FALSE(os::FileExists(PathOf("folder")));
  EXPECT_FALSE(os::FileExists(PathOf("missing.bin")));
  // A character device is not a regular file, so it does not count as existing.
  EXPECT_FALSE(os::FileExists("/dev/null"));
}

}  // namespace
