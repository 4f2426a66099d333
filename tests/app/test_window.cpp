// SPDX-License-Identifier: MIT
// The window as its users meet it: typed values never changed behind their backs, a
// truthful view after a failed load, nothing lost without a question, and every command
// saying what it did. Driven through keys and clicks on the real widgets.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QDropEvent>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <functional>

#include "app/bios_files.h"
#include "app/document.h"
#include "app/flasher.h"
#include "app/panel_codec.h"
#include "app/rom_window.h"
#include "support/bmp_builder.h"
#include "support/flasher_builder.h"
#include "ui_support.h"

namespace ferrolune::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using L = ValidLayout;

// Runs `act` on the next modal dialog once it is up. Real dialogs run event loops of their
// own, so the test acts from a timer; without a dialog, nothing runs and the test says so.
// The wait ends with the test (`scope` goes with its fixture). It lasts up to 15 s, since a
// loaded machine may take seconds to hand the keyboard back and bring the dialog up; the
// fixture's watchdog closes a dialog left up after 20 s.
QObject* gScope = nullptr;
void WhenModal(std::function<void(QWidget*)> act, QWidget* notThis = nullptr, int tries = 750) {
  QTimer::singleShot(20, gScope, [=] {
    QWidget* m = QApplication::activeModalWidget();
    if (m != nullptr && m != notThis && m->isVisible()) {
      act(m);
      return;
    }
    if (tries > 0)
      WhenModal(act, notThis, tries - 1);
    else
      ADD_FAILURE() << "no dialog came up";
  });
}

// A file dialog as the user meets it: once the folder's files are listed.
void WaitForListing(QWidget* dialog) {
  auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) > 0; }, 5000));
}

QAbstractButton* ButtonOf(QWidget* dialog, const QString& text) {
  for (auto* b : dialog->findChildren<QAbstractButton*>())
    if (b->text().remove('&') == text) return b;
  return nullptr;
}

// What a field shows (its text, prefix and suffix included).
QString Shown(int control) {
  QWidget* w = ControlWidget(mp, control);
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) return spin->text();
  return qobject_cast<QLineEdit*>(w)->text();
}

// A file of 0x55 0xAA and the two words, and no PCI data structure: the decode stops after
// the words.
Bytes WordsOnly() {
  ImageBuilder b(0x01);
  b.signature().word54(0x0BAD).word56(0xF00D);
  return b.build();
}

class Window : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    gScope = &scope_;
    DisplayPanel(mp);
    window = PanelWindow(mp);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    img1 = path("img1.rom");
    WriteFile(img1, ValidImage());
    // No dialog may stay up for good: after a generous while it is closed, and the test
    // fails instead of hanging.
    QObject::connect(&watchdog_, &QTimer::timeout, [this] {
      if (++ticks_ < 100) return;
      if (QWidget* m = QApplication::activeModalWidget()) {
        auto* box = qobject_cast<QMessageBox*>(m);
        ADD_FAILURE() << "a dialog stayed up: " << m->windowTitle().toStdString() << " "
                      << (box != nullptr ? box->text().toStdString() : std::string());
        m->close();
      }
    });
    watchdog_.start(200);
  }
  void TearDown() override {
    DiscardRomView();
    dialogs.saveAnswers.clear();
    gScope = nullptr;
    ShellTest::TearDown();
  }

  // Keys go where the user's keys go: to the widget with the focus, once the window system
  // has given the window the keyboard back after a dialog.
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    if (QApplication::activeModalWidget() == nullptr) {
      EXPECT_TRUE(BackInTheWindow());
    }
    QWidget* to = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window;
    QTest::keyClick(to, key, mods);
  }
  bool BackInTheWindow() const {
    return QTest::qWaitFor([this] { return QApplication::activeWindow() == window; }, 2000);
  }
  void Open(const std::string& p) {
    dialogs.choose(p);
    Key(Qt::Key_O, Qt::ControlModifier);
  }
  void OpenImg1() {
    Open(img1);
    ASSERT_TRUE(ImageDecoded);
    dialogs.messages.clear();
    dialogs.requests.clear();
  }
  QString Title() const { return window->windowTitle(); }
  QString Status() const { return Widget<QLabel>(mp, MAIN_STATUS)->text(); }
  QString ImageInfo() const { return Widget<QLabel>(mp, MAIN_IMAGEINFO)->text(); }
  // A passing message (an entry refused), shown in place of the program's status.
  QString Passing() const { return Widget<QLabel>(mp, MAIN_STATUS)->property("passing").toString(); }
  // What the status bar says.
  QString Seen() const { return Status(); }
  Bytes Buff() const { return Bytes(buff, buff + sizeof buff); }
  QAction* Action(const char* name) const { return window->findChild<QAction*>(QLatin1String(name)); }

  QWidget* window = nullptr;
  std::string img1;

 private:
  QObject scope_;
  QTimer watchdog_;
  int ticks_ = 0;
};

// 1. A bare name typed in the Save dialog is saved beside the current file; Enter on the
// name filled in writes back to it, after Qt's own question, which is painted.
TEST_F(Window, TheSaveDialogOpensBesideTheCurrentFileWithItsName) {
  OpenImg1();
  SetUserDialogs(nullptr);  // the real dialog from here on
  QString folder, name;
  WhenModal([&](QWidget* m) {
    auto* dialog = qobject_cast<QFileDialog*>(m);
    ASSERT_NE(dialog, nullptr);
    folder = dialog->directory().absolutePath();
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    name = edit->text();
    WaitForListing(dialog);
    // The keyboard is in the dialog's name field, as for a user who starts typing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }, 2000));
    edit->selectAll();
    QTest::keyClicks(edit, "new.rom");
    QTest::keyClick(edit, Qt::Key_Return);
  });
  Key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(folder.toStdString(), dir.string());
  EXPECT_EQ(name, "img1.rom");
  EXPECT_EQ(ReadFile(path("new.rom")), Bytes(buff, buff + 512));
  EXPECT_EQ(Title(), QString::fromUtf8("new.rom \u2014 Ferrolune"));
  EXPECT_EQ(Status().toStdString(), "Saved 512 bytes to " + path("new.rom") + ".");

  // Enter on the name filled in: Qt asks before it replaces the file.
  UserType(mp, MAIN_CORECLK, "150");
  bool asked = false, painted = false;
  WhenModal([&](QWidget* m) {
    auto* edit = m->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    EXPECT_EQ(edit->text(), "new.rom");
    WaitForListing(m);
    WhenModal(
        [&](QWidget* box) {
          asked = qobject_cast<QMessageBox*>(box) != nullptr;
          // What is on the screen, not what the box would draw if asked now.
          ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
          QTest::qWait(50);
          const QImage shot = box->screen()->grabWindow(box->winId()).toImage();
          qsizetype black = 0;
          for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) black += shot.pixelColor(x, y) == Qt::black ? 1 : 0;
          painted = !shot.isNull() && black < shot.width() * shot.height() / 4;
          QTest::mouseClick(ButtonOf(box, "Yes"), Qt::LeftButton);
        },
        m);
    QTest::keyClick(edit, Qt::Key_Return);
  });
  Key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(painted) << "the question box is drawn, not a black rectangle";
  EXPECT_EQ(ReadU16(ReadFile(path("new.rom")).data() + L::kCore + 5), 15000);
  EXPECT_TRUE(BackInTheWindow()) << "the keyboard is back in the main window";
}

// Save's dialog starts on the filter Open's starts on, its images' names; "All files" is
// one choice away in both.
TEST_F(Window, SaveAndOpenDialogsStartOnTheSameFilter) {
  OpenImg1();
  SetUserDialogs(nullptr);  // the real dialogs
  struct Case {
    const char* what;
    QKeyCombination key;
  } cases[] = {{"Open", Qt::ControlModifier | Qt::Key_O}, {"Save", Qt::ControlModifier | Qt::Key_S}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString filter;
    QStringList filters;
    WhenModal([&](QWidget* m) {
      auto* dialog = qobject_cast<QFileDialog*>(m);
      ASSERT_NE(dialog, nullptr);
      filter = dialog->selectedNameFilter();
      filters = dialog->nameFilters();
      QTest::keyClick(m, Qt::Key_Escape);
    });
    Key(c.key.key(), c.key.keyboardModifiers());
    EXPECT_EQ(filter.toStdString(), "*.bin *.rom");
    EXPECT_EQ(filters.join(" | ").toStdString(), "*.bin *.rom | All files (*)");
  }
}

