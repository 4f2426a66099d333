// SPDX-License-Identifier: MIT
// The engine on its own: a small resource file, a counting callback, the real widgets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "support/widget_support.h"

namespace ferrolune::testing {
namespace {

// Drives the engine through its calls and the real Qt widgets, and checks what the program's
// callbacks get to see. The fixture registers callbacks, loads a JSON panel that names them and
// shows it; the callbacks then append to this list, which the tests compare after a simulated
// click, key press or drop. The list and the globals below are shared by the whole process, so it
// has to be emptied before an action is measured. Tests that answer dialogs by script install an
// object of their own, which must be taken out again once the test is over. The file dialog,
// resource lookup and session bus tests run without the fixture and clean up after themselves.
std::vector<std::pair<int, int>> gEvents;  // (control, event) as the callback saw them

// Count alone writes this, and a drop leaves the earlier value in place. Nothing resets it between
// tests, so it means something only right after an action that ran Count.
int gListIndex = -1;   // event data 1 of the last callback
std::string gDropped;  // the path a drop passed

// Records each call without sorting by kind, so an event too many makes the list longer and fails
// the comparison just as a missing one does.
int Count(int, int control, int event, void*, int eventData1, int) {
  gEvents.emplace_back(control, event);
  gListIndex = eventData1;
  return 0;
}

// Bound to the panel's drop and not to a control, which is why the drop test expects control 0.
// The data must be a NUL-terminated path; assigning it to a string copies it, so the test can
// still compare it after the callback has returned.
int Dropped(int, int control, int event, void* callbackData, int, int) {
  gEvents.emplace_back(control, event);
  gDropped = static_cast<const char*>(callbackData);
  return 0;
}

// These must equal the "id" values in kResource below. Nothing ties the two together at compile
// time, so a change in one has to be made in the other.
constexpr int TXT = 2, U8 = 3, U16 = 4, DBL = 5, BTN = 6, HEX = 7, STATUS = 8, QUIT = 9;
constexpr int MENU_GO = 20, MENU_UNDO = 21, MENU_LIST = 22;

// Several details carry tests. U8 stops at 15, below what its type holds, so a field's own limit
// can be told from the type's; U16 gives no limits and gets the type's. TXT holds 8 characters,
// hence the 9-byte buffers. MENU_GO names control 6 in place of a callback, and closeControl 9 is
// QUIT. HEX is shown and typed in base 16.
const char* kResource = R"({"format": "ferrolune-uir", "panels": [
 {"number": 1, "title": "Test", "closeControl": 9, "dropCallback": "Dropped", "controls": [
  {"id": 2, "name": "TXT", "kind": "text", "maxLength": 8, "caption": "Label", "callback": "Count"},
  {"id": 3, "name": "U8", "kind": "numeric", "type": "u8", "min": 0, "max": 15, "caption": "Nibble", "callback": "Count"},
  {"id": 4, "name": "U16", "kind": "numeric", "type": "u16", "caption": "Word", "otherBase": true, "callback": "Count",
   "tooltip": "A word"},
  {"id": 5, "name": "DBL", "kind": "numeric", "type": "double", "max": 655.35, "decimals": 2, "suffix": " MHz",
   "caption": "Clock", "callback": "Count"},
  {"id": 6, "name": "BTN", "kind": "button", "caption": "Go", "callback": "Count"},
  {"id": 7, "name": "HEX", "kind": "numeric", "type": "u8", "base": 16, "caption": "Byte", "callback": "Count"},
  {"id": 8, "name": "STATUS", "kind": "status"},
  {"id": 9, "name": "QUIT", "kind": "button", "caption": "Quit", "callback": "Count"}],
  "menus": [{"caption": "&File", "items": [
    {"id": 20, "name": "MENU_GO", "caption": "&Go", "control": 6},
    {"id": 21, "name": "MENU_UNDO", "caption": "&Undo", "shortcut": "Ctrl+Z", "callback": "Count"},
    {"separator": true},
    {"id": 22, "name": "MENU_LIST", "caption": "&Recent", "callback": "Count", "list": true}]}]}]})";

// Each test gets a freshly loaded and displayed panel, so values, attributes and tooltips start
// from the resource text whatever the test before it changed.
class EngineTest : public ::testing::Test {
 protected:
  // The callbacks are registered before the load because a panel naming an unknown callback is
  // refused. If the load fails, the fatal assertion keeps the test body from running, while
  // TearDown still runs.
  void SetUp() override {
    const CallbackEntry table[] = {{"Count", Count}, {"Dropped", Dropped}};
    RegisterCallbacks(table, 2);
    file = WriteResource("engine", kResource);
    panel = LoadPanel(0, file.c_str(), 1);
    ASSERT_GE(panel, 0);
    DisplayPanel(panel);
    // Cleared last, so anything raised while the panel was loaded and shown does not count as an
    // event of the test.
    gEvents.clear();
  }
  // The scripted dialogs a test installs are local to its body and already destroyed here, so the
  // engine's pointer to them is reset before anything else is done.
  void TearDown() override {
    SetUserDialogs(nullptr);
    DiscardPanel(panel);
    std::filesystem::remove(file);
  }
  // The process number in the name keeps test programs running side by side apart; within one
  // process the same name overwrites the earlier file. The stream is a temporary, closed at the
  // end of its statement, so the text is complete on disk before the path is returned. The caller
  // removes the file.
  static std::string WriteResource(const std::string& name, const std::string& text) {
    std::string p = (std::filesystem::temp_directory_path() /
                     ("ferrolune-" + name + "-" + std::to_string(::getpid()) + ".uir"))
                        .string();
    std::ofstream(p) << text;
    return p;
  }
  std::string file;
  // A negative handle means no panel, both before the load and after one that failed.
  int panel = -1;
};

TEST_F(EngineTest, ValuesAndAttributesSetByTheProgramRaiseNoEvent) {
  EXPECT_EQ(SetCtrlVal(panel, TXT, "abc"), 0);
  EXPECT_EQ(SetCtrlVal(panel, U8, 7), 0);
  EXPECT_EQ(SetCtrlVal(panel, U16, 65535), 0);
  EXPECT_EQ(SetCtrlVal(panel, DBL, 143.17), 0);
  EXPECT_EQ(SetCtrlAttribute(panel, TXT, ATTR_CTRL_EDITABLE, 0), 0);
  EXPECT_EQ(SetCtrlAttribute(panel, BTN, ATTR_LABEL_TEXT, "Again"), 0);
  EXPECT_EQ(SetPanelAttribute(panel, ATTR_PANEL_TITLE, "Title"), 0);
  // Lets events that were only queued be delivered, so the empty list below covers late ones too.
  QApplication::processEvents();
  EXPECT_TRUE(gEvents.empty());
  EXPECT_EQ(Widget<QLineEdit>(panel, TXT)->text(), "abc");
  EXPECT_TRUE(Widget<QLineEdit>(panel, TXT)->isReadOnly());
  EXPECT_EQ(Widget<QPushButton>(panel, BTN)->text(), "Again");
  EXPECT_EQ(PanelWindow(panel)->windowTitle(), "Title");
}

