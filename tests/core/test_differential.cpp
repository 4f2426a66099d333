// SPDX-License-Identifier: MIT
// The fast searches against plain byte-by-byte readings of the same rules, on many
// generated buffers: random bytes, buffers dense with the bytes the searches look for
// (0x55, 0xAA, "VIDEO", "PCIR", the record patterns, and the letter pairs the scan's
// first test lets through), near misses, and markers at the ends of the windows and at
// odd offsets. Every buffer is exactly as long as the bytes the function may read, so a
// read past it trips the address sanitizer. The generators are seeded: a failure names
// the seed and the case, and repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/layout.h"
#include "core/scan.h"

namespace ferrolune {
namespace {

using Bytes = std::vector<uint8_t>;

// --- Plain readings -----------------------------------------------------------------

MarkedImages PlainScan(const uint8_t* buf, int size) {
  MarkedImages found;
  for (int p = 0; p <= size - 65536 && found.count < 2; ++p) {
    if (buf[p] == 0x55 && buf[p + 1] == 0xAA && buf[p + 14] == 'V' && buf[p + 15] == 'I' &&
        buf[p + 16] == 'D' && buf[p + 17] == 'E' && buf[p + 18] == 'O')
      found.pos[static_cast<size_t>(found.count++)] = p;
  }
  return found;
}

int PlainPci(const uint8_t* b, int length) {
  for (int s = 0; s < length - 256; ++s) {
    if (b[s] == 'P' && b[s + 1] == 'C' && b[s + 2] == 'I' && b[s + 3] == 'R' && b[s + 4] == 0xDE &&
        b[s + 5] == 0x10)
      return s;
  }
  return -1;
}

constexpr uint8_t kPatterns[3][5] = {
    {0x79, 0x00, 0x05, 0x68, 0x00},  // core clock
    {0x79, 0x04, 0x05, 0x68, 0x00},  // memory clock
    {0x7A, 0x04, 0x02, 0x10, 0x00},  // memory timing
};

int PlainRecordValue(const uint8_t* b, int record) {
  for (int s = 0x80; s <= 0x3FF; ++s) {
    bool all = true;
    for (int i = 0; i < 5; ++i) all = all && b[s + i] == kPatterns[record][i];
    if (all) return s + 5;
  }
  return -1;
}

// The sign-on split over a copy T of the field, padded with NULs to at least 81 bytes.
SignOnLines PlainSplit(const uint8_t* field, int size) {
  const int n = std::max(size, 0);
  std::vector<uint8_t> t(static_cast<size_t>(std::max(n + 1, 81)), 0);
  for (int i = 0; i < n; ++i) t[static_cast<size_t>(i)] = field[i];
  int e = 80;
  for (int i = 0; i < 80; ++i) {
    if (t[static_cast<size_t>(i)] == 0x0D) {
      e = i;
      break;
    }
  }
  const auto sbyte = [&t](int i) { return static_cast<int8_t>(t[static_cast<size_t>(i)]); };
  int b = e;
  while (b < n && sbyte(b) <= 0x20) ++b;
  SignOnLines lines;
  for (int i = b; i < n && sbyte(i) >= 0x20; ++i) lines.line2 += static_cast<char>(t[static_cast<size_t>(i)]);
  for (int i = 0; i < e && t[static_cast<size_t>(i)] != 0; ++i)
    lines.line1 += static_cast<char>(t[static_cast<size_t>(i)]);
  return lines;
}

// The whole decode, step by step.
Decoded PlainDecode(const uint8_t* b) {
  Decoded d;
  const int length = b[2] * 512;
  if (length > 65536) return d;
  d.at.bufsize = length;
  d.fields.word54 = static_cast<uint16_t>(b[0x54] | b[0x55] << 8);
  d.fields.word56 = static_cast<uint16_t>(b[0x56] | b[0x57] << 8);
  const int pci = PlainPci(b, length);
  if (pci < 0) {
    d.result = DecodeResult::NoPciData;
    return d;
  }
  d.at.tntDevice = pci + 6;
  d.fields.device = b[pci + 6];
  for (int i = 0; i < 8 && b[0x38 + i] != 0; ++i) d.fields.text38 += static_cast<char>(b[0x38 + i]);
  char version[16];
  std::snprintf(version, sizeof version, "%x.%02x.%02x.%02x", b[0x7F], b[0x7E], b[0x7D], b[0x7C]);
  d.fields.version = version;
  const bool tnt = d.fields.device == 0x20;
  d.at.tnt1 = tnt ? 1 : 0;
  d.at.biosText = tnt ? 0x9E : 0xA2;
  d.at.biosTextSize = tnt ? 160 : 120;
  SignOnLines lines = PlainSplit(b + d.at.biosText, d.at.biosTextSize);
  d.fields.signon1 = lines.line1;
  d.fields.signon2 = lines.line2;

  const int core = PlainRecordValue(b, 0);
  if (core < 0) {
    d.result = DecodeResult::NoCoreClock;
    return d;
  }
  d.at.coreClock = core;
  const int mem = PlainRecordValue(b, 1);
  if (mem < 0) {
    d.result = DecodeResult::NoMemClock;
    return d;
  }
  d.at.memClock = mem;
  const int timing = PlainRecordValue(b, 2);
  if (timing < 0) {
    d.result = DecodeResult::NoTiming;
    return d;
  }
  d.at.biosTiming = timing;
  d.fields.coreMhz = (b[core] | b[core + 1] << 8) / 100.0;
  d.fields.memMhz = (b[mem] | b[mem + 1] << 8) / 100.0;
  const uint8_t* w = b + timing;
  d.fields.timing = {static_cast<uint8_t>(w[3] >> 7), static_cast<uint8_t>((w[3] >> 4) & 7),
                     static_cast<uint8_t>(w[3] & 15), static_cast<uint8_t>(w[2] >> 4),
                     static_cast<uint8_t>(w[2] & 15), static_cast<uint8_t>(w[1] >> 4),
                     static_cast<uint8_t>(w[1] & 15), static_cast<uint8_t>(w[0] >> 4),
                     static_cast<uint8_t>(w[0] & 15)};
  d.result = DecodeResult::Accepted;
  return d;
}

// --- Generated bytes ----------------------------------------------------------------

class Gen {
 public:
  explicit Gen(uint32_t seed) : rng_(seed) {}
  uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(rng_() % n); }
  int in(int lo, int hi) { return lo + static_cast<int>(below(static_cast<uint32_t>(hi - lo + 1))); }
  uint8_t byte() { return static_cast<uint8_t>(rng_()); }
  template <typename T>
  T pick(std::initializer_list<T> from) {
    return from.begin()[below(static_cast<uint32_t>(from.size()))];
  }

