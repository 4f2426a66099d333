// SPDX-License-Identifier: MIT
// What the session's files share: whole-buffer copies and comparisons, and which one field
// two sets of values differ in.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/codec.h"
#include "core/fields.h"
#include "core/layout.h"

namespace ferrolune::session_detail {

inline std::vector<uint8_t> Copy(const uint8_t* buff) { return std::vector<uint8_t>(buff, buff + kBuffSize); }

inline bool Same(const std::vector<uint8_t>& bytes, const uint8_t* buff) {
  return bytes.size() == kBuffSize && std::memcmp(bytes.data(), buff, kBuffSize) == 0;
}

// The row of kFields that alone differs between two sets of values, else -1 (none, or
// more than one: each part of the memory timing is a field of its own).
inline int OnlyFieldChanged(const ImageFields& a, const ImageFields& b) {
  int only = -1;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const FieldRow& row = kFields[i];
    if (!row.editable) continue;
    if (!row.differs(a, b)) continue;
    if (only >= 0) return -1;
    only = static_cast<int>(i);
  }
  return only;
}

}  // namespace ferrolune::session_detail
