// SPDX-License-Identifier: MIT
// The field values `set` takes from the command line, checked against each field's range
// before any file is read.
#pragma once

#include <cstdint>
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

// Bytes given by offset: `--byte 0x1234=0x41,0x42` sets 0x1234 and 0x1235.
struct ByteEdits {
  struct Given {
    std::string option;  // as given, for the messages: "--byte 0x1234=0x41,0x42"
    int offset = 0;
    std::vector<uint8_t> bytes;
  };
  std::vector<Given> given;  // in the order given
};

// Each --byte value: an offset and one or more bytes after '=', separated by commas, each
// decimal or 0x hexadecimal; an offset past the largest image or a byte over 255 throws
// CliError (usage), as a malformed value does.
ByteEdits ParseByteEdits(const SetOptions& options);

// Overwrites the values the edits name; the others stay as decoded.
void ApplyEdits(const Edits& edits, ImageFields& values);

}  // namespace ferrolune::cli
