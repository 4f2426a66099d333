// SPDX-License-Identifier: MIT
// Two images compared, in words: the lines `ferrolune-cli diff` prints and the window's
// comparison shows. The fields that differ come from core/image_diff.h; the bytes from a
// ByteComparer, given the bytes both inputs have in order (the command line reads files of
// any length in steps; the window has both in memory), which keeps the bytes each shown
// range is printed with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/image_diff.h"
#include "core/rom_text.h"

namespace ferrolune {

// The text lists this many byte ranges, JSON this many; both give the totals.
inline constexpr std::size_t kDiffTextRanges = 50;
inline constexpr std::size_t kDiffJsonRanges = 10000;
// Bytes of context before and after a range, and the most differing bytes shown of one.
inline constexpr std::size_t kDiffContext = 4;
inline constexpr std::size_t kDiffShownBytes = 16;
// JSON gives the bytes of a range as hex, up to this many.
inline constexpr std::size_t kDiffJsonRangeBytes = 64;

// A run of differing bytes with the bytes it is shown with: up to kDiffContext before it
// and its first ones (kDiffJsonRangeBytes at most), then up to kDiffContext after it.
struct ShownRange {
  ByteRange range;
  std::size_t from = 0;                       // offset of the first byte of head
  std::array<std::vector<uint8_t>, 2> head;   // of A and of B
  std::array<std::vector<uint8_t>, 2> after;  // from the range's end

  std::size_t end() const { return range.offset + range.length; }
  // The byte at `offset` of input `side` (0 A, 1 B), which head or after holds.
  uint8_t At(int side, std::size_t offset) const {
    const std::vector<uint8_t>& h = head[static_cast<std::size_t>(side)];
    if (offset >= from && offset - from < h.size()) return h[offset - from];
    return after[static_cast<std::size_t>(side)][offset - end()];
  }
};

// Finds the runs of differing bytes of two inputs given in order, a stretch at a time, and
// keeps the bytes shown of the first `keep` runs; the rest are counted. The sizes in
// `bytes` are the caller's to set.
class ByteComparer {
 public:
  explicit ByteComparer(std::size_t keep) : keep_(keep) {}

  // The next `a.size()` bytes both inputs have (a and b are as long).
  void Common(std::span<const uint8_t> a, std::span<const uint8_t> b);

  ByteDifferences bytes;
  std::vector<ShownRange> shown;

 private:
  void Step(uint8_t x, uint8_t y);
  void Remember(uint8_t x, uint8_t y);

  std::size_t keep_;
  std::size_t at_ = 0;  // offset of the next byte
  bool open_ = false;   // the last byte differed
  bool keeping_ = false;
  std::array<uint8_t, kDiffContext> lastA_{}, lastB_{};
  std::size_t last_ = 0;
  std::vector<std::pair<std::size_t, std::size_t>> pending_;  // shown index, after bytes to take
};

// Two examined images compared in memory: the fields, and the bytes of both files as read
// (the first `keep` ranges kept with the bytes they are shown with). The size of an input
// whose examined bytes were cut is the bytes read, "at least".
struct ImageComparison {
  ImageDifferences diff;
  std::vector<ShownRange> shown;
};
ImageComparison CompareImages(const ExaminedImage& a, const ExaminedImage& b,
                              std::size_t keep = kDiffTextRanges);

// "byte 0x70 (1 byte)", "bytes 0x200 to 0x7FF (1,536 bytes)".
std::string RangeWords(std::size_t offset, std::size_t length);

// The comparison in `diff`'s text: "--- A", "+++ B", a line a field ("core_mhz: 95.73 MHz →
// 98.18 MHz"), each shown range with its bytes either side, the bytes only one file has,
// and the totals; "" when the two are identical. `shown` are the ranges kept, in order.
std::string DiffText(const std::string& nameA, const std::string& nameB, const std::vector<ShownRange>& shown,
                     const ImageDifferences& diff, const TextStyle& style);

}  // namespace ferrolune
