// SPDX-License-Identifier: MIT
#include "os/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace ferrolune::os {

int Syscalls::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t Syscalls::read(int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); }
ssize_t Syscalls::pread(int fd, void* buffer, size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}
ssize_t Syscalls::write(int fd, const void* buffer, size_t count) { return ::write(fd, buffer, count); }
off_t Syscalls::lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int Syscalls::fsync(int fd) { return ::fsync(fd); }
int Syscalls::close(int fd) { return ::close(fd); }
int Syscalls::rename(const char* from, const char* to) { return ::rename(from, to); }
int Syscalls::mkostemp(char* pathTemplate, int flags) { return ::mkostemp(pathTemplate, flags); }
int Syscalls::linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return ::linkat(fromDir, from, toDir, to, flags);
}
int Syscalls::link(const char* from, const char* to) { return ::link(from, to); }
int Syscalls::unlink(const char* path) { return ::unlink(path); }
int Syscalls::stat(const char* path, struct stat* info) { return ::stat(path, info); }
int Syscalls::lstat(const char* path, struct stat* info) { return ::lstat(path, info); }
int Syscalls::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int Syscalls::fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  return ::fsetxattr(fd, name, value, size, flags);
}
int Syscalls::flock(int fd, int operation) { return ::flock(fd, operation); }
int Syscalls::access(const char* path, int mode) { return ::access(path, mode); }

namespace {

Syscalls gSystem;
Syscalls* gCalls = &gSystem;
int gOpenDescriptors = 0;

constexpr int kMaxLinks = 40;  // as the system's own limit on a chain of symbolic links

// What a file's type means for reading or replacing it: 0 when it is a file to use, else
// the refusal.
int TypeRefusal(mode_t mode) {
  if (S_ISFIFO(mode)) return kErrNamedPipe;
  if (S_ISSOCK(mode)) return kErrSocket;
  if (S_ISDIR(mode)) return EISDIR;
  if (S_ISBLK(mode)) return kErrBlockDevice;
  return 0;
}

// Makes reads and writes on `fd` wait again after an open that did not.
void Blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

WriteResult Failed(WriteResult::Step step, int err) {
  WriteResult r;
  r.step = step;
  r.error = err != 0 ? err : EIO;
  return r;
}

// A name for the new file in `folder`, short whatever the target's name: ".ferrolune-"
// and eight random letters.
std::string TemporaryName(const std::string& folder) {
  static std::mt19937 rng{std::random_device{}()};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = folder + "/.ferrolune-";
  for (int i = 0; i < 8; ++i) name += kLetters[rng() % (sizeof kLetters - 1)];
  return name;
}

// The access control list and the user.* extended attributes of `from` go to `to`; other
// attributes (security, trusted) are the system's to set. A file system without extended
// attributes has none to keep. 0, or the errno of an attribute that could not be set.
int CopyAttributes(int from, int to) {
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return 0;
  std::vector<char> names(static_cast<size_t>(size));
  size = ::flistxattr(from, names.data(), names.size());
  if (size <= 0) return 0;
  for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
    if (std::strncmp(name, "user.", 5) != 0 && std::strcmp(name, "system.posix_acl_access") != 0) continue;
    ssize_t valueSize = ::fgetxattr(from, name, nullptr, 0);
    if (valueSize < 0) continue;
    std::vector<char> value(static_cast<size_t>(valueSize));
    valueSize = ::fgetxattr(from, name, value.data(), value.size());
    if (valueSize < 0) continue;
    if (Sys().fsetxattr(to, name, value.data(), static_cast<size_t>(valueSize), 0) != 0) return errno;
  }
  return 0;
}

// Writes `bytes` to a descriptor this process already has open (/dev/stdout): at its
// offset, as the shell opened it (">>" appends), with nothing renamed.
WriteResult WriteDescriptor(int fd, std::span<const uint8_t> bytes) {
  using Step = WriteResult::Step;
  const long count = static_cast<long>(bytes.size());
  if (WriteFully(fd, bytes.data(), count) != count) return Failed(Step::Write, errno);
  // A pipe, a terminal or a device may have nothing to flush; a file behind the descriptor
  // is flushed, and only a real failure counts.
  if (Sys().fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
    return Failed(Step::FlushData, errno);
  }
  return {};
}

