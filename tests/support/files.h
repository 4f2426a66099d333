// SPDX-License-Identifier: MIT
// File helpers the tests share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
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

}  // namespace ferrolune::testing
