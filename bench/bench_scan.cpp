// The flasher scan against the floor it cannot beat: finding every 0x55 in the buffer.
#include "flasher/scan.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using ferrolune::kFlasherBufferSize;

constexpr int kFirstImage = 900000;
constexpr int kSecondImage = 930000;

void PlaceImage(std::vector<uint8_t>& buf, int at) {
  buf[at] = 0x55;
  buf[at + 1] = 0xAA;
  std::memcpy(buf.data() + at + 14, "VIDEO", 5);
}

// A full flasher buffer as an executable would fill it: arbitrary bytes, none of them
// 0x55 except one every 4 KiB (followed by something other than 0xAA), and a 0x55 0xAA
// without the marker now and then; the two images lie near the end, so the scan walks
// nearly all of it.
const std::vector<uint8_t>& FlasherBuffer() {
  static const std::vector<uint8_t> buf = [] {
    std::vector<uint8_t> b(kFlasherBufferSize);
    std::mt19937 rng(437);
    for (auto& byte : b) {
      byte = static_cast<uint8_t>(rng());
      if (byte == 0x55) byte = 0x54;
    }
    for (int at = 0; at + 1 < kFlasherBufferSize; at += 4096) {
      b[at] = 0x55;
      b[at + 1] = 0x00;
    }
    for (int at = 2048; at + 1 < kFlasherBufferSize; at += 65536) {
      b[at] = 0x55;
      b[at + 1] = 0xAA;
    }
    PlaceImage(b, kFirstImage);
    PlaceImage(b, kSecondImage);
    return b;
  }();
  return buf;
}

void BM_FindMarkedImages(benchmark::State& state) {
  const auto& buf = FlasherBuffer();
  for (auto _ : state) {
    auto found = ferrolune::FindMarkedImages(buf.data(), kFlasherBufferSize);
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kFlasherBufferSize});
}
BENCHMARK(BM_FindMarkedImages);

// The baseline: memchr for 0x55 from the start to the end of the same buffer, going on
// one byte after every hit. It stops at as many 0x55 bytes as the scan does and reads a
// little more (the scan stops at the second image), so it is the least any
// memchr-driven scan can spend.
void BM_Memchr55(benchmark::State& state) {
  const auto& buf = FlasherBuffer();
  const uint8_t* const end = buf.data() + kFlasherBufferSize;
  for (auto _ : state) {
    int hits = 0;
    const uint8_t* p = buf.data();
    while (p < end) {
      const auto* hit = static_cast<const uint8_t*>(
          std::memchr(p, 0x55, static_cast<size_t>(end - p)));
      if (hit == nullptr) break;
      ++hits;
      p = hit + 1;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kFlasherBufferSize});
}
BENCHMARK(BM_Memchr55);

}  // namespace
