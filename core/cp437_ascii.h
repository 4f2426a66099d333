// SPDX-License-Identifier: MIT
// Code page 437 text for a terminal that cannot show it: when the locale's character set is
// not UTF-8, texts are shown in plain ASCII. Letters lose their accents, box drawing
// becomes + - | =, shades and blocks #, the control glyphs a dot. JSON always keeps UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ferrolune {

// The ASCII shown for one CP437 byte: one to three characters, never empty.
std::string_view Cp437ByteToAscii(uint8_t byte);

// Whole texts of CP437 bytes.
std::string Cp437ToAscii(std::string_view bytes);

// A UTF-8 text (a message, a CP437 text already in UTF-8) in ASCII: a character code page
// 437 has goes as its byte does, a dash as '-', anything else and every malformed byte as
// '?'.
std::string Utf8ToAscii(std::string_view utf8);

}  // namespace ferrolune
