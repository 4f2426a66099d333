// SPDX-License-Identifier: MIT
// ferrolune-cli's command line read in this process: what each accepted line asks for, the
// words of each usage error, help and the version, and the locale's say in the character
// set of text output. Nothing here runs a command; tests/cli/test_cli_*.cpp run the
// program itself for what only a process shows (exit status, streams, signals).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/commands.h"
#include "cli/output.h"

namespace ferrolune::cli {
namespace {

// A stream that keeps what is written to it, for the parser's help and errors.
class Captured {
 public:
  // open_memstream keeps the addresses of data_ and size_ and writes through them when the stream
  // is flushed or closed, so both have to stay where they are for as long as the stream is open.
  Captured() : stream_(open_memstream(&data_, &size_)) {}
  ~Captured() {
    // Closing comes before freeing: the close may still flush into the buffer and update data_.
    // The buffer belongs to the caller of open_memstream, and fclose does not release it.
    std::fclose(stream_);
    std::free(data_);
  }
  // A copy would close the same stream and free the same buffer a second time, and the stream
  // would still write to the first object's members.
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;

  std::FILE* stream() const { return stream_; }
  // Returns a copy of what has been written so far; the stream stays open and can take more.
  std::string text() {
    // data_ and size_ are up to date only after a flush or a close. Without this the string could
    // be built from a null pointer or a stale length.
    std::fflush(stream_);
    return std::string(data_, size_);
  }

