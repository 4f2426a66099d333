// SPDX-License-Identifier: MIT
#include "core/image_diff.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ferrolune {

namespace {

// Collects one image's facts in call order. A missing value is still pushed, with kind Absent, so
// the lists of two images keep the same length and order and DiffImages can pair them by index.
class Facts {
 public:
  void integer(std::string field, FieldStyle style, std::optional<std::int64_t> v, int digits = 0) {
    FieldValue value;
    if (v) {
      value.kind = FieldValue::Kind::Integer;
      value.integer = *v;
    }
    push(std::move(field), style, digits, std::move(value));
  }
  void flag(std::string field, std::optional<bool> v) {
    // The bool becomes 1 or 0, so a flag is compared as an integer; an empty optional stays empty
    // and is not turned into false.
    integer(std::move(field), FieldStyle::Flag, v ? std::optional<std::int64_t>(*v ? 1 : 0) : std::nullopt);
  }
  void hex(std::string field, std::optional<std::int64_t> v, int digits) {
    integer(std::move(field), FieldStyle::Hex, v, digits);
  }
  void mhz(std::string field, std::optional<double> v) {
    FieldValue value;
    if (v) {
      value.kind = FieldValue::Kind::Real;
      value.real = *v;
    }
    push(std::move(field), FieldStyle::Mhz, 0, std::move(value));
  }
  void text(std::string field, FieldStyle style, std::optional<std::string> v) {
    FieldValue value;
    if (v) {
      value.kind = FieldValue::Kind::Text;
      value.text = std::move(*v);
    }
    push(std::move(field), style, 0, std::move(value));
  }
  void list(std::string field, std::optional<std::vector<std::int64_t>> v) {
    FieldValue value;
    if (v) {
      value.kind = FieldValue::Kind::List;
      value.list = std::move(*v);
    }
    push(std::move(field), FieldStyle::List, 0, std::move(value));
  }
  // Moves the list out, so call it last, once all facts are in.
  std::vector<FieldFact> take() { return std::move(facts_); }