// 2. A value outside its field is never committed as another value.
TEST_F(Window, AValueOutsideItsFieldIsNeverCommittedAsAnother) {
  OpenImg1();
  struct Case {
    int control;
    QString typed;
    const char* why;
  } cases[] = {
      {MAIN_MEMCLK, "700", "Memory clock: 700 MHz is above 655.35 MHz"},
      {MAIN_WORD54, "65536", "Word at 0x54: 65536 is above 65535"},
      {MAIN_TIM24, "16", "27–24: 16 is above 15"},
      {MAIN_TIM31, "2", "31: 2 is above 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    const Bytes before = Buff();
    const QString shown = Shown(c.control);
    UserType(mp, c.control, c.typed);
    EXPECT_EQ(Buff(), before) << "nothing reached the image";
    EXPECT_TRUE(Shown(c.control).startsWith(c.typed)) << Shown(c.control).toStdString();
    EXPECT_NE(EntryProblem(mp, c.control).find(c.why), std::string::npos) << EntryProblem(mp, c.control);
    EXPECT_TRUE(Passing().startsWith(QString::fromUtf8(c.why))) << Passing().toStdString();
    EXPECT_EQ(Title(), QString::fromUtf8("img1.rom \u2014 Ferrolune")) << "no unsaved edit";
    // Save waits until the field is right, and says so.
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_EQ(QApplication::focusWidget(), ControlWidget(mp, c.control));
    Key(Qt::Key_Escape);
    EXPECT_EQ(Shown(c.control), shown);
    EXPECT_EQ(EntryProblem(mp, c.control), "");
  }
  EXPECT_EQ(number(MAIN_MEMCLK), 90.0);
  EXPECT_EQ(u16(MAIN_WORD54), 0x1234);
  EXPECT_EQ(u8(MAIN_TIM24), 7);
  EXPECT_EQ(u8(MAIN_TIM31), 1);
}

// 3. After a load that is not understood the window shows what the bytes say, no more.
TEST_F(Window, AFailedLoadShowsOnlyWhatItsDecodeReached) {
  const std::string physmem = path("physmem");
  Bytes memory(0xC0000 + 65536, 0x00);
  WriteFile(physmem, memory);  // zeros at 0xC0000: no signature, no PCI data structure
  WriteFile(path("random.bin"), Bytes(3000, 0x3C));
  WriteFile(path("words.bin"), WordsOnly());
  WriteFile(path("three.rom"), {0x55, 0xAA, 0x10});  // an 8,192-byte image, of which 3 bytes arrived
  WriteFile(path("one.rom"), {0x55});
  WriteFile(path("winFLASH.exe"),
            FlasherBytes(100000, {{4000, [] {
                                     Bytes b = ImageBuilder(0x01).signature().put(14, "VIDEO").build();
                                     b.resize(512);
                                     return b;
                                   }()}}));
  struct Case {
    const char* what;
    std::function<void()> load;
    std::string message;
    std::vector<int> shown;  // the fields that show the new bytes; every other is empty
    QString word54;          // as the new bytes have it
  } cases[] = {
      {"a random file",
       [&] { Open(path("random.bin")); },
       "I don't understand random.bin :(\nno 0x55 0xAA signature at offset 0: the image starts 0x3C 0x3C",
       {},
       ""},
      {"0x55 0xAA and words only",
       [&] { Open(path("words.bin")); },
       "I don't understand words.bin :(\nno \"PCIR\" below 0x100 (image length 512 minus 256)",
       {MAIN_WORD54, MAIN_WORD56},
       "2989"},
      // Bytes that never arrived are no values: the words at 0x54 and 0x56 would be the 0xFF
      // filler, and the reason says how short the file is.
      {"3 bytes of an 8,192-byte image",
       [&] { Open(path("three.rom")); },
       "I don't understand three.rom :(\nno \"PCIR\" below 0x1F00 (image length 8,192 minus 256): the file "
       "is only 3 bytes long",
       {},
       ""},
      {"1 byte",
       [&] { Open(path("one.rom")); },
       "I don't understand one.rom :(\nno 0x55 0xAA signature at offset 0: the file is only 1 byte long "
       "(0x55)",
       {},
       ""},
      {"an adapter ROM that does not decode",
       [&] {
         setenv("FERROLUNE_PHYSMEM", physmem.c_str(), 1);
         Key(Qt::Key_R, Qt::ControlModifier);
         unsetenv("FERROLUNE_PHYSMEM");
       },
       "I don't understand the adapter ROM :(\nno PCI data structure with vendor 0x10DE",
       {MAIN_WORD54, MAIN_WORD56},
       "0"},
      {"an extracted image that does not decode",
       [&] {
         dialogs.choose(path("winFLASH.exe"));
         Key(Qt::Key_E, Qt::ControlModifier);
       },
       "I don't understand the image in winFLASH.exe :(\nno PCI data structure with vendor 0x10DE",
       {MAIN_WORD54, MAIN_WORD56},
       "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenImg1();
    UserType(mp, MAIN_CORECLK, "150");
    dialogs.saveAnswers.push_back(VAL_DISCARD_CHANGES);
    c.load();
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(Title().contains("(not understood)")) << Title().toStdString();
    for (int control = MAIN_VERSION; control <= MAIN_TIM0; ++control) {
      const bool shown = std::find(c.shown.begin(), c.shown.end(), control) != c.shown.end();
      EXPECT_EQ(Shown(control).isEmpty(), !shown)
          << "control " << control << ": " << Shown(control).toStdString();
      EXPECT_EQ(ControlWidget(mp, control)->isEnabled(), shown) << "control " << control;
    }
    EXPECT_EQ(Shown(MAIN_WORD54), c.word54);
    // The controls keep what the decoder left, as they always have.
    EXPECT_EQ(number(MAIN_CORECLK), 150.0);
    // Nothing can be typed into the mix, and Save says there is no image.
    UserType(mp, MAIN_WORD54, "7");
    EXPECT_NE(Shown(MAIN_WORD54), "7");
    dialogs.messages.clear();
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].find("no image to save"), std::string::npos);
  }
}

// 5. Unsaved edits are never thrown away without a question.
TEST_F(Window, UnsavedEditsAreNotLostWithoutAQuestion) {
  WriteFile(path("other.rom"),
            ValidBuilder().record(Record::CoreClock, L::kCore, 11111).fixChecksum().build());
  WriteFile(path("winFLASH.exe"), FlasherBytes(100000, {{3000, MarkedValidImage(0x01, "ONE")}}));
  WriteFile(path("physmem"), Bytes(0xC0000 + 65536, 0x00));
  setenv("FERROLUNE_PHYSMEM", path("physmem").c_str(), 1);
  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"Open", [&] { Open(path("other.rom")); }},
      {"Read adapter ROM", [&] { Key(Qt::Key_R, Qt::ControlModifier); }},
      {"Extract",
       [&] {
         dialogs.choose(path("winFLASH.exe"));
         Key(Qt::Key_E, Qt::ControlModifier);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenImg1();
    UserType(mp, MAIN_CORECLK, "150");
    EXPECT_EQ(Title(), QString::fromUtf8("img1.rom* \u2014 Ferrolune"));
    const Bytes edited = Buff();
    dialogs.questions.clear();
    dialogs.saveAnswers.push_back(VAL_KEEP_EDITING);
    c.act();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_NE(dialogs.questions[0].find("img1.rom"), std::string::npos) << dialogs.questions[0];
    EXPECT_EQ(Buff(), edited);
    EXPECT_TRUE(dialogs.requests.empty()) << "cancelled before any dialog";
    dialogs.answers.clear();

    // Save first: the Save dialog, the file written, then the command goes on.
    dialogs.saveAnswers.push_back(VAL_SAVE_CHANGES);
    dialogs.choose(path("kept.rom"));
    c.act();
    EXPECT_EQ(ReadU16(ReadFile(path("kept.rom")).data() + L::kCore + 5), 15000);
    EXPECT_NE(Buff(), edited) << "the command went on";
    dialogs.answers.clear();
  }
  unsetenv("FERROLUNE_PHYSMEM");
}

TEST_F(Window, QuittingWithUnsavedEditsAsksFirst) {
  for (bool closeBox : {false, true}) {
    SCOPED_TRACE(closeBox ? "the close box" : "Ctrl+Q");
    OpenImg1();
    UserType(mp, MAIN_MEMCLK, "100");
    dialogs.questions.clear();
    bool stillRunning = false;
    auto quit = [&] {
      if (closeBox)
        window->close();
      else
        Key(Qt::Key_Q, Qt::ControlModifier);
    };
    dialogs.saveAnswers = {VAL_KEEP_EDITING, VAL_DISCARD_CHANGES};
    QTimer::singleShot(0, quit);
    QTimer::singleShot(100, [&] {
      stillRunning = true;
      quit();
    });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });  // a safety net only
    EXPECT_EQ(RunUserInterface(), 0);
    EXPECT_TRUE(stillRunning) << "Cancel kept the program running";
    EXPECT_EQ(dialogs.questions.size(), 2u);
  }
  // Without unsaved edits nothing is asked.
  OpenImg1();
  dialogs.questions.clear();
  QTimer::singleShot(0, [&] { Key(Qt::Key_Q, Qt::ControlModifier); });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
  EXPECT_EQ(RunUserInterface(), 0);
  EXPECT_TRUE(dialogs.questions.empty());
}

// The question itself, as Qt draws it: Save, Discard, Cancel; Esc is Cancel.
TEST_F(Window, TheQuestionOffersSaveDiscardAndCancel) {
  OpenImg1();
  UserType(mp, MAIN_MEMCLK, "100");
  SetUserDialogs(nullptr);
  QStringList buttons;
  WhenModal([&](QWidget* box) {
    for (auto* b : box->findChildren<QAbstractButton*>()) buttons << b->text();
    QTest::keyClick(box, Qt::Key_Escape);
  });
  Key(Qt::Key_O, Qt::ControlModifier);
  buttons.sort();
  EXPECT_EQ(buttons, (QStringList{"&Cancel", "&Discard", "&Save"})) << "each with its underlined letter";
  EXPECT_EQ(number(MAIN_MEMCLK), 100.0);
  EXPECT_TRUE(BackInTheWindow());
}

