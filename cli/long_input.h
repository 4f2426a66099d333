// SPDX-License-Identifier: MIT
// An input that may go on past the kMaxExaminedBytes that are examined: `diff` and `dump`
// read the rest in steps, so that they see every byte of a file of any size while only the
// examined part is held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/file_errors.h"
#include "os/files.h"

namespace ferrolune::cli {

// The bytes of an input after those examined, read in order through the os/ calls from
// the descriptor the examined bytes came from: an input is opened once, so a pipe gives
// each byte once and a device goes on where it was.
class InputRest {
 public:
  InputRest() = default;
  // What follows the first kMaxExaminedBytes of `path`, read on from `fd` (standard input
  // when `fd` is empty), starting with `next` (the byte read there to tell the input was
  // cut). `fileSize` is the length of a regular file, else -1.
  InputRest(std::string path, os::Descriptor fd, int next, long long fileSize);

  // Up to `count` bytes into `into`: fewer only at the end of the input. A failed read
  // throws CliError "PATH: cannot read: REASON".
  std::size_t Read(uint8_t* into, std::size_t count);
  // Passes over `count` bytes; the number passed, fewer only at the end.
  std::size_t Skip(std::size_t count);
  // The whole input's length when it is a regular file, or -1.
  long long FileSize() const { return fileSize_; }

 private:
  std::string path_;
  int next_ = -1;
  os::Descriptor owned_;
  int fd_ = -1;
  long long fileSize_ = -1;
  std::vector<uint8_t> buffer_;  // read ahead for small reads
  std::size_t bufferAt_ = 0;
};

// An input loaded as ExamineImageFile loads it, with what follows the examined bytes when it
// was cut.
struct LongInput {
  ExaminedImage image;
  InputRest rest;  // read only when image.cut
};
LongInput LoadLongInput(const std::string& path, os::PipeReads& pipes);

}  // namespace ferrolune::cli
