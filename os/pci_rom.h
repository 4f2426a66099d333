// SPDX-License-Identifier: MIT
// Reading a display adapter's ROM through sysfs (POSIX, no Qt).
//
// Display adapters are the folders under <root>/bus/pci/devices whose `class` file gives a
// class code 0x03xxxx. A ROM is read by writing "1" to the device's `rom` file, reading the
// file whole and writing "0" back, which the kernel wants as exactly "0\n" at offset 0, so
// both are written with a newline, as `echo` does. The root is /sys unless the environment
// variable FERROLUNE_SYSFS names a stand-in tree. In a stand-in of plain files the two
// writes land in the `rom` file itself, over its first two bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ferrolune {

// The most bytes read from one `rom` file.
inline constexpr std::size_t kMaxPciRomBytes = std::size_t{1} << 20;

// True for "DDDD:BB:DD.F" in hex (domain, bus, device 00-1F, function 0-7), the form of the
// folder names under bus/pci/devices. Upper- and lowercase hex are both accepted.
bool IsPciAddress(std::string_view address);

// The sysfs root: FERROLUNE_SYSFS when set and not empty, else "/sys".
std::string SysfsRoot();

struct PciDisplayAdapter {
  std::string address;          // the folder name, e.g. "0000:01:00.0"
  std::uint16_t vendor = 0;     // from `vendor`, e.g. 0x10DE
  std::uint16_t device = 0;     // from `device`
  std::uint32_t classCode = 0;  // from `class`, e.g. 0x030000
  bool hasRom = false;          // a regular file named `rom` is there
  bool operator==(const PciDisplayAdapter&) const = default;
};

struct PciAdapterList {
  std::vector<PciDisplayAdapter> adapters;  // sorted by address
  std::string error;                        // set when the device folder cannot be listed at all
  bool ok() const { return error.empty(); }
};

// The display adapters under the sysfs root. Entries whose names are not PCI addresses, or
// whose `class` file is missing or unreadable, are left out.
PciAdapterList ListDisplayAdapters();

struct PciRomRead {
  std::vector<std::uint8_t> bytes;  // what was read (at most kMaxPciRomBytes)
  bool cut = false;                 // the file held more than kMaxPciRomBytes; the rest was not read
  std::string error;                // set when no ROM bytes could be read
  // Set when the ROM could not be switched off again afterwards; the bytes are still good.
  std::string disableError;
  bool ok() const { return error.empty(); }
};

// Reads the ROM of the device at `address` (see IsPciAddress; anything else is refused
// before a path is built). Writes only to that device's `rom` file, and only when it is a
// regular file; writes "0" back after every attempt that wrote "1".
PciRomRead ReadPciRom(std::string_view address);

}  // namespace ferrolune
