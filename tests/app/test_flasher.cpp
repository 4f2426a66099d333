// SPDX-License-Identifier: MIT
// The two flasher commands as the user runs them from the window: picking winFLASH.exe,
// the chooser for two images, extracting into the editor and writing the edit back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>
#include <QAbstractEventDispatcher>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/bios_files.h"
#include "app/flasher.h"
#include "app/panel_codec.h"
#include "support/bmp_builder.h"
#include "support/flasher_builder.h"
#include "ui_support.h"

namespace ferrolune::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using L = ValidLayout;

const char kDontKnow[] = "I don't understand winFLASH.exe :(";
const std::string kNoImage = "no image marked by 0x55 0xAA with \"VIDEO\" 14 bytes on";
const char kWriteError[] = "File write error!";

// An image the decoder accepts, marked as the flasher carries it ("VIDEO" 14 bytes in),
// with its own label at 0xA2 and core clock. Only the image's own bytes are returned
// (at least 512, so that a length byte of 0 still leaves a marked header).
Bytes MarkedImage(uint8_t lengthByte, const std::string& label = "ASUS", uint16_t core = L::kCoreValue) {
  ImageBuilder b = ValidBuilder(lengthByte);
  b.put(14, "VIDEO")
      .signOn(label + std::string(1, '\0'))
      .record(Record::CoreClock, L::kCore, core)
      .fixChecksum();
  Bytes bytes = b.build();
  bytes.resize(static_cast<size_t>(std::max(b.length(), 512)));
  return bytes;
}

// Marked, but nothing the decoder understands: no PCI data structure.
Bytes UnreadableImage() {
  Bytes bytes = ImageBuilder(0x01).signature().put(14, "VIDEO").build();
  bytes.resize(512);
  return bytes;
}

// Two images, the second inside the first one's slot, with labels the chooser must show
// in CP437 (control bytes as their glyphs) and cut at 120 bytes.
constexpr int kFirst = 70001;
constexpr int kSecond = kFirst + 0x200;
const std::string kFirstLabel = "ASUS V7700 Deluxe \x82\x0D\x0A";
const QString kFirstButton = QString::fromUtf8("ASUS V7700 Deluxe é♪◙");
const std::string kSecondLabel = std::string(110, 'G') + "\xE1\xB0" + std::string(20, 'x');
const QString kSecondButton = QString(110, 'G') + QString::fromUtf8("ß░") + QString(8, 'x');
constexpr uint16_t kFirstCore = 11111;
constexpr uint16_t kSecondCore = 22222;

Bytes TwoImageFlasher() {
  return FlasherBytes(200000, {{kFirst, MarkedImage(0x01, kFirstLabel, kFirstCore)},
                               {kSecond, MarkedImage(0x01, kSecondLabel, kSecondCore)}});
}

// The file holds `written` at `at` and `before` everywhere else, at the same length.
::testing::AssertionResult WroteOnly(const Bytes& before, const Bytes& after, int at, const uint8_t* written,
                                     int count) {
  if (after.size() != before.size())
    return ::testing::AssertionFailure() << "length " << after.size() << ", was " << before.size();
  for (size_t i = 0; i < after.size(); ++i) {
    const bool inside = static_cast<long>(i) >= at && static_cast<long>(i) < at + count;
    const uint8_t expected = inside ? written[i - at] : before[i];
    if (after[i] != expected)
      return ::testing::AssertionFailure() << "byte " << i << " is " << int(after[i]) << ", expected "
                                           << int(expected) << (inside ? " (written)" : " (kept)");
  }
  return ::testing::AssertionSuccess();
}

