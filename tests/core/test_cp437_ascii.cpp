// SPDX-License-Identifier: MIT
// Code page 437 texts in ASCII for a terminal whose locale is not UTF-8.
#include "core/cp437_ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/cp437.h"

namespace ferrolune {
namespace {

bool IsPrintableAscii(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

TEST(Cp437Ascii, EveryByteHasPrintableAscii) {
  for (int b = 0; b < 256; ++b) {
    const std::string_view ascii = Cp437ByteToAscii(static_cast<uint8_t>(b));
    EXPECT_FALSE(ascii.empty()) << b;
    EXPECT_TRUE(IsPrintableAscii(ascii)) << b << ": " << ascii;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(ascii, std::string(1, static_cast<char>(b)));
    }
  }
}

TEST(Cp437Ascii, Texts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Caf\x82", "Cafe"},           // é
      {"\x80\x9A\xA5", "CUN"},       // Ç Ü Ñ
      {"\xC9\xCD\xBB", "+=+"},       // ╔═╗
      {"\xB3 \xC4 \xBA", "| - |"},   // │ ─ ║
      {"\xB0\xB1\xB2\xDB", "####"},  // shades, full block
      {"\x9C"
       "5",
       "L5"},                              // £5
      {"\xE1\xAB", "ss1/2"},               // ß ½
      {"BIOS\r\nV", "BIOS..V"},            // control glyphs
      {std::string("\x7F\xFF", 2), ". "},  // the house, the no-break space
  };
  for (const auto& [bytes, ascii] : cases) EXPECT_EQ(Cp437ToAscii(bytes), ascii) << bytes;
}

TEST(Cp437Ascii, Utf8WordsAndTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"searched 0x80–0x3FF", "searched 0x80-0x3FF"},  // en dash
      {"a — b", "a - b"},                              // em dash
      {"Café ╔═╗ £5", "Cafe +=+ L5"},                  // CP437 characters in UTF-8
      {"FL-200 VGA BIOS♪◙", "FL-200 VGA BIOS.."},
      {"日本", "??"},  // nothing in CP437
      {"plain\tascii\n", "plain\tascii\n"},
      {std::string("bad \xC3 byte", 10), "bad ? byte"},  // a cut sequence
      {std::string("\xFF\xFE", 2), "??"},
      {std::string("end \xE2\x80", 6), "end ??"},  // cut at the end of the text
  };
  for (const auto& [utf8, ascii] : cases) EXPECT_EQ(Utf8ToAscii(utf8), ascii) << utf8;
}

TEST(Cp437Ascii, AgreesWithTheUtf8Rendering) {
  // Any CP437 text shows the same in ASCII whether it goes there directly or through UTF-8.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToAscii(Cp437ToUtf8(all)), Cp437ToAscii(all));
}

}  // namespace
}  // namespace ferrolune
