// SPDX-License-Identifier: MIT
// Replacing a file never costs the old one: whatever fails, the old file keeps every byte,
// nothing is left beside it and the reason is the system's own.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "os/files.h"
#include "os/whole_file.h"
#include "support/faulty_syscalls.h"
#include "support/files.h"
#include "support/scratch_fs.h"

namespace ferrolune::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t> kOld(20000, 0x42);
const std::vector<uint8_t> kNew(30000, 0x17);

// Runs `work` in a child process and returns how the child ended: its exit status, or
// 128 + the signal that ended it.
int InChild(const std::function<int()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct WriteFault {
  const char* what;
  const char* mountOptions;
  // Prepares the folder (the old file is already there, named by `target`) and returns the
  // path to write.
  std::function<std::string(const ScratchMount&, const std::string& target)> setUp;
  std::string reason;  // ErrorText of the failure
  bool asNobody = false;
};

TEST(SafeWrites, NoFailureCostsTheOldFile) {
  const std::string longName = std::string(240, 'n') + ".rom";
  const WriteFault cases[] = {
      {"a long name on a full disk", "size=128k",
       [&](const ScratchMount& m, const std::string&) {
         WriteBytes(m.path(longName), kOld);
         m.fillSpace();
         return m.path(longName);
       },
       "no space left on device"},
      {"every inode used", "size=1m,nr_inodes=16",
       [](const ScratchMount& m, const std::string& t) {
         m.fillInodes();
         return t;
       },
       "no space left on device"},
      {"a read-only mount", "size=1m",
       [](const ScratchMount& m, const std::string& t) {
         EXPECT_TRUE(m.remountReadOnly());
         return t;
       },
       "read-only file system"},
      {"a folder the user cannot write", "size=1m,mode=0755",
       [](const ScratchMount&, const std::string& t) {
         ::chmod(t.c_str(), 0666);
         return t;
       },
       "permission denied", true},
      {"a symbolic link loop", "size=1m",
       [](const ScratchMount& m, const std::string&) {
         fs::create_symlink("lb", m.path("la"));
         fs::create_symlink("la", m.path("lb"));
         return m.path("la");
       },
       "a loop of symbolic links"},
      {"a named pipe", "size=1m",
       [](const ScratchMount& m, const std::string&) {
         ::mkfifo(m.path("pipe").c_str(), 0644);
         return m.path("pipe");
       },
       "a named pipe, not a file"},
      {"a folder", "size=1m",
       [](const ScratchMount& m, const std::string&) {
         fs::create_directory(m.path("sub"));
         return m.path("sub");
       },
       "a folder, not a file"},
      {"a terminal (an image's bytes would work its controls)", "size=1m",
       [](const ScratchMount&, const std::string&) {
         // The near side of a pseudo-terminal, open for the test's run.
         static const int near = [] {
           const int fd = ::posix_openpt(O_RDWR | O_NOCTTY);
           ::grantpt(fd);
           ::unlockpt(fd);
           return fd;
         }();
         return std::string(::ptsname(near));
       },
       "a terminal device, not a file"},
  };
  for (const WriteFault& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchMount m(c.mountOptions);
    if (!m.mounted()) {
      GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    const std::string old = m.path("old.rom");
    WriteBytes(old, kOld);
    const std::string target = c.setUp(m, old);
    const std::vector<std::string> before = m.names();
    std::vector<uint8_t> targetBefore;
    std::error_code ec;
    if (fs::is_regular_file(target, ec)) targetBefore = ReadBytes(target);

    int error = 0;
    if (c.asNobody) {
      error = InChild([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 99;
        return os::WriteReplacing(target.c_str(), kNew).error == EACCES ? 0 : 1;
      });
      EXPECT_EQ(error, 0) << "the write as nobody did not fail with permission denied";
    } else {
      const os::WriteResult r = os::WriteReplacing(target.c_str(), kNew);
      EXPECT_EQ(os::ErrorText(r.error), c.reason);
    }
    EXPECT_EQ(ReadBytes(old), kOld);
    if (!targetBefore.empty()) {
      EXPECT_EQ(ReadBytes(target), targetBefore);
    }
    EXPECT_EQ(m.names(), before) << "a file was left behind or removed";
    EXPECT_EQ(os::OpenDescriptorCount(), 0);
  }
}

// Killed while the new bytes are half written, the program leaves the old file whole and
// no temporary file: the new file has no name until it is complete.
TEST(SafeWrites, AKillDuringTheWriteLeavesNothing) {
  ScratchMount m("size=1m");
  if (!m.mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  }
  const std::string old = m.path("old.rom");
  WriteBytes(old, kOld);
  const int ended = InChild([&] {
    FaultySyscalls faults;
    faults.onWrite = [](int fd, const void* b, size_t n) -> ssize_t {
      if (::write(fd, b, n / 2) < 0) return -1;
      ::kill(::getpid(), SIGKILL);
      return -1;
    };
    os::ScopedSyscalls installed(faults);
    os::WriteReplacing(old.c_str(), kNew);
    return 0;
  });
  EXPECT_EQ(ended, 128 + SIGKILL);
  EXPECT_EQ(ReadBytes(old), kOld);
  EXPECT_EQ(m.names(), std::vector<std::string>{"old.rom"});
}

TEST(SafeWrites, DevicesAreWrittenDirectly) {
  EXPECT_TRUE(os::WriteReplacing("/dev/null", kNew).ok());
  EXPECT_EQ(os::ErrorText(os::WriteReplacing("/dev/full", kNew).error), "no space left on device");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(SafeWrites, LinksAreFollowedToTheirEnd) {
  ScratchMount m("size=1m");
  if (!m.mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  }
  // A dangling chain: the file at its end is created, the links stay links.
  fs::create_symlink("c2", m.path("c1"));
  fs::create_symlink("c3", m.path("c2"));
  ASSERT_TRUE(os::WriteReplacing(m.path("c1").c_str(), kNew).ok());
  EXPECT_TRUE(fs::is_symlink(m.path("c1")));
  EXPECT_TRUE(fs::is_symlink(m.path("c2")));
  EXPECT_EQ(ReadBytes(m.path("c3")), kNew);

  // A link into another folder, relative to the link's own folder.
  fs::create_directory(m.path("sub"));
  WriteBytes(m.path("sub/target.rom"), kOld);
  fs::create_symlink("sub/target.rom", m.path("to-sub"));
  ASSERT_TRUE(os::WriteReplacing(m.path("to-sub").c_str(), kNew).ok());
  EXPECT_TRUE(fs::is_symlink(m.path("to-sub")));
  EXPECT_EQ(ReadBytes(m.path("sub/target.rom")), kNew);
}

TEST(SafeWrites, TheNewFileKeepsOwnerModeAndUserAttributes) {
  ScratchMount m("size=1m");
  if (!m.mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  }
  const std::string file = m.path("owned.rom");
  WriteBytes(file, kOld);
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(file.c_str(), 04750), 0);
  ASSERT_EQ(::setxattr(file.c_str(), "user.origin", "dump", 4, 0), 0);
  ASSERT_TRUE(os::WriteReplacing(file.c_str(), kNew).ok());
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 04750u);
  char value[16] = {};
  EXPECT_EQ(::getxattr(file.c_str(), "user.origin", value, sizeof value), 4);
  EXPECT_STREQ(value, "dump");

  // Written by someone who cannot give the file to its owner, the file loses its set-ID
  // bits rather than become a set-ID program of the writer.
  ASSERT_EQ(::chown(m.dir().c_str(), 1234, 1234), 0);
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(file.c_str(), 06777), 0);
  EXPECT_EQ(InChild([&] {
              if (::setgid(1234) != 0 || ::setuid(1234) != 0) return 99;
              return os::WriteReplacing(file.c_str(), kOld).ok() ? 0 : 1;
            }),
            0);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_mode & 07777, 0777u);

  // Another name of a hard link keeps the old content: the name written gets a new file.
  WriteBytes(m.path("a.rom"), kOld);
  ASSERT_EQ(::link(m.path("a.rom").c_str(), m.path("b.rom").c_str()), 0);
  ASSERT_TRUE(os::WriteReplacing(m.path("a.rom").c_str(), kNew).ok());
  EXPECT_EQ(ReadBytes(m.path("a.rom")), kNew);
  EXPECT_EQ(ReadBytes(m.path("b.rom")), kOld);
}