// The user at the chooser: once it is up, notes what it shows and sends events that are
// no commit; on the next pass of the wait, notes whether it is still waiting, then clicks
// `button`. It also notices a chooser that should not have come up at all.
class ChooserUser {
 public:
  explicit ChooserUser(int choice = SELECT_FIRST) : button(choice) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { pass(); });
    timer_.start(0);
  }
  int button;
  int shown = 0;
  QString title, first, second;
  bool waitedThroughOtherEvents = false;

 private:
  void pass() {
    if (ActivePopup() != sp) return;
    if (!answering_) {
      ++shown;
      title = PanelWindow(sp)->windowTitle();
      first = Widget<QPushButton>(sp, SELECT_FIRST)->text();
      second = Widget<QPushButton>(sp, SELECT_SECOND)->text();
      SecondAsus(sp, SELECT_SECOND, EVENT_VAL_CHANGED, nullptr, 0, 0);
      FirstAsus(sp, SELECT_FIRST, 3, nullptr, 0, 0);
      answering_ = true;
      return;
    }
    waitedThroughOtherEvents = AsusIdx == -1;
    answering_ = false;
    UserClick(sp, button);
  }
  QTimer timer_;
  bool answering_ = false;
};

// Fault injection.
int gOpens = 0;
int gWrites = 0;
int CountingOpen(const char* p, int flags, mode_t mode) {
  ++gOpens;
  return ::open(p, flags, mode);
}
int RefuseWriteOpen(const char* p, int flags, mode_t mode) {
  if ((flags & O_ACCMODE) != O_RDONLY) {
    errno = EACCES;
    return -1;
  }
  return ::open(p, flags, mode);
}
ssize_t DiskFull(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}
ssize_t HundredBytesThenNothing(int fd, const void* buffer, size_t count) {
  return gWrites++ == 0 ? ::write(fd, buffer, std::min<size_t>(count, 100)) : 0;
}
int RefuseTemp(char*, int) {
  errno = EACCES;
  return -1;
}

// Notes how many files were open when each message came up.
class WatchingDialogs : public ScriptedDialogs {
 public:
  std::vector<int> openAtMessage;
  void message(const std::string& title, const std::string& text) override {
    openAtMessage.push_back(os::OpenDescriptorCount());
    ScriptedDialogs::message(title, text);
  }
};

class Flasher : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    DisplayPanel(mp);
    flasher = path("winFLASH.exe");
    gOpens = gWrites = 0;
  }

  // The image being edited, decoded into the panel as after an open.
  void Edit(const Bytes& image) {
    Bytes whole(sizeof buff, 0xFF);
    std::copy_n(image.begin(), std::min(image.size(), whole.size()), whole.begin());
    Session().TestPlaceBytes(whole);
    ASSERT_EQ(GetBIOSinfo(), 0);
  }
  // An image as it came out of a flasher (its marker included), with a clock of its own.
  static Bytes EditedImage(uint8_t lengthByte = 0x01, uint16_t core = 33333) {
    return MarkedImage(lengthByte, "EDITED", core);
  }

  void Extract(const std::string& file) {
    dialogs.choose(file);
    UserClick(mp, MAIN_EXTRACT);
  }
  void Insert(const std::string& file) {
    dialogs.choose(file);
    UserClick(mp, MAIN_INSERT);
  }
  double Core() { return number(MAIN_CORECLK); }
  // A flasher file with these bytes and no backup beside it yet.
  void ResetFlasher(const Bytes& bytes) {
    WriteFile(flasher, bytes);
    std::filesystem::remove(flasher + ".bak");
  }
  // What the first insert into a flasher says.
  std::vector<std::string> BackupNote() const {
    return {"The untouched flasher is kept as " + flasher + ".bak."};
  }

  void ForgetMessages() {
    dialogs.messages.clear();
    dialogs.requests.clear();
  }

  std::string flasher;
};

