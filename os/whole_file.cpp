// SPDX-License-Identifier: MIT
#include "os/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <utility>

namespace ferrolune::os {
namespace {

// Reads in steps that grow with what arrived, so a small input never costs the bound in
// memory; `sizeHint` (a regular file's length) lets one step take all of it. `out.bytes`
// may come with room (and a size) from an earlier read: its bytes are only written over,
// so a vector used again is neither grown nor cleared for an input no longer than before.
void ReadUntilEnd(int fd, std::size_t max, long long sizeHint, WholeRead& out) {
  constexpr std::size_t kFirstStep = 64 * 1024;
  std::vector<uint8_t>& bytes = out.bytes;
  std::size_t done = 0;
  std::size_t want = kFirstStep;
  if (sizeHint >= 0) want = static_cast<std::size_t>(sizeHint) + 1;  // +1 sees an end that moved
  if (sizeHint >= 0 && static_cast<std::size_t>(sizeHint) < max) {
    // One read asks for a byte more than the length the open told. Exactly that length
    // back is the end, and no read more is needed to see it (the usual case, and half the
    // reads of a folder of images). A failure is one, as in ReadFully; anything else (a
    // short read, an interrupted one, a file grown since) goes on below as any input does.
    if (bytes.size() < want) bytes.resize(want);
    const ssize_t n = Sys().read(fd, bytes.data(), want);
    if (n == sizeHint) {
      bytes.resize(static_cast<std::size_t>(n));
      out.read.count = static_cast<long>(n);
      return;
    }
    if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      out.read.error = errno != 0 ? errno : EIO;
      bytes.clear();
      return;
    }
    if (n > 0) done = static_cast<std::size_t>(n);
  }
  for (;;) {
    if (done >= max) break;
    std::size_t step = want > done ? want - done : done;
    if (step > max - done) step = max - done;
    if (step == 0) step = 1;
    if (bytes.size() < done + step) bytes.resize(done + step);
    const long n = ReadFully(fd, bytes.data() + done, static_cast<long>(step));
    if (n < 0) {
      out.read.error = errno != 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < step) break;  // the end
    want = done * 2;
  }
  bytes.resize(done);
  if (out.read.ok() && done == max) {
    // One byte more tells a bound reached from an input that ends exactly there.
    uint8_t more = 0;
    const long n = ReadFully(fd, &more, 1);
    out.cut = n > 0;
    if (out.cut) out.next = more;
  }
  out.read.count = static_cast<long>(done);
}

}  // namespace

WholeRead ReadWhole(const char* path, std::size_t max, std::vector<uint8_t> room, PipeReads* pipes,
                    Descriptor* keep) {
  WholeRead out;
  // Opened as every read opens: without waiting, refusing what is no file.
  Descriptor fd = OpenToRead(path, out.read, nullptr, pipes);
  if (!fd) return out;
  out.bytes = std::move(room);
  ReadUntilEnd(fd.get(), max, out.read.fileSize, out);
  if (keep != nullptr) *keep = std::move(fd);
  return out;
}

WholeRead ReadWholeDescriptor(int fd, std::size_t max, PipeReads* pipes) {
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
  if (S_ISFIFO(st.st_mode)) {
    out.read.pipe = true;
    if (pipes != nullptr && !pipes->take(FileId{st.st_dev, st.st_ino, false, true})) {
      out.read.error = kErrPipeReadAgain;
      return out;
    }
  }
  out.read.opened = true;
  ReadUntilEnd(fd, max, -1, out);
  return out;
}

}  // namespace ferrolune::os
