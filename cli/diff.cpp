// SPDX-License-Identifier: MIT
// `ferrolune-cli diff A B`: the fields that differ, then the bytes. The fields are compared
// by core/image_diff.h; the bytes here, through the whole files, also past the bytes that
// are examined (see cli/long_input.h).
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/file_errors.h"
#include "cli/json_writer.h"
#include "cli/long_input.h"
#include "cli/output.h"
#include "cli/rom_report.h"
#include "core/cp437.h"
#include "core/image_diff.h"
#include "os/files.h"
#include "os/plain_words.h"

namespace ferrolune::cli {
namespace {

using words::Bytes;
using words::Count;
using words::Hex;

// Text output lists this many byte ranges, JSON this many; both give the totals.
constexpr std::size_t kTextRanges = 50;
constexpr std::size_t kJsonRanges = 10000;
// Bytes of context before and after a range, and the most differing bytes shown of one.
constexpr std::size_t kContext = 4;
constexpr std::size_t kShownBytes = 16;
// JSON gives the bytes of a range as hex, up to this many.
constexpr std::size_t kJsonRangeBytes = 64;

std::string ValueText(const Streams& streams, const FieldDifference& d, const FieldValue& v) {
  using Kind = FieldValue::Kind;
  if (v.kind == Kind::Absent) return "(none)";
  switch (d.style) {
    case FieldStyle::Decimal: return std::to_string(v.integer);
    case FieldStyle::Hex: return Hex(static_cast<uint64_t>(v.integer), d.digits);
    case FieldStyle::Flag: return v.integer != 0 ? "true" : "false";
    case FieldStyle::Mhz: return Format("%.2f MHz", v.real);
    case FieldStyle::Cp437: return "\"" + ShowCp437(streams, v.text) + "\"";
    case FieldStyle::Code: return v.text;
    case FieldStyle::List: {
      std::string text;
      for (std::int64_t n : v.list) text += (text.empty() ? "" : " ") + std::to_string(n);
      return text;
    }
  }
  return "";
}

void ValueJson(JsonWriter& w, const FieldDifference& d, const FieldValue& v) {
  using Kind = FieldValue::Kind;
  switch (v.kind) {
    case Kind::Absent: break;
    case Kind::Integer:
      if (d.style == FieldStyle::Flag)
        w.value(v.integer != 0);
      else
        w.value(v.integer);
      return;
    case Kind::Real: w.value(v.real); return;
    case Kind::Text: w.value(d.style == FieldStyle::Cp437 ? Cp437ToUtf8(v.text) : v.text); return;
    case Kind::List:
      w.beginArray();
      for (const std::int64_t n : v.list) w.value(n);
      w.endArray();
      return;
  }
  w.null();
}

// A run of differing bytes with the bytes it is shown with: up to kContext before it and
// its first ones (kJsonRangeBytes at most), then up to kContext after it.
struct ShownRange {
  ByteRange range;
  std::size_t from = 0;                       // offset of the first byte of head
  std::array<std::vector<uint8_t>, 2> head;   // of A and of B
  std::array<std::vector<uint8_t>, 2> after;  // from the range's end

  std::size_t end() const { return range.offset + range.length; }
  // The byte at `offset` of file `side` (0 A, 1 B), which head or after holds.
  uint8_t At(int side, std::size_t offset) const {
    const std::vector<uint8_t>& h = head[static_cast<std::size_t>(side)];
    if (offset >= from && offset - from < h.size()) return h[offset - from];
    return after[static_cast<std::size_t>(side)][offset - end()];
  }
};

// Finds the runs of differing bytes of two inputs given in order, a stretch at a time, and
// keeps the bytes shown of the first `keep` runs; the rest are counted.
class ByteComparer {
 public:
  explicit ByteComparer(std::size_t keep) : keep_(keep) {}

  // The next `a.size()` bytes both inputs have (a and b are as long).
  void Common(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    const std::size_t n = a.size();
    for (std::size_t i = 0; i < n;) {
      if (!open_ && pending_.empty()) {
        // Nothing to take down: skip equal bytes quickly, keeping the last few.
        const std::size_t to =
            static_cast<std::size_t>(std::mismatch(a.begin() + static_cast<std::ptrdiff_t>(i), a.end(),
                                                   b.begin() + static_cast<std::ptrdiff_t>(i))
                                         .first -
                                     a.begin());
        for (std::size_t k = std::max(i, to >= kContext ? to - kContext : 0); k < to; ++k)
          Remember(a[k], b[k]);
        at_ += to - i;
        i = to;
        if (i == n) break;
      }
      Step(a[i], b[i]);
      ++i;
    }
  }

