// SPDX-License-Identifier: MIT
// The layout of a video BIOS image as Ferrolune reads it: plain functions over bytes.
// No Qt and no panel in here, so the window, the command-line tool, the tests, the
// benchmarks and the fuzzers all apply exactly the same rules.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ferrolune {

inline constexpr int kBuffSize = 65536;  // the image buffer; also the largest image and
                                         // the slot every image in a flasher occupies
inline constexpr int kLengthUnit = 512;  // the length byte counts 512-byte blocks
inline constexpr int kLengthOffset = 0x02;
inline constexpr int kText38Offset = 0x38;
inline constexpr int kText38Size = 8;
inline constexpr int kVersionOffset = 0x7C;
inline constexpr int kPciTail = 256;       // a PCI data structure never starts in the last 256 bytes
inline constexpr int kPciDeviceDelta = 6;  // device-identifier low byte, from "PCIR"
inline constexpr uint16_t kNvidiaVendor = 0x10DE;
inline constexpr uint8_t kTntDeviceLow = 0x20;                // RIVA TNT, device identifier 0x0020
inline constexpr int kRecordFirst = 0x80;                     // register records are searched from 0x80 ...
inline constexpr int kRecordLast = 0x3FF;                     // ... up to and including 0x3FF
inline constexpr int kRecordValueDelta = 5;                   // the value follows the five pattern bytes
inline constexpr unsigned long kAdapterRomAddress = 0xC0000;  // where the system maps the adapter ROM

// The image buffer, its size in the type.
using ImageBytes = std::span<const uint8_t, kBuffSize>;
using MutableImageBytes = std::span<uint8_t, kBuffSize>;

inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void WriteU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t ReadU32(const uint8_t* p) { return ReadU16(p) | static_cast<uint32_t>(ReadU16(p + 2)) << 16; }
inline void WriteU32(uint8_t* p, uint32_t v) {
  WriteU16(p, static_cast<uint16_t>(v));
  WriteU16(p + 2, static_cast<uint16_t>(v >> 16));
}

// The expansion-ROM signature: the bytes 0x55 0xAA at offset 0.
inline bool HasSignature(const uint8_t* image) { return image[0] == 0x55 && image[1] == 0xAA; }

// Image length from the length byte at 0x02: 0 to 130,560, a multiple of 512.
int ImageLength(const uint8_t* image);

// Start of the first "PCIR" structure with vendor 0x10DE among starts s with
// s < length - 256 (signed), or -1. Reads only bytes below `length`.
int FindPciData(const uint8_t* image, int length);

// The sign-on text field chosen by the device-identifier low byte.
struct SignOnField {
  int offset;  // BIOStext: 0x9E or 0xA2
  int size;    // BIOStextsize: 160 or 120
  int tnt1;    // 1 for the RIVA TNT (low byte 0x20), else 0
};
SignOnField SignOnFieldFor(uint8_t deviceLow);

// The three register records: a type byte and a 32-bit register number.
enum class Record { CoreClock = 0, MemClock = 1, Timing = 2 };
struct RecordPattern {
  Record record;
  std::array<uint8_t, 5> bytes;
  const char* name;
};
extern const std::array<RecordPattern, 3> kRecords;

// The sign-on text split into the two lines the editor shows (raw bytes, no NUL).
struct SignOnLines {
  std::string line1;
  std::string line2;
};
SignOnLines SplitSignOn(const uint8_t* field, int size);
// Where the split puts things, as offsets into the field: line 1 is [0, line1End), line 2
// [line2Start, line2End), and the text ends at `length` (its first NUL, or the field's end).
struct SignOnParts {
  int length = 0;
  int line1End = 0;
  int line2Start = 0;
  int line2End = 0;
};
SignOnParts SplitSignOnParts(const uint8_t* field, int size);

// The sign-on text in `field` (`size` bytes) with its two lines replaced and what lies
// between and after them kept: its bytes, or a problem (in words) when it would take more
// than `room` bytes or would not read back as the lines given.
struct SignOnRewrite {
  std::string bytes;
  std::string problem;
};
SignOnRewrite RewriteSignOn(const uint8_t* field, int size, int room, std::string_view line1,
                            std::string_view line2);

// "%x.%02x.%02x.%02x" from the bytes at 0x7F, 0x7E, 0x7D and 0x7C.
std::string VersionText(const uint8_t* image);

// The eight bytes at 0x38 up to the first NUL among them (raw bytes).
std::string Text38(const uint8_t* image);

// The nine fields of the memory-timing word, bit 31 first (ranges 0-1, 0-7, then 0-15).
using TimingFields = std::array<uint8_t, 9>;
TimingFields SplitTiming(const uint8_t* word);
// Writes the four timing bytes from the top byte down; parts are added in 32-bit
// arithmetic and cut to 8 bits, so an out-of-range field carries into its byte's higher
// fields and what passes bit 7 is lost.
void ComposeTiming(const TimingFields& fields, uint8_t* word);

// Clock words count 10 kHz: the editor shows value / 100 MHz.
double ClockMhz(uint16_t value);
// The largest clock a word holds: 65,535 counts of 10 kHz, and its words.
inline constexpr double kMaxMhz = 655.35;
inline constexpr const char* kMhzRange = "0.00 to 655.35 MHz";
// MHz × 100 rounded half away from zero, low 16 bits (two's complement when negative).
uint16_t ClockValue(double mhz);

// Sum of `length` bytes modulo 256.
uint8_t ByteSum(const uint8_t* image, int length);
// Makes the first `length` bytes sum to 0 by adjusting the last one; nothing for length 0.
void RestoreChecksum(uint8_t* image, int length);

}  // namespace ferrolune