TEST_F(EngineTest, AUserEditRaisesValueChangedOnceWhenCommitted) {
  // The cases run on the same panel and their values stay in it; the reads after the loop rely on
  // all four.
  struct Case {
    int control;
    QString typed;
  } cases[] = {{TXT, "abc"}, {U8, "12"}, {U16, "4660"}, {DBL, "90.5"}};
  for (const Case& c : cases) {
    gEvents.clear();
    QWidget* w = ControlWidget(panel, c.control);
    w->setFocus();
    // Selects what the field holds, so the typed text replaces it and is not added to it.
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w, c.typed);
    EXPECT_TRUE(gEvents.empty()) << "keystrokes alone raise nothing, control " << c.control;
    QTest::keyClick(w, Qt::Key_Return);
    Widget<QPushButton>(panel, BTN)->setFocus();  // leaving the field commits nothing new
    QApplication::processEvents();
    ASSERT_EQ(gEvents.size(), 1u) << "control " << c.control;
    EXPECT_EQ(gEvents[0], std::make_pair(c.control, EVENT_VAL_CHANGED));
  }
  char t[9];
  uint8_t a = 0;
  uint16_t b = 0;
  double d = 0;
  GetCtrlVal(panel, TXT, t);
  GetCtrlVal(panel, U8, &a);
  GetCtrlVal(panel, U16, &b);
  GetCtrlVal(panel, DBL, &d);
  EXPECT_STREQ(t, "abc");
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 4660);
  EXPECT_EQ(d, 90.5);

  // An arrow step commits at once; committing the same value again raises nothing.
  gEvents.clear();
  // U8 holds 12 from the loop, so one step up gives 13 and raises an event. U16 already holds
  // 4660, so typing that again raises none, which leaves exactly one event for the two actions.
  QTest::keyClick(ControlWidget(panel, U8), Qt::Key_Up);
  UserType(panel, U16, "4660");
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0], std::make_pair(U8, EVENT_VAL_CHANGED));
}

// The close box has no event of its own: it arrives as a commit of QUIT, the control the resource
// names in closeControl.
TEST_F(EngineTest, AButtonRaisesCommitAndTheCloseBoxCommitsItsControl) {
  UserClick(panel, BTN);
  PanelWindow(panel)->close();
  ASSERT_EQ(gEvents.size(), 2u);
  EXPECT_EQ(gEvents[0], std::make_pair(BTN, EVENT_COMMIT));
  EXPECT_EQ(gEvents[1], std::make_pair(QUIT, EVENT_COMMIT));
  EXPECT_TRUE(PanelWindow(panel)->isVisible()) << "the window closes only through the program";
}

// A value's C++ type has to match the control's type. A mismatch is an error and not a conversion,
// and a value of the right kind outside the limits gets a different error.
TEST_F(EngineTest, ControlsHoldExactlyTheirType) {
  uint8_t a;
  uint16_t b;
  double d;
  char small[8];  // the text control holds 8 characters and the NUL
  char fits[9];
  EXPECT_EQ(GetCtrlVal(panel, U16, &a), kErrWrongType);
  EXPECT_EQ(GetCtrlVal(panel, U8, &b), kErrWrongType);
  EXPECT_EQ(GetCtrlVal(panel, TXT, &d), kErrWrongType);
  // The same control is read into two arrays that differ only in length: 8 bytes leave no room for
  // the NUL after 8 characters, 9 do. The shorter one is refused even though the field is still
  // empty.
  EXPECT_LT(GetCtrlVal(panel, TXT, small), 0);
  EXPECT_EQ(GetCtrlVal(panel, TXT, fits), 0);
  // An int is refused for a double control although 5 would convert exactly, just as a double is
  // refused for an integer control in the next check.
  EXPECT_EQ(SetCtrlVal(panel, DBL, 5), kErrWrongType);
  EXPECT_EQ(SetCtrlVal(panel, U8, 1.5), kErrWrongType);
  EXPECT_EQ(SetCtrlVal(panel, U8, "1"), kErrWrongType);
  // 16 fits a u8 but lies above this field's own limit of 15. The word below gets 65536, one more
  // than 16 bits hold, which must be refused and not wrapped to 0.
  EXPECT_EQ(SetCtrlVal(panel, U8, 16), kErrOutOfRange);
  EXPECT_EQ(SetCtrlVal(panel, U16, 65536), kErrOutOfRange);
  // One step of the field's two decimals above its maximum of 655.35.
  EXPECT_EQ(SetCtrlVal(panel, DBL, 655.36), kErrOutOfRange);
  EXPECT_EQ(SetCtrlVal(panel, TXT, "123456789"), kErrOutOfRange);
  EXPECT_EQ(SetCtrlVal(panel, 99, 1), kErrNoSuchControl);
  EXPECT_EQ(SetCtrlVal(999, U8, 1), kErrNoSuchPanel);

  ASSERT_EQ(SetCtrlVal(panel, U16, 0xABCD), 0);
  ASSERT_EQ(GetCtrlVal(panel, U16, &b), 0);
  EXPECT_EQ(b, 0xABCD);
  ASSERT_EQ(SetCtrlVal(panel, DBL, 143.17), 0);
  ASSERT_EQ(GetCtrlVal(panel, DBL, &d), 0);
  // Compared exactly on purpose: 143.17 has no exact binary form, so this holds only if the very
  // same double comes back, not one rebuilt from the rounded text on screen.
  EXPECT_EQ(d, 143.17);
}

TEST_F(EngineTest, TextsAreShownAndTypedInCodePage437) {
  // Three bytes of code page 437: 0x82 is é, 0x01 is ☺ and 0xB0 is ░. The second would be a
  // control character in ASCII but has a picture in this code page, so it must be shown as well.
  ASSERT_EQ(SetCtrlVal(panel, TXT, "\x82\x01\xB0"), 0);
  EXPECT_EQ(Widget<QLineEdit>(panel, TXT)->text(), QString::fromUtf8("é☺░"));
  UserType(panel, TXT, QString::fromUtf8("ü€x"));  // € has no CP437 byte: refused
  char t[9];
  ASSERT_EQ(GetCtrlVal(panel, TXT, t), 0);
  // ü is the byte 0x81, and the x typed after the refused character still arrives, so one refused
  // key does not end the entry.
  EXPECT_STREQ(t, "\x81x");
}

