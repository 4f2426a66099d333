// SPDX-License-Identifier: MIT
// Why an image is not understood, precisely: the rule that failed and where its search
// looked, in a stable code and in plain words. Works on the 65,536-byte image buffer and
// the decoder's result; reads only, never past the buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/codec.h"
#include "core/layout.h"
#include "core/rom_header.h"

namespace ferrolune {

// Stable machine codes of the reasons.
namespace decode_reason {
inline constexpr const char* kUnderstood = "understood";
inline constexpr const char* kNoSignature = rom_note::kNoSignature;  // no 0x55 0xAA at offset 0
inline constexpr const char* kLengthTooLarge = "length_too_large";   // length byte 0x81 or more
inline constexpr const char* kFileTooShort = "file_too_short";       // the file ends before the length byte
inline constexpr const char* kNoNvidiaPci = "no_nvidia_pci";         // no "PCIR" with vendor 0x10DE
inline constexpr const char* kNoCoreClock = "no_core_clock";
inline constexpr const char* kNoMemClock = "no_mem_clock";
inline constexpr const char* kNoTiming = "no_timing";
// No core-clock record in the window, but the BMP 0.x init script holds the core clock as PLL
// coefficients for two crystals: shown, not editable.
inline constexpr const char* kCoreClockPll = "core_clock_pll";
}  // namespace decode_reason

struct DecodeReason {
  std::string code;  // decode_reason::k*
  // The short words the window and the command line have always given:
  // "no 0x55 0xAA signature at offset 0" or DecodeReasonText(); "" when understood.
  std::string brief;
  // The rule that failed and where the search looked, e.g. "memory-clock record found at
  // 0x7C4B, outside the searched 0x80–0x3FF"; "" when understood.
  std::string detail;
  // The window the failing search tried (first and last start, inclusive); -1 when the
  // rule is not a search or nothing was searched.
  int searchFirst = -1;
  int searchLast = -1;
  // Where what was looked for turned up outside that window (first such place); -1 when
  // it is nowhere in the buffer.
  int foundAt = -1;
  bool operator==(const DecodeReason&) const = default;
};

// The signature test that a file load makes before decoding: no 0x55 0xAA at offset 0.
// Says what the buffer starts with and where a 0x55 0xAA first appears, if anywhere.
DecodeReason ExplainMissingSignature(std::span<const uint8_t, kBuffSize> buff);

// Explains the decoder's result for the image in `buff` (the decoder does not test the
// signature). For an understood image the code is "understood" and the words are empty.
DecodeReason ExplainDecode(std::span<const uint8_t, kBuffSize> buff, const Decoded& decoded);

// The reason for an image without a core-clock record in the window whose init script holds
// the core clock as a 13-byte PLL record at `recordAt`.
DecodeReason ExplainPllCoreClock(int recordAt);

}  // namespace ferrolune
