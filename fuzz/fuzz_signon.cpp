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
#include "support/plain_decode.h"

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

  const ferrolune::SignOnLines slow = ferrolune::plain::SplitSignOn(field.data(), static_cast<int>(n));
  FUZZ_CHECK(lines.line1 == slow.line1);
  FUZZ_CHECK(lines.line2 == slow.line2);
  return 0;
}
