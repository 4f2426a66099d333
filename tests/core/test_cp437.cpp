// SPDX-License-Identifier: MIT
#include "core/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace ferrolune {
namespace {

// Checks the code page 437 conversions both ways: single characters through Cp437ToUnicode and
// UnicodeToCp437, whole texts through Cp437ToUtf8 and Utf8ToCp437. The way back returns an
// optional, and one bad character empties the result for the whole text. NUL works in one
// direction only: byte 0 gives U+0000, which has no byte, so the round trips start at 1.
std::string AllBytesFrom1() {
  std::string bytes;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int b = 1; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

TEST(Cp437Table, EveryNonNulByteRoundTripsThroughItsCharacter) {
  for (int b = 1; b < 256; ++b) {
    const char32_t ch = Cp437ToUnicode(static_cast<uint8_t>(b));
    const auto back = UnicodeToCp437(ch);
    // Stops before the dereference below would read an empty optional.
    ASSERT_TRUE(back.has_value()) << "byte 0x" << std::hex << b;
    EXPECT_EQ(*back, b) << "byte 0x" << std::hex << b;
  }
}

TEST(Cp437Table, ShowsTheBootScreenGlyphs) {
  const struct {
    uint8_t byte;
    char32_t ch;
  } cases[] = {
      {0x00, U'\0'}, {0x01, U'☺'}, {0x0A, U'◙'}, {0x1F, U'▼'}, {0x41, U'A'},
      {0x7F, U'⌂'},  {0x82, U'é'}, {0x9E, U'₧'}, {0xB0, U'░'}, {0xC9, U'╔'},
      {0xE1, U'ß'},  {0xE6, U'µ'}, {0xF9, U'∙'}, {0xFA, U'·'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases) {
    // A uint8_t would stream as a character; the int prints as a hex number.
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.ch) << "byte 0x" << std::hex << int{c.byte};
  }
}

TEST(Cp437Table, RefusesCharactersWithoutAByte) {
  const char32_t refused[] = {
      U'\0',      // texts end at NUL, so it has no byte of its own
      U'\n',      // a control character: 0x0A shows ◙, not a line break
      U'\u007F',  // DEL: 0x7F shows ⌂
      U'€',      U'À', U'Ā', U'\U0001F600',
  };
  for (char32_t ch : refused) {
    EXPECT_FALSE(UnicodeToCp437(ch).has_value()) << "U+" << std::hex << uint32_t{ch};
  }
}

TEST(Cp437Text, ConvertsToUtf8OfEveryLength) {
  EXPECT_EQ(Cp437ToUtf8("Caf\x82 \xC9\xCD\xBB \x01"), "Café ╔═╗ ☺");
  EXPECT_EQ(Cp437ToUtf8(""), "");
}

TEST(Cp437Text, AllBytesRoundTripThroughUtf8) {
  const std::string bytes = AllBytesFrom1();
  const auto back = Utf8ToCp437(Cp437ToUtf8(bytes));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, bytes);
}

TEST(Cp437Text, EncodesTypedText) {
  EXPECT_EQ(Utf8ToCp437("Café ╔═╗ ☺ ½"), std::string("Caf\x82 \xC9\xCD\xBB \x01 \xAB"));
  EXPECT_EQ(Utf8ToCp437(""), std::string());
}

TEST(Cp437Text, RefusesTextWithAnUnmappableCharacter) {
  using namespace std::string_literals;
  // The s suffix keeps all three characters of "a\0b"; built from a plain pointer, the string
  // would end at "a" and convert without complaint.
  for (const std::string& text : {"price 5€"s, "ok \U0001F600"s, "a\0b"s, "line\n"s}) {
    EXPECT_FALSE(Utf8ToCp437(text).has_value()) << text;
  }
}

TEST(Cp437Text, RefusesACharacterCutOffByTheEndOfTheText) {
  // The bytes that would complete the character follow in memory but are not part of
  // the text, so a decoder that looks past its end would wrongly accept them.
  const std::string_view full = "Café ░";
  // The text is 9 bytes long. Cut at 4, é keeps only 0xC3; cut at 7 or 8, ░ keeps one or two of
  // its three bytes.
  for (size_t cut : {size_t{4}, full.size() - 2, full.size() - 1}) {
    EXPECT_FALSE(Utf8ToCp437(full.substr(0, cut)).has_value()) << "cut at " << cut;
  }
}

TEST(Cp437Text, RefusesMalformedUtf8) {
  // The overlong forms carry a valid value in too many bytes: 0xC1 0x81 yields 0x41, an 'A' that
  // would convert if the length went unchecked.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"stray continuation byte", "A\x80"},
      {"lead byte at the end", "A\xC3"},
      {"three-byte form cut short", "\xE2\x94"},
      {"continuation replaced by ASCII", "\xC3("},
      {"overlong two-byte form of 'A'", "\xC1\x81"},
      {"overlong three-byte form of '/'", "\xE0\x80\xAF"},
      {"overlong four-byte form", "\xF0\x82\x82\xAC"},
      {"UTF-16 surrogate", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"invalid byte 0xFF", "\xFF"},
      {"Latin-1 byte for é", "Caf\xE9"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Utf8ToCp437(c.bytes).has_value()) << c.what;
  }
}

}  // namespace
}  // namespace ferrolune
