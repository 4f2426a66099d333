// SPDX-License-Identifier: MIT
// An image file examined whole: the buffer it gives the decoder is the one Open gives, the
// reason is in words about the file, and the located fields lie where the fields are.
#include "core/image_examine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/image_files.h"
#include "support/bmp_builder.h"
#include "support/files.h"
#include "support/image_builder.h"
#include "support/rom_builder.h"
#include "support/rom_fixtures.h"

namespace ferrolune {
namespace {

using testing::Head;
using testing::ImageBuilder;
using testing::PcirFields;
using testing::RomBuilder;
using testing::ValidBuilder;
using testing::ValidImage;
using L = testing::ValidLayout;

// The bytes of a file as the window's Open has always left them in its buffer: 0xFF, then
// the file's first 65,536 bytes; the signature is the file's own first two bytes.
std::vector<uint8_t> AsOpenReads(const std::vector<uint8_t>& file, bool& signature) {
  std::vector<uint8_t> buff(kBuffSize, 0xFF);
  std::copy_n(file.begin(), std::min(file.size(), buff.size()), buff.begin());
  signature = file.size() >= 2 && file[0] == 0x55 && file[1] == 0xAA;
  return buff;
}

TEST(ExaminedImage, GivesTheDecoderTheBufferOpenGives) {
  std::vector<uint8_t> longer = ValidImage();
  longer.resize(100000, 0x33);
  // The PCI data structure gives the chain's first image one block, the length byte more:
  // the image's sum is then not the chain's.
  std::vector<uint8_t> pciShorter = ValidImage(0x04);
  pciShorter[L::kPci + 0x10] = 0x01;
  pciShorter[L::kPci + 0x11] = 0x00;
  pciShorter[0x18] = L::kPci;  // the pointer the chain follows
  ASSERT_EQ(ParseRomChain(pciShorter).images.at(0).length, 512u);
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x55}},
      {"signature only", {0x55, 0xAA}},
      {"an image shorter than its length byte", Head(ValidImage(0x02), 600)},
      {"a 512-byte image", Head(ValidImage(), 512)},
      {"exactly 64 KiB", ValidImage(0x80)},
      {"longer than 64 KiB", longer},
      {"no signature", std::vector<uint8_t>(700, 0x41)},
      {"a PCI image length shorter than the length byte's", pciShorter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool signature = false;
    const std::vector<uint8_t> opened = AsOpenReads(c.file, signature);
    const ExaminedImage in = ExamineImage(c.file);
    EXPECT_TRUE(std::ranges::equal(in.buffer(), opened));
    EXPECT_EQ(in.signature, signature);
    EXPECT_TRUE(std::ranges::equal(in.file(), c.file));  // every byte kept, also past 64 KiB
    EXPECT_EQ(in.chain, ParseRomChain(c.file));
    if (signature) {
      EXPECT_EQ(in.decoded, DecodeImage(ImageBytes(opened.data(), kBuffSize)));
    }
    const bool sized = signature && in.decoded.passed(DecodeStep::Length);
    if (sized) {
      EXPECT_EQ(in.imageSum, ByteSum(opened.data(), in.decoded.at.bufsize));
    }
    // Judged only when the file holds the whole image, not the 0xFF the buffer adds.
    const bool whole = sized && c.file.size() >= static_cast<std::size_t>(in.decoded.at.bufsize);
    EXPECT_EQ(in.checksumOk(), whole && ByteSum(opened.data(), in.decoded.at.bufsize) == 0);
  }
}

