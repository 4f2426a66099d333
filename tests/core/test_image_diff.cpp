// SPDX-License-Identifier: MIT
// Two images compared: exactly the fields that differ, with both values, and exactly the
// byte runs that differ.
#include "core/image_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/image_builder.h"
#include "support/rom_builder.h"

namespace ferrolune {
namespace {

using testing::Head;
using testing::ImageBuilder;
using testing::PcirFields;
using testing::RomBuilder;
using testing::ValidBuilder;
using testing::ValidImage;
using L = testing::ValidLayout;

// Names keep the order DiffImages reports them in, and a name reported twice stays twice, so
// comparing the result with a literal list checks order and completeness together.
std::vector<std::string> Fields(const ImageDifferences& d) {
  std::vector<std::string> out;
  for (const FieldDifference& f : d.fields) out.push_back(f.field);
  return out;
}

// Each pair is offset first, then length; standard pairs can be compared with brace lists in the
// expectations.
std::vector<std::pair<std::size_t, std::size_t>> Ranges(const ByteDifferences& d) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const ByteRange& r : d.ranges) out.emplace_back(r.offset, r.length);
  return out;
}

// The second argument of ExamineImage stays at its default, so the bytes count as a complete file
// and a field past their end has no value.
ExaminedImage Examine(const std::vector<uint8_t>& bytes) { return ExamineImage(bytes); }

TEST(ImageDiff, AClockAndTheChecksumAreAllThatDiffer) {
  const std::vector<uint8_t> a = Head(ValidImage(), 512);
  // 150.00 MHz: 15000 = 0x3A98, against 14317 = 0x37ED; the checksum restored.
  const std::vector<uint8_t> b =
      Head(ValidBuilder().record(Record::CoreClock, L::kCore, 15000).fixChecksum().build(), 512);
  const ImageDifferences d = DiffImages(Examine(a), Examine(b), 100);

  EXPECT_EQ(Fields(d), (std::vector<std::string>{"core_mhz", "images[0].checksum_byte"}));
  // Stops the test before the indexing below if the count is off; the expectation above would let
  // it run on.
  ASSERT_EQ(d.fields.size(), 2u);
  // Compared exactly, without a tolerance: the stored 14317 hundredths have to come out as the
  // same double as the literal 143.17.
  EXPECT_EQ(d.fields[0].a.real, 143.17);
  EXPECT_EQ(d.fields[0].b.real, 150.0);
  // The expected values are read from the files themselves. The clock's two bytes sum to 0x124 in
  // a and 0xD2 in b, so b's checksum byte is higher by 0x52, modulo 256, to keep the total at 0.
  EXPECT_EQ(d.fields[1].a.integer, a[511]);
  EXPECT_EQ(d.fields[1].b.integer, b[511]);
  // Both bytes of the clock word change (0xED to 0x98, 0x37 to 0x3A) and are neighbours, so they
  // form one run of 2; with the checksum byte at 511 that makes 3 bytes.
  EXPECT_EQ(Ranges(d.bytes), (std::vector<std::pair<std::size_t, std::size_t>>{{L::kCore + 5, 2}, {511, 1}}));
  EXPECT_EQ(d.bytes.byteCount, 3u);
  EXPECT_FALSE(d.identical());
}

TEST(ImageDiff, IdenticalFilesHaveNoDifference) {
  // Nothing to read, an accepted image and 300 bytes without a signature: equality must not depend
  // on the decode succeeding.
  for (const std::vector<uint8_t>& bytes :
       {std::vector<uint8_t>{}, Head(ValidImage(), 512), std::vector<uint8_t>(300, 0x41)}) {
    const ImageDifferences d = DiffImages(Examine(bytes), Examine(bytes), 100);
    EXPECT_TRUE(d.identical());
    EXPECT_TRUE(d.fields.empty());
    EXPECT_EQ(d.bytes.rangeCount, 0u);
  }
}

// A file that ends before a field's bytes has no value there (not the buffer's 0xFF filler):
// two files cut short before the words at 0x54 and 0x56 hold the same (none).
TEST(ImageDiff, FieldsPastAFilesEndHaveNoValue) {
  const std::vector<uint8_t> three{0x55, 0xAA, 0x10};
  const std::vector<uint8_t> longer{0x55, 0xAA, 0x10, 0x00};
  const ImageDifferences d = DiffImages(Examine(three), Examine(longer), 100);
  // rfind with position 0 can only match at the start, so this is a prefix test that covers word54
  // and word56. Other fields may differ, as the files are 3 and 4 bytes long.
  for (const FieldDifference& f : d.fields) EXPECT_NE(f.field.rfind("word5", 0), 0u) << f.field;
  // Against an image that holds them, the cut file's side is absent.
  const ImageDifferences whole = DiffImages(Examine(three), Examine(Head(ValidImage(), 512)), 100);
  const auto word54 = std::find_if(whole.fields.begin(), whole.fields.end(),
                                   [](const FieldDifference& f) { return f.field == "word54"; });
  // Guards the dereference below, since find_if returns end() when the field was not reported.
  ASSERT_NE(word54, whole.fields.end());
  EXPECT_EQ(word54->a.kind, FieldValue::Kind::Absent);
}

