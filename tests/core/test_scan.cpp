// SPDX-License-Identifier: MIT
#include "core/scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/image_files.h"
#include "support/files.h"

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

// Bytes of a program, more or less: a fixed pseudo-random filler with many 0x55 0xAA pairs
// and "DE"/"EO" words, so every kernel's first test passes often and near misses abound.
std::vector<uint8_t> Filler(int size) {
  std::vector<uint8_t> buf(static_cast<size_t>(size));
  uint32_t state = 2463534242u;
  for (auto& byte : buf) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const uint32_t pick = state % 16;
    byte = pick == 0   ? 0x55
           : pick == 1 ? 0xAA
           : pick == 2 ? 'D'
           : pick == 3 ? 'E'
           : pick == 4 ? 'O'
                       : static_cast<uint8_t>(state >> 24);
  }
  return buf;
}

// Flashers whose markers straddle the borders of 4,096- and 65,536-byte chunks, lie where
// the last whole slot begins and just past it, and hold only marker bytes at the very end.
struct FlasherCase {
  int size;
  std::vector<int> images;
};
std::vector<FlasherCase> FlasherCases() {
  std::vector<FlasherCase> cases = {
      {65535, {0}},
      {65536, {0}},
      {65537, {1}},
      {65536 + 18, {18}},
      {70000, {70000 - 19}},  // the marker's last byte is the file's last
      {200000, {}},
      {200000, {4096 - 1, 4096 + 4096 - 18}},
      {200000, {65536 - 18, 65536 * 2 - 19}},
      {200000, {65536 - 1, 65536 + 3}},
      {200000, {65536 - 10, 200000 - 65536}},
      {200000, {200000 - 65536}},
      {200000, {200000 - 65535}},  // cut off by one byte
      {200000, {200000 - 65535, 200000 - 19}},
      {200000, {100, 200, 300}},  // the scan stops at the second
      {kFlasherBufferSize, {kFlasherBufferSize - 65536 - 1, kFlasherBufferSize - 65536}},
      {kFlasherBufferSize, {kFlasherBufferSize - 65535}},
  };
  for (int border = 1; border <= 19; ++border) cases.push_back({140000, {65536 * 2 - border}});
  return cases;
}

std::vector<uint8_t> MakeFlasher(const FlasherCase& c) {
  auto buf = Filler(c.size);
  for (const int at : c.images) {
    Put(buf, at, "\x55\xAA");
    Put(buf, at + 14, "VIDEO");
    if (at + 2 < c.size)
      buf[static_cast<size_t>(at + 2)] = static_cast<uint8_t>(at % 251);  // its length byte
  }
  return buf;
}

std::string Describe(const FlasherCase& c) {
  std::string text = "size " + std::to_string(c.size) + ", images at";
  for (const int at : c.images) text += " " + std::to_string(at);
  return text;
}

TEST(FlasherScan, FindsWhatTheWholeBufferScanFindsWhateverTheChunks) {
  for (const FlasherCase& c : FlasherCases()) {
    const auto buf = MakeFlasher(c);
    const MarkedImages whole = FindMarkedImages(buf);
    for (const std::size_t chunk : {1, 7, 18, 19, 20, 4096, 65536, 1 << 20}) {
      if (chunk < 4096 && c.size > 200000) continue;  // the same borders, fewer steps
      SCOPED_TRACE(Describe(c) + ", chunks of " + std::to_string(chunk));
      constexpr std::size_t kKeep = kLabelOffset + kLabelMax;
      FlasherScan scan(chunk, kKeep);
      for (std::size_t done = 0; done < buf.size();) {
        // Short reads too: every third step brings fewer bytes than there is room for.
        std::size_t n = std::min({scan.room().size(), buf.size() - done});
        if ((done / chunk) % 3 == 2 && n > 1) n -= n / 2;
        std::memcpy(scan.room().data(), buf.data() + done, n);
        scan.added(n);
        done += n;
      }
      EXPECT_EQ(scan.size(), c.size);
      const MarkedImages chunked = scan.marks();
      ASSERT_EQ(Found(chunked), Found(whole));
      if (whole.count == 0 && c.size >= kBuffSize) {
        EXPECT_EQ(scan.cutOff(), MarkedImageCutOff(buf));
      }
      for (int i = 0; i < chunked.count; ++i) {
        const auto at = static_cast<size_t>(chunked.pos[static_cast<size_t>(i)]);
        const std::vector<uint8_t> slot = scan.takeSlot(i);
        EXPECT_EQ(slot, std::vector<uint8_t>(buf.begin() + static_cast<long>(at),
                                             buf.begin() + static_cast<long>(at + kKeep)));
      }
    }
  }
}

