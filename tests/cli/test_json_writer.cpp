// SPDX-License-Identifier: MIT
// The streaming JSON writer lays out a document exactly as the JSON library's dump() does:
// each document here is written both ways and the texts compared.
#include "cli/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ferrolune::cli {
namespace {

using Json = nlohmann::ordered_json;

// Writes a document of the library through the writer, value by value.
void Write(JsonWriter& w, const Json& j) {
  switch (j.type()) {
    case Json::value_t::object:
      w.beginObject();
      for (const auto& [name, value] : j.items()) {
        w.key(name);
        Write(w, value);
      }
      w.endObject();
      break;
    case Json::value_t::array:
      w.beginArray();
      for (const Json& value : j) Write(w, value);
      w.endArray();
      break;
    case Json::value_t::string: w.value(j.get_ref<const std::string&>()); break;
    case Json::value_t::boolean: w.value(j.get<bool>()); break;
    case Json::value_t::number_integer: w.value(j.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: w.value(j.get<std::uint64_t>()); break;
    case Json::value_t::number_float: w.value(j.get<double>()); break;
    default: w.null(); break;
  }
}

std::string Dumped(const Json& j, int indent) {
  return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

TEST(JsonWriter, WritesWhatTheLibraryDumps) {
  Json odd;
  odd["plain"] = "NV-BENCH";
  odd["quotes and slashes"] = "say \"hi\" C:\\path/x";
  odd["controls"] = std::string("a\tb\nc\rd\x01\x1f\x7f\b\f", 12);
  odd["utf-8"] =
      "0x80\xE2\x80\x93"
      "0x3FF \xC3\xA9";
  odd["invalid utf-8"] = "cut \xE2\x80 lone \x80 high \xFF end \xC3";
  odd["key \x01 \"quoted\""] = nullptr;
  Json numbers;
  numbers["ints"] = {0, -1, 65535, std::numeric_limits<std::int64_t>::min()};
  numbers["unsigned"] = {0u, 4294967295u, std::numeric_limits<std::uint64_t>::max()};
  numbers["doubles"] = {0.0,
                        90.0,
                        143.17,
                        -2.5,
                        1e-7,
                        1e21,
                        123456789012345.6,
                        0.1 + 0.2,
                        -std::numeric_limits<double>::max(),
                        std::numeric_limits<double>::denorm_min(),
                        std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()};
  numbers["bools"] = {true, false, nullptr};
  Json nested;
  nested["empty object"] = Json::object();
  nested["empty array"] = Json::array();
  nested["deep"] = {{"a", {{"b", Json::array({Json::object(), Json::array({1, Json::array()})})}}}};
  nested["objects in an array"] = {{{"x", 1}}, {{"y", Json::object()}}};
  // Tokens longer than the writer gathers at once: long texts and keys, plain and escaped, and
  // an indentation of hundreds of spaces.
  Json large;
  large[std::string(300, 'k')] = std::string(1000, 'v');
  large["escaped"] = std::string(500, '"');
  Json deep = 1;
  for (int level = 0; level < 150; ++level) deep = Json::array({deep, level});
  large["deep"] = deep;
  // Each byte that needs escaping, and its plain neighbours, at each place of a text that is
  // tested eight bytes at a time.
  Json placed = Json::array();
  for (const char c : {'\x1f', ' ', '"', '\\', '~', '\x7f', '\x80', '\xff'}) {
    for (std::size_t at = 0; at < 17; ++at) {
      std::string text(17, 'a');
      text[at] = c;
      placed.push_back(text);
    }
  }
  const Json documents[] = {odd,           numbers,        nested,        large,  placed,
                            Json::array(), Json::object(), Json("alone"), Json(7)};

  for (const Json& j : documents) {
    for (int indent : {2, -1}) {
      std::string text;
      JsonWriter w(text, indent);
      Write(w, j);
      EXPECT_EQ(text, Dumped(j, indent)) << "indent " << indent;
    }
    // As an element of an indented array: every line of the dump two spaces further in.
    std::string expected = "  ";
    for (char c : Dumped(j, 2)) {
      expected += c;
      if (c == '\n') expected += "  ";
    }
    std::string text = "  ";
    JsonWriter w(text, 2, 1);
    Write(w, j);
    EXPECT_EQ(text, expected);
  }
}

// Doubles are written with the shortest digits that read back as the same double: every
// clock a word holds (what the reports write most) exactly as the library's dump writes it,
// and doubles of any bit pattern read back the same and never longer than the dump's (whose
// digits are not always the shortest).
TEST(JsonWriter, WritesEveryDoubleInItsShortestForm) {
  const auto written = [](double number) {
    std::string text;
    JsonWriter w(text, -1);
    w.value(number);
    return text;
  };
  for (int word = 0; word <= 0xFFFF; ++word) {
    const double mhz = word / 100.0;
    ASSERT_EQ(written(mhz), Dumped(Json(mhz), -1)) << word;
  }
  std::vector<double> numbers;
  std::mt19937_64 random(31);
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t bits = random();
    double number;
    std::memcpy(&number, &bits, sizeof number);
    if (std::isfinite(number)) numbers.push_back(number);
  }
  for (int exponent = -330; exponent <= 308; ++exponent) numbers.push_back(std::pow(10.0, exponent));
  for (const double number : numbers) {
    const std::string text = written(number);
    const std::string dumped = Dumped(Json(number), -1);
    ASSERT_EQ(Json::parse(text).get<double>(), number) << text;
    ASSERT_LE(text.size(), dumped.size()) << text << " against " << dumped;
    // The same layout: where the point goes, ".0" after whole numbers, the exponent's form.
    ASSERT_EQ(text.find('e') == std::string::npos, dumped.find('e') == std::string::npos) << text;
  }
}

// A key given as a character array is the text up to its first NUL, or the whole array when
// it has none, as a literal is.
TEST(JsonWriter, AKeyInAnArrayEndsAtItsFirstNul) {
  const char literal[] = "plain";
  const char cut[8] = {'a', 'b', '\0', 'x', 'y', '\0', '\0', '\0'};
  const char whole[3] = {'a', 'b', 'c'};
  const char quoted[] = "say \"hi\"";
  std::string text;
  JsonWriter w(text, -1);
  w.beginObject();
  w.field(literal, 1);
  w.field(cut, 2);
  w.field(whole, 3);
  w.field(quoted, 4);
  w.endObject();
  EXPECT_EQ(text, R"({"plain":1,"ab":2,"abc":3,"say \"hi\"":4})");
}

}  // namespace
}  // namespace ferrolune::cli

