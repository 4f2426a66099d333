// SPDX-License-Identifier: MIT
// Finding the adapter images inside the flashing utility: plain functions over bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/layout.h"

namespace ferrolune {

inline constexpr int kFlasherBufferSize = 1000000;  // at most this much of the file is read
inline constexpr int kVideoMarkerDelta = 14;        // "VIDEO" stands 14 bytes after 0x55 0xAA
inline constexpr int kLabelOffset = 0xA2;           // the label's text where no sign-on is located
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

// The same scan over a file read a chunk at a time into one buffer used again and again,
// each chunk scanned while it is in cache: `room()` is where the next bytes go (`chunk`
// bytes), `added(n)` scans the n bytes put there. The last 18 bytes of each chunk go on
// with the next, so a marker across two chunks is found, and `marks()` keeps the rule
// above: each image's slot lies within the bytes added. The first `keep` bytes (at most
// kBuffSize) of each marked image's slot are kept as they pass.
class FlasherScan {
 public:
  explicit FlasherScan(std::size_t chunk, std::size_t keep = 0);
  std::span<uint8_t> room() { return {buffer_.get() + carried_, chunk_}; }
  void added(std::size_t n);
  long long size() const { return size_; }
  // As FindMarkedImages finds them in all the bytes added.
  MarkedImages marks() const;
  // The first marked image when its slot runs past the bytes added (as MarkedImageCutOff
  // finds it when marks() is empty), or -1.
  int cutOff() const;
  // The kept bytes of the slot of marks().pos[i]; taking them leaves it empty.
  std::vector<uint8_t> takeSlot(int i) { return std::move(slots_[static_cast<std::size_t>(i)]); }

 private:
  static constexpr std::size_t kCarry = kVideoMarkerDelta + 4;  // a marker's bytes but its first
  std::size_t chunk_;
  std::size_t keep_;
  std::unique_ptr<uint8_t[]> buffer_;  // kCarry + chunk_ bytes, left uninitialised
  ScanKernel kernel_;
  std::size_t carried_ = 0;  // bytes at the buffer's start carried from the chunk before
  long long start_ = 0;      // the file offset of the buffer's first byte
  long long size_ = 0;
  MarkedImages markers_;  // the first two markers, whether or not their slots fit
  std::array<std::vector<uint8_t>, 2> slots_;
};

// A label's text: the bytes from `at` up to the first NUL, the end of `bytes`, or `most`
// bytes (at most kLabelMax), whichever comes first (raw bytes); "" from past the end.
std::string LabelText(std::span<const uint8_t> bytes, long long at, int most = kLabelMax);

// The text at pos + 0xA2 (LabelText): the label of the image at `pos` while no decode has
// located its sign-on. The chooser and `scan` name an image by the sign-on the window shows
// for it (ShownLabel, core/image_examine.h), which is this text unless the image says
// otherwise.
std::string ImageLabel(std::span<const uint8_t> bytes, int pos);

// The room an edited image has over the marked image at `pos`: that image's own length
// (its length byte x 512). A longer image is not written over it: it would cover what
// follows the image, often the second image or the program's code.
inline int MarkedImageLength(std::span<const uint8_t> bytes, int pos) {
  return ImageLength(bytes.data() + pos);
}

}  // namespace ferrolune
