// Files on POSIX calls: reading the start of a file, replacing a file without losing the
// old one, overwriting bytes in place. No Qt in here: the window, its engine and the
// command-line tool all read and write files through these functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>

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

// Plain words for an errno value, e.g. "no space left on device".
std::string ErrorText(int err);

// What a read of the start of a file delivered.
struct ReadResult {
  int error = 0;           // errno of the failure; 0 when the bytes were read
  bool opened = false;     // false: the file could not be opened (error says why)
  long count = 0;          // bytes read into the buffer
  long long fileSize = -1; // the file's length, when it has one (regular files)
  bool ok() const { return error == 0; }
};

// Reads up to `into.size()` bytes from the start of `path`. With `fill`, the buffer is
// first filled with that byte once the file is open (a file that cannot be opened leaves
// it untouched). A read that stops early after some bytes reports what it got.
ReadResult ReadStart(const char* path, std::span<uint8_t> into, std::optional<uint8_t> fill = {});

// How a write ended: 0, or the errno of the failure and the step that failed.
struct WriteResult {
  enum class Step { Open, Seek, Write, Replace, Close };
  int error = 0;
  Step step = Step::Write;
  bool ok() const { return error == 0; }
};

// Puts `bytes` in place of `path` (or creates it) without a half-written file in between:
// the bytes go to a temporary file beside the target that replaces it only once every
// byte is written and flushed. A symbolic link is followed, so the file it points to is
// replaced and the link stays; an existing target keeps its permissions. Returns 0, or the
// errno of the failure, with the target as it was and no temporary file left.
WriteResult WriteReplacing(const char* path, std::span<const uint8_t> bytes);

// Overwrites `bytes.size()` bytes of the existing file `path` at `offset`, keeping every
// other byte and the file's length.
WriteResult WriteInPlace(const char* path, long offset, std::span<const uint8_t> bytes);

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
// Closes a descriptor that Open returned.
int Close(int fd);
// Reads until `count` bytes, end of file or an error: bytes read, or -1 with errno set
// when the first read failed.
long ReadFully(int fd, void* buffer, long count);
// Writes every byte unless the system refuses: bytes written, or -1 with errno set.
long WriteFully(int fd, const void* buffer, long count);

}  // namespace ferrolune::os
