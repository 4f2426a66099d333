// SPDX-License-Identifier: MIT
#include "cli/json_writer.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace ferrolune::cli {
namespace {

constexpr std::size_t kDoubleDigits = 32;  // the library's longest double, "-1.7976931348623157e+308"

}  // namespace

JsonWriter::JsonWriter(std::string& out, int indent, int depth)
    : out_(out), indent_(indent), indentation_(indent < 0 ? 0 : static_cast<std::size_t>(depth * indent)) {}

void JsonWriter::flush() {
  out_.append(buffer_.data(), used_);
  used_ = 0;
}

void JsonWriter::quoted(std::string_view text, std::string_view after) {
  if (Plain(text.data(), text.size())) {
    token(text.size() + 2 + after.size(), [&](char* at) {
      *at++ = '"';
      at = Copy(at, text);
      *at++ = '"';
      return Copy(at, after);
    });
  } else {
    const std::string escaped =
        nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    token(escaped.size() + after.size(), [&](char* at) { return Copy(Copy(at, escaped), after); });
  }
}

JsonWriter& JsonWriter::key(std::string_view name) {
  quoted(name, indent_ < 0 ? std::string_view(":") : std::string_view(": "));
  afterKey_ = true;
  return *this;
}

void JsonWriter::open(char bracket) {
  token(1, [&](char* at) {
    *at++ = bracket;
    return at;
  });
  ++depth_;
  first_ = true;
  if (indent_ > 0) indentation_ += static_cast<std::size_t>(indent_);
}

void JsonWriter::close(char bracket) {
  const bool wasEmpty = first_;
  --depth_;
  first_ = false;
  if (indent_ > 0) indentation_ -= static_cast<std::size_t>(indent_);
  token(
      1,
      [&](char* at) {
        if (!wasEmpty) at = newline(at);
        *at++ = bracket;
        return at;
      },
      true);
}

void JsonWriter::beginObject() { open('{'); }
void JsonWriter::endObject() { close('}'); }
void JsonWriter::beginArray() { open('['); }
void JsonWriter::endArray() { close(']'); }

void JsonWriter::value(std::string_view text) { quoted(text, {}); }

void JsonWriter::value(double number) {
  // The library's own shortest round trip and its rules for ".0" and exponents, and null
  // for what JSON has no number for, as its dump() writes them.
  token(kDoubleDigits, [number](char* at) {
    if (!std::isfinite(number)) return Copy(at, "null");
    return nlohmann::detail::to_chars(at, at + kDoubleDigits, number);
  });
}

}  // namespace ferrolune::cli