// Where the scan looks and what a file without an image there brings, through both
// commands: the insert first (writing the edited image), then the extract (reading it back).
TEST_F(Flasher, OnlyAMarkedImageWithinTheBytesReadIsUsed) {
  struct Case {
    const char* what;
    int size;   // -1: no such file
    int image;  // offset of the one marked image, -1 for none
    bool failRead;
    std::vector<std::string> messages;  // when no image is used
    bool found;
  } cases[] = {
      // The popup's words, and the reason on a second line.
      {"65,535 bytes, beginning with an image",
       65535,
       0,
       false,
       {std::string(kDontKnow) + "\nshorter than 65,536 bytes (65,535 bytes read)"},
       false},
      {"65,536 bytes, image at 0", 65536, 0, false, {}, true},
      {"no marked image", 200000, -1, false, {std::string(kDontKnow) + "\n" + kNoImage}, false},
      {"the read fails", 200000, 1000, true, {"Cannot read " + flasher + ": input/output error."}, false},
      {"no such file", -1, -1, false, {}, false},
      {"1,100,000 bytes, image at 934,464", 1100000, 934464, false, {}, true},
      {"1,100,000 bytes, image at 934,465",
       1100000,
       934465,
       false,
       {std::string(kDontKnow) + "\n" + kNoImage},
       false},
  };
  const Bytes edited = EditedImage(0x01, 30000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(flasher);
    std::filesystem::remove(flasher + ".bak");
    Bytes before;
    if (c.size >= 0) {
      std::vector<Placed> images;
      if (c.image >= 0) images.push_back({c.image, MarkedImage(0x01)});
      before = FlasherBytes(c.size, images);
      ResetFlasher(before);
    }
    if (c.failRead)
      faults.onRead = [](int, void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
      };
    ChooserUser user;
    Edit(edited);
    ForgetMessages();

    Insert(flasher);
    if (c.found) {
      EXPECT_TRUE(WroteOnly(before, ReadFile(flasher), c.image, edited.data(), 512));
      EXPECT_EQ(dialogs.messages, BackupNote());
    } else {
      EXPECT_EQ(dialogs.messages, c.messages);
      EXPECT_EQ(std::filesystem::exists(flasher), c.size >= 0);
      if (c.size >= 0) {
        EXPECT_EQ(ReadFile(flasher), before);
      }
    }

    // Reading it back: a write that landed elsewhere would not show 300.00 MHz here.
    const Bytes edited = EditedImage(0x01, 12345);
    Session().TestPlaceBytes(std::span<const uint8_t>(edited).first(512));
    ASSERT_EQ(GetBIOSinfo(), 0);
    const Bytes held(buff, buff + sizeof buff);
    ForgetMessages();
    Extract(flasher);
    if (c.found) {
      EXPECT_DOUBLE_EQ(Core(), 300.00);
      EXPECT_TRUE(dialogs.messages.empty());
    } else {
      EXPECT_EQ(dialogs.messages, c.messages);
      EXPECT_EQ(Bytes(buff, buff + sizeof buff), held);
      EXPECT_EQ(bufsize, 512);
      EXPECT_TRUE(ImageDecoded);
      EXPECT_DOUBLE_EQ(Core(), 123.45);
    }
    EXPECT_EQ(user.shown, 0) << "one image or none needs no choice";
    EXPECT_EQ(os::OpenDescriptorCount(), 0);
    faults.clear();
  }
}

TEST_F(Flasher, WithTwoImagesTheUserPicksOneByItsLabel) {
  struct Case {
    bool insert;
    int button;
    const char* title;
    int chosen;
  } cases[] = {
      {false, SELECT_FIRST, "Select BIOS to extract", kFirst},
      {false, SELECT_SECOND, "Select BIOS to extract", kSecond},
      {true, SELECT_FIRST, "Select BIOS to replace", kFirst},
      {true, SELECT_SECOND, "Select BIOS to replace", kSecond},
  };
  const Bytes file = TwoImageFlasher();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.insert ? "insert, " : "extract, ") +
                 (c.button == SELECT_FIRST ? "first" : "second"));
    ResetFlasher(file);
    Edit(EditedImage());
    ChooserUser user(c.button);
    if (c.insert) {
      Insert(flasher);
      EXPECT_TRUE(WroteOnly(file, ReadFile(flasher), c.chosen, buff, 512));
    } else {
      Extract(flasher);
      EXPECT_EQ(std::memcmp(buff, file.data() + c.chosen, sizeof buff), 0);
      EXPECT_DOUBLE_EQ(Core(), c.chosen == kFirst ? 111.11 : 222.22);
    }
    EXPECT_EQ(user.shown, 1);
    EXPECT_EQ(user.title, QString::fromUtf8(c.title));
    EXPECT_EQ(user.first, kFirstButton);
    EXPECT_EQ(user.second, kSecondButton);
    EXPECT_TRUE(user.waitedThroughOtherEvents);
    EXPECT_EQ(ActivePopup(), -1);
    EXPECT_FALSE(PanelWindow(sp)->isVisible());
    EXPECT_EQ(dialogs.messages, c.insert ? BackupNote() : std::vector<std::string>{});
    ForgetMessages();
  }
}

