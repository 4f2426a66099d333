// SPDX-License-Identifier: MIT
// View ▸ Compare with file: the image in the editor beside another file, in the lines
// `ferrolune-cli diff` prints for the same two files, with the bytes that differ marked;
// it follows edits and loads, says why another file could not be compared, and writes
// nothing. Driven through keys on the real window.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <set>
#include <string>
#include <vector>

#include "app/compare_window.h"
#include "app/document.h"
#include "engine/hex_view.h"
#include "os/plain_words.h"
#include "support/rom_fixtures.h"
#include "ui_support.h"

namespace ferrolune::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// The same image with word 0x54 changed: one field, and the word and the checksum byte.
Bytes OtherWord() { return Head(roms::NvidiaBuilder().word54(0x4321).fixChecksum().build(), 512); }

// The image with its checksum byte alone changed: one byte differs (and the fields that judge it).
Bytes OtherChecksum() {
  Bytes b = roms::NvidiaImage();
  b[511] ^= 0x01;
  return b;
}

// An image with 60 single bytes changed, past what the text lists (50 ranges).
Bytes ManyRanges() {
  Bytes b = roms::NvidiaImage();
  for (std::size_t i = 0x100; i < 0x100 + 60 * 2; i += 2) b[i] ^= 0x5A;
  return b;
}

class Compare : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    DisplayPanel(mp);
    window = PanelWindow(mp);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }
  void TearDown() override {
    DiscardCompareView();
    ShellTest::TearDown();
  }

  // Keys go where the user's keys go: to the focused widget of the active window.
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* active = QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : window;
    QWidget* to = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : active;
    QTest::keyClick(to, key, mods);
  }
  std::string Write(const std::string& name, const Bytes& bytes) {
    WriteFile(path(name), bytes);
    return path(name);
  }
  void Open(const std::string& p) {
    dialogs.choose(p);
    Key(Qt::Key_O, Qt::ControlModifier);
  }
  // Ctrl+D, the other file chosen in its dialog (which, as Open's, offers only files that
  // are there).
  void CompareWith(const std::string& p) {
    dialogs.requests.clear();
    dialogs.choose(p);
    Key(Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title, "Compare with file");
    ASSERT_NE(CompareViewWindow(), nullptr);
    EXPECT_TRUE(CompareViewWindow()->isVisible());
  }
  static std::string Diff(const std::string& a, const std::string& b) {
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    cli.setProcessEnvironment(env);
    cli.start(FERROLUNE_CLI, {"diff", QString::fromStdString(a), QString::fromStdString(b)});
    EXPECT_TRUE(cli.waitForFinished(10000));
    return cli.readAllStandardOutput().toStdString();
  }
  // diff's lines with a file's name replaced by another's.
  static std::string Named(std::string lines, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = lines.find(from, at)) != std::string::npos; at += to.size())
      lines.replace(at, from.size(), to);
    return lines;
  }
  static std::string Shown() { return CompareViewText().toStdString(); }
  static std::string Note() { return CompareViewNote().toStdString(); }
  std::string Status() const { return Widget<QLabel>(mp, MAIN_STATUS)->text().toStdString(); }
  static std::set<std::size_t> Marked() {
    std::set<std::size_t> marked;
    const HexView* hex = CompareViewHex();
    for (std::size_t i = 0; i < hex->size(); ++i)
      if (hex->marksAt(i).changed) marked.insert(i);
    return marked;
  }
  // The bytes of the image (the first `shown` of `a`) that differ from `b` or lie past its end.
  static std::set<std::size_t> Differing(const Bytes& a, const Bytes& b, std::size_t shown) {
    std::set<std::size_t> differ;
    for (std::size_t i = 0; i < a.size() && i < shown; ++i)
      if (i >= b.size() || a[i] != b[i]) differ.insert(i);
    return differ;
  }
  QAction* Action(const char* name) const { return window->findChild<QAction*>(QLatin1String(name)); }

  QWidget* window = nullptr;
};

