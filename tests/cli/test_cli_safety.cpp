// SPDX-License-Identifier: MIT
// ferrolune-cli never loses a file: writes that fail leave the old file whole, inputs that
// are no file are refused at once, concurrent edits of one file take turns, and an edit
// that would break its own image is not written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/codec.h"
#include "support/cli_runner.h"
#include "support/flasher_builder.h"
#include "support/image_builder.h"
#include "support/scratch_fs.h"

namespace ferrolune::testing {
namespace {

namespace fs = std::filesystem;
using L = ValidLayout;

std::vector<uint8_t> Valid() { return Head(ValidImage(0x01), 512); }

// True when `bytes` start with a whole image the decoder accepts (0xFF past its end).
bool StartsWithImage(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> buffer(kBuffSize, 0xFF);
  std::copy_n(bytes.begin(), std::min(bytes.size(), buffer.size()), buffer.begin());
  return DecodeImage(ImageBytes(buffer.data(), kBuffSize)).understood();
}

// Named pipes where a file is written (an output, the flasher an insert replaces, the
// physical memory capture reads as a device): refused at once with a message, never
// waited on. As inputs they are read (CommandLinesAsAShellUserTypesThem).
TEST_F(CliTest, ANamedPipeIsRefusedAtOnceWhereAFileIsNeeded) {
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0644), 0);
  const std::string valid = Write("valid.rom", Valid());
  const std::vector<std::vector<std::string>> cases = {
      {"set", valid, "-o", "pipe", "--core", "100"},
      {"extract", Write("one.exe", FlasherBytes(100000, {{0x800, MarkedValidImage(0x01, "ONLY")}})), "-o",
       "pipe"},
      {"insert", "pipe", Write("marked.rom", MarkedValidImage(0x01, "M"))},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const CliResult r = Run(args, {}, 2000);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("a named pipe, not a file"), std::string::npos) << r.err;
    EXPECT_TRUE(OneErrorLine(r));
  }
  const CliResult capture = Run({"capture", "-o", "out.rom"}, {"FERROLUNE_PHYSMEM=" + Path("pipe")}, 2000);
  EXPECT_FALSE(capture.hung);
  EXPECT_EQ(capture.status, 2);
  EXPECT_NE(capture.err.find("a named pipe, not a file"), std::string::npos) << capture.err;
  EXPECT_FALSE(fs::exists(Path("out.rom")));
}

