// SPDX-License-Identifier: MIT
// A JSON writer that streams into a string, laid out byte for byte as nlohmann::json's
// dump() lays out the same document (indent 2, or compact; a double in its shortest digits,
// which are the library's for every clock a word holds), without building the document
// first: `info` writes thousands of reports, and a tree of nodes per report cost more than
// reading the files. The text is gathered in a buffer of the writer's own and added to the
// string when the document is whole (its last bracket closed, or its one value written):
// read the string after that.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace ferrolune::cli {

class JsonWriter {
 public:
  // `indent` spaces a level, or -1 for one line; `depth` levels already open around the
  // first value (a report written as an element of an array starts at depth 1).
  explicit JsonWriter(std::string& out, int indent = 2, int depth = 0);

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // The key of the next value in an object.
  JsonWriter& key(std::string_view name);
  // A key written as a literal: its length is known where it is written, so the common
  // case (plain ASCII, room in the buffer) is a few stores.
  template <std::size_t N>
  [[gnu::always_inline]] JsonWriter& key(const char (&name)[N]) {
    if (char* const at = literalKey(name, 0)) [[likely]] {
      used_ = static_cast<std::size_t>(at - buffer_.data());
      afterKey_ = true;
      return *this;
    }
    return key(KeyText(name));
  }

  void value(std::nullptr_t) { null(); }
  void null() {
    token(4, [](char* at) { return Scalar(at, nullptr); });
  }
  void value(bool b) {
    token(5, [b](char* at) { return Scalar(at, b); });
  }
  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(const std::string& text) { value(std::string_view(text)); }
  void value(double number);
  void value(std::int64_t number) {
    token(kDigits, [number](char* at) { return Scalar(at, number); });
  }
  void value(std::uint64_t number) {
    token(kDigits, [number](char* at) { return Scalar(at, number); });
  }
  void value(int number) { value(static_cast<std::int64_t>(number)); }
  void value(unsigned number) { value(static_cast<std::uint64_t>(number)); }
  void value(long long number) { value(static_cast<std::int64_t>(number)); }
  void value(std::uint8_t number) { value(static_cast<std::uint64_t>(number)); }
  void value(std::uint16_t number) { value(static_cast<std::uint64_t>(number)); }
  template <typename T>
  void value(const std::optional<T>& v) {
    if (v)
      value(*v);
    else
      null();
  }

  // A whole field: key and value.
  template <typename T>
  void field(std::string_view name, const T& v) {
    key(name);
    value(v);
  }
  // A literal key and a number, a truth value or null (or an optional one) are written as
  // one token.
  template <std::size_t N, typename T>
  [[gnu::always_inline]] void field(const char (&name)[N], const T& v) {
    if constexpr (kScalar<T>) {
      if (char* const at = literalKey(name, kDigits)) [[likely]] {
        used_ = static_cast<std::size_t>(Scalar(at, v) - buffer_.data());
        return;
      }
    }
    key(name);
    value(v);
  }
  void nullField(std::string_view name) {
    key(name);
    null();
  }
  template <std::size_t N>
  void nullField(const char (&name)[N]) {
    field(name, nullptr);
  }

 private:
  static constexpr std::size_t kDigits = 24;  // the 20 digits of the largest 64-bit number, and a sign

  // What field() writes with its key in one token: integers, truth values, null, and an
  // optional of one of them.
  template <typename T>
  static constexpr bool kPlainScalar = std::is_integral_v<T> || std::is_same_v<T, std::nullptr_t>;
  template <typename T>
  struct IsScalar : std::bool_constant<kPlainScalar<T>> {};
  template <typename T>
  struct IsScalar<std::optional<T>> : std::bool_constant<kPlainScalar<T>> {};
  template <typename T>
  static constexpr bool kScalar = IsScalar<T>::value;

  // Writes a scalar at `at` (at most kDigits bytes) and returns its end.
  static char* Scalar(char* at, std::nullptr_t) { return Copy(at, "null"); }
  static char* Scalar(char* at, bool b) { return Copy(at, b ? "true" : "false"); }
  template <typename T>
  requires std::is_integral_v<T>
  static char* Scalar(char* at, T number) { return std::to_chars(at, at + kDigits, number).ptr; }
  template <typename T>
  static char* Scalar(char* at, const std::optional<T>& v) {
    return v ? Scalar(at, *v) : Scalar(at, nullptr);
  }

  // A key in a character array: its text up to the first NUL, never past the array.
  template <std::size_t N>
  static std::string_view KeyText(const char (&name)[N]) {
    return {name, static_cast<std::size_t>(std::find(name, name + N, '\0') - name)};
  }
  // Writes what goes before a key given as a literal and the key itself, with room for
  // `most` bytes of its value after it, and returns the end; or null, having written
  // nothing, when the key needs escaping, holds a NUL before its end, or the buffer is too
  // small: then the general way writes it.
  // Inlined where it is called, so the test of a literal is made as the program is built.
  template <std::size_t N>
  [[gnu::always_inline]] char* literalKey(const char (&name)[N], std::size_t most) {
    constexpr std::size_t n = N - 1;
    if (name[n] != '\0' || !Plain(name, n)) return nullptr;
    char* at = reserve(n + 4 + most);
    if (at == nullptr) return nullptr;
    at = prefix(at);
    *at++ = '"';
    at = Copy(at, {name, n});
    std::memcpy(at, "\": ", 3);  // the compact form's next token writes over the space
    return at + (indent_ < 0 ? 2 : 3);
  }

