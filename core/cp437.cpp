// SPDX-License-Identifier: MIT
#include "core/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace ferrolune {
namespace {

// Byte -> character. The control range shows the glyphs the adapter's character
// generator draws for it, as the boot screen does.
constexpr std::array<char32_t, 256> kToUnicode = {
    // 0x00-0x0F
    0x0000,
    0x263A,
    0x263B,
    0x2665,
    0x2666,
    0x2663,
    0x2660,
    0x2022,
    0x25D8,
    0x25CB,
    0x25D9,
    0x2642,
    0x2640,
    0x266A,
    0x266B,
    0x263C,
    // 0x10-0x1F
    0x25BA,
    0x25C4,
    0x2195,
    0x203C,
    0x00B6,
    0x00A7,
    0x25AC,
    0x21A8,
    0x2191,
    0x2193,
    0x2192,
    0x2190,
    0x221F,
    0x2194,
    0x25B2,
    0x25BC,
    // 0x20-0x7F: ASCII, then the house for 0x7F
    0x0020,
    0x0021,
    0x0022,
    0x0023,
    0x0024,
    0x0025,
    0x0026,
    0x0027,
    0x0028,
    0x0029,
    0x002A,
    0x002B,
    0x002C,
    0x002D,
    0x002E,
    0x002F,
    0x0030,
    0x0031,
    0x0032,
    0x0033,
    0x0034,
    0x0035,
    0x0036,
    0x0037,
    0x0038,
    0x0039,
    0x003A,
    0x003B,
    0x003C,
    0x003D,
    0x003E,
    0x003F,
    0x0040,
    0x0041,
    0x0042,
    0x0043,
    0x0044,
    0x0045,
    0x0046,
    0x0047,
    0x0048,
    0x0049,
    0x004A,
    0x004B,
    0x004C,
    0x004D,
    0x004E,
    0x004F,
    0x0050,
    0x0051,
    0x0052,
    0x0053,
    0x0054,
    0x0055,
    0x0056,
    0x0057,
    0x0058,
    0x0059,
    0x005A,
    0x005B,
    0x005C,
    0x005D,
    0x005E,
    0x005F,
    0x0060,
    0x0061,
    0x0062,
    0x0063,
    0x0064,
    0x0065,
    0x0066,
    0x0067,
    0x0068,
    0x0069,
    0x006A,
    0x006B,
    0x006C,
    0x006D,
    0x006E,
    0x006F,
    0x0070,
    0x0071,
    0x0072,
    0x0073,
    0x0074,
    0x0075,
    0x0076,
    0x0077,
    0x0078,
    0x0079,
    0x007A,
    0x007B,
    0x007C,
    0x007D,
    0x007E,
    0x2302,
    // 0x80-0x9F: accented letters and currency
    0x00C7,
    0x00FC,
    0x00E9,
    0x00E2,
    0x00E4,
    0x00E0,
    0x00E5,
    0x00E7,
    0x00EA,
    0x00EB,
    0x00E8,
    0x00EF,
    0x00EE,
    0x00EC,
    0x00C4,
    0x00C5,
    0x00C9,
    0x00E6,
    0x00C6,
    0x00F4,
    0x00F6,
    0x00F2,
    0x00FB,
    0x00F9,
    0x00FF,
    0x00D6,
    0x00DC,
    0x00A2,
    0x00A3,
    0x00A5,
    0x20A7,
    0x0192,
    // 0xA0-0xAF
    0x00E1,
    0x00ED,
    0x00F3,
    0x00FA,
    0x00F1,
    0x00D1,
    0x00AA,
    0x00BA,
    0x00BF,
    0x2310,
    0x00AC,
    0x00BD,
    0x00BC,
    0x00A1,
    0x00AB,
    0x00BB,
    // 0xB0-0xDF: shades, box drawing, blocks
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x2561,
    0x2562,
    0x2556,
    0x2555,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x255C,
    0x255B,
    0x2510,
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x255E,
    0x255F,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x2567,
    0x2568,
    0x2564,
    0x2565,
    0x2559,
    0x2558,
    0x2552,
    0x2553,
    0x256B,
    0x256A,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x258C,
    0x2590,
    0x2580,
    // 0xE0-0xFF: Greek and mathematics, then the no-break space
    0x03B1,
    0x00DF,
    0x0393,
    0x03C0,
    0x03A3,
    0x03C3,
    0x00B5,
    0x03C4,
    0x03A6,
    0x0398,
    0x03A9,
    0x03B4,
    0x221E,
    0x03C6,
    0x03B5,
    0x2229,
    0x2261,
    0x00B1,
    0x2265,
    0x2264,
    0x2320,
    0x2321,
    0x00F7,
    0x2248,
    0x00B0,
    0x2219,
    0x00B7,
    0x221A,
    0x207F,
    0x00B2,
    0x25A0,
    0x00A0,
};

// Pairs one character with its byte. Only ch orders the entries and is searched for; once the
// table is sorted, an entry's position no longer tells its byte, so the byte has to be carried
// along.
struct ReverseEntry {
  char32_t ch;
  uint8_t byte;
};

// Character -> byte for 0x01-0xFF, sorted by character. Built once; the table is a
// bijection, so no character appears twice.
const std::array<ReverseEntry, 255>& ReverseTable() {
  // The lambda runs on the first call only, and C++ makes that initialisation thread-safe. Later
  // calls return a reference to the same constant array.
  static const std::array<ReverseEntry, 255> table = [] {
    std::array<ReverseEntry, 255> t{};
    // Starting at 1 leaves NUL out, and b - 1 then fills the 255 slots exactly. The smallest
    // character in the table is therefore U+0020, and a search for U+0000 finds no equal entry.
    for (int b = 1; b < 256; ++b) {
      t[b - 1] = {kToUnicode[b], static_cast<uint8_t>(b)};
    }
    // Byte order is not character order: byte 0x80 is U+00C7 while byte 0xFF is U+00A0. The binary
    // search in UnicodeToCp437 compares by the same key, so the two comparisons must change
    // together.
    std::sort(t.begin(), t.end(), [](const ReverseEntry& a, const ReverseEntry& b) { return a.ch < b.ch; });
    return t;
  }();
  return table;
}

// Appends the shortest UTF-8 form, chosen by the size of cp: the lead byte carries the length and
// the top bits, and each following byte carries six more bits.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9, for example, becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+2588, the full block, becomes 0xE2 0x96 0x88.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one character starting at s[i] and advances i past it. Refuses stray or
// missing continuation bytes, overlong forms, surrogates and anything above U+10FFFF.
std::optional<char32_t> NextUtf8(std::string_view s, size_t& i) {
  // The caller must ensure i < s.size(). Whenever nothing is returned, i is left where it was.
  const auto lead = static_cast<uint8_t>(s[i]);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int extra;
  char32_t cp;
  // The smallest value that needs this many bytes; anything below it was written in an overlong
  // form.
  char32_t min;
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, so two-byte leads begin at 0xC2. The
  // mask keeps the lead's payload bits.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    cp = lead & 0x1F;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    cp = lead & 0x0F;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    cp = lead & 0x07;
    min = 0x10000;
  } else {
    return std::nullopt;  // continuation byte as lead, C0/C1, or F5-FF
  }
  // s.size() - i counts the lead too, so it must exceed extra. A three-byte lead with two bytes
  // left gives 2 <= 2 and is refused before the loop could read past the end.
  if (s.size() - i <= static_cast<size_t>(extra)) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    const auto c = static_cast<uint8_t>(s[i + k]);
    // A continuation byte has 10 as its top two bits; the other six are shifted into cp.
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  // These forms have well-formed bytes but a forbidden value: 0xE0 0x80 0x80 gives 0, below 0x800;
  // 0xED 0xA0 0x80 gives the surrogate 0xD800; 0xF4 0x90 0x80 0x80 gives 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += extra + 1;
  return cp;
}

}  // namespace