// Undo and redo put back the image's bytes exactly, checksum byte included; Revert goes
// back to the image as loaded and can be undone too.
TEST_F(Window, UndoRedoAndRevertRestoreTheBytesExactly) {
  Bytes wrong = ValidImage();
  wrong[511] ^= 0x5A;  // a checksum the first edit puts right
  WriteFile(img1, wrong);
  Open(img1);
  EXPECT_EQ(ImageInfo(), "512 bytes, checksum wrong when loaded (saving puts it right)");
  const Bytes loaded = Buff();
  UserType(mp, MAIN_CORECLK, "150");
  const Bytes one = Buff();
  UserType(mp, MAIN_TEXT38, "ABC");
  const Bytes two = Buff();
  EXPECT_EQ(Status(), "Changed Text at 0x38.");
  struct Step {
    QKeyCombination key;
    const Bytes* bytes;
    QString core, text;
    bool modified;
  } steps[] = {
      {Qt::ControlModifier | Qt::Key_Z, &one, "150.00 MHz", "NV-TEST1", true},
      {Qt::ControlModifier | Qt::Key_Z, &loaded, "143.17 MHz", "NV-TEST1", false},
      {Qt::ControlModifier | Qt::Key_Z, &loaded, "143.17 MHz", "NV-TEST1", false},  // nothing left to undo
      {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z, &one, "150.00 MHz", "NV-TEST1", true},
      {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z, &two, "150.00 MHz", "ABC", true},
  };
  for (const Step& s : steps) {
    Key(s.key.key(), s.key.keyboardModifiers());
    EXPECT_TRUE(Buff() == *s.bytes) << Status().toStdString();
    EXPECT_EQ(Shown(MAIN_CORECLK), s.core);
    EXPECT_EQ(Shown(MAIN_TEXT38), s.text);
    EXPECT_EQ(Title().contains('*'), s.modified) << Title().toStdString();
  }
  // The Edit menu says what Undo and Redo would do.
  EXPECT_EQ(Action("MENU_UNDO")->text(), "&Undo Text at 0x38");
  EXPECT_EQ(Action("MENU_REDO")->text(), "&Redo");
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Action("MENU_UNDO")->text(), "&Undo Core clock");
  EXPECT_EQ(Action("MENU_REDO")->text(), "&Redo Text at 0x38");
  Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  Action("MENU_REVERT")->trigger();
  EXPECT_TRUE(Buff() == loaded);
  EXPECT_EQ(Shown(MAIN_CORECLK), "143.17 MHz");
  EXPECT_FALSE(Action("MENU_REVERT")->isEnabled());
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(Buff() == two) << "the revert is undone";

  // Saved under another name, Revert still goes back to the bytes loaded, and says
  // where they came from.
  dialogs.choose(path("renamed.rom"));
  UserClick(mp, MAIN_SAVE);
  ASSERT_EQ(ReadFile(path("renamed.rom")), Bytes(buff, buff + 512));
  Action("MENU_REVERT")->trigger();
  EXPECT_TRUE(Buff() == loaded);
  EXPECT_EQ(Status(), "Reverted to img1.rom as loaded.");
}

// Arrow steps of one field in a row are one step of the history: one Ctrl+Z takes them all
// back; steps of another field, or after an undo, are steps of their own.
TEST_F(Window, ArrowStepsOfOneFieldAreUndoneAtOnce) {
  OpenImg1();
  const Bytes loaded = Buff();
  const QString core = Shown(MAIN_CORECLK), mem = Shown(MAIN_MEMCLK);
  ControlWidget(mp, MAIN_CORECLK)->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 6; ++i) Key(Qt::Key_Up);
  const Bytes coreUp = Buff();
  const QString coreShown = Shown(MAIN_CORECLK);
  ASSERT_NE(coreShown, core);
  ControlWidget(mp, MAIN_MEMCLK)->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 4; ++i) Key(Qt::Key_Down);
  const Bytes bothStepped = Buff();
  const QString memShown = Shown(MAIN_MEMCLK);
  ASSERT_NE(memShown, mem);
  EXPECT_EQ(Action("MENU_UNDO")->text(), "&Undo Memory clock");

  struct Step {
    QKeyCombination key;
    const Bytes* bytes;
    QString core, mem;
  } steps[] = {
      {Qt::ControlModifier | Qt::Key_Z, &coreUp, coreShown, mem},
      {Qt::ControlModifier | Qt::Key_Z, &loaded, core, mem},
      {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z, &coreUp, coreShown, mem},
      {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z, &bothStepped, coreShown, memShown},
  };
  for (const Step& s : steps) {
    Key(s.key.key(), s.key.keyboardModifiers());
    EXPECT_TRUE(Buff() == *s.bytes) << Status().toStdString();
    EXPECT_EQ(Shown(MAIN_CORECLK), s.core);
    EXPECT_EQ(Shown(MAIN_MEMCLK), s.mem);
  }
  // After an undo, the next arrow step starts a step of its own.
  Key(Qt::Key_Z, Qt::ControlModifier);
  ControlWidget(mp, MAIN_MEMCLK)->setFocus(Qt::TabFocusReason);
  Key(Qt::Key_Up);
  Key(Qt::Key_Up);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(Buff() == coreUp);
  EXPECT_EQ(Shown(MAIN_MEMCLK), mem);
  EXPECT_FALSE(Action("MENU_REDO")->text().isEmpty());
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(Buff() == loaded);
  EXPECT_FALSE(Action("MENU_UNDO")->isEnabled());

  // A value typed and committed is a step of its own: the arrow steps after it are undone
  // back to it, not to the value before it.
  ControlWidget(mp, MAIN_WORD56)->setFocus(Qt::TabFocusReason);
  auto* word = qobject_cast<QAbstractSpinBox*>(ControlWidget(mp, MAIN_WORD56));
  ASSERT_NE(word, nullptr);
  word->selectAll();
  QTest::keyClicks(QApplication::focusWidget(), "20");
  Key(Qt::Key_Return);
  const Bytes typed = Buff();
  ASSERT_FALSE(typed == loaded);
  Key(Qt::Key_Up);
  Key(Qt::Key_Up);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(Buff() == typed);
  EXPECT_EQ(Shown(MAIN_WORD56), "20");
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(Buff() == loaded);
}

TEST_F(Window, TheStatusBarSaysWhatEachCommandDid) {
  WriteFile(path("winFLASH.exe"), FlasherBytes(100000, {{4096, MarkedValidImage(0x01, "ONE")}}));
  WriteFile(img1, MarkedValidImage(0x01, "IMG1"));  // an image that came out of a flasher
  OpenImg1();
  EXPECT_EQ(Status().toStdString(), "Opened " + img1 + ": 512 bytes.");
  EXPECT_EQ(ImageInfo(), "512 bytes, checksum right when loaded");
  UserType(mp, MAIN_MEMCLK, "100");
  EXPECT_EQ(Status(), "Changed Memory clock.");
  dialogs.choose(path("winFLASH.exe"));
  Key(Qt::Key_I, Qt::ControlModifier);
  EXPECT_EQ(Status().toStdString(),
            "Inserted 512 bytes over the image in " + path("winFLASH.exe") + " (offset 0x1000).");
  dialogs.choose(path("winFLASH.exe"));
  Key(Qt::Key_E, Qt::ControlModifier);  // the edits went into the flasher, not into img1.rom: asked first
  EXPECT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(Title(), QString::fromUtf8("the image in winFLASH.exe \u2014 Ferrolune"));
  EXPECT_EQ(Status().toStdString(), "Opened the image in winFLASH.exe (offset 0x1000): 512 bytes.");
  EXPECT_EQ(number(MAIN_MEMCLK), 100.0);
  // The Save dialog starts in the flasher's folder, never on its name.
  dialogs.cancel();
  Key(Qt::Key_S, Qt::ControlModifier);
  ASSERT_FALSE(dialogs.requests.empty());
  EXPECT_EQ(dialogs.requests.back().defaultDirectory, dir.string() + "/");
}

