// SPDX-License-Identifier: MIT
#include "cli/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

namespace ferrolune::cli {
namespace {

constexpr std::size_t kDoubleDigits = 32;  // the longest double, "-1.7976931348623157e+308"

// A finite double as JSON numbers are written here (and by nlohmann::json's dump): the
// shortest digits that read back as the same double; a plain decimal with ".0" after a
// whole number while the decimal point lies within 15 digits of the first one and no more
// than four zeros before it, else "d.ddde+XX" with at least two exponent digits.
char* Put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

char* ShortestDouble(char* at, double number) {
  if (number == 0) return Put(at, std::signbit(number) ? "-0.0" : "0.0");
  if (number < 0) {
    *at++ = '-';
    number = -number;
  }
  // The shortest digits, as "d.ddde-XX", taken apart.
  char text[kDoubleDigits];
  char* const end = std::to_chars(text, text + sizeof text, number, std::chars_format::scientific).ptr;
  char digits[20];
  int count = 0;
  const char* p = text;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);
  const int point = exponent + 1;  // digits before the decimal point
  constexpr int kMinPoint = -4;
  constexpr int kMaxPoint = 15;
  const std::string_view all(digits, static_cast<std::size_t>(count));
  if (count <= point && point <= kMaxPoint) {  // digits, zeros, ".0"
    at = Put(at, all);
    for (int i = count; i < point; ++i) *at++ = '0';
    return Put(at, ".0");
  }
  if (0 < point && point <= kMaxPoint) {  // dig.its
    at = Put(at, all.substr(0, static_cast<std::size_t>(point)));
    *at++ = '.';
    return Put(at, all.substr(static_cast<std::size_t>(point)));
  }
  if (kMinPoint < point && point <= 0) {  // 0.000digits
    at = Put(at, "0.");
    for (int i = point; i < 0; ++i) *at++ = '0';
    return Put(at, all);
  }
  *at++ = digits[0];
  if (count > 1) {
    *at++ = '.';
    at = Put(at, all.substr(1));
  }
  *at++ = 'e';
  *at++ = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) *at++ = '0';
  return std::to_chars(at, at + 4, magnitude).ptr;
}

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
  // Null for what JSON has no number for.
  token(kDoubleDigits, [number](char* at) {
    if (!std::isfinite(number)) return Copy(at, "null");
    return ShortestDouble(at, number);
  });
}

}  // namespace ferrolune::cli