// A popup's close box and Esc commit its close control, as its way out; the popup stays
// up until the program takes it down.
TEST_F(EngineTest, APopupsCloseBoxAndEscCommitItsCloseControl) {
  // From here the panel is modal to the user, and ActivePopup gives its handle until RemovePopup
  // is called.
  ASSERT_EQ(InstallPopup(panel), 0);
  QWidget* w = PanelWindow(panel);
  w->close();
  QTest::keyClick(w, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(ActivePopup(), panel);
  // One commit for the close box and one for Esc. Neither took the popup down, or the second would
  // have had nothing to act on.
  EXPECT_EQ(gEvents, (std::vector<std::pair<int, int>>{{QUIT, EVENT_COMMIT}, {QUIT, EVENT_COMMIT}}));
  RemovePopup(0);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(ActivePopup(), -1);

  // Not shown as a popup, the window's Esc dismisses nothing.
  gEvents.clear();
  QTest::keyClick(w, Qt::Key_Escape);
  EXPECT_TRUE(gEvents.empty());
}

// The choice popup as the user meets it: every entry whole and in sight, the first one
// selected; Enter takes the selected entry, a double click the one clicked, Esc and Cancel
// none. An answer that is no entry is none, and with no entries nothing is asked.
TEST_F(EngineTest, AChoicePopupShowsEveryEntryWholeAndHasAWayOut) {
  const char* items[] = {"Physical memory at 0xC0000", "0000:01:00.0  NVIDIA 10DE:0020",
                         "0000:02:00.0  an entry longer than the others, with a good many words in it"};
  using Act = std::function<void(QDialog*, QListWidget*)>;
  // The act is what the user does to the open dialog; chosen is the index ChoicePopup must return
  // for it, with -1 for no choice.
  struct Case {
    const char* what;
    Act act;
    int chosen;
  } cases[] = {
      {"Enter", [](QDialog*, QListWidget* list) { QTest::keyClick(list, Qt::Key_Return); }, 0},
      {"Down and Enter",
       [](QDialog*, QListWidget* list) {
         QTest::keyClick(list, Qt::Key_Down);
         QTest::keyClick(list, Qt::Key_Return);
       },
       1},
      {"a double click",
       [](QDialog*, QListWidget* list) {
         // Row 2 is not the row selected at the start, so the result 2 shows that the clicked
         // entry counts and not the selected one. A plain click comes before the double click, as
         // it does with a real mouse.
         const QPoint at = list->visualItemRect(list->item(2)).center();
         QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
         QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
       },
       2},
      {"Esc", [](QDialog*, QListWidget* list) { QTest::keyClick(list, Qt::Key_Escape); }, -1},
      {"Cancel",
       [](QDialog* dialog, QListWidget*) {
         // The button is found by its text with the shortcut mark '&' taken out, so "&Cancel"
         // matches too.
         for (auto* b : dialog->findChildren<QAbstractButton*>())
           if (b->text().remove('&') == "Cancel") QTest::mouseClick(b, Qt::LeftButton);
       },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool seen = false;
    int tries = 0;
    QTimer poll;
    // ChoicePopup does not return until the dialog is closed, so the user's part has to run from a
    // timer inside its event loop. The captured references stay good because the timer is
    // destroyed at the end of each round of the loop, before what it refers to.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible()) {
        // At one try each 10 ms this gives up after about 5 seconds.
        if (++tries > 500) {
          ADD_FAILURE() << "no choice came up";
          poll.stop();
        }
        return;
      }
      // Stopped before the act, since the dialog may stay up while events are handled and a second
      // tick would act on it again.
      poll.stop();
      // Without this flag the Esc and Cancel cases would also pass if ChoicePopup returned -1
      // without showing anything.
      seen = true;
      // A safety net only: a dialog the act did not close fails the test instead of hanging it.
      QTimer::singleShot(5000, dialog, [dialog] {
        ADD_FAILURE() << "the choice stayed up";
        dialog->reject();
      });
      EXPECT_EQ(dialog->windowTitle(), "Choose");
      auto* label = dialog->findChild<QLabel*>();
      // A fatal assertion in here leaves only the lambda. The act is then not run, and the timer
      // above closes the dialog so that ChoicePopup can return.
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text(), "Which one?");
      auto* list = dialog->findChild<QListWidget*>();
      ASSERT_NE(list, nullptr);
      ASSERT_EQ(list->count(), 3);
      EXPECT_EQ(list->currentRow(), 0);
      for (int i = 0; i < list->count(); ++i) {
        const QString text = list->item(i)->text();
        EXPECT_EQ(text, items[i]);
        // The text's full width has to fit the visible part of the list, or an entry would be cut
        // or need sideways scrolling. The next check asks the same of its row, so that no entry
        // lies below the edge.
        EXPECT_LE(list->fontMetrics().horizontalAdvance(text), list->viewport()->width()) << i;
        EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(i)))) << i;
      }
      c.act(dialog, list);
    });
    // Started before the blocking call below; afterwards there would be no chance to.
    poll.start(10);
    EXPECT_EQ(ChoicePopup("Choose", "Which one?", items, 3), c.chosen);
    EXPECT_TRUE(seen);
  }

  ScriptedDialogs dialogs;
  SetUserDialogs(&dialogs);
  // Two answers are queued. The first, 3, is one past the last index of three entries and counts
  // as no choice. The call with no entries must not ask, so the 1 is still queued at the end and a
  // single question has been recorded.
  dialogs.choiceAnswers = {3, 1};
  EXPECT_EQ(ChoicePopup("Choose", "Which one?", items, 3), -1);
  EXPECT_EQ(ChoicePopup("Choose", "Which one?", items, 0), -1);
  EXPECT_EQ(dialogs.choices.size(), 1u);
  EXPECT_EQ(dialogs.choiceAnswers.size(), 1u);
}

TEST_F(EngineTest, AFileDialogPathThatDoesNotFitIsRefusedNotCut) {
  ScriptedDialogs dialogs;
  SetUserDialogs(&dialogs);
  // Filled with a known text, to show that a refused path leaves the caller's buffer untouched.
  char path[kPathBufferSize] = "unchanged";
  // 512 characters need 513 bytes with the NUL, one more than the longest path accepted below
  // takes.
  dialogs.choose(std::string(512, 'a'));
  EXPECT_EQ(FileSelectPopup("", "*.bin", "", "T", VAL_LOAD_BUTTON, 0, 0, 1, 0, path), kErrPathTooLong);
  EXPECT_STREQ(path, "unchanged");
  // "/tmp/" is 5 characters and 506 more make 511, the longest path that fits. No such file
  // exists, so the result is a new file; the "/" chosen next does exist and gives the other
  // result.
  dialogs.choose("/tmp/" + std::string(506, 'b'));  // 511 bytes and the NUL
  EXPECT_EQ(FileSelectPopup("", "*.bin", "", "T", VAL_SAVE_BUTTON, 0, 0, 1, 0, path), VAL_NEW_FILE_SELECTED);
  EXPECT_EQ(std::string(path).size(), 511u);
  dialogs.choose("/");
  EXPECT_EQ(FileSelectPopup("", "*.bin", "", "T", VAL_LOAD_BUTTON, 0, 0, 1, 0, path),
            VAL_EXISTING_FILE_SELECTED);
  dialogs.cancel();
  EXPECT_EQ(FileSelectPopup("", "*.bin", "", "T", VAL_LOAD_BUTTON, 0, 0, 1, 0, path), VAL_NO_FILE_SELECTED);
  // A dialog that could not do its work gives a negative result, which a caller can tell from the
  // user having cancelled.
  dialogs.fail();
  EXPECT_LT(FileSelectPopup("", "*.bin", "", "T", VAL_LOAD_BUTTON, 0, 0, 1, 0, path), 0);
}