TEST(FlasherScan, KeepsWholeSlotsAcrossChunks) {
  const FlasherCase c{300000, {65536 - 5, 65536 + 1000}};
  const auto buf = MakeFlasher(c);
  FlasherScan scan(4096, kBuffSize);
  for (std::size_t done = 0; done < buf.size();) {
    const std::size_t n = std::min(scan.room().size(), buf.size() - done);
    std::memcpy(scan.room().data(), buf.data() + done, n);
    scan.added(n);
    done += n;
  }
  ASSERT_EQ(Found(scan.marks()), c.images);
  for (int i = 0; i < 2; ++i) {
    const auto at = static_cast<long>(c.images[static_cast<size_t>(i)]);
    EXPECT_EQ(scan.takeSlot(i), std::vector<uint8_t>(buf.begin() + at, buf.begin() + at + kBuffSize)) << i;
  }
}

// The chunked load of a file against the load into one buffer, on the same files.
TEST(ScanFlasherFile, LoadsAsLoadFlasherFileLoads) {
  char templ[] = "/tmp/ferrolune-scan-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const std::filesystem::path dir = templ;
  std::vector<FlasherCase> cases = FlasherCases();
  cases.push_back({0, {}});
  cases.push_back({kFlasherBufferSize + 500, {kFlasherBufferSize - 65536}});  // read up to the bound
  cases.push_back({kFlasherBufferSize + 500, {kFlasherBufferSize - 65535}});
  std::vector<uint8_t> whole(kFlasherBufferSize);
  int n = 0;
  for (const FlasherCase& c : cases) {
    const std::string path = (dir / ("f" + std::to_string(n++))).string();
    testing::WriteBytes(path, MakeFlasher(c));
    for (const std::size_t chunk : {std::size_t{4096}, kFlasherChunk}) {
      SCOPED_TRACE(Describe(c) + ", chunks of " + std::to_string(chunk));
      const FlasherLoad expected = LoadFlasherFile(
          path.c_str(), std::span<uint8_t, kFlasherBufferSize>(whole.data(), kFlasherBufferSize));
      const ScannedFlasher got = ScanFlasherFile(path.c_str(), kBuffSize, chunk);
      EXPECT_EQ(got.load.outcome, expected.outcome);
      EXPECT_EQ(got.load.read.count, expected.read.count);
      EXPECT_EQ(got.load.read.fileSize, expected.read.fileSize);
      EXPECT_EQ(got.load.read.modifiedNs, expected.read.modifiedNs);
      EXPECT_EQ(Found(got.load.marks), Found(expected.marks));
      const std::span<const uint8_t> read(whole.data(), static_cast<size_t>(expected.size()));
      if (expected.outcome == FlasherLoad::Outcome::NoImage) {
        EXPECT_EQ(got.cutOff, MarkedImageCutOff(read));
      }
      for (int i = 0; i < expected.marks.count; ++i) {
        const auto at = static_cast<size_t>(expected.marks.pos[static_cast<size_t>(i)]);
        EXPECT_TRUE(std::equal(got.slotBytes[static_cast<size_t>(i)].begin(),
                               got.slotBytes[static_cast<size_t>(i)].end(),
                               read.subspan(at, kBuffSize).begin(), read.subspan(at, kBuffSize).end()));
      }
    }
  }
  for (const std::string& path : {(dir / "missing").string(), dir.string()}) {
    const FlasherLoad expected = LoadFlasherFile(
        path.c_str(), std::span<uint8_t, kFlasherBufferSize>(whole.data(), kFlasherBufferSize));
    const ScannedFlasher got = ScanFlasherFile(path.c_str(), kBuffSize);
    EXPECT_EQ(got.load.read.error, expected.read.error) << path;
    EXPECT_EQ(got.load.read.opened, expected.read.opened) << path;
    EXPECT_EQ(got.load.outcome, expected.outcome) << path;
  }
  std::filesystem::remove_all(dir);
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
