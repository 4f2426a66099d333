// SPDX-License-Identifier: MIT
// Reading a whole input into memory, up to a bound: a file named on the command line, or
// standard input. Goes through the same counted descriptors and system calls as files.h, so
// the fault tests' seam reaches it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "os/files.h"

namespace ferrolune::os {

struct WholeRead {
  ReadResult read;             // error, opened, count (= bytes.size()), fileSize
  std::vector<uint8_t> bytes;  // what was read, at most the bound
  bool cut = false;            // the input held more than the bound; the rest was not read
  // When cut: the byte after the bound, which was read to tell so. A caller that reads on
  // from the same descriptor (standard input) starts with it.
  int next = -1;
  bool ok() const { return read.ok(); }
};

// Reads `path` from its start until its end or `max` bytes. It is opened as ReadStart
// opens (named pipes, sockets and folders are refused without waiting; a pipe is read when
// `pipes` is given, see PipeReads); a character device is read until it ends or the bound
// is reached. `room`, when given, becomes the bytes' storage: a vector from an earlier
// read, used again without a fresh allocation (what it held is written over or dropped).
// `keep`, when given, receives the open descriptor, standing after the bytes read (and
// `next`), for a caller that reads on.
WholeRead ReadWhole(const char* path, std::size_t max, std::vector<uint8_t> room = {},
                    PipeReads* pipes = nullptr, Descriptor* keep = nullptr);

// The same for a descriptor that is already open (standard input); it is not closed. A
// pipe on it is recorded in `pipes`, when given, as one read.
WholeRead ReadWholeDescriptor(int fd, std::size_t max, PipeReads* pipes = nullptr);

}  // namespace ferrolune::os