// Reading never waits on what is no file, and says what it is.
TEST(SafeReads, WhatIsNoFileIsRefusedAtOnce) {
  ScratchMount m("size=1m");
  if (!m.mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  }
  ::mkfifo(m.path("pipe").c_str(), 0644);
  fs::create_directory(m.path("sub"));
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {m.path("pipe"), "a named pipe, not a file"},
      {m.path("sub"), "a folder, not a file"},
      {m.path("missing"), "no such file or directory"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> buffer(100);
    const os::ReadResult r = os::ReadStart(c.path.c_str(), buffer);
    EXPECT_FALSE(r.opened) << c.path;
    EXPECT_EQ(os::ErrorText(r.error), c.reason);
  }
  std::vector<uint8_t> buffer(100);
  const os::ReadResult zero = os::ReadStart("/dev/zero", buffer);
  EXPECT_TRUE(zero.ok());
  EXPECT_EQ(zero.count, 100);
}

// A file system may honour the no-wait open for regular files too: a read that would wait
// is then retried waiting, never reported as a failure or a short file.
TEST(SafeReads, AFileSaidNotReadyIsReadWaiting) {
  ScratchMount m("size=1m");
  if (!m.mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  }
  WriteBytes(m.path("a.rom"), kOld);
  FaultySyscalls calls;
  bool refused = false;
  bool waitingAfterwards = false;
  calls.onRead = [&](int fd, void* b, size_t n) -> ssize_t {
    if ((::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0 && !refused) {
      refused = true;
      errno = EAGAIN;
      return -1;
    }
    waitingAfterwards = (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
    return ::read(fd, b, n);
  };
  os::ScopedSyscalls installed(calls);
  std::vector<uint8_t> buffer(kOld.size() + 10);
  const os::ReadResult r = os::ReadStart(m.path("a.rom").c_str(), buffer);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(waitingAfterwards);
  EXPECT_TRUE(r.ok()) << os::ErrorText(r.error);
  EXPECT_EQ(r.count, static_cast<long>(kOld.size()));
}

// Once the new file has been renamed into place it is the file: a folder that cannot be
// flushed afterwards is said as such (written, may not survive a power cut), never as a
// failure that left the old file.
TEST(SafeWrites, AFolderThatCannotBeFlushedAfterTheRenameIsSaidWritten) {
  ScratchMount m("size=1m");
  if (!m.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  const std::string file = m.path("a.rom");
  WriteBytes(file, kOld);
  FaultySyscalls calls;
  bool renamed = false;
  calls.onRename = [&](const char* a, const char* b) {
    renamed = true;
    return ::rename(a, b);
  };
  calls.onFsync = [&](int fd) {
    if (!renamed) return ::fsync(fd);
    errno = EIO;
    return -1;
  };
  os::WriteResult r;
  {
    os::ScopedSyscalls installed(calls);
    r = os::WriteReplacing(file.c_str(), kNew);
  }
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.written());
  EXPECT_EQ(r.step, os::WriteResult::Step::FlushFolder);
  EXPECT_EQ(
      os::WriteFailureText(r),
      "the folder could not be flushed (input/output error), so the change may not survive a power cut");
  EXPECT_EQ(ReadBytes(file), kNew);
  EXPECT_EQ(m.names(), std::vector<std::string>{"a.rom"});

  // A file mounted over cannot be renamed over: the words say what to do instead.
  EXPECT_EQ(
      os::WriteFailureText({EBUSY, os::WriteResult::Step::Replace}),
      "device or resource busy (the file is mounted over, so it cannot be replaced: write to another name "
      "and copy it over)");
}

// A file its user made read-only is not replaced unless asked: no write permission for
// anyone (also for root), or none for this user.
TEST(SafeWrites, AReadOnlyFileIsReplacedOnlyWhenAsked) {
  ScratchMount m("size=1m,mode=0777");
  if (!m.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  const std::string file = m.path("ro.rom");
  WriteBytes(file, kOld);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  EXPECT_TRUE(os::IsReadOnlyFile(file.c_str()));
  EXPECT_EQ(os::ErrorText(os::WriteReplacing(file.c_str(), kNew).error), "the file is read-only");
  EXPECT_EQ(ReadBytes(file), kOld);
  ASSERT_TRUE(os::WriteReplacing(file.c_str(), kNew, {.replaceReadOnly = true}).ok());
  EXPECT_EQ(ReadBytes(file), kNew);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u) << "the replaced file keeps its mode";
  EXPECT_EQ(m.names(), std::vector<std::string>{"ro.rom"});

  // Root's 0644 file in a folder anyone may write: read-only for another user.
  const std::string roots = m.path("roots.rom");
  WriteBytes(roots, kOld);
  ASSERT_EQ(::chmod(roots.c_str(), 0644), 0);
  EXPECT_EQ(InChild([&] {
              if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 99;
              return os::WriteReplacing(roots.c_str(), kNew).error == os::kErrReadOnly ? 0 : 1;
            }),
            0);
  EXPECT_EQ(ReadBytes(roots), kOld);
}

// Written by a member of its group who is not its owner, a file keeps its group (the
// owner cannot be kept) and its access control list.
TEST(SafeWrites, TheGroupAndTheAccessControlListAreKept) {
  ScratchMount m("size=1m,mode=0777");
  if (!m.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  const std::string file = m.path("shared.rom");
  WriteBytes(file, kOld);
  ASSERT_EQ(::chown(file.c_str(), 0, 1234), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
  // user::rw- user:4321:rw- group::r-- mask::rw- other::r-- (the system's binary form).
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  const Entry entries[] = {{0x01, 6, 0xFFFFFFFF},
                           {0x02, 6, 4321},
                           {0x04, 4, 0xFFFFFFFF},
                           {0x10, 6, 0xFFFFFFFF},
                           {0x20, 4, 0xFFFFFFFF}};
  std::vector<uint8_t> acl(4 + sizeof entries);
  const uint32_t version = 2;
  std::memcpy(acl.data(), &version, 4);
  std::memcpy(acl.data() + 4, entries, sizeof entries);
  if (::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no access control lists here: " << std::strerror(errno);
  }
  EXPECT_EQ(InChild([&] {
              const gid_t groups[] = {1234};
              if (::setgroups(1, groups) != 0 || ::setgid(4321) != 0 || ::setuid(4321) != 0) return 99;
              return os::WriteReplacing(file.c_str(), kNew).ok() ? 0 : 1;
            }),
            0);
  EXPECT_EQ(ReadBytes(file), kNew);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 1234u);
  std::vector<uint8_t> kept(acl.size() + 64);
  const ssize_t n = ::getxattr(file.c_str(), "system.posix_acl_access", kept.data(), kept.size());
  ASSERT_EQ(n, static_cast<ssize_t>(acl.size()));
  kept.resize(static_cast<size_t>(n));
  EXPECT_EQ(kept, acl);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

// A file its user may write but not read (mode 0200) has no lock to take: it is replaced
// all the same, not refused with "cannot lock".
TEST(SafeWrites, AFileThatCanBeWrittenButNotReadNeedsNoLock) {
  ScratchMount m("size=1m,mode=0777");
  if (!m.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  const std::string file = m.path("write-only.rom");
  WriteBytes(file, kOld);
  ASSERT_EQ(::chown(file.c_str(), 4321, 4321), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
  EXPECT_EQ(InChild([&] {
              if (::setgid(4321) != 0 || ::setuid(4321) != 0) return 99;
              int error = -1;
              const os::FileLock lock = os::FileLock::Acquire(file.c_str(), &error);
              if (error != 0) return 10 + (error == EACCES ? 1 : 2);
              return os::WriteReplacing(file.c_str(), kNew).ok() ? 0 : 1;
            }),
            0);
  EXPECT_EQ(ReadBytes(file), kNew);
}

// A folder's default access control list does not reach a file replaced in it: the new
// file has exactly the old one's permissions, whether the default would give another user
// access or take it from the group.
TEST(SafeWrites, AFoldersDefaultAccessControlListDoesNotReachAReplacedFile) {
  ScratchMount m("size=1m");
  if (!m.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  constexpr uint32_t kNoId = 0xFFFFFFFF;
  const struct {
    const char* what;
    std::vector<Entry> entries;
  } cases[] = {
      {"another user gets rw-",
       {{0x01, 6, kNoId}, {0x02, 6, 4321}, {0x04, 4, kNoId}, {0x10, 6, kNoId}, {0x20, 0, kNoId}}},
      {"the group gets ---",
       {{0x01, 6, kNoId}, {0x02, 0, 4321}, {0x04, 0, kNoId}, {0x10, 0, kNoId}, {0x20, 0, kNoId}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = m.path(c.what);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::vector<uint8_t> acl(4 + c.entries.size() * sizeof(Entry));
    const uint32_t version = 2;
    std::memcpy(acl.data(), &version, 4);
    std::memcpy(acl.data() + 4, c.entries.data(), c.entries.size() * sizeof(Entry));
    if (::setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
      GTEST_SKIP() << "no access control lists here: " << std::strerror(errno);
    }
    // Made outside and moved in, as `mv` does: no list of its own.
    const std::string outside = m.path("p.rom"), file = folder + "/p.rom";
    WriteBytes(outside, kOld);
    ASSERT_EQ(::chmod(outside.c_str(), 0640), 0);
    ASSERT_EQ(::rename(outside.c_str(), file.c_str()), 0);

    ASSERT_TRUE(os::WriteReplacing(file.c_str(), kNew).ok());
    EXPECT_EQ(ReadBytes(file), kNew);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    char list[256];
    EXPECT_EQ(::getxattr(file.c_str(), "system.posix_acl_access", list, sizeof list), -1);
    EXPECT_EQ(errno, ENODATA) << "the new file took an access control list from its folder";
  }
}

// /dev/stdout, /dev/fd/N and /proc/self/fd/N are the descriptor as the shell opened it:
// ">> log" appends to the log, which keeps its inode; a pipe gets the bytes.
TEST(SafeWrites, ADescriptorNamedAsAFileIsWrittenWhereItIsOpen) {
  ScratchMount m("size=1m");
  if (!m.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  EXPECT_EQ(os::NamedDescriptor("/dev/stdout"), 1);
  EXPECT_EQ(os::NamedDescriptor("/dev/stderr"), 2);
  EXPECT_EQ(os::NamedDescriptor("/dev/fd/7"), 7);
  EXPECT_EQ(os::NamedDescriptor("/proc/self/fd/12"), 12);
  EXPECT_EQ(os::NamedDescriptor("/dev/fd/x"), -1);
  EXPECT_EQ(os::NamedDescriptor(m.path("a").c_str()), -1);

  const std::string log = m.path("log");
  WriteBytes(log, {'o', 'l', 'd', '\n'});
  struct stat before;
  ASSERT_EQ(::stat(log.c_str(), &before), 0);
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(
        os::WriteReplacing((prefix + std::to_string(fd)).c_str(), std::vector<uint8_t>{'n', '\n'}).ok());
    ::close(fd);
  }
  EXPECT_EQ(ReadBytes(log), (std::vector<uint8_t>{'o', 'l', 'd', '\n', 'n', '\n', 'n', '\n'}));
  struct stat after;
  ASSERT_EQ(::stat(log.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the log was replaced, not appended to";

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ASSERT_TRUE(
      os::WriteReplacing(("/dev/fd/" + std::to_string(pipeFds[1])).c_str(), std::span(kOld).first(100)).ok());
  std::vector<uint8_t> got(100);
  EXPECT_EQ(::read(pipeFds[0], got.data(), got.size()), 100);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  EXPECT_EQ(os::ErrorText(os::WriteReplacing("/dev/fd/987", kOld).error), "bad file descriptor");

  // A flush that fails after the bytes went out: said to be written, not lost.
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  FaultySyscalls calls;
  calls.onFsync = [](int) {
    errno = EIO;
    return -1;
  };
  os::WriteResult flushed;
  {
    os::ScopedSyscalls installed(calls);
    flushed = os::WriteReplacing(("/dev/fd/" + std::to_string(fd)).c_str(), std::vector<uint8_t>{'f', '\n'});
  }
  ::close(fd);
  EXPECT_TRUE(flushed.written());
  EXPECT_EQ(os::WriteFailureText(flushed),
            "they could not be flushed (input/output error), so they may not survive a power cut");
  EXPECT_EQ(ReadBytes(log).back(), '\n');
  EXPECT_EQ(ReadBytes(log).size(), 10u);
}

// Devices that would keep a read waiting are refused or given up on within a bounded
// time: a terminal at once, a device with nothing to give after kDeviceWaitMs.
TEST(SafeReads, ADeviceNeverKeepsAReadWaiting) {
  using Clock = std::chrono::steady_clock;
  std::vector<uint8_t> buffer(100);
  if (::access("/dev/ptmx", R_OK) == 0) {
    const os::ReadResult r = os::ReadStart("/dev/ptmx", buffer);
    EXPECT_EQ(os::ErrorText(r.error), "a terminal device, not a file");
  }

  // The kernel's log, by any name, is refused at once: a read would take its messages.
  if (::access("/proc/kmsg", F_OK) == 0) {
    const std::string link =
        (std::filesystem::temp_directory_path() / ("kmsg-" + std::to_string(::getpid()))).string();
    std::filesystem::create_symlink("/proc/kmsg", link);
    for (const std::string& name : {std::string("/proc/kmsg"), link}) {
      const os::ReadResult r = os::ReadStart(name.c_str(), buffer);
      if (r.error == EACCES || r.error == EPERM) continue;  // not root: not readable anyway
      EXPECT_EQ(os::ErrorText(r.error),
                "the kernel's message log, not a file (reading it would take its messages away)")
          << name;
    }
    std::filesystem::remove(link);
  }

  FaultySyscalls calls;
  calls.onRead = [](int, void*, size_t) -> ssize_t {
    errno = EAGAIN;
    return -1;
  };
  const auto start = Clock::now();
  os::ReadResult r;
  {
    os::ScopedSyscalls installed(calls);
    r = os::ReadStart("/dev/null", buffer);
  }
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(os::ErrorText(r.error), "nothing to read");
  EXPECT_GE(waited, os::kDeviceWaitMs - 50);

  // A socket is named as such, not by the open's "no such device or address".
  ScratchMount m("size=1m");
  if (!m.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, m.path("sock").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(os::ErrorText(os::ReadStart(m.path("sock").c_str(), buffer).error), "a socket, not a file");
  ::close(sock);
}

// Standard input that is a pipe set not to wait is still read to its end: a pipe has one,
// unlike a device, so a writer that pauses is waited for.
TEST(SafeReads, APipeThatPausesIsReadToItsEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::close(fds[0]);
    const std::vector<uint8_t> half(100, 0x33);
    if (::write(fds[1], half.data(), half.size()) != 100) ::_exit(1);
    ::usleep(300 * 1000);
    if (::write(fds[1], half.data(), half.size()) != 100) ::_exit(1);
    ::_exit(0);
  }
  ::close(fds[1]);
  const os::WholeRead read = os::ReadWholeDescriptor(fds[0], 1000);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(writer, &status, 0);
  EXPECT_TRUE(read.ok()) << os::ErrorText(read.read.error);
  EXPECT_EQ(read.bytes.size(), 200u);
}

}  // namespace
}  // namespace ferrolune::testing
