#include "core/scan.h"

#include <cstring>

namespace ferrolune {
namespace {

constexpr uint8_t kSignature0 = 0x55;
constexpr uint8_t kSignature1 = 0xAA;
constexpr char kVideoMarker[] = "VIDEO";
constexpr size_t kVideoMarkerSize = sizeof(kVideoMarker) - 1;

}  // namespace

MarkedImages FindMarkedImages(std::span<const uint8_t> bytes) {
  const uint8_t* buf = bytes.data();
  const int size = static_cast<int>(bytes.size());
  MarkedImages found;
  if (buf == nullptr || size < kBuffSize) return found;

  // Candidate offsets 0 .. last, both included: every offset whose whole slot lies
  // within the bytes read. memchr jumps to the next 0x55, so every offset is still
  // tried, but the long runs without one cost almost nothing. For a candidate p <= last
  // the marker bytes up to p + 18 lie well inside the slot, hence inside the buffer.
  const uint8_t* p = buf;
  const uint8_t* const last = buf + (size - kBuffSize);
  while (p <= last) {
    const auto* hit = static_cast<const uint8_t*>(
        std::memchr(p, kSignature0, static_cast<size_t>(last - p) + 1));
    if (hit == nullptr) break;
    if (hit[1] == kSignature1 &&
        std::memcmp(hit + kVideoMarkerDelta, kVideoMarker, kVideoMarkerSize) == 0) {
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