TEST(ImageDiff, FieldsTheDecoderDidNotReachAreAbsentOnOneSide) {
  const std::vector<uint8_t> a = Head(ValidImage(), 512);
  // Zeroing the first byte of the timing record keeps the search from finding it; the checksum is
  // restored so that the missing record is the sole reason for refusal.
  const std::vector<uint8_t> b = Head(ValidBuilder().put(L::kTiming, {0x00}).fixChecksum().build(), 512);
  const ImageDifferences d = DiffImages(Examine(a), Examine(b), 100);
  // Both clock values are listed although their records are the same in a and b, while timing's is
  // the only offset listed: the failed search costs b its clock values but not their offsets.
  EXPECT_EQ(Fields(d), (std::vector<std::string>{"accepted", "reason_code", "core_mhz", "mem_mhz", "timing",
                                                 "offsets.timing", "images[0].checksum_byte"}));
  // Indexes 1 and 4 follow the order of the list above; a field added ahead of them shifts both.
  const FieldDifference& reason = d.fields[1];
  EXPECT_EQ(reason.a.kind, FieldValue::Kind::Absent);
  EXPECT_EQ(reason.b.text, "no_timing");
  const FieldDifference& timing = d.fields[4];
  EXPECT_EQ(timing.a.list, (std::vector<std::int64_t>{1, 0, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(timing.b.kind, FieldValue::Kind::Absent);
}

TEST(ImageDiff, HeaderFieldsOfEveryImageOfTheChain) {
  // Indicator 0x00 says another image follows and 0x80 marks the last one, so the chain has two
  // images.
  const PcirFields first{.device = 0x0110, .imageBlocks = 1, .indicator = 0x00};
  const PcirFields efi{.device = 0x0110, .imageBlocks = 1, .codeType = 0x03, .indicator = 0x80};
  PcirFields otherEfi = efi;
  otherEfi.vendor = 0x1002;
  const std::vector<uint8_t> a = RomBuilder(1024).image(0, first).image(512, efi).build();
  const std::vector<uint8_t> b = RomBuilder(1024).image(0, first).image(512, otherEfi).build();
  const ImageDifferences d = DiffImages(Examine(a), Examine(b), 100);
  // Indexes in the names count from 0. The vendor's bytes sum to 0xEE in one file and 0x12 in the
  // other, which moves the second image's checksum byte too.
  EXPECT_EQ(Fields(d), (std::vector<std::string>{"images[1].pci.vendor", "images[1].checksum_byte"}));
  EXPECT_EQ(d.fields[0].a.integer, 0x10DE);
  EXPECT_EQ(d.fields[0].b.integer, 0x1002);
  EXPECT_EQ(d.fields[0].style, FieldStyle::Hex);

  // One image against two: every field of the second image is there on one side only.
  const std::vector<uint8_t> single =
      RomBuilder(512).image(0, PcirFields{.device = 0x0110, .imageBlocks = 1}).build();
  const ImageDifferences one = DiffImages(Examine(single), Examine(a), 100);
  const std::vector<std::string> fields = Fields(one);
  // Counting, rather than searching, also catches a field reported twice.
  EXPECT_EQ(std::count(fields.begin(), fields.end(), "image_count"), 1);
  EXPECT_EQ(std::count(fields.begin(), fields.end(), "images[0].pci.indicator"), 1);
  for (const FieldDifference& f : one.fields) {
    if (f.field.starts_with("images[1].")) {
      EXPECT_EQ(f.a.kind, FieldValue::Kind::Absent) << f.field;
    }
  }
  EXPECT_FALSE(one.bytes.sameSize());
}

TEST(ImageDiff, ByteRuns) {
  // Every byte equals its own offset, so writing 0xFF changes it wherever it is put.
  const std::vector<uint8_t> base = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Works on a fresh copy of base each time, so no case sees another's changes; each pair is an
  // offset and its new value.
  auto with = [&](std::initializer_list<std::pair<std::size_t, uint8_t>> changes) {
    std::vector<uint8_t> b = base;
    for (const auto& [at, v] : changes) b[at] = v;
    return b;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> b;
    // Limits only the runs that are stored; rangeCount and byteCount still cover the rest. With
    // changes at 1, 4 and 7 and a limit of 1, just {1, 1} is kept, yet both counts are 3.
    std::size_t max;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::size_t rangeCount;
    std::size_t byteCount;
  } cases[] = {
      {"none", base, 10, {}, 0, 0},
      {"first byte", with({{0, 0xFF}}), 10, {{0, 1}}, 1, 1},
      {"last byte", with({{9, 0xFF}}), 10, {{9, 1}}, 1, 1},
      {"a run", with({{3, 0xFF}, {4, 0xFF}, {5, 0xFF}}), 10, {{3, 3}}, 1, 3},
      {"two runs one equal byte apart", with({{2, 0xFF}, {4, 0xFF}}), 10, {{2, 1}, {4, 1}}, 2, 2},
      {"only the first kept, all counted", with({{1, 0xFF}, {4, 0xFF}, {7, 0xFF}}), 1, {{1, 1}}, 3, 3},
      {"shorter b: its end bounds the runs", {0, 1, 0xFF}, 10, {{2, 1}}, 1, 1},
      {"empty b", {}, 10, {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only offsets present in both inputs are compared. For the three-byte b that is 0 to 2, with
    // one difference at 2; base's other seven bytes enter neither count and show only in sizeA 10
    // against sizeB 3.
    const ByteDifferences d = DiffBytes(base, c.b, c.max);
    EXPECT_EQ(Ranges(d), c.ranges);
    EXPECT_EQ(d.rangeCount, c.rangeCount);
    EXPECT_EQ(d.byteCount, c.byteCount);
    EXPECT_EQ(d.sizeA, base.size());
    EXPECT_EQ(d.sizeB, c.b.size());
  }
}

}  // namespace
}  // namespace ferrolune
