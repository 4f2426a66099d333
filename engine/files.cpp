// Files and physical memory on POSIX calls. No Qt in here: the command-line tool uses it too.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_testing.h"

namespace ferrolune {
namespace {

int PosixOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const FileOps kPosixOps = {PosixOpen, ::read,  ::pread,  ::write,    ::lseek,
                           ::fsync,   ::close, ::rename, ::mkostemp};
FileOps gOps = kPosixOps;

// An engine handle: a slot in this table, numbered from 1 so that every valid handle is > 0.
struct OpenFile {
  int fd = -1;
  std::string tempPath;    // set while the bytes go to a temporary file
  std::string targetPath;  // where the temporary file goes on commit
  bool hasTargetMode = false;
  mode_t targetMode = 0;
};
std::vector<OpenFile> gFiles;

int AddHandle(OpenFile file) {
  for (std::size_t i = 0; i < gFiles.size(); ++i) {
    if (gFiles[i].fd < 0) {
      gFiles[i] = std::move(file);
      return static_cast<int>(i) + 1;
    }
  }
  gFiles.push_back(std::move(file));
  return static_cast<int>(gFiles.size());
}

OpenFile* Lookup(int handle) {
  if (handle <= 0 || handle > static_cast<int>(gFiles.size())) return nullptr;
  OpenFile& f = gFiles[handle - 1];
  return f.fd < 0 ? nullptr : &f;
}

int ErrnoResult(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return kErrNoSuchFile;
    case EACCES:
    case EPERM:
      return kErrPermission;
    default:
      return kErrIo;
  }
}

// Reads until `count` bytes, end of file or an error; a read that stops early after some
// bytes reports what it got.
long ReadFully(int fd, void* buffer, long count) {
  auto* out = static_cast<char*>(buffer);
  long done = 0;
  while (done < count) {
    ssize_t n = gOps.read(fd, out + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : ErrnoResult(errno);
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

std::string ResolveLinks(const char* path) {
  char resolved[PATH_MAX];
  // realpath fails for a target that does not exist yet; then the path is used as given.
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

FileOps& EngineFileOps() { return gOps; }
void RestoreFileOps() { gOps = kPosixOps; }

int OpenFileHandleCount() {
  int n = 0;
  for (const auto& f : gFiles) n += f.fd >= 0 ? 1 : 0;
  return n;
}

}  // namespace ferrolune

using namespace ferrolune;

int CVI_OpenFile(const char* path, int mode, int action, int /*fileType*/) {
  if (path == nullptr || path[0] == '\0') return kErrNoSuchFile;
  int flags = O_CLOEXEC;
  switch (mode) {
    case FILE_READ_ONLY: flags |= O_RDONLY; break;
    case FILE_WRITE_ONLY: flags |= O_WRONLY | O_CREAT; break;
    case FILE_READ_WRITE: flags |= O_RDWR | O_CREAT; break;
    default: return kErrGeneral;
  }
  if (mode != FILE_READ_ONLY) {
    if (action == FILE_TRUNCATE) flags |= O_TRUNC;
    else if (action == FILE_APPEND) flags |= O_APPEND;
    else if (action != FILE_KEEP) return kErrGeneral;
  }
  int fd = gOps.open(path, flags, 0666);
  if (fd < 0) return ErrnoResult(errno);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    gOps.close(fd);
    return kErrIo;
  }
  OpenFile f;
  f.fd = fd;
  return AddHandle(std::move(f));
}

long CVI_ReadFile(int handle, void* buffer, long count) {
  OpenFile* f = Lookup(handle);
  if (f == nullptr || buffer == nullptr || count < 0) return kErrGeneral;
  return ReadFully(f->fd, buffer, count);
}

long CVI_WriteFile(int handle, const void* buffer, long count) {
  OpenFile* f = Lookup(handle);
  if (f == nullptr || (buffer == nullptr && count > 0) || count < 0) return kErrGeneral;
  const auto* in = static_cast<const char*>(buffer);
  long done = 0;
  while (done < count) {
    ssize_t n = gOps.write(f->fd, in + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : ErrnoResult(errno);
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

long SetFilePtr(int handle, long offset, int origin) {
  OpenFile* f = Lookup(handle);
  if (f == nullptr) return kErrGeneral;
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) return kErrGeneral;
  off_t r = gOps.lseek(f->fd, offset, whence);
  return r < 0 ? ErrnoResult(errno) : static_cast<long>(r);
}

int CVI_CloseFile(int handle) {
  OpenFile* f = Lookup(handle);
  if (f == nullptr) return kErrGeneral;
  int r = gOps.close(f->fd);
  if (!f->tempPath.empty()) ::unlink(f->tempPath.c_str());
  *f = OpenFile{};
  return r == 0 ? 0 : kErrIo;
}

int OpenReplacingFile(const char* path) {
  if (path == nullptr || path[0] == '\0') return kErrNoSuchFile;
  std::string target = ResolveLinks(path);
  struct stat st;
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe cannot be replaced: it is written in place.
    return CVI_OpenFile(target.c_str(), FILE_WRITE_ONLY, FILE_TRUNCATE, FILE_BINARY);
  }
  std::string temp = target + ".ferrolune-XXXXXX";
  std::vector<char> templ(temp.begin(), temp.end());
  templ.push_back('\0');
  int fd = gOps.mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0) {
    // No temporary file can be made beside the target: write in place.
    return CVI_OpenFile(target.c_str(), FILE_WRITE_ONLY, FILE_TRUNCATE, FILE_BINARY);
  }
  OpenFile f;
  f.fd = fd;
  f.tempPath = templ.data();
  f.targetPath = target;
  if (exists) {
    f.hasTargetMode = true;
    f.targetMode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    f.hasTargetMode = true;
    f.targetMode = 0666 & ~mask;
  }
  return AddHandle(std::move(f));
}

int CommitReplacingFile(int handle) {
  OpenFile* f = Lookup(handle);
  if (f == nullptr) return kErrGeneral;
  if (f->tempPath.empty()) {
    // Written in place: flush what the device or file takes and close.
    int synced = gOps.fsync(f->fd);
    int savedErrno = errno;
    int closed = gOps.close(f->fd);
    *f = OpenFile{};
    // fsync is not supported on every device; only a real failure counts.
    if (synced != 0 && savedErrno != EINVAL && savedErrno != EROFS) return kErrIo;
    return closed == 0 ? 0 : kErrIo;
  }
  OpenFile file = *f;
  *f = OpenFile{};
  bool ok = !file.hasTargetMode || ::fchmod(file.fd, file.targetMode) == 0;
  ok = gOps.fsync(file.fd) == 0 && ok;
  ok = gOps.close(file.fd) == 0 && ok;
  if (ok && gOps.rename(file.tempPath.c_str(), file.targetPath.c_str()) == 0) return 0;
  ::unlink(file.tempPath.c_str());
  return kErrIo;
}

void DiscardReplacingFile(int handle) { CVI_CloseFile(handle); }

const char* PhysicalMemoryPath() {
  const char* standIn = std::getenv("FERROLUNE_PHYSMEM");
  return standIn != nullptr && standIn[0] != '\0' ? standIn : "/dev/mem";
}

std::string PhysicalMemoryFailure(long result, unsigned long address) {
  const std::string where = PhysicalMemoryPath();
  char at[32];
  std::snprintf(at, sizeof at, "0x%lX", address);
  switch (result) {
    case 0:
      return where + " ends before physical address " + at;
    case kErrPermission:
      return "reading physical memory needs root (permission denied on " + where + ")";
    case kErrNoSuchFile:
      return where + " does not exist";
    default:
      return "reading " + where + " failed";
  }
}

long ReadFromPhysicalMemory(unsigned long address, void* buffer, unsigned long count) {
  const char* path = PhysicalMemoryPath();
  int fd = gOps.open(path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return ErrnoResult(errno);
  auto* out = static_cast<char*>(buffer);
  unsigned long done = 0;
  long result = 0;
  while (done < count) {
    ssize_t n = gOps.pread(fd, out + done, count - done, static_cast<off_t>(address + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done == 0) result = ErrnoResult(errno);
      break;
    }
    if (n == 0) break;
    done += static_cast<unsigned long>(n);
  }
  gOps.close(fd);
  return result < 0 ? result : static_cast<long>(done);
}