  ByteDifferences bytes;
  std::vector<ShownRange> shown;

 private:
  void Step(uint8_t x, uint8_t y) {
    if (x != y) {
      if (!open_) {
        open_ = true;
        ++bytes.rangeCount;
        keeping_ = shown.size() < keep_;
        if (keeping_) {
          ShownRange r;
          r.range.offset = at_;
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
        if (r.range.length <= kJsonRangeBytes) {
          r.head[0].push_back(x);
          r.head[1].push_back(y);
        }
      }
    } else if (open_) {
      open_ = false;
      if (keeping_) pending_.push_back({shown.size() - 1, kContext});
    }
    // The bytes after a kept run that has ended, this one among them.
    for (auto& [index, left] : pending_) {
      shown[index].after[0].push_back(x);
      shown[index].after[1].push_back(y);
      --left;
    }
    std::erase_if(pending_, [](const auto& p) { return p.second == 0; });
    Remember(x, y);
    ++at_;
  }

  void Remember(uint8_t x, uint8_t y) {
    if (last_ == kContext) {
      std::copy(lastA_.begin() + 1, lastA_.end(), lastA_.begin());
      std::copy(lastB_.begin() + 1, lastB_.end(), lastB_.begin());
      --last_;
    }
    lastA_[last_] = x;
    lastB_[last_] = y;
    ++last_;
  }

  std::size_t keep_;
  std::size_t at_ = 0;  // offset of the next byte
  bool open_ = false;   // the last byte differed
  bool keeping_ = false;
  std::array<uint8_t, kContext> lastA_{}, lastB_{};
  std::size_t last_ = 0;
  std::vector<std::pair<std::size_t, std::size_t>> pending_;  // shown index, after bytes to take
};

// Steps of the bytes past those examined.
constexpr std::size_t kStreamStep = std::size_t{1} << 20;
// How far an input with no length of its own (a device, a pipe) is compared: /dev/zero
// never ends.
constexpr std::size_t kStreamLimit = std::size_t{1} << 30;

// The length of an input not read to its end: a regular file's own, else what was read,
// with one byte more read to tell whether it goes on (`atLeast`).
void FinishSize(InputRest& rest, std::size_t& size, bool& atLeast) {
  if (const long long known = rest.FileSize(); known >= 0) {
    size = std::max(size, static_cast<std::size_t>(known));
    return;
  }
  uint8_t one = 0;
  if (rest.Read(&one, 1) == 1) {
    size += 1;
    atLeast = true;
  }
}

// The bytes of both files compared from first to last: the examined bytes in memory, then
// the rest of each read in steps.
ByteComparer CompareBytes(LongInput& a, LongInput& b, std::size_t keep) {
  ByteComparer compare(keep);
  const std::size_t inMemory = std::min(a.image.fileSize, b.image.fileSize);
  compare.Common(a.image.file().first(inMemory), b.image.file().first(inMemory));
  std::size_t sizeA = a.image.fileSize, sizeB = b.image.fileSize;
  std::vector<uint8_t> bufA, bufB;
  bool moreA = a.image.cut, moreB = b.image.cut;
  if (moreA) bufA.resize(kStreamStep);
  if (moreB) bufB.resize(kStreamStep);
  while (moreA || moreB) {
    // Once one input has ended, the other is not read on to find its end; nor past the
    // bound, where an input has no length of its own.
    const bool bounded =
        std::max(sizeA, sizeB) >= kStreamLimit && (a.rest.FileSize() < 0 || b.rest.FileSize() < 0);
    if (moreA != moreB || bounded) {
      if (moreA) FinishSize(a.rest, sizeA, compare.bytes.sizeAAtLeast);
      if (moreB) FinishSize(b.rest, sizeB, compare.bytes.sizeBAtLeast);
      break;
    }
    const std::size_t gotA = moreA ? a.rest.Read(bufA.data(), kStreamStep) : 0;
    const std::size_t gotB = moreB ? b.rest.Read(bufB.data(), kStreamStep) : 0;
    // Bytes both files have are compared only while both went on to here.
    if (a.image.cut && b.image.cut && sizeA == sizeB) {
      const std::size_t both = std::min(gotA, gotB);
      compare.Common(std::span<const uint8_t>(bufA.data(), both),
                     std::span<const uint8_t>(bufB.data(), both));
    }
    sizeA += gotA;
    sizeB += gotB;
    moreA = moreA && gotA == kStreamStep;
    moreB = moreB && gotB == kStreamStep;
  }
  compare.bytes.sizeA = sizeA;
  compare.bytes.sizeB = sizeB;
  return compare;
}

std::string HexBytes(const ShownRange& r, int side, std::size_t count) {
  std::string text;
  for (std::size_t i = r.range.offset; i < r.range.offset + std::min(count, r.range.length); ++i) {
    text += Format("%02X", r.At(side, i));
  }
  return text;
}

// "  - 0x141  68 00 [ED 37] 79 04": the range's bytes in brackets, a few either side.
std::string ContextLine(char sign, int side, const ShownRange& s, const Streams& streams) {
  const ByteRange& r = s.range;
  const std::size_t from = s.from;
  const std::size_t shown = std::min(r.length, kShownBytes);
  const std::size_t to = s.end() + s.after[0].size();
  std::string text = Format("  %c %s", sign, Hex(from).c_str());
  for (std::size_t i = from; i < to; ++i) {
    if (i >= r.offset + shown && i < r.offset + r.length) {
      if (i == r.offset + shown) text += streams.utf8 ? " …" : " ...";
      continue;
    }
    text += i == r.offset ? " [" : (i == r.offset + r.length ? "] " : " ");
    text += Format("%02X", s.At(side, i));
  }
  if (to == r.offset + r.length) text += "]";
  return text + "\n";
}

std::string RangeWords(std::size_t offset, std::size_t length) {
  if (length == 1) return "byte " + Hex(offset) + " (1 byte)";
  return "bytes " + Hex(offset) + " to " + Hex(offset + length - 1) + " (" + Bytes(length) + ")";
}

// The members of a field's object, of a byte range's, and of the bytes only the longer
// file has: a line of --json-lines puts its kind before them.
void FieldJson(JsonWriter& w, const FieldDifference& d) {
  w.field("field", d.field);
  w.key("a");
  ValueJson(w, d, d.a);
  w.key("b");
  ValueJson(w, d, d.b);
}

void RangeJson(JsonWriter& w, const ShownRange& r) {
  w.field("offset", r.range.offset);
  w.field("length", r.range.length);
  w.field("a", HexBytes(r, 0, kJsonRangeBytes));
  w.field("b", HexBytes(r, 1, kJsonRangeBytes));
}

void TailJson(JsonWriter& w, const ByteDifferences& bytes) {
  w.field("only_in", bytes.sizeA > bytes.sizeB ? "a" : "b");
  w.field("offset", std::min(bytes.sizeA, bytes.sizeB));
  w.field("length", std::max(bytes.sizeA, bytes.sizeB) - std::min(bytes.sizeA, bytes.sizeB));
}

// A size that is a lower bound says so; an exact one adds nothing.
void AtLeastJson(JsonWriter& w, const ByteDifferences& bytes) {
  if (bytes.sizeAAtLeast) w.field("size_a_at_least", true);
  if (bytes.sizeBAtLeast) w.field("size_b_at_least", true);
}

// One compact object on a line of its own, its kind first.
template <typename Members>
void PrintLine(const Streams& streams, const char* kind, const Members& members) {
  std::string text;
  JsonWriter w(text, -1);
  w.beginObject();
  w.field("kind", kind);
  members(w);
  w.endObject();
  Print(streams.out, text + "\n");
}

void PrintJson(const DiffOptions& o, const std::vector<ShownRange>& shown, const ImageDifferences& diff,
               const Streams& streams) {
  const ByteDifferences& bytes = diff.bytes;
  if (o.jsonLines) {
    // One line a difference: fields, byte ranges, then the bytes only one file has.
    for (const FieldDifference& d : diff.fields)
      PrintLine(streams, "field", [&](JsonWriter& w) { FieldJson(w, d); });
    for (const ShownRange& r : shown) PrintLine(streams, "bytes", [&](JsonWriter& w) { RangeJson(w, r); });
    if (!bytes.sameSize()) {
      PrintLine(streams, "size", [&](JsonWriter& w) {
        w.field("size_a", bytes.sizeA);
        w.field("size_b", bytes.sizeB);
        AtLeastJson(w, bytes);
        TailJson(w, bytes);
      });
    }
    return;
  }
  std::string text;
  JsonWriter w(text);
  w.beginObject();
  w.field("a", o.a);
  w.field("b", o.b);
  w.field("identical", diff.identical());
  w.key("fields");
  w.beginArray();
  for (const FieldDifference& d : diff.fields) {
    w.beginObject();
    FieldJson(w, d);
    w.endObject();
  }
  w.endArray();
  w.key("bytes");
  w.beginObject();
  w.field("size_a", bytes.sizeA);
  w.field("size_b", bytes.sizeB);
  AtLeastJson(w, bytes);
  w.field("differing", bytes.byteCount);
  w.field("range_count", bytes.rangeCount);
  w.key("ranges");
  w.beginArray();
  for (const ShownRange& r : shown) {
    w.beginObject();
    RangeJson(w, r);
    w.endObject();
  }
  w.endArray();
  // The bytes only the longer file has, or null.
  w.key("tail");
  if (bytes.sameSize()) {
    w.null();
  } else {
    w.beginObject();
    TailJson(w, bytes);
    w.endObject();
  }
  w.endObject();
  w.endObject();
  Print(streams.out, text + "\n");
}

std::string DiffText(const DiffOptions& o, const std::vector<ShownRange>& shown, const ImageDifferences& diff,
                     const Streams& streams) {
  if (diff.identical()) return "";
  std::string text = "--- " + o.a + "\n+++ " + o.b + "\n";
  for (const FieldDifference& d : diff.fields) {
    text += d.field + ": " + ValueText(streams, d, d.a) + (streams.utf8 ? " → " : " -> ") +
            ValueText(streams, d, d.b) + "\n";
  }
  const ByteDifferences& bytes = diff.bytes;
  const std::size_t common = std::min(bytes.sizeA, bytes.sizeB);
  for (std::size_t i = 0; i < shown.size() && i < kTextRanges; ++i) {
    const ByteRange& r = shown[i].range;
    text += RangeWords(r.offset, r.length) + ":\n";
    text += ContextLine('-', 0, shown[i], streams);
    text += ContextLine('+', 1, shown[i], streams);
  }
  if (bytes.rangeCount > kTextRanges) {
    text += "... " + Count(bytes.rangeCount - kTextRanges) + " more ranges (--json lists up to " +
            Count(kJsonRanges) + ")\n";
  }
  if (!bytes.sameSize()) {
    const bool aLonger = bytes.sizeA > bytes.sizeB;
    const bool atLeast = aLonger ? bytes.sizeAAtLeast : bytes.sizeBAtLeast;
    text += RangeWords(common, (aLonger ? bytes.sizeA : bytes.sizeB) - common) + " only in " +
            (aLonger ? o.a : o.b) + (atLeast ? " (and more: it was not read to its end)" : "") + "\n";
  }
  text += Bytes(bytes.byteCount) + (bytes.byteCount == 1 ? " differs in " : " differ in ") +
          (bytes.rangeCount == 1 ? std::string("1 range") : Count(bytes.rangeCount) + " ranges");
  if (bytes.sameSize()) {
    text += "; both files are " + std::string(bytes.sizeAAtLeast || bytes.sizeBAtLeast ? "at least " : "") +
            Bytes(bytes.sizeA) + "\n";
  } else {
    const auto size = [](std::size_t n, bool atLeast) { return (atLeast ? "at least " : "") + Bytes(n); };
    text += "; " + o.a + " is " + size(bytes.sizeA, bytes.sizeAAtLeast) + ", " + o.b + " " +
            size(bytes.sizeB, bytes.sizeBAtLeast) + "\n";
  }
  return text;
}

}  // namespace

int RunDiff(const DiffOptions& options, const Streams& streams) {
  CheckStdinOnce({options.a, options.b});
  os::PipeReads pipes;  // one pipe named as both is refused, not read twice
  LongInput a = LoadLongInput(options.a, pipes);
  LongInput b = LoadLongInput(options.b, pipes);
  const std::size_t keep = options.json || options.jsonLines ? kJsonRanges : kTextRanges;
  // The fields decoded from the examined bytes, as info decodes them; the bytes of the whole files.
  ImageDifferences diff = DiffImages(a.image, b.image, 0);
  ByteComparer bytes = CompareBytes(a, b, keep);
  diff.bytes = std::move(bytes.bytes);
  for (const ShownRange& r : bytes.shown) diff.bytes.ranges.push_back(r.range);
  if (options.json || options.jsonLines)
    PrintJson(options, bytes.shown, diff, streams);
  else
    Print(streams.out, DiffText(options, bytes.shown, diff, streams));
  return diff.identical() ? kExitOk : kExitNotUnderstood;
}

}  // namespace ferrolune::cli