// True when a named file can be given to an unnamed one: its name is made through
// /proc/self/fd, which a system without /proc lacks.
bool ProcDescriptorsAvailable() { return Sys().access("/proc/self/fd", X_OK) == 0; }

// A file being written in `folder` before it takes its name: unnamed where the system
// offers that (a kill leaves nothing behind), else under a short hidden name.
struct NewFile {
  Descriptor fd;
  std::string named;  // its name once it has one
  // Removes a named file that did not take its place.
  void discard() {
    if (!named.empty()) Sys().unlink(named.c_str());
    named.clear();
  }
};

// Makes the new file; 0 or the errno.
int MakeNewFile(const std::string& folder, mode_t mode, NewFile& file) {
  if (ProcDescriptorsAvailable()) {
    file.fd = Descriptor(Open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 0777));
    if (file.fd) return 0;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
  std::string templ = folder + "/.ferrolune-XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  const int tempFd = Sys().mkostemp(name.data(), O_CLOEXEC);
  if (tempFd < 0) return errno;
  ++gOpenDescriptors;
  file.fd = Descriptor(tempFd);
  file.named = name.data();
  return 0;
}

// Gives an unnamed new file the name `name`, which must not exist (EEXIST), or, with no
// name given, a free hidden name in `folder`. 0 or the errno.
int NameNewFile(NewFile& file, const std::string& folder, const std::string& name = {}) {
  const std::string proc = "/proc/self/fd/" + std::to_string(file.fd.get());
  for (int attempt = 0;; ++attempt) {
    const std::string candidate = name.empty() ? TemporaryName(folder) : name;
    if (Sys().linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      file.named = candidate;
      return 0;
    }
    if (errno != EEXIST || !name.empty() || attempt == 16) return errno;
  }
}

