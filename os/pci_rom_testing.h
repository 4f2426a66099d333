// Seam for tests: the read and write calls behind ReadPciRom, so that a test can fail a
// read after the ROM was switched on, or see every write and the file it went to.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace ferrolune {

struct PciRomOps {
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
};
PciRomOps& PciRomFileOps();
void RestorePciRomOps();

}  // namespace ferrolune
