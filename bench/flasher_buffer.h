// The flasher buffer the scan benchmarks share: 1,000,000 bytes laid out as an executable
// would fill them, with two marked images near the end.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/scan.h"

namespace ferrolune::bench {

using ferrolune::kFlasherBufferSize;

inline constexpr int kFirstImage = 900000;
inline constexpr int kSecondImage = 930000;

inline void PlaceImage(std::vector<uint8_t>& buf, int at) {
  buf[at] = 0x55;
  buf[at + 1] = 0xAA;
  std::memcpy(buf.data() + at + 14, "VIDEO", 5);
}

// A full flasher buffer as an executable would fill it: arbitrary bytes, none of them
// 0x55 except one every 4 KiB (followed by something other than 0xAA), and a 0x55 0xAA
// without the marker now and then; the two images lie near the end, so the scan walks
// nearly all of it.
inline const std::vector<uint8_t>& FlasherBuffer() {
  static const std::vector<uint8_t> buf = [] {
    std::vector<uint8_t> b(kFlasherBufferSize);
    std::mt19937 rng(437);
    for (auto& byte : b) {
      byte = static_cast<uint8_t>(rng());
      if (byte == 0x55) byte = 0x54;
    }
    for (int at = 0; at + 1 < kFlasherBufferSize; at += 4096) {
      b[at] = 0x55;
      b[at + 1] = 0x00;
    }
    for (int at = 2048; at + 1 < kFlasherBufferSize; at += 65536) {
      b[at] = 0x55;
      b[at + 1] = 0xAA;
    }
    PlaceImage(b, kFirstImage);
    PlaceImage(b, kSecondImage);
    return b;
  }();
  return buf;
}

}  // namespace ferrolune::bench