// Flushes a folder after a name in it changed; 0 or the errno.
int FlushFolder(const std::string& folder) {
  Descriptor dir(Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return errno;
  if (Sys().fsync(dir.get()) != 0 && errno != EINVAL) return errno;
  return 0;
}

// Writes `bytes` to a character device such as /dev/null: it cannot be replaced.
WriteResult WriteDevice(const std::string& target, std::span<const uint8_t> bytes) {
  using Step = WriteResult::Step;
  Descriptor fd(Open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return Failed(Step::Open, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Failed(Step::Open, errno);
  if (!S_ISCHR(st.st_mode))
    return Failed(Step::Open, TypeRefusal(st.st_mode) ? TypeRefusal(st.st_mode) : kErrChanged);
  // An image's bytes on a terminal are no file, and may work its controls.
  if (::isatty(fd.get()) != 0) return Failed(Step::Open, kErrTerminal);
  Blocking(fd.get());
  if (const WriteResult r = WriteDescriptor(fd.get(), bytes); !r.ok()) return r;
  if (fd.reset() != 0) return Failed(Step::Write, errno);
  return {};
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Syscalls& Sys() { return *gCalls; }

ScopedSyscalls::ScopedSyscalls(Syscalls& calls) : previous_(gCalls) { gCalls = &calls; }
ScopedSyscalls::~ScopedSyscalls() { gCalls = previous_; }

int OpenDescriptorCount() { return gOpenDescriptors; }

std::string ErrorText(int err) {
  switch (err) {
    case 0: return "no error";
    case kErrNamedPipe: return "a named pipe, not a file";
    case kErrSocket: return "a socket, not a file";
    case kErrBlockDevice: return "a block device, not a file";
    case kErrChanged: return "the file changed while it was being written";
    case kErrReadOnly: return "the file is read-only";
    case kErrTerminal: return "a terminal device, not a file";
    case kErrNothingToRead: return "nothing to read";
    case kErrLockGivenUp: return "another program is still working on the file";
    case kErrPipeReadAgain: return "a pipe named already on this command line (it can be read only once)";
    case kErrKernelLog:
      return "the kernel's message log, not a file (reading it would take its messages away)";
    case EISDIR: return "a folder, not a file";
    case ELOOP: return "a loop of symbolic links";
    case EFBIG: return "file too large";
    default: break;
  }
  std::string text = std::strerror(err);
  // The system's words, in the lower case of a message's middle ("No such file" ...).
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

int Open(const char* path, int flags, mode_t mode) {
  int fd = Sys().open(path, flags, mode);
  if (fd >= 0) ++gOpenDescriptors;
  return fd;
}

int Close(int fd) {
  --gOpenDescriptors;
  return Sys().close(fd);
}

namespace {

// What OpenForReading does with the pipe open on `fd` (status `st`): 0 when it is taken
// (recorded in `pipes`, a writer waited for, its reads made to wait), else the refusal.
int TakePipe(int fd, const struct stat& st, PipeReads* pipes) {
  if (pipes == nullptr) return kErrNamedPipe;
  if (!pipes->take(FileId{st.st_dev, st.st_ino, false, true})) return kErrPipeReadAgain;
  // Opened without waiting, a named pipe has no writer yet, and a read would find its end
  // at once. The system holds back the hang-up until a writer has come: the wait ends
  // when the first bytes arrive, or when a writer has come and gone.
  struct pollfd p {
    fd, POLLIN, 0
  };
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  Blocking(fd);
  return 0;
}

}  // namespace

int OpenForReading(const char* path, struct stat* info, PipeReads* pipes) {
  Descriptor fd(Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    // Opening a socket says "no such device or address": say what it is instead.
    struct stat st;
    if (errno == ENXIO && Sys().stat(path, &st) == 0 && S_ISSOCK(st.st_mode)) errno = kErrSocket;
    return -1;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return -1;
  if (S_ISFIFO(st.st_mode)) {
    if (const int refusal = TakePipe(fd.get(), st, pipes); refusal != 0) {
      errno = refusal;
      return -1;
    }
  } else if (const int refusal = TypeRefusal(st.st_mode); refusal != 0) {
    errno = refusal;
    return -1;
  }
  // A terminal gives only what someone types: reading it would wait for that.
  if (S_ISCHR(st.st_mode) && ::isatty(fd.get()) != 0) {
    errno = kErrTerminal;
    return -1;
  }
  // The kernel's log gives each message once: what is read here is lost to the system's
  // logger. It is known by what it is, whatever the name it was given by.
  if (st.st_size == 0) {
    struct stat kmsg;
    if (::stat("/proc/kmsg", &kmsg) == 0 && kmsg.st_dev == st.st_dev && kmsg.st_ino == st.st_ino) {
      errno = kErrKernelLog;
      return -1;
    }
  }
  // Reads stay without waiting: a device with nothing to give is waited for a bounded
  // time by ReadFully, never forever.
  if (info != nullptr) *info = st;
  return fd.release();
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int Descriptor::reset() {
  if (fd_ < 0) return 0;
  int r = Close(fd_);
  fd_ = -1;
  return r;
}

long ReadFully(int fd, void* buffer, long count) {
  using Clock = std::chrono::steady_clock;
  auto* out = static_cast<char*>(buffer);
  long done = 0;
  bool waiting = false;  // a first "not ready" has set the deadline
  Clock::time_point deadline;
  while (done < count) {
    ssize_t n = Sys().read(fd, out + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return done > 0 ? done : -1;
      // A descriptor opened without waiting has nothing ready. A regular file with a
      // length is read waiting (a file system that says a file is not ready still has it),
      // and so is a pipe or socket given as standard input (it has an end). A device, or a
      // file of the kernel's with no length, has what it has: after some bytes that is the
      // end, before any it is waited for until the deadline.
      struct stat st;
      if (::fstat(fd, &st) == 0 &&
          ((S_ISREG(st.st_mode) && st.st_size > 0) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        Blocking(fd);
        continue;
      }
      if (done > 0) break;
      if (!waiting) {
        waiting = true;
        deadline = Clock::now() + std::chrono::milliseconds(kDeviceWaitMs);
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        errno = kErrNothingToRead;
        return -1;
      }
      struct pollfd p {
        fd, POLLIN, 0
      };
      ::poll(&p, 1, static_cast<int>(left));
      continue;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

long WriteFully(int fd, const void* buffer, long count) {
  const auto* in = static_cast<const char*>(buffer);
  long done = 0;
  while (done < count) {
    ssize_t n = Sys().write(fd, in + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (n == 0) {
      errno = EIO;  // the system took nothing and said nothing
      break;
    }
    done += n;
  }
  return done;
}

Descriptor OpenToRead(const char* path, ReadResult& read, bool* regular, PipeReads* pipes) {
  if (regular != nullptr) *regular = false;
  if (path == nullptr || path[0] == '\0') {
    read.error = ENOENT;
    return Descriptor();
  }
  struct stat st;
  Descriptor fd(OpenForReading(path, &st, pipes));
  if (!fd) {
    read.error = errno;
    return fd;
  }
  read.pipe = S_ISFIFO(st.st_mode);
  if (S_ISREG(st.st_mode)) {
    read.fileSize = st.st_size;
    read.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (regular != nullptr) *regular = true;
  }
  read.opened = true;
  return fd;
}

ReadResult ReadStart(const char* path, std::span<uint8_t> into) {
  ReadResult result;
  Descriptor fd = OpenToRead(path, result);
  if (!fd) return result;
  long n = ReadFully(fd.get(), into.data(), static_cast<long>(into.size()));
  if (n < 0) {
    result.error = errno;
    return result;
  }
  result.count = n;
  return result;
}

Target ResolveTarget(const char* path) {
  Target t;
  if (path == nullptr || path[0] == '\0') {
    t.error = ENOENT;
    return t;
  }
  t.path = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (Sys().lstat(t.path.c_str(), &st) != 0) {
      // The end of the chain does not exist yet: it is what the write creates. A missing
      // folder on the way is the write's failure to tell; any other failure is this one's.
      if (errno != ENOENT && errno != ENOTDIR) t.error = errno;
      return t;
    }
    if (!S_ISLNK(st.st_mode)) return t;
    if (hops == kMaxLinks) {
      t.error = ELOOP;
      return t;
    }
    char link[PATH_MAX];
    const ssize_t n = ::readlink(t.path.c_str(), link, sizeof link - 1);
    if (n < 0) {
      t.error = errno;
      return t;
    }
    link[n] = '\0';
    t.path = link[0] == '/' ? std::string(link) : FolderOf(t.path) + "/" + link;
    if (t.path.size() >= PATH_MAX) {
      t.error = ENAMETOOLONG;
      return t;
    }
  }
}

int NamedDescriptor(const char* path) {
  if (path == nullptr) return -1;
  const std::string_view p(path);
  int fd = -1;
  if (p == "/dev/stdin") {
    fd = 0;
  } else if (p == "/dev/stdout") {
    fd = 1;
  } else if (p == "/dev/stderr") {
    fd = 2;
  } else {
    std::string_view number;
    for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
      if (p.starts_with(prefix)) number = p.substr(prefix.size());
    }
    if (number.empty() || number.size() > 9) return -1;
    fd = 0;
    for (char c : number) {
      if (c < '0' || c > '9') return -1;
      fd = fd * 10 + (c - '0');
    }
  }
  return fd;
}

std::optional<FileId> IdOfPath(const char* path) {
  struct stat st;
  if (path == nullptr || Sys().stat(path, &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino, S_ISREG(st.st_mode), S_ISFIFO(st.st_mode)};
}

std::optional<FileId> IdOfDescriptor(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino, S_ISREG(st.st_mode), S_ISFIFO(st.st_mode)};
}

int WrittenDescriptor(const char* path) {
  if (const int named = NamedDescriptor(path); named >= 0) return named;
  const std::optional<FileId> id = IdOfPath(path);
  if (!id) return -1;
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (IdOfDescriptor(fd) == id) return fd;
  }
  return -1;
}

bool IsReadOnlyFile(const char* path) {
  struct stat st;
  if (Sys().stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & 0222) == 0) return true;
  // Another user's file that this user may not write. A read-only file system is not the
  // file's own setting: the write says so itself.
  return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

WriteResult WriteReplacing(const char* path, std::span<const uint8_t> bytes, WriteOptions options) {
  using Step = WriteResult::Step;
  // /dev/stdout and its kind name a descriptor that is already open: write to it there
  // (">> log" appends to the log) instead of following it to a file and replacing that.
  if (const int named = WrittenDescriptor(path); named >= 0) {
    if (::fcntl(named, F_GETFD) < 0) return Failed(Step::Open, EBADF);
    if (::isatty(named) != 0) return Failed(Step::Open, kErrTerminal);
    return WriteDescriptor(named, bytes);
  }
  const Target target = ResolveTarget(path);
  if (target.error != 0) return Failed(Step::Open, target.error);
  struct stat old;
  const bool exists = Sys().stat(target.path.c_str(), &old) == 0;
  if (exists && S_ISCHR(old.st_mode)) return WriteDevice(target.path, bytes);
  if (exists) {
    if (int refusal = TypeRefusal(old.st_mode); refusal != 0) return Failed(Step::Open, refusal);
    if (!options.replaceReadOnly && IsReadOnlyFile(target.path.c_str()))
      return Failed(Step::Open, kErrReadOnly);
  } else if (errno != ENOENT) {
    return Failed(Step::Open, errno);
  }

  // The new file: unnamed in the target's folder where the system offers that, so nothing
  // is left should the program be killed before the rename; else a short hidden name.
  const std::string folder = FolderOf(target.path);
  mode_t mode = 0;
  if (exists) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  NewFile file;
  if (const int err = MakeNewFile(folder, mode, file); err != 0) return Failed(Step::Create, err);
  Descriptor& fd = file.fd;
  auto fail = [&](Step step, int err) {
    file.discard();
    return Failed(step, err);
  };

  const long count = static_cast<long>(bytes.size());
  if (WriteFully(fd.get(), bytes.data(), count) != count) return fail(Step::Write, errno);
  if (exists) {
    // Keep the owner and group where the system lets us, else the group alone (a member
    // of the file's group may give it that group); where the owner is not kept, the file
    // must not become a set-user-ID program of whoever writes it.
    if (Sys().fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
      Sys().fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid);
    }
    // The folder's default access control list gave the new file one of its own: the old
    // file keeps exactly its permissions, so that one goes (the old file's own, if it has
    // one, is copied below).
    if (::fremovexattr(fd.get(), "system.posix_acl_access") != 0 && errno != ENODATA && errno != ENOTSUP) {
      return fail(Step::Write, errno);
    }
  }
  if (::fchmod(fd.get(), mode) != 0) return fail(Step::Write, errno);
  if (exists) {
    // After the mode: an access control list sets the group bits to its mask.
    Descriptor oldFd(Open(target.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (oldFd) {
      if (const int err = CopyAttributes(oldFd.get(), fd.get()); err != 0) return fail(Step::Write, err);
    }
  }
  if (Sys().fsync(fd.get()) != 0) return fail(Step::Write, errno);

  // Give the unnamed file a name beside the target, then rename it over the target.
  if (file.named.empty()) {
    if (const int err = NameNewFile(file, folder); err != 0) return fail(Step::Replace, err);
  }
  if (fd.reset() != 0) return fail(Step::Replace, errno);
  if (Sys().rename(file.named.c_str(), target.path.c_str()) != 0) return fail(Step::Replace, errno);
  file.named.clear();
  // The new file is in place. The rename itself lasts only once the folder is flushed.
  if (const int err = FlushFolder(folder); err != 0) return Failed(Step::FlushFolder, err);
  return {};
}

WriteResult WriteNew(const char* path, std::span<const uint8_t> bytes, mode_t mode) {
  using Step = WriteResult::Step;
  const std::string name = path;
  const std::string folder = FolderOf(name);
  struct stat st;
  if (Sys().lstat(path, &st) == 0) return Failed(Step::Open, EEXIST);
  NewFile file;
  if (const int err = MakeNewFile(folder, mode, file); err != 0) return Failed(Step::Create, err);
  auto fail = [&](Step step, int err) {
    file.discard();
    return Failed(step, err);
  };
  const long count = static_cast<long>(bytes.size());
  if (WriteFully(file.fd.get(), bytes.data(), count) != count) return fail(Step::Write, errno);
  if (::fchmod(file.fd.get(), mode) != 0) return fail(Step::Write, errno);
  if (Sys().fsync(file.fd.get()) != 0) return fail(Step::Write, errno);
  if (file.named.empty()) {
    // The unnamed file takes the name at once, or not at all; should the close fail, the
    // name made goes again.
    if (const int err = NameNewFile(file, folder, name); err != 0) return Failed(Step::Replace, err);
    if (file.fd.reset() != 0) return fail(Step::Write, errno);
  } else {
    // A second name that fails where something has the name, then the hidden one goes.
    if (file.fd.reset() != 0) return fail(Step::Write, errno);
    if (Sys().link(file.named.c_str(), path) != 0) return fail(Step::Replace, errno);
    file.discard();
  }
  file.named.clear();
  if (const int err = FlushFolder(folder); err != 0) return Failed(Step::FlushFolder, err);
  return {};
}

std::string WriteFailureText(const WriteResult& result) {
  std::string text = ErrorText(result.error);
  if (result.step == WriteResult::Step::Replace && result.error == EBUSY) {
    text += " (the file is mounted over, so it cannot be replaced: write to another name and copy it over)";
  }
  if (result.step == WriteResult::Step::FlushData) {
    text = "they could not be flushed (" + text + "), so they may not survive a power cut";
  }
  if (result.step == WriteResult::Step::FlushFolder) {
    text = "the folder could not be flushed (" + text + "), so the change may not survive a power cut";
  }
  return text;
}

bool SameFile(const char* a, const char* b, int* error) {
  struct stat sa, sb;
  if (Sys().stat(a, &sa) != 0 || Sys().stat(b, &sb) != 0) {
    if (error != nullptr && errno != ENOENT && errno != ENOTDIR) *error = errno;
    return false;
  }
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

FileLock FileLock::Acquire(const char* path, int* error, const LockWaiting& waiting) {
  *error = 0;
  // Standard output and its kind are written where they are open: nothing to lock.
  if (WrittenDescriptor(path) >= 0) return {};
  const Target target = ResolveTarget(path);
  if (target.error != 0) {
    *error = target.error;
    return {};
  }
  for (;;) {
    Descriptor fd(OpenForReading(target.path.c_str()));
    if (!fd) {
      // Nothing there yet, or no file at all: nothing to lock. The write that follows says
      // what is wrong with a named pipe or a folder.
      // A file this user may write but not read (mode 0200) cannot be opened to lock.
      const bool noFile = errno == ENOENT || errno == kErrNamedPipe || errno == kErrSocket ||
                          errno == EISDIR || errno == kErrBlockDevice || errno == EACCES;
      if (!noFile) *error = errno;
      return {};
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // Asked without waiting first: whoever waits is told so, and may give up.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    while (Sys().flock(fd.get(), waiting ? LOCK_EX | LOCK_NB : LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || !waiting) {
        *error = errno;
        return {};
      }
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      if (!waiting(static_cast<long long>(waited))) {
        *error = kErrLockGivenUp;
        return {};
      }
      ::poll(nullptr, 0, kLockPollMs);
    }
    // Whoever held the lock may have replaced the file meanwhile: then the lock is on the
    // old file, and the new one is locked afresh.
    struct stat now;
    if (Sys().stat(target.path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
      return FileLock(std::move(fd));
    }
  }
}

}  // namespace ferrolune::os
