#include "os/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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

namespace {

Syscalls gSystem;
Syscalls* gCalls = &gSystem;
int gOpenDescriptors = 0;

// A symbolic link is followed to the file it names; a target that does not exist yet is
// used as given.
std::string ResolveLinks(const char* path) {
  char resolved[PATH_MAX];
  if (::realpath(path, resolved) != nullptr) return resolved;
  struct stat st;
  if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    // A dangling link: replace what it names, relative to the link's folder.
    char target[PATH_MAX];
    ssize_t n = ::readlink(path, target, sizeof target - 1);
    if (n > 0) {
      target[n] = '\0';
      if (target[0] == '/') return target;
      std::string p(path);
      auto slash = p.rfind('/');
      return (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + target;
    }
  }
  return path;
}

}  // namespace

Syscalls& Sys() { return *gCalls; }

ScopedSyscalls::ScopedSyscalls(Syscalls& calls) : previous_(gCalls) { gCalls = &calls; }
ScopedSyscalls::~ScopedSyscalls() { gCalls = previous_; }

int OpenDescriptorCount() { return gOpenDescriptors; }

std::string ErrorText(int err) {
  switch (err) {
    case 0: return "no error";
    case ENOENT:
    case ENOTDIR:
      return "no such file or directory";
    case EACCES:
    case EPERM:
      return "permission denied";
    default:
      return "input/output error (or not a regular file)";
  }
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
  auto* out = static_cast<char*>(buffer);
  long done = 0;
  while (done < count) {
    ssize_t n = Sys().read(fd, out + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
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

ReadResult ReadStart(const char* path, std::span<uint8_t> into, std::optional<uint8_t> fill) {
  ReadResult result;
  if (path == nullptr || path[0] == '\0') {
    result.error = ENOENT;
    return result;
  }
  Descriptor fd(Open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) {
    result.error = errno;
    return result;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      result.error = EISDIR;
      return result;
    }
    if (S_ISREG(st.st_mode)) result.fileSize = st.st_size;
  }
  result.opened = true;
  if (fill) std::memset(into.data(), *fill, into.size());
  long n = ReadFully(fd.get(), into.data(), static_cast<long>(into.size()));
  if (n < 0) {
    result.error = errno;
    return result;
  }
  result.count = n;
  return result;
}

namespace {

WriteResult Failed(WriteResult::Step step, int err) {
  WriteResult r;
  r.step = step;
  r.error = err != 0 ? err : EIO;
  return r;
}

}  // namespace

WriteResult WriteReplacing(const char* path, std::span<const uint8_t> bytes) {
  using Step = WriteResult::Step;
  if (path == nullptr || path[0] == '\0') return Failed(Step::Open, ENOENT);
  const std::string target = ResolveLinks(path);
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  const long count = static_cast<long>(bytes.size());

  std::string temp = target + ".ferrolune-XXXXXX";
  std::vector<char> templ(temp.begin(), temp.end());
  templ.push_back('\0');
  int tempFd = -1;
  if (!exists || S_ISREG(st.st_mode)) {
    tempFd = Sys().mkostemp(templ.data(), O_CLOEXEC);
    if (tempFd >= 0) ++gOpenDescriptors;
  }
  if (tempFd < 0) {
    // A device or a pipe cannot be replaced, and without a temporary file the target is
    // written in place.
    Descriptor fd(Open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return Failed(Step::Open, errno);
    if (WriteFully(fd.get(), bytes.data(), count) != count) return Failed(Step::Write, errno);
    int synced = Sys().fsync(fd.get());
    int syncErrno = errno;
    // fsync is not supported on every device; only a real failure counts.
    if (synced != 0 && syncErrno != EINVAL && syncErrno != EROFS) return Failed(Step::Replace, syncErrno);
    if (fd.reset() != 0) return Failed(Step::Replace, errno);
    return {};
  }

  Descriptor fd(tempFd);
  mode_t mode = 0;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  WriteResult result;
  if (WriteFully(fd.get(), bytes.data(), count) != count) {
    result = Failed(Step::Write, errno);
  } else if (::fchmod(fd.get(), mode) != 0 || Sys().fsync(fd.get()) != 0) {
    result = Failed(Step::Replace, errno);
  }
  if (fd.reset() != 0 && result.ok()) result = Failed(Step::Replace, errno);
  if (result.ok() && Sys().rename(templ.data(), target.c_str()) != 0) result = Failed(Step::Replace, errno);
  if (!result.ok()) ::unlink(templ.data());
  return result;
}

WriteResult WriteInPlace(const char* path, long offset, std::span<const uint8_t> bytes) {
  using Step = WriteResult::Step;
  if (path == nullptr || path[0] == '\0') return Failed(Step::Open, ENOENT);
  Descriptor fd(Open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) return Failed(Step::Open, errno);
  errno = 0;
  if (Sys().lseek(fd.get(), offset, SEEK_SET) != offset) return Failed(Step::Seek, errno);
  const long count = static_cast<long>(bytes.size());
  if (WriteFully(fd.get(), bytes.data(), count) != count) return Failed(Step::Write, errno);
  if (fd.reset() != 0) return Failed(Step::Close, errno);
  return {};
}

}  // namespace ferrolune::os
