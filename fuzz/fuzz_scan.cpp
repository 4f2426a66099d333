// SPDX-License-Identifier: MIT
// Scans arbitrary flasher buffers for marked images and reads their chooser labels.
//
// Two modes, chosen by the input length:
// - 65,536 bytes or more: the input itself is the buffer (libFuzzer hands it over in a heap
//   block of exactly its size, so the address sanitizer sees any read past the end). Run
//   with -max_len=1000000: at most the flasher buffer's 1,000,000 bytes are scanned.
// - shorter: the input alone can hold no image (and the scan of it must find none), so
//   it is also mapped into a larger zero buffer. Bytes 0-1 (little-endian) give the last
//   offset W of the window, so the buffer is 65,536 + W bytes long; bytes 2-3 give the
//   offset at which the remaining bytes are placed, pulled back so that they fit. This
//   lets short inputs put images anywhere, right up to and just past the window end.
//
// Checks: the result equals a plain offset-by-offset search (count <= 2, offsets
// ascending, inside 0..size - 65,536, both markers at each, none missed below the second);
// each label is at most 120 bytes, holds no NUL and equals the buffer bytes at pos + 0xA2.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/scan.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace ferrolune;

MarkedImages PlainScan(const uint8_t* buf, int size) {
  MarkedImages found;
  for (int p = 0; p <= size - 65536 && found.count < 2; ++p) {
    if (buf[p] == 0x55 && buf[p + 1] == 0xAA && std::memcmp(buf + p + 14, "VIDEO", 5) == 0)
      found.pos[static_cast<size_t>(found.count++)] = p;
  }
  return found;
}

std::string PlainLabel(const uint8_t* buf, int size, int pos) {
  std::string label;
  if (pos < 0) return label;
  for (long long i = static_cast<long long>(pos) + 0xA2; i < size && label.size() < 120; ++i) {
    if (buf[i] == 0) break;
    label += static_cast<char>(buf[i]);
  }
  return label;
}

void CheckLabel(const uint8_t* buf, int size, int pos) {
  const std::string label = ImageLabel({buf, static_cast<size_t>(size)}, pos);
  FUZZ_CHECK(label.size() <= 120);
  FUZZ_CHECK(label.find('\0') == std::string::npos);
  FUZZ_CHECK(label == PlainLabel(buf, size, pos));
}

void CheckScan(const uint8_t* buf, int size) {
  const MarkedImages found = FindMarkedImages({buf, static_cast<size_t>(size)});
  const MarkedImages plain = PlainScan(buf, size);
  // Every way the scan runs here agrees with the plain reading.
  for (ScanKernel kernel : {ScanKernel::Plain, ScanKernel::Sse2, ScanKernel::Avx2}) {
    if (!ScanKernelAvailable(kernel)) continue;
    const MarkedImages other = FindMarkedImages({buf, static_cast<size_t>(size)}, kernel);
    FUZZ_CHECK(other.count == plain.count);
    for (int i = 0; i < other.count; ++i)
      FUZZ_CHECK(other.pos[static_cast<size_t>(i)] == plain.pos[static_cast<size_t>(i)]);
  }
  FUZZ_CHECK(found.count >= 0 && found.count <= 2);
  FUZZ_CHECK(found.count == plain.count);
  for (int i = 0; i < found.count; ++i) {
    const int p = found.pos[static_cast<size_t>(i)];
    FUZZ_CHECK(p == plain.pos[static_cast<size_t>(i)]);
    FUZZ_CHECK(p >= 0 && p <= size - kBuffSize);
    FUZZ_CHECK(buf[p] == 0x55 && buf[p + 1] == 0xAA);
    FUZZ_CHECK(std::memcmp(buf + p + 14, "VIDEO", 5) == 0);
    if (i > 0) FUZZ_CHECK(p > found.pos[static_cast<size_t>(i) - 1]);
    FUZZ_CHECK(MarkedImageLength({buf, static_cast<size_t>(size)}, p) == buf[p + 2] * 512);
    CheckLabel(buf, size, p);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= static_cast<size_t>(kBuffSize)) {
    CheckScan(data, static_cast<int>(std::min<size_t>(size, kFlasherBufferSize)));
    return 0;
  }

  const int inputSize = static_cast<int>(size);
  FUZZ_CHECK(FindMarkedImages({data, size}).count == 0);
  CheckLabel(data, inputSize, 0);
  if (size < 4) return 0;

  const int windowLast = data[0] | (data[1] << 8);
  const int bufferSize = kBuffSize + windowLast;
  const int payload = inputSize - 4;
  const int at = std::min(data[2] | (data[3] << 8), bufferSize - payload);
  std::vector<uint8_t> buf(static_cast<size_t>(bufferSize), 0);
  std::memcpy(buf.data() + at, data + 4, static_cast<size_t>(payload));
  CheckScan(buf.data(), bufferSize);
  // Labels at the placement offset and where the label start meets the buffer end.
  CheckLabel(buf.data(), bufferSize, at);
  CheckLabel(buf.data(), bufferSize, bufferSize - kLabelOffset - 1);
  CheckLabel(buf.data(), bufferSize, bufferSize - kLabelOffset);
  return 0;
}
