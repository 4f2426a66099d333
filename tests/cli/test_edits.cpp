// SPDX-License-Identifier: MIT
// The values `set` and `dump` take from the command line: each accepted as the field holds
// it, or refused with the option, the text as given and the reason.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/edits.h"

namespace ferrolune::cli {
namespace {

// The message of the CliError `run` throws, or nothing when it throws none.
std::optional<std::string> Refusal(const std::function<void()>& run) {
  // A CliError alone is turned into a result. Any other exception leaves this helper, and gtest
  // then fails the running test, so a wrong exception type can't pass as a refusal.
  try {
    run();
  } catch (const CliError& e) {
    // Checking the status here covers the refusals of both tables below, which then compare
    // messages alone. It has to be EXPECT: a fatal ASSERT returns without a value and would not
    // compile in a function that returns one.
    EXPECT_EQ(e.status, kExitUsage) << e.message;
    return e.message;
  }
  return std::nullopt;
}

// The limit is inclusive: with a max of 255, "255" and "0xFF" pass while "256" and "0x100" are
// refused. Digits that overflow unsigned long are reported as out of range, not as "not a number".
// The rows with ULONG_MAX spell it as 18446744073709551615, so they need a 64-bit unsigned long.
TEST(ParseNumber, DecimalOrHexadecimalUpToTheLargest) {
  const struct {
    const char* text;
    // Refusals print this limit in decimal even when the text was hexadecimal.
    unsigned long max;
    unsigned long value;  // when accepted
    // A null pointer marks a row that must be accepted; `value` is compared in those rows alone.
    const char* refused;  // the reason, after "--n 'TEXT': "
  } cases[] = {
      {"0", 255, 0, nullptr},
      {"255", 255, 255, nullptr},
      {"0255", 255, 255, nullptr},  // a leading zero is still decimal
      {"0xFF", 255, 255, nullptr},
      {"0XfF", 255, 255, nullptr},
      {"0x0", 0, 0, nullptr},
      {"18446744073709551615", ULONG_MAX, ULONG_MAX, nullptr},
      {"256", 255, 0, "outside 0 to 255"},
      {"0x100", 255, 0, "outside 0 to 255"},
      {"1", 0, 0, "outside 0 to 0"},
      {"99999999999999999999999", ULONG_MAX, 0, "outside 0 to 18446744073709551615"},
      {"0x1FFFFFFFFFFFFFFFF", ULONG_MAX, 0, "outside 0 to 18446744073709551615"},
      {"", 255, 0, "not a number (decimal, or hexadecimal with 0x)"},
      {"0x", 255, 0, "not a number (decimal, or hexadecimal with 0x)"},
      {"-1", 255, 0, "not a number (decimal, or hexadecimal with 0x)"},
      {"+1", 255, 0, "not a number (decimal, or hexadecimal with 0x)"},
      {" 1", 255, 0, "not a number (decimal, or hexadecimal with 0x)"},
      {"1 ", 255, 0, "not a number (decimal, or hexadecimal with 0x)"},
      {"12a", 255, 0, "not a number (decimal, or hexadecimal with 0x)"},
      {"0xG", 255, 0, "not a number (decimal, or hexadecimal with 0x)"},
      {"0x-1", 255, 0, "not a number (decimal, or hexadecimal with 0x)"},
      {"1.0", 255, 0, "not a number (decimal, or hexadecimal with 0x)"},
  };
  for (const auto& c : cases) {
    // The quotes make the empty text and the rows with a leading or trailing space readable in a
    // failure.
    SCOPED_TRACE(std::string("'") + c.text + "' up to " + std::to_string(c.max));
    // Declared outside the lambda because Refusal takes a callable without a result. It stays 0
    // when ParseNumber throws.
    unsigned long value = 0;
    const std::optional<std::string> refused = Refusal([&] { value = ParseNumber("--n", c.text, c.max); });
    if (c.refused == nullptr) {
      // Rows that expect 0 would match the initial `value` even after a throw, so this check is
      // what shows that the text was accepted.
      EXPECT_EQ(refused, std::nullopt);
      EXPECT_EQ(value, c.value);
    } else {
      EXPECT_EQ(refused, "--n '" + std::string(c.text) + "': " + c.refused);
    }
  }
}

// Each option's text against its field: one option a case, the others left unset.
// The number given for the row of `key`, a text, the timing's nine parts: nothing when not given.
std::optional<double> N(const Edits& e, const char* key) {
  // The keys are names such as "core_clock", not the option spelling "--core" under which the
  // tests fill SetOptions::fields.
  const Edits::Given* g = e.find(key);
  // A double carries both the clocks with their fractions and the words: integers up to 65535 are
  // exact in it, so EXPECT_EQ can compare them directly.
  return g != nullptr ? std::optional<double>(g->number) : std::nullopt;
}
// An option given as "" yields an empty string here, which differs from nullopt, the result when
// the option was not given.
std::optional<std::string> Text(const Edits& e) {
  const Edits::Given* g = e.find("text38");
  return g != nullptr ? std::optional<std::string>(g->text) : std::nullopt;
}
std::optional<TimingFields> Timing(const Edits& e) {
  // Without this test the default timing of a fresh ImageFields would be returned as if it had
  // been given.
  if (e.find("timing31") == nullptr) return std::nullopt;
  ImageFields v;
  // The nine parts are read back by applying the edits to a fresh ImageFields, so the timing cases
  // run ApplyEdits as well as ParseEdits.
  ApplyEdits(e, v);
  return v.timing;
}

// A decimal clock may reach 655.35, which is 65535 hundredths, so "655.36" is refused. Hexadecimal
// gives whole MHz: 0x28F is 655 and passes, 0x290 is 656 and is refused with the range 0 to 655.
// The number of timing values is checked before the values themselves: "1,,3" is refused for
// having 3, not for its empty second field.
TEST(ParseEdits, EachFieldTakesWhatItCanHold) {
  using Setter = std::function<void(SetOptions&)>;
  using Check = std::function<void(const Edits&)>;
  // A std::string, so that the rows can append it to a literal with +.
  const std::string notMhz = "not a number of MHz (decimal, or whole MHz in hexadecimal with 0x)";
  // The text limit counts characters, not UTF-8 bytes: the code page 437 row passes nine bytes
  // that form six characters, and six bytes come out.
  const struct {
    const char* name;
    Setter set;
    // Null in the refused rows. Calling an empty std::function throws, so the loop must not reach
    // it for them.
    Check check;                         // when accepted
    std::optional<std::string> refused;  // the whole message
  } cases[] = {
      {"no option", [](SetOptions&) {}, [](const Edits& e) { EXPECT_TRUE(e.given.empty()); }, std::nullopt},
      {"core clock in MHz", [](SetOptions& o) { o.fields["--core"] = "100.5"; },
       [](const Edits& e) {
         EXPECT_EQ(N(e, "core_clock"), 100.5);
         // Giving one clock must not create an entry for the other.
         EXPECT_FALSE(N(e, "mem_clock"));
       },
       std::nullopt},
      {"largest clock", [](SetOptions& o) { o.fields["--mem"] = "655.35"; },
       [](const Edits& e) { EXPECT_EQ(N(e, "mem_clock"), 655.35); }, std::nullopt},
      {"zero clock", [](SetOptions& o) { o.fields["--mem"] = "0"; },
       [](const Edits& e) { EXPECT_EQ(N(e, "mem_clock"), 0.0); }, std::nullopt},
      {"whole MHz in hexadecimal", [](SetOptions& o) { o.fields["--core"] = "0x28F"; },
       [](const Edits& e) { EXPECT_EQ(N(e, "core_clock"), 655.0); }, std::nullopt},
      {"clock above the word", [](SetOptions& o) { o.fields["--core"] = "655.36"; }, nullptr,
       "--core '655.36': outside 0.00 to 655.35 MHz"},
      {"negative clock", [](SetOptions& o) { o.fields["--mem"] = "-1"; }, nullptr,
       "--mem '-1': outside 0.00 to 655.35 MHz"},
      {"hexadecimal clock above the word", [](SetOptions& o) { o.fields["--core"] = "0x290"; }, nullptr,
       "--core '0x290': outside 0 to 655"},
      {"clock with an exponent", [](SetOptions& o) { o.fields["--core"] = "1e2"; }, nullptr,
       "--core '1e2': " + notMhz},
      {"clock of no digits", [](SetOptions& o) { o.fields["--core"] = ""; }, nullptr, "--core '': " + notMhz},
      {"clock with a unit", [](SetOptions& o) { o.fields["--mem"] = "90MHz"; }, nullptr,
       "--mem '90MHz': " + notMhz},
      {"device byte", [](SetOptions& o) { o.fields["--device"] = "0x20"; },
       [](const Edits& e) { EXPECT_EQ(N(e, "device"), 0x20); }, std::nullopt},
      {"device above a byte", [](SetOptions& o) { o.fields["--device"] = "256"; }, nullptr,
       "--device '256': outside 0 to 255"},
      {"words", [](SetOptions& o) { o.fields["--word54"] = "65535", o.fields["--word56"] = "0x1234"; },
       [](const Edits& e) {
         EXPECT_EQ(N(e, "word54"), 0xFFFF);
         EXPECT_EQ(N(e, "word56"), 0x1234);
       },
       std::nullopt},
      {"word54 above a word", [](SetOptions& o) { o.fields["--word54"] = "65536"; }, nullptr,
       "--word54 '65536': outside 0 to 65535"},
      {"word56 above a word", [](SetOptions& o) { o.fields["--word56"] = "0x10000"; }, nullptr,
       "--word56 '0x10000': outside 0 to 65535"},
      {"text of eight characters", [](SetOptions& o) { o.fields["--text38"] = "ABCDEFGH"; },
       [](const Edits& e) { EXPECT_EQ(Text(e), "ABCDEFGH"); }, std::nullopt},
      {"empty text", [](SetOptions& o) { o.fields["--text38"] = ""; },
       [](const Edits& e) { EXPECT_EQ(Text(e), ""); }, std::nullopt},
      {"text in code page 437", [](SetOptions& o) { o.fields["--text38"] = "Caf\xC3\xA9 \xE2\x95\x94"; },
       [](const Edits& e) { EXPECT_EQ(Text(e), "Caf\x82 \xC9"); }, std::nullopt},
      {"text of nine characters", [](SetOptions& o) { o.fields["--text38"] = "ABCDEFGHI"; }, nullptr,
       "--text38 'ABCDEFGHI': longer than 8 characters"},
      {"text without a code page 437 byte", [](SetOptions& o) { o.fields["--text38"] = "\xE2\x82\xAC"; },
       nullptr, "--text38 '\xE2\x82\xAC': has a character without a code page 437 byte (or is not UTF-8)"},
      {"text not UTF-8", [](SetOptions& o) { o.fields["--text38"] = "A\xFF"; }, nullptr,
       "--text38 'A\xFF': has a character without a code page 437 byte (or is not UTF-8)"},
      {"timing, bit 31 first", [](SetOptions& o) { o.fields["--timing"] = "1,7,15,0,0xF,2,3,4,5"; },
       [](const Edits& e) {
         // The parts are listed in the order of the option's text, with 0xF as the fifth. The
         // parentheses are needed because the preprocessor would split the macro's arguments at
         // commas inside bare braces.
         EXPECT_EQ(Timing(e), (TimingFields{1, 7, 15, 0, 15, 2, 3, 4, 5}));
       },
       std::nullopt},
      {"timing of eight values", [](SetOptions& o) { o.fields["--timing"] = "1,2,3,4,5,6,7,8"; }, nullptr,
       "--timing: nine values expected (a,b,c,d,e,f,g,h,i), got 8"},
      {"timing as one word, an empty field counted", [](SetOptions& o) { o.fields["--timing"] = "1,,3"; },
       nullptr, "--timing: nine values expected (a,b,c,d,e,f,g,h,i), got 3"},
      {"timing of ten values", [](SetOptions& o) { o.fields["--timing"] = "0,0,0,0,0,0,0,0,0,0"; }, nullptr,
       "--timing: nine values expected (a,b,c,d,e,f,g,h,i), got 10"},
      {"timing a above one bit", [](SetOptions& o) { o.fields["--timing"] = "2,0,0,0,0,0,0,0,0"; }, nullptr,
       "--timing field 1 '2': outside 0 to 1"},
      {"timing b above three bits", [](SetOptions& o) { o.fields["--timing"] = "0,8,0,0,0,0,0,0,0"; },
       nullptr, "--timing field 2 '8': outside 0 to 7"},
      {"timing i above four bits", [](SetOptions& o) { o.fields["--timing"] = "0,0,0,0,0,0,0,0,16"; },
       nullptr, "--timing field 9 '16': outside 0 to 15"},
      {"timing field not a number", [](SetOptions& o) { o.fields["--timing"] = "0,0,x,0,0,0,0,0,0"; },
       nullptr, "--timing field 3 'x': not a number (decimal, or hexadecimal with 0x)"},
      // The first refused option in the table's order is the one named.
      {"two bad values", [](SetOptions& o) { o.fields["--word54"] = "70000", o.fields["--core"] = "700"; },
       nullptr, "--word54 '70000': outside 0 to 65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetOptions options;
    c.set(options);
    Edits edits;
    const std::optional<std::string> refused = Refusal([&] { edits = ParseEdits(options); });
    // This catches both mistakes: a bad value let through, and a good one refused. The loop goes
    // on to the next row after a failure.
    EXPECT_EQ(refused, c.refused);
    // Both conditions matter: a row that expects a refusal has no check, and after an unexpected
    // refusal `edits` is still empty, so checking it would only add misleading failures.
    if (!c.refused && !refused) c.check(edits);
  }
}

TEST(ApplyEdits, OnlyTheNamedValuesChange) {
  // The numbers start out different from one another and from zero, so a field that is cleared or
  // written in another's place shows up below.
  ImageFields values;
  values.word54 = 1;
  values.word56 = 2;
  values.device = 3;
  values.coreMhz = 4;
  values.memMhz = 5;
  values.text38 = "six";
  values.timing = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  SetOptions options;
  options.fields["--mem"] = "50.25";
  // An empty text is still an edit: it must replace "six", not be taken for an option left out.
  options.fields["--text38"] = "";
  options.fields["--word56"] = "0xBEEF";
  ApplyEdits(ParseEdits(options), values);
  EXPECT_EQ(values.word54, 1);
  EXPECT_EQ(values.word56, 0xBEEF);
  EXPECT_EQ(values.device, 3);
  EXPECT_EQ(values.coreMhz, 4);
  // 50.25 is exact in binary, so plain equality is enough.
  EXPECT_EQ(values.memMhz, 50.25);
  EXPECT_EQ(values.text38, "");
  EXPECT_EQ(values.timing, (TimingFields{1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

}  // namespace
}  // namespace ferrolune::cli