// One verdict a report: the image's checksum as the decode sees it and the chain's first
// image agree, judged over the length byte's bytes (what the PC's BIOS sums), and neither is
// judged on bytes the file does not hold.
TEST(ExaminedImage, ChecksumVerdictsAgree) {
  using testing::roms::NvidiaBuilder;
  using testing::roms::NvidiaImage;
  // Length byte 0x44 (34,816 bytes), PCI image length 0x40 (32,768): the checksum makes the
  // length byte's bytes sum to 0.
  const std::vector<uint8_t> longByte =
      Head(NvidiaBuilder(0x44).u16(L::kPci + 0x10, 0x40).fixChecksum().build(), 34816);
  // Length byte 0x01 (512), PCI image length 2 (1,024), 1,024 bytes: the first 512 sum to 0.
  const std::vector<uint8_t> shortByte =
      Head(NvidiaBuilder(0x01).u16(L::kPci + 0x10, 0x02).fixChecksum().build(), 1024);
  std::vector<uint8_t> wrong = NvidiaImage();
  wrong[0x100] ^= 1;
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    std::optional<bool> verdict;  // the decoded image's and the first chain image's
    std::size_t checksumLength;   // of the first chain image
    std::size_t chainLength;
  } cases[] = {
      {"a whole image", NvidiaImage(), true, 512, 512},
      {"a wrong checksum", wrong, false, 512, 512},
      {"32 KiB of a 64 KiB image", Head(NvidiaImage(0x80), 32768), std::nullopt, 65536, 65536},
      {"length byte above the PCI image length", longByte, true, 34816, 32768},
      {"length byte below the PCI image length", shortByte, true, 512, 1024},
      {"length byte past the end of the file, PCI length inside it",
       Head(NvidiaBuilder(0x40).u16(L::kPci + 0x10, 0x01).fixChecksum().build(), 512), std::nullopt, 32768,
       512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ExaminedImage in = ExamineImage(c.file);
    ASSERT_TRUE(in.understood());
    ASSERT_FALSE(in.chain.images.empty());
    const RomImage& first = in.chain.images[0];
    EXPECT_EQ(in.checksumVerdict(), c.verdict);
    EXPECT_EQ(first.checksumVerdict(), c.verdict);
    EXPECT_EQ(first.checksumLength, c.checksumLength);
    EXPECT_EQ(first.length, c.chainLength);
    const bool badNote = std::any_of(first.notes.begin(), first.notes.end(),
                                     [](const RomNote& n) { return n.code == "checksum_bad"; });
    EXPECT_EQ(badNote, c.verdict == false);
  }
  // Length byte 0: no bytes and no checksum byte, so nothing to judge (not "correct").
  const ExaminedImage none = ExamineImage(Head(NvidiaBuilder(0x01).put(2, {0x00}).build(), 512));
  ASSERT_TRUE(none.decoded.passed(DecodeStep::Length));
  EXPECT_EQ(none.checksumVerdict(), std::nullopt);
}

TEST(ExaminedImage, ReasonSpeaksOfTheFile) {
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    std::string code;
    std::string detail;
  } cases[] = {
      {"empty", {}, "no_signature", "no 0x55 0xAA signature at offset 0: the file is empty"},
      {"one byte",
       {0x55},
       "no_signature",
       "no 0x55 0xAA signature at offset 0: the file is only 1 byte long (0x55)"},
      {"two bytes",
       {0xAA, 0x55},
       "no_signature",
       "no 0x55 0xAA signature at offset 0: the image starts 0xAA 0x55"},
      {"the signature alone",
       {0x55, 0xAA},
       "file_too_short",
       "the file ends before the length byte (2 bytes)"},
      {"no core clock", Head(ValidBuilder().put(L::kCore, {0x00}).build(), 512), "no_core_clock",
       "no core-clock record (bytes 79 00 05 68 00) in the searched 0x80–0x3FF or anywhere "
       "else in the 65,536 bytes"},
      {"understood", Head(ValidImage(), 512), "understood", ""},
      // The search ran over the filler past the file's end: the file's length is the reason.
      {"3 bytes of an 8,192-byte image",
       {0x55, 0xAA, 0x10},
       "no_nvidia_pci",
       "no \"PCIR\" below 0x1F00 (image length 8,192 minus 256): the file is only 3 bytes long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ExaminedImage in = ExamineImage(c.file);
    EXPECT_EQ(in.reason.code, c.code);
    EXPECT_EQ(in.reason.detail, c.detail);
  }
}

