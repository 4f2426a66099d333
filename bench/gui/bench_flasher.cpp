// What a flasher command spends before the user sees anything: loading winFLASH.exe and
// scanning it, each set against the floor it cannot beat. Loading and scanning should cost
// little more than reading the file alone, and the scan little more than a memchr pass.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "flasher/flasher.h"
#include "flasher/scan.h"
#include "io/bios_files.h"
#include "shell/panel_map.h"

namespace {

constexpr int kFileSize = 1000000;
constexpr int kFirstImage = 900000;
constexpr int kSecondImage = 930000;

void PlaceImage(std::vector<uint8_t>& buf, int at) {
  buf[at] = 0x55;
  buf[at + 1] = 0xAA;
  std::memcpy(buf.data() + at + 14, "VIDEO", 5);
}

// A flasher as an executable fills it, the same bytes as the core scan benchmark's:
// arbitrary bytes, no 0x55 among them except one every 4 KiB (followed by something
// other than 0xAA), a 0x55 0xAA without the marker every 64 KiB, and the two images near
// the end, so the scan walks nearly all of it.
const std::vector<uint8_t>& FlasherContent() {
  static const std::vector<uint8_t> buf = [] {
    std::vector<uint8_t> b(kFileSize);
    std::mt19937 rng(437);
    for (auto& byte : b) {
      byte = static_cast<uint8_t>(rng());
      if (byte == 0x55) byte = 0x54;
    }
    for (int at = 0; at + 1 < kFileSize; at += 4096) {
      b[at] = 0x55;
      b[at + 1] = 0x00;
    }
    for (int at = 2048; at + 1 < kFileSize; at += 65536) {
      b[at] = 0x55;
      b[at + 1] = 0xAA;
    }
    PlaceImage(b, kFirstImage);
    PlaceImage(b, kSecondImage);
    return b;
  }();
  return buf;
}

// The same bytes as a file, written once and removed when the run ends.
class FlasherFile {
 public:
  FlasherFile()
      : path_((std::filesystem::temp_directory_path() /
               ("ferrolune-bench-" + std::to_string(::getpid()) + "-winFLASH.exe"))
                  .string()) {
    const auto& bytes = FlasherContent();
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~FlasherFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& FlasherPath() {
  static const FlasherFile file;
  return file.path();
}

void BM_LoadAndFindAsus(benchmark::State& state) {
  std::strncpy(filename, FlasherPath().c_str(), sizeof filename - 1);
  // Start-up allocates the flasher buffer once; every load reuses it.
  lbuff = static_cast<unsigned char*>(std::malloc(kFlasherBufferBytes));
  for (auto _ : state) {
    if (!LoadAsus()) {
      state.SkipWithError("the flasher file could not be opened");
      break;
    }
    FindAsus();
    benchmark::DoNotOptimize(AsusPos);
  }
  if (AsusCount != 2 || AsusPos[0] != kFirstImage || AsusPos[1] != kSecondImage)
    state.SkipWithError("the scan did not find the two images");
  std::free(lbuff);
  lbuff = nullptr;
  state.SetBytesProcessed(state.iterations() * int64_t{kFileSize});
}
BENCHMARK(BM_LoadAndFindAsus);

// One open, one read of the whole file (repeated only if the system delivers less),
// one close: what any load has to spend.
void BM_ReadFileAlone(benchmark::State& state) {
  std::vector<uint8_t> buf(kFileSize);
  const char* path = FlasherPath().c_str();
  for (auto _ : state) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      state.SkipWithError("the flasher file could not be opened");
      break;
    }
    size_t done = 0;
    while (done < buf.size()) {
      ssize_t n = ::read(fd, buf.data() + done, buf.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(done);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kFileSize});
}
BENCHMARK(BM_ReadFileAlone);

void BM_FindMarkedImagesOnly(benchmark::State& state) {
  const auto& buf = FlasherContent();
  for (auto _ : state) {
    auto found = ferrolune::FindMarkedImages(buf.data(), kFileSize);
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kFileSize});
}
BENCHMARK(BM_FindMarkedImagesOnly);

// The floor of the scan: memchr for 0x55 over the whole buffer, going on one byte after
// every hit. It stops at every 0x55 the scan stops at, and reads a little further.
void BM_Memchr55(benchmark::State& state) {
  const auto& buf = FlasherContent();
  const uint8_t* const end = buf.data() + kFileSize;
  for (auto _ : state) {
    int hits = 0;
    const uint8_t* p = buf.data();
    while (p < end) {
      const auto* hit = static_cast<const uint8_t*>(std::memchr(p, 0x55, static_cast<size_t>(end - p)));
      if (hit == nullptr) break;
      ++hits;
      p = hit + 1;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kFileSize});
}
BENCHMARK(BM_Memchr55);

}  // namespace
