// The flasher scan against the floor it cannot beat: finding every 0x55 in the buffer.
#include "core/scan.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "flasher_buffer.h"

namespace {

using ferrolune::kFlasherBufferSize;
using ferrolune::bench::FlasherBuffer;

void BM_FindMarkedImages(benchmark::State& state) {
  const auto& buf = FlasherBuffer();
  for (auto _ : state) {
    auto found = ferrolune::FindMarkedImages({buf.data(), static_cast<size_t>(kFlasherBufferSize)});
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