// A field the decode reached but whose bytes lie past the file's end has no value: it
// would be the buffer's 0xFF filler.
TEST(ExaminedImage, FieldsPastTheFilesEndShowNothing) {
  const FieldRow& word54 = *FindField("word54");
  const FieldRow& word56 = *FindField("word56");
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    bool word54, word56;
  } cases[] = {
      {"3 bytes", {0x55, 0xAA, 0x10}, false, false},
      {"ending inside the word at 0x56", Head(ValidImage(), 0x57), true, false},
      {"ending after it", Head(ValidImage(), 0x58), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ExaminedImage in = ExamineImage(c.file);
    ASSERT_TRUE(in.decoded.passed(DecodeStep::Length));
    EXPECT_EQ(in.shows(word54), c.word54);
    EXPECT_EQ(in.shows(word56), c.word56);
  }
  // A longer input read only in part holds them.
  EXPECT_TRUE(ExamineImage(Head(ValidImage(), 0x57), true).shows(word56));
}

TEST(ExaminedImage, ACutInputIsNotedOnTheChain) {
  const ExaminedImage whole = ExamineImage(Head(ValidImage(), 512), false);
  EXPECT_TRUE(std::none_of(whole.chain.notes.begin(), whole.chain.notes.end(),
                           [](const RomNote& n) { return n.code == "input_cut"; }));
  const ExaminedImage cut = ExamineImage(Head(ValidImage(), 512), true);
  ASSERT_FALSE(cut.chain.notes.empty());
  EXPECT_EQ(cut.chain.notes.back().code, "input_cut");
  EXPECT_EQ(cut.chain.notes.back().offset, 512u);
}

TEST(ExaminedImage, ChecksumByteIsTheLastByteOfAWholeImage) {
  // The second image says 1,024 bytes; the file ends 512 bytes into it.
  std::vector<uint8_t> file = RomBuilder(1536, 0xFF)
                                  .image(0, PcirFields{.imageBlocks = 2, .indicator = 0x00})
                                  .header(1024, 2, 0x1C)
                                  .pcir(1024 + 0x1C, PcirFields{.imageBlocks = 2})
                                  .build();
  const ExaminedImage in = ExamineImage(file);
  ASSERT_EQ(in.chain.images.size(), 2u);
  EXPECT_EQ(ChecksumByte(in, in.chain.images[0]), file[1023]);
  EXPECT_EQ(ChecksumByte(in, in.chain.images[1]), std::nullopt);  // cut off at 1,536 bytes
}

struct Span {
  std::string key;
  std::size_t offset;
  std::size_t length;
  int image;
  bool operator==(const Span&) const = default;
};

std::vector<Span> Spans(const ExaminedImage& in) {
  std::vector<Span> out;
  for (const FieldSpan& s : LocatedFields(in)) out.push_back({s.key, s.offset, s.length, s.image});
  return out;
}