  // Whether a text is written as it stands between quotes: printable ASCII other than the
  // quote and the backslash. Anything else (control characters, UTF-8 beyond ASCII, invalid
  // bytes) goes through the library's own escaping and replacement, so the text reads
  // exactly as its dump() writes it. Eight bytes are tested at a time.
  [[gnu::always_inline]] static bool Plain(const char* text, std::size_t size) {
    if (size < 8) return PlainShort(text, size);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      if (!PlainWord(Load<std::uint64_t>(text + i))) return false;
    }
    return PlainWord(Load<std::uint64_t>(text + size - 8));  // the last word, overlapping
  }
  // Whether none of the eight bytes of `word` needs escaping.
  static constexpr bool PlainWord(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const auto zeroLanes = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    // Below 0x20: the lane minus 0x20 borrows; 0x80 and above: its own high bit.
    const std::uint64_t low = (word - 0x20 * kOnes) & ~word & kHighs;
    return (low | (word & kHighs) | zeroLanes(word ^ ('"' * kOnes)) | zeroLanes(word ^ ('\\' * kOnes))) == 0;
  }
  template <typename Word>
  static Word Load(const char* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }
  // The same test for fewer than eight bytes: two overlapping four-byte loads, or a byte at a
  // time. Every load reads the text itself, never a copy of it.
  [[gnu::always_inline]] static bool PlainShort(const char* text, std::size_t size) {
    if (size >= 4) {
      const auto low = Load<std::uint32_t>(text);
      const auto high = Load<std::uint32_t>(text + size - 4);
      return PlainWord(low | static_cast<std::uint64_t>(high) << 32);
    }
    for (std::size_t i = 0; i < size; ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') return false;
    }
    return true;
  }
  static char* Copy(char* at, std::string_view text) {
    if (text.empty()) return at;  // an empty view may have no bytes to point at
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
  }
  // A line break and the spaces of the deepest indentation written with one copy; deeper
  // ones are copied a run at a time.
  static constexpr std::size_t kLineRun = 64;
  static constexpr char kLine[kLineRun + 2] =
      "\n                                                                ";
  static_assert(std::string_view(kLine + 1).find_first_not_of(' ') == std::string_view::npos &&
                std::string_view(kLine + 1).size() == kLineRun);

  // The most bytes prefix() writes at the current depth, with the room its copies need.
  std::size_t prefixRoom() const {
    if (indent_ < 0) return 1;
    // The comma, the line break and the indentation, and a run more for the last copy.
    return 2 + indentation_ + kLineRun;
  }
  // Room at the end of the buffer for what goes before a value and `most` bytes more, or
  // null when that is more than the buffer holds.
  char* reserve(std::size_t most) {
    const std::size_t need = prefixRoom() + most;
    if (need > kBuffer) return nullptr;
    if (kBuffer - used_ < need) flush();
    return buffer_.data() + used_;
  }
  // The comma and the line break before a value, written at `at`; returns their end.
  char* prefix(char* at) {
    if (afterKey_) {
      afterKey_ = false;
      return at;
    }
    if (depth_ == 0) return at;  // the document's own value
    if (!first_) *at++ = ',';
    first_ = false;
    return newline(at);
  }
  // A line break and the indentation of the current depth.
  char* newline(char* at) const {
    if (indent_ < 0) return at;
    const std::size_t count = indentation_;
    std::memcpy(at, kLine, kLineRun + 1);
    // Deeper: whole runs of spaces, the last reaching past the indentation into room that
    // was asked for.
    for (std::size_t done = kLineRun; done < count; done += kLineRun)
      std::memcpy(at + 1 + done, kLine + 1, kLineRun);
    return at + 1 + count;
  }
  // Writes what goes before a value (unless `bare`) and then `body`, which writes at most
  // `most` bytes at the pointer it is given and returns their end.
  template <typename Body>
  void token(std::size_t most, const Body& body, bool bare = false) {
    if (char* const start = reserve(most)) [[likely]] {
      used_ = static_cast<std::size_t>(body(bare ? start : prefix(start)) - buffer_.data());
      if (depth_ == 0 && !afterKey_) flush();  // the document is whole
    } else {
      largeToken(most, body, bare);
    }
  }
  // A token longer than the buffer, or indentation deeper than it: kept out of the way of
  // the common case.
  template <typename Body>
  [[gnu::noinline]] void largeToken(std::size_t most, const Body& body, bool bare) {
    flush();
    std::string large(prefixRoom() + most, ' ');
    const char* end = body(bare ? large.data() : prefix(large.data()));
    out_.append(large.data(), static_cast<std::size_t>(end - large.data()));
    if (depth_ == 0 && !afterKey_) flush();
  }
  void quoted(std::string_view text, std::string_view after);
  void flush();
  void open(char bracket);
  void close(char bracket);

  std::string& out_;
  int indent_;
  std::size_t indentation_;  // spaces at the start of a line at the current depth
  std::size_t depth_ = 0;    // containers open
  // Nothing written yet into the innermost open container. A container is opened as a
  // value of its parent, so once it closes its parent is never empty: one flag serves
  // every level.
  bool first_ = false;
  bool afterKey_ = false;
  // Small writes gather here: a report is a hundred small tokens, and an append to the
  // string for each cost more than the rest of `info` together.
  static constexpr std::size_t kBuffer = 4096;
  std::size_t used_ = 0;
  std::array<char, kBuffer> buffer_;
};

}  // namespace ferrolune::cli