// The status bar always describes the last thing that happened: a refusal put right, a
// failed or cancelled command, never the words of an earlier one.
TEST_F(Window, TheStatusBarNeverKeepsTheWordsOfAnEarlierAction) {
  WriteFile(path("winFLASH.exe"), FlasherBytes(100000, {{4096, MarkedValidImage(0x01, "ONE")}}));
  WriteFile(img1, MarkedValidImage(0x01, "IMG1"));  // only a marked image goes into a flasher
  OpenImg1();
  struct Case {
    const char* what;
    std::function<void()> act;
    std::string seen;  // what the bar shows afterwards, as its start
  } cases[] = {
      {"a refused character, put right",
       [&] {
         QWidget* text = ControlWidget(mp, MAIN_TEXT38);
         text->setFocus();
         qobject_cast<QLineEdit*>(text)->selectAll();
         TypeText(text, QString::fromUtf8("\u20AC"));
         EXPECT_TRUE(Seen().contains("U+20AC")) << Seen().toStdString();
         TypeText(text, "AB");
         QTest::keyClick(text, Qt::Key_Return);
       },
       "Changed Text at 0x38."},
      {"a number refused, then an edit elsewhere",
       [&] {
         ControlWidget(mp, MAIN_MEMCLK)->setFocus(Qt::MouseFocusReason);
         UserType(mp, MAIN_MEMCLK, "700");
         EXPECT_TRUE(Seen().startsWith("Memory clock: 700")) << Seen().toStdString();
         Key(Qt::Key_Escape);
         UserType(mp, MAIN_CORECLK, "150");
       },
       "Changed Core clock."},
      {"a failed save",
       [&] {
         faults.onWrite = [](int, const void*, size_t) -> ssize_t {
           errno = ENOSPC;
           return -1;
         };
         dialogs.choose(path("out.rom"));
         Key(Qt::Key_S, Qt::ControlModifier);
         faults.clear();
       },
       "File write error! " + path("out.rom") + ": no space left on device"},
      {"a cancelled save", [&] { Key(Qt::Key_S, Qt::ControlModifier); },
       "Save cancelled: nothing was written."},
      {"a cancelled extract", [&] { Key(Qt::Key_E, Qt::ControlModifier); },
       "Extract from winFLASH cancelled: nothing was extracted."},
      {"a cancelled insert", [&] { Key(Qt::Key_I, Qt::ControlModifier); },
       "Insert into winFLASH cancelled: nothing was written."},
      {"a flasher without images",
       [&] {
         WriteFile(path("empty.exe"), Bytes(1000, 0));
         dialogs.choose(path("empty.exe"));
         Key(Qt::Key_I, Qt::ControlModifier);
       },
       "Nothing written: " + path("empty.exe") + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    EXPECT_TRUE(Seen().startsWith(QString::fromStdString(c.seen))) << Seen().toStdString();
  }
}

// An image whose bytes did not all arrive is never said to be put right by saving: the
// window says what is missing, and saving it asks first.
TEST_F(Window, AnImageCutShortSaysWhatIsMissing) {
  const Bytes whole = ValidImage(0x40);  // 32,768 bytes
  const Bytes cut(whole.begin(), whole.begin() + 20000);
  Bytes memory(0xC0000, 0x00);
  memory.insert(memory.end(), cut.begin(), cut.end());
  WriteFile(path("physmem"), memory);
  WriteFile(path("cut.rom"), cut);
  struct Case {
    const char* what;
    std::function<void()> load;
  } cases[] = {
      {"the adapter ROM, read half",
       [&] {
         setenv("FERROLUNE_PHYSMEM", path("physmem").c_str(), 1);
         Key(Qt::Key_R, Qt::ControlModifier);
         unsetenv("FERROLUNE_PHYSMEM");
       }},
      {"a file cut short", [&] { Open(path("cut.rom")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.load();
    ASSERT_TRUE(ImageDecoded);
    EXPECT_EQ(ImageInfo(), "32,768 bytes, only 20,000 arrived: 12,768 missing");
    EXPECT_TRUE(Status().endsWith("32,768 bytes, only 20,000 of them arrived.")) << Status().toStdString();
    dialogs.confirmations.clear();
    dialogs.requests.clear();
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(dialogs.confirmations.size(), 1u);
    EXPECT_NE(dialogs.confirmations[0].find("12,768 bytes are missing"), std::string::npos)
        << dialogs.confirmations[0];
    EXPECT_LE(QString::fromStdString(dialogs.confirmations[0]).count("cut short"), 1)
        << dialogs.confirmations[0];
    EXPECT_TRUE(dialogs.requests.empty()) << "Cancel is the default: no file dialog";
  }
  // Saved as another file, the image is whole there: nothing is said to be missing from it
  // any more, and what was put in place of the missing bytes is said.
  dialogs.confirmAnswers.push_back(1);
  dialogs.choose(path("whole.rom"));
  Key(Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(ReadFile(path("whole.rom")).size(), 32768u);
  EXPECT_EQ(ImageInfo(), "32,768 bytes, 12,768 filled with 0xFF");
}

// A file that opens but cannot be read is said to be unreadable, with the reason, never
// "not understood".
TEST_F(Window, AFileThatCannotBeReadIsSaidToBe) {
  OpenImg1();
  Open("/proc/self/mem");  // reading its offset 0 fails
  EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Cannot read /proc/self/mem: input/output error."});
  EXPECT_EQ(Status(), "Cannot read /proc/self/mem: input/output error.");
  EXPECT_TRUE(ImageDecoded) << "the image in the editor stays";
}

// The message as the status bar may shorten it in words: each path's folders given up for
// "…", from the longest path, until it fits; nothing else.
QStringList MessageWords(const QString& s) { return s.split(' '); }
bool ShortenedInWords(const QString& whole, const QString& shown) {
  const QStringList a = MessageWords(whole), b = MessageWords(shown);
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const qsizetype slash = a[i].lastIndexOf('/');
    if (slash <= 0 || b[i] != QChar(0x2026) + a[i].mid(slash)) return false;
  }
  return true;
}

// The messages of everyday actions read whole at the window's default size, on up to two
// lines wrapped between words: a long one gives up the folders of the files it names, never
// its point. The text shown fits the bar by the font's own measure, keeps left of the
// image's line, and its tip holds it whole; a passing refusal is shown the same way.
TEST_F(Window, EverydayMessagesReadWholeAtTheDefaultSize) {
  const fs::path deep = dir / std::string(60, 'd') / std::string(60, 'e') / std::string(60, 'f');
  fs::create_directories(deep);
  const std::string deepFile = (deep / "VANTA.ROM").string();
  WriteFile(deepFile, ValidImage());
  Bytes longer = ValidImage(0x10);  // an 8,192-byte image in a 40,000-byte file
  longer.resize(40000, 0x5A);
  WriteFile(path("long.rom"), longer);
  WriteFile(path("tnt.rom"), testing::TntImage());
  WriteFile(path("three.rom"), {0x55, 0xAA, 0x10});
  WriteFile(img1, MarkedValidImage(0x01, "IMG1"));
  WriteFile(path("winFLASH.exe"), FlasherBytes(100000, {{4096, MarkedValidImage(0x01, "ONE")}}));
  window->resize(window->sizeHint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == window->sizeHint(); }, 2000));
  struct Case {
    const char* what;
    std::function<void()> act;
    QString said;  // the message's start
  } cases[] = {
      {"open", [&] { Open(img1); }, "Opened "},
      {"an edit", [&] { UserType(mp, MAIN_MEMCLK, "100"); }, "Changed Memory clock."},
      {"undo", [&] { Key(Qt::Key_Z, Qt::ControlModifier); }, "Undone: Memory clock."},
      {"insert",
       [&] {
         dialogs.choose(path("winFLASH.exe"));
         Key(Qt::Key_I, Qt::ControlModifier);
       },
       "Inserted 512 bytes over the image in "},
      {"extract",
       [&] {
         dialogs.choose(path("winFLASH.exe"));
         Key(Qt::Key_E, Qt::ControlModifier);
       },
       "Opened the image in winFLASH.exe (offset 0x1000): 512 bytes."},
      {"save",
       [&] {
         dialogs.choose(path("saved.rom"));
         Key(Qt::Key_S, Qt::ControlModifier);
       },
       "Saved 512 bytes to "},
      {"a file longer than its image", [&] { Open(path("long.rom")); },
       "Opened " + QString::fromStdString(path("long.rom")) +
           ": 8,192 bytes; the file holds 31,808 bytes after the image, which Save keeps."},
      {"saved over it",
       [&] {
         dialogs.choose(path("long.rom"));
         Key(Qt::Key_S, Qt::ControlModifier);
       },
       "Saved the 8,192-byte image into "},
      {"a clock of the RIVA TNT",
       [&] {
         Open(path("tnt.rom"));
         UserType(mp, MAIN_CORECLK, "100");
       },
       "Core clock: 100.00 MHz asked; 100.02 MHz with 13.5 MHz, 100.23 MHz with 14.318 MHz."},
      {"a file not understood", [&] { Open(path("three.rom")); }, "Not understood: "},
      {"a long path", [&] { Open(deepFile); }, "Opened " + QString::fromStdString(deepFile)},
      {"a refusal",
       [&] {
         ControlWidget(mp, MAIN_MEMCLK)->setFocus(Qt::MouseFocusReason);
         UserType(mp, MAIN_MEMCLK, "700");
       },
       "Memory clock: 700 MHz is above 655.35 MHz, the most it holds. Esc brings back 90.00 MHz."},
  };
  auto* message = Widget<QLabel>(mp, MAIN_STATUS);
  auto* info = Widget<QLabel>(mp, MAIN_IMAGEINFO);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    const QString whole = message->text();
    EXPECT_TRUE(whole.startsWith(c.said)) << whole.toStdString();
    const QString shown = message->property("shownText").toString();
    EXPECT_TRUE(shown == whole || ShortenedInWords(whole, shown)) << shown.toStdString();
    const QRect room = message->contentsRect();
    // As it is drawn: lines break between words, never after a slash inside a path.
    QString drawn = shown;
    drawn.replace('/', QStringLiteral("/\u2060"));
    const QRect need =
        message->fontMetrics().boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap, drawn);
    EXPECT_LE(need.width(), room.width()) << shown.toStdString();
    EXPECT_LE(need.height(), room.height()) << shown.toStdString();
    EXPECT_EQ(message->toolTip(), whole) << "the tip holds it whole";
    EXPECT_FALSE(message->geometry().intersects(info->geometry())) << "the image's line is never covered";
    EXPECT_TRUE(info->isVisible());
  }
  EXPECT_EQ(window->size(), window->sizeHint()) << "no message changes the window's size";
}

