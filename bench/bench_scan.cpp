// SPDX-License-Identifier: MIT
// The flasher scan against one memchr pass for 0x55 over the same bytes, on four buffers:
// uniform random bytes and machine-code-like bytes (each with two images near the end),
// and the two worst cases for a search driven by 0x55: every byte 0x55, and 0x55 0xAA over
// and over. Compare each scan with the baseline of the same buffer in the same run.
#include "core/scan.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "flasher_buffer.h"

namespace {

using ferrolune::kBuffSize;
using ferrolune::kFlasherBufferSize;
using ferrolune::bench::kFirstImage;
using ferrolune::bench::kSecondImage;
using ferrolune::bench::ScanInput;
using ferrolune::bench::ScanInputBuffer;

bool HasImages(ScanInput kind) { return kind == ScanInput::Random || kind == ScanInput::Executable; }

// The last offset the scan examines: the second image, or the window's last offset.
int LastExamined(ScanInput kind) { return HasImages(kind) ? kSecondImage : kFlasherBufferSize - kBuffSize; }

void BM_FindMarkedImages(benchmark::State& state, ScanInput kind,
                         ferrolune::ScanKernel kernel = ferrolune::BestScanKernel()) {
  const auto& buf = ScanInputBuffer(kind);
  const ferrolune::MarkedImages check =
      ferrolune::FindMarkedImages({buf.data(), static_cast<size_t>(kFlasherBufferSize)}, kernel);
  const bool expected = HasImages(kind)
                            ? check.count == 2 && check.pos[0] == kFirstImage && check.pos[1] == kSecondImage
                            : check.count == 0;
  if (!expected) {
    state.SkipWithError("the scan does not find what the buffer holds");
    return;
  }
  for (auto _ : state) {
    auto found = ferrolune::FindMarkedImages({buf.data(), static_cast<size_t>(kFlasherBufferSize)}, kernel);
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{LastExamined(kind) + 1});
}

// The baseline: memchr for 0x55 over exactly the offsets the scan examines, going on one
// byte after every hit. It is the least that a scan driven by memchr can spend; it does
// not even look at the byte after each 0x55.
void BM_Memchr55(benchmark::State& state, ScanInput kind) {
  const auto& buf = ScanInputBuffer(kind);
  const uint8_t* const end = buf.data() + LastExamined(kind) + 1;
  for (auto _ : state) {
    int hits = 0;
    const uint8_t* p = buf.data();
    benchmark::DoNotOptimize(p);
    while (p < end) {
      const auto* hit = static_cast<const uint8_t*>(std::memchr(p, 0x55, static_cast<size_t>(end - p)));
      if (hit == nullptr) break;
      ++hits;
      p = hit + 1;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{LastExamined(kind) + 1});
}

BENCHMARK_CAPTURE(BM_FindMarkedImages, random, ScanInput::Random);
// What a processor without AVX2 spends (the scan chooses its kernel when the program runs).
BENCHMARK_CAPTURE(BM_FindMarkedImages, random_sse2, ScanInput::Random, ferrolune::ScanKernel::Sse2);
BENCHMARK_CAPTURE(BM_Memchr55, random, ScanInput::Random);
BENCHMARK_CAPTURE(BM_FindMarkedImages, executable, ScanInput::Executable);
BENCHMARK_CAPTURE(BM_Memchr55, executable, ScanInput::Executable);
BENCHMARK_CAPTURE(BM_FindMarkedImages, all_55, ScanInput::AllFives)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Memchr55, all_55, ScanInput::AllFives)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FindMarkedImages, all_55AA, ScanInput::AllPairs)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Memchr55, all_55AA, ScanInput::AllPairs)->Unit(benchmark::kMicrosecond);

}  // namespace
