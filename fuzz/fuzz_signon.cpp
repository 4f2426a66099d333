// SPDX-License-Identifier: MIT
// Splits arbitrary sign-on fields into the editor's two lines.
//
// The first input byte picks the field size: 0 -> 120 bytes (most chips), 1 -> 160 bytes
// (RIVA TNT), 2 -> as many bytes as the rest of the input (any size, 0 included), taken
// modulo 3. The rest of the input fills the field, cut or padded with NULs. The field is a
// heap block of exactly its size, so a read past it trips the address sanitizer.
//
// Checks: line 1 is at most min(80, n) bytes and holds no NUL; line 2 is at most n bytes
// of 0x20..0x7F; both equal what a step-by-step split of the field gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/layout.h"
#include "fuzz/fuzz_check.h"

namespace {

// The split done one step at a time on a NUL-terminated copy T of the n field bytes.
// Bytes are compared as signed 8-bit numbers, so 0x80..0xFF count as below 0x20.
ferrolune::SignOnLines PlainSplit(const std::vector<uint8_t>& field) {
  const int n = static_cast<int>(field.size());
  std::vector<int8_t> t(static_cast<size_t>(std::max(n + 1, 81)), 0);
  for (int i = 0; i < n; ++i) t[i] = static_cast<int8_t>(field[i]);

  int e = 80;  // first carriage return among T[0..79]
  for (int i = 0; i < 80; ++i) {
    if (t[i] == 0x0D) {
      e = i;
      break;
    }
  }
  int b = e;
  while (b < n && t[b] <= 0x20) ++b;
  for (int i = b; i < n; ++i) {
    if (t[i] < 0x20) t[i] = 0;
  }

  ferrolune::SignOnLines lines;
  for (int i = b; i < n && t[i] != 0; ++i) lines.line2 += static_cast<char>(t[i]);
  for (int i = 0; i < e && t[i] != 0; ++i) lines.line1 += static_cast<char>(t[i]);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t rest = size - 1;
  const int mode = data[0] % 3;
  const size_t n = mode == 0 ? 120 : mode == 1 ? 160 : rest;
  std::vector<uint8_t> field(n, 0);
  if (n > 0) std::memcpy(field.data(), data + 1, std::min(n, rest));

  // A heap block of exactly n bytes (none at all for n = 0).
  uint8_t* exact = n > 0 ? new uint8_t[n] : nullptr;
  if (n > 0) std::memcpy(exact, field.data(), n);
  const ferrolune::SignOnLines lines = ferrolune::SplitSignOn(exact, static_cast<int>(n));
  delete[] exact;

  FUZZ_CHECK(lines.line1.size() <= std::min<size_t>(80, n));
  FUZZ_CHECK(lines.line2.size() <= n);
  FUZZ_CHECK(lines.line1.find('\0') == std::string::npos);
  for (char c : lines.line2) {
    const auto byte = static_cast<uint8_t>(c);
    FUZZ_CHECK(byte >= 0x20 && byte <= 0x7F);
  }

  const ferrolune::SignOnLines plain = PlainSplit(field);
  FUZZ_CHECK(lines.line1 == plain.line1);
  FUZZ_CHECK(lines.line2 == plain.line2);
  return 0;
}
