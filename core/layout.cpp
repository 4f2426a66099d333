// SPDX-License-Identifier: MIT
// The layout rules of a video BIOS image. Everything here reads or writes plain bytes;
// multi-byte values are little-endian.
#include "core/layout.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ferrolune {

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr int kSignOnLine1Max = 80;  // a carriage return is looked for among T[0..79] only

// Bytes are compared as signed 8-bit numbers in the sign-on split, so 0x80..0xFF count as
// less than 0x20.
inline int8_t Signed(uint8_t b) { return static_cast<int8_t>(b); }

// The PCI data structure's first six bytes: "PCIR" and the vendor word 0x10DE.
constexpr uint8_t kPciHead[6] = {'P', 'C', 'I', 'R', kNvidiaVendor & 0xFF, kNvidiaVendor >> 8};

inline bool PciHeadAt(const uint8_t* s) { return std::memcmp(s, kPciHead, sizeof kPciHead) == 0; }

#if defined(__SSE2__)
inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Bit i set when the start s + i (i = 0 .. 15) holds 'P', 0xDE at + 4 and 0x10 at + 5; a
// set bit still needs "CIR" checked. The vendor bytes are tested, not "CIR": other vendors'
// "PCIR" may stand every few bytes, while 'P' with 0xDE 0x10 four bytes on seldom stands
// anywhere but in the structure. Reads s .. s + 20.
inline unsigned PciCandidates(const uint8_t* s) {
  const auto equal = [s](int at, uint8_t byte) {
    return _mm_cmpeq_epi8(Load(s + at), _mm_set1_epi8(static_cast<char>(byte)));
  };
  const __m128i vendor = _mm_and_si128(equal(4, kPciHead[4]), equal(5, kPciHead[5]));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(vendor, equal(0, kPciHead[0]))));
}
#endif

}  // namespace

const std::array<RecordPattern, 3> kRecords = {{
    {Record::CoreClock, {0x79, 0x00, 0x05, 0x68, 0x00}, "core clock"},
    {Record::MemClock, {0x79, 0x04, 0x05, 0x68, 0x00}, "memory clock"},
    {Record::Timing, {0x7A, 0x04, 0x02, 0x10, 0x00}, "memory timing"},
}};

int ImageLength(const uint8_t* image) { return image[kLengthOffset] * kLengthUnit; }

int FindPciData(const uint8_t* image, int length) {
  // Starts s = 0 .. length - 257. The six bytes at the last start end at length - 252, so
  // nothing at or past `length` is read.
  const int lastStart = length - kPciTail - 1;
  if (lastStart < 0) return -1;
  int s = 0;
#if defined(__SSE2__)
  // Sixteen starts per test, four tests per step; each reads up to its last start + 5.
  for (; s + 63 <= lastStart; s += 64) {
    const unsigned bits[4] = {PciCandidates(image + s), PciCandidates(image + s + 16),
                              PciCandidates(image + s + 32), PciCandidates(image + s + 48)};
    if ((bits[0] | bits[1] | bits[2] | bits[3]) == 0) continue;
    for (int k = 0; k < 4; ++k) {
      for (unsigned b = bits[k]; b != 0; b &= b - 1) {
        const int start = s + 16 * k + std::countr_zero(b);
        if (PciHeadAt(image + start)) return start;
      }
    }
  }
#endif
  for (; s <= lastStart; ++s) {
    if (image[s] == kPciHead[0] && PciHeadAt(image + s)) return s;
  }
  return -1;
}

SignOnField SignOnFieldFor(uint8_t deviceLow) {
  if (deviceLow == kTntDeviceLow) return {0x9E, 160, 1};
  return {0xA2, 120, 0};
}

