// SPDX-License-Identifier: MIT
// The BIOS's own "BMP" structure in NVIDIA images of 1997-2000, and the clocks that the
// original RIVA TNT's init script sets as PLL coefficients. Read-only: found by its signature
// FF 7F 'N' 'V' 00, read field by field with every read checked against the image's bytes
// (as the PCI data structure is), with a note for whatever keeps a field from being trusted.
// Nothing here is ever written back; the editor's fields and offsets do not depend on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/rom_header.h"

namespace ferrolune {

inline constexpr std::array<std::uint8_t, 5> kBmpSignature = {0xFF, 0x7F, 'N', 'V', 0x00};
// From version 1.0 on, the structure's first eight bytes sum to 0 modulo 256.
inline constexpr std::size_t kBmpChecksumBytes = 8;

// Stable machine codes of what keeps a BMP field from being trusted.
namespace bmp_note {
inline constexpr const char* kCut = "bmp_cut";                       // runs past the image's end
inline constexpr const char* kChecksumBad = "bmp_checksum_bad";      // first 8 bytes do not sum to 0
inline constexpr const char* kSignOnOutside = "bmp_signon_outside";  // sign-on pointer leads outside
inline constexpr const char* kInitOutside = "bmp_init_outside";      // init-script pointer leads outside
}  // namespace bmp_note

// Where the init scripts are, as the structure's version gives it.
enum class BmpInit {
  Unknown,   // not known for this version
  Script,    // version 0.x: a pointer to the one init script
  Table,     // versions 1.0-5.15: a table of script pointers inside the structure
  TablePtr,  // version 5.16 and later: a pointer to the table
};

struct Bmp {
  std::size_t offset = 0;  // of the signature, from the image start
  std::uint8_t major = 0;  // +5
  std::uint8_t minor = 0;  // +6
  // +10 to +13, as one little-endian word (shown like the version at 0x7C); not in 0.x,
  // whose init-script pointer lies there.
  std::optional<std::uint32_t> biosVersion;
  // The bytes this version's fields reach, and how many of them lie inside the image.
  std::size_t length = 0;
  std::size_t present = 0;
  // The first 8 bytes sum to 0 (1.0 and later, when present); nothing for 0.x.
  std::optional<bool> checksumOk;
  BmpInit init = BmpInit::Unknown;
  std::optional<std::size_t> initField;    // offset of the init-script pointer, when there is one
  std::optional<std::size_t> initAt;       // the init script (0.x) or table, when known and inside
  std::optional<std::size_t> signOnField;  // offset of the sign-on pointer, when known
  std::optional<std::uint16_t> signOnPointer;
  // The sign-on text the BIOS points to: only when the structure is whole, its checksum is
  // not wrong and the pointer leads inside the image.
  std::optional<std::size_t> signOn;
  std::vector<RomNote> notes;

  bool whole() const { return present == length; }
  // The version as every report shows it: major and minor in decimal, then the two bytes as
  // they stand at +5 and +6, "5.40 (bytes 05 28)".
  std::string versionText() const;
  bool operator==(const Bmp&) const = default;
};

// Finds the first BMP signature in `image` (the image's bytes, no more) and reads it.
// `vendor` and `device` are the image's PCI identifiers, which place the fields of version 0.x:
// on the RIVA TNT (0x10DE, 0x0020) the init-script pointer is at +0x0D and, in 0.1, the
// sign-on pointer at +0x11; on any other chip (the RIVA 128 of 0x12D2, whose fields are words
// at even offsets) the init-script pointer is at +0x0C and no sign-on pointer is read.
// Nothing when there is no signature.
std::optional<Bmp> ParseBmp(std::span<const std::uint8_t> image, std::uint16_t vendor, std::uint16_t device);

// "%x.%02x.%02x.%02x" of a little-endian version word, most significant byte first.
std::string BiosVersionText(std::uint32_t word);

// The crystals a RIVA TNT card may have; a strap read at boot says which, so an image
// carries a PLL coefficient word for each.
inline constexpr std::array<double, 2> kCrystalMhz = {13.5, 14.31818};
// The 13-byte init-script record of BMP 0.x: 0x79, a 32-bit register, two 32-bit PLL words.
inline constexpr std::size_t kPllRecordSize = 13;

// One PLL coefficient word: M bits 7-0, N bits 15-8, P bits 18-16.
struct PllWord {
  std::uint32_t word = 0;
  std::uint8_t m = 0;
  std::uint8_t n = 0;
  std::uint8_t p = 0;
  // crystal x N / (M x 2^P); nothing when M is 0.
  std::optional<double> mhz;
  bool operator==(const PllWord&) const = default;
};
PllWord DecodePllWord(std::uint32_t word, double crystalMhz);

struct PllRecord {
  std::size_t offset = 0;          // of the 0x79
  std::array<PllWord, 2> words{};  // for kCrystalMhz[0] and [1]
  bool operator==(const PllRecord&) const = default;
};

// The core and memory clocks of a BMP 0.x image's init script.
struct PllClocks {
  std::size_t scriptAt = 0;  // where the search started: the init script
  PllRecord core;
  std::optional<PllRecord> mem;
  bool operator==(const PllClocks&) const = default;
};

// Looks for the 13-byte core-clock record (79 00 05 68 00, then two PLL words) from the
// init script's start on, and the memory-clock record (79 04 05 68 00) likewise; each record
// lies whole inside `image`. Only for a BMP of version 0.x whose init script is known.
std::optional<PllClocks> FindPllClocks(std::span<const std::uint8_t> image, const Bmp& bmp);

}  // namespace ferrolune
