// SPDX-License-Identifier: MIT
// Reading a whole input up to a bound: files of every size around the bound, pipes, a folder,
// a missing file, a read that fails; every descriptor closed again.
#include "os/whole_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/faulty_syscalls.h"
#include "support/files.h"

namespace ferrolune {
namespace {

namespace fs = std::filesystem;
using testing::WriteBytes;

std::vector<uint8_t> Counting(std::size_t size) {
  std::vector<uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 7);
  return bytes;
}

class WholeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/ferrolune-whole-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(WholeFile, RoomFromAnEarlierReadIsUsedAgainAndHoldsOnlyTheNewBytes) {
  // Room larger, equal and smaller than each file, full of bytes the file does not hold.
  const std::size_t sizes[] = {0, 1, 4096, 65536, 65537, 200000};
  for (const std::size_t roomSize : sizes) {
    for (const std::size_t fileSize : sizes) {
      SCOPED_TRACE("room " + std::to_string(roomSize) + ", file " + std::to_string(fileSize));
      const std::vector<uint8_t> bytes = Counting(fileSize);
      WriteBytes(Path("f.bin"), bytes);
      std::vector<uint8_t> room(roomSize, 0xEE);
      room.reserve(300000);
      const uint8_t* storage = room.data();
      const os::WholeRead read = os::ReadWhole(Path("f.bin").c_str(), 250000, std::move(room));
      ASSERT_TRUE(read.ok());
      EXPECT_EQ(read.bytes, bytes);
      EXPECT_EQ(read.read.count, static_cast<long>(fileSize));
      EXPECT_FALSE(read.cut);
      EXPECT_EQ(read.bytes.data(), storage);  // the room was large enough: no new allocation
    }
  }
  // Room given to a read that fails: the failure as without it.
  const os::WholeRead missing = os::ReadWhole(Path("missing").c_str(), 1000, std::vector<uint8_t>(500, 1));
  EXPECT_FALSE(missing.ok());
  EXPECT_TRUE(missing.bytes.empty());
}

TEST_F(WholeFile, ReadsUpToTheBoundAndSaysWhetherMoreFollowed) {
  constexpr std::size_t kMax = 100000;
  const struct {
    std::size_t size;
    std::size_t read;
    bool cut;
  } cases[] = {
      {0, 0, false},       {1, 1, false},          {65536, 65536, false},  {kMax - 1, kMax - 1, false},
      {kMax, kMax, false}, {kMax + 1, kMax, true}, {3 * kMax, kMax, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::vector<uint8_t> bytes = Counting(c.size);
    WriteBytes(Path("f.bin"), bytes);
    const os::WholeRead r = os::ReadWhole(Path("f.bin").c_str(), kMax);
    ASSERT_TRUE(r.ok()) << r.read.error;
    EXPECT_TRUE(r.read.opened);
    EXPECT_EQ(r.cut, c.cut);
    EXPECT_EQ(r.read.count, static_cast<long>(c.read));
    EXPECT_EQ(r.read.fileSize, static_cast<long long>(c.size));
    EXPECT_EQ(r.bytes, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(c.read)));
    EXPECT_EQ(r.next, c.cut ? bytes[kMax] : -1);
    EXPECT_EQ(os::OpenDescriptorCount(), 0);
  }
}

TEST_F(WholeFile, ReadsAPipeUntilItEnds) {
  // More than one read step's worth, written in pieces from another thread.
  const std::vector<uint8_t> bytes = Counting(300000);
  for (const std::size_t max : {std::size_t{1} << 20, std::size_t{200000}}) {
    SCOPED_TRACE(max);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fds[1], bytes.data() + at, std::min<std::size_t>(4000, bytes.size() - at));
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(fds[1]);
    });
    const os::WholeRead r = os::ReadWholeDescriptor(fds[0], max);
    // What the bound left unread is drained, so the writer always finishes.
    char rest[4096];
    while (::read(fds[0], rest, sizeof rest) > 0) {
    }
    ::close(fds[0]);
    writer.join();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.read.fileSize, -1);
    const std::size_t expected = std::min(max, bytes.size());
    EXPECT_EQ(r.cut, max < bytes.size());
    EXPECT_EQ(r.bytes, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(expected)));
    EXPECT_EQ(r.next, r.cut ? bytes[max] : -1);
  }
}