// A message too long for two lines even without its folders loses its last words, visibly,
// with "…", never part of a word.
TEST_F(Window, AMessageTooLongForTwoLinesIsCutBetweenWords) {
  const std::string name = path(std::string(40, 'n') + " " + std::string(40, 'm') + " " +
                                std::string(40, 'k') + " " + std::string(40, 'j') + ".bin");
  OpenNamedFile(name.c_str());  // no such file
  auto* message = Widget<QLabel>(mp, MAIN_STATUS);
  const QString whole = message->text(), shown = message->property("shownText").toString();
  ASSERT_TRUE(whole.startsWith("Cannot open ")) << whole.toStdString();
  ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  const QString kept = shown.chopped(1);
  EXPECT_TRUE(ShortenedInWords(MessageWords(whole).mid(0, MessageWords(kept).size()).join(' '), kept))
      << shown.toStdString();
  EXPECT_EQ(message->toolTip(), whole);
}

TEST_F(Window, RecentFilesAndDroppedFilesOpenAsOpenDoes) {
  WriteFile(path("two.rom"), ValidBuilder().record(Record::CoreClock, L::kCore, 22222).fixChecksum().build());
  OpenImg1();
  Open(path("two.rom"));
  QMenu* recent = Action("MENU_RECENT")->menu();
  ASSERT_NE(recent, nullptr);
  const QList<QAction*> entries = recent->actions();
  ASSERT_GE(entries.size(), 2);
  EXPECT_EQ(entries[0]->text().toStdString(), "&1 " + path("two.rom"));
  EXPECT_EQ(entries[1]->text().toStdString(), "&2 " + img1);
  entries[1]->trigger();
  EXPECT_EQ(number(MAIN_CORECLK), 143.17);
  EXPECT_EQ(Title(), QString::fromUtf8("img1.rom \u2014 Ferrolune"));

  // A recent file that has gone says so and leaves the list.
  fs::remove(path("two.rom"));
  recent->actions()[1]->trigger();
  EXPECT_EQ(Status().toStdString(), "Cannot open " + path("two.rom") + ": no such file or directory.");
  for (QAction* a : recent->actions()) EXPECT_FALSE(a->text().contains("two.rom")) << a->text().toStdString();

  // A file dropped on the window.
  WriteFile(path("dropped.rom"),
            ValidBuilder().record(Record::CoreClock, L::kCore, 33333).fixChecksum().build());
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path("dropped.rom")))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Title().startsWith("dropped.rom"); }, 2000));
  EXPECT_EQ(number(MAIN_CORECLK), 333.33);
  EXPECT_EQ(Title(), QString::fromUtf8("dropped.rom \u2014 Ferrolune"));

  // The next file dialog given no folder starts beside the dropped file.
  fs::create_directories(dir / "elsewhere");
  WriteFile(path("elsewhere/far.rom"), ValidImage());
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path("elsewhere/far.rom")))});
  QDragEnterEvent again(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &again);
  QDropEvent dropAgain(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &dropAgain);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Title().startsWith("far.rom"); }, 2000));
  QFileDialog next;
  ConfigureFileDialog(next, UserDialogs::FileRequest{});
  EXPECT_EQ(next.directory().absolutePath().toStdString(), path("elsewhere"));
}

// A letter typed into a number field is not taken, and the status bar says so: clocks,
// decimal and hexadecimal whole numbers alike.
TEST_F(Window, ALetterTypedIntoANumberIsRefusedAloud) {
  OpenImg1();
  struct Case {
    int control;
    const char* typed;
    const char* says;
  } cases[] = {
      {MAIN_MEMCLK, "q", "Memory clock takes a number:"},
      {MAIN_WORD54, "g", "Word at 0x54 takes a number:"},
      {MAIN_DEVICE, "z", "Device ID, low byte takes a number:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    QWidget* field = ControlWidget(mp, c.control);
    field->setFocus(Qt::MouseFocusReason);
    const QString before = Shown(c.control);
    const Bytes bytes = Buff();
    TypeText(field, c.typed);
    EXPECT_EQ(Shown(c.control), before);
    EXPECT_TRUE(Buff() == bytes);
    EXPECT_TRUE(Passing().startsWith(QString::fromUtf8(c.says))) << Passing().toStdString();
    EXPECT_TRUE(Passing().contains(QLatin1String(c.typed))) << Passing().toStdString();
    Key(Qt::Key_Escape);
  }
}

// A folder dropped on the window is said to be one at once, before any question about
// unsaved edits, which stay.
TEST_F(Window, ADroppedFolderIsSaidToBeOneBeforeAnyQuestion) {
  OpenImg1();
  UserType(mp, MAIN_MEMCLK, "100");
  fs::create_directories(dir / "roms");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path("roms")))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Status().startsWith("Cannot open"); }, 2000))
      << Status().toStdString();
  EXPECT_EQ(Status().toStdString(), "Cannot open " + path("roms") + ": a folder, not a file.");
  EXPECT_TRUE(dialogs.questions.empty());
  EXPECT_EQ(number(MAIN_MEMCLK), 100.0);
  EXPECT_TRUE(Title().contains('*'));
}

// Every command in the menu bar, with its mnemonic and its shortcut; F1 brings the help.
TEST_F(Window, TheMenuBarHoldsEveryCommandWithItsKeys) {
  struct Case {
    const char* action;
    const char* text;  // with the mnemonic and, after a tab, the shortcut
  } cases[] = {
      {"MENU_OPEN", "&Open BIOS file…\tCtrl+O"},         {"MENU_SAVE", "&Save BIOS file…\tCtrl+S"},
      {"MENU_READROM", "Read adapter &ROM\tCtrl+R"},     {"MENU_EXTRACT", "&Extract from winFLASH…\tCtrl+E"},
      {"MENU_INSERT", "&Insert into winFLASH…\tCtrl+I"}, {"MENU_EXIT", "E&xit\tCtrl+Q"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(Action(c.action), nullptr) << c.action;
    EXPECT_EQ(Action(c.action)->text(), QString::fromUtf8(c.text));
  }
  EXPECT_EQ(Action("MENU_UNDO")->shortcut(), QKeySequence("Ctrl+Z"));
  EXPECT_EQ(Action("MENU_REDO")->shortcut(), QKeySequence("Ctrl+Shift+Z"));
  QStringList menus;
  for (QAction* m : window->findChild<QMenuBar*>()->actions()) menus << m->text();
  EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&View", "&Help"}));
  EXPECT_EQ(Action("MENU_ROMVIEW")->text(), QString::fromUtf8("&ROM and bytes…\tCtrl+B"));

  // Each shortcut reaches its command: here, the dialog it asks with.
  struct Shortcut {
    Qt::Key key;
    const char* title;
  } shortcuts[] = {{Qt::Key_O, "Open BIOS file"}, {Qt::Key_E, "Extract BIOS from ASUS winFLASH"}};
  for (const Shortcut& k : shortcuts) {
    dialogs.requests.clear();
    dialogs.cancel();
    Key(k.key, Qt::ControlModifier);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title, k.title);
  }
  // Alt+F, then O: the File menu's Open.
  dialogs.requests.clear();
  dialogs.cancel();
  QTest::keyClick(window, Qt::Key_F, Qt::AltModifier);
  QMenu* file = Action("MENU_OPEN")->associatedObjects().isEmpty()
                    ? nullptr
                    : qobject_cast<QMenu*>(Action("MENU_OPEN")->associatedObjects().first());
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 2000));
  QTest::keyClick(file, Qt::Key_O);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.requests.empty(); }, 2000));
  EXPECT_EQ(dialogs.requests[0].title, "Open BIOS file");

  dialogs.messages.clear();
  Key(Qt::Key_F1);
  ASSERT_EQ(dialogs.messageTitles, std::vector<std::string>{"Ferrolune help"});
  EXPECT_NE(dialogs.messages[0].find("Undo (Ctrl+Z)"), std::string::npos);
}

// "ROM and bytes" is a window of the program like the main one: in the View menu, closed by
// Esc and Ctrl+W, and the program's keys work while it has the focus.
TEST_F(Window, TheRomWindowTakesTheProgramsKeysAndClosesWithTheStandardOnes) {
  OpenImg1();
  UserType(mp, MAIN_CORECLK, "150");
  const Bytes edited = Buff();
  struct Case {
    const char* what;
    QKeyCombination key;
    std::function<void()> check;
  } cases[] = {
      {"Ctrl+S saves", Qt::ControlModifier | Qt::Key_S,
       [&] {
         ASSERT_EQ(dialogs.requests.size(), 1u);
         EXPECT_EQ(dialogs.requests[0].title, "Save BIOS file");
       }},
      {"Ctrl+Z undoes", Qt::ControlModifier | Qt::Key_Z, [&] { EXPECT_NE(Buff(), edited); }},
      {"F1 helps, naming Ctrl+B", QKeyCombination(Qt::Key_F1),
       [&] {
         ASSERT_EQ(dialogs.messages.size(), 1u);
         EXPECT_NE(dialogs.messages[0].find("ROM and bytes (Ctrl+B)"), std::string::npos);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.requests.clear();
    dialogs.messages.clear();
    dialogs.cancel();
    Action("MENU_ROMVIEW")->trigger();
    QWidget* rom = RomViewWindow();
    ASSERT_NE(rom, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(rom));
    QWidget* to = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : rom;
    QTest::keyClick(to, c.key.key(), c.key.keyboardModifiers());
    c.check();
  }
  dialogs.answers.clear();
  for (QKeyCombination close : {QKeyCombination(Qt::Key_Escape), Qt::ControlModifier | Qt::Key_W}) {
    Action("MENU_ROMVIEW")->trigger();
    QWidget* rom = RomViewWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rom));
    QWidget* to = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : rom;
    QTest::keyClick(to, close.key(), close.keyboardModifiers());
    EXPECT_FALSE(rom->isVisible()) << QKeySequence(close).toString().toStdString();
  }
}