TEST_F(Compare, ShowsTheLinesDiffPrintsWithTheDifferingBytesMarked) {
  const struct {
    const char* what;
    Bytes a, b;
    const char* outcome;  // in the status bar and the words above the lines
    const char* more;     // said after them, with OTHER for the other file's path
    const char* key;      // under the bytes, after "N bytes of the image; "
  } cases[] = {
      {"a field and its bytes", roms::NvidiaImage(), OtherWord(), "2 fields and 3 bytes differ", "",
       "red: the 3 bytes that differ from b.rom"},
      {"a chain, longer", roms::NvidiaImage(), roms::TwoImageChain(), "23 fields and 4 bytes differ", "",
       "red: the 4 bytes that differ from b.rom"},
      {"the same bytes", roms::NvidiaImage(), roms::NvidiaImage(), "the same, byte for byte", "",
       "none differs from b.rom"},
      {"one byte", roms::NvidiaImage(), OtherChecksum(), "3 fields and 1 byte differ", "",
       "red: the 1 byte that differs from b.rom"},
      {"more ranges than listed", roms::NvidiaImage(), ManyRanges(), "10 fields and 60 bytes differ", "",
       "red: the 60 bytes that differ from b.rom"},
      {"a file that is no image", roms::NvidiaImage(), Bytes(100, 0x00), "36 fields and 20 bytes differ",
       " Not understood: OTHER: no 0x55 0xAA signature at offset 0: the image starts 0x00 0x00.",
       "red: the 20 bytes that differ from b.rom and the 412 bytes past its end"},
      {"a shorter other file", roms::TntRecordsPast0x3FF(), roms::NvidiaImage(),
       "25 fields and 87 bytes differ", "",
       "red: the 87 bytes that differ from b.rom and the 32,256 bytes past its end"},
      // An image not understood is compared as the bytes its load brought.
      {"an image not understood", roms::PointerPastTheEnd(), roms::NvidiaImage(),
       "29 fields and 76 bytes differ", "",
       "red: the 76 bytes that differ from b.rom and the 88 bytes past its end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string a = Write("a.rom", c.a), b = Write("b.rom", c.b);
    Open(a);
    CompareWith(b);
    EXPECT_EQ(Shown(), Diff(a, b));
    std::string more = c.more;
    if (const auto at = more.find("OTHER"); at != std::string::npos) more.replace(at, 5, b);
    const std::string outcome = std::string(c.outcome) + ".";
    EXPECT_NE(Note().find("(" + words::Bytes(c.b.size()) + ", as read when chosen): " + outcome + more),
              std::string::npos)
        << Note();
    EXPECT_EQ(Status(), "Compared: " + outcome);
    EXPECT_EQ(CompareViewWindow()->findChild<QLabel*>(QStringLiteral("COMPARE_KEY"))->text().toStdString(),
              words::Bytes(CompareViewHex()->size()) + " of the image; " + c.key);
    EXPECT_EQ(Marked(), Differing(c.a, c.b, CompareViewHex()->size()));
    // The view opens on the first range that differs.
    const std::set<std::size_t> differing = Differing(c.a, c.b, CompareViewHex()->size());
    EXPECT_EQ(CompareViewHex()->selectionStart(), differing.empty() ? 0 : *differing.begin());
    // Comparing writes nothing.
    EXPECT_EQ(ReadFile(a), c.a);
    EXPECT_EQ(ReadFile(b), c.b);
  }
}

// Keys that move the cursor onto a range's lines select its bytes in the hex view.
TEST_F(Compare, TheCursorOnARangesLinesSelectsItsBytes) {
  const std::string a = Write("a.rom", roms::NvidiaImage()), b = Write("b.rom", OtherWord());
  Open(a);
  CompareWith(b);
  auto* lines = CompareViewWindow()->findChild<QPlainTextEdit*>();
  ASSERT_NE(lines, nullptr);
  lines->setFocus();
  QTest::keyClick(lines, Qt::Key_Home, Qt::ControlModifier);
  // "---", "+++", two fields, then "bytes 0x54 to 0x55" and its two lines, then "byte 0x1FF".
  const struct {
    int down;
    std::size_t offset, length;
  } steps[] = {{4, 0x54, 2}, {2, 0x54, 2}, {1, 0x1FF, 1}};
  for (const auto& step : steps) {
    for (int i = 0; i < step.down; ++i) QTest::keyClick(lines, Qt::Key_Down);
    EXPECT_EQ(CompareViewHex()->selectionStart(), step.offset)
        << lines->textCursor().block().text().toStdString();
    EXPECT_EQ(CompareViewHex()->selectionLength(), step.length);
  }
}

// The image side is the image in the editor: each edit, undo and load compares again.
TEST_F(Compare, FollowsEditsUndoAndLoads) {
  const Bytes original = roms::NvidiaImage();
  const std::string a = Write("a.rom", original), b = Write("b.rom", OtherWord());
  const std::string c = Write("c.rom", roms::OtherVendor());
  Open(a);
  CompareWith(b);
  const std::string before = Shown();
  ASSERT_EQ(before, Diff(a, b));

  // An edit in the main window: the lines diff prints for the edited bytes.
  UserType(mp, MAIN_WORD56, "1111");
  const Bytes edited(buff, buff + original.size());
  ASSERT_NE(edited, original);
  const std::string saved = Write("edited.rom", edited);
  std::string expected = Named(Diff(saved, b), saved, a);
  EXPECT_EQ(Shown(), expected);
  EXPECT_EQ(Marked(), Differing(edited, OtherWord(), CompareViewHex()->size()));
  EXPECT_NE(Note().find("a.rom (the image in the editor, 512 bytes, with its unsaved edits)"),
            std::string::npos)
      << Note();

  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Shown(), before);

  // Another image loaded: compared in its turn, with the file chosen before.
  Open(c);
  EXPECT_EQ(Shown(), Diff(c, b));
  // The image alone: the bytes its file holds after it are not compared (a save over the
  // file keeps them).
  const Bytes chain = roms::TwoImageChain();
  const std::string d = Write("d.rom", chain);
  Open(d);
  const std::string first = Write("first.rom", Bytes(chain.begin(), chain.begin() + 1024));
  expected = Named(Diff(first, b), first, d);
  EXPECT_EQ(Shown(), expected);
  EXPECT_NE(Note().find("The 1,024 bytes its file holds after the image are not compared."),
            std::string::npos)
      << Note();
  EXPECT_EQ(ReadFile(a), original);
  EXPECT_EQ(ReadFile(b), OtherWord());
}