// The sign-on is where a BMP that can be trusted points (the decoder's own field and offset
// stay as they are), the RIVA TNT's clocks are read from its init script with their own
// reason, what an image not understood shows from fixed offsets is marked, and an image in a
// flasher is named by the sign-on shown.
TEST(ExaminedImage, TheBiosStructureGivesTheSignOnAndTheTntClocks) {
  using B = testing::BmpLayout;
  std::vector<uint8_t> badBmpSum = testing::M64Image();
  badBmpSum[B::kBmp + 7] ^= 0x01;
  std::vector<uint8_t> tntNoBmp = testing::TntImage();
  tntNoBmp[B::kTntBmp] = 0x00;
  std::vector<uint8_t> tntNoMem = testing::TntImage();
  tntNoMem[B::kMemPll] = 0x00;
  const std::string fixedM64 = "0\x03S\x03\xD4\x02";
  // The PCI data structure of 0x12D2 is not located: the label is the text at 0xA2.
  std::vector<uint8_t> riva128 = testing::Riva128Image();
  std::copy_n("RIVA 128", 8, riva128.begin() + 0xA2);
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    std::string code;
    int signOnAt;
    bool fromBmp;
    std::string line1;
    std::string line2;
    std::vector<std::string> unverified;
    std::optional<std::size_t> corePll;
    std::string label;  // in a flasher's chooser and `scan`'s list
  } cases[] = {
      {"TNT2 M64: the BMP points past the fixed field",
       testing::M64Image(),
       "understood",
       B::kM64Text,
       true,
       "RIVA TNT2 M64 VGA BIOS",
       "Version 2.05.20.02.47",
       {},
       std::nullopt,
       "RIVA TNT2 M64 VGA BIOS\r\nVersion 2.05.20.02.47\r\n"},
      {"TNT2/Vanta: the BMP points to the fixed field",
       testing::VantaImage(),
       "understood",
       0xA2,
       true,
       "VANTA VGA BIOS",
       "Version 2.05.11.20",
       {},
       std::nullopt,
       "VANTA VGA BIOS\r\nVersion 2.05.11.20\r\n"},
      // The fixed field's text ends at its NUL: the BMP's own text past it is no line 2.
      {"a BMP with a wrong checksum is not followed",
       badBmpSum,
       "understood",
       0xA2,
       false,
       fixedM64,
       "",
       {},
       std::nullopt,
       fixedM64},
      {"RIVA TNT: clocks in the init script",
       testing::TntImage(),
       "understood",
       B::kTntText,
       true,
       "RIVA TNT and VGA BIOS",
       "Version 1.00",
       {},
       B::kCorePll,
       "RIVA TNT and VGA BIOS\r\nVersion 1.00\r\n"},
      {"RIVA TNT without its memory-clock record",
       tntNoMem,
       "core_clock_pll",
       B::kTntText,
       true,
       "RIVA TNT and VGA BIOS",
       "Version 1.00",
       {"version"},
       B::kCorePll,
       "RIVA TNT and VGA BIOS\r\nVersion 1.00\r\n"},
      {"RIVA TNT without its BMP",
       tntNoBmp,
       "no_core_clock",
       0x9E,
       false,
       "",
       "",
       {"version", "signon"},
       std::nullopt,
       ""},
      {"RIVA 128: no sign-on located, none followed",
       riva128,
       "no_nvidia_pci",
       0,
       false,
       "",
       "",
       {},
       std::nullopt,
       "RIVA 128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ExaminedImage in = ExamineImage(c.file);
    EXPECT_EQ(in.reason.code, c.code);
    EXPECT_EQ(in.signOn.offset, c.signOnAt);
    EXPECT_EQ(in.signOn.line1, c.line1);
    EXPECT_EQ(in.signOn.line2, c.line2);
    EXPECT_EQ(in.signOn.fromBmp, c.fromBmp);
    // The decoder's field is untouched: the window and the encoder go by it.
    const Decoded plain = DecodeImage(ImageBytes(in.storage.data(), kBuffSize));
    EXPECT_EQ(in.decoded, plain);
    const std::vector<const char*> unverified = in.unverified();
    EXPECT_EQ(std::vector<std::string>(unverified.begin(), unverified.end()), c.unverified);
    EXPECT_EQ(in.pllClocks ? std::optional<std::size_t>(in.pllClocks->core.offset) : std::nullopt, c.corePll);
    EXPECT_EQ(ShownLabel(c.file), c.label);
  }
  const ExaminedImage half = ExamineImage(tntNoMem);
  EXPECT_EQ(half.reason.brief, "core clock stored as PLL coefficients for two crystals");
  EXPECT_EQ(half.reason.detail,
            "core clock stored as PLL coefficients for two crystals (13-byte record at 0x7C4B), but the init "
            "script holds no memory-clock PLL record: shown, not editable");
  EXPECT_EQ(half.reason.foundAt, B::kCorePll);
  EXPECT_FALSE(half.understood());
  // The hex view marks the structure, the sign-on it points to and the PLL records: as a
  // record and its coefficient words where they are the clocks, whole where they are not.
  const auto marked = [](const ExaminedImage& in) {
    std::vector<Span> out;
    for (const Span& s : Spans(in)) {
      if (s.key == "bmp" || s.key == "signon" || s.key.find("pll") != std::string::npos ||
          s.key.find("clock") != std::string::npos || s.key.find("_record") != std::string::npos)
        out.push_back(s);
    }
    std::sort(out.begin(), out.end(), [](const Span& a, const Span& b) { return a.offset < b.offset; });
    return out;
  };
  EXPECT_EQ(marked(half), (std::vector<Span>{{"bmp", B::kTntBmp, 0x13, 0},
                                             {"signon", B::kTntText, 160, 0},
                                             {"core_pll_record", B::kCorePll, 13, 0}}));
  const ExaminedImage tnt = ExamineImage(testing::TntImage());
  EXPECT_TRUE(tnt.decoded.at.pllClocks);
  EXPECT_EQ(marked(tnt), (std::vector<Span>{{"bmp", B::kTntBmp, 0x13, 0},
                                            {"signon", B::kTntText, 160, 0},
                                            {"timing_record", B::kScript, 5, 0},
                                            {"core_record", B::kCorePll, 5, 0},
                                            {"core_clock", B::kCorePll + 5, 8, 0},
                                            {"mem_record", B::kMemPll, 5, 0},
                                            {"mem_clock", B::kMemPll + 5, 8, 0}}));
}

