// SPDX-License-Identifier: MIT
// `ferrolune-cli diff A B`: the fields that differ, then the bytes. The fields are compared
// by core/image_diff.h and worded by core/diff_text.h (the window's comparison shows the
// same words); the bytes are compared here, through the whole files, also past the bytes
// that are examined (see cli/long_input.h).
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
#include "core/diff_text.h"
#include "os/files.h"

namespace ferrolune::cli {
namespace {

// Text output lists this many byte ranges, JSON this many; both give the totals.
constexpr std::size_t kTextRanges = kDiffTextRanges;
constexpr std::size_t kJsonRanges = kDiffJsonRanges;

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
  w.field("a", HexBytes(r, 0, kDiffJsonRangeBytes));
  w.field("b", HexBytes(r, 1, kDiffJsonRangeBytes));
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
    Print(streams.out, DiffText(options.a, options.b, bytes.shown, diff, TextStyle{.utf8 = streams.utf8}));
  return diff.identical() ? kExitOk : kExitNotUnderstood;
}

}  // namespace ferrolune::cli