SignOnParts SplitSignOnParts(const uint8_t* field, int size) {
  // The rules read the field as T: its n bytes, then NULs up to T[80] at least. Every
  // byte read past the field would be a NUL, so the field is read in place. The text ends at
  // its first NUL: what lies past the terminator (a stray byte of other data) is no part of
  // line 2.
  SignOnParts parts;
  if (size <= 0) return parts;  // an empty field may have no bytes to point at
  const int n = static_cast<int>(strnlen(reinterpret_cast<const char*>(field), static_cast<size_t>(size)));
  parts.length = n;
  if (n == 0) return parts;

  // e: the first carriage return among T[0..79], or 80. T holds none past the field.
  int e = kSignOnLine1Max;
  if (const void* cr = std::memchr(field, kCarriageReturn, static_cast<size_t>(std::min(n, e))))
    e = static_cast<int>(static_cast<const uint8_t*>(cr) - field);
  // Line 1: T[0..e-1] up to the first NUL; no filtering.
  parts.line1End = std::min(e, n);

  // Line 2 is the run of bytes 0x20..0x7F after the bytes up to 0x20 (signed) that follow
  // line 1: the first byte below 0x20 (signed) ends it, which is where the NUL filter would
  // cut it.
  int b = parts.line1End;
  while (b < n && Signed(field[b]) <= 0x20) ++b;
  int end2 = b;
  while (end2 < n && Signed(field[end2]) >= 0x20) ++end2;
  parts.line2Start = b;
  parts.line2End = end2;
  return parts;
}

SignOnLines SplitSignOn(const uint8_t* field, int size) {
  const SignOnParts parts = SplitSignOnParts(field, size);
  const auto* text = reinterpret_cast<const char*>(field);
  SignOnLines lines;
  lines.line1.assign(text, static_cast<size_t>(parts.line1End));
  lines.line2.assign(text + parts.line2Start, static_cast<size_t>(parts.line2End - parts.line2Start));
  return lines;
}

SignOnRewrite RewriteSignOn(const uint8_t* field, int size, int room, std::string_view line1,
                            std::string_view line2) {
  const SignOnParts parts = SplitSignOnParts(field, size);
  const auto* text = reinterpret_cast<const char*>(field);
  // What lies between the lines and after them (the line breaks) stays as it is.
  const std::string_view between(text + parts.line1End,
                                 static_cast<size_t>(parts.line2Start - parts.line1End));
  const std::string_view after(text + parts.line2End, static_cast<size_t>(parts.length - parts.line2End));
  SignOnRewrite r;
  r.bytes.append(line1).append(between).append(line2).append(after);
  const auto fits = static_cast<long>(room) - static_cast<long>(between.size() + after.size());
  if (r.bytes.size() > static_cast<size_t>(std::max(room, 0))) {
    r.problem = "the two lines fit " + std::to_string(std::max(fits, 0L)) +
                " characters together here, not " + std::to_string(line1.size() + line2.size());
    return r;
  }
  // The lines must read back as given.
  std::string padded = r.bytes;
  padded.resize(static_cast<size_t>(std::max(room, 0)), '\0');
  const SignOnLines back =
      SplitSignOn(reinterpret_cast<const uint8_t*>(padded.data()), static_cast<int>(padded.size()));
  if (back.line1 == line1 && back.line2 == line2) return r;
  const auto any = [](std::string_view line, auto test) {
    return std::any_of(line.begin(), line.end(), [&](char c) { return test(static_cast<uint8_t>(c)); });
  };
  if (any(line1, [](uint8_t c) { return c == 0 || c == kCarriageReturn; }) ||
      any(line2, [](uint8_t c) { return c == 0; }))
    r.problem = "a line cannot hold a NUL or a carriage return";
  else if (line1.size() > static_cast<size_t>(kSignOnLine1Max))
    r.problem = "line 1 holds at most " + std::to_string(kSignOnLine1Max) + " characters";
  else if (!line2.empty() && between.empty())
    r.problem = "this sign-on has one line: a second cannot be added";
  else if (!line2.empty() && Signed(static_cast<uint8_t>(line2[0])) <= 0x20)
    r.problem = "line 2 cannot start with a blank";
  else if (any(line2, [](uint8_t c) { return Signed(c) < 0x20; }))
    r.problem = "line 2 holds only the characters 0x20 to 0x7F";
  else
    r.problem = "the lines would not read back as given";
  return r;
}

