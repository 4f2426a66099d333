// Finding the adapter images inside the flashing utility: plain functions over bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ferrolune {

inline constexpr int kFlasherBufferSize = 1000000;  // at most this much of the file is read
inline constexpr int kImageSlot = 65536;            // every image found occupies 65,536 bytes
inline constexpr int kVideoMarkerDelta = 14;        // "VIDEO" stands 14 bytes after 0x55 0xAA
inline constexpr int kLabelOffset = 0xA2;           // the chooser's label text in each image
inline constexpr int kLabelMax = 120;

struct MarkedImages {
  int count = 0;               // 0, 1 or 2
  std::array<int, 2> pos{};    // ascending file offsets; entries at or beyond count are unused
};

// Scans every offset p from 0 to size - 65,536 (both included) for the bytes 0x55 0xAA
// at p and "VIDEO" at p + 14; stops at the second image. Reads only the first `size` bytes.
MarkedImages FindMarkedImages(const uint8_t* buf, int size);

// The chooser's label of the image at `pos`: the bytes from pos + 0xA2 up to the first NUL,
// the end of the `size` bytes read, or 120 bytes, whichever comes first (raw bytes).
std::string ImageLabel(const uint8_t* buf, int size, int pos);

// The image length that the image at `pos` declares (its length byte × 512). An edited
// image longer than this is not written over it: it would cover what follows the image.
inline int DeclaredImageLength(const uint8_t* buf, int pos) { return buf[pos + 2] * 512; }

}  // namespace ferrolune