// Every window and box fits the screen the main window is on, and opens there: "ROM and
// bytes" (which can be made smaller still) and the help, whose OK stays on screen.
TEST_F(Window, EveryWindowFitsTheScreenOfTheMainWindow) {
  OpenImg1();
  const QRect screen = window->screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(window->frameGeometry())) << "main window";
  Action("MENU_ROMVIEW")->trigger();
  QWidget* rom = RomViewWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(rom));
  EXPECT_EQ(rom->screen(), window->screen());
  EXPECT_TRUE(screen.contains(rom->frameGeometry()))
      << rom->frameGeometry().width() << "x" << rom->frameGeometry().height();
  EXPECT_LE(rom->minimumSizeHint().width(), screen.width() / 2);
  EXPECT_LE(rom->minimumSizeHint().height(), screen.height() / 2);
  rom->close();
  window->activateWindow();
  ASSERT_TRUE(BackInTheWindow());

  SetUserDialogs(nullptr);  // the real help box
  QRect help;
  bool okOnScreen = false;
  WhenModal([&](QWidget* box) {
    help = box->frameGeometry();
    QAbstractButton* ok = ButtonOf(box, "OK");
    okOnScreen =
        ok != nullptr && ok->isVisible() && screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size()));
    QTest::keyClick(box, Qt::Key_Return);
  });
  Key(Qt::Key_F1);
  SetUserDialogs(&dialogs);
  EXPECT_TRUE(screen.contains(help)) << help.width() << "x" << help.height();
  EXPECT_TRUE(okOnScreen);
}

// A popup opens centred on the main window and stays so while the window system places
// the window, as it may do only after a popup about a file named at start-up is up.
TEST_F(Window, APopupOpensAndStaysCentredOnTheMainWindow) {
  WriteFile(path("three.rom"), {0x55, 0xAA, 0x10});
  SetUserDialogs(nullptr);  // the real box
  const auto off = [this](QWidget* box) {
    const QPoint d = box->frameGeometry().center() - window->frameGeometry().center();
    return std::max(std::abs(d.x()), std::abs(d.y()));
  };
  int atFirst = -1, afterTheMove = -1;
  WhenModal([&](QWidget* box) {
    atFirst = off(box);
    window->move(window->pos() + QPoint(60, 40));  // where the window system puts it
    QTest::qWait(50);
    afterTheMove = off(box);
    QTest::keyClick(box, Qt::Key_Return);
  });
  OpenNamedFile(path("three.rom").c_str());  // as a file named on the command line is
  SetUserDialogs(&dialogs);
  EXPECT_LE(atFirst, 2);
  EXPECT_LE(afterTheMove, 2);
}

// The chooser: offset and length beside each label, a long label cut visibly, Enter on
// the focused choice, and a way out that writes nothing.
TEST_F(Window, TheChooserShowsWhereEachImageIsAndHasAWayOut) {
  const std::string label(150, 'L');  // no NUL within the label's reach
  const Bytes file = FlasherBytes(200000, {{0x11000, MarkedValidImage(0x01, "FIRST")},
                                           {0x20000, [&] {
                                              ImageBuilder b = ValidBuilder(0x02);
                                              b.put(0x0E, "VIDEO").signOn(label).fixChecksum();
                                              Bytes bytes = b.build();
                                              bytes.resize(1024);
                                              return bytes;
                                            }()}});
  WriteFile(path("winFLASH.exe"), file);
  WriteFile(img1, MarkedValidImage(0x01, "IMG1"));  // only a marked image goes into a flasher
  OpenImg1();
  UserType(mp, MAIN_MEMCLK, "100");

  // Enter picks the focused choice: Tab to the second, Enter.
  QString first, second, firstAt, secondAt, shownSecond;
  bool ringShown = false, ringAtOnce = false, onScreen = false;
  QSize size;
  WhenModal([&](QWidget* chooser) {
    ringAtOnce = chooser->testAttribute(Qt::WA_KeyboardFocusChange);
    // Even with a long label, it fits a 1024 x 700 screen, and the screen it is on.
    size = chooser->frameGeometry().size();
    onScreen = chooser->screen()->availableGeometry().contains(chooser->frameGeometry());
    first = Widget<QPushButton>(sp, SELECT_FIRST)->text();
    second = Widget<QPushButton>(sp, SELECT_SECOND)->text();
    firstAt = Widget<QLabel>(sp, SELECT_FIRST_AT)->text();
    secondAt = Widget<QLabel>(sp, SELECT_SECOND_AT)->text();
    shownSecond = Widget<QPushButton>(sp, SELECT_SECOND)->property("shownText").toString();
    EXPECT_EQ(QApplication::focusWidget(), ControlWidget(sp, SELECT_FIRST));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ringShown = chooser->testAttribute(Qt::WA_KeyboardFocusChange) &&
                QApplication::focusWidget() == ControlWidget(sp, SELECT_SECOND);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  dialogs.choose(path("winFLASH.exe"));
  Key(Qt::Key_I, Qt::ControlModifier);
  EXPECT_EQ(first, "FIRST");
  EXPECT_EQ(second.size(), 120) << "the label as it has always been read";
  EXPECT_EQ(firstAt, "offset 0x11000, 512 bytes");
  EXPECT_EQ(secondAt, "offset 0x20000, 1,024 bytes");
  EXPECT_TRUE(shownSecond.endsWith(QChar(0x2026))) << shownSecond.toStdString();
  EXPECT_TRUE(ringAtOnce) << "the focus shows from the start";
  EXPECT_TRUE(ringShown);
  EXPECT_LE(size.width(), 1024);
  EXPECT_LE(size.height(), 700);
  EXPECT_TRUE(onScreen) << size.width() << "x" << size.height();
  Bytes after = ReadFile(path("winFLASH.exe"));
  EXPECT_EQ(ReadU16(after.data() + 0x20000 + L::kMem + 5), 10000) << "the second image was replaced";

  // Cancel, Esc and the close box end the command with nothing written.
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    WriteFile(path("winFLASH.exe"), file);
    dialogs.messages.clear();
    WhenModal([way](QWidget* chooser) {
      if (way == 0)
        UserClick(sp, SELECT_CANCEL);
      else if (way == 1)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      else
        chooser->close();
    });
    dialogs.choose(path("winFLASH.exe"));
    Key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(ReadFile(path("winFLASH.exe")), file);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(PanelWindow(sp)->isVisible());
    EXPECT_TRUE(BackInTheWindow());
  }
}

// Insert's chooser starts on the image the one in the editor came from, and says so, so
// Enter writes it back where it came from.
TEST_F(Window, InsertsChooserStartsOnTheImageTheEditorsCameFrom) {
  const Bytes file = FlasherBytes(
      200000, {{0x11000, MarkedValidImage(0x01, "FIRST")}, {0x20000, MarkedValidImage(0x01, "SECOND")}});
  WriteFile(path("winFLASH.exe"), file);
  WhenModal([](QWidget*) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  dialogs.choose(path("winFLASH.exe"));
  Key(Qt::Key_E, Qt::ControlModifier);
  ASSERT_EQ(Title(), QString::fromUtf8("image 2 of winFLASH.exe \u2014 Ferrolune"));
  UserType(mp, MAIN_MEMCLK, "100");
  QWidget* focused = nullptr;
  QString firstAt, secondAt;
  WhenModal([&](QWidget* chooser) {
    // On a slow machine the chooser is up a moment before the keyboard reaches it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return QApplication::focusWidget() != nullptr && QApplication::focusWidget()->window() == chooser;
        },
        5000));
    focused = QApplication::focusWidget();
    firstAt = Widget<QLabel>(sp, SELECT_FIRST_AT)->text();
    secondAt = Widget<QLabel>(sp, SELECT_SECOND_AT)->text();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  dialogs.choose(path("winFLASH.exe"));
  Key(Qt::Key_I, Qt::ControlModifier);
  EXPECT_EQ(focused, ControlWidget(sp, SELECT_SECOND));
  EXPECT_EQ(firstAt, "offset 0x11000, 512 bytes");
  EXPECT_EQ(secondAt, "offset 0x20000, 512 bytes (the image in the editor came from here)");
  const Bytes after = ReadFile(path("winFLASH.exe"));
  EXPECT_EQ(ReadU16(after.data() + 0x20000 + L::kMem + 5), 10000) << "written back over image 2";
  EXPECT_TRUE(std::equal(after.begin() + 0x11000, after.begin() + 0x11000 + 512, file.begin() + 0x11000))
      << "image 1 untouched";
  EXPECT_EQ(Title(), QString::fromUtf8("image 2 of winFLASH.exe \u2014 Ferrolune")) << "nothing left unsaved";
}

// Insert refuses what it can refuse before it asks for a file or a choice, in words that
// fit an image that was never edited.
TEST_F(Window, InsertChecksTheImageBeforeAskingAnything) {
  WriteFile(path("winFLASH.exe"), FlasherBytes(100000, {{4096, MarkedValidImage(0x01, "ONE")}}));
  const Bytes marked = MarkedValidImage(0x40, "CUT");
  WriteFile(path("cut.rom"), Bytes(marked.begin(), marked.begin() + 20000));
  struct Case {
    const char* file;
    Bytes bytes;  // empty: as written above
    std::string message, confirmation;
  } cases[] = {
      {"plain.rom", ValidImage(),
       "plain.rom has no 0x55 0xAA at its start with \"VIDEO\" 14 bytes on, so the flasher would no longer "
       "find it. Nothing was written.",
       ""},
      {"cut.rom", {}, "", "12,768 bytes are missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!c.bytes.empty()) WriteFile(path(c.file), c.bytes);
    Open(path(c.file));
    ASSERT_TRUE(ImageDecoded);
    const Bytes flasher = ReadFile(path("winFLASH.exe"));
    dialogs.messages.clear();
    dialogs.requests.clear();
    dialogs.confirmations.clear();
    Key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(dialogs.requests.empty()) << "no file dialog";
    if (c.message.empty()) {
      EXPECT_TRUE(dialogs.messages.empty());
    } else {
      EXPECT_EQ(dialogs.messages, std::vector<std::string>{c.message});
      EXPECT_EQ(Status().toStdString(), c.message);
    }
    if (!c.confirmation.empty()) {
      ASSERT_EQ(dialogs.confirmations.size(), 1u);
      EXPECT_NE(dialogs.confirmations[0].find(c.confirmation), std::string::npos) << dialogs.confirmations[0];
    }
    EXPECT_EQ(ReadFile(path("winFLASH.exe")), flasher);
  }
}

// Text at 0x38 takes the eight characters stored; words take hexadecimal after 0x; a
// pasted character outside code page 437 is named.
TEST_F(Window, WhatTheIdentityFieldsTake) {
  OpenImg1();
  auto* text38 = Widget<QLineEdit>(mp, MAIN_TEXT38);
  text38->selectAll();
  TypeText(text38, "ABCDEFGHIJ");
  EXPECT_TRUE(Passing().contains("at most 8 characters")) << Passing().toStdString();
  QTest::keyClick(text38, Qt::Key_Return);
  EXPECT_EQ(text(MAIN_TEXT38), "ABCDEFGH");
  UserType(mp, MAIN_WORD56, "0xBEEF");
  EXPECT_EQ(ReadU16(buff + 0x56), 0xBEEF);
  EXPECT_EQ(window->findChild<QLabel*>("MAIN_WORD56_OTHER_BASE")->text(), "= 0xBEEF");
  auto* edit = Widget<QLineEdit>(mp, MAIN_TEXT38);
  edit->setFocus();
  edit->selectAll();
  QApplication::clipboard()->setText(QString::fromUtf8("NV–2"));  // an en dash
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), "ABCDEFGH");
  EXPECT_TRUE(Passing().contains(QString::fromUtf8("“–” (U+2013) is not in code page 437")))
      << Passing().toStdString();
}

