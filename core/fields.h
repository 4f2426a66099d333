// SPDX-License-Identifier: MIT
// Every field the editor shows, once: its key, its caption, the decode steps that show and
// locate it, its type and range, where its value lives, where its bytes lie, its
// command-line option, its JSON key and its resource-file control. The decoder and encoder,
// the window's panel binding, the edit history's words, `set`'s options, `info`'s text and
// JSON, `diff`'s field lines, the located spans (`dump`'s letters, the ROM window's list) and
// the read-back check read this table; a test ties it to the resource file.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/codec.h"

namespace ferrolune {

enum class FieldType {
  Text,    // CP437 bytes; `max` is the most bytes
  U8,      // unsigned integer, 0 .. max
  U16,     // unsigned integer, 0 .. max
  Mhz,     // a clock in MHz with two decimals, 0 .. max
  Timing,  // one part of the memory-timing word (`part` 0 = bits 31 .. 8 = bits 3-0)
};

// The groups of the main panel, in the order `info` lists them.
enum class FieldGroup { Image, Identity, Clocks, Timing };

struct FieldRow {
  const char* key;       // stable name, e.g. "core_clock"
  const char* caption;   // the control's caption in the resource file, e.g. "Core clock", "30–28"
  const char* name;      // in messages: "Device ID", "Memory timing"
  DecodeStep step;       // the decode step after which the value is shown
  DecodeStep locatedBy;  // the decode step after which its bytes are known
  FieldGroup group;      // the group info lists it under
  bool editable;         // false: shown only (the version, the sign-on)
  FieldType type;
  double max;                // the largest value (the most bytes for a text)
  int part = -1;             // its place among the rows one option sets together (the
                             // memory timing's parts, the sign-on's lines), else -1
  const char* cliOption;     // `set`'s option, e.g. "--core"; nullptr when `set` has none
  const char* jsonKey;       // `info --json`'s and `diff`'s key, e.g. "core_mhz"; rows of one
                             // key (the sign-on's lines, the timing's parts) form one array
  const char* resourceName;  // the main panel's control in the resource file

  // Where the value lives, by `type`: exactly the member the type names is set.
  uint16_t ImageFields::*u16 = nullptr;
  uint8_t ImageFields::*u8 = nullptr;
  double ImageFields::*mhz = nullptr;
  std::array<uint32_t, 2> ImageFields::*pll = nullptr;  // a clock's PLL words, when it has them
  std::string ImageFields::*str = nullptr;

  // Where its bytes lie once located and how many there are (the sign-on's where the decoder
  // found the text shown), under which key and name the byte views mark them (rows of one
  // span share it) and the letter `dump` marks them with, and its name in the read-back
  // check's words ("the device byte").
  int (*offset)(const ImageLayout&) = nullptr;
  int size = 0;
  int (*sizeOf)(const ImageLayout&) = nullptr;  // where the size depends on the image
  const char* span = nullptr;
  const char* spanName = nullptr;
  char letter = 0;
  const char* checkName = nullptr;

  // How many bytes it takes where `at` located it: `size`, unless `sizeOf` says.
  int bytes(const ImageLayout& at) const { return sizeOf != nullptr ? sizeOf(at) : size; }
  // The value as the encoder takes it, and writing one back (numbers); a text's bytes.
  double number(const ImageFields& values) const;
  void setNumber(ImageFields& values, double value) const;
  std::string text(const ImageFields& fields) const;
  // Whether two sets of values differ in this (editable) row.
  bool differs(const ImageFields& a, const ImageFields& b) const;
  // Of a row of kFields (worked out once from the table): the first row of its JSON key
  // (rows of one key are written together at the first), and its place among the rows of
  // its key: -1 when it is the only one.
  bool firstOfKey() const;
  int keyIndex() const;
  // The first row of its span.
  bool firstOfSpan() const;
};

inline constexpr std::size_t kFieldCount = 18;
extern const std::array<FieldRow, kFieldCount> kFields;

// Whether all of a located field's bytes came from the image's source: `arrived` bytes
// did (a file's length, what a capture delivered), or -1 when all of them did. A field
// whose bytes lie past that point would show the 0xFF filler as its value, so it is shown
// as not there.
bool FieldArrived(const FieldRow& row, const ImageLayout& at, long long arrived);

// The row of `key`, or nullptr.
const FieldRow* FindField(std::string_view key);

// The editable fields two sets of values differ in, by name, in the table's order:
// "Core clock, Memory timing"; "nothing" when they are the same.
std::string FieldsChanged(const ImageFields& a, const ImageFields& b);

}  // namespace ferrolune
