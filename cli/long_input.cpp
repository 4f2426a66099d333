// SPDX-License-Identifier: MIT
#include "cli/long_input.h"

#include <fcntl.h>
#include <sys/stat.h>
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

InputRest::InputRest(std::string path, int next) : path_(std::move(path)), next_(next) {}

void InputRest::Open() {
  if (opened_) return;
  opened_ = true;
  if (path_ == kStdio) {
    fd_ = STDIN_FILENO;  // standing after the byte `next_`, which comes first
    return;
  }
  // Opened again as the first read opened it, then set at the first byte not examined.
  struct stat st;
  owned_ = os::Descriptor(os::OpenForReading(path_.c_str(), &st));
  if (!owned_) IoError(path_, "cannot open", errno);
  fd_ = owned_.get();
  regular_ = S_ISREG(st.st_mode);
  if (regular_) {
    fileSize_ = st.st_size;
    if (os::Sys().lseek(fd_, static_cast<off_t>(kMaxExaminedBytes), SEEK_SET) < 0) {
      IoError(path_, "cannot read", errno);
    }
    return;
  }
  // A device is read through from its start.
  std::vector<uint8_t> scratch(kStep);
  for (std::size_t passed = 0; passed < kMaxExaminedBytes;) {
    const long n =
        os::ReadFully(fd_, scratch.data(), static_cast<long>(std::min(kStep, kMaxExaminedBytes - passed)));
    if (n < 0) IoError(path_, "cannot read", errno);
    if (n == 0) return;
    passed += static_cast<std::size_t>(n);
  }
}

long long InputRest::FileSize() {
  Open();
  return fileSize_;
}

std::size_t InputRest::Read(uint8_t* into, std::size_t count) {
  Open();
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
  Open();
  if (regular_ && next_ < 0 && bufferAt_ >= buffer_.size()) {
    // A file is not read through: the position moves, and its length says what is there.
    const off_t at = os::Sys().lseek(fd_, 0, SEEK_CUR);
    if (at < 0) IoError(path_, "cannot read", errno);
    const long long left = std::max<long long>(0, fileSize_ - at);
    const std::size_t passed =
        static_cast<std::size_t>(std::min<long long>(left, static_cast<long long>(count)));
    if (os::Sys().lseek(fd_, at + static_cast<off_t>(passed), SEEK_SET) < 0)
      IoError(path_, "cannot read", errno);
    return passed;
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

LongInput LoadLongInput(const std::string& path) {
  if (path != kStdio) {
    LongInput in{ExamineImageFile(path), InputRest(path, -1)};
    return in;
  }
  // Read as ExamineImageFile reads standard input, keeping the byte read past the bound.
  os::WholeRead read = os::ReadWholeDescriptor(STDIN_FILENO, kMaxExaminedBytes);
  if (!read.ok()) IoError(path, read.read.opened ? "cannot read" : "cannot open", read.read.error);
  const int next = read.next;
  return LongInput{ExamineImage(std::move(read.bytes), read.cut), InputRest(path, next)};
}

}  // namespace ferrolune::cli
