// SPDX-License-Identifier: MIT
// The layout rules, one function at a time.
#include "core/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/image_builder.h"

namespace ferrolune {
namespace {

using testing::ImageBuilder;

// The view's length decides how many bytes are copied, so NULs inside a test string survive. A
// conversion through a C string would stop at the first one.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The length is the byte times 512 as a full int: 0x81 is 129, and 129 x 512 = 66,048, which no
// longer fits in 16 bits.
TEST(ImageLength, CountsBlocksOf512) {
  const struct {
    uint8_t byte;
    int length;
  } cases[] = {{0x00, 0}, {0x01, 512}, {0x80, 65536}, {0x81, 66048}, {0xFF, 130560}};
  for (const auto& c : cases) {
    // The temporary builder lives until the end of the full expression, so the pointer stays valid
    // during the call. The int cast makes a failure print a number, where a uint8_t would print as
    // a character.
    EXPECT_EQ(ImageLength(ImageBuilder(c.byte).data()), c.length) << int(c.byte);
  }
}

// --- PCI data structure -------------------------------------------------------------

struct PciCase {
  const char* name;
  int length;
  // Several entries may be given, so a case can put a structure that must be passed over in front
  // of the one that matches.
  std::vector<std::pair<int, uint16_t>> structures;  // start, vendor
  int expected;
};

// A start is tried only while it is below length - 256. For 512 bytes that gives starts 0 to 255,
// for 257 bytes only start 0, and for 256 bytes none. The lowest matching start wins, and -1 means
// no match.
TEST(FindPciData, SearchesStartsBelowLengthMinus256) {
  const PciCase cases[] = {
      {"start 0", 512, {{0, 0x10DE}}, 0},
      {"last start of 512 bytes", 512, {{255, 0x10DE}}, 255},
      {"first start past 512-byte window", 512, {{256, 0x10DE}}, -1},
      {"other vendor passed over", 512, {{0x10, 0x1002}, {0x40, 0x10DE}}, 0x40},
      {"vendor bytes reversed", 512, {{0x10, 0xDE10}}, -1},
      {"first of two", 512, {{0x20, 0x10DE}, {0x40, 0x10DE}}, 0x20},
      {"length 256 tries nothing", 256, {{0, 0x10DE}}, -1},
      {"length 257 tries start 0", 257, {{0, 0x10DE}}, 0},
      {"last start of 65,536 bytes", 65536, {{65279, 0x10DE}}, 65279},
      {"past 65,536-byte window", 65536, {{65280, 0x10DE}}, -1},
  };
  for (const auto& c : cases) {
    // 0x80 stands for 65,536 bytes, enough for the longest case. Shorter cases use a prefix of the
    // same image, so a structure can begin inside the prefix and still be out of the search's
    // reach.
    ImageBuilder b(0x80);
    for (auto [start, vendor] : c.structures) b.pci(start, 0x0028, vendor);
    // Exactly `length` bytes on the heap: a read past the image end is an overflow.
    const std::vector<uint8_t> image(b.bytes().begin(), b.bytes().begin() + c.length);
    EXPECT_EQ(FindPciData(image.data(), c.length), c.expected) << c.name;
  }
}

// A structure sits at start 0, yet the limit is 0 - 256 = -256, so no start qualifies. The
// subtraction has to stay signed: an unsigned one would wrap to a huge limit and send the search
// past the image.
TEST(FindPciData, LengthZeroFindsNothing) {
  const auto image = ImageBuilder(0x00).pci(0, 0x0028).build();
  EXPECT_EQ(FindPciData(image.data(), 0), -1);
}

// The whole byte is compared, not a bit of it: 0x28 and 0xA0 share bit 5 with 0x20 and still get
// the 120-byte field at 0xA2.
TEST(SignOnFieldFor, OnlyLowByte0x20IsTheTnt) {
  const struct {
    uint8_t low;
    int offset, size, tnt1;
  } cases[] = {{0x20, 0x9E, 160, 1}, {0x28, 0xA2, 120, 0}, {0x00, 0xA2, 120, 0}, {0xA0, 0xA2, 120, 0}};
  for (const auto& c : cases) {
    const SignOnField f = SignOnFieldFor(c.low);
    EXPECT_EQ(f.offset, c.offset) << int(c.low);
    EXPECT_EQ(f.size, c.size) << int(c.low);
    EXPECT_EQ(f.tnt1, c.tnt1) << int(c.low);
  }
}

// --- Sign-on text -------------------------------------------------------------------

struct SplitCase {
  const char* name;
  // A string with a NUL inside is built with an explicit length, since construction from a bare
  // literal would end at that NUL.
  std::string field;  // padded with NULs to `size`
  int size;
  std::string line1;
  std::string line2;
};

TEST(SplitSignOn, TwoLines) {
  const std::string a100(100, 'A');
  const std::string a150(150, 'A');
  // Literals are split after \xA9 and \x01 because a hex escape takes in every hex digit that
  // follows, and the C and D of "CD" are hex digits.
  const SplitCase cases[] = {
      {"CR LF between lines", "ABC VGA BIOS\r\nVersion 1.0\r\n", 120, "ABC VGA BIOS", "Version 1.0"},
      {"no CR: cut at 80", a100, 120, std::string(80, 'A'), std::string(20, 'A')},
      {"no CR: line 2 ends at the field end", a150, 120, std::string(80, 'A'), std::string(40, 'A')},
      {"160-byte field", a150, 160, std::string(80, 'A'), std::string(70, 'A')},
      {"CR at 0", "\r\n  Hello\r\n", 120, "", "Hello"},
      {"CR at 79", std::string(79, 'B') + "\rX", 120, std::string(79, 'B'), "X"},
      {"CR only at 80", std::string(80, 'B') + "\r\nNext", 120, std::string(80, 'B'), "Next"},
      {"0xA9 ends line 2",
       "L1\r\nAB\xA9"
       "CD",
       120, "L1", "AB"},
      {"0xA9 after CR LF passed over",
       "L1\r\n\xA9"
       "CD",
       120, "L1", "CD"},
      {"control byte ends line 2",
       "L1\rAB\x01"
       "CD",
       120, "L1", "AB"},
      {"line 2 keeps space and 0x7F", "L1\rA B\x7F", 120, "L1", "A B\x7F"},
      // The text ends at its first NUL: nothing past it is read as line 2.
      {"NUL at 5, CR at 30", std::string("Hello\0", 6) + std::string(24, 'w') + "\r\nLine2", 120, "Hello",
       ""},
      {"a byte past the terminator", std::string("L1\r\nV1\r\n\0\"", 10), 120, "L1", "V1"},
      {"a byte past the terminator after line 1", std::string("L1\r\n\0\"", 6), 120, "L1", ""},
      {"CR at 10, then blanks only", "0123456789\r    " + std::string(10, '\0') + "   ", 120, "0123456789",
       ""},
      {"line 1 unfiltered", "A\x01\xB0\xFF\tB\r\nC", 120, "A\x01\xB0\xFF\tB", "C"},
      {"all NUL", "", 120, "", ""},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> field = Bytes(c.field);
    field.resize(static_cast<size_t>(c.size), 0);  // exactly `size` bytes on the heap
    const SignOnLines lines = SplitSignOn(field.data(), c.size);
    EXPECT_EQ(lines.line1, c.line1) << c.name;
    EXPECT_EQ(lines.line2, c.line2) << c.name;
  }
}

// --- Fixed fields -------------------------------------------------------------------

TEST(VersionText, MostSignificantByteFirst) {
  const struct {
    uint8_t b7f, b7e, b7d, b7c;
    const char* text;
  } cases[] = {
      {0x02, 0x05, 0x11, 0x20, "2.05.11.20"},
      {0xAB, 0x00, 0x00, 0x00, "ab.00.00.00"},
      {0x00, 0x00, 0x00, 0x00, "0.00.00.00"},
      {0xFF, 0xFE, 0xFD, 0x0C, "ff.fe.fd.0c"},
  };
  for (const auto& c : cases) {
    const auto image = ImageBuilder(0x01).version(c.b7f, c.b7e, c.b7d, c.b7c).build();
    EXPECT_EQ(VersionText(image.data()), c.text);
  }
}

TEST(Text38, EightBytesUpToFirstNul) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {std::string("ABC\0DEFG", 8), "ABC"},
      {"ABCDEFGH", "ABCDEFGH"},  // no NUL: stops after eight bytes
      {std::string("\0BCDEFGH", 8), ""},
      {"\xB0\x01\xFF", "\xB0\x01\xFF"},  // raw, unfiltered
  };
  for (const auto& c : cases) {
    ImageBuilder b(0x01);
    // The eight bytes are cleared first so that a three-byte case ends at a NUL. XYZ directly
    // behind them at 0x40 would show up in the result if a ninth byte were read.
    b.put(0x38, std::string(8, '\0')).text38(c.bytes).put(0x40, "XYZ");
    EXPECT_EQ(Text38(b.data()), c.text);
  }
}