// The same write faults the file layer is tested with, through the command line: the old
// file keeps every byte and the message names the cause.
TEST_F(CliTest, AFailedSetLeavesTheOldFileWhole) {
  ScratchMount full("size=128k");
  ScratchMount readOnly("size=1m");
  if (!full.mounted() || !readOnly.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  const std::string valid = Write("valid.rom", Valid());
  const std::vector<uint8_t> old(3000, 0x42);
  const std::string longName = full.path(std::string(240, 'n') + ".rom");
  WriteBytes(longName, old);
  full.fillSpace();
  WriteBytes(readOnly.path("old.rom"), old);
  ASSERT_TRUE(readOnly.remountReadOnly());
  fs::create_symlink("lb", Path("la"));
  fs::create_symlink("la", Path("lb"));
  const struct {
    std::string target;
    const char* reason;
  } cases[] = {
      {longName, "no space left on device"},
      {readOnly.path("old.rom"), "read-only file system"},
      {Path("la"), "a loop of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const CliResult r = Run({"set", valid, "-o", c.target, "--core", "100", "--drop-tail"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_TRUE(OneErrorLine(r));
  }
  EXPECT_EQ(ReadBytes(longName), old);
  EXPECT_EQ(ReadBytes(readOnly.path("old.rom")), old);
  EXPECT_TRUE(fs::is_symlink(Path("lb")));
  EXPECT_EQ(full.names(), std::vector<std::string>{longName.substr(full.dir().size() + 1)});
}

// While another program holds the lock, set and insert say whom they wait for and give up
// after --wait's seconds (nothing written); a bad --wait is a usage error.
TEST_F(CliTest, AHeldLockIsWaitedForWithAWordAndGivenUpOn) {
  const std::string file = Write("held.rom", Valid());
  const std::vector<uint8_t> flasher = FlasherBytes(150000, {{0x3001, MarkedValidImage(0x01, "OLD")}});
  const std::string exe = Write("winFLASH.exe", flasher);
  const std::string edited = Write("new.rom", MarkedValidImage(0x01, "NEW"));
  for (const std::string& target : {file, exe}) {
    SCOPED_TRACE(target);
    const int held = ::open(target.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::vector<uint8_t> before = ReadBytes(target);
    const CliResult r = target == file ? Run({"set", file, "-o", file, "--core", "100", "--wait", "0.3"})
                                       : Run({"insert", exe, edited, "--wait", "0.3"});
    ::close(held);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "ferrolune-cli: waiting for another program to finish with " + target +
                  " (giving up after 0.3 s; --wait SECONDS)\nferrolune-cli: " + target +
                  ": another program still holds it after 0.3 s; nothing written (--wait SECONDS waits "
                  "longer)\n");
    EXPECT_EQ(ReadBytes(target), before);
  }
  const CliResult bad = Run({"set", file, "-o", file, "--wait", "-1"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "ferrolune-cli: --wait takes a number of seconds (0 or more), got '-1'\n");
}

// Two edits of one file at the same time: the second waits for the first and builds on
// it, so both are in the file afterwards.
TEST_F(CliTest, ConcurrentEditsOfOneFileAreBothKept) {
  const std::string file = Path("shared.rom");
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    WriteBytes(file, Valid());
    const std::string core = std::to_string(100 + round) + ".25";
    const std::string mem = std::to_string(200 + round) + ".5";
    const std::vector<std::vector<std::string>> edits = {{"set", file, "-o", file, "--core", core},
                                                         {"set", file, "-o", file, "--mem", mem}};
    std::vector<pid_t> children;
    for (const auto& args : edits) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        const int fd = ::open("/dev/null", O_WRONLY);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<char*> argv{const_cast<char*>(FERROLUNE_CLI)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(FERROLUNE_CLI, argv.data());
        ::_exit(127);
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const CliResult info = Run({"info", "--json", file});
    EXPECT_NE(info.out.find("\"core_mhz\": " + core), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"mem_mhz\": " + mem), std::string::npos) << info.out;
  }
}

// `-o -` is standard output, which takes no lock: a file named "-" in the working folder is
// neither waited for nor touched, whatever it is.
TEST_F(CliTest, StandardOutputTakesNoLockOnAFileNamedDash) {
  const std::string in = Write("a.rom", Valid());
  ASSERT_EQ(Run({"set", in, "-o", Path("out.rom"), "--core", "100"}).status, 0);
  const std::vector<uint8_t> expected = ReadBytes(Path("out.rom"));
  const struct {
    const char* name;
    void (*make)(const fs::path& dash);
  } cases[] = {
      {"a file another process holds locked",
       [](const fs::path& dash) { WriteBytes(dash, std::vector<uint8_t>(16, 0x2D)); }},
      {"a symbolic link to itself", [](const fs::path& dash) { fs::create_symlink("-", dash); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dash = Path("-");
    fs::remove(dash);
    c.make(dash);
    const int held = ::open(dash.c_str(), O_RDONLY | O_CLOEXEC);
    if (held >= 0) {
      ASSERT_EQ(::flock(held, LOCK_EX), 0);
    }
    const CliResult r = Run({"set", in, "-o", "-", "--core", "100"});
    if (held >= 0) ::close(held);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(std::vector<uint8_t>(r.out.begin(), r.out.end()), expected);
  }
  EXPECT_TRUE(fs::is_symlink(Path("-")));
}

// An image whose memory-clock record begins at the core-clock value: a new core clock
// would break the memory-clock record, and the image could not be read back.
TEST_F(CliTest, AnEditThatBreaksItsOwnImageIsRefused) {
  ImageBuilder b = ValidBuilder(0x01);
  b.record(Record::CoreClock, 0x180, 0x0479).record(Record::MemClock, 0x185, 9000);
  for (int i = L::kCore; i < L::kCore + 7; ++i) b.put(i, {0x00});  // the usual records out of the way
  for (int i = L::kMem; i < L::kMem + 7; ++i) b.put(i, {0x00});
  const std::vector<uint8_t> image = Head(b.fixChecksum().build(), 512);
  ASSERT_TRUE(DecodeImage(b.image()).understood());
  const std::string in = Write("tight.rom", image);

  const CliResult r = Run({"set", in, "-o", Path("out.rom"), "--core", "100"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the edit would make the image unreadable"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Path("out.rom")));
  // An edit that leaves the records alone still goes through.
  EXPECT_EQ(Run({"set", in, "-o", Path("out.rom"), "--mem", "95"}).status, 0);
}

// Names of one file are known by device and inode, not by how they are spelt.
// Every other name of the file behind standard output is standard output: ">> log" appends
// the image to the log, which keeps its inode and its first line.
TEST_F(CliTest, EveryNameOfStandardOutputIsWrittenWhereItIsOpen) {
  const std::string valid = Write("valid.rom", Valid());
  const std::string log = Path("log");
  fs::create_symlink("/dev/stdout", Path("to-stdout"));
  for (const std::string& name : std::vector<std::string>{"/dev/./stdout", "//dev/stdout",
                                                          "/proc/thread-self/fd/1", Path("to-stdout"), log}) {
    SCOPED_TRACE(name);
    WriteBytes(log, {'L', 'O', 'G', '\n'});
    struct stat before;
    ASSERT_EQ(::stat(log.c_str(), &before), 0);
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const CliResult r = RunWithStdout({"set", valid, "-o", name, "--core", "100"}, fd);
    ::close(fd);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> got = ReadBytes(log);
    ASSERT_EQ(got.size(), 4u + 512u);
    EXPECT_EQ(std::string(got.begin(), got.begin() + 4), "LOG\n");
    EXPECT_TRUE(StartsWithImage(std::span(got).subspan(4)));
    struct stat after;
    ASSERT_EQ(::stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the log was replaced, not appended to";
  }
}

// An output that is an input: standard input that is OUT is `set OUT -o OUT` (its tail
// kept); a flasher is not replaced by its own image; standard output that is FILE, and an
// image that is the flasher, are refused. Nothing is lost either way.
TEST_F(CliTest, AnOutputThatIsAnInputIsKnownWhateverItsName) {
  std::vector<uint8_t> tailed = Valid();
  tailed.resize(132805, 0x3C);

  // set - -o F < F: the bytes past the image stay (the runner's standard input is .stdin).
  const CliResult fromStdin = RunWithInput({"set", "-", "-o", Path(".stdin"), "--core", "100"}, tailed);
  EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
  const std::vector<uint8_t> kept = ReadBytes(Path(".stdin"));
  ASSERT_EQ(kept.size(), tailed.size());
  EXPECT_TRUE(std::equal(kept.begin() + 512, kept.end(), tailed.begin() + 512));
  EXPECT_NE(kept, tailed) << "the core clock was written";

  // set F -o - >> F.
  const std::string file = Write("f.rom", tailed);
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  CliResult r = RunWithStdout({"set", file, "-o", "-", "--core", "100"}, fd);
  ::close(fd);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("standard output is " + file + " itself; nothing written"), std::string::npos)
      << r.err;
  EXPECT_TRUE(OneErrorLine(r));
  EXPECT_EQ(ReadBytes(file), tailed);

  // extract FL -o FL, also under another name of it.
  const std::vector<uint8_t> flasher = FlasherBytes(150000, {{0x3001, MarkedValidImage(0x01, "OLD")}});
  const std::string exe = Write("winFLASH.exe", flasher);
  ASSERT_EQ(::link(exe.c_str(), Path("other-name.exe").c_str()), 0);
  for (const std::string& out : {exe, Path("other-name.exe"), Path("./winFLASH.exe")}) {
    SCOPED_TRACE(out);
    r = Run({"extract", exe, "-o", out});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("refused: it is " + exe + " itself"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(exe), flasher);
  }

  // insert FL FL.
  r = Run({"insert", exe, Path("other-name.exe")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("are one file; nothing written"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(exe), flasher);
  EXPECT_FALSE(fs::exists(exe + ".bak"));
}

// Names and values are echoed with their control characters shown, never run: an escape
// sequence in a file name cannot retitle or clear the terminal.
TEST_F(CliTest, ControlCharactersAreShownNotSentToTheTerminal) {
  const std::string name =
      "evil\x1b]0;owned\x07\xc2\x9b"
      "2J.rom";
  CliResult r = Run({"info", name});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "ferrolune-cli: 'evil\\x1B]0;owned\\x07\\x9B2J.rom': cannot open: no such file or directory\n");
  r = Run({"set", Write("valid.rom", Valid()), "-o", Path("out.rom"), "--text38", "\x1b[2J\x1b[H12345"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\\x1B[2J\\x1B[H12345"), std::string::npos) << r.err;
}

// A flasher mounted over (a bind mount of one file) cannot be replaced: insert says so in
// the words set uses, with what to do instead.
TEST_F(CliTest, AnInsertIntoAFlasherMountedOverSaysWhatToDo) {
  const std::vector<uint8_t> flasher = FlasherBytes(150000, {{0x3001, MarkedValidImage(0x01, "OLD")}});
  const std::string exe = Write("winFLASH.exe", flasher);
  const std::string other = Write("other.exe", flasher);
  if (::mount(other.c_str(), exe.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount here (needs root): " << std::strerror(errno);
  }
  const CliResult r = Run({"insert", "--no-backup", exe, Write("new.rom", MarkedValidImage(0x01, "NEW"))});
  ::umount(exe.c_str());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "ferrolune-cli: " + exe +
                       ": cannot replace: device or resource busy (the file is mounted over, so it cannot be "
                       "replaced: write to another name and copy it over)\n");
  EXPECT_EQ(ReadBytes(exe), flasher);
}

// set F -o F on a file past the 256 MiB that can be read back whole is refused: its bytes
// past the image could not all be kept.
TEST_F(CliTest, SetOverItsOwnFilePastTheLimitIsRefused) {
  const std::string file = Write("huge.rom", Valid());
  ASSERT_EQ(::truncate(file.c_str(), (off_t{256} << 20) + 1), 0);
  const CliResult r = Run({"set", file, "-o", file, "--core", "100"}, {}, 30000);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "ferrolune-cli: " + file +
                       ": it is longer than 256 MiB: its bytes past the image cannot be kept\n");
  EXPECT_EQ(fs::file_size(file), (std::uintmax_t{256} << 20) + 1);
  std::vector<uint8_t> head(512);
  std::FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fread(head.data(), 1, head.size(), f), head.size());
  std::fclose(f);
  EXPECT_EQ(head, Valid());
}

// set F -o G over a G longer than the image: refused unless --keep-tail or --drop-tail
// says what becomes of G's bytes past the image.
TEST_F(CliTest, AnotherLongerOutputIsReplacedOnlyAsAsked) {
  const std::string valid = Write("valid.rom", Valid());
  const std::vector<uint8_t> old(40000, 0x61);
  const struct {
    std::vector<std::string> option;
    int status;
    std::size_t size;
  } cases[] = {{{}, 1, 40000}, {{"--keep-tail"}, 0, 40000}, {{"--drop-tail"}, 0, 512}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.option));
    const std::string out = Write("g.rom", old);
    std::vector<std::string> args{"set", valid, "-o", out, "--core", "100"};
    args.insert(args.end(), c.option.begin(), c.option.end());
    const CliResult r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::vector<uint8_t> got = ReadBytes(out);
    ASSERT_EQ(got.size(), c.size);
    if (c.status != 0) {
      EXPECT_EQ(r.err, "ferrolune-cli: " + out +
                           ": refused: it holds 39,488 bytes after the image's 512 bytes; nothing written "
                           "(--keep-tail keeps them after the image, --drop-tail replaces the whole file)\n");
      EXPECT_EQ(got, old);
      continue;
    }
    EXPECT_TRUE(StartsWithImage(got));
    EXPECT_TRUE(std::all_of(got.begin() + 512, got.end(), [](uint8_t b) { return b == 0x61; }));
  }
  EXPECT_EQ(Run({"set", valid, "-o", Path("g.rom"), "--keep-tail", "--drop-tail"}).status, 2);
}

// The backup is a copy of its own, never another name of the flasher: a later write in
// place to the flasher leaves it as it was. A name that is the flasher itself (a hard
// link) is no backup, and a byte-for-byte copy left by an earlier run is said to be one.
TEST_F(CliTest, TheBackupIsACopyOfItsOwn) {
  const std::vector<uint8_t> flasher = FlasherBytes(150000, {{0x3001, MarkedValidImage(0x01, "OLD")}});
  const std::string exe = Write("winFLASH.exe", flasher);
  const std::string edited = Write("new.rom", MarkedValidImage(0x01, "NEW"));
  struct stat st;
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  const ino_t original = st.st_ino;
  CliResult r = Run({"insert", exe, edited});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(::stat((exe + ".bak").c_str(), &st), 0);
  EXPECT_NE(st.st_ino, original) << "the backup is the flasher's old file under a second name";
  EXPECT_EQ(st.st_nlink, 1u);

  // A hard link to the flasher under the backup's name.
  fs::remove(exe + ".bak");
  Write("winFLASH.exe", flasher);
  ASSERT_EQ(::link(exe.c_str(), (exe + ".bak").c_str()), 0);
  r = Run({"insert", exe, edited});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "ferrolune-cli: " + exe +
                       ".bak is another name of the flasher itself (a hard link), not "
                       "a copy, so the untouched flasher is kept as " +
                       exe + ".bak.1\n");
  EXPECT_EQ(ReadBytes(exe + ".bak.1"), flasher);

  // A whole copy from a run that stopped before its insert.
  fs::remove(exe + ".bak");
  fs::remove(exe + ".bak.1");
  Write("winFLASH.exe", flasher);
  Write("winFLASH.exe.bak", flasher);
  r = Run({"insert", exe, edited});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "ferrolune-cli: the untouched flasher is kept as " + exe +
                       ".bak (a copy made earlier, left as it was; this insert made no new copy)\n");
}

TEST_F(CliTest, InsertKeepsABackupOnceAndRefusesAnUnmarkedImage) {
  const std::vector<uint8_t> flasher = FlasherBytes(150000, {{0x3001, MarkedValidImage(0x01, "OLD")}});
  const std::string exe = Write("winFLASH.exe", flasher);
  const std::string edited = Write("new.rom", MarkedValidImage(0x01, "NEW"));

  CliResult r = Run({"insert", exe, edited});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("kept as " + exe + ".bak"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(exe + ".bak"), flasher);
  const std::vector<uint8_t> once = ReadBytes(exe);
  EXPECT_NE(once, flasher);

  // The second insert keeps the first backup: it holds the flasher as it first was, and
  // the words say where it is again.
  r = Run({"insert", exe, Write("newer.rom", MarkedValidImage(0x01, "NEWER"))});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "ferrolune-cli: the flasher as it was before an earlier insert is kept as " + exe +
                       ".bak (left as it was; this insert made no new copy)\n");
  EXPECT_EQ(ReadBytes(exe + ".bak"), flasher);

  // --no-backup makes none.
  fs::remove(exe + ".bak");
  EXPECT_EQ(Run({"insert", "--no-backup", exe, edited}).status, 0);
  EXPECT_FALSE(fs::exists(exe + ".bak"));

  // An image the flasher's scan would no longer find is refused; nothing is written.
  const std::vector<uint8_t> before = ReadBytes(exe);
  r = Run({"insert", exe, Write("plain.rom", Valid())});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\"VIDEO\""), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(exe), before);
  EXPECT_EQ(Run({"scan", exe}).status, 0);
}

// A flasher on a full disk: the insert fails, the flasher keeps every byte, no backup and
// no temporary file stay.
TEST_F(CliTest, AFailedInsertLeavesTheFlasherWhole) {
  ScratchMount m("size=512k");
  if (!m.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  const std::vector<uint8_t> flasher = FlasherBytes(300000, {{0x3001, MarkedValidImage(0x01, "OLD")}});
  const std::string exe = m.path("winFLASH.exe");
  WriteBytes(exe, flasher);
  m.fillSpace();
  const CliResult r = Run({"insert", exe, Write("new.rom", MarkedValidImage(0x01, "NEW"))});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no space left on device"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(exe), flasher);
  EXPECT_EQ(m.names(), std::vector<std::string>{"winFLASH.exe"});
}

TEST_F(CliTest, AnImageCutOffAtTheFlashersEndIsToldAsSuch) {
  const std::string exe = Write("cut.exe", FlasherBytes(100000, {{50000, MarkedValidImage(0x01, "CUT")}}));
  const CliResult r = Run({"scan", exe});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the image marked at offset 50000 is cut off"), std::string::npos) << r.err;
}

// A name taken by something that is not this flasher's earlier copy never turns the backup
// off: the next free name is used, and said.
TEST_F(CliTest, ABackupNameTakenBySomethingElseIsPassedOver) {
  const std::vector<uint8_t> flasher = FlasherBytes(150000, {{0x3001, MarkedValidImage(0x01, "OLD")}});
  const struct {
    const char* what;
    std::function<void(const std::string& bak)> take;
  } cases[] = {
      {"an unrelated file",
       [](const std::string& bak) {
         WriteBytes(bak, {1, 2, 3});
       }},
      {"a folder", [](const std::string& bak) { fs::create_directory(bak); }},
      {"a link to a file elsewhere",
       [this](const std::string& bak) {
         fs::create_symlink(Write("elsewhere", {9, 9}), bak);
       }},
      {"a dangling link", [](const std::string& bak) { fs::create_symlink("nowhere", bak); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string exe = Write("winFLASH.exe", flasher);
    const std::string bak = exe + ".bak";
    c.take(bak);
    CliResult r = Run({"insert", exe, Write("new.rom", MarkedValidImage(0x01, "NEW"))});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "ferrolune-cli: " + bak + " is something else, so the untouched flasher is kept as " +
                         bak + ".1\n");
    EXPECT_EQ(ReadBytes(bak + ".1"), flasher);
    EXPECT_TRUE(fs::exists(fs::symlink_status(bak))) << "what had the name is left alone";
    if (fs::is_symlink(bak) && fs::exists(bak)) {
      EXPECT_EQ(ReadBytes(Path("elsewhere")), (std::vector<uint8_t>{9, 9}));
    }
    // The next insert finds its earlier copy under the name it took.
    r = Run({"insert", exe, Write("newer.rom", MarkedValidImage(0x01, "NEWER"))});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("before an earlier insert is kept as " + bak + ".1"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(bak + ".1"), flasher);
    fs::remove_all(bak);
    fs::remove(bak + ".1");
    fs::remove(exe);
  }
  // A name too long for a backup beside it: said, and nothing written.
  const std::string longName = Write(std::string(252, 'f'), flasher);
  const CliResult r = Run({"insert", longName, Write("new.rom", MarkedValidImage(0x01, "NEW"))});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the untouched flasher cannot be kept as " + longName + ".bak: file name too long"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadBytes(longName), flasher);
}

// A read-only file or flasher is refused unless --force says otherwise.
TEST_F(CliTest, AReadOnlyFileIsWrittenOnlyWithForce) {
  const std::vector<uint8_t> image = Valid();
  const std::string rom = Write("ro.rom", image);
  const std::string exe = Write("ro.exe", FlasherBytes(150000, {{0x3001, MarkedValidImage(0x01, "OLD")}}));
  const std::vector<uint8_t> flasher = ReadBytes(exe);
  ::chmod(rom.c_str(), 0444);
  ::chmod(exe.c_str(), 0444);
  const std::string marked = Write("new.rom", MarkedValidImage(0x01, "NEW"));
  const struct {
    std::vector<std::string> args;
    std::string file;
    std::vector<uint8_t> before;
  } cases[] = {
      {{"set", rom, "-o", rom, "--core", "100"}, rom, image},
      {{"insert", exe, marked}, exe, flasher},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    CliResult r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.file + ": refused: the file is read-only; nothing written (--force"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadBytes(c.file), c.before);
    std::vector<std::string> forced = c.args;
    forced.push_back("--force");
    r = Run(forced);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadBytes(c.file), c.before);
    struct stat st;
    ASSERT_EQ(::stat(c.file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
  }
}

// A dump cut short of its length byte is damaged: not written or inserted unless asked,
// and the count of missing bytes is said.
TEST_F(CliTest, AnImageCutShortIsWrittenOnlyWhenAsked) {
  const std::vector<uint8_t> whole = MarkedValidImage(0x10, "LONG");  // 8,192 bytes
  const std::string cut = Write("cut.rom", Head(whole, 5000));
  const std::string exe = Write("fl.exe", FlasherBytes(150000, {{0x3001, MarkedValidImage(0x10, "OLD")}}));
  const std::vector<uint8_t> flasher = ReadBytes(exe);
  const std::string words = "the file holds 5,000 of the image's 8,192 bytes: 3,192 bytes are missing";
  CliResult r = Run({"set", cut, "-o", Path("out.rom")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Path("out.rom")));
  r = Run({"insert", "--no-backup", exe, cut});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(exe), flasher);

  r = Run({"set", cut, "-o", Path("out.rom"), "--allow-short"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(Path("out.rom")).size(), 8192u);
  r = Run({"insert", "--no-backup", "--allow-short", exe, cut});
  EXPECT_EQ(r.status, 0) << r.err;
}

// What is written must read back, as Open reads it, with every field as edited: an image
// whose records lie past its end, and an edit that overwrites another field, are refused.
TEST_F(CliTest, WhatIsWrittenMustReadBackWithEveryFieldAsEdited) {
  // The records past the image's 512 bytes: found in the file, gone from a 512-byte copy.
  ImageBuilder far = ValidBuilder(0x01);
  for (int i = L::kCore; i < L::kTiming + 9; ++i) far.put(i, {0x00});
  far.record(Record::CoreClock, 0x240, L::kCoreValue)
      .record(Record::MemClock, 0x250, L::kMemValue)
      .record(Record::Timing, 0x260, L::kTimingValue);
  const std::string farFile = Write("far.rom", Head(far.fixChecksum().build(), 1024));
  CliResult r = Run({"set", farFile, "-o", Path("out.rom")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("read back, the file written would not be understood (no core-clock record"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(Path("out.rom")));
  // Over itself the whole file is written, records and all.
  r = Run({"set", farFile, "-o", farFile, "--core", "100"});
  EXPECT_EQ(r.status, 0) << r.err;

  // The device byte inside the text at 0x38 (a PCI data structure at 0x32).
  ImageBuilder overlap = ValidBuilder(0x01);
  overlap.pci(0x32, 0x0028);
  ASSERT_EQ(DecodeImage(overlap.image()).at.deviceOffset, 0x38);
  const std::string overlapFile = Write("overlap.rom", Head(overlap.fixChecksum().build(), 512));
  r = Run({"set", overlapFile, "-o", Path("out.rom"), "--device", "0x28", "--text38", "Z1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      r.err.find("the device byte and the text at 0x38 share bytes: the device byte would read back as 0x5A"),
      std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(Path("out.rom")));
}

// -o /dev/stdout is standard output where the shell opened it: after ">> log" the log is
// appended to (not replaced), and into a pipe the image goes down the pipe, as with -o -.
TEST_F(CliTest, StandardOutputByItsNameIsWrittenWhereItIsOpen) {
  const std::string in = Write("in.rom", Valid());
  const std::string image = Run({"set", in, "-o", "-", "--core", "100"}).out;
  ASSERT_EQ(image.size(), 512u);
  const std::string log = Write("log", {'o', 'l', 'd', '\n'});
  struct stat before;
  ASSERT_EQ(::stat(log.c_str(), &before), 0);
  const std::string run = std::string("'") + FERROLUNE_CLI + "' set '" + in + "' -o /dev/stdout --core 100";
  ASSERT_EQ(std::system((run + " >> '" + log + "'").c_str()), 0);
  const std::vector<uint8_t> logged = ReadBytes(log);
  EXPECT_EQ(std::string(logged.begin(), logged.end()), "old\n" + image);
  struct stat after;
  ASSERT_EQ(::stat(log.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the log was replaced, not appended to";
  ASSERT_EQ(std::system((run + " | cat > '" + Path("piped") + "'").c_str()), 0);
  const std::vector<uint8_t> piped = ReadBytes(Path("piped"));
  EXPECT_EQ(std::string(piped.begin(), piped.end()), image);
}

// Two marked images where the first one's length runs over the second: an insert into the
// first that would write over the second is refused (it would undo an insert there).
TEST_F(CliTest, AnInsertThatWouldRunIntoTheOtherImageIsRefused) {
  const std::string exe = Write("two.exe", FlasherBytes(200000, {{0x8000, MarkedValidImage(0x10, "ONE")},
                                                                 {0x9000, MarkedValidImage(0x01, "TWO")}}));
  const std::vector<uint8_t> flasher = ReadBytes(exe);
  CliResult r =
      Run({"insert", "--no-backup", "--image", "1", exe, Write("long.rom", MarkedValidImage(0x10, "L"))});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("would run into the image marked at offset 0x9000"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(exe), flasher);
  // An image that ends before the other one starts goes in.
  r = Run({"insert", "--no-backup", "--image", "1", exe, Write("short.rom", MarkedValidImage(0x01, "S"))});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace ferrolune::testing
