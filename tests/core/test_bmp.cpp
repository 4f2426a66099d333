// SPDX-License-Identifier: MIT
// The BIOS's own BMP structure: each version's fields where that version keeps them, a note
// for whatever keeps one from being trusted, no read past the bytes given; and the RIVA TNT's
// 13-byte PLL records with the clocks their coefficients give.
#include "core/bmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/bmp_builder.h"
#include "support/image_builder.h"

namespace ferrolune {
namespace {

using testing::BmpBuilder;
using testing::ImageBuilder;
using B = testing::BmpLayout;

// Builds small BIOS images in memory, hands them to ParseBmp through Parse, and compares the
// returned Bmp, its notes included, with expectations written out by hand. Images come from the
// support builders, from Lone for a BMP of a chosen version, or from raw bytes for cut and filler
// cases. The PLL tests work in two stages: DecodePllWord is checked alone on single words, then
// FindPllClocks is given an image together with the Bmp parsed from that same image, since the
// search starts at the script the Bmp points to.
constexpr uint16_t kNvidia = 0x10DE;

// An image of NVIDIA's unless another vendor is given.
std::optional<Bmp> Parse(const std::vector<uint8_t>& image, uint16_t device, uint16_t vendor = kNvidia) {
  // The device comes before the vendor in Parse so that the vendor can default, while ParseBmp
  // takes the vendor first. Both are uint16_t, so swapping them would still compile.
  return ParseBmp(image, vendor, device);
}

// 512 zero bytes with a BMP of `major`.`minor` at 0x100, its checksum made right.
std::vector<uint8_t> Lone(uint8_t major, uint8_t minor, int signOnField = -1, uint16_t signOn = 0,
                          int initField = -1, uint16_t init = 0) {
  ImageBuilder b(0x01);
  BmpBuilder bmp(b, 0x100, major, minor);
  bmp.biosVersion(0x01020304);
  // A negative field offset means the word is not written. Offsets count from the BMP's start, so
  // 0x18 puts the word at 0x118 of the image.
  if (signOnField >= 0) bmp.word(signOnField, signOn);
  if (initField >= 0) bmp.word(initField, init);
  bmp.fixChecksum();
  // The cut to 512 bytes sets the image's end at 0x1FF, which the notes about pointers leading
  // outside the image quote.
  return testing::Head(b.build(), 512);
}

TEST(Bmp, EachVersionIsReadWhereItKeepsItsFields) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    uint16_t vendor;
    uint16_t device;
    std::size_t offset;
    std::string version;
    std::optional<std::string> biosVersion;
    // Empty when the version has no checksum to judge, which differs from false, a checksum that
    // is wrong.
    std::optional<bool> checksumOk;
    // Tells how initAt was reached: a pointer to one script, a table inside the BMP itself, a
    // pointer to a table, or not known.
    BmpInit init;
    std::optional<std::size_t> initAt;
    // The word as stored in the BMP, kept even when it cannot be followed; signOn is set only when
    // it was.
    std::optional<std::uint16_t> signOnPointer;
    std::optional<std::size_t> signOn;  // followed
  };
  // Several rows fill a word that must be ignored or read differently. Version 3.1 has 0x1A0 at
  // +0x18, where 2.1 keeps its sign-on pointer, yet no pointer is expected. Version 0.1 is read in
  // the RIVA TNT's way only when both vendor and device match, so two rows change one of them
  // each. An inline table gives an address within the BMP (1.1: 0x100 + 14 = 0x10E), while 5.16
  // gives the value stored at +75, 0x1C0.
  const std::vector<Case> cases = {
      {"TNT2/Vanta, 2.1: sign-on pointer at +0x18, init-script table at +18", testing::VantaImage(), kNvidia,
       0x002C, B::kBmp, "2.1 (bytes 02 01)", "2.05.11.20", true, BmpInit::Table, B::kBmp + 18, 0xA2, 0xA2},
      {"TNT2 M64, 5.6: sign-on pointer at +0x1E", testing::M64Image(), kNvidia, 0x002D, B::kBmp,
       "5.6 (bytes 05 06)", "2.05.20.02", true, BmpInit::Table, B::kBmp + 18, B::kM64Text, B::kM64Text},
      {"RIVA TNT, 0.1: init script pointer at +0x0D, sign-on pointer at +0x11, no BIOS version or checksum",
       testing::TntImage(), kNvidia, 0x0020, B::kTntBmp, "0.1 (bytes 00 01)", std::nullopt, std::nullopt,
       BmpInit::Script, B::kScript, B::kTntText, B::kTntText},
      {"RIVA 128, 0.1 of 0x12D2: init script pointer at +0x0C; +0x11 straddles two words, no sign-on pointer",
       testing::Riva128Image(), testing::kSgsNvidia, 0x0018, B::kRiva128Bmp, "0.1 (bytes 00 01)",
       std::nullopt, std::nullopt, BmpInit::Script, B::kRiva128Script, std::nullopt, std::nullopt},
      {"0.1 of NVIDIA's on another chip: init script pointer at +0x0C, no sign-on pointer",
       Lone(0, 1, 0x11, 0x1A0, 0x0C, 0x180), kNvidia, 0x0018, 0x100, "0.1 (bytes 00 01)", std::nullopt,
       std::nullopt, BmpInit::Script, 0x180, std::nullopt, std::nullopt},
      {"0.1 of another vendor with the RIVA TNT's device number: as on another chip",
       Lone(0, 1, 0x11, 0x1A0, 0x0C, 0x180), testing::kSgsNvidia, 0x0020, 0x100, "0.1 (bytes 00 01)",
       std::nullopt, std::nullopt, BmpInit::Script, 0x180, std::nullopt, std::nullopt},
      {"1.1: init-script table at +14, sign-on pointer not known", Lone(1, 1), kNvidia, 0x0028, 0x100,
       "1.1 (bytes 01 01)", "1.02.03.04", true, BmpInit::Table, 0x100 + 14, std::nullopt, std::nullopt},
      {"3.1: sign-on pointer not known", Lone(3, 1, 0x18, 0x1A0), kNvidia, 0x0028, 0x100, "3.1 (bytes 03 01)",
       "1.02.03.04", true, BmpInit::Table, 0x100 + 18, std::nullopt, std::nullopt},
      {"5.16: init-script table by the pointer at +75", Lone(5, 16, -1, 0, 75, 0x1C0), kNvidia, 0x0028, 0x100,
       "5.16 (bytes 05 10)", "1.02.03.04", true, BmpInit::TablePtr, 0x1C0, std::nullopt, std::nullopt},
      {"5.40: the minor byte 0x28 shown in decimal beside its bytes", Lone(5, 0x28, -1, 0, 75, 0x1C0),
       kNvidia, 0x0028, 0x100, "5.40 (bytes 05 28)", "1.02.03.04", true, BmpInit::TablePtr, 0x1C0,
       std::nullopt, std::nullopt},
      {"6.0: only the version", Lone(6, 0), kNvidia, 0x0028, 0x100, "6.0 (bytes 06 00)", std::nullopt,
       std::nullopt, BmpInit::Unknown, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Bmp> bmp = Parse(c.image, c.device, c.vendor);
    ASSERT_TRUE(bmp.has_value());
    EXPECT_EQ(bmp->offset, c.offset);
    EXPECT_EQ(bmp->versionText(), c.version);
    // The version is turned into text only when there is one, so a missing version compares equal
    // to std::nullopt instead of being dereferenced.
    EXPECT_EQ(
        bmp->biosVersion ? std::optional<std::string>(BiosVersionText(*bmp->biosVersion)) : std::nullopt,
        c.biosVersion);
    EXPECT_EQ(bmp->checksumOk, c.checksumOk);
    EXPECT_EQ(bmp->init, c.init);
    EXPECT_EQ(bmp->initAt, c.initAt);
    EXPECT_EQ(bmp->signOnPointer, c.signOnPointer);
    EXPECT_EQ(bmp->signOn, c.signOn);
    // A field whose place is not known for a version neither makes the structure incomplete nor
    // adds a note, so even the 6.0 row must pass here.
    EXPECT_TRUE(bmp->whole());
    EXPECT_TRUE(bmp->notes.empty()) << bmp->notes[0].text;
  }
  EXPECT_EQ(Parse(testing::ValidImage(), 0x0028), std::nullopt);  // no signature, no BMP
}

TEST(Bmp, WhatKeepsAFieldFromBeingTrustedIsNoted) {
  std::vector<uint8_t> badSum = testing::M64Image();
  // Byte +7 is the last of the eight that are summed, so raising it by one turns the sum from 0x00
  // to 0x01, as the note says.
  ++badSum[B::kBmp + 7];
  // A BMP 2.1 whose fields run 10 bytes past the end of a 512-byte image.
  std::vector<uint8_t> cut = Lone(2, 1, 0x18, 0x1A0);
  // The new size is 0x110, which leaves 16 of the BMP's 26 bytes. The eight checksummed bytes are
  // all there, so the cut is the only note, but the sign-on word at +0x18 is gone.
  cut.resize(0x100 + 0x1A - 10);
  // The signature starts at 3 and takes five bytes; the major version 0x02 at 8 is the last byte
  // and the minor is absent, hence 6 of 7 bytes.
  const std::vector<uint8_t> versionCut = {0x55, 0xAA, 0x01, 0xFF, 0x7F, 'N', 'V', 0x00, 0x02};
  // A sign-on pointer of 0 gets the same note as one past the end. The last row shows that the
  // pointers are judged separately: its init-script pointer leads outside, yet the sign-on pointer
  // is still followed.
  const struct {
    const char* name;
    std::vector<uint8_t> image;
    uint16_t device;
    std::vector<std::pair<std::string, std::string>> notes;
    std::optional<std::uint16_t> signOnPointer;
    std::optional<std::size_t> followed;  // only a whole structure's, with no wrong checksum
  } cases[] = {
      {"a wrong checksum: the sign-on pointer is read, not followed",
       badSum,
       0x002D,
       {{"bmp_checksum_bad", "the first 8 bytes of the BMP at 0x72 sum to 0x01, not 0x00"}},
       B::kM64Text,
       std::nullopt},
      {"cut off by the image's end",
       cut,
       0x0028,
       {{"bmp_cut",
         "the BMP at 0x100 is cut off by the image's end at 0x110: 16 of the 26 bytes that the fields of "
         "its version 2.1 (bytes 02 01) take are present"}},
       std::nullopt,
       std::nullopt},
      {"cut off inside its version",
       versionCut,
       0x0028,
       {{"bmp_cut",
         "the BMP at 0x3 is cut off by the image's end at 0x9: 6 of the 7 bytes up to its version are "
         "present"}},
       std::nullopt,
       std::nullopt},
      {"a sign-on pointer past the image",
       Lone(5, 6, 0x1E, 0x0200),
       0x0028,
       {{"bmp_signon_outside",
         "the BMP's sign-on pointer 0x0200 (at 0x11E) leads outside the image (0x0 to 0x1FF)"}},
       0x0200,
       std::nullopt},
      {"a sign-on pointer of 0",
       Lone(2, 1, 0x18, 0),
       0x0028,
       {{"bmp_signon_outside",
         "the BMP's sign-on pointer 0x0000 (at 0x118) leads outside the image (0x0 to 0x1FF)"}},
       0x0000,
       std::nullopt},
      {"an init-script pointer past the image",
       Lone(0, 1, 0x11, 0x1A0, 0x0D, 0x8000),
       0x0020,
       {{"bmp_init_outside",
         "the BMP's init-script pointer 0x8000 (at 0x10D) leads outside the image (0x0 to 0x1FF)"}},
       0x1A0,
       0x1A0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Bmp> bmp = Parse(c.image, c.device);
    ASSERT_TRUE(bmp.has_value());
    std::vector<std::pair<std::string, std::string>> notes;
    for (const RomNote& n : bmp->notes) notes.emplace_back(n.code, n.text);
    // The whole list is compared, so an extra note fails the case just as a missing or reworded
    // one does.
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(bmp->signOnPointer, c.signOnPointer);
    EXPECT_EQ(bmp->signOn, c.followed);
  }
}

TEST(Bmp, EveryPrefixStaysInsideTheBytesGiven) {
  const std::vector<uint8_t> full = testing::M64Image();
  // With the BMP at 0x72, the signature is complete from n = 0x77 and the fields from n = 0x92, so
  // the range crosses both limits.
  for (std::size_t n = 0; n <= 0x100; ++n) {
    SCOPED_TRACE(n);
    // A copy of exactly n bytes, so a sanitizer build sees any read past them.
    const std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<long>(n));
    const std::optional<Bmp> bmp = Parse(prefix, 0x002D);
    if (n < B::kBmp + 5) {
      EXPECT_EQ(bmp, std::nullopt);
      continue;
    }
    ASSERT_TRUE(bmp.has_value());
    EXPECT_LE(bmp->present, n - bmp->offset);
    // The sign-on pointer of version 5.6 is a word at +0x1E, so the fields end at +0x20.
    EXPECT_EQ(bmp->whole(), n >= B::kBmp + 0x20u);
    EXPECT_EQ(!bmp->notes.empty() && bmp->notes[0].code == "bmp_cut", !bmp->whole());
    // The pointer can be present while the text it leads to is not, so signOn may be empty even
    // for a whole structure; when set, it must lie inside the prefix.
    if (bmp->signOn) {
      EXPECT_TRUE(bmp->whole());
      EXPECT_LT(*bmp->signOn, n);
    }
  }
}

TEST(Bmp, TheSignatureIsFoundFirstWhereverItStandsAmongFillerBytes) {
  // Filler of 0xFF and 0x00 with near misses (the signature's first byte, or its first
  // bytes, without the rest), and the signature at the start, in the middle, one byte
  // before the end and right at the end; the first one is taken.
  for (const uint8_t filler : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x7F}}) {
    for (const std::size_t size : {std::size_t{5}, std::size_t{6}, std::size_t{4096}}) {
      for (std::size_t at = 0; at + 5 <= size; at += (at < 8 || at + 12 > size) ? 1 : 997) {
        SCOPED_TRACE("filler " + std::to_string(filler) + ", size " + std::to_string(size) + ", at " +
                     std::to_string(at));
        std::vector<uint8_t> image(size, filler);
        // A miss takes three bytes, and the condition leaves at least two filler bytes between it
        // and the signature, so the two never touch.
        for (std::size_t miss = 1; miss + 4 < at; miss += 7) {
          image[miss] = 0xFF;
          image[miss + 1] = 0x7F;
          image[miss + 2] = 'N';  // "FF 7F N" then no 'V'
        }
        const uint8_t signature[] = {0xFF, 0x7F, 'N', 'V', 0x00};
        std::copy(std::begin(signature), std::end(signature), image.begin() + static_cast<long>(at));
        // A second signature follows directly when there is room, so a search that returned a
        // later match would give at + 5 and fail. It also fills the version bytes, which does not
        // matter because only the offset is compared.
        if (at + 10 <= size) {
          std::copy(std::begin(signature), std::end(signature), image.begin() + static_cast<long>(at + 5));
        }
        const std::optional<Bmp> bmp = Parse(image, 0);
        ASSERT_TRUE(bmp.has_value());
        EXPECT_EQ(bmp->offset, at);
      }
      std::vector<uint8_t> none(size, filler);
      none[size - 1] = 0xFF;  // a first byte with no room for the rest
      EXPECT_EQ(Parse(none, 0), std::nullopt) << size;
    }
  }
}

