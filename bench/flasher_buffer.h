// SPDX-License-Identifier: MIT
// The flasher buffers of the scan benchmarks: 1,000,000 bytes each, most with two marked
// images near the end.
#pragma once

#include <algorithm>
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

// The buffer of the window's load-and-scan benchmark: arbitrary bytes, none of them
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

// The buffers the scan benchmarks compare the scan and its memchr baseline on.
enum class ScanInput {
  Random,      // uniform random bytes: 0x55 one byte in 256; the two images near the end
  Executable,  // bytes as machine code spreads them: many zeros, 0x55 one byte in ~700
  AllFives,    // every byte 0x55: a signature start at every offset, no image
  AllPairs,    // 0x55 0xAA over and over: a whole signature at every even offset, no image
};

inline std::vector<uint8_t> MakeScanInput(ScanInput kind) {
  std::vector<uint8_t> b(kFlasherBufferSize);
  std::mt19937 rng(437);
  switch (kind) {
    case ScanInput::Random:
      for (auto& byte : b) byte = static_cast<uint8_t>(rng());
      break;
    case ScanInput::Executable:
      // A quarter zeros, a few 0xFF, the rest spread evenly except 0x55, which stands at
      // one byte in 700 (executables show one in 400 to 1,100). Every 64 KiB a 0x55 0xAA
      // without the marker.
      for (auto& byte : b) {
        const uint32_t r = rng() % 700;
        if (r == 0) {
          byte = 0x55;
        } else if (r < 175) {
          byte = 0x00;
        } else if (r < 196) {
          byte = 0xFF;
        } else {
          byte = static_cast<uint8_t>(rng());
          if (byte == 0x55) byte = 0x8B;
        }
      }
      for (int at = 2048; at + 1 < kFlasherBufferSize; at += 65536) {
        b[at] = 0x55;
        b[at + 1] = 0xAA;
      }
      break;
    case ScanInput::AllFives: std::fill(b.begin(), b.end(), uint8_t{0x55}); return b;
    case ScanInput::AllPairs:
      for (size_t i = 0; i < b.size(); ++i) b[i] = (i % 2 == 0) ? 0x55 : 0xAA;
      return b;
  }
  PlaceImage(b, kFirstImage);
  PlaceImage(b, kSecondImage);
  return b;
}

// Built once per kind and kept for the run.
inline const std::vector<uint8_t>& ScanInputBuffer(ScanInput kind) {
  static const std::vector<uint8_t> buffers[] = {
      MakeScanInput(ScanInput::Random), MakeScanInput(ScanInput::Executable),
      MakeScanInput(ScanInput::AllFives), MakeScanInput(ScanInput::AllPairs)};
  return buffers[static_cast<int>(kind)];
}

}  // namespace ferrolune::bench
