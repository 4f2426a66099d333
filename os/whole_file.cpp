// SPDX-License-Identifier: MIT
#include "os/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>

namespace ferrolune::os {
namespace {

// Reads in steps that grow with what arrived, so a small input never costs the bound in
// memory; `sizeHint` (a regular file's length) lets one step take all of it.
void ReadUntilEnd(int fd, std::size_t max, long long sizeHint, WholeRead& out) {
  constexpr std::size_t kFirstStep = 64 * 1024;
  std::size_t want = kFirstStep;
  if (sizeHint >= 0) want = static_cast<std::size_t>(sizeHint) + 1;  // +1 sees an end that moved
  for (;;) {
    const std::size_t done = out.bytes.size();
    if (done >= max) break;
    std::size_t step = want > done ? want - done : done;
    if (step > max - done) step = max - done;
    if (step == 0) step = 1;
    out.bytes.resize(done + step);
    const long n = ReadFully(fd, out.bytes.data() + done, static_cast<long>(step));
    if (n < 0) {
      out.read.error = errno != 0 ? errno : EIO;
      out.bytes.resize(done);
      break;
    }
    out.bytes.resize(done + static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < step) break;  // the end
    want = out.bytes.size() * 2;
  }
  if (out.read.ok() && out.bytes.size() == max) {
    // One byte more tells a bound reached from an input that ends exactly there.
    uint8_t more = 0;
    const long n = ReadFully(fd, &more, 1);
    out.cut = n > 0;
    if (out.cut) out.next = more;
  }
  out.read.count = static_cast<long>(out.bytes.size());
}

}  // namespace

WholeRead ReadWhole(const char* path, std::size_t max) {
  WholeRead out;
  if (path == nullptr || path[0] == '\0') {
    out.read.error = ENOENT;
    return out;
  }
  // Opened as every read opens: without waiting, refusing what is no file.
  struct stat st;
  Descriptor fd(OpenForReading(path, &st));
  if (!fd) {
    out.read.error = errno;
    return out;
  }
  if (S_ISREG(st.st_mode)) {
    out.read.fileSize = st.st_size;
    out.read.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  }
  out.read.opened = true;
  ReadUntilEnd(fd.get(), max, out.read.fileSize, out);
  return out;
}

WholeRead ReadWholeDescriptor(int fd, std::size_t max) {
  WholeRead out;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    out.read.error = errno;
    return out;
  }
  if (S_ISDIR(st.st_mode)) {
    out.read.error = EISDIR;
    return out;
  }
  if (S_ISREG(st.st_mode)) out.read.fileSize = st.st_size;
  out.read.opened = true;
  ReadUntilEnd(fd, max, -1, out);
  return out;
}

}  // namespace ferrolune::os
