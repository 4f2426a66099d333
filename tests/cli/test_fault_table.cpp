// SPDX-License-Identifier: MIT
// Every system call a write makes, failed once in turn: a save, `set` over its own file and
// an insert with a backup, each run in this process through the fault seam. Whatever call
// fails, the target is the whole old file or the whole new one, a backup is there exactly
// when the words say so and holds the untouched flasher, nothing of ours is left beside
// them, and the message and exit status say which of these happened.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "os/files.h"
#include "support/files.h"
#include "support/flasher_builder.h"
#include "support/image_builder.h"

namespace ferrolune::testing {
namespace {

namespace fs = std::filesystem;

// Counts every call by its name and fails the `at`-th call named `fail` once, with `error`.
// A failed close still closes, as the system's does.
class CountingFaults : public os::Syscalls {
 public:
  std::string fail;
  int at = 0;
  int error = EIO;
  bool hit = false;
  std::map<std::string, int> counts;
  // A second failure in the same run, for the calls only a failure path makes (unlink).
  std::string alsoFail;

  int open(const char* p, int f, mode_t m) override { return Trip("open") ? -1 : Syscalls::open(p, f, m); }
  ssize_t read(int fd, void* b, size_t n) override { return Trip("read") ? -1 : Syscalls::read(fd, b, n); }
  ssize_t pread(int fd, void* b, size_t n, off_t o) override {
    return Trip("pread") ? -1 : Syscalls::pread(fd, b, n, o);
  }
  ssize_t write(int fd, const void* b, size_t n) override {
    return Trip("write") ? -1 : Syscalls::write(fd, b, n);
  }
  int fsync(int fd) override { return Trip("fsync") ? -1 : Syscalls::fsync(fd); }
  int close(int fd) override {
    const bool failed = Trip("close");
    const int r = Syscalls::close(fd);
    if (failed) {
      errno = error;
      return -1;
    }
    return r;
  }
  int rename(const char* a, const char* b) override { return Trip("rename") ? -1 : Syscalls::rename(a, b); }
  int mkostemp(char* t, int f) override { return Trip("mkostemp") ? -1 : Syscalls::mkostemp(t, f); }
  int linkat(int fd1, const char* a, int fd2, const char* b, int f) override {
    return Trip("linkat") ? -1 : Syscalls::linkat(fd1, a, fd2, b, f);
  }
  int link(const char* a, const char* b) override { return Trip("link") ? -1 : Syscalls::link(a, b); }
  int unlink(const char* p) override { return Trip("unlink") ? -1 : Syscalls::unlink(p); }
  int stat(const char* p, struct stat* s) override { return Trip("stat") ? -1 : Syscalls::stat(p, s); }
  int lstat(const char* p, struct stat* s) override { return Trip("lstat") ? -1 : Syscalls::lstat(p, s); }
  int fchown(int fd, uid_t u, gid_t g) override { return Trip("fchown") ? -1 : Syscalls::fchown(fd, u, g); }
  int fsetxattr(int fd, const char* n, const void* v, size_t s, int f) override {
    return Trip("fsetxattr") ? -1 : Syscalls::fsetxattr(fd, n, v, s, f);
  }
  int flock(int fd, int op) override { return Trip("flock") ? -1 : Syscalls::flock(fd, op); }