  // Fills with one of several textures: random, one repeated byte, bytes drawn from a
  // small alphabet, or a short pattern repeated.
  void fill(Bytes& b, std::initializer_list<uint8_t> alphabet) {
    switch (below(4)) {
      case 0:
        for (auto& x : b) x = byte();
        break;
      case 1: {
        const uint8_t x = below(2) ? pick<uint8_t>(alphabet) : byte();
        std::fill(b.begin(), b.end(), x);
        break;
      }
      case 2:
        for (auto& x : b) x = below(8) == 0 ? byte() : pick<uint8_t>(alphabet);
        break;
      default: {
        uint8_t period[7];
        const int n = in(1, 7);
        for (int i = 0; i < n; ++i) period[i] = pick<uint8_t>(alphabet);
        for (size_t i = 0; i < b.size(); ++i) b[i] = period[i % static_cast<size_t>(n)];
        break;
      }
    }
  }

 private:
  std::mt19937 rng_;
};

void Put(Bytes& b, long long at, const uint8_t* bytes, int n) {
  for (int i = 0; i < n; ++i) {
    const long long k = at + i;
    if (k >= 0 && k < static_cast<long long>(b.size())) b[static_cast<size_t>(k)] = bytes[i];
  }
}

// --- Flasher scan -------------------------------------------------------------------

// An image at `at`, or a near miss of one: one of its seven marker bytes changed. The
// bytes between the markers are left as they are.
void PutMarker(Gen& g, Bytes& b, long long at, bool nearMiss) {
  static constexpr int kAt[7] = {0, 1, 14, 15, 16, 17, 18};
  uint8_t bytes[7] = {0x55, 0xAA, 'V', 'I', 'D', 'E', 'O'};
  if (nearMiss) {
    uint8_t& x = bytes[g.below(7)];
    const uint8_t wrong[] = {
        static_cast<uint8_t>(x ^ 0x20), static_cast<uint8_t>(x + 1), 0x55, 0xAA, 'D', 'E'};
    const uint8_t w = wrong[g.below(6)];
    x = w != x ? w : static_cast<uint8_t>(x ^ 1);
  }
  for (int i = 0; i < 7; ++i) Put(b, at + kAt[i], &bytes[i], 1);
}

// Every way the scan can run on this processor finds what the plain reading finds.
void ExpectSameScan(const uint8_t* buf, int size, const std::string& what) {
  const MarkedImages plain = PlainScan(buf, size);
  for (ScanKernel kernel : {ScanKernel::Plain, ScanKernel::Sse2, ScanKernel::Avx2}) {
    if (!ScanKernelAvailable(kernel)) continue;
    const MarkedImages fast = FindMarkedImages({buf, static_cast<size_t>(size)}, kernel);
    const std::string how = what + ", kernel " + std::to_string(static_cast<int>(kernel));
    ASSERT_EQ(fast.count, plain.count) << how;
    for (int i = 0; i < plain.count; ++i) {
      ASSERT_EQ(fast.pos[static_cast<size_t>(i)], plain.pos[static_cast<size_t>(i)])
          << how << ", image " << i;
    }
  }
  const MarkedImages best = FindMarkedImages({buf, static_cast<size_t>(size)});
  ASSERT_EQ(best.count, plain.count) << what;
}

// A buffer of `size` bytes with images and near misses around `spots` and at random.
Bytes ScanBuffer(Gen& g, int size, const std::vector<long long>& spots) {
  Bytes b(static_cast<size_t>(size));
  g.fill(b, {0x55, 0xAA, 'V', 'I', 'D', 'E', 'O', 'G', 'M', 0x00, 0xFF});
  for (long long spot : spots) {
    for (int k = g.in(0, 3); k > 0; --k) PutMarker(g, b, spot + g.in(-20, 20), g.below(3) != 0);
    if (g.below(2)) PutMarker(g, b, spot, false);
  }
  for (int k = g.in(0, 4); k > 0; --k) PutMarker(g, b, g.in(0, size - 1), g.below(2) != 0);
  return b;
}

TEST(Differential, ScanSmallWindows) {
  // Windows of 1 to 700 offsets: the whole-block part, the offsets left after it, and
  // images at and just past the window end.
  for (uint32_t seed = 1; seed <= 1000; ++seed) {
    Gen g(seed);
    const int last = g.in(0, 700);
    const int size = 65536 + last;
    const Bytes b = ScanBuffer(g, size, {0, last, last - g.in(1, 130), g.in(0, last), last + 1});
    ExpectSameScan(b.data(), size, "seed " + std::to_string(seed) + ", window last " + std::to_string(last));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(Differential, ScanMisalignedStarts) {
  // The same bytes seen from each of 16 start addresses; the end stays the buffer's end.
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    Gen g(seed * 7919);
    const int size = 65536 + g.in(200, 3000);
    const Bytes b = ScanBuffer(g, size, {g.in(0, 3000), g.in(0, 3000), size - 65536});
    for (int skip = 0; skip < 16; ++skip) {
      ExpectSameScan(b.data() + skip, size - skip,
                     "seed " + std::to_string(seed) + ", start +" + std::to_string(skip));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(Differential, ScanFullBuffers) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    Gen g(seed * 104729);
    const int size = seed % 3 == 0 ? kFlasherBufferSize : g.in(65536, kFlasherBufferSize);
    const int last = size - 65536;
    const Bytes b = ScanBuffer(g, size, {g.in(0, last), g.in(0, last), last, last - 1, last - 127});
    ExpectSameScan(b.data(), size, "seed " + std::to_string(seed) + ", size " + std::to_string(size));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(Differential, ScanShortBuffersFindNothing) {
  Gen g(5);
  for (int size : {0, 1, 19, 4096, 65535}) {
    Bytes b(static_cast<size_t>(size));
    g.fill(b, {0x55, 0xAA});
    PutMarker(g, b, 0, false);
    EXPECT_EQ(FindMarkedImages({b.data(), static_cast<size_t>(size)}).count, 0) << size;
  }
}

// --- PCI data structure -------------------------------------------------------------

// "PCIR" with the NVIDIA vendor, with another vendor, or one byte off.
void PutPci(Gen& g, Bytes& b, long long at) {
  uint8_t h[6] = {'P', 'C', 'I', 'R', 0xDE, 0x10};
  switch (g.below(5)) {
    case 0: break;
    case 1: h[4] = 0x02; break;  // another vendor (0x1002)
    case 2:
      h[4] = 0x10;
      h[5] = 0xDE;
      break;  // vendor bytes swapped
    case 3: h[g.below(6)] ^= static_cast<uint8_t>(1u << g.below(8)); break;
    default: h[5] = 0x11; break;
  }
  Put(b, at, h, 6);
}

TEST(Differential, PciSearch) {
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    Gen g(seed);
    int length;
    switch (seed % 4) {
      case 0: length = g.in(0, 600); break;
      case 1: length = 512 * g.in(0, 128); break;
      case 2: length = g.in(250, 5000); break;
      default: length = g.in(0, 65536); break;
    }
    Bytes b(static_cast<size_t>(length));  // exactly `length` bytes
    g.fill(b, {'P', 'C', 'I', 'R', 0xDE, 0x10, 0x02, 0x00});
    const int lastStart = length - 257;
    for (int k = g.in(0, 12); k > 0; --k) PutPci(g, b, g.in(-5, length));
    for (long long spot : {lastStart, lastStart + 1, lastStart - 1, lastStart - 63, lastStart - 64}) {
      if (g.below(2)) PutPci(g, b, spot);
    }
    if (g.below(3) == 0) {
      // "PCIR" of another vendor every 6 bytes over a stretch.
      const int from = g.in(0, std::max(length - 1, 0));
      for (int s = from; s + 6 <= length && s < from + 600; s += 6)
        Put(b, s, reinterpret_cast<const uint8_t*>("PCIR\x02\x10"), 6);
    }
    ASSERT_EQ(FindPciData(b.data(), length), PlainPci(b.data(), length))
        << "seed " << seed << ", length " << length;
  }
}

TEST(Differential, PciSearchNegativeLength) {
  const Bytes b(16, 0);
  EXPECT_EQ(FindPciData(b.data(), -1), -1);
  EXPECT_EQ(FindPciData(b.data(), -65536), -1);
}

// --- Whole decode: PCI structure, sign-on text, version and the three records ---------

Bytes DecodeBuffer(Gen& g) {
  Bytes b(static_cast<size_t>(kBuffSize));
  g.fill(b, {0x79, 0x7A, 0x00, 0x04, 0x05, 0x68, 0x02, 0x10, 'P', 0x0D, ' ', 0xA9});
  // The length byte: 0, 512, 1024 bytes, the largest, too large, or anything.
  b[2] = g.below(3) == 0 ? g.byte() : g.pick<uint8_t>({0x00, 0x01, 0x02, 0x03, 0x80, 0x81});
  const int length = b[2] * 512;
  if (g.below(8) != 0 && length > 256) {
    const int at = g.below(2) ? g.in(0, length - 257) : length - 257 - g.in(0, 3);
    if (g.below(4) == 0) {
      PutPci(g, b, at);
    } else {
      Put(b, at, reinterpret_cast<const uint8_t*>("PCIR\xDE\x10"), 6);
    }
  }
  for (int k = g.in(0, 3); k > 0; --k) PutPci(g, b, g.in(0, std::min(length, kBuffSize - 1)));
  // Device low byte 0x20 now and then: the 160-byte sign-on field.
  if (g.below(4) == 0) {
    const int pci = PlainPci(b.data(), std::min(length, kBuffSize));
    if (pci >= 0) b[static_cast<size_t>(pci) + 6] = 0x20;
  }
  // Sign-on text of CRs, LFs, blanks, NULs, printable bytes and bytes of 0x80 up.
  if (g.below(2)) {
    const int from = g.pick<int>({0x9E, 0xA2});
    for (int i = 0; i < 160; ++i) {
      b[static_cast<size_t>(from + i)] =
          g.below(3) ? g.pick<uint8_t>({0x0D, 0x0A, ' ', 0x00, 'A', 0x7F, 0x1F, 0x21, 0xA9, 0x80}) : g.byte();
    }
  }
  // Each record mostly present once in the window, and more of them, repeated and one
  // byte off, anywhere around it.
  for (const auto& pattern : kPatterns) {
    if (g.below(6) != 0) Put(b, g.in(0x80, 0x3FF), pattern, 5);
  }
  for (int k = g.in(0, 10); k > 0; --k) {
    uint8_t p[5];
    std::memcpy(p, kPatterns[g.below(3)], 5);
    if (g.below(3) == 0) p[g.below(5)] ^= static_cast<uint8_t>(1u << g.below(8));
    const int start =
        g.below(4) == 0 ? g.pick<int>({0x7B, 0x7F, 0x80, 0x81, 0x3FF, 0x3FE, 0x400}) : g.in(0x78, 0x404);
    Put(b, start, p, 5);
  }
  return b;
}

TEST(Differential, Decode) {
  for (uint32_t seed = 1; seed <= 2000; ++seed) {
    Gen g(seed);
    const Bytes b = DecodeBuffer(g);
    const Decoded fast = DecodeImage(ferrolune::ImageBytes(b.data(), ferrolune::kBuffSize));
    const Decoded plain = PlainDecode(b.data());
    ASSERT_EQ(fast.result, plain.result) << "seed " << seed;
    ASSERT_TRUE(fast == plain) << "seed " << seed;
    for (int r = 0; r < 3; ++r) {
      ASSERT_EQ(
          FindRecordValue(ferrolune::ImageBytes(b.data(), ferrolune::kBuffSize), static_cast<Record>(r)),
          PlainRecordValue(b.data(), r))
          << "seed " << seed << ", record " << r;
    }
  }
}

TEST(Differential, SignOnSplitOfAnySize) {
  for (uint32_t seed = 1; seed <= 2000; ++seed) {
    Gen g(seed);
    const int size = seed % 5 == 0 ? g.in(0, 3) : g.in(0, 200);
    Bytes field(static_cast<size_t>(size));  // exactly `size` bytes
    for (auto& x : field)
      x = g.below(2) ? g.pick<uint8_t>({0x0D, 0x0A, ' ', 0x00, 'A', 0x7F, 0x1F, 0x20, 0x21, 0xA9}) : g.byte();
    const SignOnLines fast = SplitSignOn(field.data(), size);
    const SignOnLines plain = PlainSplit(field.data(), size);
    ASSERT_EQ(fast.line1, plain.line1) << "seed " << seed << ", size " << size;
    ASSERT_EQ(fast.line2, plain.line2) << "seed " << seed << ", size " << size;
  }
}

TEST(Differential, VersionTextOfEveryLeadingByte) {
  Bytes image(0x80, 0);
  for (int major = 0; major < 256; ++major) {
    image[0x7F] = static_cast<uint8_t>(major);
    image[0x7E] = static_cast<uint8_t>(255 - major);
    image[0x7D] = static_cast<uint8_t>(major * 7);
    image[0x7C] = static_cast<uint8_t>(major ^ 0x0F);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%x.%02x.%02x.%02x", image[0x7F], image[0x7E], image[0x7D],
                  image[0x7C]);
    EXPECT_EQ(VersionText(image.data()), expected);
  }
}

}  // namespace
}  // namespace ferrolune
