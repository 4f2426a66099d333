// SPDX-License-Identifier: MIT
// The command-line conventions scripts rely on: "-" for standard input and output, the
// unknown command named, --json-lines streaming, ASCII text under a locale that is not
// UTF-8, and shell completions that know every subcommand and option.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/fields.h"
#include "support/bmp_builder.h"
#include "support/cli_runner.h"
#include "support/flasher_builder.h"
#include "support/image_builder.h"
#include "support/rom_fixtures.h"

namespace ferrolune::testing {
namespace {

using json = nlohmann::ordered_json;
using L = ValidLayout;
namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// --- "-" ------------------------------------------------------------------------------------

TEST_F(CliTest, DashReadsStandardInput) {
  const std::vector<uint8_t> image = roms::NvidiaImage();
  const std::vector<uint8_t> other = roms::TwoImageChain();
  Write("a.rom", image);
  Write("b.rom", other);
  // Each command on standard input gives what it gives on the file, the name aside.
  const struct {
    const char* name;
    std::vector<std::string> withDash;
    std::vector<std::string> withFile;
  } cases[] = {
      {"info", {"info", "-"}, {"info", "a.rom"}},
      {"info --json", {"info", "--json", "-"}, {"info", "--json", "a.rom"}},
      {"info among files", {"info", "b.rom", "-", "b.rom"}, {"info", "b.rom", "a.rom", "b.rom"}},
      {"diff, first", {"diff", "-", "b.rom"}, {"diff", "a.rom", "b.rom"}},
      {"diff, second", {"diff", "b.rom", "-"}, {"diff", "b.rom", "a.rom"}},
      {"dump", {"dump", "-", "--length", "64"}, {"dump", "a.rom", "--length", "64"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult dash = RunWithInput(c.withDash, image);
    const CliResult file = Run(c.withFile);
    EXPECT_EQ(dash.status, file.status) << dash.err;
    std::string expected = file.out;
    for (size_t at; (at = expected.find("a.rom")) != std::string::npos;) expected.replace(at, 5, "-");
    EXPECT_EQ(dash.out, expected);
  }

  // `set - -o -`: a filter, the bytes it writes are those it writes to a file.
  ASSERT_EQ(Run({"set", "a.rom", "-o", "out.rom", "--core", "100"}).status, 0);
  const CliResult filtered = RunWithInput({"set", "-", "-o", "-", "--core", "100"}, image);
  EXPECT_EQ(filtered.status, 0) << filtered.err;
  EXPECT_EQ(filtered.err, "");
  EXPECT_EQ(Bytes(filtered.out), ReadBytes(Path("out.rom")));
  EXPECT_FALSE(fs::exists(Path("-")));

  // Empty standard input is an empty file.
  const CliResult empty = RunWithInput({"info", "--json", "-"}, {});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(json::parse(empty.out)["reason_detail"], "no 0x55 0xAA signature at offset 0: the file is empty");
}

TEST_F(CliTest, DashIsReadOnlyOnce) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", "-", "-"}, {"diff", "-", "-"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const CliResult r = RunWithInput(args, roms::NvidiaImage());
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(OneErrorLine(r));
    EXPECT_TRUE(Has(r.err, "standard input ('-') is named more than once")) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CliTest, DashOutputWritesStandardOutput) {
  Write("a.rom", ValidBuilder(0x02).build());  // a wrong checksum for set to restore
  Write("flasher.exe", FlasherBytes(100000, {{0x800, MarkedValidImage(0x01, "ONLY")}}));
  const std::string physmem = [&] {
    std::vector<uint8_t> memory(0xC0000, 0x00);
    const std::vector<uint8_t> rom = ValidImage();
    memory.insert(memory.end(), rom.begin(), rom.end());
    return Write("mem.img", memory);
  }();
  const struct {
    const char* name;
    std::vector<std::string> args;  // "OUT" stands for the output
    std::vector<std::string> env;
  } cases[] = {
      {"set", {"set", "a.rom", "-o", "OUT", "--mem", "99"}, {}},
      {"extract", {"extract", "flasher.exe", "-o", "OUT"}, {}},
      {"capture", {"capture", "-o", "OUT"}, {"FERROLUNE_PHYSMEM=" + physmem}},
      {"capture --raw", {"capture", "--raw", "-o", "OUT"}, {"FERROLUNE_PHYSMEM=" + physmem}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> toFile = c.args, toStdout = c.args;
    std::replace(toFile.begin(), toFile.end(), std::string("OUT"), std::string("out.bin"));
    std::replace(toStdout.begin(), toStdout.end(), std::string("OUT"), std::string("-"));
    fs::remove(Path("out.bin"));
    ASSERT_EQ(Run(toFile, c.env).status, 0);
    const CliResult r = Run(toStdout, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Bytes(r.out), ReadBytes(Path("out.bin")));
    EXPECT_FALSE(fs::exists(Path("-")));
  }
}

// --- command lines as cmp and diff take them ---------------------------------------------------

// A terminal for standard output: the pseudo-terminal's far side, with the near side kept
// open (and read) while the program runs.
struct Terminal {
  Terminal() {
    near = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (near < 0 || ::grantpt(near) != 0 || ::unlockpt(near) != 0) return;
    far = ::open(::ptsname(near), O_RDWR | O_NOCTTY);
  }
  ~Terminal() {
    if (far >= 0) ::close(far);
    if (near >= 0) ::close(near);
  }
  // What the program wrote there.
  std::string written() const {
    std::string text;
    char buffer[4096];
    for (pollfd p{near, POLLIN, 0}; ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;) {
      const ssize_t n = ::read(near, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
  int near = -1;
  int far = -1;
};

// Command lines as a shell user types them ($CLI is the program): pipes, process
// substitution and named pipes as inputs, options given with "=", and the small habits of
// the command line, each with its exit status, the first line of standard output and all
// of standard error.
TEST_F(CliTest, CommandLinesAsAShellUserTypesThem) {
  Write("a.rom", Head(ValidImage(), 512));
  Write("b.rom", Head(ValidBuilder().build(), 512));  // a.rom with a wrong checksum
  Write("marked.rom", MarkedValidImage(0x01, "M"));
  Write("two.exe", FlasherBytes(200000, {{0x1001, MarkedValidImage(0x01, "ONE")},
                                         {0x20000, MarkedValidImage(0x02, "TWO")}}));
  Write("one.exe", FlasherBytes(100000, {{0x800, MarkedValidImage(0x01, "ONLY")}}));
  Write("abc.exe", FlasherBytes(100000, {{0xABC, MarkedValidImage(0x01, "HEX")}}));
  Write("none.exe", FlasherBytes(100000));
  Write("tnt.rom", TntImage());
  const struct {
    std::string line;
    int status;
    std::string out;        // the first line of standard output ("" when there is none)
    std::string err;        // all of standard error
    bool terminal = false;  // standard output a terminal
  } cases[] = {
      // Pipes as inputs: read to their end, within the bound standard input has.
      {R"(cat a.rom | "$CLI" info /dev/stdin)", 0, "/dev/stdin", ""},
      {R"("$CLI" diff <(cat a.rom) <(cat b.rom))", 1, "--- /dev/fd/63", ""},
      {R"(mkfifo p; cat a.rom > p & "$CLI" dump p)", 0,
       "00000000  55 AA 01 00 00 00 00 00  00 00 00 00 00 00 00 00  |U¬☺.............|", ""},
      {R"("$CLI" set <(cat a.rom) -o - --core 100 | "$CLI" diff a.rom -)", 1, "--- a.rom", ""},
      {R"("$CLI" scan <(cat two.exe))", 0, "image  offset              length  label", ""},
      {R"("$CLI" extract --image 2 <(cat two.exe) -o x.rom && cmp -s x.rom <("$CLI" extract --image 2 two.exe -o -))",
       0, "", ""},
      {R"(cp one.exe w.exe; "$CLI" insert --no-backup w.exe <(cat marked.rom))", 0, "", ""},
      // Past the bytes examined, the rest comes from the same pipe, not from a second read.
      {R"("$CLI" diff <(head -c 20M /dev/zero) <(head -c 20M /dev/zero))", 0, "", ""},
      // A pipe is read once: named twice, or as the output it is read from, it is refused.
      {R"(cat a.rom | "$CLI" diff - /dev/stdin)", 2, "",
       "ferrolune-cli: /dev/stdin: cannot open: a pipe named already on this command line (it can be read "
       "only once)\n"},
      {R"(mkfifo p; cat a.rom > p & "$CLI" diff p p)", 2, "",
       "ferrolune-cli: p: cannot open: a pipe named already on this command line (it can be read only "
       "once)\n"},
      {R"(cat a.rom | "$CLI" set /dev/stdin -o /dev/stdin --core 100)", 2, "",
       "ferrolune-cli: /dev/stdin: refused: it is the pipe /dev/stdin is read from; a pipe is read only "
       "once, "
       "and is no file to write; nothing read or written\n"},
      {R"(mkfifo p; "$CLI" set p -o p --core 100)", 2, "",
       "ferrolune-cli: p: refused: it is the pipe p is read from; a pipe is read only once, and is no file "
       "to "
       "write; nothing read or written\n"},
      {R"(mkfifo p; "$CLI" insert p p)", 2, "",
       "ferrolune-cli: p: refused: it is the pipe p is read from; a pipe is read only once, and is no file "
       "to "
       "write; nothing read or written\n"},
      // A flag takes no value, "=" or not; a bad value for an option that takes one is named.
      {R"("$CLI" info --check=no a.rom)", 2, "",
       "ferrolune-cli: option '--check' takes no value (see --help)\n"},
      {R"("$CLI" info --json=no a.rom)", 2, "",
       "ferrolune-cli: option '--json' takes no value (see --help)\n"},
      {R"("$CLI" info --check=banana a.rom)", 2, "",
       "ferrolune-cli: option '--check' takes no value (see --help)\n"},
      {R"("$CLI" --help=foo)", 2, "", "ferrolune-cli: option '--help' takes no value (see --help)\n"},
      {R"("$CLI" extract two.exe --image=x -o x.rom)", 2, "",
       "ferrolune-cli: --image 'x': not 1 or 2 (see --help)\n"},
      // `help` as a command.
      {R"("$CLI" help)", 2, "", "ferrolune-cli: unknown command 'help'; did you mean --help? (see --help)\n"},
      {R"("$CLI" help diff)", 2, "",
       "ferrolune-cli: unknown command 'help'; did you mean 'diff --help'? (see --help)\n"},
      // An image's bytes never go onto a terminal.
      {R"("$CLI" set a.rom -o - --core 100)", 2, "",
       "ferrolune-cli: -o -: refused: standard output is a terminal, and the image is bytes, not text; "
       "nothing "
       "written (redirect it to a file or a program, or -o FILE)\n",
       true},
      {R"("$CLI" extract one.exe -o /dev/stdout)", 2, "",
       "ferrolune-cli: /dev/stdout: cannot write: a terminal device, not a file\n", true},
      // Names in messages: the empty one named, one with a space or a quote quoted.
      {R"("$CLI" set a.rom -o '')", 2, "",
       "ferrolune-cli: -o '': the empty name names no file (see --help)\n"},
      {R"("$CLI" capture --output=)", 2, "",
       "ferrolune-cli: --output '': the empty name names no file (see --help)\n"},
      {R"("$CLI" info '')", 2, "", "ferrolune-cli: '': cannot open: no such file or directory\n"},
      {R"("$CLI" info 'my rom.bin')", 2, "",
       "ferrolune-cli: 'my rom.bin': cannot open: no such file or directory\n"},
      {R"("$CLI" dump "it's.rom")", 2, "",
       "ferrolune-cli: 'it'\\''s.rom': cannot open: no such file or directory\n"},
      // An empty array for a flasher without images; hex digits in capitals; one byte differs.
      {R"("$CLI" scan --json none.exe)", 1, "[]",
       "ferrolune-cli: none.exe: not understood: no image marked by 0x55 0xAA with \"VIDEO\" 14 bytes on\n"},
      {R"("$CLI" scan abc.exe | tail -n 1)", 0, "1      0x000ABC (2748)        512  HEX", ""},
      {R"("$CLI" info tnt.rom | grep Offsets)", 0,
       "  Offsets              device 0x22, sign-on 0x72 (from the BMP), core 0x7C50, memory 0x7C5D, timing "
       "0x7C05",
       ""},
      {R"("$CLI" diff a.rom b.rom | tail -n 1; exit ${PIPESTATUS[0]})", 1,
       "1 byte differs in 1 range; both files are 512 bytes", ""},
      // Each status capture exits with is in its help.
      {R"("$CLI" capture --help | tr '\n' ' ' | grep -o 'or a read-only OUT without --force, and nothing written')",
       0, "or a read-only OUT without --force, and nothing written", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::filesystem::remove(Path("p"));
    const Terminal terminal;
    if (c.terminal) {
      ASSERT_GE(terminal.far, 0) << "no pseudo-terminal";
    }
    const CliResult r = RunShell(c.line, c.terminal ? terminal.far : -1);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.out);
    EXPECT_EQ(r.err, c.err);
    if (c.terminal) {
      EXPECT_EQ(terminal.written(), "");
    }
  }
}

// --- standard output that fails -----------------------------------------------------------------

// A full disk under standard output: one error line with the reason and status 2, whether
// the write fails in the middle of the run (more output than the stream's buffer holds) or
// at the end (a few lines, still in the buffer).
TEST_F(CliTest, AFailedWriteToStandardOutputIsOneErrorLine) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  Write("a.rom", roms::NvidiaImage());
  Write("flasher.exe", FlasherBytes(100000, {{0x800, MarkedValidImage(0x01, "ONLY")}}));
  const std::vector<std::vector<std::string>> cases = {
      {"set", "a.rom", "-o", "-", "--core", "100"},    // the image's bytes, `-o -`
      {"extract", "flasher.exe", "--raw", "-o", "-"},  // 65,536 bytes: more than the buffer
      {"dump", "a.rom"},                               // many rows, written as they are made
      {"info", "a.rom"},                               // a few lines, written at the end
      {"info", "--json-lines", "a.rom"},               // flushed after each object
      {"info", "--json", "a.rom", "a.rom", "a.rom"},   // an array, gathered and written whole
      {"diff", "a.rom", "a.rom"},                      // nothing to write: no error
      {"--help"},                                      // the parser's own output
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front() + " " + args.back());
    const CliResult r = RunWithStdout(args, full);
    if (args.front() == "diff") {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(OneErrorLine(r));
    EXPECT_TRUE(Has(r.err, "cannot write to standard output: no space left on device")) << r.err;
  }
  ::close(full);
}

// A reader that has gone (`ferrolune-cli dump a.rom | head -1`): the program ends quietly by
// SIGPIPE, as other filters do, also when it was started with SIGPIPE ignored.
TEST_F(CliTest, AClosedPipeEndsTheProgramQuietlyBySigpipe) {
  Write("a.rom", roms::NvidiaImage());
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE as the system sets it");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"dump", "a.rom"}, {"info", "a.rom"}, {"set", "a.rom", "-o", "-", "--core", "100"}}) {
      SCOPED_TRACE(args.front());
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      ::close(ends[0]);  // no reader
      // An ignored signal stays ignored in the program started.
      struct sigaction ignore = {}, previous = {};
      ignore.sa_handler = ignored ? SIG_IGN : SIG_DFL;
      ::sigaction(SIGPIPE, &ignore, &previous);
      const CliResult r = RunWithStdout(args, ends[1]);
      ::sigaction(SIGPIPE, &previous, nullptr);
      ::close(ends[1]);
      EXPECT_EQ(r.signal, SIGPIPE) << "status " << r.status << ": " << r.err;
      EXPECT_EQ(r.err, "");
    }
  }
}

// --- unknown command --------------------------------------------------------------------------

TEST_F(CliTest, AnUnknownCommandIsNamed) {
  const struct {
    const char* command;
    const char* meant;  // the nearest command, when one is close
  } cases[] = {{"bogus", nullptr}, {"Info", "info"}, {"inf", "info"}, {"dumps", "dump"}};
  for (const auto& [command, meant] : cases) {
    SCOPED_TRACE(command);
    const CliResult r = Run({command, "a.rom"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::string guess = meant != nullptr ? std::string("; did you mean '") + meant + "'?" : "";
    EXPECT_EQ(r.err,
              std::string("ferrolune-cli: unknown command '") + command + "'" + guess + " (see --help)\n");
  }
}

// --- --json-lines -----------------------------------------------------------------------------

TEST_F(CliTest, JsonLinesGiveTheJsonObjectsOnePerLine) {
  Write("a.rom", roms::NvidiaImage());
  Write("b.rom", roms::OtherVendor());
  Write("flasher.exe", FlasherBytes(200000, {{0x1001, MarkedValidImage(0x01, "FIRST \x82")},
                                             {0x20000, MarkedValidImage(0x02, "SECOND")}}));
  const struct {
    const char* name;
    std::vector<std::string> args;  // --json and --json-lines are put before these
  } cases[] = {
      {"info", {"info", "a.rom", "b.rom", "missing.rom", "a.rom"}},
      {"info, one file", {"info", "a.rom"}},
      {"scan", {"scan", "flasher.exe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asJson = c.args, asLines = c.args;
    asJson.insert(asJson.begin() + 1, "--json");
    asLines.insert(asLines.begin() + 1, "--json-lines");
    const CliResult whole = Run(asJson);
    const CliResult lines = Run(asLines);
    EXPECT_EQ(lines.status, whole.status);
    EXPECT_EQ(lines.err, whole.err);
    json expected = json::parse(whole.out);
    if (!expected.is_array()) expected = json::array({expected});
    const std::vector<std::string> got = Lines(lines.out);
    ASSERT_EQ(got.size(), expected.size()) << lines.out;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(json::parse(got[i]), expected[i]) << i;
      EXPECT_EQ(got[i], expected[i].dump()) << "compact, one line";
    }
  }
  // diff: one line a difference, each with its kind.
  const CliResult diff = Run({"diff", "--json-lines", "a.rom", "b.rom"});
  EXPECT_EQ(diff.status, 1);
  std::set<std::string> kinds;
  for (const std::string& line : Lines(diff.out)) kinds.insert(json::parse(line)["kind"].get<std::string>());
  EXPECT_EQ(kinds, (std::set<std::string>{"field", "bytes", "size"}));

  for (const char* command : {"info", "scan", "diff"}) {
    const CliResult both = Run({command, "--json", "--json-lines", "a.rom", "a.rom"});
    EXPECT_EQ(both.status, 2) << command;
    EXPECT_TRUE(OneErrorLine(both)) << command;
  }
}

// The program with a pipe on standard input and one on standard output, to watch what it
// writes while it is still reading.
struct Piped {
  pid_t pid = -1;
  int in = -1;   // write end of its standard input
  int out = -1;  // read end of its standard output
};

Piped Spawn(const std::vector<std::string>& args, const std::string& dir) {
  int toChild[2], fromChild[2];
  EXPECT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(fromChild, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<std::string> store{FERROLUNE_CLI};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  Piped p;
  EXPECT_EQ(posix_spawn(&p.pid, FERROLUNE_CLI, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  p.in = toChild[1];
  p.out = fromChild[0];
  return p;
}

// One line from `fd`, or "" when the program closed its output first. The wait is bounded
// only so that a program that never writes fails the test instead of hanging it.
std::string ReadLine(int fd) {
  std::string line;
  char c;
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 60000) <= 0) return line;
    if (::read(fd, &c, 1) != 1) return line;
    line += c;
    if (c == '\n') return line;
  }
}

TEST_F(CliTest, JsonLinesWritesEachReportBeforeReadingTheNextFile) {
  Write("a.rom", roms::NvidiaImage());
  // The second file is standard input, which the test holds open: the first report must be
  // out before the program can go on.
  Piped p = Spawn({"info", "--json-lines", "a.rom", "-"}, dir_.string());
  const std::string first = ReadLine(p.out);
  ASSERT_FALSE(first.empty()) << "no report while the next file was still being read";
  EXPECT_EQ(json::parse(first)["file"], "a.rom");
  const std::vector<uint8_t> image = roms::OtherVendor();
  ASSERT_EQ(::write(p.in, image.data(), image.size()), static_cast<ssize_t>(image.size()));
  ::close(p.in);
  const std::string second = ReadLine(p.out);
  ::close(p.out);
  int status = 0;
  ::waitpid(p.pid, &status, 0);
  EXPECT_EQ(json::parse(second)["file"], "-");
  EXPECT_EQ(json::parse(second)["reason_code"], "no_nvidia_pci");
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

// --- locale -------------------------------------------------------------------------------------

bool AllAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

TEST_F(CliTest, TextIsAsciiWhenTheLocaleIsNotUtf8) {
  ImageBuilder cp437 = roms::NvidiaBuilder();
  cp437.text38(std::string_view("Caf\x82\0\0\0\0", 8))
      .signOn(
          "\xC9\xCD\xBB \x9C"
          "5\r\nok\r\n");
  Write("cp437.rom", Head(cp437.fixChecksum().build(), 512));
  Write("tnt.rom", roms::TntRecordsPast0x3FF());
  Write("a.rom", roms::NvidiaImage());
  Write("flasher.exe", FlasherBytes(100000, {{0x800, MarkedValidImage(0x01, "Caf\x82")}}));

  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string utf8;   // in the output under a UTF-8 locale
    std::string ascii;  // in its place under LC_ALL=C
  } cases[] = {
      {"text at 0x38", {"info", "cp437.rom"}, "Text at 0x38         Café\n", "Text at 0x38         Cafe\n"},
      {"sign-on", {"info", "cp437.rom"}, "Sign-on, line 1      ╔═╗ £5\n", "Sign-on, line 1      +=+ L5\n"},
      {"reason",
       {"info", "tnt.rom"},
       "outside the searched 0x80–0x3FF\n",
       "outside the searched 0x80-0x3FF\n"},
      {"scan label", {"scan", "flasher.exe"}, "  Café\n", "  Cafe\n"},
      {"dump", {"dump", "a.rom", "--length", "16"}, "|U¬☺", "|U.."},
      {"diff",
       {"diff", "a.rom", "cp437.rom"},
       "text38: \"NV-TEST1\" → \"Café\"\n",
       "text38: \"NV-TEST1\" -> \"Cafe\"\n"},
  };
  // The character set a locale's name states decides, whether or not the locale is
  // installed; an empty variable counts as unset.
  const std::vector<std::vector<std::string>> utf8Environments = {
      {}, {"LC_ALL=xx_YY.utf8"}, {"LC_ALL=", "LC_CTYPE=xx_YY.UTF-8@euro"}};
  const std::vector<std::vector<std::string>> asciiEnvironments = {
      {"LC_ALL=C"}, {"LC_ALL=POSIX"}, {"LC_ALL=", "LC_CTYPE=C"}, {"LC_ALL=en_US.ISO-8859-1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult utf8 = Run(c.args);
    for (const auto& env : utf8Environments) {
      const CliResult r = Run(c.args, env);
      EXPECT_TRUE(Has(r.out, c.utf8)) << (env.empty() ? "" : env.back()) << "\n" << r.out;
    }
    for (const auto& env : asciiEnvironments) {
      const CliResult ascii = Run(c.args, env);
      EXPECT_EQ(ascii.status, utf8.status);
      EXPECT_TRUE(AllAscii(ascii.out)) << env.back() << "\n" << ascii.out;
      EXPECT_TRUE(Has(ascii.out, c.ascii)) << ascii.out;
    }
  }

  // JSON keeps UTF-8 whatever the locale.
  for (const char* locale : {"C", "C.UTF-8"}) {
    const CliResult j = Run({"info", "--json", "cp437.rom", "tnt.rom"}, {std::string("LC_ALL=") + locale});
    const json reports = json::parse(j.out);
    EXPECT_EQ(reports[0]["text38"], "Café") << locale;
    EXPECT_EQ(reports[1]["reason_detail"],
              "core-clock record found at 0x4A10, outside the searched 0x80–0x3FF")
        << locale;
  }
}

// --- completions --------------------------------------------------------------------------------

// Runs a bash snippet and returns what it prints.
std::string Bash(const std::string& script) {
  const std::string command = "bash --norc --noprofile -c '" + script + "' 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// What bash completes for the words typed so far (the last one is being completed).
std::set<std::string> BashCompletes(const std::vector<std::string>& words, const std::string& env = "") {
  std::string array;
  for (const std::string& w : words) array += " \"" + w + "\"";
  const std::string out = Bash(env +
                               "source " FERROLUNE_COMPLETIONS
                               "/ferrolune-cli.bash; "
                               "COMP_WORDS=(ferrolune-cli" +
                               array +
                               "); "
                               "COMP_CWORD=" +
                               std::to_string(words.size()) +
                               "; "
                               "_ferrolune_cli; printf \"%s\\n\" \"${COMPREPLY[@]}\"");
  std::set<std::string> words_;
  for (const std::string& line : Lines(out)) {
    if (!line.empty()) words_.insert(line);
  }
  return words_;
}

// The options a subcommand's --help lists (long ones and -o), and the subcommands.
std::set<std::string> HelpOptions(const std::string& help) {
  std::set<std::string> options;
  const std::regex option(R"((^|[ ,])(--[a-z][a-z0-9-]*|-o)\b)");
  for (const std::string& line : Lines(help)) {
    if (line.rfind("  -", 0) != 0) continue;  // option lines start "  -"
    for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it) {
      options.insert((*it)[2]);
    }
  }
  return options;
}

const std::vector<std::string> kCommands = {"info", "set",     "scan",   "diff",
                                            "dump", "extract", "insert", "capture"};

TEST_F(CliTest, BashCompletionKnowsEverySubcommandAndOption) {
  EXPECT_EQ(BashCompletes({""}), (std::set<std::string>{"info", "set", "scan", "diff", "dump", "extract",
                                                        "insert", "capture", "--help", "--version"}));
  EXPECT_EQ(BashCompletes({"d"}), (std::set<std::string>{"diff", "dump"}));
  for (const std::string& command : kCommands) {
    SCOPED_TRACE(command);
    const CliResult help = Run({command, "--help"});
    const std::set<std::string> options = HelpOptions(help.out);
    ASSERT_FALSE(options.empty()) << help.out;
    EXPECT_EQ(BashCompletes({command, "-"}), options);
  }
  // Values: the two images, and files where a file goes.
  EXPECT_EQ(BashCompletes({"extract", "x.exe", "--image", ""}), (std::set<std::string>{"1", "2"}));
  Write("card.rom", {});
  EXPECT_EQ(BashCompletes({"info", "car"}, "cd " + dir_.string() + "; "),
            (std::set<std::string>{"card.rom"}));
  EXPECT_EQ(BashCompletes({"set", "card.rom", "--core", ""}), std::set<std::string>{});
}

TEST_F(CliTest, BashCompletionOffersTheDisplayAdaptersForPci) {
  for (const auto& [address, cls] : std::vector<std::pair<std::string, std::string>>{
           {"0000:01:00.0", "0x030000"}, {"0000:00:02.0", "0x038000"}, {"0000:03:00.0", "0x020000"}}) {
    const fs::path dir = dir_ / "sys/bus/pci/devices" / address;
    fs::create_directories(dir);
    WriteBytes(dir / "class", Bytes(cls + "\n"));
  }
  // A class file that is a FIFO is passed over, not waited on.
  fs::create_directories(dir_ / "sys/bus/pci/devices/0000:04:00.0");
  ASSERT_EQ(::mkfifo((dir_ / "sys/bus/pci/devices/0000:04:00.0/class").c_str(), 0600), 0);
  EXPECT_EQ(BashCompletes({"capture", "--pci", ""}, "export FERROLUNE_SYSFS=" + Path("sys") + "; "),
            (std::set<std::string>{"0000:00:02.0", "0000:01:00.0"}));
}

TEST_F(CliTest, ZshCompletionNamesEverySubcommandAndOption) {
  const std::vector<uint8_t> bytes = ReadBytes(FERROLUNE_COMPLETIONS "/_ferrolune-cli");
  const std::string zsh(bytes.begin(), bytes.end());
  ASSERT_TRUE(zsh.starts_with("#compdef ferrolune-cli\n"));
  for (const std::string& command : kCommands) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(Has(zsh, "'" + command + ":")) << "listed with its description";
    // Each option of the subcommand appears in the subcommand's own case.
    const size_t from = zsh.find("        " + command + ")\n");
    ASSERT_NE(from, std::string::npos);
    const std::string section = zsh.substr(from, zsh.find(";;", from) - from);
    for (const std::string& option : HelpOptions(Run({command, "--help"}).out)) {
      EXPECT_TRUE(Has(section, option + "[") || Has(section, "," + option + "}") ||
                  Has(section, "{" + option + ",") || (option == "--help" && Has(section, "$help")))
          << option;
    }
  }
  if (std::system("command -v zsh >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system("zsh -n " FERROLUNE_COMPLETIONS "/_ferrolune-cli"), 0);
  }
}

}  // namespace
}  // namespace ferrolune::testing

namespace ferrolune::testing {
namespace {

// The table of fields and `info --json` name the same keys, and `set` takes every option
// the table names: a field added to one and not the other fails here.
TEST_F(CliTest, TheFieldTableNamesInfosKeysAndSetsOptions) {
  const std::string image = Write("valid.rom", Head(ValidImage(), 512));
  const CliResult info = Run({"info", "--json", image});
  ASSERT_EQ(info.status, 0) << info.err;
  const nlohmann::json report = nlohmann::json::parse(info.out);
  const CliResult help = Run({"set", "--help"});
  for (const FieldRow& row : kFields) {
    SCOPED_TRACE(row.key);
    EXPECT_TRUE(report.contains(row.jsonKey));
    EXPECT_FALSE(report[row.jsonKey].is_null());
    if (row.cliOption != nullptr) {
      EXPECT_NE(help.out.find(row.cliOption), std::string::npos);
    }
  }
}

// Every editable row, through its own `set` option: `info --json`'s key then shows exactly
// the value given, and no other row's value moved. An encoder that forgot a row, or wrote
// it into another's bytes, fails here for that row.
TEST_F(CliTest, EachEditableRowIsSetByItsOptionAndReadBackByItsKey) {
  const std::string image = Write("valid.rom", Head(ValidImage(), 512));
  const nlohmann::json before = nlohmann::json::parse(Run({"info", "--json", image}).out);
  for (const FieldRow& row : kFields) {
    if (!row.editable || row.cliOption == nullptr) continue;
    SCOPED_TRACE(row.key);
    nlohmann::json wanted;  // the value info --json should show afterwards
    std::string value;
    switch (row.type) {
      case FieldType::Text:
        if (row.part >= 0) {
          // One line of several, given with the others as they are.
          nlohmann::json lines = before[row.jsonKey];
          lines[static_cast<std::size_t>(row.part)] = "NEW" + std::to_string(row.part);
          for (std::size_t i = 0; i < lines.size(); ++i)
            value += (i ? "\n" : "") + lines[i].get<std::string>();
          wanted = lines;
          break;
        }
        value = "NEWTEXT";
        wanted = value;
        break;
      case FieldType::U8:
      case FieldType::U16: {
        const unsigned n = before[row.jsonKey].get<unsigned>() == 0x21 ? 0x12 : 0x21;
        value = std::to_string(n);
        wanted = n;
        break;
      }
      case FieldType::Mhz: {
        const double mhz = before[row.jsonKey].get<double>() == 123.45 ? 99.99 : 123.45;
        value = std::to_string(mhz).substr(0, 6);
        wanted = mhz;
        break;
      }
      case FieldType::Timing: {
        nlohmann::json parts = before["timing"];
        const int now = parts[static_cast<std::size_t>(row.part)].get<int>();
        parts[static_cast<std::size_t>(row.part)] = now == 0 ? 1 : 0;
        for (std::size_t i = 0; i < parts.size(); ++i)
          value += (i ? "," : "") + std::to_string(parts[i].get<int>());
        wanted = parts;
        break;
      }
    }
    const CliResult set = Run({"set", image, "-o", Path("out.rom"), row.cliOption, value, "--drop-tail"});
    ASSERT_EQ(set.status, 0) << set.err;
    const nlohmann::json after = nlohmann::json::parse(Run({"info", "--json", Path("out.rom")}).out);
    if (row.type == FieldType::Mhz) {
      EXPECT_NEAR(after[row.jsonKey].get<double>(), wanted.get<double>(), 0.005);
    } else {
      EXPECT_EQ(after[row.jsonKey], wanted);
    }
    for (const FieldRow& other : kFields) {
      if (other.editable && std::string_view(other.jsonKey) != row.jsonKey) {
        EXPECT_EQ(after[other.jsonKey], before[other.jsonKey]) << other.key;
      }
    }
  }
}

}  // namespace
}  // namespace ferrolune::testing