// Most cases break a single rule, to show that a faulty resource is refused as a whole and not
// loaded in part. "no such panel" uses the good text and asks for panel 2, and the limit of 256 is
// just one above what a u8 holds.
TEST_F(EngineTest, ABadResourceFileLoadsNoPanel) {
  struct Case {
    const char* what;
    std::string text;
    int panelNumber;
  } cases[] = {
      {"not JSON", "{\"format\": \"ferrolune-uir\", ", 1},
      {"another format", R"({"format": "other", "panels": []})", 1},
      {"no such panel", kResource, 2},
      {"unknown callback", R"({"format": "ferrolune-uir", "panels": [{"number": 1, "controls": [
         {"id": 2, "name": "B", "kind": "button", "callback": "NoSuchFunction"}]}]})",
       1},
      {"limits outside the type", R"({"format": "ferrolune-uir", "panels": [{"number": 1, "controls": [
         {"id": 2, "name": "N", "kind": "numeric", "type": "u8", "max": 256}]}]})",
       1},
      {"duplicate id", R"({"format": "ferrolune-uir", "panels": [{"number": 1, "controls": [
         {"id": 2, "name": "A", "kind": "button"}, {"id": 2, "name": "B", "kind": "button"}]}]})",
       1},
  };
  for (const Case& c : cases) {
    std::string p = WriteResource("bad", c.text);
    EXPECT_LT(LoadPanel(0, p.c_str(), c.panelNumber), 0) << c.what;
    EXPECT_FALSE(EngineStartupError().empty()) << c.what;
    std::filesystem::remove(p);
  }
  EXPECT_LT(LoadPanel(0, "/nonexistent/Ferrolune.uir", 1), 0);
}

int gStrayCalls = 0;
// Leaves gEvents alone, so a stray file that did get loaded shows twice: this count rises and the
// expected button event is missing.
int Stray(int, int, int, void*, int, int) {
  ++gStrayCalls;
  return 0;
}

// A bare name is never looked up in the folder the program starts from: a stray resource
// file there, which binds the button to another callback, changes nothing.
TEST(ResourceLookup, AStrayFileInTheWorkingDirectoryIsNeverLoaded) {
  namespace fs = std::filesystem;
  // Stray is registered as well. Otherwise a stray file that was found would fail to load for its
  // unknown callback, and the test would pass for the wrong reason.
  const CallbackEntry table[] = {{"Count", Count}, {"Stray", Stray}, {"Dropped", Dropped}};
  RegisterCallbacks(table, 3);
  // Has the same panel number and button id as the real resource, so loading it by mistake would
  // succeed and only the callback and the title would tell.
  const std::string stray = R"({"format": "ferrolune-uir", "panels": [
   {"number": 1, "title": "Stray", "controls": [
    {"id": 6, "name": "BTN", "kind": "button", "caption": "Go", "callback": "Stray"}]}]})";
  struct Case {
    const char* what;
    bool installed;  // the data directory holds the program's own file
  } cases[] = {{"installed file and a stray one", true}, {"only a stray file", false}};
  // The working directory belongs to the whole process, so it is kept here to be put back.
  const fs::path old = fs::current_path();
  const fs::path root = fs::temp_directory_path() / ("ferrolune-lookup-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    fs::create_directories(root / "start");
    fs::create_directories(root / "data");
    std::ofstream(root / "start" / "Ferrolune.uir") << stray;
    if (c.installed) std::ofstream(root / "data" / "Ferrolune.uir") << kResource;
    setenv("FERROLUNE_DATADIR", (root / "data").c_str(), 1);
    fs::current_path(root / "start");
    const int panel = LoadPanel(0, "Ferrolune.uir", 1);
    // Put back before the first assertion: a fatal one leaves the test at once, and later tests
    // would then start in the wrong folder. The variable is unset here for the same reason.
    fs::current_path(old);
    unsetenv("FERROLUNE_DATADIR");
    if (c.installed) {
      ASSERT_GE(panel, 0) << c.what;
      DisplayPanel(panel);
      gEvents.clear();
      gStrayCalls = 0;
      UserClick(panel, BTN);
      EXPECT_EQ(gEvents, (std::vector<std::pair<int, int>>{{BTN, EVENT_COMMIT}})) << c.what;
      EXPECT_EQ(gStrayCalls, 0) << c.what;
      EXPECT_EQ(PanelWindow(panel)->windowTitle().toStdString(), "Test") << c.what;
      DiscardPanel(panel);
    } else {
      EXPECT_LT(panel, 0) << c.what;
    }
    // Removed in each round, or the second case would still find the installed file of the first.
    fs::remove_all(root);
  }
}

}  // namespace
}  // namespace ferrolune::testing

