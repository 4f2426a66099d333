// SPDX-License-Identifier: MIT
// A JSON writer that streams into a string, laid out byte for byte as nlohmann::json's
// dump() lays out the same document (indent 2, or compact), without building the document
// first: `info` writes thousands of reports, and a tree of nodes per report cost more than
// reading the files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ferrolune::cli {

// The small reports that are still built as a document first (scan, diff, capture --list).
using Json = nlohmann::ordered_json;  // keys stay in the documented order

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

  void null();
  void value(bool b);
  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(const std::string& text) { value(std::string_view(text)); }
  void value(double number);
  void value(std::int64_t number);
  void value(std::uint64_t number);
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
  void nullField(std::string_view name) {
    key(name);
    null();
  }

 private:
  void beforeValue();
  void open(char bracket);
  void close(char bracket);
  void newline(std::size_t depth);

  std::string& out_;
  int indent_;
  std::size_t baseDepth_;
  std::vector<bool> empty_;  // per open container: nothing written into it yet
  bool afterKey_ = false;
};

}  // namespace ferrolune::cli
