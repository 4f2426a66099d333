// SPDX-License-Identifier: MIT
// Every field the editor shows, once: its key, its caption, the decode step that locates it,
// its type and range, how its value is read from a decode and written into the values the
// encoder takes, its command-line option, its JSON key and its resource-file control. The
// window's panel binding, the edit history's words, `set`'s options and `info`'s JSON read
// this table; a test ties it to the resource file and to the JSON report.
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

struct FieldRow {
  const char* key;      // stable name, e.g. "core_clock"
  const char* caption;  // the control's caption in the resource file, e.g. "Core clock", "30–28"
  const char* name;     // in messages: "Device ID", "Memory timing"
  DecodeStep step;      // the decode step that locates it: shown once the decode passed it
  bool editable;        // false: shown only (the version, the sign-on)
  FieldType type;
  double max;                // the largest value (the most bytes for a text)
  int part = -1;             // the memory-timing part, else -1
  const char* cliOption;     // `set`'s option, e.g. "--core"; nullptr when `set` has none
  const char* jsonKey;       // `info --json`'s key, e.g. "core_mhz"
  const char* resourceName;  // the main panel's control in the resource file

  // Where the value lives, by `type`: the member of the values the encoder takes (editable
  // rows) and of a decode's fields (a text). Exactly the one the type names is set.
  uint16_t EditorValues::*u16 = nullptr;
  uint8_t EditorValues::*u8 = nullptr;
  double EditorValues::*mhz = nullptr;
  std::string EditorValues::*editedText = nullptr;
  std::string ImageFields::*decodedText = nullptr;

  // Where an editable row's bytes lie once located, how many there are, and its name in
  // the read-back check's words ("the device byte").
  int (*offset)(const ImageLayout&) = nullptr;
  int size = 0;
  const char* checkName = nullptr;

  // The value as the encoder takes it, and writing one back (numbers); a text's bytes.
  double number(const EditorValues& values) const;
  void setNumber(EditorValues& values, double value) const;
  std::string text(const ImageFields& fields) const;
  // Whether two sets of values differ in this (editable) row.
  bool differs(const EditorValues& a, const EditorValues& b) const;
};

inline constexpr std::size_t kFieldCount = 18;
extern const std::array<FieldRow, kFieldCount> kFields;

// The row of `key`, or nullptr.
const FieldRow* FindField(std::string_view key);

// The editable fields two sets of values differ in, by name, in the table's order:
// "Core clock, Memory timing"; "nothing" when they are the same.
std::string FieldsChanged(const EditorValues& a, const EditorValues& b);

}  // namespace ferrolune
