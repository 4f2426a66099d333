// SPDX-License-Identifier: MIT
#include "core/scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define FERROLUNE_SCAN_AVX2 1
#include <immintrin.h>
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

#if defined(FERROLUNE_SCAN_AVX2)
// The same two tests on 32 bytes at a time, where the processor has AVX2 (chosen when the
// program runs): 256 candidate offsets a block, in two halves of 128.
#define FERROLUNE_AVX2 [[gnu::target("avx2")]]
constexpr int kWideBlock = 256;
constexpr int kWideHalf = 128;

FERROLUNE_AVX2 inline __m256i Load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
FERROLUNE_AVX2 inline __m256i Equal32(const uint8_t* p, uint8_t byte) {
  return _mm256_cmpeq_epi8(Load32(p), _mm256_set1_epi8(static_cast<char>(byte)));
}

// As MaybeMarked: the 64 words at q, q + 2, ..., q + 126 test the offsets q - 17 .. q + 110.
FERROLUNE_AVX2 inline __m256i MaybeMarked32(const uint8_t* q) {
  constexpr uint16_t kDe = static_cast<uint8_t>('D') | static_cast<uint8_t>('E') << 8;
  constexpr uint16_t kEo = static_cast<uint8_t>('E') | static_cast<uint8_t>('O') << 8;
  constexpr uint16_t kMask = static_cast<uint16_t>(~(kDe ^ kEo));
  const __m256i mask = _mm256_set1_epi16(static_cast<short>(kMask));
  const __m256i key = _mm256_set1_epi16(static_cast<short>(kDe & kMask));
  // No lambda here: it would not inherit the target.
  const __m256i t0 = _mm256_cmpeq_epi16(_mm256_and_si256(Load32(q), mask), key);
  const __m256i t1 = _mm256_cmpeq_epi16(_mm256_and_si256(Load32(q + 32), mask), key);
  const __m256i t2 = _mm256_cmpeq_epi16(_mm256_and_si256(Load32(q + 64), mask), key);
  const __m256i t3 = _mm256_cmpeq_epi16(_mm256_and_si256(Load32(q + 96), mask), key);
  return _mm256_or_si256(_mm256_or_si256(t0, t1), _mm256_or_si256(t2, t3));
}

// Bit i set when all seven marker bytes stand at offset g + i (i = 0 .. 31).
FERROLUNE_AVX2 inline unsigned MarkedBits32(const uint8_t* g) {
  const uint8_t* v = g + kVideoMarkerDelta;
  const __m256i signature = _mm256_and_si256(Equal32(g, kSignature0), Equal32(g + 1, kSignature1));
  const __m256i vid =
      _mm256_and_si256(_mm256_and_si256(Equal32(v, 'V'), Equal32(v + 1, 'I')), Equal32(v + 2, 'D'));
  const __m256i eo = _mm256_and_si256(Equal32(v + 3, 'E'), Equal32(v + 4, 'O'));
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(_mm256_and_si256(signature, vid), eo)));
}

// Records the marked images at the 128 offsets p .. p + 127; true once the second image
// is recorded. Reads p .. p + 145.
FERROLUNE_AVX2 bool RecordMarked32(const uint8_t* buf, const uint8_t* p, MarkedImages& found) {
  for (int g = 0; g < kWideHalf; g += 32) {
    for (unsigned bits = MarkedBits32(p + g); bits != 0; bits &= bits - 1) {
      found.pos[static_cast<size_t>(found.count++)] = static_cast<int>(p + g - buf) + std::countr_zero(bits);
      if (found.count == 2) return true;
    }
  }
  return false;
}

// The whole blocks from p on while a block's last offset is at most `last`; returns where
// it stopped (nullptr once the second image is recorded). A block reads up to p + 273,
// inside the slot of p + 255.
FERROLUNE_AVX2 const uint8_t* ScanWide(const uint8_t* buf, const uint8_t* p, const uint8_t* last,
                                       MarkedImages& found) {
  for (; last - p >= kWideBlock - 1; p += kWideBlock) {
    const __m256i low = MaybeMarked32(p + 17);
    const __m256i high = MaybeMarked32(p + kWideHalf + 17);
    if (_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_or_si256(low, high))) [[likely]]
      continue;
    if (!_mm256_testz_si256(low, low) && RecordMarked32(buf, p, found)) return nullptr;
    if (!_mm256_testz_si256(high, high) && RecordMarked32(buf, p + kWideHalf, found)) return nullptr;
  }
  return p;
}
#undef FERROLUNE_AVX2
#endif

}  // namespace

ScanKernel BestScanKernel() {
#if defined(FERROLUNE_SCAN_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return ScanKernel::Avx2;
#endif
#if defined(__SSE2__)
  return ScanKernel::Sse2;
#else
  return ScanKernel::Plain;
#endif
}

bool ScanKernelAvailable(ScanKernel kernel) {
  switch (kernel) {
    case ScanKernel::Plain: return true;
#if defined(__SSE2__)
    case ScanKernel::Sse2: return true;
#endif
    case ScanKernel::Avx2: return BestScanKernel() == ScanKernel::Avx2;
    default: return false;
  }
}

MarkedImages FindMarkedImages(std::span<const uint8_t> bytes) {
  return FindMarkedImages(bytes, BestScanKernel());
}

