// SPDX-License-Identifier: MIT
// The ROM report in words, as `ferrolune-cli info` prints it and the "ROM and bytes" window
// shows it: why an image is not understood, the BIOS's own BMP structure, each image of the
// option-ROM chain with its header, PCI data structure, checksum and notes, then the chain.
// One text for both programs; only how texts are shown differs (a terminal that is not UTF-8
// gets ASCII).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/bmp.h"
#include "core/image_examine.h"

namespace ferrolune {

// How the report shows the texts it did not make itself: CP437 bytes of the image, and words
// in UTF-8 (reasons and notes, which may hold a dash such as "0x80–0x3FF").
struct TextStyle {
  bool utf8 = true;  // false: in ASCII (see core/cp437_ascii.h)

  std::string cp437(std::string_view bytes) const;
  std::string words(std::string_view utf8Words) const;
};

// A caption line of the report: two spaces, the caption padded to 21 columns (one space
// after a longer one), the value, a newline.
std::string CaptionLine(std::string_view caption, std::string_view value);

// "BIOS version and sign-on: read from fixed offsets of an image that is not understood",
// or "" when no field of the image was read from a fixed offset.
std::string UnverifiedText(const ExaminedImage& image);
// The fields of ExaminedImage::unverified() in words: "BIOS version and sign-on".
std::string UnverifiedNames(const std::vector<const char*>& fields);
// What the window says of each such field: "Unverified: read from a fixed offset of an image
// that is not understood".
inline constexpr const char* kUnverifiedFieldWords =
    "Unverified: read from a fixed offset of an image that is not understood";

// "95.73 MHz with a 13.5 MHz crystal, 95.02 MHz with a 14.31818 MHz crystal (PLL record at
// 0x7C4B); read-only"
std::string PllClockText(const PllRecord& record, bool editable);

// The "Unverified" line, or "" (see UnverifiedText).
std::string UnverifiedLine(const ExaminedImage& image);

// The "Core clock" and "Memory clock" lines of the RIVA TNT's PLL records, or "" when the
// image holds none.
std::string PllClockLines(const ExaminedImage& image);

// The report's lines: "Reason" and "Reason code" for an image that is not understood, the
// "BMP" line with its init scripts, sign-on pointer and notes, a "ROM image N" line for each
// image of the chain with its PCI data and code, and the "ROM chain" line with its notes.
std::string RomReportText(const ExaminedImage& image, const TextStyle& style);

}  // namespace ferrolune
