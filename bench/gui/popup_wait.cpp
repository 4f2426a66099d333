// How much CPU a caller costs that loops on ProcessSystemEvents while the user decides, as
// the flasher chooser does. Prints the share of one core over the wait (default 10 s).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "engine/engine.h"

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  if (InitCVIRTEEx(nullptr, nullptr, nullptr) == 0) return 2;
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  long calls = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
    ProcessSystemEvents();
    ++calls;
  }
  const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  std::printf("waited %d s: %ld calls, %.4f s CPU = %.3f %% of one core\n", seconds, calls, cpu,
              100.0 * cpu / seconds);
  CloseCVIRTE();
  return 0;
}