// After a load, the keys never stay in a read-only field nor where they were: they go to
// the first field that can be edited, and what is typed changes the image.
TEST_F(Window, AfterALoadTheKeysGoWhereTheyCanEdit) {
  OpenImg1();
  for (const int clicked : {MAIN_VERSION, MAIN_SIGNON2, MAIN_MEMCLK}) {
    SCOPED_TRACE(clicked);
    QWidget* widget = ControlWidget(mp, clicked);
    QTest::mouseClick(widget, Qt::LeftButton);
    ASSERT_TRUE(widget->hasFocus() || widget->isAncestorOf(QApplication::focusWidget()));
    Open(img1);
    ASSERT_TRUE(ImageDecoded);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_EQ(focus, ControlWidget(mp, MAIN_TEXT38));
    const Bytes before = Buff();
    Key(Qt::Key_Up);
    TypeText(focus, "A");
    Key(Qt::Key_Return);
    EXPECT_FALSE(Buff() == before);
  }
}

// Every load of an image that is understood puts the keys in its first editable field, also
// after a refused file (whose words took the focus) and from a command button.
TEST_F(Window, EveryLoadPutsTheKeysInTheFirstEditableField) {
  const std::string m64 = path("m64.rom");
  WriteFile(m64, testing::M64Image());
  WriteFile(path("words.bin"), WordsOnly());
  WriteFile(path("winFLASH.exe"), FlasherBytes(100000, {{4096, MarkedValidImage(0x01, "ONE")}}));
  struct Case {
    const char* what;
    std::function<void()> before;  // where the keys are before the load
    std::function<void()> load;
  } cases[] = {
      {"after a refused open", [&] { Open(path("words.bin")); }, [&] { Open(m64); }},
      {"on the Open button, then Extract",
       [&] {
         dialogs.cancel();
         UserClick(mp, MAIN_OPEN);
       },
       [&] {
         dialogs.choose(path("winFLASH.exe"));
         Key(Qt::Key_E, Qt::ControlModifier);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenImg1();
    c.before();
    c.load();
    ASSERT_TRUE(ImageDecoded);
    ASSERT_TRUE(BackInTheWindow());
    EXPECT_EQ(QApplication::focusWidget(), ControlWidget(mp, MAIN_TEXT38))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    // What is typed goes into that field.
    Key(Qt::Key_End);
    Key(Qt::Key_Backspace);
    TypeText(QApplication::focusWidget(), "Z");
    Key(Qt::Key_Return);
    EXPECT_TRUE(Shown(MAIN_TEXT38).endsWith("Z")) << Shown(MAIN_TEXT38).toStdString();
    EXPECT_EQ(Status().toStdString(), "Changed Text at 0x38.");
  }
}

// Read-only fields look it and take no focus of their own; with nothing loaded, nothing
// can be typed.
TEST_F(Window, FieldsShowWhatCanBeTyped) {
  for (int control = MAIN_TEXT38; control <= MAIN_TIM0; ++control) {
    EXPECT_FALSE(ControlWidget(mp, control)->isEnabled()) << "nothing loaded, control " << control;
  }
  EXPECT_EQ(Title(), "Ferrolune");
  OpenImg1();
  QWidget* version = ControlWidget(mp, MAIN_VERSION);
  EXPECT_TRUE(Widget<QLineEdit>(mp, MAIN_VERSION)->isReadOnly());
  EXPECT_EQ(version->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(version->palette().color(QPalette::Base), version->palette().color(QPalette::Window));
  // Tab from the window's start never lands on a read-only field; the sign-on can be typed.
  window->setFocus();
  bool signOn = false;
  for (int i = 0; i < 30; ++i) {
    Key(Qt::Key_Tab);
    QWidget* f = QApplication::focusWidget();
    EXPECT_NE(f, version) << i;
    signOn = signOn || f == ControlWidget(mp, MAIN_SIGNON1);
  }
  EXPECT_TRUE(signOn);
}

// Resizing keeps the fields their size, and the window grows only in width, where the
// sign-on lines take the room; the whole window fits 1280 x 800 at twice the scale.
TEST_F(Window, TheLayoutKeepsItsShape) {
  OpenImg1();
  const QSize least = window->minimumSizeHint();
  EXPECT_LE(least.width(), 640);
  EXPECT_LE(least.height(), 380);
  EXPECT_LE(window->width(), 640);
  QWidget* word = ControlWidget(mp, MAIN_WORD54);
  QWidget* identity = word->parentWidget()->parentWidget();
  const int wordWidth = word->width(), identityHeight = identity->height();
  const int height = window->height();
  window->resize(window->screen()->availableSize());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window->width() == window->screen()->availableSize().width(); }, 2000));
  EXPECT_EQ(word->width(), wordWidth);
  EXPECT_EQ(identity->height(), identityHeight);
  EXPECT_GT(ControlWidget(mp, MAIN_SIGNON1)->width(), window->width() / 2)
      << "the sign-on lines take the room";
  // Nothing would take more height: the window keeps its own, with no empty band.
  EXPECT_EQ(window->height(), height);

  // A field showing nothing keeps its width, and a long message does not widen the window.
  window->resize(window->minimumSizeHint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == window->minimumSizeHint(); }, 2000));
  const QSize before = window->size();
  const std::string longName = path(std::string(150, 'n') + ".bin");
  WriteFile(longName, Bytes(100, 0x00));
  Open(longName);
  QTest::qWait(0);
  EXPECT_FALSE(word->isEnabled());
  EXPECT_EQ(word->width(), wordWidth);
  EXPECT_EQ(window->size(), before);
  EXPECT_LE(window->minimumSizeHint().width(), before.width());
}

