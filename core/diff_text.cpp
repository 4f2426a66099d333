// SPDX-License-Identifier: MIT
#include "core/diff_text.h"

#include <algorithm>
#include <cstdio>

#include "os/plain_words.h"

namespace ferrolune {

namespace {

using words::Bytes;
using words::Count;
using words::Hex;

// "9C": a byte as two hex digits, as the context lines show them.
std::string Digits(uint8_t value) { return Hex(value, 2).substr(2); }

// Absent is tested before the style, so a side without the value reads "(none)" whatever style the
// field has.
std::string ValueText(const TextStyle& style, const FieldDifference& d, const FieldValue& v) {
  using Kind = FieldValue::Kind;
  if (v.kind == Kind::Absent) return "(none)";
  switch (d.style) {
    case FieldStyle::Decimal: return std::to_string(v.integer);
    case FieldStyle::Hex: return Hex(static_cast<uint64_t>(v.integer), d.digits);
    case FieldStyle::Flag: return v.integer != 0 ? "true" : "false";
    case FieldStyle::Mhz: {
      char text[64];
      std::snprintf(text, sizeof text, "%.2f MHz", v.real);
      return text;
    }
    case FieldStyle::Cp437: return "\"" + style.cp437(v.text) + "\"";
    case FieldStyle::Code: return v.text;
    case FieldStyle::List: {
      std::string text;
      for (std::int64_t n : v.list) text += (text.empty() ? "" : " ") + std::to_string(n);
      return text;
    }
  }
  return "";
}

// "  - 0x141  68 00 [ED 37] 79 04": the range's bytes in brackets, a few either side.
std::string ContextLine(char sign, int side, const ShownRange& s, const TextStyle& style) {
  const ByteRange& r = s.range;
  const std::size_t from = s.from;
  const std::size_t shown = std::min(r.length, kDiffShownBytes);
  // Step() fills after[0] and after[1] together, so one size serves both sides. In the example
  // above the range is 0x143 to 0x144 and two bytes follow it, so `to` is 0x147.
  const std::size_t to = s.end() + s.after[0].size();
  std::string text = std::string("  ") + sign + " " + Hex(from);
  for (std::size_t i = from; i < to; ++i) {
    // Bytes past the first 16 of a long range give one ellipsis and are passed over. This also
    // keeps At() from being asked for range bytes beyond the 64 that head stores.
    if (i >= r.offset + shown && i < r.offset + r.length) {
      if (i == r.offset + shown) text += style.utf8 ? " …" : " ...";
      continue;
    }
    text += i == r.offset ? " [" : (i == r.offset + r.length ? "] " : " ");
    text += Digits(s.At(side, i));
  }
  // With no bytes after the range the loop never reaches the offset that prints the closing
  // bracket, so it is added here.
  if (to == r.offset + r.length) text += "]";
  return text + "\n";
}

}  // namespace

// The state lives in the members, so a run may begin in one call and go on in the next. b must be
// at least as long as a, since only a's end is tested.
void ByteComparer::Common(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const std::size_t n = a.size();
  for (std::size_t i = 0; i < n;) {
    if (!open_ && pending_.empty()) {
      // Nothing to take down: skip equal bytes quickly, keeping the last few.
      const std::size_t to =
          static_cast<std::size_t>(std::mismatch(a.begin() + static_cast<std::ptrdiff_t>(i), a.end(),
                                                 b.begin() + static_cast<std::ptrdiff_t>(i))
                                       .first -
                                   a.begin());
      // Starting no earlier than i avoids remembering a byte twice: with i = 10 and to = 12 only
      // bytes 10 and 11 are added, and older ones stay from before.
      for (std::size_t k = std::max(i, to >= kDiffContext ? to - kDiffContext : 0); k < to; ++k)
        Remember(a[k], b[k]);
      // at_ counts from the start of the inputs and i from the start of this stretch, so both must
      // move over the skipped bytes.
      at_ += to - i;
      i = to;
      if (i == n) break;
    }
    Step(a[i], b[i]);
    ++i;
  }
}

void ByteComparer::Step(uint8_t x, uint8_t y) {
  if (x != y) {
    if (!open_) {
      open_ = true;
      ++bytes.rangeCount;
      // Decided once, when the run opens. A run beyond the limit still counts in rangeCount and
      // byteCount but stores nothing.
      keeping_ = shown.size() < keep_;
      if (keeping_) {
        ShownRange r;
        r.range.offset = at_;
        // Near the start there are fewer than four bytes to show: a run opening at offset 2 has
        // last_ = 2, so from is 0.
        r.from = at_ - last_;
        for (std::size_t k = 0; k < last_; ++k) {
          r.head[0].push_back(lastA_[k]);
          r.head[1].push_back(lastB_[k]);
        }
        shown.push_back(std::move(r));
      }
    }
    ++bytes.byteCount;
    if (keeping_) {
      ShownRange& r = shown.back();
      ++r.range.length;
      if (r.range.length <= kDiffJsonRangeBytes) {
        r.head[0].push_back(x);
        r.head[1].push_back(y);
      }
    }
  } else if (open_) {
    open_ = false;
    // The entry holds an index, not a pointer, because shown may reallocate as later runs are
    // added. The loop below takes the current byte as the first of the four.
    if (keeping_) pending_.push_back({shown.size() - 1, kDiffContext});
  }
  // The bytes after a kept run that has ended, this one among them.
  for (auto& [index, left] : pending_) {
    // Differing bytes are taken too, so when two runs lie close together the second also appears
    // in the context of the first.
    shown[index].after[0].push_back(x);
    shown[index].after[1].push_back(y);
    --left;
  }
  std::erase_if(pending_, [](const auto& p) { return p.second == 0; });
  // Remembered last, because a run opening at this byte needs only the bytes before it.
  Remember(x, y);
  ++at_;
}

void ByteComparer::Remember(uint8_t x, uint8_t y) {
  // When full, the oldest pair drops out: 1 2 3 4 followed by 5 becomes 2 3 4 5.
  if (last_ == kDiffContext) {
    std::copy(lastA_.begin() + 1, lastA_.end(), lastA_.begin());
    std::copy(lastB_.begin() + 1, lastB_.end(), lastB_.begin());
    --last_;
  }
  lastA_[last_] = x;
  lastB_[last_] = y;
  ++last_;
}

ImageComparison CompareImages(const ExaminedImage& a, const ExaminedImage& b, std::size_t keep) {
  ImageComparison out;
  out.diff = DiffImages(a, b, 0);
  ByteComparer compare(keep);
  const std::size_t common = std::min(a.fileSize, b.fileSize);
  compare.Common(a.file().first(common), b.file().first(common));
  out.diff.bytes = std::move(compare.bytes);
  // The sizes are set after the move above, which replaces the whole of diff.bytes.
  out.diff.bytes.sizeA = a.fileSize;
  out.diff.bytes.sizeB = b.fileSize;
  out.diff.bytes.sizeAAtLeast = a.cut;
  out.diff.bytes.sizeBAtLeast = b.cut;
  // The plain ranges are copied out before shown is moved away.
  for (const ShownRange& r : compare.shown) out.diff.bytes.ranges.push_back(r.range);
  out.shown = std::move(compare.shown);
  return out;
}

// The last offset is inclusive, so length must be at least 1: 0x200 with 1,536 bytes ends at
// 0x7FF.
std::string RangeWords(std::size_t offset, std::size_t length) {
  if (length == 1) return "byte " + Hex(offset) + " (1 byte)";
  return "bytes " + Hex(offset) + " to " + Hex(offset + length - 1) + " (" + Bytes(length) + ")";
}

std::string DiffText(const std::string& nameA, const std::string& nameB, const std::vector<ShownRange>& shown,
                     const ImageDifferences& diff, const TextStyle& style) {
  if (diff.identical()) return "";
  std::string text = "--- " + nameA + "\n+++ " + nameB + "\n";
  for (const FieldDifference& d : diff.fields) {
    text += d.field + ": " + ValueText(style, d, d.a) + (style.utf8 ? " → " : " -> ") +
            ValueText(style, d, d.b) + "\n";
  }
  const ByteDifferences& bytes = diff.bytes;
  const std::size_t common = std::min(bytes.sizeA, bytes.sizeB);
  for (std::size_t i = 0; i < shown.size() && i < kDiffTextRanges; ++i) {
    const ByteRange& r = shown[i].range;
    text += RangeWords(r.offset, r.length) + ":\n";
    text += ContextLine('-', 0, shown[i], style);
    text += ContextLine('+', 1, shown[i], style);
  }
  // Counted from all runs found, not from those kept: 53 ranges give "3 more".
  if (bytes.rangeCount > kDiffTextRanges) {
    text += "... " + Count(bytes.rangeCount - kDiffTextRanges) + " more ranges (--json lists up to " +
            Count(kDiffJsonRanges) + ")\n";
  }
  if (!bytes.sameSize()) {
    const bool aLonger = bytes.sizeA > bytes.sizeB;
    const bool atLeast = aLonger ? bytes.sizeAAtLeast : bytes.sizeBAtLeast;
    // The tail starts where the shorter input ends: sizes 100 and 120 give bytes 0x64 to 0x77, 20
    // bytes.
    text += RangeWords(common, (aLonger ? bytes.sizeA : bytes.sizeB) - common) + " only in " +
            (aLonger ? nameA : nameB) + (atLeast ? " (and more: it was not read to its end)" : "") + "\n";
  }
  text += Bytes(bytes.byteCount) + (bytes.byteCount == 1 ? " differs in " : " differ in ") +
          (bytes.rangeCount == 1 ? std::string("1 range") : Count(bytes.rangeCount) + " ranges");
  if (bytes.sameSize()) {
    text += "; both files are " + std::string(bytes.sizeAAtLeast || bytes.sizeBAtLeast ? "at least " : "") +
            Bytes(bytes.sizeA) + "\n";
  } else {
    const auto size = [](std::size_t n, bool atLeast) { return (atLeast ? "at least " : "") + Bytes(n); };
    text += "; " + nameA + " is " + size(bytes.sizeA, bytes.sizeAAtLeast) + ", " + nameB + " " +
            size(bytes.sizeB, bytes.sizeBAtLeast) + "\n";
  }
  return text;
}

}  // namespace ferrolune