// Each image is named by the sign-on the window shows once it is loaded: a TNT2 M64's where
// its BMP points (its bytes at 0xA2 are other data), a plain image's at 0xA2.
TEST_F(Flasher, TheChooserNamesEachImageByTheSignOnTheWindowShows) {
  ImageBuilder m64 = M64Builder();
  m64.put(14, "VIDEO").fixChecksum();
  ResetFlasher(
      FlasherBytes(200000, {{kFirst, Head(m64.build(), 512)}, {kSecond, MarkedImage(0x01, "ASUS")}}));
  ChooserUser user(SELECT_FIRST);
  Extract(flasher);
  EXPECT_EQ(user.shown, 1);
  EXPECT_EQ(user.first, QString::fromUtf8("RIVA TNT2 M64 VGA BIOS♪◙Version 2.05.20.02.47♪◙"));
  EXPECT_EQ(user.second, "ASUS");
  ASSERT_TRUE(ImageDecoded);
  EXPECT_EQ(text(MAIN_SIGNON1), "RIVA TNT2 M64 VGA BIOS");
  EXPECT_EQ(text(MAIN_SIGNON2), "Version 2.05.20.02.47");
}

// While the user decides, the wait sleeps between events instead of spinning a core:
// a busy loop makes thousands of passes of the event loop in this time, not a handful.
TEST_F(Flasher, TheChooserWaitsWithoutSpinning) {
  ResetFlasher(TwoImageFlasher());
  int passes = 0;
  QObject counter;
  auto* loop = QAbstractEventDispatcher::instance();
  QObject::connect(loop, &QAbstractEventDispatcher::awake, &counter, [&] { ++passes; });
  QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, &counter, [&] { ++passes; });
  QTimer answer;
  answer.setSingleShot(true);
  QObject::connect(&answer, &QTimer::timeout, [] { UserClick(sp, SELECT_SECOND); });
  answer.start(300);
  Extract(flasher);
  EXPECT_EQ(AsusIdx, 1);
  EXPECT_DOUBLE_EQ(Core(), 222.22);
  EXPECT_LT(passes, 200);
}

// The image's length byte says 32,768 bytes: the whole 65,536-byte slot is copied, bytes
// after the image included, and the decoder takes the length from the image.
TEST_F(Flasher, ExtractCopiesTheWholeSlot) {
  const Bytes file = FlasherBytes(200000, {{100001, MarkedImage(0x40)}});
  ResetFlasher(file);
  Extract(flasher);
  EXPECT_EQ(std::memcmp(buff, file.data() + 100001, sizeof buff), 0);
  EXPECT_NE(buff[40000], 0xFF);  // from the file, not a fill
  EXPECT_EQ(bufsize, 32768);
  EXPECT_TRUE(ImageDecoded);
  EXPECT_TRUE(dialogs.messages.empty());
}

