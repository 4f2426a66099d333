// SPDX-License-Identifier: MIT
// Opening and saving BIOS files and reading the adapter ROM, as the user does it.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QLabel>

#include "app/bios_files.h"
#include "app/document.h"
#include "app/panel_codec.h"
#include "core/fields.h"
#include "core/layout.h"
#include "os/pci_rom.h"
#include "support/bmp_builder.h"
#include "support/files.h"
#include "support/scratch_fs.h"
#include "ui_support.h"

namespace ferrolune::testing {
namespace {

namespace fs = std::filesystem;
using L = ValidLayout;
const std::string kWriteError = "File write error!";

class Files : public ShellTest {
 protected:
  void Open(const std::string& p) {
    dialogs.choose(p);
    UserClick(mp, MAIN_OPEN);
  }
  void Save(const std::string& p) {
    dialogs.choose(p);
    UserClick(mp, MAIN_SAVE);
  }
  void OpenValid(uint8_t lengthByte = 0x01) {
    WriteFile(path("valid.bin"), ValidImage(lengthByte));
    dialogs.messages.clear();
    Open(path("valid.bin"));
    ASSERT_TRUE(dialogs.messages.empty());
    ASSERT_TRUE(ImageDecoded);
  }
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().find(".ferrolune-") != std::string::npos)
        names.push_back(e.path().string());
    return names;
  }
};

TEST_F(Files, OpenAsksWithTheBiosFileDialog) {
  dialogs.cancel();
  UserClick(mp, MAIN_OPEN);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  const auto& r = dialogs.requests[0];
  EXPECT_EQ(r.defaultDirectory, "");
  EXPECT_EQ(r.defaultPattern, "*.bin");
  EXPECT_EQ(r.fileTypeList, "*.bin;*.rom");
  EXPECT_EQ(r.title, "Open BIOS file");
  EXPECT_EQ(r.buttonKind, VAL_LOAD_BUTTON);
  EXPECT_EQ(std::make_tuple(r.restrictDirectory, r.restrictExtension, r.allowCancel, r.allowMakeDirectory),
            std::make_tuple(0, 0, 1, 0));
}

TEST_F(Files, OpenReadsAtMostTheBufferAndFillsTheRestWithFF) {
  struct Case {
    const char* what;
    std::size_t fileSize;
  } cases[] = {{"40,000 bytes", 40000}, {"100,000 bytes", 100000}, {"65,536 bytes", 65536}};
  for (const Case& c : cases) {
    std::vector<uint8_t> file = ValidImage(0x01);
    file.resize(c.fileSize, 0x00);
    for (std::size_t i = 512; i < c.fileSize; ++i) file[i] = static_cast<uint8_t>(i * 7);
    WriteFile(path("f.bin"), file);
    dialogs.messages.clear();
    Open(path("f.bin"));
    EXPECT_TRUE(dialogs.messages.empty()) << c.what;
    const std::size_t read = std::min<std::size_t>(c.fileSize, sizeof buff);
    EXPECT_EQ(std::memcmp(buff, file.data(), read), 0) << c.what;
    EXPECT_TRUE(std::all_of(buff + read, buff + sizeof buff, [](uint8_t b) { return b == 0xFF; })) << c.what;
    EXPECT_EQ(bufsize, 512);
  }
}

