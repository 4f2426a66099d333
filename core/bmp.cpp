// SPDX-License-Identifier: MIT
// The BMP structure and the RIVA TNT's PLL records. Every read is checked against the span
// given, so no image can make this read past its bytes.
#include "core/bmp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "os/plain_words.h"

namespace ferrolune {

namespace {

using words::Count;
using words::Hex;
using words::HexByte;
using words::HexWord;

// Where the fields of one version lie, relative to the signature.
struct BmpLayout {
  bool biosVersion = false;  // four bytes at +10
  bool checksum = false;     // the first 8 bytes sum to 0
  BmpInit init = BmpInit::Unknown;
  std::size_t initOffset = 0;  // the pointer (Script, TablePtr) or the table itself (Table)
  std::optional<std::size_t> signOn;
  std::size_t length = 7;  // up to the version bytes at least
};

constexpr std::size_t kVersionEnd = 7;
constexpr std::size_t kBiosVersion = 10;
constexpr std::uint16_t kNvidia = 0x10DE;
constexpr std::uint16_t kRivaTnt = 0x0020;

// Only what has been seen on real images of each version is read: the sign-on pointer of 0.1
// on the RIVA TNT, of 2.1 and of 5.6, and the init scripts as their versions place them. A
// RIVA 128's 0.1 keeps 16-bit words at even offsets; +0x11 straddles two of them.
BmpLayout LayoutFor(std::uint8_t major, std::uint8_t minor, std::uint16_t vendor, std::uint16_t device) {
  BmpLayout l;
  auto reach = [&](std::size_t end) { l.length = std::max(l.length, end); };
  if (major == 0) {
    const bool rivaTnt = vendor == kNvidia && device == kRivaTnt;
    l.init = BmpInit::Script;
    l.initOffset = rivaTnt ? 0x0D : 0x0C;
    reach(l.initOffset + 2);
    if (minor == 1 && rivaTnt) l.signOn = 0x11;
  } else if (major <= 5) {
    l.biosVersion = true;
    l.checksum = true;
    reach(kBiosVersion + 4);
    if (major == 5 && minor >= 16) {
      l.init = BmpInit::TablePtr;
      l.initOffset = 75;
    } else {
      l.init = BmpInit::Table;
      l.initOffset = major == 1 ? 14 : 18;
    }
    reach(l.initOffset + 2);
    if (major == 2 && minor == 1) l.signOn = 0x18;
    if (major == 5 && minor == 6) l.signOn = 0x1E;
  }
  if (l.signOn) reach(*l.signOn + 2);
  return l;
}

std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The first start at or after `from` where `pattern` stands with `size` bytes inside `image`
// (size >= the pattern's size). Most images hold no BMP, and a byte-by-byte search of their
// whole length costs more than reading the file: memchr jumps to each place where the
// pattern's first byte that is no filler (neither 0x00 nor 0xFF) stands, and only there is
// the whole pattern compared.
std::optional<std::size_t> Find(std::span<const std::uint8_t> image, std::span<const std::uint8_t> pattern,
                                std::size_t from, std::size_t size) {
  if (pattern.empty() || image.size() < size || from > image.size() - size) return std::nullopt;
  const std::size_t last = image.size() - size;  // the last start
  std::size_t key = 0;
  while (key < pattern.size() && (pattern[key] == 0x00 || pattern[key] == 0xFF)) ++key;
  if (key == pattern.size()) key = 0;
  const std::uint8_t* const bytes = image.data();
  for (std::size_t s = from; s <= last; ++s) {
    const void* hit = std::memchr(bytes + s + key, pattern[key], last - s + 1);
    if (hit == nullptr) return std::nullopt;
    s = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes) - key;
    if (std::memcmp(bytes + s, pattern.data(), pattern.size()) == 0) return s;
  }
  return std::nullopt;
}

void Note(Bmp& bmp, const char* code, std::string text, std::size_t offset) {
  bmp.notes.push_back(RomNote{code, std::move(text), offset});
}

// A pointer field that must lead inside the image: its target, or a note.
std::optional<std::size_t> Target(Bmp& bmp, std::uint16_t pointer, std::size_t field, std::size_t imageSize,
                                  const char* code, const char* what) {
  if (pointer != 0 && pointer < imageSize) return pointer;
  Note(bmp, code,
       std::string("the BMP's ") + what + " pointer " + HexWord(pointer) + " (at " + Hex(field) +
           ") leads outside the image (0x0 to " + Hex(imageSize - 1) + ")",
       field);
  return std::nullopt;
}

std::optional<PllRecord> FindPllRecord(std::span<const std::uint8_t> image, std::size_t from,
                                       std::array<std::uint8_t, 5> pattern) {
  const std::optional<std::size_t> at = Find(image, pattern, from, kPllRecordSize);
  if (!at) return std::nullopt;
  PllRecord record;
  record.offset = *at;
  for (std::size_t i = 0; i < record.words.size(); ++i) {
    record.words[i] = DecodePllWord(U32(image, *at + 5 + 4 * i), kCrystalMhz[i]);
  }
  return record;
}

}  // namespace