namespace {

// The marked offsets buf .. last, both included, the first two in ascending order. Reads
// no byte past last + 18, the last marker byte of the last candidate.
MarkedImages FindMarkers(const uint8_t* buf, const uint8_t* last, ScanKernel kernel) {
  MarkedImages found;
  const uint8_t* p = buf;
#if defined(FERROLUNE_SCAN_AVX2)
  if (kernel == ScanKernel::Avx2) {
    p = ScanWide(buf, p, last, found);
    if (p == nullptr) return found;
  }
#endif
#if defined(__SSE2__)
  // Whole blocks p .. p + 127 next: they read up to p + 145, inside the slot of p + 127.
  // Only a half with a word that passes the first test is looked at closely.
  if (kernel != ScanKernel::Plain) {
    for (; last - p >= kBlock - 1; p += kBlock) {
      const __m128i low = MaybeMarked(p + 17);
      const __m128i high = MaybeMarked(p + kHalf + 17);
      if (_mm_movemask_epi8(_mm_or_si128(low, high)) == 0) [[likely]]
        continue;
      if (_mm_movemask_epi8(low) != 0 && RecordMarked(buf, p, found)) return found;
      if (_mm_movemask_epi8(high) != 0 && RecordMarked(buf, p + kHalf, found)) return found;
    }
  }
#endif
  // The offsets left (all of them for the plain scan). memchr jumps to the next 0x55, so
  // every offset is still tried, but the long runs without one cost almost nothing.
  while (p <= last) {
    const auto* hit =
        static_cast<const uint8_t*>(std::memchr(p, kSignature0, static_cast<size_t>(last - p) + 1));
    if (hit == nullptr) break;
    if (hit[1] == kSignature1 && std::memcmp(hit + kVideoMarkerDelta, kVideoMarker, kVideoMarkerSize) == 0) {
      found.pos[static_cast<size_t>(found.count++)] = static_cast<int>(hit - buf);
      if (found.count == 2) break;
    }
    // Go on one byte later, not past the slot: a second image may start inside it.
    p = hit + 1;
  }
  return found;
}

}  // namespace

MarkedImages FindMarkedImages(std::span<const uint8_t> bytes, ScanKernel kernel) {
  const uint8_t* buf = bytes.data();
  const int size = static_cast<int>(bytes.size());
  if (buf == nullptr || size < kBuffSize || !ScanKernelAvailable(kernel)) return {};
  // Candidate offsets 0 .. size - 65,536: every offset whose whole slot lies within the
  // bytes read. The marker bytes of each lie well inside its slot, hence inside the buffer.
  return FindMarkers(buf, buf + (size - kBuffSize), kernel);
}

FlasherScan::FlasherScan(std::size_t chunk, std::size_t keep)
    : chunk_(chunk == 0 ? 1 : chunk),
      keep_(keep < static_cast<std::size_t>(kBuffSize) ? keep : static_cast<std::size_t>(kBuffSize)),
      buffer_(new uint8_t[kCarry + chunk_]),
      kernel_(BestScanKernel()) {}

void FlasherScan::added(std::size_t n) {
  const std::size_t length = carried_ + n;  // the bytes at start_ .. start_ + length - 1
  const uint8_t* window = buffer_.get();
  if (markers_.count < 2 && length > kCarry) {
    // Every offset whose marker bytes have all arrived and were not looked at before.
    const MarkedImages found = FindMarkers(window, window + (length - kCarry - 1), kernel_);
    for (int i = 0; i < found.count && markers_.count < 2; ++i) {
      markers_.pos[static_cast<std::size_t>(markers_.count++)] =
          static_cast<int>(start_) + found.pos[static_cast<std::size_t>(i)];
      slots_[static_cast<std::size_t>(markers_.count - 1)].resize(keep_);
    }
  }
  // The kept bytes of each slot as they pass (the carried ones may be copied twice, the
  // same bytes both times).
  for (int i = 0; i < markers_.count; ++i) {
    const auto at = static_cast<long long>(markers_.pos[static_cast<std::size_t>(i)]);
    const long long from = std::max(at, start_);
    const long long to =
        std::min(at + static_cast<long long>(keep_), start_ + static_cast<long long>(length));
    if (from < to) {
      std::memcpy(slots_[static_cast<std::size_t>(i)].data() + (from - at), window + (from - start_),
                  static_cast<std::size_t>(to - from));
    }
  }
  // The last bytes go on with the next ones: a marker may begin among them.
  const std::size_t carry = std::min(length, kCarry);
  std::memmove(buffer_.get(), window + (length - carry), carry);
  start_ += static_cast<long long>(length - carry);
  carried_ = carry;
  size_ += static_cast<long long>(n);
}

MarkedImages FlasherScan::marks() const {
  // A slot that runs past the bytes read is not an image; every later one runs further.
  MarkedImages whole;
  for (int i = 0; i < markers_.count; ++i) {
    const int at = markers_.pos[static_cast<std::size_t>(i)];
    if (static_cast<long long>(at) + kBuffSize > size_) break;
    whole.pos[static_cast<std::size_t>(whole.count++)] = at;
  }
  return whole;
}

int FlasherScan::cutOff() const {
  if (markers_.count == 0 || static_cast<long long>(markers_.pos[0]) + kBuffSize <= size_) return -1;
  return markers_.pos[0];
}

std::string LabelText(std::span<const uint8_t> bytes, long long at, int most) {
  if (bytes.data() == nullptr || at < 0 || at >= static_cast<long long>(bytes.size())) return {};
  const long long avail = static_cast<long long>(bytes.size()) - at;
  const long long cap = std::clamp(most, 0, kLabelMax);
  const size_t limit = static_cast<size_t>(avail < cap ? avail : cap);
  const char* text = reinterpret_cast<const char*>(bytes.data() + at);
  const void* nul = std::memchr(text, 0, limit);
  const size_t len = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : limit;
  return std::string(text, len);
}

std::string ImageLabel(std::span<const uint8_t> bytes, int pos) {
  if (pos < 0) return {};
  return LabelText(bytes, static_cast<long long>(pos) + kLabelOffset);
}

}  // namespace ferrolune
