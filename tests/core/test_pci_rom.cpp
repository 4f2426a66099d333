// SPDX-License-Identifier: MIT
// Adapter ROMs through sysfs, on a stand-in tree of plain files in a temporary folder named
// by FERROLUNE_SYSFS: listing display adapters, reading a ROM with "1" written before and
// "0" after, and refusing anything that is not a PCI address or not a regular file.
#include "os/pci_rom.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/faulty_syscalls.h"
#include "support/files.h"

namespace ferrolune {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers
// compare with the expected bytes.
std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncation drops the old contents, so writing a shorter ROM over a longer one leaves no tail
// behind. The one-mebibyte test relies on this when it replaces its larger file.
void WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

// Bytes of a made-up ROM: 0x55 0xAA and a counting pattern.
std::vector<uint8_t> RomBytes(std::size_t size) {
  std::vector<uint8_t> bytes(size);
  // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, so bytes lost
  // or shifted within a block show up in a comparison.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  // Sizes 0 and 1 have no room for the two leading bytes and keep the plain pattern.
  if (size >= 2) {
    bytes[0] = 0x55;
    bytes[1] = 0xAA;
  }
  return bytes;
}

// Every write that ReadPciRom makes: the file it went to and the bytes.
struct Write {
  std::string path;
  std::string bytes;
  // Lets whole vectors of writes be compared, which checks their number, order, target and bytes
  // in one expectation.
  bool operator==(const Write&) const = default;
};
// Global because the hook receives only the arguments of write itself. It outlives each test, so
// SetUp empties it and tests that read several times clear it in between.
std::vector<Write> gWrites;
// When false, a write is recorded and reported as complete but does not reach the file.
bool gForwardWrites = true;

// Takes the place of write: it finds the file behind the descriptor through /proc, records path
// and bytes, then passes the call on or claims that all bytes were written. The claim has to be
// the full count, or the caller would see a short write.
ssize_t RecordingWrite(int fd, const void* buffer, std::size_t count) {
  char link[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // readlink adds no terminating NUL, so the string is built from the returned count. A failed
  // lookup is recorded as "?", which matches no expected path.
  const ssize_t n = ::readlink(self.c_str(), link, sizeof link - 1);
  gWrites.push_back({n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string("?"),
                     std::string(static_cast<const char*>(buffer), count)});
  return gForwardWrites ? ::write(fd, buffer, count) : static_cast<ssize_t>(count);
}

// Sets errno as well as returning -1, because the expected message takes its reason from there.
ssize_t FailingRead(int, void*, std::size_t) {
  errno = EIO;
  return -1;
}

// A return of 0 means end of file, so the very first read finds nothing, without any error.
ssize_t EmptyRead(int, void*, std::size_t) { return 0; }

// A stand-in sysfs tree, FERROLUNE_SYSFS pointing at it, and write recording switched on.
class PciRomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X characters in place.
    char templ[] = "/tmp/ferrolune-sysfs-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    root_ = templ;
    fs::create_directories(devices());
    // The old value is copied into a string before the variable is changed, because the pointer
    // from getenv may not survive setenv.
    if (const char* old = std::getenv("FERROLUNE_SYSFS")) saved_ = old;
    ::setenv("FERROLUNE_SYSFS", root_.c_str(), 1);
    gWrites.clear();
    gForwardWrites = true;
    faults_.onWrite = RecordingWrite;
  }
  void TearDown() override {
    // The hooks are removed before the cleanup, so neither recording nor a failing read set by a
    // test stays active.
    faults_.clear();
    // A variable that was set, even to an empty string, gets its value back; one that was absent
    // is removed again.
    if (saved_) {
      ::setenv("FERROLUNE_SYSFS", saved_->c_str(), 1);
    } else {
      ::unsetenv("FERROLUNE_SYSFS");
    }
    // With an error code, remove_all reports a failure there instead of throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The appended part must stay relative: a leading slash would make the operator drop root_ and
  // point at the real system path.
  fs::path devices() const { return root_ / "bus/pci/devices"; }

  // A device folder with its identity files; the ROM file only when `rom` is given.
  fs::path device(const std::string& address, const std::string& classCode, const std::string& vendor,
                  const std::string& device, std::optional<std::vector<uint8_t>> rom = std::nullopt) {
    // The pointer refers to the parameter, which lives until the call returns. A null pointer
    // stands for no ROM file, which differs from an empty one.
    return testing::WriteStandInDevice(root_, address, classCode, vendor, device, rom ? &*rom : nullptr);
  }

  fs::path root_;
  std::optional<std::string> saved_;
  testing::FaultySyscalls faults_;  // records the switch writes; a test may also fail the reads
  // Declared after faults_, so it is built later and destroyed earlier, and the installed hooks do
  // not outlast the object they belong to. Hooks assigned after this point still take effect.
  os::ScopedSyscalls faultsInstalled_{faults_};
};

// --- Addresses and the root --------------------------------------------------------------

TEST(PciAddress, Form) {
  // The device part ends at 1F and the function at 7, the limits of five and three bits. In the
  // last case \000 is one octal escape followed by a 0, so the string has the right 12 characters
  // with a NUL in place of the dot, and a length check alone would accept it.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"0000:01:00.0", true},
      {"0000:00:1f.7", true},
      {"ABCD:EF:1F.3", true},
      {"0001:ff:00.0", true},
      {"", false},
      {"0000:01:00", false},
      {"0000:01:00.0 ", false},
      {" 0000:01:00.0", false},
      {"0000:01:00.8", false},
      {"0000:01:20.0", false},
      {"000g:01:00.0", false},
      {"0000-01-00.0", false},
      {"0000:01:00.0/..", false},
      {"../../../etc", false},
      {"00000:01:00.0", false},
      {std::string("0000:01:00\0000", 12), false},
  };
  for (const auto& [address, ok] : cases) EXPECT_EQ(IsPciAddress(address), ok) << address;
}

