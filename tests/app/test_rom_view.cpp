// SPDX-License-Identifier: MIT
// The "ROM and bytes" window: which field each byte is shaded as, which bytes an edit marks
// as changed, what the ROM section says (in the words of `ferrolune-cli info`: the reason an
// image is not understood, the BMP, the fields read from fixed offsets, the RIVA TNT's PLL
// clocks, each image's checksum), and how many rows the hex view has.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <cstring>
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
       {"  Looked at            the image, 512 bytes; its fields are listed beside the bytes\n",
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

}  // namespace
}  // namespace ferrolune::testing
