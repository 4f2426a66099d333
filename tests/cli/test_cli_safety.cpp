// SPDX-License-Identifier: MIT
// ferrolune-cli never loses a file: writes that fail leave the old file whole, inputs that
// are no file are refused at once, concurrent edits of one file take turns, and an edit
// that would break its own image is not written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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

// Named pipes as input or output: refused at once with a message, never waited on.
TEST_F(CliTest, ANamedPipeIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0644), 0);
  const std::string valid = Write("valid.rom", Valid());
  const std::vector<std::vector<std::string>> cases = {
      {"info", "pipe"},
      {"set", "pipe", "-o", "out.rom", "--core", "100"},
      {"set", valid, "-o", "pipe", "--core", "100"},
      {"scan", "pipe"},
      {"extract", "pipe", "-o", "out.rom"},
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
    const CliResult r = Run({"set", valid, "-o", c.target, "--core", "100"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_TRUE(OneErrorLine(r));
  }
  EXPECT_EQ(ReadBytes(longName), old);
  EXPECT_EQ(ReadBytes(readOnly.path("old.rom")), old);
  EXPECT_TRUE(fs::is_symlink(Path("lb")));
  EXPECT_EQ(full.names(), std::vector<std::string>{longName.substr(full.dir().size() + 1)});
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
  ASSERT_TRUE(DecodeImage(b.image()).accepted());
  const std::string in = Write("tight.rom", image);

  const CliResult r = Run({"set", in, "-o", Path("out.rom"), "--core", "100"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the edit would make the image unreadable"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Path("out.rom")));
  // An edit that leaves the records alone still goes through.
  EXPECT_EQ(Run({"set", in, "-o", Path("out.rom"), "--mem", "95"}).status, 0);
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

  // The second insert keeps the first backup: it holds the flasher as it first was.
  r = Run({"insert", exe, Write("newer.rom", MarkedValidImage(0x01, "NEWER"))});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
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

}  // namespace
}  // namespace ferrolune::testing