std::string VersionText(const uint8_t* image) {
  // "%x.%02x.%02x.%02x" of the bytes at 0x7F, 0x7E, 0x7D and 0x7C, formatted by hand.
  static constexpr char kHex[] = "0123456789abcdef";
  const uint8_t* v = image + kVersionOffset;
  char text[11];
  size_t n = 0;
  if (v[3] >= 0x10) text[n++] = kHex[v[3] >> 4];
  text[n++] = kHex[v[3] & 0x0F];
  for (int i = 2; i >= 0; --i) {
    text[n++] = '.';
    text[n++] = kHex[v[i] >> 4];
    text[n++] = kHex[v[i] & 0x0F];
  }
  return std::string(text, n);
}

std::string Text38(const uint8_t* image) {
  const auto* text = reinterpret_cast<const char*>(image + kText38Offset);
  return std::string(text, strnlen(text, kText38Size));
}

TimingFields SplitTiming(const uint8_t* word) {
  const uint8_t b3 = word[3], b2 = word[2], b1 = word[1], b0 = word[0];
  return {static_cast<uint8_t>(b3 >> 7),   static_cast<uint8_t>((b3 >> 4) & 0x07),
          static_cast<uint8_t>(b3 & 0x0F), static_cast<uint8_t>(b2 >> 4),
          static_cast<uint8_t>(b2 & 0x0F), static_cast<uint8_t>(b1 >> 4),
          static_cast<uint8_t>(b1 & 0x0F), static_cast<uint8_t>(b0 >> 4),
          static_cast<uint8_t>(b0 & 0x0F)};
}

void ComposeTiming(const TimingFields& f, uint8_t* word) {
  // Each byte is a sum in int, cut to 8 bits; out-of-range fields are not masked.
  const auto part = [&f](size_t i) { return static_cast<int32_t>(f[i]); };
  word[3] = static_cast<uint8_t>(part(0) * 128 + part(1) * 16 + part(2));
  word[2] = static_cast<uint8_t>(part(3) * 16 + part(4));
  word[1] = static_cast<uint8_t>(part(5) * 16 + part(6));
  word[0] = static_cast<uint8_t>(part(7) * 16 + part(8));
}

double ClockMhz(uint16_t value) { return value / 100.0; }

uint16_t ClockValue(double mhz) {
  // std::round rounds halves away from zero. The rounded value is reduced modulo 65,536
  // in double (std::fmod is exact), so no out-of-range conversion can happen; a NaN or an
  // infinite clock has no integer at all and is written as 0.
  const double rounded = std::round(mhz * 100.0);
  if (!std::isfinite(rounded)) return 0;
  double low = std::fmod(rounded, 65536.0);  // in (-65536, 65536), sign of `rounded`
  if (low < 0) low += 65536.0;
  return static_cast<uint16_t>(static_cast<uint32_t>(low));
}

// Where the processor has AVX2 the lanes are added 32 at a time, else 16 at a time (the
// loader picks the version once, when the program starts).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
uint8_t
ByteSum(const uint8_t* image, int length) {
  // Thirty-two byte lanes that each add modulo 256: the lanes' total is the bytes' total.
  using Lanes = uint8_t __attribute__((vector_size(32)));
  constexpr int kStep = static_cast<int>(sizeof(Lanes));
  Lanes a{}, b{}, c{}, d{};
  int i = 0;
  for (; i + 4 * kStep <= length; i += 4 * kStep) {
    Lanes v0, v1, v2, v3;
    std::memcpy(&v0, image + i, sizeof v0);
    std::memcpy(&v1, image + i + kStep, sizeof v1);
    std::memcpy(&v2, image + i + 2 * kStep, sizeof v2);
    std::memcpy(&v3, image + i + 3 * kStep, sizeof v3);
    a += v0;
    b += v1;
    c += v2;
    d += v3;
  }
  for (; i + kStep <= length; i += kStep) {
    Lanes v;
    std::memcpy(&v, image + i, sizeof v);
    a += v;
  }
  a += b + c + d;
  uint8_t sum = 0;
  for (int lane = 0; lane < kStep; ++lane) sum = static_cast<uint8_t>(sum + a[lane]);
  for (; i < length; ++i) sum = static_cast<uint8_t>(sum + image[i]);
  return sum;
}

void RestoreChecksum(uint8_t* image, int length) {
  if (length <= 0) return;
  image[length - 1] = static_cast<uint8_t>(image[length - 1] - ByteSum(image, length));
}

}  // namespace ferrolune