 private:
  void push(std::string field, FieldStyle style, int digits, FieldValue value) {
    facts_.push_back(FieldFact{std::move(field), style, digits, std::move(value)});
  }
  std::vector<FieldFact> facts_;
};

// The value when the field is there, else nothing.
template <typename V>
std::optional<V> If(bool present, V value) {
  // `value` is evaluated by the caller even when `present` is false, so the expression passed must
  // be valid either way. That is why callers use value_or instead of dereferencing an optional.
  return present ? std::optional<V>(std::move(value)) : std::nullopt;
}
// The same for a number, as the 64-bit integer every number is compared as.
template <typename V>
std::optional<std::int64_t> Num(bool present, V value) {
  return present ? std::optional<std::int64_t>(static_cast<std::int64_t>(value)) : std::nullopt;
}

void DecodedFacts(const ExaminedImage& in, Facts& f) {
  const Decoded& d = in.decoded;
  const bool ran = in.signature;
  auto passed = [&](DecodeStep step) { return ran && d.passed(step); };
  const bool sized = passed(DecodeStep::Length);
  const bool located = passed(DecodeStep::PciData);
  const bool understood = in.understood();
  const ImageFields& v = d.fields;

  f.flag("accepted", understood);
  f.text("reason_code", FieldStyle::Code, If(!understood, in.reason.code));
  f.integer("length", FieldStyle::Decimal, Num(sized, d.at.bufsize));
  f.flag("checksum_ok", in.checksumVerdict());
  // The table's fields, named as `info --json` names them; rows of one key (the sign-on's
  // lines, the timing's parts) as one list, or numbered.
  for (const FieldRow& row : kFields) {
    // A field whose bytes lie past the file's end has no value (the buffer's 0xFF is none
    // of the image's), as info shows it.
    const bool shown = in.shows(row);
    if (row.type == FieldType::Timing) {
      if (row.part != 0) continue;
      f.list(row.jsonKey, If(shown, std::vector<std::int64_t>(v.timing.begin(), v.timing.end())));
      continue;
    }
    std::string key = row.jsonKey;
    if (row.keyIndex() >= 0) key += "[" + std::to_string(row.keyIndex()) + "]";
    switch (row.type) {
      case FieldType::Text: f.text(key, FieldStyle::Cp437, If(shown, ShownText(in.signOn, v, row))); break;
      case FieldType::U8: f.hex(key, Num(shown, v.*row.u8), 2); break;
      case FieldType::U16: f.hex(key, Num(shown, v.*row.u16), 4); break;
      case FieldType::Mhz: f.mhz(key, If(shown, v.*row.mhz)); break;
      case FieldType::Timing: break;
    }
  }
  f.hex("offsets.device", Num(located, d.at.deviceOffset), 1);
  f.hex("offsets.signon", Num(located, in.signOn.offset), 1);
  f.hex("offsets.core", Num(passed(DecodeStep::CoreClock), d.at.coreClockOffset), 1);
  f.hex("offsets.mem", Num(passed(DecodeStep::MemClock), d.at.memClockOffset), 1);
  f.hex("offsets.timing", Num(passed(DecodeStep::Timing), d.at.timingOffset), 1);
}

// The BIOS's own structure and the read-only PLL clocks, named as `info --json` names them.
void BiosStructureFacts(const ExaminedImage& in, Facts& f) {
  const bool hasBmp = in.bmp.has_value();
  // An empty Bmp lets the calls below evaluate their arguments when there is none; `hasBmp` then
  // makes the facts Absent.
  const Bmp bmp = in.bmp.value_or(Bmp{});
  f.hex("bmp.offset", Num(hasBmp, bmp.offset), 1);
  f.text("bmp.version", FieldStyle::Code, If(hasBmp, bmp.versionText()));
  f.text("bmp.bios_version", FieldStyle::Code,
         If(bmp.biosVersion.has_value(), BiosVersionText(bmp.biosVersion.value_or(0))));
  f.hex("bmp.signon_pointer", Num(bmp.signOnPointer.has_value(), bmp.signOnPointer.value_or(0)), 4);
  const bool pll = in.pllClocks.has_value();
  const PllClocks clocks = in.pllClocks.value_or(PllClocks{});
  // An absent record runs through the same loop as a present one, so its facts keep their places
  // in the list.
  const auto record = [&](const std::string& name, bool present, const PllRecord& r) {
    f.hex("pll_clocks." + name + ".record", Num(present, r.offset), 1);
    for (std::size_t i = 0; i < r.words.size(); ++i) {
      const std::string at = "[" + std::to_string(i) + "]";
      f.hex("pll_clocks." + name + ".words" + at, Num(present, r.words[i].word), 8);
      // To the hundredth, as info gives them.
      const std::optional<double> mhz = present ? r.words[i].mhz : std::nullopt;
      // Rounding comes before the comparison, so 143.181 and 143.182 both become 143.18 and give
      // no difference here; the raw words above still show one.
      f.mhz("pll_clocks." + name + ".mhz" + at,
            mhz ? std::optional<double>(std::round(*mhz * 100.0) / 100.0) : std::nullopt);
    }
  };
  record("core", pll, clocks.core);
  // The memory record is optional by itself, so it can be absent while the core record is there.
  record("mem", pll && clocks.mem.has_value(), clocks.mem.value_or(PllRecord{}));
}

// `index` may lie past the end of the chain. The empty image is read then, and `has` or the empty
// optionals turn each fact Absent.
void ImageFacts(const ExaminedImage& in, std::size_t index, Facts& f) {
  static const RomImage kNoImage;
  const bool has = index < in.chain.images.size();
  const RomImage& image = has ? in.chain.images[index] : kNoImage;
  const bool hasPci = image.pci.has_value();
  const PciDataStructure pci = image.pci.value_or(PciDataStructure{});
  // Empty when the image's checksum cannot be judged or its last byte lies past the file's end.
  const std::optional<uint8_t> checksum = has ? ChecksumByte(in, image) : std::nullopt;
  const std::string at = "images[" + std::to_string(index) + "].";
  const std::string p = at + "pci.";

  f.hex(at + "offset", Num(has, image.offset), 1);
  f.hex(at + "length_byte", Num(image.lengthByte.has_value(), image.lengthByte.value_or(0)), 2);
  f.integer(at + "length", FieldStyle::Decimal, Num(has, image.length));
  f.hex(at + "pci_pointer", Num(image.pciPointer.has_value(), image.pciPointer.value_or(0)), 4);
  f.hex(p + "offset", Num(hasPci, pci.offset), 1);
  f.hex(p + "vendor", Num(hasPci, pci.vendor), 4);
  f.hex(p + "device", Num(hasPci, pci.device), 4);
  f.hex(p + "class_code", Num(hasPci, pci.classCode), 6);
  f.hex(p + "revision", Num(hasPci, pci.revision), 2);
  f.integer(p + "length", FieldStyle::Decimal, Num(hasPci, pci.length));
  f.integer(p + "image_length", FieldStyle::Decimal, Num(hasPci, pci.imageLength()));
  f.hex(p + "code_revision", Num(hasPci, pci.codeRevision), 4);
  f.hex(p + "code_type", Num(hasPci, pci.codeType), 2);
  f.hex(p + "indicator", Num(hasPci, pci.indicator), 2);
  f.hex(at + "checksum_byte", Num(checksum.has_value(), checksum.value_or(0)), 2);
  f.flag(at + "checksum_ok", has ? image.checksumVerdict() : std::nullopt);
}

}  // namespace