// An empty variable counts the same as an absent one. Otherwise the root would be an empty path
// and the device folder would no longer lie below /sys.
TEST_F(PciRomTest, RootIsTheStandInOrSys) {
  EXPECT_EQ(SysfsRoot(), root_.string());
  ::setenv("FERROLUNE_SYSFS", "", 1);
  EXPECT_EQ(SysfsRoot(), "/sys");
  ::unsetenv("FERROLUNE_SYSFS");
  EXPECT_EQ(SysfsRoot(), "/sys");
}

// --- Listing ----------------------------------------------------------------------------

TEST_F(PciRomTest, ListsDisplayAdaptersOnly) {
  // The devices are created out of address order, while the expected list is sorted by address, so
  // the result must not depend on the order of creation or of the directory.
  device("0000:01:00.0", "0x030000", "0x10de", "0x0110", RomBytes(512));
  device("0000:00:02.0", "0x030200", "0x8086", "0x3e92");                 // 3D controller, no rom file
  device("0000:02:00.0", "0x020000", "0x8086", "0x1533", RomBytes(512));  // network
  device("0000:03:00.0", "0x0c0330", "0x1b21", "0x1242");                 // USB
  device("not-an-address", "0x030000", "0x10de", "0x0110", RomBytes(512));
  fs::create_directories(devices() / "0000:04:00.0");  // no class file at all
  // A FIFO named rom is not a ROM: listing must neither hang nor call it one.
  const fs::path fifoDevice = device("0000:05:00.0", "0x038000", "0x10de", "0x0020");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  ASSERT_EQ(::mkfifo((fifoDevice / "rom").c_str(), 0600), 0);
  // A class file that is a FIFO is skipped without hanging.
  fs::create_directories(devices() / "0000:06:00.0");
  ASSERT_EQ(::mkfifo((devices() / "0000:06:00.0" / "class").c_str(), 0600), 0);

  const PciAdapterList list = ListDisplayAdapters();
  ASSERT_TRUE(list.ok()) << list.error;
  // The top byte of the class decides: 0x030000, 0x030200 and 0x038000 all begin with 03 and stay,
  // 0x020000 and 0x0C0330 go. The last field tells whether a regular rom file exists, so it is
  // false for the missing one and for the FIFO.
  const std::vector<PciDisplayAdapter> expected = {
      {"0000:00:02.0", 0x8086, 0x3E92, 0x030200, false},
      {"0000:01:00.0", 0x10DE, 0x0110, 0x030000, true},
      {"0000:05:00.0", 0x10DE, 0x0020, 0x038000, false},
  };
  EXPECT_EQ(list.adapters, expected);
  // Listing must leave every ROM switch alone; only reading a ROM may write.
  EXPECT_TRUE(gWrites.empty());
}

TEST_F(PciRomTest, ListingWithoutADevicesFolderSaysWhy) {
  // Removes the devices folder and its parents but keeps the root, so the failure comes from the
  // missing folder and not from the variable.
  fs::remove_all(root_ / "bus");
  const PciAdapterList list = ListDisplayAdapters();
  EXPECT_TRUE(list.adapters.empty());
  EXPECT_EQ(list.error, "cannot list PCI devices: " + devices().string() + ": no such file or directory");
}

