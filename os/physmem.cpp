// SPDX-License-Identifier: MIT
#include "os/physmem.h"

#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "os/files.h"

namespace ferrolune::os {

const char* PhysicalMemoryPath() {
  // An empty value counts as unset. The pointer may lead into the environment itself, so it holds
  // only until the variable changes.
  const char* standIn = std::getenv("FERROLUNE_PHYSMEM");
  return standIn != nullptr && standIn[0] != '\0' ? standIn : "/dev/mem";
}

PhysicalRead ReadPhysicalMemory(unsigned long address, std::span<unsigned char> into) {
  PhysicalRead result;
  Descriptor fd(OpenForReading(PhysicalMemoryPath()));
  if (!fd) {
    result.error = errno;
    return result;
  }
  const unsigned long count = into.size();
  unsigned long done = 0;
  while (done < count) {
    ssize_t n = Sys().pread(fd.get(), into.data() + done, count - done, static_cast<off_t>(address + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // An error after some bytes arrived is dropped: the caller sees a shorter count with error
      // 0.
      if (done == 0) result.error = errno;
      break;
    }
    // The end of the file is no error: with 600 bytes left past 0xC0000, a request for 65,536
    // gives count 600 and error 0.
    if (n == 0) break;
    done += static_cast<unsigned long>(n);
  }
  result.count = static_cast<long>(done);
  return result;
}

std::string PhysicalMemoryFailure(const PhysicalRead& read, unsigned long address) {
  const std::string where = PhysicalMemoryPath();
  char at[32];
  std::snprintf(at, sizeof at, "0x%lX", address);
  switch (read.error) {
    // For a request of at least one byte, error 0 with count 0 means the first pread already met
    // the end.
    case 0: return where + " ends before physical address " + at;
    case EACCES:
    case EPERM: return "reading physical memory needs root (permission denied on " + where + ")";
    case ENOENT:
    case ENOTDIR: return where + " does not exist";
    default: return "reading " + where + " failed: " + ErrorText(read.error);
  }
}

}  // namespace ferrolune::os
