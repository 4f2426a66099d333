// SPDX-License-Identifier: MIT
#include "core/scan.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ferrolune {
namespace {

constexpr uint8_t kSignature0 = 0x55;
constexpr uint8_t kSignature1 = 0xAA;
constexpr char kVideoMarker[] = "VIDEO";
constexpr size_t kVideoMarkerSize = sizeof(kVideoMarker) - 1;

#if defined(__SSE2__)
// The scan tests 128 candidate offsets at a time, in two halves of 64.
constexpr int kBlock = 128;
constexpr int kHalf = 64;

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Equal(const uint8_t* p, uint8_t byte) {
  return _mm_cmpeq_epi8(Load(p), _mm_set1_epi8(static_cast<char>(byte)));
}

// The first test of a half: one 16-bit compare per 16 bytes. An image at offset c holds
// "DE" at c + 16 and "EO" at c + 17, so among the words at q, q + 2, ..., q + 62 the
// images at c = q - 17, q - 15, ... show "EO" and those at c = q - 16, q - 14, ... "DE":
// the 32 words test the 64 offsets q - 17 .. q + 46. "DE" and "EO" differ in three bits;
// with those masked out one compare catches both, and six other pairs of letters, so
// 1 word in 8,192 of random bytes passes. Nonzero when any word does.
inline __m128i MaybeMarked(const uint8_t* q) {
  constexpr uint16_t kDe = static_cast<uint8_t>('D') | static_cast<uint8_t>('E') << 8;
  constexpr uint16_t kEo = static_cast<uint8_t>('E') | static_cast<uint8_t>('O') << 8;
  constexpr uint16_t kMask = static_cast<uint16_t>(~(kDe ^ kEo));
  static_assert((kDe & kMask) == (kEo & kMask));
  const __m128i mask = _mm_set1_epi16(static_cast<short>(kMask));
  const __m128i key = _mm_set1_epi16(static_cast<short>(kDe & kMask));
  const auto test = [&](int at) { return _mm_cmpeq_epi16(_mm_and_si128(Load(q + at), mask), key); };
  return _mm_or_si128(_mm_or_si128(test(0), test(16)), _mm_or_si128(test(32), test(48)));
}

// Bit i set when all seven marker bytes stand at offset g + i (i = 0 .. 15).
inline unsigned MarkedBits(const uint8_t* g) {
  const uint8_t* v = g + kVideoMarkerDelta;
  const __m128i signature = _mm_and_si128(Equal(g, kSignature0), Equal(g + 1, kSignature1));
  const __m128i vid = _mm_and_si128(_mm_and_si128(Equal(v, 'V'), Equal(v + 1, 'I')), Equal(v + 2, 'D'));
  const __m128i eo = _mm_and_si128(Equal(v + 3, 'E'), Equal(v + 4, 'O'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(signature, vid), eo)));
}

// Records the marked images at the 64 offsets p .. p + 63 in ascending order; true once
// the second image is recorded. Reads p .. p + 81.
bool RecordMarked(const uint8_t* buf, const uint8_t* p, MarkedImages& found) {
  for (int g = 0; g < kHalf; g += 16) {
    for (unsigned bits = MarkedBits(p + g); bits != 0; bits &= bits - 1) {
      found.pos[static_cast<size_t>(found.count++)] = static_cast<int>(p + g - buf) + std::countr_zero(bits);
      if (found.count == 2) return true;
    }
  }
  return false;
}
#endif

}  // namespace

MarkedImages FindMarkedImages(std::span<const uint8_t> bytes) {
  const uint8_t* buf = bytes.data();
  const int size = static_cast<int>(bytes.size());
  MarkedImages found;
  if (buf == nullptr || size < kBuffSize) return found;

  // Candidate offsets 0 .. last, both included: every offset whose whole slot lies
  // within the bytes read. For a candidate p <= last the marker bytes up to p + 18 lie
  // well inside the slot, hence inside the buffer.
  const uint8_t* p = buf;
  const uint8_t* const last = buf + (size - kBuffSize);
#if defined(__SSE2__)
  // Whole blocks p .. p + 127 first: they read up to p + 145, inside the slot of p + 127.
  // Only a half with a word that passes the first test is looked at closely.
  for (; last - p >= kBlock - 1; p += kBlock) {
    const __m128i low = MaybeMarked(p + 17);
    const __m128i high = MaybeMarked(p + kHalf + 17);
    if (_mm_movemask_epi8(_mm_or_si128(low, high)) == 0) [[likely]]
      continue;
    if (_mm_movemask_epi8(low) != 0 && RecordMarked(buf, p, found)) return found;
    if (_mm_movemask_epi8(high) != 0 && RecordMarked(buf, p + kHalf, found)) return found;
  }
#endif
  // The offsets left (all of them without SSE2). memchr jumps to the next 0x55, so every
  // offset is still tried, but the long runs without one cost almost nothing.
  while (p <= last) {
    const auto* hit =
        static_cast<const uint8_t*>(std::memchr(p, kSignature0, static_cast<size_t>(last - p) + 1));
    if (hit == nullptr) break;
    if (hit[1] == kSignature1 && std::memcmp(hit + kVideoMarkerDelta, kVideoMarker, kVideoMarkerSize) == 0) {
      found.pos[found.count++] = static_cast<int>(hit - buf);
      if (found.count == 2) break;
    }
    // Go on one byte later, not past the slot: a second image may start inside it.
    p = hit + 1;
  }
  return found;
}

std::string ImageLabel(std::span<const uint8_t> bytes, int pos) {
  const uint8_t* buf = bytes.data();
  const int size = static_cast<int>(bytes.size());
  if (buf == nullptr || pos < 0) return {};
  const long long start = static_cast<long long>(pos) + kLabelOffset;
  if (start >= size) return {};
  const long long avail = size - start;
  const size_t limit = static_cast<size_t>(avail < kLabelMax ? avail : kLabelMax);
  const char* text = reinterpret_cast<const char*>(buf + start);
  const void* nul = std::memchr(text, 0, limit);
  const size_t len = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : limit;
  return std::string(text, len);
}

}  // namespace ferrolune