// The table has 256 entries, so every byte value is a valid index.
char32_t Cp437ToUnicode(uint8_t byte) { return kToUnicode[byte]; }

std::optional<uint8_t> UnicodeToCp437(char32_t ch) {
  // Printable ASCII skips the search. The range stops before 0x7F because that byte shows the
  // house, U+2302; the character U+007F itself has no byte.
  if (ch >= 0x20 && ch < 0x7F) return static_cast<uint8_t>(ch);
  const auto& table = ReverseTable();
  // Finds the first entry not below ch. U+00E9 lands on its own entry, byte 0x82; a newline lands
  // on U+0020 and is rejected by the equality test below.
  const auto it = std::lower_bound(table.begin(), table.end(), ch,
                                   [](const ReverseEntry& e, char32_t c) { return e.ch < c; });
  // The end test must come first: a character above the table's largest, U+266B, leaves no entry
  // to read.
  if (it == table.end() || it->ch != ch) return std::nullopt;
  return it->byte;
}

// Printable ASCII (0x20 to 0x7E) is the same in code page 437 and in UTF-8.
constexpr bool SameInUtf8(uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }
// Checks at compile time what the ASCII shortcuts in UnicodeToCp437 and Cp437ToUtf8 rely on, as
// both bypass the table for these bytes.
static_assert([] {
  for (int b = 0x20; b < 0x7F; ++b) {
    if (kToUnicode[static_cast<size_t>(b)] != static_cast<char32_t>(b)) return false;
  }
  return true;
}());

// A 0x00 byte does not end the text here: it is written out as a NUL, which Utf8ToCp437 would then
// refuse.
std::string Cp437ToUtf8(std::string_view bytes) {
  size_t same = 0;  // a text that is all printable ASCII (the usual one) is copied as it is
  while (same < bytes.size() && SameInUtf8(static_cast<uint8_t>(bytes[same]))) ++same;
  std::string out(bytes.substr(0, same));
  // An empty text also returns here.
  if (same == bytes.size()) return out;
  // The extra 8 bytes are only a guess at the growth, since a byte can become up to three; the
  // string grows further if needed.
  out.reserve(bytes.size() + 8);
  for (char c : bytes.substr(same)) AppendUtf8(out, kToUnicode[static_cast<uint8_t>(c)]);
  return out;
}

// All or nothing: one malformed sequence or one character without a byte discards the whole
// result, so a caller never gets a shortened text.
std::optional<std::string> Utf8ToCp437(std::string_view utf8) {
  std::string out;
  // Each output byte uses up at least one input byte, so this capacity is enough.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto cp = NextUtf8(utf8, i);
    // Stopping is necessary, as NextUtf8 has not moved i and another round would meet the same
    // bytes.
    if (!cp) return std::nullopt;
    const auto byte = UnicodeToCp437(*cp);
    // Well-formed characters can fail here too, such as the euro sign U+20AC, a newline or NUL.
    if (!byte) return std::nullopt;
    out.push_back(static_cast<char>(*byte));
  }
  return out;
}

}  // namespace ferrolune