namespace ferrolune::testing {
namespace {

// The real file dialog: file patterns and type lists match names whatever their case.
TEST(FileDialog, ShowsMatchingNamesWithoutRegardToCase) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("ferrolune-dialog-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The names mix upper and lower case in both stem and suffix, and notes.txt matches neither
  // request, so it must not be listed.
  for (const char* name : {"IMAGE.BIN", "b.rom", "c.Rom", "notes.txt", "WINFLASH.EXE", "tool.exe"})
    std::ofstream(dir / name) << "x";
  struct Case {
    const char* what;
    UserDialogs::FileRequest request;
    // A set, because the order in which the dialog lists the names is not what is tested.
    std::set<QString> shown;
  } cases[] = {
      {"Open",
       {dir.string(), "*.bin", "*.bin;*.rom", "Open BIOS file", VAL_LOAD_BUTTON, 0, 0, 1, 0},
       {"IMAGE.BIN", "b.rom", "c.Rom"}},
      {"flasher",
       {dir.string(), "winFLASH.exe", "", "Extract BIOS from ASUS winFLASH", VAL_LOAD_BUTTON, 0, 1, 1, 0},
       {"WINFLASH.EXE", "tool.exe"}},
  };
  for (const Case& c : cases) {
    QFileDialog dialog;
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    // Set up before the dialog is given its folder, so that a load finishing early is still
    // counted.
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    ConfigureFileDialog(dialog, c.request);
    dialog.show();
    // The model reads the folder in the background, so it may be done already or still need
    // waiting for. The count is looked at first, since wait() takes note only of signals that come
    // after it is called.
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(5000)) << c.what;
    QTest::qWait(50);
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(view, nullptr);
    std::set<QString> shown;
    // Rows are counted under the view's root, which is the folder shown; the model's own top level
    // is the file system's root. "tool.exe" is expected for the pattern winFLASH.exe too: the list
    // goes by the suffix, not by the whole name.
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
      shown.insert(view->model()->index(row, 0, view->rootIndex()).data().toString());
    EXPECT_EQ(shown, c.shown) << c.what;
    EXPECT_EQ(dialog.windowTitle().toStdString(), c.request.title);
  }
  std::filesystem::remove_all(dir);
}

// The dialog tells a file's type and icon by its name alone: it never opens a file to
// guess (a PDF without a suffix is a file; a named pipe or /proc/kmsg is never read).
TEST(FileDialog, NamesTheTypeOfAFileWithoutReadingIt) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("ferrolune-dialog-type-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The content says PDF but the name has no suffix, so a type told from the content would differ
  // from the plain "File" expected below.
  std::ofstream(dir / "document") << "%PDF-1.4\n";
  std::ofstream(dir / "image.rom") << "x";
  // Opening a named pipe for reading waits until someone opens it for writing. Nobody does here,
  // so a dialog that looked inside would hang the test.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  QFileDialog dialog;
  ConfigureFileDialog(dialog, {dir.string(), "*.*", "", "Open", VAL_LOAD_BUTTON, 0, 0, 1, 0});
  const QAbstractFileIconProvider* icons = dialog.iconProvider();
  ASSERT_NE(icons, nullptr);
  const struct {
    const char* name;
    const char* type;
  } cases[] = {{"document", "File"}, {"image.rom", "ROM file"}, {"pipe", "Special file"}};
  for (const auto& c : cases) {
    const QFileInfo info(QString::fromStdString((dir / c.name).string()));
    EXPECT_EQ(icons->type(info).toStdString(), c.type) << c.name;
    EXPECT_FALSE(icons->icon(info).isNull()) << c.name;
  }
  EXPECT_EQ(icons->type(QFileInfo(QStringLiteral("/proc/kmsg"))).toStdString(), "File");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ferrolune::testing

namespace ferrolune::testing {
namespace {

// The text as the user sees it; for a number that includes the suffix, as in "125.50 MHz". Meant
// for text and numeric controls only: the last cast is not checked, so a button or a status must
// not be passed.
QString Shown(int panel, int control) {
  QWidget* w = ControlWidget(panel, control);
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) return spin->text();
  return qobject_cast<QLineEdit*>(w)->text();
}

// The passing message in the status bar (an entry refused), shown in place of the
// program's status.
QString StatusMessage(int panel) {
  // The message is found through the "passing" property of a label in the bar. Without a bar, or
  // with no label that has the property, the answer is empty.
  auto* bar = PanelWindow(panel)->findChild<QStatusBar*>();
  if (bar == nullptr) return {};
  for (auto* label : bar->findChildren<QLabel*>())
    if (label->property("passing").isValid()) return label->property("passing").toString();
  return {};
}

// What the user types is never cut or turned into another value: a number the field
// cannot hold stays as typed, marked, with the reason, and the control keeps its value
// until the entry is put right or Esc brings the committed one back.
TEST_F(EngineTest, ANumberOutsideItsFieldIsMarkedNeverCut) {
  struct Case {
    int control;
    QString typed;
    const char* reason;  // a part of the explanation
  } cases[] = {
      {DBL, "700", "700 MHz is above 655.35 MHz"},
      {U16, "65536", "65536 is above 65535"},
      {U8, "16", "16 is above 15"},
      {U8, "-1", "-1 is below 0"},
      {DBL, "143.175", "more than 2 decimals"},
      {HEX, "1FF", "above 0xFF"},
  };
  // Focus changes reach the widgets only in an active window, and the steps below depend on them.
  ASSERT_TRUE(QTest::qWaitForWindowActive(PanelWindow(panel)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    // Kept as displayed, suffix included, to compare with what Esc brings back.
    const QString before = Shown(panel, c.control);
    gEvents.clear();
    UserType(panel, c.control, c.typed);
    EXPECT_TRUE(gEvents.empty()) << "nothing is committed";
    // Looks for the typed text inside what is shown and does not ask for equality, since a field
    // may add its suffix: "700" can stand there as "700 MHz".
    EXPECT_TRUE(Shown(panel, c.control).contains(c.typed)) << Shown(panel, c.control).toStdString();
    const std::string why = EntryProblem(panel, c.control);
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_EQ(StatusMessage(panel).toStdString(), why);

    // Leaving the field keeps the entry and its mark; no command runs until it is right.
    QWidget* field = ControlWidget(panel, c.control);
    Widget<QPushButton>(panel, BTN)->setFocus();
    EXPECT_TRUE(Shown(panel, c.control).contains(c.typed));
    UserClick(panel, BTN);
    EXPECT_TRUE(gEvents.empty()) << "the command waits for the entry";
    EXPECT_EQ(QApplication::focusWidget(), field) << "and the field gets the focus back";

    // Esc brings back the committed value, and nothing was committed on the way.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(Shown(panel, c.control), before);
    EXPECT_EQ(EntryProblem(panel, c.control), "");
    EXPECT_TRUE(gEvents.empty());
  }
  uint8_t nibble = 99;
  uint16_t word = 99;
  double clock = -1;
  GetCtrlVal(panel, U8, &nibble);
  GetCtrlVal(panel, U16, &word);
  GetCtrlVal(panel, DBL, &clock);
  // After all refused entries the three controls still hold the 0 they began with. The variables
  // start at 99 and -1, so a read that did nothing would not pass for a 0.
  EXPECT_EQ(std::make_tuple(nibble, word, clock), std::make_tuple(0, 0, 0.0));

  // Put right, the entry commits and the mark goes.
  UserType(panel, U8, "16");
  // 15 is the field's highest value, so the limit itself is accepted where 16 was refused.
  UserType(panel, U8, "15");
  GetCtrlVal(panel, U8, &nibble);
  EXPECT_EQ(nibble, 15);
  EXPECT_EQ(EntryProblem(panel, U8), "");
  // The window's close control is not held up by a wrong entry.
  UserType(panel, U8, "99");
  // Clears what the entries above raised, among them the commit of 15, so that only the click on
  // QUIT is left to compare.
  gEvents.clear();
  UserClick(panel, QUIT);
  EXPECT_EQ(gEvents, (std::vector<std::pair<int, int>>{{QUIT, EVENT_COMMIT}}));
}

// A field's base settles how bare digits are read: "a0" is 160 in HEX, while "4660" is decimal in
// U16. The prefix 0x is taken in either kind, so "0xF" gives 15 in the decimal U8.
TEST_F(EngineTest, WholeNumbersAreTypedInEitherBase) {
  struct Case {
    int control;
    QString typed;
    int value;
  } cases[] = {
      {U16, "0x1234", 0x1234}, {U16, "4660", 4660}, {HEX, "a0", 0xA0}, {HEX, "0x2B", 0x2B}, {U8, "0xF", 15}};
  for (const Case& c : cases) {
    UserType(panel, c.control, c.typed);
    uint8_t b = 0;
    uint16_t w = 0;
    // The variable has to be of the control's exact type; reading the word into the byte would
    // give an error and leave it at 0.
    if (c.control == U16) {
      GetCtrlVal(panel, c.control, &w);
      EXPECT_EQ(w, c.value) << c.typed.toStdString();
    } else {
      GetCtrlVal(panel, c.control, &b);
      EXPECT_EQ(b, c.value) << c.typed.toStdString();
    }
  }
  // A word shows its value in the other base beside it.
  auto* other = PanelWindow(panel)->findChild<QLabel*>(QStringLiteral("U16_OTHER_BASE"));
  ASSERT_NE(other, nullptr);
  // The last entry committed in this field was 4660, which is 0x1234. The label also has to follow
  // values set by the program: 43981 below is 0xABCD.
  EXPECT_EQ(other->text(), "= 0x1234");
  SetCtrlVal(panel, U16, 43981);
  EXPECT_EQ(other->text(), "= 0xABCD");
}

// A text field takes what fits and what code page 437 has; a refusal says what and why.
TEST_F(EngineTest, ATextRefusesWhatItCannotHoldAndSaysWhy) {
  // Ten letters are typed into a field for eight. Typing is judged key by key, so the first eight
  // stay and the last two are refused, unlike a paste, which is taken whole or not at all.
  UserType(panel, TXT, "ABCDEFGHIJ");
  char t[9];
  GetCtrlVal(panel, TXT, t);
  EXPECT_STREQ(t, "ABCDEFGH");
  EXPECT_NE(StatusMessage(panel).indexOf("at most 8 characters"), -1) << StatusMessage(panel).toStdString();

  auto* edit = Widget<QLineEdit>(panel, TXT);
  struct Case {
    QString pasted;
    const char* reason;
  } cases[] = {
      {QString::fromUtf8("Price 5€"), "“€” (U+20AC) is not in code page 437"},
      {QString::fromUtf8("日本"), "“日” (U+65E5)"},
      {QStringLiteral("0123456789"), "at most 8 characters; 10 would not fit"},
  };
  for (const Case& c : cases) {
    edit->setFocus();
    // With everything selected a paste would replace the text, so the length that counts is that
    // of the pasted text alone: 10 characters, not 8 and 10 together.
    edit->selectAll();
    QApplication::clipboard()->setText(c.pasted);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "ABCDEFGH") << "nothing of a refused paste is taken";
    EXPECT_NE(StatusMessage(panel).indexOf(QString::fromUtf8(c.reason)), -1)
        << StatusMessage(panel).toStdString();
  }
  // Typed, but not committed: Esc brings the committed text back.
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(edit->text(), "ABCDEFGH");
}

// Dimmed fields show no value and take no input; the value is kept and shows again.
TEST_F(EngineTest, ADimmedFieldShowsNothingAndKeepsItsValue) {
  SetCtrlVal(panel, DBL, 90.0);
  SetCtrlVal(panel, TXT, "abc");
  SetCtrlVal(panel, HEX, 0x28);
  for (int control : {DBL, TXT, HEX}) {
    ASSERT_EQ(SetCtrlAttribute(panel, control, ATTR_DIMMED, 1), 0);
    EXPECT_EQ(Shown(panel, control), "") << control;
    EXPECT_FALSE(ControlWidget(panel, control)->isEnabled());
  }
  double d = 0;
  // Dimming empties only the display; the control still returns its value to the program.
  GetCtrlVal(panel, DBL, &d);
  EXPECT_EQ(d, 90.0);
  SetCtrlVal(panel, DBL, 125.5);  // set while dimmed: kept, not shown
  EXPECT_EQ(Shown(panel, DBL), "");
  for (int control : {DBL, TXT, HEX}) ASSERT_EQ(SetCtrlAttribute(panel, control, ATTR_DIMMED, 0), 0);
  // Shown with two decimals and the suffix, and it is the value set while dimmed, not the 90 from
  // before.
  EXPECT_EQ(Shown(panel, DBL), "125.50 MHz");
  EXPECT_EQ(Shown(panel, TXT), "abc");
  EXPECT_EQ(Shown(panel, HEX), "0x28");

  // A dimmed command takes its menu item with it.
  QAction* go = PanelWindow(panel)->findChild<QAction*>(QStringLiteral("MENU_GO"));
  ASSERT_NE(go, nullptr);
  // The menu item has no state of its own to set here: it names control 6, the button, and follows
  // it in both directions.
  SetCtrlAttribute(panel, BTN, ATTR_DIMMED, 1);
  EXPECT_FALSE(go->isEnabled());
  EXPECT_FALSE(ControlWidget(panel, BTN)->isEnabled());
  SetCtrlAttribute(panel, BTN, ATTR_DIMMED, 0);
  EXPECT_TRUE(go->isEnabled());
}

// A muted field shows its value in italics and the muted colour, its caption likewise, and
// the program's tooltip says why over both; "" gives the resource file's tooltip back, and a
// refused entry's reason is not covered by it.
TEST_F(EngineTest, AMutedFieldStillShowsItsValueAndItsTooltipSaysWhy) {
  // Finds a field's caption as the label whose buddy is the field's widget. The null pointer at
  // the end is cast because all returns of a lambda with a deduced type must agree.
  const auto captionOf = [&](int control) {
    for (QLabel* l : PanelWindow(panel)->findChildren<QLabel*>())
      if (l->buddy() == ControlWidget(panel, control)) return l;
    return static_cast<QLabel*>(nullptr);
  };
  SetCtrlVal(panel, TXT, "abc");
  SetCtrlVal(panel, U16, 4660);
  const QPalette app = QApplication::palette();
  // If the two colours were the same, the colour checks below could not tell a muted field from a
  // plain one.
  ASSERT_NE(app.color(QPalette::PlaceholderText), app.color(QPalette::Text));
  for (const int control : {TXT, U16}) {
    SCOPED_TRACE(control);
    QWidget* w = ControlWidget(panel, control);
    QLabel* caption = captionOf(control);
    ASSERT_NE(caption, nullptr);
    const QString shown = Shown(panel, control);
    ASSERT_EQ(SetCtrlAttribute(panel, control, ATTR_MUTED, 1), 0);
    EXPECT_TRUE(w->font().italic());
    EXPECT_TRUE(caption->font().italic());
    EXPECT_EQ(w->palette().color(QPalette::Text), app.color(QPalette::PlaceholderText));
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), app.color(QPalette::PlaceholderText));
    EXPECT_EQ(Shown(panel, control), shown);
    ASSERT_EQ(SetCtrlAttribute(panel, control, ATTR_TOOLTIP_TEXT, "Unverified: read from a fixed offset"), 0);
    EXPECT_EQ(w->toolTip(), "Unverified: read from a fixed offset");
    EXPECT_EQ(caption->toolTip(), "Unverified: read from a fixed offset");

    ASSERT_EQ(SetCtrlAttribute(panel, control, ATTR_MUTED, 0), 0);
    ASSERT_EQ(SetCtrlAttribute(panel, control, ATTR_TOOLTIP_TEXT, ""), 0);
    EXPECT_FALSE(w->font().italic());
    EXPECT_FALSE(caption->font().italic());
    EXPECT_EQ(w->palette().color(QPalette::Text), app.color(QPalette::Text));
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), app.color(QPalette::WindowText));
    // An empty text does not mean no tooltip: U16 goes back to "A word" from the resource, and
    // TXT, which has none there, to nothing.
    EXPECT_EQ(w->toolTip(), control == U16 ? "A word" : "");
    EXPECT_EQ(caption->toolTip(), "");
  }

  // A number refused stays explained over its field; once it is gone, the tooltip given shows.
  QWidget* word = ControlWidget(panel, U16);
  UserType(panel, U16, "65536");
  const QString problem = word->toolTip();
  ASSERT_NE(problem.indexOf("65536 is above 65535"), -1) << problem.toStdString();
  SetCtrlAttribute(panel, U16, ATTR_TOOLTIP_TEXT, "Unverified");
  // The program's tooltip given in the meantime is held back, not lost: it appears as soon as Esc
  // has removed the refused entry.
  EXPECT_EQ(word->toolTip(), problem);
  QTest::keyClick(word, Qt::Key_Escape);
  EXPECT_EQ(word->toolTip(), "Unverified");

  EXPECT_EQ(SetCtrlAttribute(panel, BTN, ATTR_MUTED, 1), kErrBadAttribute) << "a button has no value to mute";
}

