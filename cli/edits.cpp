// SPDX-License-Identifier: MIT
#include "cli/edits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/cp437.h"
#include "core/layout.h"
#include "os/plain_words.h"

namespace ferrolune::cli {
namespace {

// Never returns, so callers go on without an else: ParseText dereferences its optional right after
// the check that calls this.
[[noreturn]] void Refuse(std::string_view option, std::string_view text, std::string_view why) {
  throw CliError{kExitUsage, std::string(option) + " '" + std::string(text) + "': " + std::string(why)};
}

}  // namespace

unsigned long ParseNumber(std::string_view option, std::string_view text, unsigned long max) {
  bool tooLarge = false;
  const std::optional<std::uint64_t> value = words::WholeNumber(text, &tooLarge);
  if (!value && !tooLarge) Refuse(option, text, "not a number (decimal, or hexadecimal with 0x)");
  if (tooLarge || *value > max) Refuse(option, text, "outside 0 to " + std::to_string(max));
  return static_cast<unsigned long>(*value);
}

namespace {

double ParseMhz(std::string_view option, std::string_view text) {
  // Whole megahertz may be given in hexadecimal as any other number.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return static_cast<double>(ParseNumber(option, text, static_cast<unsigned long>(kMaxMhz)));
  }
  double value = 0;
  const char* end = text.data() + text.size();
  // The fixed format takes no exponent: "1e3" stops at the e and is refused.
  const auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (text.empty() || stop != end || ec != std::errc()) {
    if (ec == std::errc::result_out_of_range) Refuse(option, text, std::string("outside ") + kMhzRange);
    Refuse(option, text, "not a number of MHz (decimal, or whole MHz in hexadecimal with 0x)");
  }
  // Written as a negated range so that NaN, which from_chars accepts as "nan" and which fails both
  // comparisons, is refused too.
  if (!(value >= 0.0 && value <= kMaxMhz)) Refuse(option, text, std::string("outside ") + kMhzRange);
  return value;
}

std::string ParseText(const FieldRow& row, std::string_view text) {
  // Every character needs a CP437 byte; NUL has none, so the text cannot end early.
  std::optional<std::string> bytes = Utf8ToCp437(text);
  if (!bytes) {
    Refuse(row.cliOption, text, "has a character without a code page 437 byte (or is not UTF-8)");
  }
  // The limit is counted after conversion, in CP437 bytes: an é is two bytes in UTF-8 but one
  // here.
  if (bytes->size() > static_cast<size_t>(row.max)) {
    Refuse(row.cliOption, text, "longer than " + std::to_string(static_cast<int>(row.max)) + " characters");
  }
  return *bytes;
}

// A text's lines: split at each line break (a carriage return before it dropped) or each
// backslash-n, as a shell passes "\n" on.
std::vector<std::string> Lines(const std::string& text) {
  // Starts with one empty line, so an empty text is one line and "A" with a break after it is two,
  // the second empty.
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n')) {
      // Steps over the n of a typed backslash-n; a backslash before any other character stays in
      // the text.
      if (text[i] == '\\') ++i;
      if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

// The nine fields, bit 31 first, as one word split at its commas (an empty field counts as
// one: "1,,3" is three), each within its row's range.
TimingFields ParseTiming(std::string_view option, const std::string& word) {
  std::vector<std::string> parts;
  // The last part has no comma after it, so it is added before the loop ends; an empty word gives
  // one empty part.
  for (std::size_t from = 0;;) {
    const std::size_t comma = word.find(',', from);
    parts.push_back(word.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  TimingFields fields{};
  if (parts.size() != fields.size()) {
    throw CliError{kExitUsage, std::string(option) + ": nine values expected (a,b,c,d,e,f,g,h,i), got " +
                                   std::to_string(parts.size())};
  }
  // An empty part passes the count but not ParseNumber: "1,,3,4,5,6,7,8,9" is refused at field 2,
  // as the message counts from 1.
  for (const FieldRow& row : kFields) {
    if (row.type != FieldType::Timing) continue;
    const auto i = static_cast<std::size_t>(row.part);
    const std::string field = std::string(option) + " field " + std::to_string(i + 1);
    fields[i] = static_cast<uint8_t>(ParseNumber(field, parts[i], static_cast<unsigned long>(row.max)));
  }
  return fields;
}

}  // namespace

// The pointer leads into the given vector, so it holds only while that vector is unchanged.
const Edits::Given* Edits::find(std::string_view key) const {
  for (const Given& g : given)
    if (key == g.row->key) return &g;
  return nullptr;
}

Edits ParseEdits(const SetOptions& options) {
  Edits edits;
  // Kept outside the loop because the timing rows share one parsed option, each taking its own
  // part.
  TimingFields timing{};
  for (const FieldRow& row : kFields) {
    if (row.cliOption == nullptr) continue;
    const auto it = options.fields.find(row.cliOption);
    if (it == options.fields.end()) continue;
    const std::string& text = it->second;
    Edits::Given given{&row, 0, {}};
    switch (row.type) {
      case FieldType::Text:
        if (row.part >= 0) {
          // The lines of one text, split at a line break or the two characters \n.
          const std::vector<std::string> lines = Lines(text);
          // Each row sharing this option takes one line, so their number is the most lines the
          // text may have.
          const auto rows =
              static_cast<std::size_t>(std::count_if(kFields.begin(), kFields.end(), [&](const FieldRow& r) {
                return r.cliOption == row.cliOption;
              }));
          if (lines.size() > rows) {
            Refuse(
                row.cliOption, text,
                "holds " + std::to_string(lines.size()) + " lines; the sign-on has " + std::to_string(rows));
          }
          // Leaves the switch and the push below it: a row past the last line gets no entry, and
          // ApplyEdits keeps its decoded value. An empty line within the text does count as given.
          if (static_cast<std::size_t>(row.part) >= lines.size()) continue;
          given.text = ParseText(row, lines[static_cast<std::size_t>(row.part)]);
          break;
        }
        given.text = ParseText(row, text);
        break;
      case FieldType::U8:
      case FieldType::U16:
        given.number =
            static_cast<double>(ParseNumber(row.cliOption, text, static_cast<unsigned long>(row.max)));
        break;
      case FieldType::Mhz: given.number = ParseMhz(row.cliOption, text); break;
      case FieldType::Timing:
        // One option for all nine parts, read at the first.
        if (row.part == 0) timing = ParseTiming(row.cliOption, text);
        given.number = timing[static_cast<std::size_t>(row.part)];
        break;
    }
    edits.given.push_back(std::move(given));
  }
  return edits;
}

ByteEdits ParseByteEdits(const SetOptions& options) {
  ByteEdits edits;
  for (const std::string& value : options.bytes) {
    const std::string option = "--byte";
    const std::size_t equals = value.find('=');
    if (equals == std::string::npos) Refuse(option, value, "not OFFSET=BYTE (more bytes after commas)");
    ByteEdits::Given given;
    given.option = option + " " + value;
    given.offset = static_cast<int>(
        ParseNumber(given.option + ": offset", std::string_view(value).substr(0, equals), kBuffSize - 1));
    const std::string_view list = std::string_view(value).substr(equals + 1);
    for (std::size_t from = 0;;) {
      const std::size_t comma = list.find(',', from);
      const std::string_view one =
          list.substr(from, comma == std::string_view::npos ? list.npos : comma - from);
      given.bytes.push_back(static_cast<uint8_t>(ParseNumber(given.option + ": byte", one, 0xFF)));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    if (given.offset + static_cast<long long>(given.bytes.size()) > kBuffSize)
      Refuse(option, value, "runs past the largest image (" + std::to_string(kBuffSize) + " bytes)");
    edits.given.push_back(std::move(given));
  }
  return edits;
}

// Checks nothing itself: ParseEdits has thrown on a bad value before an Edits exists, so no image
// is left half changed by one.
void ApplyEdits(const Edits& edits, ImageFields& values) {
  for (const Edits::Given& g : edits.given) {
    if (g.row->type == FieldType::Text)
      values.*g.row->str = g.text;
    else
      g.row->setNumber(values, g.number);
  }
}

}  // namespace ferrolune::cli