TEST(ExaminedImage, LocatedFieldsOfAnAcceptedImageAndItsChain) {
  // ValidBuilder's fields, with a pointer to its PCI data structure so the chain reads it too.
  ImageBuilder b = ValidBuilder();
  b.u16(0x18, L::kPci).u16(L::kPci + 0x0A, 0x18).u16(L::kPci + 0x10, 1).put(L::kPci + 0x15, {0x80});
  const ExaminedImage in = ExamineImage(Head(b.fixChecksum().build(), 512));
  ASSERT_TRUE(in.understood());
  const std::vector<Span> expected = {
      {"version", 0x7C, 4, 0},
      {"text38", 0x38, 8, 0},
      {"word54", 0x54, 2, 0},
      {"word56", 0x56, 2, 0},
      {"device", L::kPci + 6, 1, 0},
      {"signon", 0xA2, 120, 0},
      {"core_clock", L::kCore + 5, 2, 0},
      {"mem_clock", L::kMem + 5, 2, 0},
      {"timing", L::kTiming + 5, 4, 0},
      {"checksum", 0x1FF, 1, 0},
      {"core_record", L::kCore, 5, 0},
      {"mem_record", L::kMem, 5, 0},
      {"timing_record", L::kTiming, 5, 0},
      {"signature", 0, 2, 1},
      {"length_byte", 2, 1, 1},
      {"pci_pointer", 0x18, 2, 1},
      {"pci_data", L::kPci, 0x18, 1},
      {"checksum", 0x1FF, 1, 1},
  };
  EXPECT_EQ(Spans(in), expected);
}

TEST(ExaminedImage, LocatedFieldsStopWhereTheDecodeStopped) {
  // No memory-clock record: the core clock is located, nothing after it.
  const ExaminedImage in = ExamineImage(Head(ValidBuilder().put(L::kMem, {0x00}).build(), 512));
  std::vector<std::string> keys;
  for (const Span& s : Spans(in)) {
    if (s.image == 0) keys.push_back(s.key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "text38", "word54", "word56", "device", "signon",
                                            "core_clock", "checksum", "core_record"}));

  // A header field near the file's end is marked only as far as the file goes: here the PCI
  // data structure's fields end with the file, two bytes short of the usual 0x18.
  const ExaminedImage cut = ExamineImage(RomBuilder(0x40).header(0, 1, 0x2A).put(0x2A, "PCIR").build());
  ASSERT_EQ(cut.chain.images.size(), 1u);
  ASSERT_TRUE(cut.chain.images[0].pci.has_value());
  std::vector<Span> header;
  for (const Span& s : Spans(cut)) {
    if (s.image > 0) header.push_back(s);
  }
  EXPECT_EQ(header, (std::vector<Span>{{"signature", 0, 2, 1},
                                       {"length_byte", 2, 1, 1},
                                       {"pci_pointer", 0x18, 2, 1},
                                       {"pci_data", 0x2A, 0x16, 1}}));
}

}  // namespace
}  // namespace ferrolune