TEST(Pll, CoefficientsGiveTheClock) {
  // M is bits 0 to 7, N bits 8 to 15 and P bits 16 to 18; the clock is crystal * N / M / 2^P. For
  // 0x00016406 that is 13.5 * 100 / 6 / 2 = 112.5 MHz. M = 0 gives no clock rather than a division
  // by zero.
  const struct {
    uint32_t word;
    double crystal;
    uint8_t m, n, p;
    std::optional<double> mhz;
  } cases[] = {
      {0x00019C0B, 13.5, 11, 156, 1, 13.5 * 156 / 22},
      {0x0001920B, 14.31818, 11, 146, 1, 14.31818 * 146 / 22},
      {0x00016406, 13.5, 6, 100, 1, 112.5},
      {0x00000101, 13.5, 1, 1, 0, 13.5},
      {0x00FF0101, 13.5, 1, 1, 7, 13.5 / 128},  // bits above 18 are not P
      {0x00019C00, 13.5, 0, 156, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const PllWord w = DecodePllWord(c.word, c.crystal);
    EXPECT_EQ(w.word, c.word);
    EXPECT_EQ(w.m, c.m);
    EXPECT_EQ(w.n, c.n);
    EXPECT_EQ(w.p, c.p);
    ASSERT_EQ(w.mhz.has_value(), c.mhz.has_value());
    if (c.mhz) {
      // EXPECT_DOUBLE_EQ allows a few units in the last place, so the order of multiplying and
      // dividing in the decoder need not match the expression in the table.
      EXPECT_DOUBLE_EQ(*w.mhz, *c.mhz);
    }
  }
}

TEST(Pll, TheRecordsAreFoundFromTheInitScriptOn) {
  const std::vector<uint8_t> tnt = testing::TntImage();
  const std::optional<Bmp> bmp = Parse(tnt, 0x0020);
  ASSERT_TRUE(bmp.has_value());
  const std::optional<PllClocks> clocks = FindPllClocks(tnt, *bmp);
  ASSERT_TRUE(clocks.has_value());
  EXPECT_EQ(clocks->scriptAt, static_cast<std::size_t>(B::kScript));
  EXPECT_EQ(clocks->core.offset, static_cast<std::size_t>(B::kCorePll));
  // The two words belong to different crystals: 13.5 * 156 / 22 is 95.727 for the first, and
  // 14.31818 * 146 / 22 is 95.021 for the second.
  EXPECT_EQ(clocks->core.words[0].word, 0x00019C0Bu);
  EXPECT_EQ(clocks->core.words[1].word, 0x0001920Bu);
  EXPECT_NEAR(*clocks->core.words[0].mhz, 95.727, 0.001);
  EXPECT_NEAR(*clocks->core.words[1].mhz, 95.021, 0.001);
  // The memory record is optional while the core record is a plain member, so its presence is
  // asserted before it is dereferenced.
  ASSERT_TRUE(clocks->mem.has_value());
  EXPECT_EQ(clocks->mem->offset, static_cast<std::size_t>(B::kMemPll));
  EXPECT_NEAR(*clocks->mem->words[0].mhz, 112.5, 0.001);
  EXPECT_NEAR(*clocks->mem->words[1].mhz, 112.5, 0.001);

  struct Case {
    const char* name;
    std::vector<uint8_t> image;
  };
  // A core record before the script is not in it; one cut by the image's end is not whole.
  ImageBuilder before = testing::TntBuilder();
  // Clearing the first byte of the builder's own core record leaves the one at 0x7B00 as the only
  // candidate.
  before.put(B::kCorePll, {0x00}).put(0x7B00, {0x79, 0x00, 0x05, 0x68, 0x00, 0x0B, 0x9C, 0x01, 0x00});
  ImageBuilder cut = testing::TntBuilder();
  // From 0x7FF8 to the image's end at 0x8000 there is room for 8 of the record's 13 bytes, so even
  // its first word lacks a byte.
  cut.put(B::kCorePll, {0x00}).put(0x7FF8, {0x79, 0x00, 0x05, 0x68, 0x00, 0x0B, 0x9C, 0x01});
  for (const Case& c : {Case{"before the script", testing::Head(before.build(), 32768)},
                        Case{"cut by the image's end", testing::Head(cut.build(), 32768)}}) {
    SCOPED_TRACE(c.name);
    // Without a core record the whole result is empty.
    EXPECT_EQ(FindPllClocks(c.image, *Parse(c.image, 0x0020)), std::nullopt);
  }
  // A BMP of another version holds its clocks in the 7-byte form: no PLL record is read.
  EXPECT_EQ(FindPllClocks(testing::M64Image(), *Parse(testing::M64Image(), 0x002D)), std::nullopt);
}

}  // namespace
}  // namespace ferrolune