// A read-only field looks it and takes the focus only when clicked.
TEST_F(EngineTest, AReadOnlyFieldLooksItAndTakesNoKeyboardFocus) {
  for (int control : {TXT, DBL}) {
    ASSERT_EQ(SetCtrlAttribute(panel, control, ATTR_CTRL_EDITABLE, 0), 0);
    QWidget* w = ControlWidget(panel, control);
    // Click focus leaves the field out of the Tab order but still lets the user click into it to
    // select and copy its text. Strong focus, expected again below, takes both.
    EXPECT_EQ(w->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(w->palette().color(QPalette::Base), w->palette().color(QPalette::Window));
    ASSERT_EQ(SetCtrlAttribute(panel, control, ATTR_CTRL_EDITABLE, 1), 0);
    EXPECT_EQ(w->focusPolicy(), Qt::StrongFocus);
    EXPECT_NE(w->palette().color(QPalette::Base), w->palette().color(QPalette::Window));
  }
}

TEST_F(EngineTest, MenuItemsRunTheirCommandOrCallback) {
  QWidget* w = PanelWindow(panel);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  auto* go = w->findChild<QAction*>(QStringLiteral("MENU_GO"));
  ASSERT_NE(go, nullptr);
  go->trigger();
  // The event carries the button's id and not MENU_GO, because the item stands for that control.
  // The program needs no second case for the menu.
  EXPECT_EQ(gEvents, (std::vector<std::pair<int, int>>{{BTN, EVENT_COMMIT}}));

  // Ctrl+Z is the window's, also while a field has the focus.
  gEvents.clear();
  QWidget* field = ControlWidget(panel, U16);
  field->setFocus();
  // A line edit has an undo of its own on Ctrl+Z, so the key is sent to a field with the focus to
  // show that the window's item gets it first.
  QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(gEvents, (std::vector<std::pair<int, int>>{{MENU_UNDO, EVENT_COMMIT}}));

  // A list's entries run its callback with their index; an empty list is dimmed.
  auto* list = w->findChild<QAction*>(QStringLiteral("MENU_LIST"));
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->isEnabled());
  const char* entries[] = {"a&b.rom", "c.rom"};
  ASSERT_EQ(SetMenuItemList(panel, MENU_LIST, entries, 2), 0);
  EXPECT_TRUE(list->isEnabled());
  const QList<QAction*> shown = list->menu()->actions();
  ASSERT_EQ(shown.size(), 2);
  // Qt takes a single '&' as the mark of a shortcut letter. The one in the file name is doubled to
  // be shown as itself, while the one before the number makes 1 the entry's key.
  EXPECT_EQ(shown[0]->text(), "&1 a&&b.rom");
  gEvents.clear();
  shown[1]->trigger();
  EXPECT_EQ(gEvents, (std::vector<std::pair<int, int>>{{MENU_LIST, EVENT_COMMIT}}));
  // The index counts from 0, so the second entry gives 1; the event itself names the list's item
  // for each of its entries.
  EXPECT_EQ(gListIndex, 1);
  EXPECT_EQ(SetMenuItemAttribute(panel, MENU_UNDO, ATTR_DIMMED, 1), 0);
  EXPECT_FALSE(w->findChild<QAction*>(QStringLiteral("MENU_UNDO"))->isEnabled());
}