// Nothing understood to write: no dialog, no file opened, a message saying so.
TEST_F(Flasher, InsertNeedsAnUnderstoodImage) {
  const Bytes file = FlasherBytes(200000, {{5000, UnreadableImage()}});
  ResetFlasher(file);
  WriteFile(path("garbled.bin"), UnreadableImage());
  struct Case {
    const char* what;
    std::function<void()> load;  // after an image was decoded; none: before any
  } cases[] = {
      {"before any image was loaded", nullptr},
      {"after extracting an image the decoder rejects",
       [this, &file] {
         Extract(flasher);
         // A rejected extract says so now (it used to be silent).
         EXPECT_EQ(dialogs.messages,
                   std::vector<std::string>{"I don't understand the image in winFLASH.exe :(\n"
                                            "no PCI data structure with vendor 0x10DE"});
         EXPECT_EQ(std::memcmp(buff, file.data() + 5000, sizeof buff), 0);
       }},
      {"after opening a BIOS file the decoder rejects",
       [this] {
         dialogs.choose(path("garbled.bin"));
         UserClick(mp, MAIN_OPEN);
         EXPECT_EQ(dialogs.messages,
                   std::vector<std::string>{"I don't understand garbled.bin :(\n"
                                            "no \"PCIR\" below 0x100 (image length 512 minus 256)"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session().TestPlaceBytes({});
    if (c.load) {
      Edit(EditedImage());
      ForgetMessages();
      c.load();
    }
    ForgetMessages();
    gOpens = 0;
    faults.onOpen = CountingOpen;
    dialogs.choose(flasher);
    UserClick(mp, MAIN_INSERT);
    EXPECT_TRUE(dialogs.requests.empty());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].find("no image to insert"), std::string::npos) << dialogs.messages[0];
    EXPECT_EQ(gOpens, 0);
    EXPECT_EQ(ReadFile(flasher), file);
    faults.clear();
    dialogs.answers.clear();
  }
}

// The edited image goes over the chosen one only if that one is at least as long; then
// exactly bufsize bytes are written, whatever room the old image had.
TEST_F(Flasher, InsertWritesOnlyOverAnImageAtLeastAsLong) {
  struct Case {
    uint8_t fileLength;
    uint8_t editLength;
    bool written;
  } cases[] = {
      {0x00, 0x01, false},  // a length byte of 0 leaves no room at all
      {0x3F, 0x40, false},
      {0x40, 0x40, true},
      {0x80, 0x40, true},  // 32,768 bytes written, the rest of the old image kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("replacing length byte " + std::to_string(c.fileLength) + " with " +
                 std::to_string(c.editLength));
    const Bytes file = FlasherBytes(200000, {{3001, MarkedImage(c.fileLength, "OLD", 1000)}});
    ResetFlasher(file);
    Edit(EditedImage(c.editLength));
    ForgetMessages();
    Insert(flasher);
    if (c.written) {
      EXPECT_TRUE(WroteOnly(file, ReadFile(flasher), 3001, buff, c.editLength * 512));
      EXPECT_EQ(dialogs.messages, BackupNote());
    } else {
      EXPECT_EQ(ReadFile(flasher), file);
      ASSERT_EQ(dialogs.messages.size(), 1u);
      EXPECT_NE(dialogs.messages[0].find("larger"), std::string::npos) << dialogs.messages[0];
    }
    EXPECT_EQ(os::OpenDescriptorCount(), 0);
  }
}

TEST_F(Flasher, ADismissedDialogEndsTheCommandWithTheFileUntouched) {
  struct Case {
    bool insert;
    int result;  // 0 cancelled, negative failed
  } cases[] = {{false, 0}, {false, -1}, {true, 0}, {true, -1}};
  const Bytes file = TwoImageFlasher();
  ResetFlasher(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.insert ? "insert" : "extract") + ", dialog result " +
                 std::to_string(c.result));
    // Marked (else Insert refuses it before the dialog), and with its checksum off.
    const Bytes image = ValidBuilder().put(0x0E, "VIDEO").record(Record::CoreClock, L::kCore, 4321).build();
    Edit(image);
    ForgetMessages();
    ChooserUser user;
    dialogs.answers.push_back({c.result, c.result > 0 ? flasher : ""});
    UserClick(mp, c.insert ? MAIN_INSERT : MAIN_EXTRACT);

    ASSERT_EQ(dialogs.requests.size(), 1u);
    const UserDialogs::FileRequest& r = dialogs.requests[0];
    EXPECT_EQ(r.defaultDirectory, "");
    EXPECT_EQ(r.defaultPattern, "winFLASH.exe");
    EXPECT_EQ(r.fileTypeList, "");
    EXPECT_EQ(r.title, c.insert ? "Insert BIOS to ASUS winFLASH" : "Extract BIOS from ASUS winFLASH");
    EXPECT_EQ(r.buttonKind, VAL_LOAD_BUTTON);
    EXPECT_EQ(r.restrictDirectory, 0);
    EXPECT_EQ(r.restrictExtension, 1);
    EXPECT_EQ(r.allowCancel, 1);
    EXPECT_EQ(r.allowMakeDirectory, 0);

    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(user.shown, 0);
    EXPECT_EQ(ReadFile(flasher), file);
    EXPECT_DOUBLE_EQ(Core(), 43.21);
    // The insert encodes before it asks, so the checksum is already right.
    EXPECT_EQ(Sum(buff, bufsize) == 0, c.insert);
    EXPECT_EQ(std::memcmp(buff, image.data(), bufsize - 1), 0);
  }
}

