// SPDX-License-Identifier: MIT
// Small helpers that put numbers into the plain words of notes and reasons, so that every
// message writes offsets, bytes and sizes the same way.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace ferrolune::words {

// "0x1C", "0x7C4B": uppercase hex with at least `digits` digits (as printf's "0x%0*llX").
inline std::string Hex(std::uint64_t value, int digits = 1) {
  int count = 1;
  for (std::uint64_t rest = value >> 4; rest != 0; rest >>= 4) ++count;
  if (digits > count) count = digits;
  std::string text(2 + static_cast<std::size_t>(count), '0');
  text[1] = 'x';
  for (std::size_t at = text.size() - 1; value != 0; --at, value >>= 4)
    text[at] = "0123456789ABCDEF"[value & 0xF];
  return text;
}

// A byte as two hex digits: "0x00", "0x90".
inline std::string HexByte(std::uint8_t value) { return Hex(value, 2); }

// Bytes as a dump shows them: "4E 56 00", two hex digits each, no "0x".
inline std::string HexRun(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += Hex(b, 2).substr(2);
  }
  return text;
}

// A 16-bit identifier as four hex digits: "0x10DE".
inline std::string HexWord(std::uint16_t value) { return Hex(value, 4); }

// "20,000": thousands separated by commas.
inline std::string Count(std::uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A file's name as a message shows it: as it is when every character is a letter, a digit,
// one of _-.,/:@%+=~ or beyond ASCII; otherwise between single quotes, as a shell would
// read it back ('my rom.bin', 'it'\''s.rom', '' for the empty name), with a control
// character shown as \xHH. So a name with a space or a quote reads as one name.
inline std::string Quoted(std::string_view name) {
  const auto plain = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
           std::string_view("_-.,/:@%+=~").find(static_cast<char>(c)) != std::string_view::npos;
  };
  bool quote = name.empty();
  for (const char c : name) quote = quote || !plain(static_cast<unsigned char>(c));
  if (!quote) return std::string(name);
  std::string text = "'";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\'') {
      text += "'\\''";
    } else if (u < 0x20 || u == 0x7F) {
      text += "\\x";
      text += "0123456789ABCDEF"[u >> 4];
      text += "0123456789ABCDEF"[u & 0xF];
    } else {
      text += c;
    }
  }
  return text + "'";
}

// A whole number as the program takes one: decimal, or hexadecimal after 0x (or 0X);
// nothing when the text is none, or is one too large for 64 bits (`tooLarge`, when given,
// says which).
inline std::optional<std::uint64_t> WholeNumber(std::string_view text, bool* tooLarge = nullptr) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value, base);
  const bool digits = !text.empty() && stop == end;
  if (tooLarge != nullptr) *tooLarge = digits && ec == std::errc::result_out_of_range;
  if (!digits || ec != std::errc()) return std::nullopt;
  return value;
}

// "1 byte", "20,000 bytes".
inline std::string Bytes(std::uint64_t value) { return Count(value) + (value == 1 ? " byte" : " bytes"); }

}  // namespace ferrolune::words
