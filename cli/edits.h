// SPDX-License-Identifier: MIT
// The field values `set` takes from the command line, checked against each field's range
// before any file is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "core/codec.h"

namespace ferrolune::cli {

struct Edits {
  std::optional<double> coreMhz;
  std::optional<double> memMhz;
  std::optional<uint8_t> device;
  std::optional<uint16_t> word54;
  std::optional<uint16_t> word56;
  std::optional<std::string> text38;  // CP437 bytes
  std::optional<TimingFields> timing;
};

// Numbers are decimal or 0x hexadecimal; clocks are decimal megahertz. A value that is
// malformed or outside its field's range throws CliError (usage).
Edits ParseEdits(const SetOptions& options);

// A decimal or 0x-hexadecimal unsigned integer no larger than `max`; anything else throws
// CliError (usage) naming the option.
unsigned long ParseNumber(std::string_view option, std::string_view text, unsigned long max);

// Overwrites the values the edits name; the others stay as decoded.
void ApplyEdits(const Edits& edits, EditorValues& values);

}  // namespace ferrolune::cli
