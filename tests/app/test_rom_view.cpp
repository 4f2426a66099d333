// SPDX-License-Identifier: MIT
// The "ROM and bytes" window: which field each byte is shaded as, which bytes an edit marks
// as changed, what the ROM section says (in the words of `ferrolune-cli info`: the reason an
// image is not understood, the BMP, the fields read from fixed offsets, the RIVA TNT's PLL
// clocks, each image's checksum), and how many rows the hex view has.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/bios_files.h"
#include "app/document.h"
#include "app/panel_codec.h"
#include "app/rom_window.h"
#include "engine/hex_view.h"
#include "os/plain_words.h"
#include "support/bmp_builder.h"
#include "support/rom_fixtures.h"
#include "ui_support.h"

namespace ferrolune::testing {
namespace {

using L = ValidLayout;

class RomView : public ShellTest {
 protected:
  void TearDown() override {
    DiscardRomView();
    ShellTest::TearDown();
  }
  // Opens a file with these bytes as the user does: Open, then the file chosen.
  void Open(const std::vector<uint8_t>& bytes) {
    WriteFile(path("image.bin"), bytes);
    dialogs.choose(path("image.bin"));
    UserClick(mp, MAIN_OPEN);
  }
  // The window, opened by its button.
  HexView* Show() {
    UserClick(mp, MAIN_ROMVIEW);
    EXPECT_NE(RomViewWindow(), nullptr);
    EXPECT_TRUE(RomViewWindow() != nullptr && RomViewWindow()->isVisible());
    return RomViewHex();
  }
  // The window shown and active, the keyboard in its hex view (null when it did not open).
  HexView* ShowWithTheKeys() {
    HexView* hex = Show();
    if (hex == nullptr) return nullptr;
    QWidget* window = RomViewWindow();
    QApplication::setActiveWindow(window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    hex->setFocus(Qt::OtherFocusReason);
    return hex;
  }
  static std::string FieldAt(const HexView* hex, std::size_t offset) {
    const int field = hex->marksAt(offset).field;
    return field < 0 ? std::string("-") : hex->spans()[static_cast<std::size_t>(field)].name.toStdString();
  }
  static std::set<std::size_t> Changed(const HexView* hex) {
    std::set<std::size_t> changed;
    for (std::size_t i = 0; i < hex->size(); ++i)
      if (hex->marksAt(i).changed) changed.insert(i);
    return changed;
  }
  int Row(const std::string& startsWith) {
    QListWidget* list = RomViewFields();
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->text().contains(QString::fromStdString(startsWith))) return i;
    ADD_FAILURE() << "no field " << startsWith;
    return -1;
  }
};

TEST_F(RomView, TheButtonIsOnTheMainPanelWithItsShortcut) {
  auto* button = Widget<QPushButton>(mp, MAIN_ROMVIEW);
  ASSERT_NE(button, nullptr);
  // The main window holds the command's key: Ctrl+B pressed there opens the view.
  QWidget* window = PanelWindow(mp);
  window->show();
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window, Qt::Key_B,
                  Qt::ControlModifier);
  ASSERT_NE(RomViewWindow(), nullptr);
  EXPECT_TRUE(RomViewWindow()->isVisible());
}

// A byte that is one field twice over (the checksum byte the editor restores is image 1's
// own) is listed once; every entry names other bytes or another field.
TEST_F(RomView, EachFieldIsListedOnce) {
  Open(roms::NvidiaImage(0x40));
  ASSERT_TRUE(ImageDecoded);
  Show();
  QListWidget* list = RomViewFields();
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->item(i)->text();
  EXPECT_EQ(entries.filter(QStringLiteral("0x7FFF")).size(), 1) << entries.join(" | ").toStdString();
  EXPECT_EQ(entries.removeDuplicates(), 0);
}

TEST_F(RomView, EachByteIsShadedAsTheFieldThatHoldsIt) {
  Open(roms::NvidiaImage());
  ASSERT_TRUE(ImageDecoded);
  const HexView* hex = Show();
  ASSERT_NE(hex, nullptr);
  ASSERT_EQ(hex->size(), 512u);
  const struct {
    std::size_t offset;
    const char* field;
  } cases[] = {
      {0x00, "signature (image 1)"},
      {0x01, "signature (image 1)"},
      {0x02, "length byte (image 1)"},
      {0x03, "-"},
      {0x18, "PCI data pointer (image 1)"},
      {0x19, "PCI data pointer (image 1)"},
      {0x1A, "-"},
      {0x38, "text at 0x38"},
      {0x3F, "text at 0x38"},
      {0x40, "-"},
      {0x54, "word at 0x54"},
      {0x57, "word at 0x56"},
      {L::kPci, "PCI data structure (image 1)"},
      {L::kPci + 6, "device ID low byte"},
      {L::kPci + 0x17, "PCI data structure (image 1)"},
      {0x7C, "BIOS version"},
      {0x7F, "BIOS version"},
      {0xA2, "sign-on text"},
      {L::kCore + 4, "core-clock record"},
      {L::kCore + 5, "core clock"},
      {L::kCore + 6, "core clock"},
      {L::kCore + 7, "-"},
      {L::kMem + 5, "memory clock"},
      {L::kTiming + 4, "memory-timing record"},
      {L::kTiming + 8, "memory-timing word"},
      {L::kTiming + 9, "-"},
      {0x1FE, "-"},
      {0x1FF, "checksum byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(FieldAt(hex, c.offset), c.field) << std::hex << c.offset;
  // Nothing is changed straight after a load.
  EXPECT_TRUE(Changed(hex).empty());
}

TEST_F(RomView, AnEditMarksExactlyItsBytesAndTheChecksum) {
  Open(roms::NvidiaImage());
  const HexView* hex = Show();
  ASSERT_NE(hex, nullptr);
  UserType(mp, MAIN_WORD54, QStringLiteral("1"));  // 0x1234 -> 0x0001
  ASSERT_EQ(buff[0x54], 0x01);
  EXPECT_EQ(Changed(hex), (std::set<std::size_t>{0x54, 0x55, 0x1FF}));
  // Typing the old value back leaves nothing changed.
  UserType(mp, MAIN_WORD54, QStringLiteral("4660"));
  EXPECT_TRUE(Changed(hex).empty());
  // The core clock: its two bytes and the checksum.
  UserType(mp, MAIN_CORECLK, QStringLiteral("150"));
  EXPECT_EQ(Changed(hex), (std::set<std::size_t>{L::kCore + 5, L::kCore + 6, 0x1FF}));
  // A new load is the new starting point, even where it differs from the last one.
  Open(Head(roms::NvidiaBuilder().word54(0x5555).fixChecksum().build(), 512));
  ASSERT_EQ(buff[0x54], 0x55);
  EXPECT_TRUE(Changed(hex).empty());
}

// Undo, Redo and Revert put bytes back without a decode: the window follows them too.
TEST_F(RomView, UndoRedoAndRevertAreShownAsTheyHappen) {
  Open(roms::NvidiaImage());
  const HexView* hex = Show();
  ASSERT_NE(hex, nullptr);
  UserType(mp, MAIN_WORD54, QStringLiteral("1"));
  const std::set<std::size_t> edited{0x54, 0x55, 0x1FF};
  ASSERT_EQ(Changed(hex), edited);
  Undo(mp, 0, EVENT_COMMIT, nullptr, 0, 0);
  EXPECT_TRUE(Changed(hex).empty());
  Redo(mp, 0, EVENT_COMMIT, nullptr, 0, 0);
  EXPECT_EQ(Changed(hex), edited);
  Revert(mp, 0, EVENT_COMMIT, nullptr, 0, 0);
  EXPECT_TRUE(Changed(hex).empty());
}

TEST_F(RomView, EditsMadeBeforeTheWindowOpensAreMarkedToo) {
  Open(roms::NvidiaImage());
  UserType(mp, MAIN_DEVICE, QStringLiteral("29"));
  const HexView* hex = Show();
  ASSERT_NE(hex, nullptr);
  EXPECT_EQ(Changed(hex), (std::set<std::size_t>{L::kPci + 6, 0x1FF}));
}

TEST_F(RomView, AnImageNotUnderstoodShowsTheReasonAndTheWholeBuffer) {
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<const char*> words;  // each in the ROM section
  } cases[] = {
      {"other vendor",
       roms::OtherVendor(),
       {"  Reason               PCI data structure at 0x2C8 has vendor 0x12D2, not 0x10DE\n",
        "  Reason code          no_nvidia_pci\n", "vendor 0x12D2, device 0x0018",
        ", last image (indicator 0x80)\n"}},
      {"records past 0x3FF", roms::TntRecordsPast0x3FF(), {"no_core_clock", "0x4A10", "device 0x0020"}},
      {"pointer past the end",
       roms::PointerPastTheEnd(),
       {"    PCI data           none where the pointer 0xFFF0 leads\n"}},
      {"no signature",
       std::vector<uint8_t>(600, 0x00),
       {"no_signature", "  ROM chain            no image in 65,536 bytes\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.bytes);
    EXPECT_FALSE(ImageDecoded);
    const HexView* hex = Show();
    ASSERT_NE(hex, nullptr);
    const std::string text = RomViewText().toStdString();
    for (const char* w : c.words) EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
    EXPECT_EQ(hex->size(), static_cast<std::size_t>(kBuffSize));
    EXPECT_EQ(hex->rowCount(), 4096);
  }
}

// The BIOS's own structure as `info` shows it, the fields an image not understood has only
// from fixed offsets marked, and the RIVA TNT's clocks read-only; an image that has none of
// these shows none of their lines.
TEST_F(RomView, TheRomSectionShowsTheBmpTheUnverifiedFieldsAndThePllClocks) {
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool understood;
    std::vector<const char*> lines;   // whole, each in the ROM section
    std::vector<const char*> absent;  // captions not in it
  } cases[] = {
      {"TNT2 M64, BMP 5.6",
       M64Image(),
       true,
       {"  Looked at            the image, 512 bytes; its fields are listed beside this section\n",
        "  BMP                  at 0x72, version 5.6 (bytes 05 06), BIOS version 2.05.20.02, checksum "
        "correct\n",
        "    Init scripts       table at 0x84\n",
        "    Sign-on pointer    0x00BD at 0x90, the sign-on shown\n"},
       {"Unverified", "Core clock", "Reason"}},
      {"RIVA TNT, BMP 0.1 with PLL records",
       TntImage(),
       true,
       {"  Core clock           95.73 MHz with a 13.5 MHz crystal (M 11, N 156, P 1), 95.02 MHz with a "
        "14.31818 MHz crystal (M 11, N 146, P 1) (PLL record at 0x7C4B)\n",
        "  Memory clock         112.50 MHz with a 13.5 MHz crystal (M 6, N 100, P 1), 112.50 MHz with a "
        "14.31818 MHz crystal (M 7, N 110, P 1) (PLL record at 0x7C58)\n",
        "  BMP                  at 0x40, version 0.1 (bytes 00 01), no checksum in this version\n",
        "    Init scripts       script at 0x7C00 (pointer at 0x4D)\n",
        "    Sign-on pointer    0x0072 at 0x51, the sign-on shown\n"},
       {"Unverified", "Reason"}},
      {"no BMP, not understood",
       Head(ValidBuilder().put(ValidLayout::kCore, {0x00}).build(), 512),
       false,
       {"  Unverified           BIOS version and sign-on: read from fixed offsets of an image that is not "
        "understood\n",
        "  Looked at            the whole buffer, 65,536 bytes (0xFF past what the load brought)\n"},
       {"BMP", "Core clock"}},
      {"no BMP, understood", roms::NvidiaImage(), true, {}, {"BMP", "Unverified", "Core clock", "Reason"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.bytes);
    EXPECT_EQ(static_cast<bool>(ImageDecoded), c.understood);
    Show();
    const std::string text = RomViewText().toStdString();
    for (const char* line : c.lines)
      EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    for (const char* caption : c.absent) {
      EXPECT_EQ(text.find(std::string("  ") + caption + " "), std::string::npos) << caption << "\nin:\n"
                                                                                 << text;
    }
  }
}

// The checksum is judged over the bytes the PC's BIOS sums, the length byte's, where the PCI
// data structure gives the image another length: the byte shown is the last of those, and the
// verdict is theirs.
TEST_F(RomView, TheChecksumIsJudgedOverTheLengthBytesLength) {
  // Length byte 1,024 bytes, PCI image length 512: the 1,024 bytes sum to 0.
  const std::vector<uint8_t> pciShorter =
      Head(roms::NvidiaBuilder(0x02).u16(ValidLayout::kPci + 0x10, 0x01).fixChecksum().build(), 1024);
  // Length byte 512 bytes, PCI image length 1,024: the 512 bytes sum to 0.
  const std::vector<uint8_t> pciLonger =
      Head(roms::NvidiaBuilder(0x01).u16(ValidLayout::kPci + 0x10, 0x02).fixChecksum().build(), 1024);
  std::vector<uint8_t> pciLongerWrong = pciLonger;
  pciLongerWrong[0x100] ^= 0x01;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string words;  // the end of the "ROM image 1" line
  } cases[] = {
      {"PCI length shorter", pciShorter,
       "512 bytes (from the PCI data structure; length byte 0x02), checksum over the length byte's 1,024 "
       "bytes, "
       "checksum byte " +
           words::HexByte(pciShorter[1023]) + ", correct\n"},
      {"PCI length longer", pciLonger,
       "1,024 bytes (from the PCI data structure; length byte 0x01), checksum over the length byte's 512 "
       "bytes, "
       "checksum byte " +
           words::HexByte(pciLonger[511]) + ", correct\n"},
      {"PCI length longer, a byte changed", pciLongerWrong,
       "1,024 bytes (from the PCI data structure; length byte 0x01), checksum over the length byte's 512 "
       "bytes, "
       "checksum byte " +
           words::HexByte(pciLongerWrong[511]) + ", wrong (the bytes sum to 0x01)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.bytes);
    Show();
    const std::string text = RomViewText().toStdString();
    EXPECT_NE(text.find("  ROM image 1          at 0x0, " + c.words), std::string::npos)
        << c.words << "\nin:\n"
        << text;
  }
}

TEST_F(RomView, TheHexViewHasOneRowPerSixteenBytes) {
  const struct {
    uint8_t lengthByte;
    int rows;
  } cases[] = {{0x01, 32}, {0x40, 2048}, {0x80, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lengthByte);
    Open(roms::NvidiaImage(c.lengthByte));
    ASSERT_TRUE(ImageDecoded);
    const HexView* hex = Show();
    ASSERT_NE(hex, nullptr);
    EXPECT_EQ(hex->size(), static_cast<std::size_t>(c.lengthByte) * 512);
    EXPECT_EQ(hex->rowCount(), c.rows);
  }
}

TEST_F(RomView, ChoosingAFieldSelectsItsBytesAndScrollsToThem) {
  Open(roms::NvidiaImage(0x80));
  HexView* hex = Show();
  ASSERT_NE(hex, nullptr);
  RomViewWindow()->resize(900, 600);
  QApplication::processEvents();
  QListWidget* list = RomViewFields();
  list->setCurrentRow(Row("core clock"));
  EXPECT_EQ(hex->selectionStart(), static_cast<std::size_t>(L::kCore + 5));
  EXPECT_EQ(hex->selectionLength(), 2u);
  EXPECT_TRUE(hex->marksAt(L::kCore + 6).selected);
  EXPECT_FALSE(hex->marksAt(L::kCore + 7).selected);
  // The checksum is the image's last byte, 0xFFFF: the view scrolls down to row 0xFFF.
  list->setCurrentRow(Row("0xFFFF  checksum byte"));
  EXPECT_EQ(hex->selectionStart(), 0xFFFFu);
  const int top = hex->firstVisibleRow();
  EXPECT_LE(top, 0xFFF);
  EXPECT_GT(top + hex->visibleRowCount(), 0xFFF);
  // Painting the view there reads inside the bytes only.
  EXPECT_FALSE(hex->grab().isNull());
  // An edit keeps the choice; a new load starts from the top with nothing chosen.
  UserType(mp, MAIN_WORD54, QStringLiteral("1"));
  EXPECT_EQ(hex->selectionStart(), 0xFFFFu);
  EXPECT_EQ(list->currentItem()->text().toStdString(), "0xFFFF  checksum byte");
  Open(roms::NvidiaImage());
  EXPECT_EQ(list->currentRow(), -1);
  EXPECT_EQ(hex->selectionLength(), 0u);
  EXPECT_EQ(hex->firstVisibleRow(), 0);
}

TEST_F(RomView, ClickingAByteChoosesTheFieldHoldingIt) {
  Open(roms::NvidiaImage());
  HexView* hex = Show();
  ASSERT_NE(hex, nullptr);
  emit hex->byteClicked(0x55);
  EXPECT_EQ(RomViewFields()->currentRow(), Row("word at 0x54"));
  EXPECT_EQ(hex->selectionStart(), 0x54u);
  EXPECT_EQ(hex->selectionLength(), 2u);
  emit hex->byteClicked(0x30);  // no field: that byte alone
  EXPECT_EQ(RomViewFields()->currentRow(), -1);
  EXPECT_EQ(hex->selectionStart(), 0x30u);
  EXPECT_EQ(hex->selectionLength(), 1u);
}

// Keys go where the user's keys go: to the widget with the focus in the active window.
void Keys(const QString& keys) {
  for (QChar c : keys) TypeText(QApplication::focusWidget(), QString(c));
}
void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QTest::keyClick(QApplication::focusWidget(), key, mods);
}

// Bytes typed over in the hex view (two hex digits, or a character in the text column) go
// into the image as steps of the history, the checksum restored and the fields read again;
// the checksum byte and bytes that would leave the image unread are refused with why; Ctrl+G
// goes to an offset and Ctrl+F finds bytes or text; the line under the view gives the values
// at the cursor; undo and redo are byte-exact; and the file saved is the one `ferrolune-cli set`
// writes for the same bytes.
TEST_F(RomView, BytesAreTypedOverInTheHexView) {
  const std::vector<uint8_t> image = roms::NvidiaImage();
  Open(image);
  ASSERT_TRUE(ImageDecoded);
  HexView* hex = ShowWithTheKeys();
  ASSERT_NE(hex, nullptr);
  QWidget* window = RomViewWindow();
  auto* values = window->findChild<QLabel*>(QStringLiteral("ROMVIEW_VALUES"));
  auto* note = window->findChild<QLabel*>(QStringLiteral("ROMVIEW_NOTE"));
  ASSERT_NE(values, nullptr);
  ASSERT_NE(note, nullptr);
  const auto status = [] { return Widget<QLabel>(mp, MAIN_STATUS)->text().toStdString(); };
  const auto word54 = [] {
    uint16_t value = 0;
    EXPECT_EQ(GetCtrlVal(mp, MAIN_WORD54, &value), 0);
    return value;
  };
  EXPECT_EQ(values->text().toStdString(),
            "At 0x0000: 0x55 (85);  16-bit 0xAA55 (43605);  32-bit 0x0001AA55 (109141)");

  // Ctrl+G, an offset, Enter: the cursor is there, the keyboard back in the bytes.
  Key(Qt::Key_G, Qt::ControlModifier);
  ASSERT_EQ(QApplication::focusWidget(), window->findChild<QLineEdit*>(QStringLiteral("ROMVIEW_GOTO")));
  Keys(QStringLiteral("0x30"));
  Key(Qt::Key_Return);
  EXPECT_EQ(hex->cursor(), 0x30u);
  ASSERT_EQ(QApplication::focusWidget(), hex);
  Keys(QStringLiteral("4"));
  EXPECT_EQ(hex->pendingDigit(), 4);
  EXPECT_EQ(buff[0x30], 0x00) << "one digit is no byte yet";
  Keys(QStringLiteral("1"));
  EXPECT_EQ(buff[0x30], 0x41);
  EXPECT_EQ(ByteSum(buff, 512), 0);
  EXPECT_EQ(status(), "Changed byte 0x0030: 0x00 → 0x41.");
  EXPECT_EQ(note->text().toStdString(), "Changed byte 0x0030: 0x00 → 0x41.");
  EXPECT_EQ(hex->cursor(), 0x31u);
  EXPECT_TRUE(hex->marksAt(0x30).changed);
  // Tab: the text column, where a character is its code page 437 byte.
  Key(Qt::Key_Tab);
  EXPECT_TRUE(hex->cursorInText());
  TypeText(hex, QStringLiteral("é"));
  EXPECT_EQ(buff[0x31], 0x82);
  EXPECT_EQ(status(), "Changed byte 0x0031: 0x00 → 0x82.");
  TypeText(hex, QStringLiteral("日"));
  EXPECT_EQ(note->text().toStdString(), "Not changed: “日” has no code page 437 byte.");
  Key(Qt::Key_Backtab);
  EXPECT_FALSE(hex->cursorInText());
  // A field's bytes: the panel shows the value read again.
  Key(Qt::Key_G, Qt::ControlModifier);
  Keys(QStringLiteral("84"));  // 0x54, in decimal
  Key(Qt::Key_Return);
  Keys(QStringLiteral("78"));
  EXPECT_EQ(word54(), 0x1278);
  EXPECT_EQ(hex->cursor(), 0x55u);
  EXPECT_EQ(values->text().toStdString(),
            "At 0x0055: 0x12 (18);  16-bit 0xCD12 (52498);  32-bit 0x00ABCD12 (11259154)");
  const std::vector<uint8_t> edited(buff, buff + 512);

  // Refused, nothing changed: the checksum byte, and a byte that would leave the image unread.
  const struct {
    Qt::Key to;
    const char* digits;
    const char* words;
  } refusals[] = {
      {Qt::Key_End, "0",
       "Not changed: byte 0x01FF is the checksum byte: it is set after every edit so that the image's bytes "
       "sum to 0."},
      {Qt::Key_Home, "00", "Not changed: the file written would not start with 0x55 0xAA."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.digits);
    Key(r.to, Qt::ControlModifier);
    Keys(QString::fromLatin1(r.digits));
    EXPECT_EQ(note->text().toStdString(), r.words);
    EXPECT_EQ(hex->pendingDigit(), -1);
    EXPECT_EQ(std::vector<uint8_t>(buff, buff + 512), edited);
  }
  EXPECT_EQ(status(), "Not changed: the file written would not start with 0x55 0xAA.");

  // Ctrl+F: hex bytes, then text, after the cursor and round again from the start.
  const struct {
    const char* sought;
    std::size_t at;
    const char* words;
  } finds[] = {
      {"aa 01", 0x01, "Found AA 01 at 0x0001."},
      {"NV-TEST1", 0x38, "Found 4E 56 2D 54 45 53 54 31 at 0x0038."},
      {"55AA", 0x00, "Found 55 AA at 0x0000 (from the start again)."},
      {"\"AA\"", 0, "Not found: 41 41."},
  };
  for (const auto& f : finds) {
    SCOPED_TRACE(f.sought);
    Key(Qt::Key_F, Qt::ControlModifier);
    auto* find = window->findChild<QLineEdit*>(QStringLiteral("ROMVIEW_FIND"));
    ASSERT_EQ(QApplication::focusWidget(), find);
    Keys(QString::fromUtf8(f.sought));
    Key(Qt::Key_Return);
    EXPECT_EQ(note->text().toStdString(), f.words);
    if (f.words[0] == 'F') {
      EXPECT_EQ(hex->cursor(), f.at);
      EXPECT_EQ(QApplication::focusWidget(), hex);
    }
  }

  // Saved, the file is what `ferrolune-cli set` writes for the same bytes.
  dialogs.choose(path("window.rom"));
  Key(Qt::Key_S, Qt::ControlModifier);
  QProcess cli;
  cli.start(FERROLUNE_CLI,
            {"set", QString::fromStdString(path("image.bin")), "-o", QString::fromStdString(path("cli.rom")),
             "--byte", "0x30=0x41,0x82", "--byte", "0x54=0x78"});
  ASSERT_TRUE(cli.waitForFinished(10000));
  EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  EXPECT_EQ(ReadFile(path("window.rom")), edited);
  EXPECT_EQ(ReadFile(path("cli.rom")), edited);

  // Undo goes back a byte at a time to the image as loaded; redo forward again.
  hex->setFocus(Qt::MouseFocusReason);
  for (int i = 0; i < 3; ++i) Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(std::vector<uint8_t>(buff, buff + 512), image);
  EXPECT_EQ(word54(), 0x1234);
  EXPECT_EQ(status(), "Undone: byte 0x0030: 0x00 → 0x41.");
  EXPECT_TRUE(Changed(hex).empty());
  // The note under the bytes no longer speaks of a byte changed.
  EXPECT_EQ(note->text().toStdString(),
            "512 bytes of the image; nothing changed since the load; shaded: located fields");
  for (int i = 0; i < 3; ++i) Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(std::vector<uint8_t>(buff, buff + 512), edited);
  EXPECT_EQ(word54(), 0x1278);
}

// Go to and Find are in the View menu with their keys: pressed in the main window they bring
// the ROM and bytes window with the keyboard in the offset or the search; F1's help names them.
TEST_F(RomView, GoToAndFindAreInTheViewMenuWithTheirKeys) {
  Open(roms::NvidiaImage());
  DisplayPanel(mp);
  QWidget* main = PanelWindow(mp);
  QApplication::setActiveWindow(main);
  ASSERT_TRUE(QTest::qWaitForWindowActive(main));
  const struct {
    const char* action;
    const char* text;
    Qt::Key key;
    const char* line;
  } cases[] = {
      {"MENU_GOTO", "&Go to offset…", Qt::Key_G, "ROMVIEW_GOTO"},
      {"MENU_FIND", "&Find bytes or text…", Qt::Key_F, "ROMVIEW_FIND"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    auto* action = main->findChild<QAction*>(QLatin1String(c.action));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(action->shortcut(), QKeySequence(c.key | Qt::ControlModifier));
    DiscardRomView();
    QApplication::setActiveWindow(main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : main, c.key,
                    Qt::ControlModifier);
    ASSERT_NE(RomViewWindow(), nullptr);
    EXPECT_TRUE(RomViewWindow()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::focusWidget() == RomViewWindow()->findChild<QLineEdit*>(c.line); }, 2000));
  }
  Key(Qt::Key_F1);
  ASSERT_EQ(dialogs.messageTitles, std::vector<std::string>{"Ferrolune help"});
  for (const char* words : {"Go to offset (Ctrl+G)", "Find bytes or text (Ctrl+F)", "Tab goes between"})
    EXPECT_NE(dialogs.messages[0].find(words), std::string::npos) << words;
}

// F1 in the ROM and bytes window shows the help over that window, and the keyboard comes back
// to it: the main window is not brought forward.
TEST_F(RomView, HelpLeavesTheUserInTheWindowTheyWereIn) {
  Open(roms::NvidiaImage());
  DisplayPanel(mp);
  HexView* hex = ShowWithTheKeys();
  ASSERT_NE(hex, nullptr);
  QWidget* window = RomViewWindow();
  SetUserDialogs(nullptr);  // the real message box
  QString title;
  QWidget* over = nullptr;
  std::function<void(int)> whenUp = [&](int tries) {
    QTimer::singleShot(20, window, [&, tries] {
      if (QWidget* m = QApplication::activeModalWidget(); m != nullptr && m->isVisible()) {
        title = m->windowTitle();
        over = m->parentWidget();
        m->close();
      } else if (tries > 0) {
        whenUp(tries - 1);
      }
    });
  };
  whenUp(250);
  Key(Qt::Key_F1);
  SetUserDialogs(&dialogs);
  EXPECT_EQ(title.toStdString(), "Ferrolune help");
  EXPECT_EQ(over, window);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 2000));
  EXPECT_EQ(QApplication::focusWidget(), hex);
}

