// Decode and encode of a full 65,536-byte image, each next to the plain pass it should
// stay close to: memmem for "PCIR" over the image, and a byte-sum loop over it.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1  // memmem
#endif
#include <benchmark/benchmark.h>
#include <string.h>

#include <cstdint>
#include <vector>

#include "support/image_builder.h"
#include "core/codec.h"

namespace {

using ferrolune::Record;
using ferrolune::testing::ImageBuilder;

// A full-length image whose PCI structure lies near its end, so the search crosses
// nearly all of it.
std::vector<uint8_t> LargeImage() {
  ImageBuilder b(0x80);
  b.signature()
      .pci(65000, 0x0028)
      .text38("NV-BENCH")
      .word54(0x1234)
      .word56(0xABCD)
      .version(0x02, 0x05, 0x11, 0x20)
      .signOn("ABC VGA BIOS\r\nVersion 1.0\r\n")
      .record(Record::CoreClock, 0x140, 14317)
      .record(Record::MemClock, 0x150, 9000)
      .record(Record::Timing, 0x160, 0x87654321)
      .fixChecksum();
  return b.build();
}

void BM_DecodeImage(benchmark::State& state) {
  const std::vector<uint8_t> image = LargeImage();
  if (!ferrolune::DecodeImage(ferrolune::ImageBytes(image.data(), ferrolune::kBuffSize)).accepted()) {
    state.SkipWithError("the benchmark image does not decode");
    return;
  }
  for (auto _ : state) {
    ferrolune::Decoded d = ferrolune::DecodeImage(ferrolune::ImageBytes(image.data(), ferrolune::kBuffSize));
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * ferrolune::kBuffSize);
}
BENCHMARK(BM_DecodeImage);

void BM_MemmemPCIR(benchmark::State& state) {
  const std::vector<uint8_t> image = LargeImage();
  for (auto _ : state) {
    const void* hit = memmem(image.data(), image.size(), "PCIR", 4);
    benchmark::DoNotOptimize(hit);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * ferrolune::kBuffSize);
}
BENCHMARK(BM_MemmemPCIR);

void BM_EncodeImage(benchmark::State& state) {
  std::vector<uint8_t> image = LargeImage();
  const ferrolune::Decoded d = ferrolune::DecodeImage(ferrolune::ImageBytes(image.data(), ferrolune::kBuffSize));
  if (!d.accepted()) {
    state.SkipWithError("the benchmark image does not decode");
    return;
  }
  const ferrolune::EditorValues values = ferrolune::EditorValuesFrom(d.fields);
  for (auto _ : state) {
    ferrolune::EncodeImage(ferrolune::MutableImageBytes(image.data(), ferrolune::kBuffSize), d.at, values);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * ferrolune::kBuffSize);
}
BENCHMARK(BM_EncodeImage);

void BM_ByteSum64K(benchmark::State& state) {
  const std::vector<uint8_t> image = LargeImage();
  for (auto _ : state) {
    const uint8_t* p = image.data();
    benchmark::DoNotOptimize(p);
    uint8_t sum = 0;
    for (int i = 0; i < ferrolune::kBuffSize; ++i) sum = static_cast<uint8_t>(sum + p[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * ferrolune::kBuffSize);
}
BENCHMARK(BM_ByteSum64K);

}  // namespace
