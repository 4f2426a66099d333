// SPDX-License-Identifier: MIT
// Files on POSIX calls: reading the start of a file, and replacing a file without losing
// the old one (a new file written beside it, then renamed over it; a regular file is never
// overwritten where it stands). No Qt in here: the window, its engine and the command-line
// tool all read and write files through these functions.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <cerrno>
#include <cstdint>
#include <functional>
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
  virtual int link(const char* from, const char* to);
  virtual int unlink(const char* path);
  virtual int stat(const char* path, struct stat* info);
  virtual int lstat(const char* path, struct stat* info);
  virtual int fchown(int fd, uid_t owner, gid_t group);
  virtual int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags);
  virtual int flock(int fd, int operation);
  virtual int access(const char* path, int mode);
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
inline constexpr int kErrChanged = 10004;        // the file changed while it was being replaced
inline constexpr int kErrReadOnly = 10005;       // a file without write permission, not replaced unasked
inline constexpr int kErrTerminal = 10006;       // a terminal: reading it would wait for someone to type
inline constexpr int kErrNothingToRead = 10007;  // a device that gave nothing in the time allowed
inline constexpr int kErrLockGivenUp = 10008;    // another program held the file's lock too long
inline constexpr int kErrKernelLog = 10009;      // /proc/kmsg: reading it takes the kernel's messages away
inline constexpr int kErrPipeReadAgain = 10010;  // a pipe named again on one command line: read already
inline constexpr int kErrTooLarge = EFBIG;

// Plain words for an errno value or one of the refusals above, e.g. "no space left on
// device", "a named pipe, not a file".
std::string ErrorText(int err);

// What a read of the start of a file delivered.
struct ReadResult {
  int error = 0;             // errno of the failure; 0 when the bytes were read
  bool opened = false;       // false: the file could not be opened (error says why)
  long count = 0;            // bytes read into the buffer
  long long fileSize = -1;   // the file's length, when it has one (regular files)
  long long modifiedNs = 0;  // its modification time, nanoseconds since 1970 (regular files)
  bool pipe = false;         // a pipe, read to its end (PipeReads)
  bool ok() const { return error == 0; }
};

// The identity of an existing file: its device and inode (following links).
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool regular = false;
  bool pipe = false;  // a pipe or a named pipe (FIFO)
  bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

// The pipes a command line has read. A read given one takes a pipe (a named pipe, a
// process substitution's /dev/fd/N, /dev/stdin on a pipe) as a file of unknown length: it
// waits for a writer, as cmp does, and reads until the writer closes it. Each pipe is read
// once: named again it would give nothing (or wait for a writer that never comes), so it
// is refused (kErrPipeReadAgain). A read given none refuses every pipe (kErrNamedPipe):
// the window's Open never waits on one, as nothing would write to it.
class PipeReads {
 public:
  // Records the pipe `id` as read; false when it was read already.
  bool take(const FileId& id) {
    for (const FileId& r : read_) {
      if (r == id) return false;
    }
    read_.push_back(id);
    return true;
  }

 private:
  std::vector<FileId> read_;
};

// Every read opens without waiting (a named pipe with no writer would block the open
// forever), refuses what is no file (named pipes, sockets, folders, terminals) and only
// then reads. Regular files and character devices (such as /dev/mem) are read; a device
// that has nothing to give is waited for a bounded time (kDeviceWaitMs), never forever.
inline constexpr int kDeviceWaitMs = 2000;

// Reads up to `into.size()` bytes from the start of `path`. A read that stops early after
// some bytes reports what it got.
ReadResult ReadStart(const char* path, std::span<uint8_t> into);

// How a write ended: 0, or the errno of the failure and the step that failed. A failure
// of FlushFolder comes after the rename: the new file has replaced the old (written() is
// true), but the folder could not be flushed, so the change may not survive a power cut.
struct WriteResult {
  // Create: the new file that takes the target's place could not be made in its folder.
  // FlushData: bytes written where a descriptor is open (standard output), but the flush
  // after them failed: they were written, and may not survive a power cut.
  enum class Step { Open, Create, Write, Replace, FlushFolder, FlushData };
  int error = 0;
  Step step = Step::Write;
  bool ok() const { return error == 0; }
  bool written() const { return error == 0 || step == Step::FlushFolder || step == Step::FlushData; }
};

// What a replacing write may do beyond the usual.
struct WriteOptions {
  // Replace a file the user may not write (no write permission): refused by default, as
  // an editor refuses a file its user made read-only.
  bool replaceReadOnly = false;
};

// The file a path stands for: a chain of symbolic links is followed to its end, also when
// the end does not exist yet (it is what a write creates). A loop is ELOOP.
struct Target {
  int error = 0;
  std::string path;  // the final name
};
Target ResolveTarget(const char* path);
// The folder a path lies in: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);