TEST_F(PciRomTest, MalformedIdentityFilesAreNotGuessed) {
  // The vendor lacks 0x and the device has trailing letters, so both become 0 instead of a partly
  // parsed number. The adapter is still listed because its class is readable.
  device("0000:01:00.0", "0x030000", "10de", "0x0110zz", RomBytes(16));
  device("0000:02:00.0", "0x0300", "0x10de", "0x0110");  // class 0x000300: not display
  device("0000:03:00.0", "garbage", "0x10de", "0x0110");
  const PciAdapterList list = ListDisplayAdapters();
  ASSERT_EQ(list.adapters.size(), 1u);
  EXPECT_EQ(list.adapters[0], (PciDisplayAdapter{"0000:01:00.0", 0, 0, 0x030000, true}));
}

// --- Reading ----------------------------------------------------------------------------

TEST_F(PciRomTest, ReadSwitchesTheRomOnReadsItAndSwitchesItOff) {
  const std::vector<uint8_t> rom = RomBytes(64 * 1024);
  const fs::path dir = device("0000:01:00.0", "0x030000", "0x10de", "0x0110", rom);
  // The recorded path comes from a /proc link, which is fully resolved, so the expected path has
  // to be canonical too in case the temporary folder lies behind a symlink.
  const std::string switchPath = fs::canonical(dir).string() + "/rom.switch";

  // As with the kernel's rom file, switching changes no byte of the ROM: every read gives
  // the same bytes, and the stand-in's switch is a file of its own.
  for (int time = 1; time <= 2; ++time) {
    SCOPED_TRACE(time);
    gWrites.clear();
    const PciRomRead read = ReadPciRom("0000:01:00.0");
    ASSERT_TRUE(read.ok()) << read.error;
    // Switching off has an error of its own, so a ROM that was read well can still be returned
    // when only the last step fails.
    EXPECT_TRUE(read.disableError.empty()) << read.disableError;
    EXPECT_FALSE(read.cut);
    // Exactly two writes, on before off, each ending in a newline.
    EXPECT_EQ(gWrites, (std::vector<Write>{{switchPath, "1\n"}, {switchPath, "0\n"}}));
    EXPECT_EQ(read.bytes, rom);
    EXPECT_EQ(ReadAll(dir / "rom"), rom);
    // The file holds only the second value, so the 0 replaced the 1 and was not appended to it.
    const std::vector<uint8_t> off = ReadAll(dir / "rom.switch");
    EXPECT_EQ(std::string(off.begin(), off.end()), "0\n");
  }
}

// File names are case-sensitive on Linux, so 0A has to be lowered to 0a before the path is built.
// Otherwise the folder would not be found.
TEST_F(PciRomTest, UppercaseAddressReadsTheLowercaseFolder) {
  device("0000:0a:00.0", "0x030000", "0x10de", "0x0110", RomBytes(1024));
  gForwardWrites = false;
  const PciRomRead read = ReadPciRom("0000:0A:00.0");
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.bytes, RomBytes(1024));
}

TEST_F(PciRomTest, ReadStopsAtOneMebibyte) {
  // Ten bytes over the limit: the read still succeeds and returns the first kMaxPciRomBytes bytes,
  // with cut set to say that more followed.
  const std::vector<uint8_t> rom = RomBytes(kMaxPciRomBytes + 10);
  device("0000:01:00.0", "0x030000", "0x10de", "0x0110", rom);
  gForwardWrites = false;
  const PciRomRead read = ReadPciRom("0000:01:00.0");
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_TRUE(read.cut);
  ASSERT_EQ(read.bytes.size(), kMaxPciRomBytes);
  EXPECT_TRUE(std::equal(read.bytes.begin(), read.bytes.end(), rom.begin()));

  // Exactly one mebibyte is whole.
  WriteAll(devices() / "0000:01:00.0" / "rom", RomBytes(kMaxPciRomBytes));
  // A full buffer alone does not mean a cut ROM; cut depends on whether at least one more byte
  // follows the limit.
  const PciRomRead exact = ReadPciRom("0000:01:00.0");
  EXPECT_FALSE(exact.cut);
  EXPECT_EQ(exact.bytes.size(), kMaxPciRomBytes);
}