 private:
  bool Trip(const std::string& name) {
    const int n = ++counts[name];
    if ((name == fail && n == at) || name == alsoFail) {
      if (name == fail && n == at) hit = true;
      errno = error;
      return true;
    }
    return false;
  }
};

// How a run ended: the exit status, the error line and what else it said on stderr.
struct Ended {
  int status = 0;
  std::string message;
  std::string said;
};

// A folder of its own for each run.
class Scratch {
 public:
  Scratch() {
    char templ[] = "/tmp/ferrolune-faults-XXXXXX";
    if (::mkdtemp(templ) != nullptr) dir_ = templ;
  }
  ~Scratch() { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string dir_;
};

// One of the three writes: it prepares its files in a folder, runs, and names its target.
struct Sequence {
  const char* name;
  std::function<void(const Scratch&)> setUp;
  std::function<Ended(const Scratch&)> run;
  std::string target;  // the file written
  std::string backup;  // the backup it may keep ("" none)
};

Ended Catching(const std::function<int(std::FILE*)>& work) {
  Ended ended;
  char* said = nullptr;
  size_t saidSize = 0;
  std::FILE* err = ::open_memstream(&said, &saidSize);
  try {
    ended.status = work(err);
  } catch (const cli::CliError& e) {
    ended.status = e.status;
    ended.message = e.message;
  }
  std::fclose(err);
  ended.said = said != nullptr ? said : "";
  std::free(said);
  return ended;
}

// An image file longer than its image: `set` over it must keep the bytes past the image.
std::vector<uint8_t> LongImageFile() {
  std::vector<uint8_t> bytes = Head(ValidImage(0x01), 512);
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<uint8_t>(i));
  return bytes;
}

const std::vector<uint8_t> kFlasher = FlasherBytes(200000, {{0x8000, MarkedValidImage(0x01, "FL-100")}});

std::vector<Sequence> Sequences() {
  return {
      {"a save",
       [](const Scratch& s) {
         WriteBytes(s.path("saved.rom"), Head(ValidImage(0x01), 512));
         ::setxattr(s.path("saved.rom").c_str(), "user.origin", "dump", 4, 0);
       },
       [](const Scratch& s) {
         return Catching([&](std::FILE*) {
           int lockError = 0;
           const std::string path = s.path("saved.rom");
           const os::FileLock lock = os::FileLock::Acquire(path.c_str(), &lockError);
           if (lockError != 0) throw cli::CliError{2, "cannot lock: " + os::ErrorText(lockError)};
           std::vector<uint8_t> edited = Head(ValidImage(0x01), 512);
           edited[0x54] ^= 0xFF;
           const os::WriteResult w = os::WriteReplacing(path.c_str(), edited);
           if (w.ok()) return 0;
           throw cli::CliError{2,
                               (w.written() ? "written, but " : "cannot write: ") + os::WriteFailureText(w)};
         });
       },
       "saved.rom", ""},
      {"set over its own file",
       [](const Scratch& s) {
         WriteBytes(s.path("own.rom"), LongImageFile());
         ::setxattr(s.path("own.rom").c_str(), "user.origin", "dump", 4, 0);
       },
       [](const Scratch& s) {
         return Catching([&](std::FILE* err) {
           cli::SetOptions o;
           o.file = o.out = s.path("own.rom");
           o.fields["--core"] = "100";
           return cli::RunSet(o, cli::Streams{err, err, true});
         });
       },
       "own.rom", ""},
      {"an insert with a backup",
       [](const Scratch& s) {
         WriteBytes(s.path("winFLASH.exe"), kFlasher);
         WriteBytes(s.path("new.rom"), [] {
           std::vector<uint8_t> image = MarkedValidImage(0x01, "FL-NEW");
           image[0x54] ^= 0xFF;
           return image;
         }());
       },
       [](const Scratch& s) {
         return Catching([&](std::FILE* err) {
           cli::InsertOptions o;
           o.flasher = s.path("winFLASH.exe");
           o.image = s.path("new.rom");
           return cli::RunInsert(o, cli::Streams{err, err, true});
         });
       },
       "winFLASH.exe", "winFLASH.exe.bak"},
      {"set over another, longer file, keeping its tail",
       [](const Scratch& s) {
         WriteBytes(s.path("in.rom"), Head(ValidImage(0x01), 512));
         WriteBytes(s.path("other.rom"), LongImageFile());
       },
       [](const Scratch& s) {
         return Catching([&](std::FILE* err) {
           cli::SetOptions o;
           o.file = s.path("in.rom");
           o.out = s.path("other.rom");
           o.fields["--core"] = "100";
           o.keepTail = true;
           return cli::RunSet(o, cli::Streams{err, err, true});
         });
       },
       "other.rom", ""},
  };
}

bool Says(const std::string& text, const std::string& words) { return text.find(words) != std::string::npos; }

// What a run left, checked against the old and the new target.
void CheckEnd(const Sequence& q, const Scratch& s, const Ended& e, const std::vector<uint8_t>& oldBytes,
              const std::vector<uint8_t>& newBytes, const std::vector<std::string>& namesBefore) {
  const std::vector<uint8_t> now = ReadBytes(s.path(q.target));
  const bool isNew = now == newBytes;
  const bool isOld = now == oldBytes;
  ASSERT_TRUE(isNew || isOld) << "the target is neither the old file nor the new one";
  if (isNew) {
    // Written: success, or an error that says it was written.
    if (e.status != 0) {
      EXPECT_EQ(e.status, 2);
      EXPECT_TRUE(Says(e.message, "written, but")) << e.message;
    }
  } else {
    EXPECT_NE(e.status, 0) << "the old file is there but the run says it succeeded";
    EXPECT_FALSE(Says(e.message, "written, but")) << e.message;
    EXPECT_FALSE(e.message.empty());
  }
  std::vector<std::string> expected = namesBefore;
  if (!q.backup.empty()) {
    const bool saidKept = Says(e.said, "kept as " + s.path(q.backup)) ||
                          Says(e.said, s.path(q.backup) + " could not be removed");
    EXPECT_EQ(fs::exists(s.path(q.backup)), saidKept) << "said: " << e.said << "\nmessage: " << e.message;
    if (fs::exists(s.path(q.backup))) {
      EXPECT_EQ(ReadBytes(s.path(q.backup)), oldBytes) << "the backup is not the untouched flasher";
      expected.push_back(q.backup);
      std::sort(expected.begin(), expected.end());
    }
    // A new flasher without a copy of the old one is what the backup is there to prevent.
    if (isNew) {
      EXPECT_TRUE(saidKept) << e.message;
    }
  }
  EXPECT_EQ(s.names(), expected) << "a file of ours was left beside the target, or one went missing";
  EXPECT_EQ(os::OpenDescriptorCount(), 0);
}

TEST(FaultTable, EveryFailedCallLeavesTheOldOrTheNewFileAndSaysWhich) {
  for (const Sequence& q : Sequences()) {
    SCOPED_TRACE(q.name);
    // A run without faults: the new bytes, and how many calls of each kind it makes.
    std::vector<uint8_t> oldBytes, newBytes;
    std::vector<std::string> namesBefore;
    CountingFaults counted;
    {
      Scratch s;
      q.setUp(s);
      oldBytes = ReadBytes(s.path(q.target));
      namesBefore = s.names();
      os::ScopedSyscalls installed(counted);
      const Ended e = q.run(s);
      ASSERT_EQ(e.status, 0) << e.message;
      newBytes = ReadBytes(s.path(q.target));
      ASSERT_NE(newBytes, oldBytes);
    }
    for (const auto& [call, count] : counted.counts) {
      std::vector<int> errors = {EIO, ENOSPC};
      if (call == "read" || call == "write" || call == "flock") errors.push_back(EINTR);
      for (int at = 1; at <= count; ++at) {
        for (int error : errors) {
          SCOPED_TRACE(call + " #" + std::to_string(at) + " fails with " + os::ErrorText(error));
          Scratch s;
          q.setUp(s);
          CountingFaults faults;
          faults.fail = call;
          faults.at = at;
          faults.error = error;
          Ended e;
          {
            os::ScopedSyscalls installed(faults);
            e = q.run(s);
          }
          ASSERT_TRUE(faults.hit);
          CheckEnd(q, s, e, oldBytes, newBytes, namesBefore);
          if (error == EINTR && (call == "read" || call == "write" || call == "flock")) {
            EXPECT_EQ(e.status, 0) << "an interrupted call is made again: " << e.message;
          }
        }
      }
    }
  }
}

// An insert reads the flasher once, under its lock, and chooses the image from that read:
// counted are the bytes read from the flasher before the new one is renamed over it.
TEST(FaultTable, AnInsertReadsTheFlasherOnceBeforeWritingIt) {
  struct FlasherReads : os::Syscalls {
    std::string flasher;
    std::set<int> fds;
    bool renamed = false;
    long long bytes = 0;
    int open(const char* path, int flags, mode_t mode) override {
      const int fd = Syscalls::open(path, flags, mode);
      if (fd >= 0 && flasher == path) fds.insert(fd);
      return fd;
    }
    int close(int fd) override {
      fds.erase(fd);
      return Syscalls::close(fd);
    }
    ssize_t read(int fd, void* buffer, size_t count) override {
      const ssize_t n = Syscalls::read(fd, buffer, count);
      if (n > 0 && !renamed && fds.count(fd) != 0) bytes += n;
      return n;
    }
    int rename(const char* from, const char* to) override {
      renamed = true;
      return Syscalls::rename(from, to);
    }
  };
  Scratch s;
  WriteBytes(s.path("winFLASH.exe"), kFlasher);
  WriteBytes(s.path("new.rom"), MarkedValidImage(0x01, "FL-NEW"));
  FlasherReads reads;
  reads.flasher = s.path("winFLASH.exe");
  Ended e;
  {
    os::ScopedSyscalls installed(reads);
    e = Catching([&](std::FILE* err) {
      cli::InsertOptions o;
      o.flasher = reads.flasher;
      o.image = s.path("new.rom");
      o.backup = false;
      return cli::RunInsert(o, cli::Streams{err, err, true});
    });
  }
  ASSERT_EQ(e.status, 0) << e.message;
  EXPECT_TRUE(reads.renamed);
  EXPECT_EQ(reads.bytes, static_cast<long long>(kFlasher.size()));
}

// The calls only a failure path makes: a backup made for an insert whose rename then fails
// is removed, and where it cannot be removed (a sticky folder, say) the words say it stays.
TEST(FaultTable, ABackupThatCannotBeRemovedAgainIsSaidToStay) {
  const std::vector<Sequence> sequences = Sequences();
  const Sequence& q = sequences[2];
  for (const bool unlinkFails : {false, true}) {
    SCOPED_TRACE(unlinkFails ? "the backup cannot be removed" : "the backup is removed");
    Scratch s;
    q.setUp(s);
    const std::vector<uint8_t> oldBytes = ReadBytes(s.path(q.target));
    const std::vector<std::string> namesBefore = s.names();
    CountingFaults faults;
    faults.fail = "rename";
    faults.at = 1;
    if (unlinkFails) faults.alsoFail = "unlink";
    Ended e;
    {
      os::ScopedSyscalls installed(faults);
      e = q.run(s);
    }
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(ReadBytes(s.path(q.target)), oldBytes);
    EXPECT_EQ(fs::exists(s.path(q.backup)), unlinkFails);
    if (unlinkFails) {
      EXPECT_TRUE(Says(e.said, s.path(q.backup) + " could not be removed")) << e.said;
      EXPECT_EQ(ReadBytes(s.path(q.backup)), oldBytes);
    } else {
      EXPECT_EQ(s.names(), namesBefore);
    }
  }
}

// Without /proc an unnamed file cannot be given a name: the write falls back to a named
// temporary file, and still leaves nothing behind when it fails.
TEST(FaultTable, WithoutProcTheWriteUsesANamedTemporaryFile) {
  struct NoProc : CountingFaults {
    int access(const char* p, int m) override {
      if (std::string(p).starts_with("/proc")) {
        errno = ENOENT;
        return -1;
      }
      return Syscalls::access(p, m);
    }
  };
  for (const bool renameFails : {false, true}) {
    Scratch s;
    WriteBytes(s.path("a.rom"), {1, 2, 3});
    NoProc calls;
    if (renameFails) {
      calls.fail = "rename";
      calls.at = 1;
    }
    os::WriteResult w;
    {
      os::ScopedSyscalls installed(calls);
      w = os::WriteReplacing(s.path("a.rom").c_str(), std::vector<uint8_t>{4, 5, 6});
    }
    EXPECT_EQ(calls.counts["mkostemp"], 1);
    EXPECT_EQ(w.ok(), !renameFails) << os::ErrorText(w.error);
    EXPECT_EQ(ReadBytes(s.path("a.rom")),
              (renameFails ? std::vector<uint8_t>{1, 2, 3} : std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(s.names(), std::vector<std::string>{"a.rom"});
  }
}

}  // namespace
}  // namespace ferrolune::testing
