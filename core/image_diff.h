// SPDX-License-Identifier: MIT
// Two image files compared: every decoded field and every option-ROM header field whose
// value differs, with both values, then the byte ranges that differ. Field names are the
// paths of `ferrolune-cli info --json` ("core_mhz", "images[1].pci.vendor"), so a script
// can look a difference up in either report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/image_examine.h"

namespace ferrolune {

// One value of a field, or its absence (the decode did not reach it, the image is not in
// that file's chain).
struct FieldValue {
  enum class Kind { Absent, Integer, Real, Text, List };
  Kind kind = Kind::Absent;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;                // CP437 bytes for the image's texts, ASCII otherwise
  std::vector<std::int64_t> list;  // the nine timing fields
  bool operator==(const FieldValue&) const = default;
};

// How a value reads best.
enum class FieldStyle {
  Decimal,  // a count or a length
  Hex,      // an offset, an identifier or a byte, with `digits` hex digits at least
  Flag,     // an integer 0 or 1: false or true
  Mhz,      // a clock, a real number of megahertz
  Cp437,    // text of the image, CP437 bytes
  Code,     // a stable machine code, ASCII
  List,     // numbers shown one after the other
};

struct FieldFact {
  std::string field;
  FieldStyle style = FieldStyle::Decimal;
  int digits = 0;  // for Hex
  FieldValue value;
};

// Every field of one examined image, in a fixed order: the decoded fields, then the header
// fields of images 0 to imageCount - 1 (absent for an image the chain does not have).
std::vector<FieldFact> FieldFacts(const ExaminedImage& examined, std::size_t imageCount);

struct FieldDifference {
  std::string field;
  FieldStyle style = FieldStyle::Decimal;
  int digits = 0;
  FieldValue a;
  FieldValue b;
};

struct ByteRange {
  std::size_t offset = 0;
  std::size_t length = 0;
  bool operator==(const ByteRange&) const = default;
};

struct ByteDifferences {
  std::size_t sizeA = 0;
  std::size_t sizeB = 0;
  // A size that is only a lower bound: an input with no length of its own (a device, a
  // pipe) not read to its end, because the other had ended or the bound was reached.
  bool sizeAAtLeast = false;
  bool sizeBAtLeast = false;
  // Runs of differing bytes among the bytes both files have, in ascending order; only the
  // first `maxRanges` asked for are kept, `rangeCount` and `byteCount` count them all.
  std::vector<ByteRange> ranges;
  std::size_t rangeCount = 0;
  std::size_t byteCount = 0;
  bool sameSize() const { return sizeA == sizeB; }
};

// The runs of bytes that differ between `a` and `b` (up to the shorter one's end).
ByteDifferences DiffBytes(std::span<const uint8_t> a, std::span<const uint8_t> b, std::size_t maxRanges);

struct ImageDifferences {
  std::vector<FieldDifference> fields;  // in FieldFacts order
  ByteDifferences bytes;
  bool identical() const { return fields.empty() && bytes.rangeCount == 0 && bytes.sameSize(); }
};

ImageDifferences DiffImages(const ExaminedImage& a, const ExaminedImage& b, std::size_t maxRanges);

}  // namespace ferrolune