std::string Bmp::versionText() const {
  // HexByte's digits without the "0x", as a dump shows the bytes.
  return std::to_string(major) + "." + std::to_string(minor) + " (bytes " + HexByte(major).substr(2) + " " +
         HexByte(minor).substr(2) + ")";
}

std::string BiosVersionText(std::uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "%x.%02x.%02x.%02x", static_cast<unsigned>(word >> 24),
                static_cast<unsigned>((word >> 16) & 0xFF), static_cast<unsigned>((word >> 8) & 0xFF),
                static_cast<unsigned>(word & 0xFF));
  return text;
}

std::optional<Bmp> ParseBmp(std::span<const std::uint8_t> image, std::uint16_t vendor, std::uint16_t device) {
  const std::optional<std::size_t> at = Find(image, kBmpSignature, 0, kBmpSignature.size());
  if (!at) return std::nullopt;
  Bmp bmp;
  bmp.offset = *at;
  const std::span<const std::uint8_t> s = image.subspan(*at);
  if (s.size() < kVersionEnd) {
    bmp.length = kVersionEnd;
    bmp.present = s.size();
    Note(bmp, bmp_note::kCut,
         "the BMP at " + Hex(*at) + " is cut off by the image's end at " + Hex(image.size()) + ": " +
             Count(s.size()) + " of the " + Count(kVersionEnd) + " bytes up to its version are present",
         *at);
    return bmp;
  }
  bmp.major = s[5];
  bmp.minor = s[6];
  const BmpLayout layout = LayoutFor(bmp.major, bmp.minor, vendor, device);
  bmp.length = layout.length;
  bmp.present = std::min(layout.length, s.size());
  const auto has = [&](std::size_t offset, std::size_t count) { return offset + count <= s.size(); };
  if (!bmp.whole()) {
    Note(bmp, bmp_note::kCut,
         "the BMP at " + Hex(*at) + " is cut off by the image's end at " + Hex(image.size()) + ": " +
             Count(bmp.present) + " of the " + Count(bmp.length) + " bytes that the fields of its version " +
             bmp.versionText() + " take are present",
         *at);
  }
  if (layout.checksum && has(0, kBmpChecksumBytes)) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < kBmpChecksumBytes; ++i) sum = static_cast<std::uint8_t>(sum + s[i]);
    bmp.checksumOk = sum == 0;
    if (sum != 0) {
      Note(bmp, bmp_note::kChecksumBad,
           "the first " + Count(kBmpChecksumBytes) + " bytes of the BMP at " + Hex(*at) + " sum to " +
               HexByte(sum) + ", not 0x00",
           *at);
    }
  }
  if (layout.biosVersion && has(kBiosVersion, 4)) bmp.biosVersion = U32(s, kBiosVersion);

  bmp.init = layout.init;
  switch (layout.init) {
    case BmpInit::Unknown: break;
    case BmpInit::Table:
      if (has(layout.initOffset, 2)) bmp.initAt = *at + layout.initOffset;
      break;
    case BmpInit::Script:
    case BmpInit::TablePtr:
      bmp.initField = *at + layout.initOffset;
      if (has(layout.initOffset, 2)) {
        bmp.initAt =
            Target(bmp, U16(s, layout.initOffset), *bmp.initField, image.size(), bmp_note::kInitOutside,
                   layout.init == BmpInit::Script ? "init-script" : "init-script table");
      }
      break;
  }
  if (layout.signOn) {
    bmp.signOnField = *at + *layout.signOn;
    if (has(*layout.signOn, 2)) {
      bmp.signOnPointer = U16(s, *layout.signOn);
      const std::optional<std::size_t> target = Target(bmp, *bmp.signOnPointer, *bmp.signOnField,
                                                       image.size(), bmp_note::kSignOnOutside, "sign-on");
      if (bmp.whole() && bmp.checksumOk != false) bmp.signOn = target;
    }
  }
  return bmp;
}

PllWord DecodePllWord(std::uint32_t word, double crystalMhz) {
  PllWord w;
  w.word = word;
  w.m = static_cast<std::uint8_t>(word & 0xFF);
  w.n = static_cast<std::uint8_t>((word >> 8) & 0xFF);
  w.p = static_cast<std::uint8_t>((word >> 16) & 0x07);
  if (w.m != 0) w.mhz = crystalMhz * w.n / (w.m * static_cast<double>(1u << w.p));
  return w;
}

std::optional<PllClocks> FindPllClocks(std::span<const std::uint8_t> image, const Bmp& bmp) {
  if (bmp.major != 0 || !bmp.initAt) return std::nullopt;
  static constexpr std::array<std::uint8_t, 5> kCore = {0x79, 0x00, 0x05, 0x68, 0x00};
  static constexpr std::array<std::uint8_t, 5> kMem = {0x79, 0x04, 0x05, 0x68, 0x00};
  const std::optional<PllRecord> core = FindPllRecord(image, *bmp.initAt, kCore);
  if (!core) return std::nullopt;
  PllClocks clocks;
  clocks.scriptAt = *bmp.initAt;
  clocks.core = *core;
  clocks.mem = FindPllRecord(image, *bmp.initAt, kMem);
  return clocks;
}

}  // namespace ferrolune