 private:
  // Declared before stream_ because members are initialized in order of declaration: these two get
  // their null and zero first, and open_memstream may then set them. With stream_ first, the
  // defaults would overwrite what it had stored.
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* stream_;
};

// The result of one parse, in values that outlive the streams and the argument array it was made
// from.
struct Parsed {
  std::optional<int> status;  // nothing when the command is to run
  CommandLine line;
  std::string out;
  std::string err;
};

// Runs the parser on args as main would receive them, with the program's name put in front as
// argv[0]. The two streams are captured separately, so a test can tell help from errors.
Parsed Parse(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"ferrolune-cli"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken once words is complete, since a later insertion could move the strings and
  // leave them dangling. The strings are local copies because argv needs writable characters and
  // args is const.
  for (std::string& w : words) argv.push_back(w.data());
  // argv ends with a null pointer as in main, but the count passed below is that of words and
  // leaves it out: for {"info", "a.rom"} the count is 3 and argv has 4 entries.
  argv.push_back(nullptr);
  Captured out;
  Captured err;
  Parsed parsed;
  parsed.status = ParseCommandLine(static_cast<int>(words.size()), argv.data(), parsed.line,
                                   Streams{out.stream(), err.stream(), true});
  parsed.out = out.text();
  parsed.err = err.text();
  return parsed;
}

using Strings = std::vector<std::string>;

// Each row gives a line, the command it must select and a check of that command's own options.
// What holds for every accepted line, no status and no output, is tested once in the loop.
TEST(CliCommandLine, AcceptedLinesAreReadIntoTheCommandsOptions) {
  const struct {
    Strings args;
    Command command;
    std::function<void(const CommandLine&)> check;
  } cases[] = {
      {{"info", "a.rom", "b.rom", "--json"},
       Command::Info,
       [](const CommandLine& l) {
         EXPECT_EQ(l.info.files, (Strings{"a.rom", "b.rom"}));
         EXPECT_TRUE(l.info.json);
         EXPECT_FALSE(l.info.jsonLines);
         EXPECT_FALSE(l.info.check);
       }},
      {{"info", "--check", "--json-lines", "-"},
       Command::Info,
       [](const CommandLine& l) {
         // A lone dash is a file name to the parser and not an unknown option.
         EXPECT_EQ(l.info.files, (Strings{"-"}));
         EXPECT_TRUE(l.info.check);
         EXPECT_TRUE(l.info.jsonLines);
       }},
      // Many files among the flags: every one kept, in its order.
      {{"info", "a.rom", "--json", "b.rom", "c d.rom", "--check", "a.rom", "e.rom"},
       Command::Info,
       [](const CommandLine& l) {
         // The file named twice stays twice, and the name with a space stays one word.
         EXPECT_EQ(l.info.files, (Strings{"a.rom", "b.rom", "c d.rom", "a.rom", "e.rom"}));
         EXPECT_TRUE(l.info.json);
         EXPECT_TRUE(l.info.check);
         EXPECT_FALSE(l.info.jsonLines);
       }},
      // Standard input, "--", a word of a dash and a digit or an empty word among them.
      {{"info", "a.rom", "-", "b.rom", "--json-lines"},
       Command::Info,
       [](const CommandLine& l) {
         EXPECT_EQ(l.info.files, (Strings{"a.rom", "-", "b.rom"}));
         EXPECT_TRUE(l.info.jsonLines);
       }},
      {{"info", "a.rom", "b.rom", "--", "-x.rom", "c.rom"},
       Command::Info,
       [](const CommandLine& l) {
         EXPECT_EQ(l.info.files, (Strings{"a.rom", "b.rom", "-x.rom", "c.rom"}));
       }},
      {{"info", "--json", "a.rom", "--", "--check"},
       Command::Info,
       [](const CommandLine& l) {
         // The flag's own spelling after "--" is a file, so check below stays false, while --json
         // in front of the marker still counts.
         EXPECT_EQ(l.info.files, (Strings{"a.rom", "--check"}));
         EXPECT_TRUE(l.info.json);
         EXPECT_FALSE(l.info.check);
       }},
      {{"info", "--", "--json", "--"},
       Command::Info,
       [](const CommandLine& l) {
         // The first "--" ends the options and is dropped; the second comes after it and is kept
         // as a file.
         EXPECT_EQ(l.info.files, (Strings{"--json", "--"}));
         EXPECT_FALSE(l.info.json);
       }},
      {{"info", "a.rom", "-5.rom", "b.rom"},
       Command::Info,
       [](const CommandLine& l) {
         EXPECT_EQ(l.info.files, (Strings{"a.rom", "-5.rom", "b.rom"}));
       }},
      {{"info", "a.rom", "", "b.rom"},
       Command::Info,
       [](const CommandLine& l) {
         // The empty word keeps its place in the list and is not skipped.
         EXPECT_EQ(l.info.files, (Strings{"a.rom", "", "b.rom"}));
       }},
      // After "--" a word that starts with "-" is a file.
      {{"info", "--", "-x.rom"},
       Command::Info,
       [](const CommandLine& l) { EXPECT_EQ(l.info.files, (Strings{"-x.rom"})); }},
      // So is a word of "-" and a digit, as a negative number is a value.
      {{"info", "-5.rom"},
       Command::Info,
       [](const CommandLine& l) { EXPECT_EQ(l.info.files, (Strings{"-5.rom"})); }},
      {{"set", "a.rom", "-o", "b.rom", "--core", "100.5", "--mem=0x50", "--device", "0x20", "--word54", "7",
        "--word56", "0xFFFF", "--text38", "Caf\xC3\xA9", "--timing", "1,2,3,4,5,6,7,8,9", "--force",
        "--allow-short"},
       Command::Set,
       [](const CommandLine& l) {
         EXPECT_EQ(l.set.file, "a.rom");
         EXPECT_EQ(l.set.out, "b.rom");
         // Field values are stored as text under the option's name with its dashes. "--core 100.5"
         // and "--mem=0x50" show that both ways of attaching a value give the same kind of entry.
         EXPECT_EQ(l.set.fields.at("--core"), "100.5");
         EXPECT_EQ(l.set.fields.at("--mem"), "0x50");
         EXPECT_EQ(l.set.fields.at("--device"), "0x20");
         EXPECT_EQ(l.set.fields.at("--word54"), "7");
         EXPECT_EQ(l.set.fields.at("--word56"), "0xFFFF");
         EXPECT_EQ(l.set.fields.at("--text38"), "Caf\xC3\xA9");
         EXPECT_EQ(l.set.fields.at("--timing"), "1,2,3,4,5,6,7,8,9");
         EXPECT_TRUE(l.set.force);
         EXPECT_TRUE(l.set.allowShort);
       }},
      // Values are kept as given: the field refuses what it cannot hold, not the parser.
      {{"set", "-", "--output=-", "--core", "-5", "--timing", "1,2"},
       Command::Set,
       [](const CommandLine& l) {
         EXPECT_EQ(l.set.file, "-");
         // The long spelling fills the same member as -o in the case before.
         EXPECT_EQ(l.set.out, "-");
         // A dash and a digit can follow an option as its value. A word such as --mem in that
         // place is not taken as one; the usage errors below have that case.
         EXPECT_EQ(l.set.fields.at("--core"), "-5");
         EXPECT_EQ(l.set.fields.at("--timing"), "1,2");
         // A field that was not given has no entry at all, which keeps it distinct from one given
         // an empty value.
         EXPECT_FALSE(l.set.fields.contains("--mem"));
         EXPECT_FALSE(l.set.fields.contains("--text38"));
         EXPECT_FALSE(l.set.force);
       }},
      {{"scan", "winFLASH.exe", "--json"},
       Command::Scan,
       [](const CommandLine& l) {
         EXPECT_EQ(l.scan.flasher, "winFLASH.exe");
         EXPECT_TRUE(l.scan.json);
       }},
      {{"diff", "a.rom", "b.rom", "--json-lines"},
       Command::Diff,
       [](const CommandLine& l) {
         EXPECT_EQ(l.diff.a, "a.rom");
         EXPECT_EQ(l.diff.b, "b.rom");
         EXPECT_TRUE(l.diff.jsonLines);
       }},
      {{"dump", "a.rom", "--offset", "0x10", "--length=16"},
       Command::Dump,
       [](const CommandLine& l) {
         EXPECT_EQ(l.dump.file, "a.rom");
         // Offset and length stay text as typed, hexadecimal or decimal, unlike the image number
         // of extract, which is compared as an integer below.
         EXPECT_EQ(l.dump.offset, "0x10");
         EXPECT_EQ(l.dump.length, "16");
       }},
      {{"extract", "f.exe", "--image", "2", "-o", "x.rom", "--raw"},
       Command::Extract,
       [](const CommandLine& l) {
         EXPECT_EQ(l.extract.flasher, "f.exe");
         EXPECT_EQ(l.extract.image, 2);
         EXPECT_EQ(l.extract.out, "x.rom");
         EXPECT_TRUE(l.extract.raw);
         EXPECT_FALSE(l.extract.force);
       }},
      {{"insert", "f.exe", "i.rom"},
       Command::Insert,
       [](const CommandLine& l) {
         EXPECT_EQ(l.insert.flasher, "f.exe");
         EXPECT_EQ(l.insert.image, "i.rom");
         // Without --image the index is empty and no default number is filled in, so the command
         // can tell that none was chosen.
         EXPECT_FALSE(l.insert.index.has_value());
         // Backup is on unless --no-backup turns it off, the reverse of the other flags, which
         // start out false.
         EXPECT_TRUE(l.insert.backup);
       }},
      {{"insert", "f.exe", "i.rom", "--image", "1", "--no-backup", "--force", "--allow-short"},
       Command::Insert,
       [](const CommandLine& l) {
         EXPECT_EQ(l.insert.index, 1);
         EXPECT_FALSE(l.insert.backup);
         EXPECT_TRUE(l.insert.force);
         EXPECT_TRUE(l.insert.allowShort);
       }},
      {{"capture", "--list", "--json"},
       Command::Capture,
       [](const CommandLine& l) {
         EXPECT_TRUE(l.capture.list);
         EXPECT_TRUE(l.capture.json);
         // The parser accepts capture without an output, and the empty string records that none
         // was given.
         EXPECT_EQ(l.capture.out, "");
       }},
      {{"capture", "--pci", "0000:01:00.0", "-o", "rom.bin", "--raw"},
       Command::Capture,
       [](const CommandLine& l) {
         EXPECT_EQ(l.capture.pci, "0000:01:00.0");
         EXPECT_EQ(l.capture.out, "rom.bin");
         EXPECT_TRUE(l.capture.raw);
         EXPECT_FALSE(l.capture.list);
       }},
      // --output is checked by the command, which names --list as the other way.
      {{"capture"}, Command::Capture, [](const CommandLine& l) { EXPECT_EQ(l.capture.out, ""); }},
  };
  for (const auto& c : cases) {
    // Adds the line's words to a failure inside the loop, including one from a check function,
    // which could not otherwise be told from its neighbours.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Parsed p = Parse(c.args);
    // No status means the command is to run. If the line was refused instead, the parser's message
    // is printed with the failure.
    EXPECT_EQ(p.status, std::nullopt) << p.err;
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.line.command, c.command);
    c.check(p.line);
  }
}

// Each usage error names the word at fault and, where one is close, what was meant; none is
// the parser's own wording. Nothing goes to standard output.
TEST(CliCommandLine, UsageErrorsNameTheWordAndTheNearestMatch) {
  // Repeats count by option and not by spelling: "-o b.rom --output c.rom" is an error that names
  // the later word, --output. A suggestion appears only for a near match, so --jsn leads to --json
  // while --bogus gets none.
  const struct {
    Strings args;
    std::string message;  // after "ferrolune-cli: ", before " (see --help)"
  } cases[] = {
      {{"-V"}, "unknown option '-V'; did you mean --version?"},
      {{"-v"}, "unknown option '-v'; did you mean --version?"},
      {{"--versoin"}, "unknown option '--versoin'; did you mean --version?"},
      {{"--hlep", "info"}, "unknown option '--hlep'; did you mean --help?"},
      {{"inf", "a.rom"}, "unknown command 'inf'; did you mean 'info'?"},
      {{"Info", "a.rom"}, "unknown command 'Info'; did you mean 'info'?"},
      {{"dumps", "a.rom"}, "unknown command 'dumps'; did you mean 'dump'?"},
      {{"bogus", "a.rom"}, "unknown command 'bogus'"},
      {{"info", "-x.rom"},
       "unknown option '-x.rom' for info; a file whose name starts with - is named ./-x.rom"},
      {{"info", "--jsn", "a.rom"}, "unknown option '--jsn' for info; did you mean --json?"},
      {{"info", "-json", "a.rom"}, "unknown option '-json' for info; did you mean --json?"},
      {{"info", "--bogus", "a.rom"}, "unknown option '--bogus' for info"},
      {{"info", "-hx", "a.rom"},
       "unknown option '-hx' for info; a file whose name starts with - is named ./-hx"},
      {{"set", "a.rom", "-o", "b.rom", "--cor", "100"},
       "unknown option '--cor' for set; did you mean --core?"},
      {{"set", "a.rom", "-o", "b.rom", "--core", "1", "--core", "2"}, "--core given more than once"},
      {{"set", "a.rom", "-o", "b.rom", "--core=1", "--core", "2"}, "--core given more than once"},
      {{"set", "a.rom", "-o", "b.rom", "--output", "c.rom"}, "--output given more than once"},
      {{"set", "a.rom", "-o", "b.rom", "-o", "c.rom"}, "-o given more than once"},
      {{"set", "a.rom", "-ob.rom", "-oc.rom"}, "-o given more than once"},
      {{"set", "a.rom", "-o", "b.rom", "--force", "--force"}, "--force given more than once"},
      {{"insert", "w.exe", "a.rom", "--no-backup", "--no-backup"}, "--no-backup given more than once"},
      {{"set", "a.rom", "-o"}, "-o needs a value, OUT"},
      {{"set", "a.rom", "-o", "b.rom", "--core", "--mem", "90"}, "--core needs a value, MHZ"},
      {{"set", "a.rom"}, "set needs -o OUT"},
      {{"info"}, "info needs FILE..."},
      {{"diff", "a.rom"}, "diff needs B"},
      {{"dump", "a.rom", "b.rom"}, "unexpected argument 'b.rom': dump takes 1 file"},
      {{"diff", "a.rom", "b.rom", "c.rom"}, "unexpected argument 'c.rom': diff takes 2 files"},
      {{"extract", "x.exe", "--image", "3", "-o", "b.rom"}, "--image '3': not 1 or 2"},
      {{"insert", "x.exe", "a.rom", "--image=0"}, "--image '0': not 1 or 2"},
      {{"info", "--json", "--json-lines", "a.rom"}, "--json and --json-lines cannot be given together"},
      {{"capture", "--json"}, "--json requires --list"},
      {{"capture", "--list", "-o", "x"}, "--output and --list cannot be given together"},
      {{}, "a command is required: info, set, scan, diff, dump, extract, insert or capture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Parsed p = Parse(c.args);
    // An empty status does not equal the number, so a line that was wrongly accepted fails here
    // too.
    EXPECT_EQ(p.status, kExitUsage);
    EXPECT_EQ(p.out, "");
    // The whole text is compared, which also rules out a second message. For {"info"} it is
    // "ferrolune-cli: info needs FILE... (see --help)" and a newline.
    EXPECT_EQ(p.err, "ferrolune-cli: " + c.message + " (see --help)\n");
  }
}

// Help and the version go to standard output with status 0, whatever else is on the line.
TEST(CliCommandLine, HelpAndVersionEndTheRunWithStatusZero) {
  // The row with --bogus after --help shows that help wins over a later unknown option, and also
  // over the missing -o that set would otherwise report.
  const struct {
    Strings args;
    std::string begins;  // the first line of standard output
  } cases[] = {
      {{"--help"}, "Usage: ferrolune-cli COMMAND [options] [arguments]\n"},
      {{"-h", "info"}, "Usage: ferrolune-cli info FILE... [options]\n"},  // the command's help
      {{"info", "--help"}, "Usage: ferrolune-cli info FILE... [options]\n"},
      {{"set", "--help", "--bogus"}, "Usage: ferrolune-cli set FILE -o OUT [options]\n"},
      {{"scan", "-h"}, "Usage: ferrolune-cli scan FLASHER [options]\n"},
      {{"diff", "--help"}, "Usage: ferrolune-cli diff A B [options]\n"},
      {{"dump", "--help"}, "Usage: ferrolune-cli dump FILE [options]\n"},
      {{"extract", "--help"}, "Usage: ferrolune-cli extract FLASHER -o OUT [options]\n"},
      {{"insert", "--help"}, "Usage: ferrolune-cli insert FLASHER IMAGE [options]\n"},
      {{"capture", "--help"}, "Usage: ferrolune-cli capture [options]\n"},
      {{"--version"}, "ferrolune-cli " FERROLUNE_VERSION "\n"},
      {{"--version", "info", "a.rom"}, "ferrolune-cli " FERROLUNE_VERSION "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Parsed p = Parse(c.args);
    EXPECT_EQ(p.status, kExitOk);
    EXPECT_EQ(p.err, "");
    // Cuts the output after its first newline, which is kept. With no newline, npos + 1 wraps to 0
    // and the result is empty, so the comparison fails as it should.
    EXPECT_EQ(p.out.substr(0, p.out.find('\n') + 1), c.begins);
  }
}

// --- The character set of text output ---------------------------------------------

TEST(CliLocale, WhatTheNameAloneSays) {
  // Three answers are possible: yes, no, and nothing when the name has no character set part.
  // "de_DE.@euro" has a dot with an empty part after it and is a no; "de_DE@euro" has no dot and
  // leaves the question open.
  const struct {
    const char* name;
    std::optional<bool> utf8;
  } cases[] = {
      {"", false},
      {"C", false},
      {"POSIX", false},
      {"C.UTF-8", true},
      {"C.utf8", true},
      {"de_DE.UTF-8", true},
      {"xx_YY.UTF-8@euro", true},
      {"en_US.utf_8", true},
      {"en_US.ISO-8859-1", false},
      {"en_US.UTF-16", false},
      {"de_DE.@euro", false},
      {"de_DE", std::nullopt},  // the installed locale's own character set
      {"de_DE@euro", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LocaleNameSaysUtf8(c.name), c.utf8) << "'" << c.name << "'";
}

// Sets the three variables for one case and puts them back afterwards.
class ScopedLocaleVariables {
 public:
  // A null argument unsets the variable and an empty string sets it to empty; the cases below need
  // the two kept apart.
  ScopedLocaleVariables(const char* all, const char* ctype, const char* lang) {
    const char* values[] = {all, ctype, lang};
    for (size_t i = 0; i < 3; ++i) {
      const char* before = std::getenv(kNames[i]);
      // The old value is copied before Set runs, because changing the environment may invalidate
      // the pointer getenv returned.
      saved_[i] = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
      Set(kNames[i], values[i]);
    }
  }
  ~ScopedLocaleVariables() {
    // An empty slot unsets the variable again, so one that was not there before does not come back
    // as an empty string.
    for (size_t i = 0; i < 3; ++i) Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }
  ScopedLocaleVariables(const ScopedLocaleVariables&) = delete;
  ScopedLocaleVariables& operator=(const ScopedLocaleVariables&) = delete;

 private:
  static void Set(const char* name, const char* value) {
    // setenv has no value that means unset, so null takes a call of its own.
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  // The order matches the constructor's parameters and the slots of saved_, which are paired by
  // index.
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::optional<std::string> saved_[3];
};

// LC_ALL, then LC_CTYPE, then LANG: the first set and not empty names the locale.
TEST(CliLocale, TheVariableThatDecidesIsTheOneSetlocaleReads) {
  // The answer here is a plain yes or no: where the name alone leaves it open, as for
  // no_such_locale, LocaleIsUtf8 still has to decide.
  const struct {
    const char* all;  // nullptr: unset
    const char* ctype;
    const char* lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, "C", "en_US.UTF-8", false},
      {nullptr, "xx_YY.utf8", "C", true},
      {"C", "xx_YY.UTF-8", "en_US.UTF-8", false},
      {"POSIX", nullptr, nullptr, false},
      {"xx_YY.UTF-8@euro", "C", "C", true},
      {"", "xx_YY.UTF-8", nullptr, true},  // an empty variable counts as unset
      {"", "", "", false},
      {"en_US.ISO-8859-1", nullptr, nullptr, false},
      {"no_such_locale", nullptr, nullptr, false},  // not installed: the C locale
  };
  for (const auto& c : cases) {
    // The object needs a name to live until the end of the loop body; a temporary would restore
    // the variables before the next line reads them. The environment belongs to the whole process,
    // so no other thread may use it meanwhile.
    const ScopedLocaleVariables set(c.all, c.ctype, c.lang);
    EXPECT_EQ(LocaleIsUtf8(), c.utf8) << (c.all ? c.all : "(unset)") << " " << (c.ctype ? c.ctype : "(unset)")
                                      << " " << (c.lang ? c.lang : "(unset)");
  }
}

// A test process runs many commands: what one run learnt of standard output (that a write
// to it failed, so later failures are the same error) is that run's alone.
TEST(CliRunOutput, EachRunStartsWithStandardOutputNotFailed) {
  {
    // Constructing a RunOutput makes it the one Current() returns, until it is destroyed or
    // another is constructed inside its scope.
    RunOutput first;
    // Stands in for a failed write, so the test needs no broken stream.
    RunOutput::Current().stdoutFailed = true;
    {
      // Not used by name: its construction and destruction are what is tested.
      RunOutput inner;
      EXPECT_FALSE(RunOutput::Current().stdoutFailed);
    }
    // The mark set before the inner run is still there, so the inner run's end brought back the
    // outer object itself and not a fresh one.
    EXPECT_TRUE(RunOutput::Current().stdoutFailed) << "the outer run's again";
  }
  RunOutput second;
  // Comparing addresses shows that Current() is this very object; the flag alone would also be
  // false in some other unused one.
  EXPECT_EQ(&RunOutput::Current(), &second);
  EXPECT_FALSE(RunOutput::Current().stdoutFailed);
}

}  // namespace
}  // namespace ferrolune::cli