TEST_F(WholeFile, RefusesWhatCannotBeRead) {
  fs::create_directories(Path("folder"));
  const struct {
    const char* name;
    std::string path;
    int error;
    bool opened;
  } cases[] = {
      {"missing", Path("missing.bin"), ENOENT, false},
      {"folder", Path("folder"), EISDIR, false},
      {"empty name", "", ENOENT, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const os::WholeRead r = os::ReadWhole(c.path.c_str(), 1000);
    EXPECT_EQ(r.read.error, c.error);
    EXPECT_EQ(r.read.opened, c.opened);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(os::OpenDescriptorCount(), 0);
  }
}

// A regular file is read in one read when it holds what its open told; reads that come back
// short, are interrupted, or find the file grown since are followed until the real end.
TEST_F(WholeFile, AFileIsReadToItsRealEndHoweverTheReadsComeBack) {
  constexpr std::size_t kSize = 70000;
  const std::vector<uint8_t> bytes = Counting(kSize);
  const std::vector<uint8_t> grown = Counting(kSize + 3000);
  const struct {
    const char* name;
    std::function<ssize_t(int, void*, size_t)> read;  // given the real read
    std::vector<uint8_t> expected;
    int reads;
  } cases[] = {
      {"as told", {}, bytes, 1},
      {"short reads", [](int fd, void* b, size_t n) { return ::read(fd, b, std::min<size_t>(n, 4096)); },
       bytes, static_cast<int>(kSize / 4096) + 2},
      {"interrupted first",
       [calls = 0](int fd, void* b, size_t n) mutable -> ssize_t {
         if (calls++ == 0) {
           errno = EINTR;
           return -1;
         }
         return ::read(fd, b, n);
       },
       bytes, 3},
      {"grown since the open",
       [this, &grown, calls = 0](int fd, void* b, size_t n) mutable {
         if (calls++ == 0) WriteBytes(Path("f.bin"), grown);
         return ::read(fd, b, n);
       },
       grown, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path("f.bin"), bytes);
    testing::FaultySyscalls faults;
    int reads = 0;
    faults.onRead = [&](int fd, void* b, size_t n) {
      ++reads;
      return c.read ? c.read(fd, b, n) : ::read(fd, b, n);
    };
    os::ScopedSyscalls installed(faults);
    const os::WholeRead r = os::ReadWhole(Path("f.bin").c_str(), 1 << 20);
    ASSERT_TRUE(r.ok()) << r.read.error;
    EXPECT_EQ(r.bytes, c.expected);
    EXPECT_EQ(r.read.count, static_cast<long>(c.expected.size()));
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(os::OpenDescriptorCount(), 0);
  }
}

// A read that fails once is an error, not a cause to read again: what a disk says about the
// bytes is told, whether or not a second read would have come back.
TEST_F(WholeFile, AReadThatFailsOnceIsAnError) {
  WriteBytes(Path("f.bin"), Counting(5000));
  testing::FaultySyscalls faults;
  int reads = 0;
  faults.onRead = [&](int fd, void* b, size_t n) -> ssize_t {
    if (reads++ == 0) {
      errno = EIO;
      return -1;
    }
    return ::read(fd, b, n);
  };
  os::ScopedSyscalls installed(faults);
  const os::WholeRead r = os::ReadWhole(Path("f.bin").c_str(), 100000);
  EXPECT_EQ(r.read.error, EIO);
  EXPECT_TRUE(r.bytes.empty());
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(os::OpenDescriptorCount(), 0);
}

TEST_F(WholeFile, AFailedReadIsAnErrorAndClosesTheFile) {
  WriteBytes(Path("f.bin"), Counting(5000));
  testing::FaultySyscalls faults;
  faults.onRead = [](int, void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  os::ScopedSyscalls installed(faults);
  const os::WholeRead r = os::ReadWhole(Path("f.bin").c_str(), 100000);
  EXPECT_EQ(r.read.error, EIO);
  EXPECT_TRUE(r.bytes.empty());
  EXPECT_EQ(os::OpenDescriptorCount(), 0);
}

}  // namespace
}  // namespace ferrolune
