// SPDX-License-Identifier: MIT
// Reading physical memory, for the adapter ROM as the system maps it.
#pragma once

#include <span>
#include <string>

namespace ferrolune::os {

// The file that physical memory is read from: FERROLUNE_PHYSMEM when set, else /dev/mem.
const char* PhysicalMemoryPath();

// What a read of physical memory delivered.
struct PhysicalRead {
  int error = 0;   // errno of the failure, when nothing was delivered
  long count = 0;  // bytes delivered
};

// Reads `into.size()` bytes of physical memory from `address`; bytes not delivered are
// left as they were.
PhysicalRead ReadPhysicalMemory(unsigned long address, std::span<unsigned char> into);

// Why a read at `address` delivered nothing, in plain words naming the file, e.g. that
// reading /dev/mem needs root.
std::string PhysicalMemoryFailure(const PhysicalRead& read, unsigned long address);

}  // namespace ferrolune::os
