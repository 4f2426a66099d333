// SPDX-License-Identifier: MIT
// The ROM report's words, shared by `ferrolune-cli info` and the "ROM and bytes" window: the
// caption padding, and the style that shows texts in ASCII for a terminal that is not UTF-8.
// The report's lines themselves are checked through the recorded output of the command-line
// tool and the window's tests.
#include "core/rom_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "os/plain_words.h"
#include "support/rom_fixtures.h"

namespace ferrolune {
namespace {

// Offsets and bytes in notes are written as printf's "0x%0*llX" writes them.
TEST(RomText, HexWordsAreUppercaseWithAtLeastTheDigitsAsked) {
  for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{0x1C}, std::uint64_t{0x5C0},
                                    std::uint64_t{0xFFFF}, std::uint64_t{0x10000}, ~std::uint64_t{0}}) {
    for (const int digits : {0, 1, 2, 4, 8, 17}) {
      char expected[32];
      std::snprintf(expected, sizeof expected, "0x%0*llX", digits, static_cast<unsigned long long>(value));
      EXPECT_EQ(words::Hex(value, digits), expected) << value << " " << digits;
    }
  }
}

TEST(RomText, CaptionsArePaddedTo21Columns) {
  const struct {
    std::string_view caption;
    std::string line;
  } cases[] = {
      {"", "                       v\n"},
      {"BMP", "  BMP                  v\n"},
      {"Device ID, low byte", "  Device ID, low byte  v\n"},     // 19 characters
      {"123456789012345678901", "  123456789012345678901 v\n"},  // 21: one space
      {"a caption of 25 letters!!", "  a caption of 25 letters!! v\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(CaptionLine(c.caption, "v"), c.line) << c.caption;
}

// An en dash in UTF-8, as reasons write a range: "0x80–0x3FF".
constexpr std::string_view kDash = "\xE2\x80\x93";
const std::string kRange = "0x80" + std::string(kDash) + "0x3FF";

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

TEST(RomText, TheStyleShowsTextsInUtf8OrAscii) {
  const TextStyle utf8{.utf8 = true};
  const TextStyle ascii{.utf8 = false};
  EXPECT_EQ(utf8.cp437("Caf\x82"), "Caf\xC3\xA9");
  EXPECT_EQ(ascii.cp437("Caf\x82"), "Cafe");
  EXPECT_EQ(utf8.words(kRange), kRange);
  EXPECT_EQ(ascii.words(kRange), "0x80-0x3FF");
}

// The reason and the notes are the words the style shows: a reason with a dash reads in
// ASCII with '-', and nothing else of the report changes.
TEST(RomText, TheReportShowsReasonsAndNotesInTheStyle) {
  const ExaminedImage image = ExamineImage(testing::roms::TntRecordsPast0x3FF());
  ASSERT_FALSE(image.understood());
  const std::string utf8 = RomReportText(image, TextStyle{.utf8 = true});
  const std::string ascii = RomReportText(image, TextStyle{.utf8 = false});
  EXPECT_NE(utf8.find(kRange), std::string::npos) << utf8;
  EXPECT_TRUE(IsAscii(ascii)) << ascii;
  std::string dashes = utf8;
  for (std::size_t at; (at = dashes.find(kDash)) != std::string::npos;) dashes.replace(at, kDash.size(), "-");
  EXPECT_EQ(ascii, dashes);
  EXPECT_EQ(utf8.rfind("  Reason               ", 0), 0u) << utf8;
}

}  // namespace
}  // namespace ferrolune