TEST_F(Files, AFileThatIsNotAnImageIsNotUnderstood) {
  ImageBuilder noRecords(0x01);
  noRecords.signature().pci(0x40, 0x0028);
  // The popup's words, then the reason on a line of its own, as the command-line tool says it.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"empty", {}, "no 0x55 0xAA signature at offset 0: the file is empty"},
      {"signature bytes swapped",
       {0xAA, 0x55, 0x01},
       "no 0x55 0xAA signature at offset 0: the image starts 0xAA 0x55"},
      {"signature, but the decoder rejects it", noRecords.build(),
       "no core-clock record (bytes 79 00 05 68 00) in the searched 0x80\u20130x3FF or anywhere else in the "
       "65,536 bytes"},
  };
  for (const Case& c : cases) {
    OpenValid();
    dialogs.messages.clear();
    WriteFile(path("bad.bin"), c.bytes);
    Open(path("bad.bin"));
    EXPECT_EQ(dialogs.messages,
              std::vector<std::string>{"I don't understand bad.bin :(\n" + std::string(c.reason)})
        << c.what;
    EXPECT_EQ(dialogs.messageTitles, std::vector<std::string>(dialogs.messageTitles.size(), "")) << c.what;
    EXPECT_FALSE(ImageDecoded) << c.what;
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), buff)) << c.what << ": its bytes stay in buff";
  }
  EXPECT_TRUE(std::all_of(buff + 512, buff + sizeof buff, [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(Files, ACancelledOpenOrAnUnreadableChoiceChangesNothing) {
  OpenValid();
  const std::vector<uint8_t> before(buff, buff + sizeof buff);
  dialogs.messages.clear();
  dialogs.cancel();
  UserClick(mp, MAIN_OPEN);
  Open(path("does-not-exist.bin"));  // removed between the dialog and the read
  Open(dir.string());                // a folder
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(std::vector<uint8_t>(buff, buff + sizeof buff), before);
  EXPECT_TRUE(ImageDecoded);
  EXPECT_EQ(os::OpenDescriptorCount(), 0);
}

TEST_F(Files, AReadErrorIsNotUnderstoodAndTheFileIsClosed) {
  WriteFile(path("valid.bin"), ValidImage());
  faults.onRead = [](int, void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  Open(path("valid.bin"));
  EXPECT_EQ(dialogs.messages,
            std::vector<std::string>{"Cannot read " + path("valid.bin") + ": input/output error."});
  EXPECT_EQ(os::OpenDescriptorCount(), 0);
  EXPECT_FALSE(ImageDecoded);
}

// Saved over another file that holds more than the image, the bytes past the image are
// asked about: kept after the image (the first choice), the whole file replaced, or nothing
// written. Also the file the image was opened from, once a Save As has moved the image to
// another name.
TEST_F(Files, SaveOverALongerFileAsksWhetherToKeepItsTail) {
  const auto Status = [] { return Widget<QLabel>(mp, MAIN_STATUS)->text().toStdString(); };
  const struct {
    int answer;  // the choice's index, -1 for Cancel
    std::size_t size;
  } cases[] = {{-1, 100000}, {0, 100000}, {1, 32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    OpenValid(0x40);
    WriteFile(path("out.bin"), std::vector<uint8_t>(100000, 0x77));
    dialogs.requests.clear();
    dialogs.choices.clear();
    dialogs.choiceAnswers = {c.answer};
    Save(path("out.bin"));
    EXPECT_TRUE(dialogs.messages.empty());
    ASSERT_EQ(dialogs.choices.size(), 1u);
    EXPECT_NE(
        dialogs.choices[0].text.find("out.bin holds 67,232 bytes after the 32,768 bytes the image takes"),
        std::string::npos)
        << dialogs.choices[0].text;
    EXPECT_EQ(dialogs.choices[0].items, (std::vector<std::string>{"Keep the 67,232 bytes after the image",
                                                                  "Replace the whole file with the image"}));
    const std::vector<uint8_t> saved = ReadFile(path("out.bin"));
    ASSERT_EQ(saved.size(), c.size);
    if (c.answer < 0) {
      EXPECT_EQ(saved, std::vector<uint8_t>(100000, 0x77));
      EXPECT_NE(Status().find("Save cancelled"), std::string::npos) << Status();
      continue;
    }
    EXPECT_EQ(std::memcmp(saved.data(), buff, 32768), 0);
    EXPECT_EQ(ByteSum(saved.data(), 32768), 0);
    EXPECT_TRUE(std::all_of(saved.begin() + 32768, saved.end(), [](uint8_t b) { return b == 0x77; }));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const auto& r = dialogs.requests[0];
    EXPECT_EQ(r.defaultDirectory, path("valid.bin")) << "the last path chosen";
    EXPECT_EQ(r.defaultPattern, "*.bin");
    EXPECT_EQ(r.fileTypeList, "*.bin;*.rom");
    EXPECT_EQ(r.title, "Save BIOS file");
    EXPECT_EQ(r.buttonKind, VAL_SAVE_BUTTON);
    EXPECT_EQ(std::make_tuple(r.restrictDirectory, r.restrictExtension, r.allowCancel, r.allowMakeDirectory),
              std::make_tuple(0, 0, 1, 1));
    EXPECT_TRUE(Leftovers().empty());
  }

  // Opened from a 40,000-byte file, saved as a copy, then saved back under the first name.
  std::vector<uint8_t> file = ValidImage(0x10);
  file.resize(40000, 0x5A);
  WriteFile(path("long.rom"), file);
  Open(path("long.rom"));
  ASSERT_TRUE(ImageDecoded);
  dialogs.choices.clear();
  dialogs.choiceAnswers.clear();
  Save(path("copy.rom"));
  EXPECT_TRUE(dialogs.choices.empty());
  Save(path("long.rom"));
  ASSERT_EQ(dialogs.choices.size(), 1u) << "asked before the bytes past the image are touched";
  EXPECT_EQ(ReadFile(path("long.rom")), file);
  EXPECT_NE(Status().find("the 31,808 bytes after it are kept"), std::string::npos) << Status();
}

// While another program holds the file's lock, Save says whom it waits for at once and
// can be cancelled (the file left as it was); once the lock is free it saves.
TEST_F(Files, SaveWaitingForAnotherProgramSaysSoAndCanBeCancelled) {
  OpenValid();
  const std::vector<uint8_t> before = ReadFile(path("valid.bin"));
  const int held = ::open(path("valid.bin").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  SetCtrlVal(mp, MAIN_CORECLK, 120.0);
  EncodeEdit(MAIN_CORECLK);
  const auto status = [] { return Widget<QLabel>(mp, MAIN_STATUS)->text().toStdString(); };

  int calls = 0;
  dialogs.onWait = [&](long long) { return ++calls < 3; };
  Save(path("valid.bin"));
  EXPECT_EQ(dialogs.waits, std::vector<std::string>{"Waiting for another program to finish with " +
                                                    path("valid.bin") + "…"});
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(ReadFile(path("valid.bin")), before);
  EXPECT_EQ(status(), "Save cancelled: " + path("valid.bin") + " was left as it is.");
  EXPECT_TRUE(dialogs.messages.empty());

  // The other program finishes while the message shows.
  dialogs.onWait = [&](long long) {
    ::flock(held, LOCK_UN);
    return true;
  };
  Save(path("valid.bin"));
  EXPECT_EQ(dialogs.waits.size(), 2u);
  EXPECT_NE(ReadFile(path("valid.bin")), before);
  EXPECT_FALSE(dialogs.waitShown) << "the message is taken away";
  ::close(held);
}

TEST_F(Files, SaveKeepsPermissionsAndFollowsALink) {
  OpenValid();
  WriteFile(path("target.bin"), {1, 2, 3});
  ::chmod(path("target.bin").c_str(), 0640);
  fs::create_symlink(path("target.bin"), path("link.bin"));
  Save(path("link.bin"));
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_TRUE(fs::is_symlink(path("link.bin")));
  EXPECT_EQ(ReadFile(path("target.bin")).size(), 512u);
  struct stat st;
  ASSERT_EQ(::stat(path("target.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Whatever goes wrong, the old file keeps every byte and no temporary file stays behind.
TEST_F(Files, AFailedSaveLeavesTheOldFileAsItWas) {
  using Inject = void (*)(FaultySyscalls&);
  struct Case {
    const char* what;
    Inject inject;
  } cases[] = {
      {"a short write",
       [](FaultySyscalls& f) {
         f.onWrite = [](int, const void*, size_t n) -> ssize_t { return n > 100 ? 100 : 0; };
       }},
      {"a full disk",
       [](FaultySyscalls& f) {
         f.onWrite = [](int, const void*, size_t) -> ssize_t {
           errno = ENOSPC;
           return -1;
         };
       }},
      {"a failed flush",
       [](FaultySyscalls& f) {
         f.onFsync = [](int) {
           errno = EIO;
           return -1;
         };
       }},
      {"a failed rename",
       [](FaultySyscalls& f) {
         f.onRename = [](const char*, const char*) {
           errno = EXDEV;
           return -1;
         };
       }},
  };
  const std::vector<uint8_t> old(1000, 0x42);
  for (const Case& c : cases) {
    OpenValid();
    WriteFile(path("old.bin"), old);
    dialogs.messages.clear();
    c.inject(faults);
    Save(path("old.bin"));
    faults.clear();
    EXPECT_EQ(FirstLines(dialogs.messages), std::vector<std::string>{kWriteError}) << c.what;
    EXPECT_EQ(ReadFile(path("old.bin")), old) << c.what;
    EXPECT_TRUE(Leftovers().empty()) << c.what;
    EXPECT_EQ(os::OpenDescriptorCount(), 0) << c.what;
  }
}

TEST_F(Files, ADeviceIsWrittenDirectlyAndARegularFileNeverInPlace) {
  OpenValid();
  Save("/dev/full");
  EXPECT_EQ(dialogs.messages,
            std::vector<std::string>{std::string(kWriteError) +
                                     "\n/dev/full: no space left on device; nothing was changed."});
  EXPECT_TRUE(fs::is_character_file("/dev/full"));

  // Where no new file can be made beside it, the old file is not written in place: the
  // save fails, says that the folder refused the new file, and the file keeps every byte.
  const std::vector<uint8_t> old(700, 0x42);
  WriteFile(path("kept.bin"), old);
  dialogs.messages.clear();
  faults.onOpen = [](const char* p, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return ::open(p, flags, mode);
  };
  faults.onMkostemp = [](char*, int) {
    errno = EACCES;
    return -1;
  };
  Save(path("kept.bin"));
  // A new file in that folder: the folder is named, and there is no old file to explain.
  Save(path("new.bin"));
  faults.clear();
  const std::vector<std::string> expected{
      std::string(kWriteError) + "\n" + path("kept.bin") + ": cannot create a new file in " + dir.string() +
          ": permission denied (the file is replaced by a new one written beside "
          "it, so its folder must be writable); nothing was changed.",
      std::string(kWriteError) + "\n" + path("new.bin") + ": cannot create a new file in " + dir.string() +
          ": permission denied; nothing was changed."};
  EXPECT_EQ(dialogs.messages, expected);
  EXPECT_EQ(ReadFile(path("kept.bin")), old);
  EXPECT_FALSE(fs::exists(path("new.bin")));
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(Files, SaveWritesOnlyAnUnderstoodImage) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;  // opened first; empty: nothing loaded at all
  } cases[] = {
      {"nothing loaded yet", {}},
      {"a file without the signature", {0x00, 0x01, 0x02}},
      {"a file the decoder rejects",
       [] {
         ImageBuilder b(0x01);
         b.signature();
         return b.build();
       }()},
  };
  for (const Case& c : cases) {
    if (!c.file.empty()) {
      WriteFile(path("in.bin"), c.file);
      Open(path("in.bin"));
    }
    dialogs.messages.clear();
    dialogs.requests.clear();
    UserClick(mp, MAIN_SAVE);
    EXPECT_TRUE(dialogs.requests.empty()) << c.what << ": no dialog";
    ASSERT_EQ(dialogs.messages.size(), 1u) << c.what;
    EXPECT_NE(dialogs.messages[0].find("no image to save"), std::string::npos) << c.what;
    EXPECT_EQ(dialogs.messageTitles.back(), "");
  }
}

TEST_F(Files, ACancelledSaveEndsSilentlyAndAFailedDialogSaysWriteError) {
  OpenValid();
  dialogs.cancel();
  UserClick(mp, MAIN_SAVE);
  EXPECT_TRUE(dialogs.messages.empty());
  dialogs.fail();
  UserClick(mp, MAIN_SAVE);
  EXPECT_EQ(FirstLines(dialogs.messages), std::vector<std::string>{kWriteError});
}

TEST_F(Files, TheAdapterRomIsReadFromPhysicalMemory) {
  const unsigned long kRom = 0xC0000;
  struct Case {
    const char* what;
    long standInSize;          // -1: no stand-in file at all
    std::vector<uint8_t> rom;  // placed at 0xC0000
    bool decoded;
    const char* message;  // nullptr: silent
  } cases[] = {
      {"a whole ROM", kRom + 65536, ValidImage(0x40), true, nullptr},
      // A read that delivers nothing changes nothing: the whole ROM read above stays.
      {"a stand-in that ends before 0xC0000", 1000, {}, true, "ends before physical address 0xC0000"},
      {"no stand-in file", -1, {}, true, "does not exist"},
      {"a ROM without the signature", kRom + 65536,
       [] {
         auto v = ValidImage();
         v[0] = v[1] = 0;
         return v;
       }(),
       true, nullptr},
      {"a stand-in that ends 600 bytes in", kRom + 600, ValidImage(0x01), true,
       "only 600 of 65,536 bytes arrived; the rest reads as 0xFF"},
      // Not understood is said, with the reason (the capture has always been silent here).
      {"bytes that do not decode", kRom + 65536, std::vector<uint8_t>(4096, 0x00), false,
       "I don't understand the adapter ROM :(\nno PCI data structure with vendor 0x10DE"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> before(buff, buff + sizeof buff);
    std::vector<uint8_t> memory;
    if (c.standInSize >= 0) {
      memory.assign(static_cast<std::size_t>(c.standInSize), 0x00);
      for (std::size_t i = 0; i < c.rom.size() && kRom + i < memory.size(); ++i) memory[kRom + i] = c.rom[i];
      WriteFile(path("physmem"), memory);
    } else {
      fs::remove(path("physmem"));
    }
    setenv("FERROLUNE_PHYSMEM", path("physmem").c_str(), 1);
    dialogs.messages.clear();
    UserClick(mp, MAIN_READROM);
    unsetenv("FERROLUNE_PHYSMEM");
    EXPECT_EQ(ImageDecoded, c.decoded) << c.what;
    if (c.message == nullptr) {
      EXPECT_TRUE(dialogs.messages.empty()) << c.what;
    } else {
      ASSERT_EQ(dialogs.messages.size(), 1u) << c.what;
      EXPECT_NE(dialogs.messages[0].find(c.message), std::string::npos) << dialogs.messages[0];
    }
    // Bytes the read did not deliver stay 0xFF.
    const std::size_t delivered =
        memory.size() > kRom ? std::min<std::size_t>(memory.size() - kRom, 65536) : 0;
    if (delivered == 0) {
      EXPECT_TRUE(std::equal(before.begin(), before.end(), buff)) << c.what;
      continue;
    }
    EXPECT_TRUE(std::equal(buff, buff + delivered, memory.begin() + (delivered ? kRom : 0))) << c.what;
    EXPECT_TRUE(std::all_of(buff + delivered, buff + sizeof buff, [](uint8_t b) { return b == 0xFF; }))
        << c.what;
  }
}

// --- adapter ROMs that Linux offers through sysfs ---------------------------------------

// In the test's stand-in sysfs tree: an NVIDIA adapter with a ROM that decodes (core clock
// 200.00 MHz, where the ROM in physical memory says 143.17), an Intel adapter without a
// ROM, and a network card with one. The choice offers physical memory and the NVIDIA one.
class AdapterRoms : public Files {
 protected:
  static constexpr char kNvidia[] = "0000:01:00.0";
  void SetUp() override {
    Files::SetUp();
    Device(kNvidia, "0x030000", "0x10de", "0x0028", &rom);
    Device("0000:00:02.0", "0x030000", "0x8086", "0x3e92", nullptr);
    Device("0000:03:00.0", "0x020000", "0x8086", "0x1533", &rom);
    std::vector<uint8_t> memory(0xC0000 + 65536, 0x00);
    const std::vector<uint8_t> image = ValidImage(0x40);
    std::copy(image.begin(), image.end(), memory.begin() + 0xC0000);
    WriteFile(path("physmem"), memory);
    setenv("FERROLUNE_PHYSMEM", path("physmem").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("FERROLUNE_PHYSMEM");
    Files::TearDown();
  }
  void Device(const std::string& address, const std::string& cls, const std::string& vendor,
              const std::string& device, const std::vector<uint8_t>* romBytes) {
    WriteStandInDevice(dir / "sys", address, cls, vendor, device, romBytes);
  }
  std::string RomFile() const { return path(std::string("sys/bus/pci/devices/") + kNvidia + "/rom"); }
  // The user reads the adapter ROM and answers the choice with `answer`.
  void ReadRom(int answer) {
    dialogs.choices.clear();
    dialogs.messages.clear();
    dialogs.choiceAnswers.push_back(answer);
    UserClick(mp, MAIN_READROM);
  }
  std::string Title() const { return PanelWindow(mp)->windowTitle().toStdString(); }
  std::string Status() { return Widget<QLabel>(mp, MAIN_STATUS)->text().toStdString(); }
  std::vector<uint8_t> Buff() const { return std::vector<uint8_t>(buff, buff + sizeof buff); }
  // A write hook under which writing "STATE\n" to a ROM ('0' off, '1' on) fails.
  template <char kState>
  static ssize_t FailSwitching(int fd, const void* b, size_t n) {
    const char state[2] = {kState, '\n'};
    if (n == 2 && std::memcmp(b, state, 2) == 0) {
      errno = EIO;
      return -1;
    }
    return ::write(fd, b, n);
  }

  std::vector<uint8_t> rom =
      ValidBuilder(0x40).record(Record::CoreClock, L::kCore, 20000).fixChecksum().build();
};

TEST_F(AdapterRoms, TheChoiceOffersPhysicalMemoryAndEachAdapterWithARom) {
  OpenValid();
  const std::vector<uint8_t> before = Buff();
  struct Case {
    const char* what;
    int answer;
    std::string title, status;
    double coreMhz;
  } cases[] = {
      {"Cancel changes nothing", -1, "valid.bin \u2014 Ferrolune",
       "Read adapter ROM cancelled: nothing was read.", 143.17},
      {"physical memory reads as before", 0, "adapter ROM \u2014 Ferrolune",
       "Opened adapter ROM: 32,768 bytes.", 143.17},
      {"the adapter's ROM", 1, "ROM of 0000:01:00.0 \u2014 Ferrolune",
       "Opened ROM of 0000:01:00.0: 32,768 bytes.", 200.00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadRom(c.answer);
    ASSERT_EQ(dialogs.choices.size(), 1u);
    EXPECT_EQ(dialogs.choices[0].title, "Read adapter ROM");
    EXPECT_EQ(dialogs.choices[0].items,
              (std::vector<std::string>{"Physical memory at 0xC0000", "0000:01:00.0  NVIDIA 10DE:0028"}));
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front();
    EXPECT_EQ(Title(), c.title);
    EXPECT_EQ(Status(), c.status);
    EXPECT_TRUE(ImageDecoded);
    EXPECT_NEAR(number(MAIN_CORECLK), c.coreMhz, 0.001);
    if (c.answer < 0) {
      EXPECT_EQ(Buff(), before);
    }
  }
}

TEST_F(AdapterRoms, AnAdaptersRomIsDecodedAsReadAndSaysWhatTheUserShouldKnow) {
  // Switching the ROM on and off changes none of its bytes.
  const auto asRead = [](std::vector<uint8_t> bytes) { return bytes; };
  std::vector<uint8_t> chain = rom;
  chain.resize(131072, 0x5A);
  std::vector<uint8_t> huge = rom;
  huge.resize(kMaxPciRomBytes + 1, 0x5A);
  struct Case {
    const char* what;
    std::vector<uint8_t> romBytes;
    bool disableFails;
    bool decoded;
    std::vector<std::string> messages;
  } cases[] = {
      {"a ROM that decodes", rom, false, true, {}},
      {"a chain longer than the buffer",
       chain,
       false,
       true,
       {"Note: the ROM of 0000:01:00.0 holds 131,072 bytes; only the first 65,536 bytes are in the editor."}},
      {"more than is ever read",
       huge,
       false,
       true,
       {"Note: the ROM of 0000:01:00.0 holds more than 1,048,576 bytes; only the first 65,536 bytes are in "
        "the editor."}},
      {"a ROM that ends inside its image",
       Head(rom, 600),
       false,
       true,
       {"Note: the ROM of 0000:01:00.0 gave 600 of the image's 32,768 bytes; the rest reads as 0xFF."}},
      {"bytes that do not decode",
       std::vector<uint8_t>(4096, 0x00),
       false,
       false,
       {"I don't understand the ROM of 0000:01:00.0 :(\nno PCI data structure with vendor 0x10DE"}},
      {"a ROM left switched on",
       rom,
       true,
       true,
       {"Note: cannot switch off the ROM of 0000:01:00.0: writing " + RomFile() + ".switch" +
        ": input/output error; the bytes read are good."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(RomFile(), c.romBytes);
    if (c.disableFails) faults.onWrite = FailSwitching<'0'>;
    ReadRom(1);
    faults.clear();
    EXPECT_EQ(ImageDecoded, c.decoded);
    EXPECT_EQ(dialogs.messages, c.messages);
    EXPECT_EQ(Title(), std::string("ROM of 0000:01:00.0") + (c.decoded ? "" : " (not understood)") +
                           " \u2014 Ferrolune");
    // The buffer holds what was read, 0xFF beyond it.
    std::vector<uint8_t> expected = asRead(c.romBytes);
    expected.resize(sizeof buff, 0xFF);
    EXPECT_EQ(Buff(), expected);
  }
}

TEST_F(AdapterRoms, ARomThatCannotBeReadLeavesTheImageAsItWas) {
  ssize_t (*const failRomReads)(int, void*, size_t) = [](int fd, void* b, size_t n) -> ssize_t {
    const fs::path file = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
    if (file.filename() == "rom") {
      errno = EIO;
      return -1;
    }
    return ::read(fd, b, n);
  };
  struct Case {
    const char* what;
    std::function<void()> spoil;
    std::string why;
  } cases[] = {
      {"reading fails", [&] { faults.onRead = failRomReads; },
       "reading " + RomFile() + ": input/output error"},
      {"switching it on fails", [&] { faults.onWrite = FailSwitching<'1'>; },
       "cannot switch on the ROM of 0000:01:00.0: writing " + RomFile() + ".switch: input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenValid();
    const std::vector<uint8_t> before = Buff();
    const std::string text = "Cannot read the ROM of 0000:01:00.0: " + c.why + ".";
    c.spoil();
    ReadRom(1);
    faults.clear();
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{text});
    EXPECT_EQ(Status(), text);
    EXPECT_EQ(Buff(), before);
    EXPECT_TRUE(ImageDecoded);
    EXPECT_EQ(Title(), "valid.bin \u2014 Ferrolune");
  }
}

TEST_F(AdapterRoms, WithoutAnAdaptersRomNothingIsAskedAndPhysicalMemoryIsRead) {
  struct Case {
    const char* what;
    std::function<void()> take;
  } cases[] = {
      {"the adapter's ROM gone", [&] { fs::remove(RomFile()); }},
      {"no sysfs tree at all", [&] { fs::remove_all(dir / "sys"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenValid();
    c.take();
    dialogs.messages.clear();
    UserClick(mp, MAIN_READROM);
    EXPECT_TRUE(dialogs.choices.empty());
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(Title(), "adapter ROM \u2014 Ferrolune");
    EXPECT_EQ(Status(), "Opened adapter ROM: 32,768 bytes.");
  }
}

// Saved back over the file it came from, a file longer than its image keeps every byte
// past the image; saved over another file, it holds exactly the image.
TEST_F(Files, SaveOverItsOwnFileKeepsTheBytesPastTheImage) {
  std::vector<uint8_t> file = Head(ValidImage(0x10), 8192);
  for (int i = 0; i < 40000 - 8192; ++i) file.push_back(static_cast<uint8_t>(i % 251));
  WriteFile(path("long.bin"), file);
  const auto status = [] { return Widget<QLabel>(mp, MAIN_STATUS)->text().toStdString(); };
  Open(path("long.bin"));
  ASSERT_TRUE(ImageDecoded);
  EXPECT_EQ(status(), "Opened " + path("long.bin") +
                          ": 8,192 bytes; the file holds 31,808 bytes after the image, which Save keeps.");
  UserType(mp, MAIN_CORECLK, "150");
  Save(path("long.bin"));
  EXPECT_EQ(status(),
            "Saved the 8,192-byte image into " + path("long.bin") + "; the 31,808 bytes after it are kept.");
  const std::vector<uint8_t> saved = ReadFile(path("long.bin"));
  ASSERT_EQ(saved.size(), 40000u);
  EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.begin() + 8192),
            std::vector<uint8_t>(buff, buff + 8192));
  EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 8192, saved.end()),
            std::vector<uint8_t>(file.begin() + 8192, file.end()));
  Save(path("other.bin"));
  EXPECT_EQ(ReadFile(path("other.bin")).size(), 8192u);
}

// A file too short to hold the length byte is told by its length, as ferrolune-cli info
// tells it, never by what the buffer's 0xFF filler after it would mean.
TEST_F(Files, AFileTooShortForALengthByteIsToldByItsLength) {
  const struct {
    std::vector<uint8_t> bytes;
    std::string reason;
  } cases[] = {
      {{}, "no 0x55 0xAA signature at offset 0: the file is empty"},
      {{0x55}, "no 0x55 0xAA signature at offset 0: the file is only 1 byte long (0x55)"},
      {{0x55, 0xAA}, "the file ends before the length byte (2 bytes)"},
  };
  for (const auto& c : cases) {
    WriteFile(path("short.bin"), c.bytes);
    dialogs.messages.clear();
    Open(path("short.bin"));
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"I don't understand short.bin :(\n" + c.reason});
    // The status's words are about the file's bytes, never the 0xFF after them.
    const std::string status = Widget<QLabel>(mp, MAIN_STATUS)->text().toStdString();
    EXPECT_TRUE(status.starts_with("Not understood: " + path("short.bin") + ": ")) << status;
    EXPECT_EQ(status.find("0xFF"), std::string::npos) << status;
  }
}

// Save asks before what cannot be taken back: overwriting a file changed on disk since it
// was opened, replacing a read-only file, writing a dump cut short. Cancel writes nothing.
TEST_F(Files, SaveAsksBeforeOverwritingAChangedOrReadOnlyFileOrWritingACutImage) {
  // Changed on disk since Open (as `ferrolune-cli set --mem 90` would).
  OpenValid();
  std::vector<uint8_t> changed = ValidImage(0x01);
  changed[0x54] ^= 0xFF;
  WriteFile(path("valid.bin"), changed);
  Save(path("valid.bin"));
  ASSERT_EQ(dialogs.confirmations.size(), 1u);
  EXPECT_EQ(
      dialogs.confirmations[0],
      "valid.bin has changed on disk since it was opened.\n\nOverwrite its first 512 bytes with the image in "
      "the editor? Its changes there would be lost; any bytes after the image stay as they are now.");
  EXPECT_EQ(ReadFile(path("valid.bin")), changed);
  dialogs.confirmAnswers.push_back(1);
  Save(path("valid.bin"));
  EXPECT_EQ(dialogs.confirmations.size(), 2u);
  EXPECT_EQ(Head(ReadFile(path("valid.bin")), 512), std::vector<uint8_t>(buff, buff + 512));
  // Saved, the file is what the editor knows: the next save asks nothing.
  Save(path("valid.bin"));
  EXPECT_EQ(dialogs.confirmations.size(), 2u);
  EXPECT_TRUE(dialogs.messages.empty());

  // Read-only.
  dialogs.confirmations.clear();
  WriteFile(path("ro.bin"), {1, 2, 3});
  ::chmod(path("ro.bin").c_str(), 0444);
  Save(path("ro.bin"));
  EXPECT_EQ(dialogs.confirmations, std::vector<std::string>{"ro.bin is read-only.\n\nReplace it anyway?"});
  EXPECT_EQ(ReadFile(path("ro.bin")), (std::vector<uint8_t>{1, 2, 3}));
  dialogs.confirmAnswers.push_back(1);
  Save(path("ro.bin"));
  EXPECT_EQ(ReadFile(path("ro.bin")).size(), 512u);
  struct stat st;
  ASSERT_EQ(::stat(path("ro.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);

  // A dump cut short: asked before the file dialog, naming the missing bytes.
  WriteFile(path("cut.bin"), Head(ValidImage(0x10), 5000));
  Open(path("cut.bin"));
  ASSERT_TRUE(ImageDecoded);
  dialogs.confirmations.clear();
  dialogs.requests.clear();
  UserClick(mp, MAIN_SAVE);
  EXPECT_EQ(
      dialogs.confirmations,
      std::vector<std::string>{"The file holds 5,000 of the image's "
                               "8,192 bytes: 3,192 bytes are missing, so the dump is cut short.\n\nSave it "
                               "with 0xFF in place of the missing bytes?"});
  EXPECT_TRUE(dialogs.requests.empty());
  dialogs.confirmAnswers.push_back(1);
  Save(path("whole.bin"));
  EXPECT_EQ(ReadFile(path("whole.bin")).size(), 8192u);
  EXPECT_TRUE(Leftovers().empty());
}

// Open an image, change the core clock, save, open the saved file: the change is there.
TEST_F(Files, AnEditSurvivesSaveAndReopen) {
  OpenValid(0x40);
  UserType(mp, MAIN_CORECLK, "166.5");
  Save(path("edited.bin"));
  UserType(mp, MAIN_CORECLK, "100");
  Open(path("edited.bin"));
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(number(MAIN_CORECLK), 166.5);
  EXPECT_EQ(ReadU16(buff + L::kCore + 5), 16650);
  EXPECT_EQ(ByteSum(buff, 32768), 0);
}

}  // namespace
}  // namespace ferrolune::testing

namespace ferrolune::testing {
namespace {

// Ctrl+S leaves the focus in the field: what was typed there is saved all the same.
TEST_F(Files, AShortcutSavesAnEditNotYetCommitted) {
  OpenValid();
  QWidget* window = PanelWindow(mp);
  DisplayPanel(mp);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QWidget* core = ControlWidget(mp, MAIN_CORECLK);
  core->setFocus();
  QTest::keyClick(core, Qt::Key_A, Qt::ControlModifier);
  TypeText(core, "99.99");
  dialogs.choose(path("shortcut.bin"));
  // The key itself, pressed in the field, leaves the focus where it is.
  QTest::keyClick(core, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), core);
  ASSERT_EQ(dialogs.requests.size(), 2u) << "Ctrl+S reached Save";
  const std::vector<uint8_t> saved = ReadFile(path("shortcut.bin"));
  ASSERT_EQ(saved.size(), 512u);
  EXPECT_EQ(ReadU16(saved.data() + ValidLayout::kCore + 5), 9999);
}

}  // namespace
}  // namespace ferrolune::testing

namespace ferrolune::testing {
namespace {

// The window's side of the same faults: Open never waits on a named pipe, Save says why
// it failed and leaves the old file whole, and a file cut short is told on Open.
TEST_F(Files, WhatIsNoFileNeverHoldsTheWindowAndSaveSaysWhy) {
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
  OpenValid();
  const std::vector<uint8_t> before(buff, buff + sizeof buff);
  dialogs.messages.clear();
  Open(path("pipe"));  // ends at once, as for any file that cannot be opened
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(std::vector<uint8_t>(buff, buff + sizeof buff), before);

  ScratchMount readOnly("size=1m");
  fs::create_symlink("lb", path("la"));
  fs::create_symlink("la", path("lb"));
  struct Case {
    std::string target;
    std::string reason;
  };
  std::vector<Case> cases = {{path("pipe"), "a named pipe, not a file"},
                             {path("la"), "a loop of symbolic links"}};
  const std::vector<uint8_t> old(700, 0x42);
  if (readOnly.mounted()) {
    WriteBytes(readOnly.path("old.rom"), old);
    ASSERT_TRUE(readOnly.remountReadOnly());
    // The new file that would take its place cannot be made there.
    cases.push_back({readOnly.path("old.rom"), "cannot create a new file in " +
                                                   os::FolderOf(readOnly.path("old.rom")) +
                                                   ": read-only file system"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    dialogs.messages.clear();
    Save(c.target);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{std::string(kWriteError) + "\n" + c.target + ": " +
                                                         c.reason + "; nothing was changed."});
  }
  if (readOnly.mounted()) {
    EXPECT_EQ(ReadBytes(readOnly.path("old.rom")), old);
  }

  // A dump cut at 1,000 bytes of a 2,048-byte image opens, and says so.
  WriteFile(path("cut.bin"), Head(ValidImage(0x04), 1000));
  dialogs.messages.clear();
  Open(path("cut.bin"));
  EXPECT_TRUE(ImageDecoded);
  EXPECT_EQ(dialogs.messages,
            std::vector<std::string>{
                "Note: the file holds 1,000 of the image's 2,048 bytes; the rest reads as 0xFF."});
}

}  // namespace
}  // namespace ferrolune::testing

namespace ferrolune::testing {
namespace {

// The sign-on is shown where the BIOS's own BMP points, when it can be trusted; the fixed
// field otherwise. Either way it stays read-only, and a save changes none of its bytes.
TEST_F(Files, TheSignOnIsShownWhereTheBiosPointsToIt) {
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* line1;
    const char* line2;
  } cases[] = {
      {"TNT2 M64: the BMP points to 0xBD", M64Image(), "RIVA TNT2 M64 VGA BIOS", "Version 2.05.20.02.47"},
      {"RIVA TNT: the BMP points to 0x72", TntImage(), "RIVA TNT and VGA BIOS", "Version 1.00"},
      {"no BMP: the fixed field", Head(ValidImage(), 512), "ABC VGA BIOS", "Version 1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path("bmp.rom"), c.bytes);
    Open(path("bmp.rom"));
    EXPECT_EQ(text(MAIN_SIGNON1), c.line1);
    EXPECT_EQ(text(MAIN_SIGNON2), c.line2);
  }
  // Understood and saved: the bytes written are the bytes read, the sign-on untouched.
  WriteFile(path("m64.rom"), M64Image());
  Open(path("m64.rom"));
  ASSERT_TRUE(ImageDecoded);
  Save(path("copy.rom"));
  EXPECT_EQ(ReadFile(path("copy.rom")), M64Image());
}

// The fields an image not understood has only from fixed offsets are marked as `info` marks
// them: muted, their tooltip and their caption's saying so, and named in the status bar. A
// sign-on the BIOS points to is not marked, and the next image understood has no mark left.
TEST_F(Files, FieldsReadFromFixedOffsetsOfAnImageNotUnderstoodAreMarked) {
  const std::string words = "Unverified: read from a fixed offset of an image that is not understood";
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<int> marked;
    const char* imageInfo;  // the status bar's image line, when it names the marked fields
  } cases[] = {
      {"RIVA TNT without its memory clock: the BIOS version; the BMP gives the sign-on",
       [] {
         std::vector<uint8_t> tnt = TntImage();
         tnt[BmpLayout::kMemPll] = 0x00;
         return tnt;
       }(),
       {MAIN_VERSION},
       "not understood; BIOS version unverified"},
      {"TNT2 M64, understood", M64Image(), {}, nullptr},
      {"no BMP, not understood: the BIOS version and the sign-on",
       Head(ValidBuilder().put(L::kCore, {0x00}).build(), 512),
       {MAIN_VERSION, MAIN_SIGNON1, MAIN_SIGNON2},
       "not understood; BIOS version and sign-on unverified"},
      {"no BMP, understood", Head(ValidImage(), 512), {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path("rom.bin"), c.bytes);
    Open(path("rom.bin"));
    EXPECT_EQ(static_cast<bool>(ImageDecoded), c.marked.empty());
    for (const FieldRow& row : kFields) {
      const int control = GetCtrlIdFromName(mp, row.resourceName);
      const bool marked = std::ranges::find(c.marked, control) != c.marked.end();
      SCOPED_TRACE(row.key);
      QWidget* w = ControlWidget(mp, control);
      QLabel* caption = nullptr;
      for (QLabel* l : PanelWindow(mp)->findChildren<QLabel*>())
        if (l->buddy() == w) caption = l;
      ASSERT_NE(caption, nullptr);
      EXPECT_EQ(w->font().italic(), marked);
      EXPECT_EQ(caption->font().italic(), marked);
      EXPECT_EQ(w->toolTip().toStdString() == words, marked) << w->toolTip().toStdString();
      EXPECT_EQ(caption->toolTip().toStdString() == words, marked);
    }
    const std::string info = Widget<QLabel>(mp, MAIN_IMAGEINFO)->text().toStdString();
    if (c.imageInfo != nullptr)
      EXPECT_EQ(info, c.imageInfo);
    else
      EXPECT_EQ(info.find("unverified"), std::string::npos) << info;
  }
  // The mark goes with the value: the TNT's BIOS version still reads as its bytes.
  WriteFile(path("tnt.rom"), TntImage());
  Open(path("tnt.rom"));
  EXPECT_EQ(text(MAIN_VERSION), "56.20.64.6e");
  EXPECT_EQ(ControlWidget(mp, MAIN_VERSION)->font().family(),
            ControlWidget(mp, MAIN_SIGNON1)->font().family())
      << "the muted field keeps its monospace font";
}

}  // namespace
}  // namespace ferrolune::testing
