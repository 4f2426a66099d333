// SPDX-License-Identifier: MIT
#include "cli/long_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "cli/commands.h"
#include "os/whole_file.h"

namespace ferrolune::cli {
namespace {

// Reads of the rest go in steps of this size; smaller reads are served from one of them.
constexpr std::size_t kStep = 1 << 20;

}  // namespace

InputRest::InputRest(std::string path, os::Descriptor fd, int next, long long fileSize)
    : path_(std::move(path)), next_(next), owned_(std::move(fd)), fileSize_(fileSize) {
  fd_ = owned_ ? owned_.get() : STDIN_FILENO;
}

std::size_t InputRest::Read(uint8_t* into, std::size_t count) {
  std::size_t done = 0;
  if (done < count && next_ >= 0) {
    into[done++] = static_cast<uint8_t>(next_);
    next_ = -1;
  }
  if (done < count && bufferAt_ < buffer_.size()) {
    const std::size_t n = std::min(count - done, buffer_.size() - bufferAt_);
    std::memcpy(into + done, buffer_.data() + bufferAt_, n);
    bufferAt_ += n;
    done += n;
  }
  if (done == count) return done;
  if (count - done >= kStep) {
    const long n = os::ReadFully(fd_, into + done, static_cast<long>(count - done));
    if (n < 0) IoError(path_, "cannot read", errno);
    return done + static_cast<std::size_t>(n);
  }
  buffer_.resize(kStep);
  const long n = os::ReadFully(fd_, buffer_.data(), static_cast<long>(kStep));
  if (n < 0) {
    buffer_.clear();
    IoError(path_, "cannot read", errno);
  }
  buffer_.resize(static_cast<std::size_t>(n));
  bufferAt_ = std::min(count - done, buffer_.size());
  std::memcpy(into + done, buffer_.data(), bufferAt_);
  return done + bufferAt_;
}

std::size_t InputRest::Skip(std::size_t count) {
  if (fileSize_ >= 0) {
    // A file is not read through: past what was read ahead, the position moves, and its
    // length says what is there.
    std::size_t passed = 0;
    if (next_ >= 0 && count > 0) {
      next_ = -1;
      ++passed;
    }
    const std::size_t ahead = std::min(count - passed, buffer_.size() - bufferAt_);
    bufferAt_ += ahead;
    passed += ahead;
    if (passed == count) return passed;
    const off_t at = os::Sys().lseek(fd_, 0, SEEK_CUR);
    if (at < 0) IoError(path_, "cannot read", errno);
    const long long left = std::max<long long>(0, fileSize_ - at);
    const std::size_t moved =
        static_cast<std::size_t>(std::min<long long>(left, static_cast<long long>(count - passed)));
    if (os::Sys().lseek(fd_, at + static_cast<off_t>(moved), SEEK_SET) < 0)
      IoError(path_, "cannot read", errno);
    return passed + moved;
  }
  std::vector<uint8_t> scratch(std::min(count, kStep));
  std::size_t passed = 0;
  while (passed < count) {
    const std::size_t want = std::min(count - passed, scratch.size());
    const std::size_t n = Read(scratch.data(), want);
    passed += n;
    if (n < want) break;
  }
  return passed;
}

LongInput LoadLongInput(const std::string& path, os::PipeReads& pipes) {
  // Read as ExamineImageFile reads, keeping the descriptor and the byte read past the bound.
  os::Descriptor fd;
  os::WholeRead read = path == kStdio ? os::ReadWholeDescriptor(STDIN_FILENO, kMaxExaminedBytes, &pipes)
                                      : os::ReadWhole(path.c_str(), kMaxExaminedBytes, {}, &pipes, &fd);
  if (!read.ok()) IoError(path, read.read.opened ? "cannot read" : "cannot open", read.read.error);
  const int next = read.next;
  const long long fileSize = read.read.fileSize;
  return LongInput{ExamineImage(std::move(read.bytes), read.cut),
                   InputRest(path, std::move(fd), next, fileSize)};
}

}  // namespace ferrolune::cli
