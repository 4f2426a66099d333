// SPDX-License-Identifier: MIT
// Decoding images into the editor's fields and encoding the fields back.
#include "core/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/files.h"
#include "support/image_builder.h"

namespace ferrolune {
namespace {

using testing::ImageBuilder;
using testing::ValidBuilder;
using testing::ValidImage;
using L = testing::ValidLayout;

// Decodes synthetic images with DecodeImage, edits the fields, and writes them back with
// EncodeImage. A decode yields a result, the offsets it found and the field values; an encode
// needs those offsets and values, so it normally follows a decode of the same buffer. Both get a
// buffer of kBuffSize bytes whatever length the image declares, because records may lie beyond the
// declared end. The decoding tests check limits and what a failed decode leaves set, the
// parameterized ones run the same search for each record type, and the encoding ones share a
// fixture holding a decoded image that they alter and encode.
uint8_t Sum(const std::vector<uint8_t>& image, int length) {
  return testing::Sum(image, static_cast<size_t>(length));
}

// The order of members here is the order of the std::make_tuple in AcceptedImageFillsEverything. A
// member added to ImageLayout but not here would go unchecked by ExpectSame.
auto Tie(const ImageLayout& o) {
  return std::tie(o.bufsize, o.deviceOffset, o.tnt1, o.signOnOffset, o.signOnSize, o.coreClockOffset,
                  o.memClockOffset, o.timingOffset);
}
// The clocks are compared exactly, which works because both sides come from the same decoding. A
// NaN would make the tuples unequal even to themselves.
auto Tie(const ImageFields& f) {
  return std::tie(f.word54, f.word56, f.device, f.text38, f.version, f.signon1, f.signon2, f.coreMhz,
                  f.memMhz, f.timing);
}

void ExpectSame(const Decoded& actual, const Decoded& expected, const std::string& name) {
  EXPECT_EQ(actual.result, expected.result) << name;
  EXPECT_EQ(Tie(actual.at), Tie(expected.at)) << name;
  EXPECT_EQ(Tie(actual.fields), Tie(expected.fields)) << name;
}

// --- Decoding -----------------------------------------------------------------------

TEST(DecodeImage, AcceptedImageFillsEverything) {
  const auto image = ValidImage();
  const Decoded d = DecodeImage(ferrolune::ImageBytes(image.data(), ferrolune::kBuffSize));
  ASSERT_TRUE(d.understood());
  // The length byte 0x01 gives 512 bytes. The device number is 6 bytes into the PCI structure, and
  // each record's value follows the 5 bytes that identify it, hence + 5.
  EXPECT_EQ(Tie(d.at),
            std::make_tuple(512, L::kPci + 6, 0, 0xA2, 120, L::kCore + 5, L::kMem + 5, L::kTiming + 5));
  const ImageFields& f = d.fields;
  EXPECT_EQ(f.word54, 0x1234);
  EXPECT_EQ(f.word56, 0xABCD);
  // Only the low byte of the device number is kept in this field.
  EXPECT_EQ(f.device, 0x28);
  EXPECT_EQ(f.text38, "NV-TEST1");
  EXPECT_EQ(f.version, "2.05.11.20");
  EXPECT_EQ(f.signon1, "ABC VGA BIOS");
  EXPECT_EQ(f.signon2, "Version 1.0");
  EXPECT_DOUBLE_EQ(f.coreMhz, 143.17);
  EXPECT_DOUBLE_EQ(f.memMhz, 90.0);
  EXPECT_EQ(f.timing, (TimingFields{1, 0, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_STREQ(DecodeReasonText(d.result), "");

  // A repeated decode must give the same answer, so nothing may carry over from one call to the
  // next.
  ExpectSame(DecodeImage(ferrolune::ImageBytes(image.data(), ferrolune::kBuffSize)), d, "second decode");
}

// The byte counts units of 512: 0x80 * 512 = 65536 is the largest size accepted, and 0x81 is
// refused before bufsize is set. A byte of 0 declares an empty image, which fails one step later
// because no PCI structure fits in it.
TEST(DecodeImage, LengthByte) {
  const struct {
    uint8_t byte;
    DecodeResult result;
    int bufsize;
  } cases[] = {
      {0x80, DecodeResult::Understood, 65536},
      {0x81, DecodeResult::LengthTooLarge, 0},
      {0x00, DecodeResult::NoPciData, 0},
      {0x01, DecodeResult::Understood, 512},
  };
  for (const auto& c : cases) {
    const auto image = ValidImage(c.byte);
    const Decoded d = DecodeImage(ferrolune::ImageBytes(image.data(), ferrolune::kBuffSize));
    // Without the conversion to int, the stream would print the uint8_t as a character.
    EXPECT_EQ(d.result, c.result) << int(c.byte);
    EXPECT_EQ(d.at.bufsize, c.bufsize) << int(c.byte);
  }
}

// The last start accepted lies 257 bytes before the image's end: 65536 - 257 = 65279 and 512 - 257
// = 255. One byte later the structure is not found, although its signature is there.
TEST(DecodeImage, PciStructureNearTheImageEnd) {
  const struct {
    uint8_t lengthByte;
    int start;
    DecodeResult result;
    int deviceOffset;
  } cases[] = {
      {0x80, 65000, DecodeResult::Understood, 65006}, {0x80, 65279, DecodeResult::Understood, 65285},
      {0x80, 65280, DecodeResult::NoPciData, 0},      {0x01, 255, DecodeResult::Understood, 261},
      {0x01, 256, DecodeResult::NoPciData, 0},
  };
  for (const auto& c : cases) {
    auto b = ValidBuilder(c.lengthByte);
    // The builder's own signature is overwritten first, so only the structure at c.start can be
    // found.
    b.put(L::kPci, "XXXX").pci(c.start, L::kDevice);
    const Decoded d = DecodeImage(ferrolune::ImageBytes(b.data(), ferrolune::kBuffSize));
    EXPECT_EQ(d.result, c.result) << c.start;
    EXPECT_EQ(d.at.deviceOffset, c.deviceOffset) << c.start;
  }
}

// What a decode that stops at `result` has set, taken from the full decode.
Decoded ReachedPart(const Decoded& full, DecodeResult result) {
  Decoded e;
  e.result = result;
  // The early returns follow the decoder's order of steps, each adding what one more completed
  // step has set. Moving a line across a return changes what the failure test demands.
  if (result == DecodeResult::LengthTooLarge) return e;
  e.at.bufsize = full.at.bufsize;
  e.fields.word54 = full.fields.word54;
  e.fields.word56 = full.fields.word56;
  if (result == DecodeResult::NoPciData) return e;
  e.at.deviceOffset = full.at.deviceOffset;
  e.at.tnt1 = full.at.tnt1;
  e.at.signOnOffset = full.at.signOnOffset;
  e.at.signOnSize = full.at.signOnSize;
  e.fields.device = full.fields.device;
  e.fields.text38 = full.fields.text38;
  e.fields.version = full.fields.version;
  e.fields.signon1 = full.fields.signon1;
  e.fields.signon2 = full.fields.signon2;
  if (result == DecodeResult::NoCoreClock) return e;
  e.at.coreClockOffset = full.at.coreClockOffset;
  if (result == DecodeResult::NoMemClock) return e;
  // The clock and timing values are not copied on any path: they stay at their defaults until all
  // three records are found, even when a record's offset is already known.
  e.at.memClockOffset = full.at.memClockOffset;
  return e;
}

TEST(DecodeImage, FailureKeepsOnlyWhatEarlierStepsSet) {
  const auto valid = ValidImage();
  const Decoded full = DecodeImage(ferrolune::ImageBytes(valid.data(), ferrolune::kBuffSize));
  ASSERT_TRUE(full.understood());
  const struct {
    DecodeResult result;
    // Each entry breaks a single step and leaves the later ones intact, so the result names the
    // step that was spoiled.
    std::function<void(ImageBuilder&)> spoil;
  } cases[] = {
      {DecodeResult::LengthTooLarge, [](ImageBuilder& b) { b.put(2, {0x81}); }},
      {DecodeResult::NoPciData, [](ImageBuilder& b) { b.put(L::kPci, "PCIX"); }},
      {DecodeResult::NoCoreClock, [](ImageBuilder& b) { b.put(L::kCore, {0x78}); }},
      {DecodeResult::NoMemClock, [](ImageBuilder& b) { b.put(L::kMem + 1, {0x05}); }},
      {DecodeResult::NoTiming, [](ImageBuilder& b) { b.put(L::kTiming + 4, {0x01}); }},
  };
  std::set<std::string> reasons;
  for (const auto& c : cases) {
    auto b = ValidBuilder();
    c.spoil(b);
    const Decoded d = DecodeImage(ferrolune::ImageBytes(b.data(), ferrolune::kBuffSize));
    ExpectSame(d, ReachedPart(full, c.result), DecodeReasonText(c.result));
    reasons.insert(DecodeReasonText(c.result));
  }
  EXPECT_EQ(reasons.size(), std::size(cases));  // a distinct reason for each failure
  // The empty text stands for an understood image, so no failure may use it.
  EXPECT_EQ(reasons.count(""), 0u);
}

TEST(DecodeImage, DeviceLowByteChoosesTheSignOnField) {
  // Field at 0x9E (160 bytes): "T", CR, ... CR at 0xA2 ..., eight Z at 0x118-0x11F, the
  // bytes between 0x01 (passed over before line 2, and ending it after).
  // Field at 0xA2 (120 bytes): CR first, and only the first two Z (0x118, 0x119) inside.
  const struct {
    // The low byte alone decides: 0x0120 and 0x0020 both end in 0x20 and take the field at 0x9E,
    // while 0x2028 has 0x20 only in its high byte and takes the one at 0xA2.
    uint16_t device;
    int tnt1, signOnOffset, size;
    const char *line1, *line2;
  } cases[] = {
      {0x0120, 1, 0x9E, 160, "T", "ZZZZZZZZ"},
      {0x0020, 1, 0x9E, 160, "T", "ZZZZZZZZ"},
      {0x0028, 0, 0xA2, 120, "", "ZZ"},
      {0x2028, 0, 0xA2, 120, "", "ZZ"},
  };
  for (const auto& c : cases) {
    auto b = ValidBuilder();
    // The order of the puts matters: the 0x01 filler covers the whole 160-byte field and would
    // erase the texts if written after them.
    b.pci(L::kPci, c.device)
        .put(0x9E, std::string(160, '\x01'))
        .put(0x9E, "T\r")
        .put(0xA2, "\r")
        .put(0x118, "ZZZZZZZZ");
    const Decoded d = DecodeImage(ferrolune::ImageBytes(b.data(), ferrolune::kBuffSize));
    ASSERT_TRUE(d.understood()) << c.device;
    EXPECT_EQ(d.fields.device, c.device & 0xFF);
    EXPECT_EQ(std::make_tuple(d.at.tnt1, d.at.signOnOffset, d.at.signOnSize),
              std::make_tuple(c.tnt1, c.signOnOffset, c.size))
        << c.device;
    EXPECT_EQ(d.fields.signon1, c.line1) << c.device;
    EXPECT_EQ(d.fields.signon2, c.line2) << c.device;
  }
}

// --- The record search -------------------------------------------------------------

// Each record is found on its own terms in the decoder's one pass over the window: the
// lowest start in 0x80..0x3FF of its five bytes, whatever the image length and whatever
// the other records. The image has the other two records where ValidBuilder puts them.
class RecordSearchTest : public ::testing::TestWithParam<Record> {
 protected:
  static int RecordStart(Record r) {
    switch (r) {
      case Record::CoreClock: return L::kCore;
      case Record::MemClock: return L::kMem;
      case Record::Timing: return L::kTiming;
    }
    return -1;
  }
  // The value offset the decode found for the record, or -1 when the decode failed there.
  static int Found(const Decoded& d, Record r) {
    // This arithmetic needs a failure to have the same number as its DecodeStep, and Record to
    // count from 0 in the order of the steps. Reordering one of these enumerations alone would
    // make Found look for the wrong failure.
    const auto failure =
        static_cast<DecodeResult>(static_cast<int>(DecodeStep::CoreClock) + static_cast<int>(r));
    if (d.result == failure) return -1;
    // A function that returns a value cannot use ASSERT_TRUE, so a failure at some other step is
    // reported here and the function still goes on to return an offset.
    EXPECT_TRUE(d.understood()) << DecodeReasonText(d.result);
    switch (r) {
      case Record::CoreClock: return d.at.coreClockOffset;
      case Record::MemClock: return d.at.memClockOffset;
      case Record::Timing: return d.at.timingOffset;
    }
    return -2;
  }
  // ValidBuilder's image without the record under test (its type byte cleared).
  static ImageBuilder Without(Record r) {
    ImageBuilder b = ValidBuilder();
    b.put(RecordStart(r), {0x00});
    return b;
  }
};

TEST_P(RecordSearchTest, LowestStartIn0x80To0x3FF) {
  const Record r = GetParam();
  // The window limits where a record starts, not where it ends: one at 0x3FF is found and its
  // value is at 0x404. With starts 0x10A and 0x101, a search that took the last match of a group
  // of sixteen would give 0x10F instead of 0x106.
  const struct {
    const char* name;
    std::vector<int> starts;
    int expected;
  } cases[] = {
      {"none, the other two present", {}, -1},
      {"at 0x7F", {0x7F}, -1},
      {"at 0x80", {0x80}, 0x85},
      {"at 0x3FF", {0x3FF}, 0x404},
      {"at 0x400", {0x400}, -1},
      {"lowest of two", {0x200, 0x100}, 0x105},
      {"lowest of two among the same sixteen starts", {0x10A, 0x101}, 0x106},
      {"beyond a 512-byte image", {0x300}, 0x305},
  };
  for (const auto& c : cases) {
    ImageBuilder b = Without(r);
    for (int s : c.starts) b.record(r, s, 0x1234);
    const Decoded d = DecodeImage(ferrolune::ImageBytes(b.data(), ferrolune::kBuffSize));
    EXPECT_EQ(Found(d, r), c.expected) << c.name;
  }
}

TEST_P(RecordSearchTest, EachOfTheFiveBytesMustMatch) {
  for (int i = 0; i < 5; ++i) {
    ImageBuilder b = Without(GetParam());
    b.record(GetParam(), 0x200, 0);
    // Flipping one bit in one of the five identifying bytes must be enough to hide the record, and
    // the builder's own record is already disabled, so nothing else can match.
    b.data()[0x200 + i] ^= 0x01;
    const Decoded d = DecodeImage(ferrolune::ImageBytes(b.data(), ferrolune::kBuffSize));
    EXPECT_EQ(Found(d, GetParam()), -1) << "byte " << i;
  }
}

// GoogleTest builds test names from these strings, so they must be unique and hold only letters,
// digits and underscores.
std::string RecordName(const ::testing::TestParamInfo<Record>& info) {
  switch (info.param) {
    case Record::CoreClock: return "CoreClock";
    case Record::MemClock: return "MemClock";
    case Record::Timing: return "Timing";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(AllRecords, RecordSearchTest,
                         ::testing::Values(Record::CoreClock, Record::MemClock, Record::Timing), RecordName);

TEST(DecodeImage, RecordBeyondThe512ByteImageIsFoundAndEdited) {
  auto b = ValidBuilder();
  // The original core record is disabled because the search takes the lowest start and would stop
  // there before reaching 0x300.
  b.put(L::kCore, {0x00}).record(Record::CoreClock, 0x300, 9000).fixChecksum();
  std::vector<uint8_t> image = b.build();
  const Decoded d = DecodeImage(ferrolune::ImageBytes(image.data(), ferrolune::kBuffSize));
  ASSERT_TRUE(d.understood());
  EXPECT_EQ(d.at.coreClockOffset, 0x305);
  EXPECT_DOUBLE_EQ(d.fields.coreMhz, 90.0);

  ImageFields v = d.fields;
  v.coreMhz = 100;
  std::vector<uint8_t> expected = image;
  // 100 MHz is stored as 10000 hundredths. No checksum is put into the expected copy, because the
  // comparison below starts at byte 512 and the sum covers the bytes before it.
  WriteU16(expected.data() + 0x305, 10000);
  EncodeImage(ferrolune::MutableImageBytes(image.data(), ferrolune::kBuffSize), d.at, v);
  EXPECT_EQ(Sum(image, 512), 0);
  EXPECT_TRUE(std::equal(image.begin() + 512, image.end(), expected.begin() + 512));
}

// --- Encoding -----------------------------------------------------------------------

// A decoded, checksummed 512-byte image; a non-zero byte follows the text at 0x38.
class EncodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 'Z' directly after the eight bytes of text shows whether an encode writes past the
    // field. The checksum is fixed last so that it includes this byte.
    image = ValidBuilder().put(0x40, "Z").fixChecksum().build();
    const Decoded d = DecodeImage(ferrolune::ImageBytes(image.data(), ferrolune::kBuffSize));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with offsets
    // from a failed decode.
    ASSERT_TRUE(d.understood());
    at = d.at;
    values = d.fields;
    original = image;
  }
  void Encode() { EncodeImage(ferrolune::MutableImageBytes(image.data(), ferrolune::kBuffSize), at, values); }
  uint16_t WordAt(int offset) const { return ReadU16(image.data() + offset); }

  std::vector<uint8_t> image, original;
  ImageLayout at;
  ImageFields values;
};

TEST_F(EncodeTest, NoEditLeavesAChecksummedImageAsItWas) {
  const std::vector<uint8_t> images[] = {
      image, ValidImage(0x80), ValidBuilder().pci(L::kPci, 0x0120).fixChecksum().build(),  // sign-on at 0x9E
  };
  // Each image is taken by value because the encode changes it in place.
  for (std::vector<uint8_t> img : images) {
    const std::vector<uint8_t> before = img;
    const Decoded d = DecodeImage(ferrolune::ImageBytes(img.data(), ferrolune::kBuffSize));
    ASSERT_TRUE(d.understood());
    EncodeImage(ferrolune::MutableImageBytes(img.data(), ferrolune::kBuffSize), d.at, d.fields);
    EXPECT_EQ(img, before) << d.at.bufsize;
  }
}

TEST_F(EncodeTest, WrongChecksumIsCorrected) {
  // Only the image's last byte is disturbed, so getting the original back shows that the encode
  // put the correction into that byte.
  image[511] = static_cast<uint8_t>(image[511] + 7);
  Encode();
  EXPECT_EQ(image, original);
}

TEST_F(EncodeTest, ClocksAreRoundedHundredthsOfMegahertz) {
  // The stored word is the clock times 100, rounded and cut to 16 bits: 700 MHz is 70000, and
  // 70000 - 65536 = 4464; -1 MHz is -100, which wraps to 65436. A NaN is stored as 0.
  const struct {
    double core, mem;
    uint16_t coreWord, memWord;
  } cases[] = {
      {143.17, 90, 14317, 9000},
      {125.5, 700, 12550, 4464},
      {-1, std::nan(""), 65436, 0},
  };
  for (const auto& c : cases) {
    values.coreMhz = c.core;
    values.memMhz = c.mem;
    Encode();
    EXPECT_EQ(WordAt(at.coreClockOffset), c.coreWord) << c.core;
    EXPECT_EQ(WordAt(at.memClockOffset), c.memWord) << c.mem;
    EXPECT_EQ(Sum(image, 512), 0);
  }
}

TEST_F(EncodeTest, TimingFieldsAreComposedAndReadBack) {
  // Values too wide for their place are not rejected. The third field's 16 lands in bit 4 of the
  // last byte and reads back as 1 in the second field; the first field's 2 shifts out of the byte
  // and is lost; the last field's 200 is 0xC8, which reads back as 0xC and 8.
  const struct {
    TimingFields fields;
    std::array<uint8_t, 4> bytes;  // at timingOffset + 0 ... + 3
    TimingFields decoded;
  } cases[] = {
      {{1, 0, 7, 6, 5, 4, 3, 2, 1}, {0x21, 0x43, 0x65, 0x87}, {1, 0, 7, 6, 5, 4, 3, 2, 1}},
      {{0, 0, 16, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0x10}, {0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {{2, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 200}, {0xC8, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0xC, 8}},
  };
  for (const auto& c : cases) {
    values.timing = c.fields;
    Encode();
    const std::array<uint8_t, 4> written{image[at.timingOffset], image[at.timingOffset + 1],
                                         image[at.timingOffset + 2], image[at.timingOffset + 3]};
    EXPECT_EQ(written, c.bytes);
    EXPECT_EQ(Sum(image, 512), 0);
    EXPECT_EQ(DecodeImage(ferrolune::ImageBytes(image.data(), ferrolune::kBuffSize)).fields.timing,
              c.decoded);
  }
}

TEST_F(EncodeTest, Text38IsCutToEightBytes) {
  // The field held "NV-TEST1" followed by 'Z' at 0x40.
  const struct {
    std::string text;
    // The explicit length of 9 is needed because a string made from a plain literal would end at
    // the embedded NUL.
    std::string field;
  } cases[] = {
      {"ABCDEFGHIJ", "ABCDEFGHZ"},  // first eight, no NUL
      {"ABCDEFGH", "ABCDEFGHZ"},
      {"ABCDEFG", std::string("ABCDEFG\0Z", 9)},
      {"ABC", std::string("ABC\0EST1Z", 9)},  // bytes after the NUL keep what they held
      {"", std::string("\0V-TEST1Z", 9)},
  };
  for (const auto& c : cases) {
    // Each case starts from the original bytes, because a short text leaves the bytes after its
    // NUL untouched and would otherwise show remains of the previous case.
    image = original;
    values.text38 = c.text;
    Encode();
    EXPECT_EQ(std::string(image.begin() + 0x38, image.begin() + 0x41), c.field) << c.text;
    EXPECT_EQ(Sum(image, 512), 0);
  }
}

TEST_F(EncodeTest, LaterWritesWinWhereFieldsOverlap) {
  at.coreClockOffset = 0x54;  // over word54, written before it
  at.memClockOffset = 0x3F;   // over the text's last byte and the byte after it
  at.deviceOffset = 0x1F1;
  at.timingOffset = 0x1F0;  // over the device byte
  values.coreMhz = 125.5;   // 0x3106
  values.memMhz = 90;       // 0x2328
  values.text38 = "ABCDEFGH";
  values.timing = {1, 0, 7, 6, 5, 4, 3, 2, 1};
  Encode();
  // The core clock is written after word54, so its 12550 = 0x3106 stays, and the neighbouring word
  // at 0x56 is unaffected.
  EXPECT_EQ(WordAt(0x54), 0x3106);
  EXPECT_EQ(WordAt(0x56), 0xABCD);
  // The memory clock puts 0x28 at 0x3F and 0x23 at 0x40, low byte first. The text then replaces
  // the 0x28 with 'H', and the 0x23 remains.
  EXPECT_EQ(std::string(image.begin() + 0x38, image.begin() + 0x41), "ABCDEFGH\x23");
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 0x1F0, image.begin() + 0x1F4),
            std::vector<uint8_t>({0x21, 0x43, 0x65, 0x87}));
  // The sum is right only if the checksum is adjusted after all the overlapping writes.
  EXPECT_EQ(Sum(image, 512), 0);
}

TEST_F(EncodeTest, BeforeAnyDecodeNoChecksumIsAdjusted) {
  // All offsets 0 and bufsize 0: the device, clocks and timing bytes all land at 0..3,
  // the timing bytes last; nothing else but the words and the text changes.
  at = ImageLayout{};
  values.text38 = "ABCDEFGH";
  values.timing = {1, 0, 7, 6, 5, 4, 3, 2, 1};
  Encode();
  // The expected bytes keep the old checksum although the contents change: with bufsize 0 there is
  // no image to sum.
  std::vector<uint8_t> expected = original;
  const uint8_t head[] = {0x21, 0x43, 0x65, 0x87};
  std::copy(std::begin(head), std::end(head), expected.begin());
  const std::string text = "ABCDEFGH";
  std::copy(text.begin(), text.end(), expected.begin() + 0x38);
  EXPECT_EQ(image, expected);
}

TEST_F(EncodeTest, OffsetsOutsideTheBufferAreNotWritten) {
  // Each offset misses the buffer by as little as possible: one past the end, one before the
  // start, a word with only its first byte inside, and four timing bytes with only three inside. A
  // value that fits in part must not be written in part.
  at.deviceOffset = kBuffSize;
  at.coreClockOffset = -1;
  at.memClockOffset = kBuffSize - 1;
  at.timingOffset = kBuffSize - 3;
  at.bufsize = kBuffSize + 512;
  // The text and the two words go to fixed places and are still written, but with the values
  // already there, so any difference comes from the offsets above or the checksum.
  values.text38 = "NV-TEST1";
  Encode();  // under the address sanitizer any write outside `image` would stop here
  EXPECT_EQ(image, original);
}

}  // namespace
}  // namespace ferrolune
