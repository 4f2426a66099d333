// SPDX-License-Identifier: MIT
// `ferrolune-cli diff A B`: the fields that differ, then the bytes. The comparison is
// core/image_diff.h; this file only shows it.
#include <algorithm>
#include <string>

#include "cli/commands.h"
#include "cli/image_files.h"
#include "cli/json_writer.h"
#include "cli/output.h"
#include "cli/rom_report.h"
#include "core/cp437.h"
#include "core/image_diff.h"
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

Json ValueJson(const FieldDifference& d, const FieldValue& v) {
  using Kind = FieldValue::Kind;
  switch (v.kind) {
    case Kind::Absent: return Json();
    case Kind::Integer: return d.style == FieldStyle::Flag ? Json(v.integer != 0) : Json(v.integer);
    case Kind::Real: return Json(v.real);
    case Kind::Text: return Json(d.style == FieldStyle::Cp437 ? Cp437ToUtf8(v.text) : v.text);
    case Kind::List: return Json(v.list);
  }
  return Json();
}

std::string HexBytes(std::span<const uint8_t> bytes, std::size_t from, std::size_t count) {
  std::string text;
  for (std::size_t i = from; i < from + count && i < bytes.size(); ++i) {
    text += Format("%02X", bytes[i]);
  }
  return text;
}

// "  - 0x141  68 00 [ED 37] 79 04": the range's bytes in brackets, a few either side.
std::string ContextLine(char sign, std::span<const uint8_t> bytes, const ByteRange& r, std::size_t common,
                        const Streams& streams) {
  const std::size_t from = r.offset > kContext ? r.offset - kContext : 0;
  const std::size_t shown = std::min(r.length, kShownBytes);
  const std::size_t to = std::min(common, r.offset + r.length + kContext);
  std::string text = Format("  %c %s", sign, Hex(from).c_str());
  for (std::size_t i = from; i < to; ++i) {
    if (i >= r.offset + shown && i < r.offset + r.length) {
      if (i == r.offset + shown) text += streams.utf8 ? " …" : " ...";
      continue;
    }
    text += i == r.offset ? " [" : (i == r.offset + r.length ? "] " : " ");
    text += Format("%02X", bytes[i]);
  }
  if (to == r.offset + r.length) text += "]";
  return text + "\n";
}

std::string RangeWords(std::size_t offset, std::size_t length) {
  if (length == 1) return "byte " + Hex(offset) + " (1 byte)";
  return "bytes " + Hex(offset) + " to " + Hex(offset + length - 1) + " (" + Bytes(length) + ")";
}

Json FieldJson(const FieldDifference& d) {
  Json j;
  j["field"] = d.field;
  j["a"] = ValueJson(d, d.a);
  j["b"] = ValueJson(d, d.b);
  return j;
}

Json RangeJson(const LoadedImage& a, const LoadedImage& b, const ByteRange& r) {
  Json j;
  j["offset"] = r.offset;
  j["length"] = r.length;
  const std::size_t shown = std::min(r.length, kJsonRangeBytes);
  j["a"] = HexBytes(a.file(), r.offset, shown);
  j["b"] = HexBytes(b.file(), r.offset, shown);
  return j;
}

// The bytes only the longer file has, or null.
Json TailJson(const ByteDifferences& bytes) {
  if (bytes.sameSize()) return Json();
  Json j;
  j["only_in"] = bytes.sizeA > bytes.sizeB ? "a" : "b";
  j["offset"] = std::min(bytes.sizeA, bytes.sizeB);
  j["length"] = std::max(bytes.sizeA, bytes.sizeB) - std::min(bytes.sizeA, bytes.sizeB);
  return j;
}

constexpr auto kReplace = Json::error_handler_t::replace;

