// SPDX-License-Identifier: MIT
// The engine's file operations: numbered handles over the shared POSIX file layer.
#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "os/files.h"
#include "os/physmem.h"

namespace ferrolune {
namespace {

// Handle h is gFiles[h - 1]; a closed slot holds -1 and is used again.
std::vector<int> gFiles;

// Closed slots are filled first, lowest index first, before the vector grows, so a handle number
// can come back for a different file: with slots {5, -1, 7} the next file gets handle 2. Handles
// start at 1, so 0 never names a file.
int AddHandle(int fd) {
  for (std::size_t i = 0; i < gFiles.size(); ++i) {
    if (gFiles[i] < 0) {
      gFiles[i] = fd;
      return static_cast<int>(i) + 1;
    }
  }
  gFiles.push_back(fd);
  return static_cast<int>(gFiles.size());
}

// Gives -1 both for a number outside the table and for a closed slot, so callers need only one
// test, fd < 0.
int Lookup(int handle) {
  if (handle <= 0 || handle > static_cast<int>(gFiles.size())) return -1;
  return gFiles[static_cast<std::size_t>(handle - 1)];
}

// Callers pass errno straight after the failing call, before another call can overwrite it. Codes
// not listed here come out as kErrIo.
int ErrnoResult(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return kErrNoSuchFile;
    case EACCES:
    case EPERM: return kErrPermission;
    default: return kErrIo;
  }
}

}  // namespace

int OpenFileHandleCount() {
  int n = 0;
  for (int fd : gFiles) n += fd >= 0 ? 1 : 0;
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
  // The action matters only when writing is possible; a read-only open ignores it, even a value
  // that would be refused here.
  if (mode != FILE_READ_ONLY) {
    if (action == FILE_TRUNCATE)
      flags |= O_TRUNC;
    else if (action == FILE_APPEND)
      flags |= O_APPEND;
    else if (action != FILE_KEEP)
      return kErrGeneral;
  }
  os::Descriptor fd(os::Open(path, flags, 0666));
  if (!fd) return ErrnoResult(errno);
  // A directory can be opened read-only without an error, so its type is tested before release()
  // hands the descriptor to the table.
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) return kErrIo;
  return AddHandle(fd.release());
}

long CVI_ReadFile(int handle, void* buffer, long count) {
  const int fd = Lookup(handle);
  // A null buffer is refused here even for a count of 0, which CVI_WriteFile accepts.
  if (fd < 0 || buffer == nullptr || count < 0) return kErrGeneral;
  const long n = os::ReadFully(fd, buffer, count);
  return n < 0 ? ErrnoResult(errno) : n;
}

long CVI_WriteFile(int handle, const void* buffer, long count) {
  const int fd = Lookup(handle);
  if (fd < 0 || (buffer == nullptr && count > 0) || count < 0) return kErrGeneral;
  const long n = os::WriteFully(fd, buffer, count);
  return n < 0 ? ErrnoResult(errno) : n;
}

long SetFilePtr(int handle, long offset, int origin) {
  const int fd = Lookup(handle);
  if (fd < 0) return kErrGeneral;
  // An unknown origin becomes -1 and is refused before lseek is called.
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) return kErrGeneral;
  const off_t r = os::Sys().lseek(fd, offset, whence);
  return r < 0 ? ErrnoResult(errno) : static_cast<long>(r);
}

int CVI_CloseFile(int handle) {
  const int fd = Lookup(handle);
  if (fd < 0) return kErrGeneral;
  // The slot is freed before the close, so the handle is gone even when closing reports an error,
  // and AddHandle may give its number out again.
  gFiles[static_cast<std::size_t>(handle - 1)] = -1;
  return os::Close(fd) == 0 ? 0 : kErrIo;
}

long ReadFromPhysicalMemory(unsigned long address, void* buffer, unsigned long count) {
  const os::PhysicalRead r =
      os::ReadPhysicalMemory(address, std::span(static_cast<unsigned char*>(buffer), count));
  // The error arrives in the result and not through errno, so r.error is what gets translated.
  return r.error != 0 ? ErrnoResult(r.error) : r.count;
}