TEST_F(Flasher, AFailedWriteLeavesTheFlasherWholeAndNothingBeside) {
  struct Case {
    const char* what;
    void (*inject)(FaultySyscalls&);
    std::string reason;  // the second line of the message, after the flasher's name
  } cases[] = {
      // The untouched flasher's copy is the first new file: where it cannot be made, nothing is.
      {"no new file can be made",
       [](FaultySyscalls& f) {
         f.onOpen = RefuseWriteOpen;
         f.onMkostemp = RefuseTemp;
       },
       "the untouched flasher cannot be kept as " + flasher + ".bak: permission denied"},
      {"the disk is full", [](FaultySyscalls& f) { f.onWrite = DiskFull; },
       "the untouched flasher cannot be kept as " + flasher + ".bak: no space left on device"},
      {"the write stops short", [](FaultySyscalls& f) { f.onWrite = HundredBytesThenNothing; },
       "the untouched flasher cannot be kept as " + flasher + ".bak: input/output error"},
      {"the flush fails",
       [](FaultySyscalls& f) {
         f.onFsync = [](int) {
           errno = EIO;
           return -1;
         };
       },
       "the untouched flasher cannot be kept as " + flasher + ".bak: input/output error"},
      {"the rename fails",
       [](FaultySyscalls& f) {
         f.onRename = [](const char*, const char*) {
           errno = EXDEV;
           return -1;
         };
       },
       "invalid cross-device link"},
  };
  const Bytes file = FlasherBytes(200000, {{7001, MarkedImage(0x01)}});
  Edit(EditedImage());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetFlasher(file);
    WatchingDialogs watching;
    watching.choose(flasher);
    SetUserDialogs(&watching);
    gWrites = 0;
    c.inject(faults);
    UserClick(mp, MAIN_INSERT);
    faults.clear();
    SetUserDialogs(&dialogs);

    EXPECT_EQ(watching.messages, std::vector<std::string>{std::string(kWriteError) + "\n" + flasher + ": " +
                                                          c.reason + "; nothing was changed."});
    EXPECT_EQ(watching.messageTitles, std::vector<std::string>{""});
    EXPECT_EQ(watching.openAtMessage, std::vector<int>{0});
    EXPECT_EQ(os::OpenDescriptorCount(), 0);
    EXPECT_EQ(ReadFile(flasher), file);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"winFLASH.exe"});
  }
}