// The original RIVA TNT's clocks are edited in the clock fields: a clock typed is written as
// each crystal's nearest coefficients, the field shows what the first crystal makes and the
// line under it what the second makes; an arrow key goes to the next clock there is; a clock
// no coefficients make is refused; undo is byte-exact; and the bytes are those of
// `ferrolune-cli set` with the same clocks.
TEST_F(Window, TheTntClocksAreEditedAsTheirPllCoefficients) {
  using B = testing::BmpLayout;
  const std::string tnt = path("tnt.rom");
  WriteFile(tnt, testing::TntImage());
  Open(tnt);
  ASSERT_TRUE(ImageDecoded);
  const Bytes loaded = Buff();
  const auto note = [](int control) { return Widget<QLabel>(mp, control)->text().toStdString(); };
  EXPECT_EQ(Shown(MAIN_CORECLK).toStdString(), "95.73 MHz");
  EXPECT_EQ(note(MAIN_CORENOTE), "with 14.318 MHz: 95.02 MHz");
  EXPECT_EQ(note(MAIN_MEMNOTE), "with 14.318 MHz: 112.50 MHz");
  EXPECT_LE(window->minimumSizeHint().height(), 380);
  EXPECT_LE(window->minimumSizeHint().width(), 640);

  UserType(mp, MAIN_CORECLK, "100");
  EXPECT_EQ(Status().toStdString(),
            "Core clock: 100.00 MHz asked; 100.02 MHz with 13.5 MHz, 100.23 MHz with 14.318 MHz.");
  EXPECT_EQ(Shown(MAIN_CORECLK).toStdString(), "100.02 MHz");
  EXPECT_EQ(note(MAIN_CORENOTE), "with 14.318 MHz: 100.23 MHz");
  UserType(mp, MAIN_MEMCLK, "120");
  const Bytes edited = Buff();
  // Only the two records' coefficient words and the checksum changed.
  for (std::size_t i = 0; i < edited.size(); ++i) {
    const bool words =
        (i >= B::kCorePll + 5 && i < B::kCorePll + 13) || (i >= B::kMemPll + 5 && i < B::kMemPll + 13);
    if (!words && i != 0x7FFF) {
      EXPECT_EQ(edited[i], loaded[i]) << i;
    }
  }

  // The same clocks through the command line give the same bytes.
  const std::string out = path("set.rom");
  QProcess cli;
  cli.start(FERROLUNE_CLI, {"set", QString::fromStdString(tnt), "-o", QString::fromStdString(out), "--core",
                            "100", "--mem", "120"});
  ASSERT_TRUE(cli.waitForFinished(10000));
  EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  EXPECT_EQ(ReadFile(out), Bytes(edited.begin(), edited.begin() + 32768));

  // An arrow key goes on to the next clock the first crystal makes.
  ControlWidget(mp, MAIN_CORECLK)->setFocus(Qt::TabFocusReason);
  Key(Qt::Key_Up);
  const double stepped = Shown(MAIN_CORECLK).chopped(4).toDouble();
  EXPECT_GT(stepped, 100.02);
  EXPECT_NE(Buff(), edited);

  // A clock no coefficients make is refused, and nothing changes.
  const Bytes before = Buff();
  UserType(mp, MAIN_CORECLK, "300");
  EXPECT_EQ(Status().toStdString(),
            "Core clock: 300.00 MHz cannot be made: the PLL makes 8.06 to 255.46 MHz.");
  EXPECT_EQ(Buff(), before);
  EXPECT_EQ(Shown(MAIN_CORECLK).toStdString(), QString::number(stepped, 'f', 2).toStdString() + " MHz");

  // Undo goes back byte for byte.
  for (int i = 0; i < 3; ++i) Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Buff(), loaded);
  EXPECT_EQ(Shown(MAIN_CORECLK).toStdString(), "95.73 MHz");
  EXPECT_EQ(note(MAIN_CORENOTE), "with 14.318 MHz: 95.02 MHz");

  // Another image has no notes.
  OpenImg1();
  EXPECT_EQ(note(MAIN_CORENOTE), "");
}

// The sign-on is typed over where it is shown; a text too long is refused and the field
// shows the image's again; undo is byte-exact.
TEST_F(Window, TheSignOnIsTypedOverWhereItIsShown) {
  const std::string m64 = path("m64.rom");
  WriteFile(m64, testing::M64Image());
  Open(m64);
  ASSERT_TRUE(ImageDecoded);
  const Bytes loaded = Buff();
  UserType(mp, MAIN_SIGNON1, "MY TNT2");
  EXPECT_EQ(Status().toStdString(), "Changed Sign-on.");
  const std::size_t at = testing::BmpLayout::kM64Text;
  EXPECT_EQ(std::string(buff + at, buff + at + 9), "MY TNT2\r\n");
  UserType(mp, MAIN_SIGNON2, QString(60, 'L'));
  EXPECT_EQ(Status().toStdString(), "Sign-on: the two lines fit 43 characters together here, not 67.");
  EXPECT_EQ(Shown(MAIN_SIGNON2).toStdString(), "Version 2.05.20.02.47");
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Buff(), loaded);
  EXPECT_EQ(Shown(MAIN_SIGNON1).toStdString(), "RIVA TNT2 M64 VGA BIOS");
}

// The panel has room for a field more: with another word in the identity group, the window
// still fits 1280 x 800 at twice the scale.
TEST_F(Window, ThePanelHasRoomForAnotherRow) {
  QFile uir(FERROLUNE_UIR);
  ASSERT_TRUE(uir.open(QIODevice::ReadOnly));
  QJsonObject resource = QJsonDocument::fromJson(uir.readAll()).object();
  QJsonArray panels = resource["panels"].toArray();
  QJsonObject main = panels[0].toObject();
  ASSERT_EQ(main["number"].toInt(), 1);
  QJsonArray controls = main["controls"].toArray();
  int lastRow = -1;
  for (const QJsonValue c : controls)
    if (c["group"] == "identity") lastRow = std::max(lastRow, c["row"].toInt());
  ASSERT_GE(lastRow, 0);
  controls.append(QJsonObject{{"id", 90},
                              {"name", "MAIN_WORD5A"},
                              {"kind", "numeric"},
                              {"type", "u16"},
                              {"caption", "Word at 0x5A"},
                              {"group", "identity"},
                              {"row", lastRow + 1},
                              {"col", 0},
                              {"min", 0},
                              {"max", 65535},
                              {"otherBase", true}});
  main["controls"] = controls;
  panels[0] = main;
  resource["panels"] = panels;
  const std::string grown = path("grown.uir");
  QFile out(QString::fromStdString(grown));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(QJsonDocument(resource).toJson());
  out.close();
  const int h = LoadPanel(0, grown.c_str(), 1);
  ASSERT_GE(h, 0);
  SetCtrlVal(h, 90, 0xBEEF);
  SetCtrlVal(h, MAIN_WORD54, 0xBEEF);
  SetCtrlVal(h, MAIN_DEVICE, 0xFF);
  const QSize least = PanelWindow(h)->minimumSizeHint();
  EXPECT_LE(least.width(), 640);
  EXPECT_LE(least.height(), 380);
  DiscardPanel(h);
}

// The running program is tied to its desktop entry: the entry's name as installed, an icon
// for the window, and the window class the entry names.
TEST(Desktop, TheWindowIsTiedToItsDesktopEntry) {
  TieToDesktopEntry();
  EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), kDesktopEntry);
  EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
  EXPECT_EQ(QCoreApplication::applicationName().toStdString(), kWindowClass)
      << "set by the engine at start-up";
  const Bytes entry = ReadBytes(fs::path(FERROLUNE_UIR).parent_path() / "ferrolune.desktop");
  const std::string text(entry.begin(), entry.end());
  EXPECT_NE(text.find("\nStartupWMClass=" + std::string(kWindowClass) + "\n"), std::string::npos);
  EXPECT_NE(text.find("\nIcon=" + std::string(kDesktopEntry) + "\n"), std::string::npos);
  // The entry is installed under the name the program gives.
  const Bytes rules = ReadBytes(fs::path(FERROLUNE_UIR).parent_path() / "CMakeLists.txt");
  EXPECT_NE(std::string(rules.begin(), rules.end())
                .find("set(FERROLUNE_APP_ID " + std::string(kDesktopEntry) + ")"),
            std::string::npos);
}

// `ferrolune FILE` opens the file as Open does.
TEST(CommandLine, AFileNamedOnTheCommandLineIsOpened) {
  Session().Clear();
  const fs::path dir = fs::temp_directory_path() / ("ferrolune-argv-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  WriteBytes(dir / "given.rom", ValidImage());
  // The resource file is found in the data folder, never in the current folder.
  setenv("FERROLUNE_DATADIR", fs::path(FERROLUNE_UIR).parent_path().c_str(), 1);
  std::string file = (dir / "given.rom").string();
  QString title;
  QTimer::singleShot(0, [&] {
    title = PanelWindow(mp)->windowTitle();
    UserClick(mp, MAIN_EXIT);
  });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
  EXPECT_EQ(WinMain(nullptr, nullptr, file.data(), 1), 0);
  EXPECT_EQ(title, QString::fromUtf8("given.rom \u2014 Ferrolune"));
  EXPECT_TRUE(ImageDecoded);
  DiscardPanel(mp);
  DiscardPanel(sp);
  unsetenv("FERROLUNE_DATADIR");
  fs::remove_all(dir);
}

// The program's own arguments, read before any window: --help, --version, one file at most.
TEST(CommandLine, HelpVersionAndTooManyFiles) {
  struct Case {
    const char* args;
    int status;
    const char* out;  // in standard output, or in standard error for a failure
  } cases[] = {
      {"--help", 0, "[FILE]"},
      {"--help-all", 0, "[FILE]"},
      {"--version", 0, "ferrolune " FERROLUNE_VERSION},
      {"a.rom b.rom", 2, "ferrolune: one file at most"},
      {"--frobnicate", 2, "ferrolune: Unknown option 'frobnicate'"},
  };
  const fs::path dir = fs::temp_directory_path() / ("ferrolune-args-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const Case& c : cases) {
    // No display at all: none of these starts the window system.
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                            std::string(FERROLUNE_EXE) + " " + c.args + " >" + (dir / "out").string() +
                            " 2>" + (dir / "err").string();
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args;
    const Bytes out = ReadBytes(dir / (c.status == 0 ? "out" : "err"));
    EXPECT_NE(std::string(out.begin(), out.end()).find(c.out), std::string::npos)
        << c.args << ": " << std::string(out.begin(), out.end());
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ferrolune::testing