// Puts `bytes` in place of `path` (or creates it) so that no failure costs the old file:
// the bytes go to a new file in the target's folder (unnamed where the system offers it,
// so a kill leaves nothing behind) that is flushed and renamed over the target; then the
// folder is flushed. A regular target is never truncated or written in place. A chain of
// symbolic links is followed to its end and the links stay. The new file keeps the old
// one's permissions, owner and group (where the owner cannot be kept, the group still is
// where the user belongs to it, and the set-user-ID and set-group-ID bits are dropped), its
// access control list and its user.* extended attributes. Another name of a hard link keeps
// the old content; an access control list the new file would take from its folder's
// default one, which the old file did not have, is removed. Character devices (/dev/null)
// are written directly, but a terminal is refused (kErrTerminal), also through a descriptor
// named as a file; named pipes, sockets, block devices and folders are refused. On a
// failure before the rename the target is byte-identical and no file is left; a failure to
// flush the folder after it (Step::FlushFolder) leaves the new file under the target's name.
// A file without write permission for the user is refused (kErrReadOnly) unless `options`
// say otherwise. The descriptors of this process named as files (/dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N), and any other name of the file open as standard output or
// standard error (WrittenDescriptor), are written to as they are open, never followed to the
// file behind them and replaced.
WriteResult WriteReplacing(const char* path, std::span<const uint8_t> bytes, WriteOptions options = {});

// Makes `path` a new file holding `bytes` with permissions `mode`, never taking the name
// from anything that has it (EEXIST, nothing written). The name appears only once every
// byte is written and flushed, so a kill never leaves part of the bytes under it. Failures
// as WriteReplacing's; a failure to flush the folder after the name appeared is
// Step::FlushFolder.
WriteResult WriteNew(const char* path, std::span<const uint8_t> bytes, mode_t mode);

// Plain words for a failed write, with what the user can do where that is not plain: for
// a failure to flush the folder after the rename, what that means for the file written.
std::string WriteFailureText(const WriteResult& result);

// The descriptor of this process that `path` names (/dev/stdout is 1, /dev/fd/5 and
// /proc/self/fd/5 are 5), or -1.
int NamedDescriptor(const char* path);
// The descriptor a write to `path` goes to where it is open, or -1: the one NamedDescriptor
// names, else standard output or standard error when `path` is that same open file by device
// and inode, whatever its name (/dev/./stdout, /proc/thread-self/fd/1, a link to /dev/stdout,
// the log a shell's ">> log" opened).
int WrittenDescriptor(const char* path);

// The file `path` names, or nothing when it cannot be looked up.
std::optional<FileId> IdOfPath(const char* path);
// The file open on descriptor `fd`, or nothing when it is closed.
std::optional<FileId> IdOfDescriptor(int fd);

// True when the user may not write the existing regular file at `path` (after following
// links): no write permission for anyone, or none for this user.
bool IsReadOnlyFile(const char* path);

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
// given, receives the file's status as it was opened. A pipe is refused unless `pipes` is
// given (see PipeReads); then the open returns once a writer has come.
int OpenForReading(const char* path, struct stat* info = nullptr, PipeReads* pipes = nullptr);
// OpenForReading for the file reads: fills `read` with what the open tells (opened, or the
// errno, ENOENT for no path at all; a regular file's size and modification time; whether
// it is a pipe) and says through `regular` whether it is a regular file. The descriptor is
// empty on failure.
Descriptor OpenToRead(const char* path, ReadResult& read, bool* regular = nullptr,
                      PipeReads* pipes = nullptr);
// Closes a descriptor that Open returned.
int Close(int fd);
// Reads until `count` bytes, end of file or an error: bytes read, or -1 with errno set
// when the first read failed.
long ReadFully(int fd, void* buffer, long count);
// Writes every byte unless the system refuses: bytes written, or -1 with errno set.
long WriteFully(int fd, const void* buffer, long count);

// True when both paths name the same existing file. A path that cannot be looked up for
// another reason than its absence sets `*error` (when given) to the errno.
bool SameFile(const char* a, const char* b, int* error = nullptr);

// While another program holds a file's lock: called at once when the lock is first found
// taken, then about every kLockPollMs with the milliseconds waited so far; true to go on
// waiting, false to give up (kErrLockGivenUp).
using LockWaiting = std::function<bool(long long waitedMs)>;
inline constexpr int kLockPollMs = 50;

// An advisory lock on an existing file, held from before its read to after its
// replacement, so concurrent edits of one file take turns and none is lost. A path that
// does not exist yet needs no lock (the lock is empty).
class FileLock {
 public:
  FileLock() = default;
  // Takes the lock on the file `path` stands for; error 0 or the errno. While another
  // program holds it, `waiting` is asked whether to go on (without one, it waits as long
  // as it takes).
  static FileLock Acquire(const char* path, int* error, const LockWaiting& waiting = {});
  bool held() const { return static_cast<bool>(fd_); }

 private:
  explicit FileLock(Descriptor fd) : fd_(std::move(fd)) {}
  Descriptor fd_;
};

}  // namespace ferrolune::os
