// SPDX-License-Identifier: MIT
#include "cli/edits.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "core/cp437.h"
#include "core/layout.h"

namespace ferrolune::cli {
namespace {

[[noreturn]] void Refuse(std::string_view option, std::string_view text, std::string_view why) {
  throw CliError{kExitUsage, std::string(option) + " '" + std::string(text) + "': " + std::string(why)};
}

// A decimal or 0x-hexadecimal unsigned integer no larger than `max`.
unsigned long ParseUnsigned(std::string_view option, std::string_view text, unsigned long max) {
  std::string_view digits = text;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  unsigned long long value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, ec] = std::from_chars(digits.data(), end, value, base);
  if (digits.empty() || stop != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    Refuse(option, text, "not a number (decimal, or hexadecimal with 0x)");
  }
  if (ec == std::errc::result_out_of_range || value > max) {
    Refuse(option, text, "outside 0 to " + std::to_string(max));
  }
  return static_cast<unsigned long>(value);
}

double ParseMhz(std::string_view option, std::string_view text) {
  // Whole megahertz may be given in hexadecimal as any other number.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return static_cast<double>(ParseUnsigned(option, text, static_cast<unsigned long>(kMaxMhz)));
  }
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (text.empty() || stop != end || ec != std::errc()) {
    if (ec == std::errc::result_out_of_range) Refuse(option, text, std::string("outside ") + kMhzRange);
    Refuse(option, text, "not a number of MHz (decimal, or whole MHz in hexadecimal with 0x)");
  }
  if (!(value >= 0.0 && value <= kMaxMhz)) Refuse(option, text, std::string("outside ") + kMhzRange);
  return value;
}

std::string ParseText38(std::string_view text) {
  // Every character needs a CP437 byte; NUL has none, so the text cannot end early.
  std::optional<std::string> bytes = Utf8ToCp437(text);
  if (!bytes) {
    Refuse("--text38", text, "has a character without a code page 437 byte (or is not UTF-8)");
  }
  if (bytes->size() > static_cast<size_t>(kText38Size)) {
    Refuse("--text38", text, "longer than 8 characters");
  }
  return *bytes;
}

// The nine fields, bit 31 first: 0-1, 0-7, then 0-15, as one word split at its commas (an
// empty field counts as one: "1,,3" is three).
TimingFields ParseTiming(const std::vector<std::string>& given) {
  std::vector<std::string> parts;
  for (const std::string& word : given) {
    for (std::size_t from = 0;;) {
      const std::size_t comma = word.find(',', from);
      parts.push_back(word.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  TimingFields fields{};
  if (parts.size() != fields.size()) {
    throw CliError{kExitUsage,
                   "--timing: nine values expected (a,b,c,d,e,f,g,h,i), got " + std::to_string(parts.size())};
  }
  static constexpr unsigned long kMax[9] = {1, 7, 15, 15, 15, 15, 15, 15, 15};
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string option = "--timing field " + std::to_string(i + 1);
    fields[i] = static_cast<uint8_t>(ParseUnsigned(option, parts[i], kMax[i]));
  }
  return fields;
}

}  // namespace

unsigned long ParseNumber(std::string_view option, std::string_view text, unsigned long max) {
  return ParseUnsigned(option, text, max);
}

Edits ParseEdits(const SetOptions& options) {
  Edits edits;
  if (options.core) edits.coreMhz = ParseMhz("--core", *options.core);
  if (options.mem) edits.memMhz = ParseMhz("--mem", *options.mem);
  if (options.device) {
    edits.device = static_cast<uint8_t>(ParseUnsigned("--device", *options.device, 0xFF));
  }
  if (options.word54) {
    edits.word54 = static_cast<uint16_t>(ParseUnsigned("--word54", *options.word54, 0xFFFF));
  }
  if (options.word56) {
    edits.word56 = static_cast<uint16_t>(ParseUnsigned("--word56", *options.word56, 0xFFFF));
  }
  if (options.text38) edits.text38 = ParseText38(*options.text38);
  if (options.timing) edits.timing = ParseTiming(*options.timing);
  return edits;
}

void ApplyEdits(const Edits& edits, EditorValues& values) {
  if (edits.coreMhz) values.coreMhz = *edits.coreMhz;
  if (edits.memMhz) values.memMhz = *edits.memMhz;
  if (edits.device) values.device = *edits.device;
  if (edits.word54) values.word54 = *edits.word54;
  if (edits.word56) values.word56 = *edits.word56;
  if (edits.text38) values.text38 = *edits.text38;
  if (edits.timing) values.timing = *edits.timing;
}

}  // namespace ferrolune::cli
