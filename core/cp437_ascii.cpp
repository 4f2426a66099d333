// SPDX-License-Identifier: MIT
#include "core/cp437_ascii.h"

#include <array>
#include <optional>

#include "core/cp437.h"

namespace ferrolune {
namespace {

// 0x80-0xFF, in the order of the code page.
// One row of the table a line, as the comments above the rows read.
// clang-format off
constexpr std::array<std::string_view, 128> kHigh = {
    // 0x80: Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    "C", "u", "e", "a", "a", "a", "a", "c", "e", "e", "e", "i", "i", "i", "A", "A",
    // 0x90: É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    "E", "ae", "AE", "o", "o", "o", "u", "u", "y", "O", "U", "c", "L", "Y", "Pts", "f",
    // 0xA0: á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    "a", "i", "o", "u", "n", "N", "a", "o", "?", "-", "-", "1/2", "1/4", "!", "<<", ">>",
    // 0xB0: ░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    "#", "#", "#", "|", "+", "+", "+", "+", "+", "+", "|", "+", "+", "+", "+", "+",
    // 0xC0: └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    "+", "+", "+", "+", "-", "+", "+", "+", "+", "+", "+", "+", "+", "=", "+", "+",
    // 0xD0: ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "#", "#", "#", "#", "#",
    // 0xE0: α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    "a", "ss", "G", "p", "S", "s", "u", "t", "F", "T", "O", "d", "?", "f", "e", "?",
    // 0xF0: ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ and the no-break space
    "=", "+-", ">=", "<=", "?", "?", "/", "~", "o", ".", ".", "?", "n", "2", "#", " ",
};
// clang-format on

// 0x20-0x7E as themselves.
constexpr std::string_view kPrintable =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

// The next character of `s` from `i`, advancing `i`; nothing for a malformed sequence, of
// which one byte is consumed.
std::optional<char32_t> Next(std::string_view s, std::size_t& i) {
  const auto lead = static_cast<uint8_t>(s[i]);
  int extra = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    cp = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    cp = lead & 0x07u;
  } else {
    ++i;
    return std::nullopt;
  }
  if (s.size() - i <= static_cast<std::size_t>(extra)) {
    ++i;
    return std::nullopt;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto c = static_cast<uint8_t>(s[i + static_cast<std::size_t>(k)]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return std::nullopt;
    }
    cp = cp << 6 | (c & 0x3Fu);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

}  // namespace

std::string_view Cp437ByteToAscii(uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) return kPrintable.substr(byte - 0x20u, 1);
  if (byte >= 0x80) return kHigh[byte - 0x80];
  return ".";  // NUL, the control glyphs and the house at 0x7F
}

std::string Cp437ToAscii(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) out += Cp437ByteToAscii(static_cast<uint8_t>(c));
  return out;
}

std::string Utf8ToAscii(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::optional<char32_t> ch = Next(utf8, i);
    if (!ch) {
      out += '?';
    } else if (*ch < 0x80) {
      out += static_cast<char>(*ch);  // ASCII as it is, control characters included
    } else if (*ch == 0x2010 || *ch == 0x2011 || *ch == 0x2012 || *ch == 0x2013 || *ch == 0x2014 ||
               *ch == 0x2212) {
      out += '-';
    } else if (const std::optional<uint8_t> byte = UnicodeToCp437(*ch)) {
      out += Cp437ByteToAscii(*byte);
    } else {
      out += '?';
    }
  }
  return out;
}

}  // namespace ferrolune