// --- Memory-timing word -------------------------------------------------------------

TEST(Timing, SplitsNineFieldsFromBit31Down) {
  // The fields run from the top bit down: one bit, three bits, then seven groups of four. The top
  // digit 8 of 0x87654321 is binary 1000, so it splits into 1 and 0, and the digits 7 to 1 follow.
  const struct {
    uint32_t word;
    TimingFields fields;
  } cases[] = {
      {0x87654321, {1, 0, 7, 6, 5, 4, 3, 2, 1}},
      {0x00000000, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0xFFFFFFFF, {1, 7, 15, 15, 15, 15, 15, 15, 15}},
      {0x7F000000, {0, 7, 15, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto image = ImageBuilder(0x01).u32(0x100, c.word).build();
    EXPECT_EQ(SplitTiming(image.data() + 0x100), c.fields) << std::hex << c.word;

    // Fields in range compose back to the same four bytes and nothing around them.
    std::vector<uint8_t> out(6, 0xEE);
    ComposeTiming(c.fields, out.data() + 1);
    EXPECT_EQ(out, std::vector<uint8_t>({0xEE, image[0x100], image[0x101], image[0x102], image[0x103], 0xEE}))
        << std::hex << c.word;
  }
}

// Each byte is a sum cut to eight bits, and its overflow does not reach the next byte. With 15 and
// 17 the byte at +2 is 15 x 16 + 17 = 257, stored as 0x01; the byte at +3 is 7 x 16 + 16 = 0x80,
// where an OR would give 0x70.
TEST(Timing, OutOfRangeFieldsAreAddedAndCut) {
  const struct {
    const char* name;
    TimingFields fields;
    std::array<uint8_t, 4> bytes;
  } cases[] = {
      {"16 in bits 27-24 carries into 30-28", {0, 0, 16, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0x10}},
      {"2 in bit 31 passes bit 7", {2, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0x00}},
      {"200 in bits 3-0", {0, 0, 0, 0, 0, 0, 0, 0, 200}, {0xC8, 0, 0, 0}},
      {"sum, not or", {0, 7, 16, 15, 17, 0, 0, 0, 0}, {0, 0, 0x01, 0x80}},
      {"255 everywhere", {255, 255, 255, 255, 255, 255, 255, 255, 255}, {0xEF, 0xEF, 0xEF, 0x6F}},
  };
  for (const auto& c : cases) {
    // The 0xAA filling proves that all four bytes are overwritten, because a byte left alone or
    // merged with its old value would differ from the expected one.
    std::array<uint8_t, 4> word{0xAA, 0xAA, 0xAA, 0xAA};
    ComposeTiming(c.fields, word.data());
    EXPECT_EQ(word, c.bytes) << c.name;
  }
  // 0x10 at +3 reads back as 1 in bits 30-28.
  const uint8_t carried[4] = {0, 0, 0, 0x10};
  EXPECT_EQ(SplitTiming(carried), (TimingFields{0, 1, 0, 0, 0, 0, 0, 0, 0}));
}

// --- Clocks -------------------------------------------------------------------------

TEST(Clock, ValueIsTensOfKilohertz) {
  const struct {
    uint16_t value;
    double mhz;
  } cases[] = {{9000, 90.0}, {0, 0.0}, {65535, 655.35}, {14317, 143.17}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ClockMhz(c.value), c.mhz) << c.value;
}

TEST(Clock, EveryWordSurvivesTheRoundTrip) {
  // The counter is an int because a uint16_t would wrap from 65,535 to 0 and the loop would not
  // end. Rounding matters here: 0.29 x 100 is slightly below 29 in a double, so truncation would
  // turn word 29 into 28.
  for (int v = 0; v <= 0xFFFF; ++v) {
    ASSERT_EQ(ClockValue(ClockMhz(static_cast<uint16_t>(v))), v);
  }
}

// The value is multiplied by 100, rounded, then reduced modulo 65,536. 0.125 is exact in binary,
// so 12.5 is a true tie. The 2^40 case needs a 64-bit integer before the reduction, and 2^40 x 100
// is a multiple of 65,536, which leaves 5.
TEST(Clock, RoundsHalfAwayFromZeroAndWraps) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double mhz;
    uint16_t value;
  } cases[] = {
      {143.17, 14317},
      {90, 9000},
      {125.5, 12550},
      {700, 4464},      // 70,000 mod 65,536
      {0.125, 13},      // 12.5 away from zero
      {-0.125, 65523},  // -13, two's complement
      {-1, 65436},      // -100
      {655.36, 0},
      {1099511627776.05, 5},  // 2^40 MHz + 0.05: 2^40 x 100 + 5 x 1
      // No integer to write, or none that fits any integer type: a defined 0.
      {std::nan(""), 0},
      {inf, 0},
      {-inf, 0},
      {1e300, 0},
      {-1e300, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ClockValue(c.mhz), c.value) << c.mhz;
}

// --- Checksum -----------------------------------------------------------------------

TEST(Checksum, ByteSumMatchesAPlainLoopAtAnyLengthAndAlignment) {
  std::vector<uint8_t> data(1200);
  // A fixed seed gives the same bytes on every run, so a failing start and length can be
  // reproduced. The top byte is taken because the low bits of such a generator repeat after short
  // periods.
  uint32_t x = 0x12345678;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  // Starts 1 and 2 shift the pointer off the alignment of start 0, which matters to a sum that
  // takes several bytes at a time.
  for (int start = 0; start < 3; ++start) {
    uint8_t expected = 0;
    for (int length = 0; length + start <= static_cast<int>(data.size()); ++length) {
      ASSERT_EQ(ByteSum(data.data() + start, length), expected) << start << "+" << length;
      // On entry to each pass, expected holds the sum of the first length bytes modulo 256. The
      // guard skips the last pass, where no further byte exists to add.
      if (length + start < static_cast<int>(data.size())) expected += data[start + length];
    }
  }
}

TEST(Checksum, RestoreAdjustsTheLastByte) {
  // 18 x 0xFF + 0x36 + last byte 0x10 add up to 0x1234: the last byte becomes 0x10 - 0x34.
  std::vector<uint8_t> image(513, 0x00);
  std::fill_n(image.begin() + 0x100, 18, 0xFF);
  image[0x120] = 0x36;
  image[511] = 0x10;
  RestoreChecksum(image.data(), 512);
  // 0x10 - 0x34 is -0x24, which is 0xDC modulo 256. The low byte of the sum thereby drops from
  // 0x34 to 0.
  EXPECT_EQ(image[511], 0xDC);
  EXPECT_EQ(ByteSum(image.data(), 512), 0);
  image[512] = 0xAB;  // beyond the image: no effect on its checksum
  EXPECT_EQ(ByteSum(image.data(), 512), 0);
  EXPECT_EQ(ByteSum(image.data(), 513), 0xAB);
}

// A length of 0 has no last byte, so an adjustment at length - 1 would land in front of the
// buffer. The whole image is compared to show that nothing moved.
TEST(Checksum, LengthZeroChangesNothing) {
  std::vector<uint8_t> image = ImageBuilder(0x01).put(0, {0x55, 0xAA}).build();
  const std::vector<uint8_t> before = image;
  RestoreChecksum(image.data(), 0);
  EXPECT_EQ(image, before);
}

}  // namespace
}  // namespace ferrolune