namespace ferrolune::cli {
namespace {

// A literal key and a scalar are written as one token: the same text as the key and the
// value written apart, for every kind of scalar, indented or not, and at depths whose
// indentation is longer than one copy of spaces.
TEST(JsonWriter, AFieldIsWrittenAsItsKeyAndValueApart) {
  const auto fields = [](JsonWriter& w) {
    w.field("int", -1);
    w.field("min", std::numeric_limits<std::int64_t>::min());
    w.field("max", std::numeric_limits<std::uint64_t>::max());
    w.field("byte", std::uint8_t{255});
    w.field("word", std::uint16_t{65535});
    w.field("yes", true);
    w.field("no", false);
    w.field("some", std::optional<std::uint8_t>(7));
    w.field("none", std::optional<std::uint8_t>());
    w.field("maybe", std::optional<bool>(false));
    w.nullField("null");
    w.field("text", "plain");
  };
  Json expected = Json::object();
  expected["int"] = -1;
  expected["min"] = std::numeric_limits<std::int64_t>::min();
  expected["max"] = std::numeric_limits<std::uint64_t>::max();
  expected["byte"] = 255;
  expected["word"] = 65535;
  expected["yes"] = true;
  expected["no"] = false;
  expected["some"] = 7;
  expected["none"] = nullptr;
  expected["maybe"] = false;
  expected["null"] = nullptr;
  expected["text"] = "plain";
  for (const int levels : {0, 1, 40, 100}) {
    Json document = expected;
    for (int level = 0; level < levels; ++level) document = Json{{"in", document}};
    for (const int indent : {2, -1}) {
      std::string text;
      JsonWriter w(text, indent);
      for (int level = 0; level < levels; ++level) {
        w.beginObject();
        w.key("in");
      }
      w.beginObject();
      fields(w);
      w.endObject();
      for (int level = 0; level < levels; ++level) w.endObject();
      EXPECT_EQ(text, Dumped(document, indent)) << levels << " levels, indent " << indent;
    }
  }
}

}  // namespace
}  // namespace ferrolune::cli