// The whole round: take the second image out, change its core clock in the window, put it
// back over the second image, and find the change there (and only there) next time.
// The image's own file, opened as an image, is no flasher to insert it into, under any
// name: refused, the file left as it was.
TEST_F(Flasher, InsertIntoTheImagesOwnFileIsRefused) {
  const Bytes file = FlasherBytes(100000, {{0, MarkedValidImage(0x01, "SELF")}});
  WriteFile(path("self.rom"), file);
  ASSERT_EQ(::link(path("self.rom").c_str(), path("self.exe").c_str()), 0);
  dialogs.choose(path("self.rom"));
  UserClick(mp, MAIN_OPEN);
  ASSERT_TRUE(ImageDecoded);
  ForgetMessages();
  Insert(path("self.exe"));
  EXPECT_EQ(
      dialogs.messages,
      std::vector<std::string>{std::string(kWriteError) + "\n" + path("self.exe") +
                               ": it is the file the image in the editor came from, not a flasher to write "
                               "it into; nothing was changed."});
  EXPECT_EQ(ReadFile(path("self.rom")), file);
  EXPECT_FALSE(std::filesystem::exists(path("self.exe.bak")));
}

TEST_F(Flasher, AnEditedImageGoesBackWhereItCameFrom) {
  const Bytes file = TwoImageFlasher();
  ResetFlasher(file);
  ChooserUser user(SELECT_SECOND);
  Extract(flasher);
  ASSERT_DOUBLE_EQ(Core(), 222.22);

  UserType(mp, MAIN_CORECLK, "250");
  Insert(flasher);
  const Bytes after = ReadFile(flasher);
  EXPECT_TRUE(WroteOnly(file, after, kSecond, buff, 512));
  EXPECT_EQ(ReadU16(after.data() + kSecond + L::kCore + 5), 25000);
  EXPECT_EQ(Sum(after.data() + kSecond, 512), 0);

  EXPECT_EQ(dialogs.messages, BackupNote());
  ForgetMessages();
  user.button = SELECT_FIRST;
  Extract(flasher);
  EXPECT_DOUBLE_EQ(Core(), 111.11);
  user.button = SELECT_SECOND;
  Extract(flasher);
  EXPECT_DOUBLE_EQ(Core(), 250.00);
  EXPECT_EQ(user.shown, 4);
  EXPECT_TRUE(dialogs.messages.empty());
}

// A read-only flasher is written only after a question; every insert says where the
// untouched flasher is kept, also when an earlier insert kept it.
TEST_F(Flasher, InsertAsksBeforeAReadOnlyFlasherAndAlwaysSaysWhereTheBackupIs) {
  const Bytes file = TwoImageFlasher();
  ResetFlasher(file);
  ::chmod(flasher.c_str(), 0444);
  ChooserUser user(SELECT_SECOND);
  Extract(flasher);
  UserType(mp, MAIN_CORECLK, "250");
  ForgetMessages();
  Insert(flasher);
  EXPECT_EQ(dialogs.confirmations,
            std::vector<std::string>{"winFLASH.exe is read-only.\n\nWrite it anyway?"});
  EXPECT_EQ(ReadFile(flasher), file);
  EXPECT_FALSE(std::filesystem::exists(flasher + ".bak"));
  EXPECT_TRUE(dialogs.messages.empty());

  dialogs.confirmAnswers = {1, 1};
  Insert(flasher);
  EXPECT_NE(ReadFile(flasher), file);
  EXPECT_EQ(dialogs.messages, BackupNote());
  ForgetMessages();
  UserType(mp, MAIN_CORECLK, "260");
  Insert(flasher);
  EXPECT_EQ(dialogs.messages,
            std::vector<std::string>{"The flasher as it was before an earlier insert is kept as " + flasher +
                                     ".bak (left as it was; this insert made no new copy)."});
  EXPECT_EQ(ReadFile(flasher + ".bak"), file);
  struct stat st;
  ASSERT_EQ(::stat(flasher.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

}  // namespace
}  // namespace ferrolune::testing
