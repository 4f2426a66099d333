// SPDX-License-Identifier: MIT
// Files on POSIX calls: reading the start of a file, replacing a file without losing the
// old one, overwriting bytes in place. No Qt in here: the window, its engine and the
// command-line tool all read and write files through these functions.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ferrolune::os {

// The system calls behind every file operation. A fault test installs a subclass that
// overrides the calls it wants to break and may keep state of its own (a countdown, the
// paths it saw); every call it leaves alone goes to the system.
class Syscalls {
 public:
  virtual ~Syscalls() = default;
  virtual int open(const char* path, int flags, mode_t mode);
  virtual ssize_t read(int fd, void* buffer, size_t count);
  virtual ssize_t pread(int fd, void* buffer, size_t count, off_t offset);
  virtual ssize_t write(int fd, const void* buffer, size_t count);
  virtual off_t lseek(int fd, off_t offset, int whence);
  virtual int fsync(int fd);
  virtual int close(int fd);
  virtual int rename(const char* from, const char* to);
  virtual int mkostemp(char* pathTemplate, int flags);
  virtual int linkat(int fromDir, const char* from, int toDir, const char* to, int flags);
};

// The calls in use: the system's, or the ones a test installed.
Syscalls& Sys();

// Installs `calls` while it lives; the previous calls come back when it goes.
class ScopedSyscalls {
 public:
  explicit ScopedSyscalls(Syscalls& calls);
  ~ScopedSyscalls();
  ScopedSyscalls(const ScopedSyscalls&) = delete;
  ScopedSyscalls& operator=(const ScopedSyscalls&) = delete;

 private:
  Syscalls* previous_;
};

// How many descriptors opened through Sys() are open now (every operation closes what it
// opened, also on failure; tests check that).
int OpenDescriptorCount();

// Refusals of a path that is no file to read or replace; they stand where an errno would.
inline constexpr int kErrNamedPipe = 10001;  // a FIFO: reading or writing it could wait forever
inline constexpr int kErrSocket = 10002;
inline constexpr int kErrBlockDevice = 10003;
inline constexpr int kErrChanged = 10004;  // the file changed while it was being replaced
inline constexpr int kErrTooLarge = EFBIG;

// Plain words for an errno value or one of the refusals above, e.g. "no space left on
// device", "a named pipe, not a file".
std::string ErrorText(int err);

// What a read of the start of a file delivered.
struct ReadResult {
  int error = 0;            // errno of the failure; 0 when the bytes were read
  bool opened = false;      // false: the file could not be opened (error says why)
  long count = 0;           // bytes read into the buffer
  long long fileSize = -1;  // the file's length, when it has one (regular files)
  bool ok() const { return error == 0; }
};

// Every read opens without waiting (a named pipe with no writer would block the open
// forever), refuses what is no file (named pipes, sockets, folders) and only then reads.
// Regular files and character devices (such as /dev/mem) are read.

// Reads up to `into.size()` bytes from the start of `path`. A read that stops early after
// some bytes reports what it got.
ReadResult ReadStart(const char* path, std::span<uint8_t> into);

// How a write ended: 0, or the errno of the failure and the step that failed.
struct WriteResult {
  enum class Step { Open, Write, Replace };
  int error = 0;
  Step step = Step::Write;
  bool ok() const { return error == 0; }
};

// The file a path stands for: a chain of symbolic links is followed to its end, also when
// the end does not exist yet (it is what a write creates). A loop is ELOOP.
struct Target {
  int error = 0;
  std::string path;  // the final name
};
Target ResolveTarget(const char* path);

// Puts `bytes` in place of `path` (or creates it) so that no failure costs the old file:
// the bytes go to a new file in the target's folder (unnamed where the system offers it,
// so a kill leaves nothing behind) that is flushed and renamed over the target; then the
// folder is flushed. A regular target is never truncated or written in place. A chain of
// symbolic links is followed to its end and the links stay. The new file keeps the old
// one's permissions, owner and group (where the owner cannot be kept, the set-user-ID and
// set-group-ID bits are dropped) and its user.* extended attributes. Another name of a
// hard link keeps the old content. Character devices (/dev/null) are written directly;
// named pipes, sockets, block devices and folders are refused. On failure the target is
// byte-identical and no file is left.
WriteResult WriteReplacing(const char* path, std::span<const uint8_t> bytes);

// A descriptor opened through Sys() and closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; the close's own result (0, or -1 with errno set).
  int reset();

 private:
  int fd_ = -1;
};

// Opens `path` through Sys() and counts the descriptor; -1 with errno set on failure.
int Open(const char* path, int flags, mode_t mode = 0);
// Opens an existing file for reading without waiting and refuses what is no file to
// read: -1 with errno (or kErrNamedPipe, ...) set on failure. A device's descriptor blocks
// again for the reads that follow; a regular file's reads never wait anyway, so its flag
// is left as it is (ReadFully copes with a file system that says otherwise). `info`, when
// given, receives the file's status as it was opened.
int OpenForReading(const char* path, struct stat* info = nullptr);
// Closes a descriptor that Open returned.
int Close(int fd);
// Reads until `count` bytes, end of file or an error: bytes read, or -1 with errno set
// when the first read failed.
long ReadFully(int fd, void* buffer, long count);
// Writes every byte unless the system refuses: bytes written, or -1 with errno set.
long WriteFully(int fd, const void* buffer, long count);

// True when both paths name the same existing file.
bool SameFile(const char* a, const char* b);

// An advisory lock on an existing file, held from before its read to after its
// replacement, so concurrent edits of one file take turns and none is lost. A path that
// does not exist yet needs no lock (the lock is empty).
class FileLock {
 public:
  FileLock() = default;
  // Waits for the lock on the file `path` stands for; error 0 or the errno.
  static FileLock Acquire(const char* path, int* error);
  bool held() const { return static_cast<bool>(fd_); }

 private:
  explicit FileLock(Descriptor fd) : fd_(std::move(fd)) {}
  Descriptor fd_;
};

}  // namespace ferrolune::os