// `imageCount` sets how many images are listed, while "image_count" gives the chain's real number.
// To compare two files, pass the same count for both, or the lists will not have equal lengths.
std::vector<FieldFact> FieldFacts(const ExaminedImage& in, std::size_t imageCount) {
  Facts f;
  DecodedFacts(in, f);
  BiosStructureFacts(in, f);
  f.integer("image_count", FieldStyle::Decimal, static_cast<std::int64_t>(in.chain.images.size()));
  for (std::size_t i = 0; i < imageCount; ++i) ImageFacts(in, i, f);
  return f.take();
}

// Only the common length is compared; extra bytes of the longer input show up in the sizes, not in
// the ranges. For 1 2 3 4 5 against 1 9 9 4 6 the runs are offset 1, length 2 and offset 4, length
// 1, so `rangeCount` is 2 and `byteCount` 3.
ByteDifferences DiffBytes(std::span<const uint8_t> a, std::span<const uint8_t> b, std::size_t maxRanges) {
  ByteDifferences diff;
  diff.sizeA = a.size();
  diff.sizeB = b.size();
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < common) {
    // Skip equal bytes quickly, then measure the run of differing ones.
    const auto mismatch = std::mismatch(a.begin() + static_cast<std::ptrdiff_t>(i),
                                        a.begin() + static_cast<std::ptrdiff_t>(common),
                                        b.begin() + static_cast<std::ptrdiff_t>(i));
    i = static_cast<std::size_t>(mismatch.first - a.begin());
    // The rest was equal; without this stop an empty run would be counted at the end.
    if (i >= common) break;
    const std::size_t start = i;
    while (i < common && a[i] != b[i]) ++i;
    ++diff.rangeCount;
    diff.byteCount += i - start;
    // The counts above are raised before this limit applies, so they stay complete; a `maxRanges`
    // of 0 keeps the counts alone.
    if (diff.ranges.size() < maxRanges) diff.ranges.push_back(ByteRange{start, i - start});
  }
  return diff;
}

ImageDifferences DiffImages(const ExaminedImage& a, const ExaminedImage& b, std::size_t maxRanges) {
  ImageDifferences diff;
  // The larger count is used for both files. With one image against two, the first file's
  // "images[1]" facts are Absent and differ from the second's values.
  const std::size_t images = std::max(a.chain.images.size(), b.chain.images.size());
  const std::vector<FieldFact> fa = FieldFacts(a, images);
  const std::vector<FieldFact> fb = FieldFacts(b, images);
  // Both lists are made by the same steps, so they pair up field by field.
  for (std::size_t i = 0; i < fa.size() && i < fb.size(); ++i) {
    // The comparison includes the kind, so an absent value differs from a present 0, while two
    // absent ones are equal.
    if (fa[i].value == fb[i].value) continue;
    diff.fields.push_back(FieldDifference{fa[i].field, fa[i].style, fa[i].digits, fa[i].value, fb[i].value});
  }
  // Bytes are compared apart from the fields, so a change in bytes that no field covers is still
  // found.
  diff.bytes = DiffBytes(a.file(), b.file(), maxRanges);
  return diff;
}

}  // namespace ferrolune
