// SPDX-License-Identifier: MIT
// Code page 437, the character set the adapter prints at boot: control texts carry bytes,
// and the window shows them through this table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrolune {

// The Unicode character shown for a byte (0x01-0x1F and 0x7F as their CP437 glyphs).
char32_t Cp437ToUnicode(uint8_t byte);
// The byte for a character, or nothing when CP437 has none. NUL has none: texts end there.
std::optional<uint8_t> UnicodeToCp437(char32_t ch);

// Whole texts, bytes <-> UTF-8. The reverse fails when any character has no CP437 byte.
std::string Cp437ToUtf8(std::string_view bytes);
std::optional<std::string> Utf8ToCp437(std::string_view utf8);

}  // namespace ferrolune