TEST_F(EngineTest, EnterPressesTheButtonWithTheFocus) {
  QWidget* w = PanelWindow(panel);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  ControlWidget(panel, BTN)->setFocus(Qt::TabFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QTest::qWait(200);  // a press by key shows as one, briefly
  EXPECT_EQ(gEvents, (std::vector<std::pair<int, int>>{{BTN, EVENT_COMMIT}}));
}

TEST_F(EngineTest, AFileDroppedOnTheWindowGoesToTheProgram) {
  QWidget* w = PanelWindow(panel);
  // Only a single local file is taken. Two files, or an address that is not a local file, are
  // refused as a whole.
  struct Case {
    QList<QUrl> urls;
    bool taken;
  } cases[] = {
      {{QUrl::fromLocalFile("/tmp/some dir/é.rom")}, true},
      {{QUrl::fromLocalFile("/tmp/a.rom"), QUrl::fromLocalFile("/tmp/b.rom")}, false},
      {{QUrl("https://example.invalid/x.rom")}, false},
  };
  for (const Case& c : cases) {
    gEvents.clear();
    gDropped.clear();
    QMimeData data;
    data.setUrls(c.urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    EXPECT_EQ(enter.isAccepted(), c.taken);
    // Sent even when the entering drag was refused, so the drop has to turn down what it cannot
    // take by itself.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    // Gives a callback that was queued and not run within the drop a chance to arrive before the
    // list is read.
    QApplication::processEvents();
    if (c.taken) {
      EXPECT_EQ(gEvents, (std::vector<std::pair<int, int>>{{0, EVENT_FILE_DROPPED}}));
      // The path arrives in UTF-8 with its space as it is, neither percent-encoded like a URL nor
      // turned into code page 437 like the text of a control.
      EXPECT_EQ(gDropped, "/tmp/some dir/é.rom");
    } else {
      EXPECT_TRUE(gEvents.empty());
    }
  }
}

TEST_F(EngineTest, ALongButtonLabelIsCutVisibly) {
  const char* kChooser = R"({"format": "ferrolune-uir", "panels": [{"number": 1, "controls": [
    {"id": 2, "name": "B", "kind": "button", "caption": "x", "width": 20}]}]})";
  const std::string p = WriteResource("elide", kChooser);
  // A second panel next to the fixture's. TearDown knows nothing of it or its file, so the test
  // removes both itself.
  const int h = LoadPanel(0, p.c_str(), 1);
  ASSERT_GE(h, 0);
  const std::string label(100, 'W');
  SetCtrlAttribute(h, 2, ATTR_LABEL_TEXT, label.c_str());
  DisplayPanel(h);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(PanelWindow(h)));
  auto* b = Widget<QPushButton>(h, 2);
  EXPECT_EQ(b->text().toStdString(), label) << "the label is as the program set it";
  const QString shown = b->property("shownText").toString();
  // 0x2026 is the ellipsis. The cut text must end in it, so the user can see that something is
  // missing, and the tooltip holds the whole label.
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LT(shown.size(), 40);
  EXPECT_EQ(b->toolTip().toStdString(), label);
  SetCtrlAttribute(h, 2, ATTR_LABEL_TEXT, "Short");
  QTest::qWait(20);
  EXPECT_EQ(b->property("shownText").toString(), "Short");
  DiscardPanel(h);
  std::filesystem::remove(p);
}

