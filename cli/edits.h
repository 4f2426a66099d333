// SPDX-License-Identifier: MIT
// The field values `set` takes from the command line, checked against each field's range
// before any file is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "core/codec.h"
#include "core/fields.h"

namespace ferrolune::cli {

// The values given for fields, each with its row of the table, in the table's order.
struct Edits {
  struct Given {
    const FieldRow* row = nullptr;
    double number = 0;  // a number's value
    std::string text;   // a text's CP437 bytes
  };
  std::vector<Given> given;
  // The value given for the row of `key`, or nullptr.
  const Given* find(std::string_view key) const;
};

// Numbers are decimal or 0x hexadecimal; clocks are decimal megahertz. A value that is
// malformed or outside its field's range throws CliError (usage), for the first such field
// in the table's order.
Edits ParseEdits(const SetOptions& options);

// A decimal or 0x-hexadecimal unsigned integer no larger than `max`; anything else throws
// CliError (usage) naming the option.
unsigned long ParseNumber(std::string_view option, std::string_view text, unsigned long max);

// Overwrites the values the edits name; the others stay as decoded.
void ApplyEdits(const Edits& edits, ImageFields& values);

}  // namespace ferrolune::cli
