// SPDX-License-Identifier: MIT
#include "core/scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ferrolune {
namespace {

// Buffers are exactly as long as the bytes read, so a read past the end trips the
// address sanitizer.
std::vector<uint8_t> Bytes(int size, uint8_t fill = 0) {
  return std::vector<uint8_t>(static_cast<size_t>(size), fill);
}

void Put(std::vector<uint8_t>& buf, int at, std::string_view bytes) {
  std::memcpy(buf.data() + at, bytes.data(), bytes.size());
}

void PlaceImage(std::vector<uint8_t>& buf, int at) {
  Put(buf, at, "\x55\xAA");
  Put(buf, at + 14, "VIDEO");
}

MarkedImages Scan(const std::vector<uint8_t>& buf) { return FindMarkedImages(buf); }

std::vector<int> Found(const MarkedImages& m) {
  return std::vector<int>(m.pos.begin(), m.pos.begin() + m.count);
}

TEST(FindMarkedImages, WindowEndsWhereTheLastWholeSlotBegins) {
  const struct {
    int size;
    int image;
    std::vector<int> expected;
  } cases[] = {
      {65535, 0, {}},   // too short for a single slot
      {65536, 0, {0}},  // offset 0 is the whole window
      {65536, 1, {}},
      {kFlasherBufferSize, 934464, {934464}},  // last offset whose slot fits
      {kFlasherBufferSize, 934465, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + ", image at " + std::to_string(c.image));
    auto buf = Bytes(c.size);
    PlaceImage(buf, c.image);
    EXPECT_EQ(Found(Scan(buf)), c.expected);
  }
}

TEST(FindMarkedImages, KeepsTheTwoLowestOffsetsInOrder) {
  auto buf = Bytes(300000);
  PlaceImage(buf, 200000);
  PlaceImage(buf, 0x3000);
  PlaceImage(buf, 90001);
  EXPECT_EQ(Found(Scan(buf)), (std::vector<int>{0x3000, 90001}));
}

TEST(FindMarkedImages, SecondImageMayStartInsideTheFirstSlot) {
  auto buf = Bytes(200000);
  PlaceImage(buf, 0x1000);
  PlaceImage(buf, 0x1100);
  EXPECT_EQ(Found(Scan(buf)), (std::vector<int>{0x1000, 0x1100}));
}

TEST(FindMarkedImages, TriesEveryOffsetEvenInARunOfSignatureBytes) {
  // 0x55 everywhere: the image at an odd offset is preceded by 0x55 0x55, which is no
  // signature, and the scan must not step over the byte that starts the real one.
  auto buf = Bytes(200000, 0x55);
  PlaceImage(buf, 40001);
  EXPECT_EQ(Found(Scan(buf)), (std::vector<int>{40001}));
}

TEST(FindMarkedImages, PassesOverNearMissesAndGoesOn) {
  auto buf = Bytes(200000);
  Put(buf, 1000, "\x55\xAA");  // marker in lower case
  Put(buf, 1014, "video");
  Put(buf, 2000, "\xAA\x55");  // signature bytes swapped
  Put(buf, 2014, "VIDEO");
  Put(buf, 2500, "\x55\xAB");  // second signature byte wrong
  Put(buf, 2514, "VIDEO");
  Put(buf, 3000, "\x55\xAA");  // marker one byte too far
  Put(buf, 3015, "VIDEO");
  Put(buf, 4000, "\x55\xAA");  // marker cut short
  Put(buf, 4014, "VIDE");
  PlaceImage(buf, 5000);
  EXPECT_EQ(Found(Scan(buf)), (std::vector<int>{5000}));
}

TEST(ImageLabel, EndsAtNulAtTheEndOfTheBytesReadOrAt120Bytes) {
  using namespace std::string_literals;
  const std::string long_text(200, 'L');
  const struct {
    const char* what;
    int size;
    int pos;
    std::string text;  // written at pos + 0xA2 over a filler of 'x'
    std::string expected;
  } cases[] = {
      {"NUL-ended, raw bytes kept", 4096, 16, "GeForce\xB0 2\0tail"s, "GeForce\xB0 2"},
      {"NUL at once", 4096, 16, "\0"s, ""},
      {"runs to the end of the bytes read", 16 + 0xA2 + 7, 16, "ABCDEFG", "ABCDEFG"},
      {"capped", 4096, 0, long_text, long_text.substr(0, kLabelMax)},
      {"starts at the end of the bytes read", 16 + 0xA2, 16, "", ""},
      {"starts beyond the bytes read", 4096, 4000, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto buf = Bytes(c.size, 'x');
    if (!c.text.empty()) Put(buf, c.pos + kLabelOffset, c.text);
    EXPECT_EQ(ImageLabel({buf.data(), static_cast<size_t>(c.size)}, c.pos), c.expected);
  }
}

}  // namespace
}  // namespace ferrolune
