// SPDX-License-Identifier: MIT
#include "cli/json_writer.h"

#include <charconv>

#include <nlohmann/json.hpp>

namespace ferrolune::cli {
namespace {

// Printable ASCII other than the quote and the backslash is written as it stands; anything
// else (control characters, UTF-8 beyond ASCII, invalid bytes) goes through the library's
// own escaping and replacement, so the text reads exactly as its dump() writes it.
bool Plain(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') return false;
  }
  return true;
}

void AppendString(std::string& out, std::string_view text) {
  if (Plain(text)) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

JsonWriter::JsonWriter(std::string& out, int indent, int depth)
    : out_(out), indent_(indent), baseDepth_(static_cast<std::size_t>(depth)) {}

void JsonWriter::newline(std::size_t depth) {
  if (indent_ < 0) return;
  out_ += '\n';
  out_.append((baseDepth_ + depth) * static_cast<std::size_t>(indent_), ' ');
}

void JsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (empty_.empty()) return;  // the document's own value
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  newline(empty_.size());
}

JsonWriter& JsonWriter::key(std::string_view name) {
  beforeValue();
  AppendString(out_, name);
  out_ += indent_ < 0 ? ":" : ": ";
  afterKey_ = true;
  return *this;
}

void JsonWriter::open(char bracket) {
  beforeValue();
  out_ += bracket;
  empty_.push_back(true);
}

void JsonWriter::close(char bracket) {
  const bool wasEmpty = empty_.back();
  empty_.pop_back();
  if (!wasEmpty) newline(empty_.size());
  out_ += bracket;
}

void JsonWriter::beginObject() { open('{'); }
void JsonWriter::endObject() { close('}'); }
void JsonWriter::beginArray() { open('['); }
void JsonWriter::endArray() { close(']'); }

void JsonWriter::null() {
  beforeValue();
  out_ += "null";
}

void JsonWriter::value(bool b) {
  beforeValue();
  out_ += b ? "true" : "false";
}

void JsonWriter::value(std::string_view text) {
  beforeValue();
  AppendString(out_, text);
}

void JsonWriter::value(double number) {
  beforeValue();
  // The library's own shortest round trip and its rules for ".0" and exponents.
  out_ += nlohmann::json(number).dump();
}

void JsonWriter::value(std::int64_t number) {
  beforeValue();
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out_.append(digits, end);
}

void JsonWriter::value(std::uint64_t number) {
  beforeValue();
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out_.append(digits, end);
}

}  // namespace ferrolune::cli
