// SPDX-License-Identifier: MIT
// What a flasher command spends before the user sees anything: loading winFLASH.exe and
// scanning it, against reading the file alone. The scan benchmarks (each beside its
// memchr baseline) come from bench_scan.cpp, built into this program too, so all run in one run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/bios_files.h"
#include "app/flasher.h"
#include "app/panel_map.h"
#include "core/scan.h"
#include "flasher_buffer.h"

namespace {

using ferrolune::bench::FlasherBuffer;
using ferrolune::bench::kFirstImage;
using ferrolune::bench::kSecondImage;
constexpr int kFileSize = ferrolune::kFlasherBufferSize;

// The same bytes as a file, written once and removed when the run ends.
class FlasherFile {
 public:
  FlasherFile()
      : path_((std::filesystem::temp_directory_path() /
               ("ferrolune-bench-" + std::to_string(::getpid()) + "-winFLASH.exe"))
                  .string()) {
    const auto& bytes = FlasherBuffer();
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
  Session().ReserveFlasherBuffer();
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

}  // namespace