// The other file is read as Open reads one: one that cannot be opened or read says why in
// the window, which compares nothing.
TEST_F(Compare, SaysWhyAnotherFileCannotBeCompared) {
  const std::string a = Write("a.rom", roms::NvidiaImage());
  std::filesystem::create_directory(path("folder"));
  const struct {
    std::string other;
    std::string why;
  } cases[] = {
      {path("folder"), "cannot open: a folder, not a file"},
      {"/proc/self/mem", "cannot read: input/output error"},
  };
  Open(a);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.other);
    CompareWith(c.other);
    EXPECT_EQ(Note(), "Cannot compare with " + c.other + ": " + c.why + ".");
    EXPECT_EQ(Status(), "Cannot compare with " + BaseName(c.other) + ": " + c.why + ".");
    EXPECT_EQ(Shown(), "");
    EXPECT_TRUE(Marked().empty());
  }
}

// It opens on the main window's screen and within it, wide enough for the hex view's
// sixteen columns where the screen has room (at QT_SCALE_FACTOR=2 the placed size cuts them).
TEST_F(Compare, FitsTheScreenOfTheMainWindow) {
  const std::string a = Write("a.rom", roms::NvidiaImage());
  Open(a);
  CompareWith(a);
  QWidget* compare = CompareViewWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(compare));
  const QRect screen = window->screen()->availableGeometry();
  EXPECT_EQ(compare->screen(), window->screen());
  EXPECT_TRUE(screen.contains(compare->frameGeometry()))
      << compare->frameGeometry().width() << "x" << compare->frameGeometry().height();
  // The whole width of the bytes is in sight, unless the window takes the screen's width.
  EXPECT_TRUE(CompareViewHex()->horizontalScrollBar()->maximum() == 0 ||
              compare->width() >= screen.width() - 32)
      << compare->width();
}

// In the View menu with its shortcut and in F1's help; closed by Esc and Ctrl+W as ROM and
// bytes is; with nothing loaded it asks for no file.
TEST_F(Compare, KeysMenuAndHelp) {
  ASSERT_NE(Action("MENU_COMPARE"), nullptr);
  EXPECT_EQ(Action("MENU_COMPARE")->text(), QString::fromUtf8("&Compare with file…"));
  EXPECT_EQ(Action("MENU_COMPARE")->shortcut(), QKeySequence("Ctrl+D"));

  Key(Qt::Key_D, Qt::ControlModifier);
  EXPECT_TRUE(dialogs.requests.empty());
  EXPECT_EQ(
      Status(),
      "There is no image to compare: open a BIOS file, read the adapter ROM or extract an image first.");
  EXPECT_EQ(CompareViewWindow(), nullptr);

  const std::string a = Write("a.rom", roms::NvidiaImage());
  Open(a);
  // Alt+V, then C: the View menu's Compare.
  dialogs.requests.clear();
  dialogs.choose(a);
  QTest::keyClick(window, Qt::Key_V, Qt::AltModifier);
  auto* view = qobject_cast<QMenu*>(Action("MENU_COMPARE")->associatedObjects().value(0));
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 2000));
  QTest::keyClick(view, Qt::Key_C);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return CompareViewWindow() != nullptr && CompareViewWindow()->isVisible(); }, 2000));
  EXPECT_EQ(dialogs.requests.at(0).title, "Compare with file");

  for (QKeyCombination close : {QKeyCombination(Qt::Key_Escape), Qt::ControlModifier | Qt::Key_W}) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    CompareWith(a);
    QWidget* compare = CompareViewWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(compare));
    dialogs.messages.clear();
    Key(Qt::Key_F1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].find("Compare with file (Ctrl+D)"), std::string::npos);
    compare->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(compare));
    Key(close.key(), close.keyboardModifiers());
    EXPECT_FALSE(compare->isVisible()) << QKeySequence(close).toString().toStdString();
  }
}

}  // namespace
}  // namespace ferrolune::testing
