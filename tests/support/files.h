// SPDX-License-Identifier: MIT
// File helpers the tests share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ferrolune::testing {

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The first `count` bytes of a buffer (an image file holds only its image).
inline std::vector<uint8_t> Head(const std::vector<uint8_t>& bytes, size_t count) {
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

// The sum of `count` bytes modulo 256, written out plainly (a checksum is right when 0).
inline uint8_t Sum(const uint8_t* bytes, size_t count) {
  uint8_t s = 0;
  for (size_t i = 0; i < count; ++i) s = static_cast<uint8_t>(s + bytes[i]);
  return s;
}
inline uint8_t Sum(const std::vector<uint8_t>& bytes, size_t count) { return Sum(bytes.data(), count); }

// A device folder of a stand-in sysfs tree (what FERROLUNE_SYSFS names) below `root`: its
// class, vendor and device files, and the ROM file only when `rom` is given.
inline std::filesystem::path WriteStandInDevice(const std::filesystem::path& root, const std::string& address,
                                                const std::string& classCode, const std::string& vendor,
                                                const std::string& device,
                                                const std::vector<uint8_t>* rom = nullptr) {
  const std::filesystem::path dir = root / "bus/pci/devices" / address;
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "class") << classCode << "\n";
  std::ofstream(dir / "vendor") << vendor << "\n";
  std::ofstream(dir / "device") << device << "\n";
  if (rom != nullptr) WriteBytes(dir / "rom", *rom);
  return dir;
}

}  // namespace ferrolune::testing