// Whatever the screen (ctest runs this once more at twice the scale on a 1280 x 800 screen),
// the window opens showing all 16 columns of bytes with the whole text column, and at least 16
// rows, within the screen; maximised, the bytes still show whole.
TEST_F(RomView, TheBytesShowWholeOnTheScreenTheyOpenOn) {
  Open(roms::NvidiaImage(0x40));
  PanelWindow(mp)->show();
  HexView* hex = Show();
  ASSERT_NE(hex, nullptr);
  QWidget* window = RomViewWindow();
  const QRect free = window->screen()->availableGeometry();
  SCOPED_TRACE(::testing::Message() << "screen " << free.width() << " x " << free.height() << " at "
                                    << window->devicePixelRatioF() << "x");
  const auto wholeBytes = [&](const char* when) {
    SCOPED_TRACE(when);
    QApplication::processEvents();
    EXPECT_GE(hex->visibleRowCount(), HexView::kLeastRows);
    EXPECT_EQ(hex->horizontalScrollBar()->maximum(), 0) << "a column of bytes or text is cut";
    EXPECT_TRUE(free.contains(window->geometry()))
        << window->geometry().width() << " x " << window->geometry().height();
  };
  wholeBytes("as opened");
  // A note of two lines under the bytes (the checksum byte typed over) takes none of their rows.
  hex->setCursor(hex->size() - 1);
  TypeText(hex, QStringLiteral("0"));
  wholeBytes("with a long note");
  EXPECT_GE(hex->cursor() / HexView::kBytesPerRow, static_cast<std::size_t>(hex->firstVisibleRow()));
  EXPECT_LT(hex->cursor() / HexView::kBytesPerRow,
            static_cast<std::size_t>(hex->firstVisibleRow() + hex->visibleRowCount()));
  window->showMaximized();
  QTest::qWait(50);
  wholeBytes("maximised");
}

}  // namespace
}  // namespace ferrolune::testing
