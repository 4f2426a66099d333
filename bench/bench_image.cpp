// SPDX-License-Identifier: MIT
// Decode and encode of a full 65,536-byte image, each beside a plain pass over the same
// bytes in the same run: memmem for the PCI structure, and a byte sum for the checksum.
//
// - realistic: a 64 KiB image filled with machine-code-like bytes, its PCI structure at
//   0x5C0 and its three register records spread over the record window as real images
//   place them (the last near its end). Baseline: memmem for "PCIR", which stops at 0x5C0.
// - wrong_vendor: "PCIR" with another vendor every 6 bytes over the whole image, and no
//   structure of vendor 0x10DE. Baseline: one memmem for the six bytes "PCIR" DE 10.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1  // memmem
#endif
#include <benchmark/benchmark.h>
#include <string.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/codec.h"
#include "support/image_builder.h"

namespace {

using ferrolune::kBuffSize;
using ferrolune::Record;
using ferrolune::testing::ImageBuilder;

constexpr int kRealisticPci = 0x5C0;
constexpr int kRealisticCore = 0x1E3;
constexpr int kRealisticMem = 0x1F1;
constexpr int kRealisticTiming = 0x3A7;

// Two sign-on lines longer than a short string holds, then a NUL.
constexpr char kSignOn[] =
    "ACME RIVA TNT2 64 VGA BIOS V2.05.11.20\r\nCopyright (C) 1999 ACME Graphics Inc.\r\n";

std::vector<uint8_t> RealisticImage() {
  ImageBuilder b(0x80);
  // Bytes as x86 code and its tables spread them: a quarter zeros, some 0xFF, the rest even.
  std::mt19937 rng(0x5C0);
  for (int i = 0; i < kBuffSize; ++i) {
    const uint32_t r = rng() % 100;
    b.data()[i] = r < 25 ? 0x00 : r < 28 ? 0xFF : static_cast<uint8_t>(rng());
  }
  b.put(ferrolune::kLengthOffset, {0x80})
      .signature()
      .put(0x0E, "IBM VGA Compatible")
      .pci(kRealisticPci, 0x0028)
      .text38("NV-TNT2 ")
      .word54(0x1234)
      .word56(0xABCD)
      .version(0x02, 0x05, 0x11, 0x20)
      .signOn(std::string_view(kSignOn, sizeof kSignOn))
      .record(Record::CoreClock, kRealisticCore, 12500)
      .record(Record::MemClock, kRealisticMem, 15000)
      .record(Record::Timing, kRealisticTiming, 0x87654321)
      .fixChecksum();
  return b.build();
}

std::vector<uint8_t> WrongVendorImage() {
  ImageBuilder b(0x80);
  for (int s = 0; s + 6 <= kBuffSize; s += 6) b.pci(s, 0x0028, 0x1002);
  b.put(ferrolune::kLengthOffset, {0x80});
  return b.build();
}

const std::vector<uint8_t>& Image(bool realistic) {
  static const std::vector<uint8_t> images[] = {WrongVendorImage(), RealisticImage()};
  return images[realistic ? 1 : 0];
}

bool DecodesAsBuilt(bool realistic, const ferrolune::Decoded& d) {
  if (!realistic) return d.result == ferrolune::DecodeResult::NoPciData;
  return d.understood() && d.at.deviceOffset == kRealisticPci + 6 &&
         d.at.coreClockOffset == kRealisticCore + 5 && d.at.memClockOffset == kRealisticMem + 5 &&
         d.at.timingOffset == kRealisticTiming + 5;
}

void BM_DecodeImage(benchmark::State& state, bool realistic) {
  const std::vector<uint8_t>& image = Image(realistic);
  if (!DecodesAsBuilt(realistic,
                      ferrolune::DecodeImage(ferrolune::ImageBytes(image.data(), ferrolune::kBuffSize)))) {
    state.SkipWithError("the benchmark image does not decode as built");
    return;
  }
  for (auto _ : state) {
    ferrolune::Decoded d = ferrolune::DecodeImage(ferrolune::ImageBytes(image.data(), ferrolune::kBuffSize));
    benchmark::DoNotOptimize(d);
  }
}

// memmem for "PCIR" over the realistic image (it stops at the structure), and for
// "PCIR" DE 10 over the wrong-vendor image (it crosses all of it).
void BM_MemmemPCIR(benchmark::State& state, bool realistic) {
  const std::vector<uint8_t>& image = Image(realistic);
  const char* const needle = "PCIR\xDE\x10";
  const size_t needleSize = realistic ? 4 : 6;
  for (auto _ : state) {
    const uint8_t* p = image.data();
    benchmark::DoNotOptimize(p);
    const void* hit = memmem(p, image.size(), needle, needleSize);
    benchmark::DoNotOptimize(hit);
  }
}

BENCHMARK_CAPTURE(BM_DecodeImage, realistic, true);
BENCHMARK_CAPTURE(BM_MemmemPCIR, realistic, true);
BENCHMARK_CAPTURE(BM_DecodeImage, wrong_vendor, false);
BENCHMARK_CAPTURE(BM_MemmemPCIR, wrong_vendor, false);

void BM_EncodeImage(benchmark::State& state) {
  std::vector<uint8_t> image = Image(true);
  const ferrolune::Decoded d =
      ferrolune::DecodeImage(ferrolune::ImageBytes(image.data(), ferrolune::kBuffSize));
  if (!d.understood()) {
    state.SkipWithError("the benchmark image does not decode");
    return;
  }
  const ferrolune::ImageFields values = d.fields;
  for (auto _ : state) {
    ferrolune::EncodeImage(ferrolune::MutableImageBytes(image.data(), ferrolune::kBuffSize), d.at, values);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBuffSize);
}
BENCHMARK(BM_EncodeImage);

// The baseline: the image's bytes summed modulo 256 in four independent accumulators of
// sixteen byte lanes each, the fastest plain pass over the bytes that the checksum needs.
void BM_ByteSum64K(benchmark::State& state) {
  using Lanes = uint8_t __attribute__((vector_size(16)));
  const std::vector<uint8_t>& image = Image(true);
  for (auto _ : state) {
    const uint8_t* p = image.data();
    benchmark::DoNotOptimize(p);
    Lanes a{}, b{}, c{}, d{};
    for (int i = 0; i < kBuffSize; i += 64) {
      Lanes v0, v1, v2, v3;
      std::memcpy(&v0, p + i, sizeof v0);
      std::memcpy(&v1, p + i + 16, sizeof v1);
      std::memcpy(&v2, p + i + 32, sizeof v2);
      std::memcpy(&v3, p + i + 48, sizeof v3);
      a += v0;
      b += v1;
      c += v2;
      d += v3;
    }
    a += b + c + d;
    uint8_t sum = 0;
    for (int lane = 0; lane < 16; ++lane) sum = static_cast<uint8_t>(sum + a[lane]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBuffSize);
}
BENCHMARK(BM_ByteSum64K);

}  // namespace