void PrintJson(const DiffOptions& o, const LoadedImage& a, const LoadedImage& b, const ImageDifferences& diff,
               const Streams& streams) {
  if (o.jsonLines) {
    // One line a difference: fields, byte ranges, then the bytes only one file has.
    for (const FieldDifference& d : diff.fields) {
      Json j;
      j["kind"] = "field";
      j.update(FieldJson(d));
      Print(streams.out, j.dump(-1, ' ', false, kReplace) + "\n");
    }
    for (const ByteRange& r : diff.bytes.ranges) {
      Json j;
      j["kind"] = "bytes";
      j.update(RangeJson(a, b, r));
      Print(streams.out, j.dump() + "\n");
    }
    if (!diff.bytes.sameSize()) {
      Json j;
      j["kind"] = "size";
      j["size_a"] = diff.bytes.sizeA;
      j["size_b"] = diff.bytes.sizeB;
      j.update(TailJson(diff.bytes));
      Print(streams.out, j.dump() + "\n");
    }
    return;
  }
  Json j;
  j["a"] = o.a;
  j["b"] = o.b;
  j["identical"] = diff.identical();
  Json fields = Json::array();
  for (const FieldDifference& d : diff.fields) fields.push_back(FieldJson(d));
  j["fields"] = std::move(fields);
  Json bytes;
  bytes["size_a"] = diff.bytes.sizeA;
  bytes["size_b"] = diff.bytes.sizeB;
  bytes["differing"] = diff.bytes.byteCount;
  bytes["range_count"] = diff.bytes.rangeCount;
  Json ranges = Json::array();
  for (const ByteRange& r : diff.bytes.ranges) ranges.push_back(RangeJson(a, b, r));
  bytes["ranges"] = std::move(ranges);
  bytes["tail"] = TailJson(diff.bytes);
  j["bytes"] = std::move(bytes);
  Print(streams.out, j.dump(2, ' ', false, kReplace) + "\n");
}

std::string DiffText(const DiffOptions& o, const LoadedImage& a, const LoadedImage& b,
                     const ImageDifferences& diff, const Streams& streams) {
  if (diff.identical()) return "";
  std::string text = "--- " + o.a + "\n+++ " + o.b + "\n";
  for (const FieldDifference& d : diff.fields) {
    text += d.field + ": " + ValueText(streams, d, d.a) + (streams.utf8 ? " → " : " -> ") +
            ValueText(streams, d, d.b) + "\n";
  }
  const ByteDifferences& bytes = diff.bytes;
  const std::size_t common = std::min(bytes.sizeA, bytes.sizeB);
  for (std::size_t i = 0; i < bytes.ranges.size() && i < kTextRanges; ++i) {
    const ByteRange& r = bytes.ranges[i];
    text += RangeWords(r.offset, r.length) + ":\n";
    text += ContextLine('-', a.file(), r, common, streams);
    text += ContextLine('+', b.file(), r, common, streams);
  }
  if (bytes.rangeCount > kTextRanges) {
    text += "... " + Count(bytes.rangeCount - kTextRanges) + " more ranges (--json lists up to " +
            Count(kJsonRanges) + ")\n";
  }
  if (!bytes.sameSize()) {
    const bool aLonger = bytes.sizeA > bytes.sizeB;
    text += RangeWords(common, (aLonger ? bytes.sizeA : bytes.sizeB) - common) + " only in " +
            (aLonger ? o.a : o.b) + "\n";
  }
  text += Bytes(bytes.byteCount) + " differ in " +
          (bytes.rangeCount == 1 ? std::string("1 range") : Count(bytes.rangeCount) + " ranges");
  if (bytes.sameSize()) {
    text += "; both files are " + Bytes(bytes.sizeA) + "\n";
  } else {
    text += "; " + o.a + " is " + Bytes(bytes.sizeA) + ", " + o.b + " " + Bytes(bytes.sizeB) + "\n";
  }
  return text;
}

}  // namespace

int RunDiff(const DiffOptions& options, const Streams& streams) {
  CheckStdinOnce({options.a, options.b});
  const LoadedImage a = LoadImageFile(options.a);
  const LoadedImage b = LoadImageFile(options.b);
  const std::size_t keep = options.json || options.jsonLines ? kJsonRanges : kTextRanges;
  const ImageDifferences diff = DiffImages(a, b, keep);
  if (options.json || options.jsonLines)
    PrintJson(options, a, b, diff, streams);
  else
    Print(streams.out, DiffText(options, a, b, diff, streams));
  return diff.identical() ? kExitOk : kExitNotUnderstood;
}

}  // namespace ferrolune::cli