TEST_F(PciRomTest, FailedReadStillSwitchesTheRomOff) {
  const fs::path dir = device("0000:01:00.0", "0x030000", "0x10de", "0x0110", RomBytes(4096));
  const std::string switchPath = fs::canonical(dir).string() + "/rom.switch";
  struct Case {
    std::string name;
    ssize_t (*read)(int, void*, std::size_t);
    std::string error;
  };
  const std::vector<Case> cases = {
      {"an input/output error", FailingRead,
       "cannot read the ROM of 0000:01:00.0: reading " + dir.string() + "/rom: input/output error"},
      {"no bytes at all", EmptyRead,
       "the ROM of 0000:01:00.0 gave no bytes (" + dir.string() + "/rom is empty)"},
  };
  for (const Case& c : cases) {
    gWrites.clear();
    // Replaces only the read hook. The write hook from SetUp stays in place, so both switch writes
    // are still recorded.
    faults_.onRead = c.read;
    const PciRomRead read = ReadPciRom("0000:01:00.0");
    EXPECT_FALSE(read.ok()) << c.name;
    // The message names the path as built from the root, not the resolved one, which is why it
    // uses dir where the recorded writes use switchPath.
    EXPECT_EQ(read.error, c.error) << c.name;
    EXPECT_TRUE(read.bytes.empty()) << c.name;
    // The off write has to follow a failed read as well, or the device would be left with its ROM
    // switched on.
    EXPECT_EQ(gWrites, (std::vector<Write>{{switchPath, "1\n"}, {switchPath, "0\n"}})) << c.name;
  }
}

TEST_F(PciRomTest, RefusedBeforeAnythingIsWritten) {
  device("0000:01:00.0", "0x030000", "0x10de", "0x0110");  // no rom file
  const fs::path fifoDir = device("0000:02:00.0", "0x030000", "0x10de", "0x0110");
  ASSERT_EQ(::mkfifo((fifoDir / "rom").c_str(), 0600), 0);
  const fs::path dirRom = device("0000:03:00.0", "0x030000", "0x10de", "0x0110");
  // A folder named rom exists, so a check for existence alone would let it through; the type has
  // to be checked.
  fs::create_directories(dirRom / "rom");
  // A rom that is a symlink to a file elsewhere: that file must stay untouched.
  const fs::path elsewhere = root_ / "elsewhere.bin";
  WriteAll(elsewhere, RomBytes(512));
  const fs::path linkDir = device("0000:04:00.0", "0x030000", "0x10de", "0x0110");
  // Following this link would write the switch text into the target, so the link itself must be
  // examined, not the file it leads to.
  fs::create_symlink(elsewhere, linkDir / "rom");
  // A device "folder" that is a plain file.
  WriteText(devices() / "0000:05:00.0", "x");

  const std::string d = devices().string();
  // Each kind of refusal has its own message: malformed address, missing device, device that is no
  // folder, missing ROM and ROM of the wrong type. The newline in a bad address is shown as \x0A,
  // which keeps the message on one line.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0000:01:00.0", "PCI device 0000:01:00.0 has no rom file: the system exposes no ROM for it"},
      {"0000:02:00.0",
       "cannot switch on the ROM of 0000:02:00.0: " + d + "/0000:02:00.0/rom is not a regular file; refused"},
      {"0000:03:00.0",
       "cannot switch on the ROM of 0000:03:00.0: " + d + "/0000:03:00.0/rom is not a regular file; refused"},
      {"0000:04:00.0",
       "cannot switch on the ROM of 0000:04:00.0: " + d + "/0000:04:00.0/rom is not a regular file; refused"},
      {"0000:05:00.0", "no PCI device 0000:05:00.0 (" + d + "/0000:05:00.0 is not a folder)"},
      {"0000:09:00.0", "no PCI device 0000:09:00.0 (" + d + "/0000:09:00.0 does not exist)"},
      {"../../../tmp",
       "\"../../../tmp\" is not a PCI address of the form DDDD:BB:DD.F (for "
       "example 0000:01:00.0)"},
      {"0000:01:00.0/../../0000:01:00.0",
       "\"0000:01:00.0/../../0000:01:00.0\" is not a PCI "
       "address of the form DDDD:BB:DD.F (for example "
       "0000:01:00.0)"},
      {std::string("0000:01:00.\n", 12),
       "\"0000:01:00.\\x0A\" is not a PCI address of the "
       "form DDDD:BB:DD.F (for example 0000:01:00.0)"},
      {"", "\"\" is not a PCI address of the form DDDD:BB:DD.F (for example 0000:01:00.0)"},
  };
  for (const auto& [address, error] : cases) {
    const PciRomRead read = ReadPciRom(address);
    EXPECT_EQ(read.error, error) << address;
    EXPECT_TRUE(read.bytes.empty()) << address;
    // Nothing was switched on, so there is nothing to switch off and no second error to report.
    EXPECT_TRUE(read.disableError.empty()) << address;
  }
  // Checked once after the loop, so it covers all the refused addresses together.
  EXPECT_TRUE(gWrites.empty());
  EXPECT_EQ(ReadAll(elsewhere), RomBytes(512));
}

}  // namespace
}  // namespace ferrolune
