// SPDX-License-Identifier: MIT
// Finding the adapter images inside the flashing utility: plain functions over bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/layout.h"

namespace ferrolune {

inline constexpr int kFlasherBufferSize = 1000000;  // at most this much of the file is read
inline constexpr int kVideoMarkerDelta = 14;        // "VIDEO" stands 14 bytes after 0x55 0xAA
inline constexpr int kLabelOffset = 0xA2;           // the chooser's label text in each image
inline constexpr int kLabelMax = 120;

struct MarkedImages {
  int count = 0;             // 0, 1 or 2
  std::array<int, 2> pos{};  // ascending file offsets; entries at or beyond count are unused
};

// Scans every offset p from 0 to size - 65,536 (both included), so that each image's
// kBuffSize slot lies within the bytes, for the bytes 0x55 0xAA at p and "VIDEO" at
// p + 14; stops at the second image.
MarkedImages FindMarkedImages(std::span<const uint8_t> bytes);

// The ways the scan can run, all with the same result: byte by byte after memchr, 16 bytes
// at a time (SSE2) and 32 (AVX2, where the processor has it). FindMarkedImages uses the
// best one; tests and benchmarks name one.
enum class ScanKernel { Plain, Sse2, Avx2 };
ScanKernel BestScanKernel();
bool ScanKernelAvailable(ScanKernel kernel);
// As above, with `kernel` (an unavailable one finds nothing).
MarkedImages FindMarkedImages(std::span<const uint8_t> bytes, ScanKernel kernel);

// The chooser's label of the image at `pos`: the bytes from pos + 0xA2 up to the first NUL,
// the end of the bytes read, or 120 bytes, whichever comes first (raw bytes).
std::string ImageLabel(std::span<const uint8_t> bytes, int pos);

// The room an edited image has over the marked image at `pos`: that image's own length
// (its length byte x 512). A longer image is not written over it: it would cover what
// follows the image, often the second image or the program's code.
inline int MarkedImageLength(std::span<const uint8_t> bytes, int pos) {
  return ImageLength(bytes.data() + pos);
}

}  // namespace ferrolune