TEST(SessionBus, NoBusOfItsOwnIsStartedWhereTheSessionHasNone) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("ferrolune-runtime-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string withBus = (dir / "with").string(), without = (dir / "without").string();
  std::filesystem::create_directories(withBus);
  std::filesystem::create_directories(without);
  std::ofstream(withBus + "/bus") << "";  // stands for the socket a user bus has there
  // The last member is what the guard wants the address set to; null means the environment is left
  // as it is.
  struct Case {
    const char* address;
    const char* runtime;
    const char* set;
  } cases[] = {
      {nullptr, nullptr, "disabled:"},
      {"", without.c_str(), "disabled:"},
      {nullptr, withBus.c_str(), nullptr},
      {"unix:path=/run/user/0/bus", without.c_str(), nullptr},
  };
  // An empty address counts as none. A "bus" entry in the runtime folder is enough to leave things
  // alone, and so is an address already given, even where that folder has no bus.
  for (const Case& c : cases) {
    const char* got = SessionBusGuard(c.address, c.runtime);
    // Null is turned into a word first: a std::string must not be built from a null pointer, and
    // comparing the raw pointers would not compare the text.
    EXPECT_EQ(got == nullptr ? std::string("(none)") : std::string(got),
              c.set == nullptr ? std::string("(none)") : std::string(c.set));
  }
  std::filesystem::remove_all(dir);
}

// Where a file dialog opens: a folder given, the folder of a file given with its name
// filled in, else the folder of the last choice, else home; never the list of drives.
TEST(FileDialog, OpensInAFolderWithTheFileNameFilledIn) {
  const auto dir = std::filesystem::temp_directory_path() / ("ferrolune-start-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "sub");
  std::filesystem::create_directories(dir / "gone");
  std::ofstream(dir / "img1.rom") << "x";
  const QString folder = QString::fromStdString(dir.string());
  ScriptedDialogs dialogs;
  SetUserDialogs(&dialogs);
  // Goes through the engine's own popup, so that the folder of the choice is remembered just as
  // after a real one. The file itself need not exist.
  auto choose = [&](const std::filesystem::path& p) {
    char path[kPathBufferSize] = "";
    dialogs.choose(p.string());
    EXPECT_GT(FileSelectPopup("", "*.bin", "", "T", VAL_SAVE_BUTTON, 0, 0, 1, 0, path), 0);
  };
  // Sets up a new dialog without showing it and returns its folder and the name filled in. A
  // dialog without the name field gives "?", which matches no case and so fails the comparison
  // without a crash.
  auto opens = [](const std::string& given, const std::string& pattern) {
    auto dialog = std::make_unique<QFileDialog>();
    UserDialogs::FileRequest r;
    r.defaultDirectory = given;
    r.defaultPattern = pattern;
    r.buttonKind = VAL_SAVE_BUTTON;
    ConfigureFileDialog(*dialog, r);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return std::make_pair(dialog->directory().absolutePath(),
                          name != nullptr ? name->text() : QStringLiteral("?"));
  };
  // Makes "sub" the folder of the last choice, which the last two cases fall back on.
  choose(dir / "sub" / "picked.rom");
  struct Case {
    std::string given;
    std::string pattern;
    QString folder;
    QString name;
  } cases[] = {
      {dir.string() + "/img1.rom", "*.*", folder, "img1.rom"},
      {dir.string() + "/new.rom", "*.*", folder, "new.rom"},
      {(dir / "sub").string(), "*.*", folder + "/sub", ""},
      {"/nonexistent/folder/x.rom", "*.*", folder + "/sub", ""},
      {"", "winFLASH.exe", folder + "/sub", "winFLASH.exe"},
  };
  // new.rom does not exist, but its folder does, so both are used. With a folder that is missing,
  // the name is dropped along with it. A pattern without wildcards, such as winFLASH.exe, is
  // filled in as the name, while "*.*" is not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(opens(c.given, c.pattern), std::make_pair(c.folder, c.name));
  }
  // The folder of the last choice has gone since: home.
  choose(dir / "gone" / "x.rom");
  // Removed after the choice, so the remembered folder no longer exists when the next dialog is
  // set up.
  std::filesystem::remove_all(dir / "gone");
  EXPECT_EQ(opens("", "*.bin").first, QDir::homePath());
  // No fixture does this here, and the scripted dialogs end with this function, so the engine must
  // let go of them first.
  SetUserDialogs(nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ferrolune::testing
