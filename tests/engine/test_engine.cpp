// The engine on its own: a small resource file, a counting callback, the real widgets.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QSignalSpy>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "support/widget_support.h"

namespace ferrolune::testing {
namespace {

std::vector<std::pair<int, int>> gEvents;  // (control, event) as the callback saw them

int Count(int, int control, int event, void*, int, int) {
  gEvents.emplace_back(control, event);
  return 0;
}

constexpr int TXT = 2, U8 = 3, U16 = 4, DBL = 5, BTN = 6, QUIT = 9;

const char* kResource = R"({"format": "ferrolune-uir", "panels": [
 {"number": 1, "title": "Test", "closeControl": 9, "controls": [
  {"id": 2, "name": "TXT", "kind": "text", "maxLength": 8, "callback": "Count"},
  {"id": 3, "name": "U8", "kind": "numeric", "type": "u8", "min": 0, "max": 15, "callback": "Count"},
  {"id": 4, "name": "U16", "kind": "numeric", "type": "u16", "callback": "Count"},
  {"id": 5, "name": "DBL", "kind": "numeric", "type": "double", "max": 655.35, "decimals": 2, "callback": "Count"},
  {"id": 6, "name": "BTN", "kind": "button", "caption": "Go", "callback": "Count"},
  {"id": 9, "name": "QUIT", "kind": "button", "caption": "Quit", "callback": "Count"}]}]})";

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const CallbackEntry table[] = {{"Count", Count}};
    RegisterCallbacks(table, 1);
    file = WriteResource("engine", kResource);
    panel = LoadPanel(0, file.c_str(), 1);
    ASSERT_GE(panel, 0);
    DisplayPanel(panel);
    gEvents.clear();
  }
  void TearDown() override {
    SetUserDialogs(nullptr);
    DiscardPanel(panel);
    std::filesystem::remove(file);
  }
  static std::string WriteResource(const std::string& name, const std::string& text) {
    std::string p = (std::filesystem::temp_directory_path() /
                     ("ferrolune-" + name + "-" + std::to_string(::getpid()) + ".uir")).string();
    std::ofstream(p) << text;
    return p;
  }
  std::string file;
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
  QApplication::processEvents();
  EXPECT_TRUE(gEvents.empty());
  EXPECT_EQ(Widget<QLineEdit>(panel, TXT)->text(), "abc");
  EXPECT_TRUE(Widget<QLineEdit>(panel, TXT)->isReadOnly());
  EXPECT_EQ(Widget<QPushButton>(panel, BTN)->text(), "Again");
  EXPECT_EQ(PanelWindow(panel)->windowTitle(), "Title");
}

TEST_F(EngineTest, AUserEditRaisesValueChangedOnceWhenCommitted) {
  struct Case {
    int control;
    QString typed;
  } cases[] = {{TXT, "abc"}, {U8, "12"}, {U16, "4660"}, {DBL, "90.5"}};
  for (const Case& c : cases) {
    gEvents.clear();
    QWidget* w = ControlWidget(panel, c.control);
    w->setFocus();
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
  QTest::keyClick(ControlWidget(panel, U8), Qt::Key_Up);
  UserType(panel, U16, "4660");
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0], std::make_pair(U8, EVENT_VAL_CHANGED));
}

TEST_F(EngineTest, AButtonRaisesCommitAndTheCloseBoxCommitsItsControl) {
  UserClick(panel, BTN);
  PanelWindow(panel)->close();
  ASSERT_EQ(gEvents.size(), 2u);
  EXPECT_EQ(gEvents[0], std::make_pair(BTN, EVENT_COMMIT));
  EXPECT_EQ(gEvents[1], std::make_pair(QUIT, EVENT_COMMIT));
  EXPECT_TRUE(PanelWindow(panel)->isVisible()) << "the window closes only through the program";
}

TEST_F(EngineTest, ControlsHoldExactlyTheirType) {
  uint8_t a;
  uint16_t b;
  double d;
  char small[8];  // the text control holds 8 characters and the NUL
  char fits[9];
  EXPECT_EQ(GetCtrlVal(panel, U16, &a), kErrWrongType);
  EXPECT_EQ(GetCtrlVal(panel, U8, &b), kErrWrongType);
  EXPECT_EQ(GetCtrlVal(panel, TXT, &d), kErrWrongType);
  EXPECT_LT(GetCtrlVal(panel, TXT, small), 0);
  EXPECT_EQ(GetCtrlVal(panel, TXT, fits), 0);
  EXPECT_EQ(SetCtrlVal(panel, DBL, 5), kErrWrongType);
  EXPECT_EQ(SetCtrlVal(panel, U8, 1.5), kErrWrongType);
  EXPECT_EQ(SetCtrlVal(panel, U8, "1"), kErrWrongType);
  EXPECT_EQ(SetCtrlVal(panel, U8, 16), kErrOutOfRange);
  EXPECT_EQ(SetCtrlVal(panel, U16, 65536), kErrOutOfRange);
  EXPECT_EQ(SetCtrlVal(panel, DBL, 655.36), kErrOutOfRange);
  EXPECT_EQ(SetCtrlVal(panel, TXT, "123456789"), kErrOutOfRange);
  EXPECT_EQ(SetCtrlVal(panel, 99, 1), kErrNoSuchControl);
  EXPECT_EQ(SetCtrlVal(999, U8, 1), kErrNoSuchPanel);

  ASSERT_EQ(SetCtrlVal(panel, U16, 0xABCD), 0);
  ASSERT_EQ(GetCtrlVal(panel, U16, &b), 0);
  EXPECT_EQ(b, 0xABCD);
  ASSERT_EQ(SetCtrlVal(panel, DBL, 143.17), 0);
  ASSERT_EQ(GetCtrlVal(panel, DBL, &d), 0);
  EXPECT_EQ(d, 143.17);
}

TEST_F(EngineTest, TextsAreShownAndTypedInCodePage437) {
  ASSERT_EQ(SetCtrlVal(panel, TXT, "\x82\x01\xB0"), 0);
  EXPECT_EQ(Widget<QLineEdit>(panel, TXT)->text(), QString::fromUtf8("é☺░"));
  UserType(panel, TXT, QString::fromUtf8("ü€x"));  // € has no CP437 byte: refused
  char t[9];
  ASSERT_EQ(GetCtrlVal(panel, TXT, t), 0);
  EXPECT_STREQ(t, "\x81x");
}

TEST_F(EngineTest, APopupIsLeftOnlyThroughItsButtons) {
  ASSERT_EQ(InstallPopup(panel), 0);
  QWidget* w = PanelWindow(panel);
  w->close();
  QTest::keyClick(w, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(ActivePopup(), panel);
  EXPECT_TRUE(gEvents.empty()) << "a popup's close box commits nothing";
  RemovePopup(0);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(ActivePopup(), -1);
}

TEST_F(EngineTest, AFileDialogPathThatDoesNotFitIsRefusedNotCut) {
  ScriptedDialogs dialogs;
  SetUserDialogs(&dialogs);
  char path[kPathBufferSize] = "unchanged";
  dialogs.choose(std::string(512, 'a'));
  EXPECT_EQ(FileSelectPopup("", "*.bin", "", "T", VAL_LOAD_BUTTON, 0, 0, 1, 0, path), kErrPathTooLong);
  EXPECT_STREQ(path, "unchanged");
  dialogs.choose("/tmp/" + std::string(506, 'b'));  // 511 bytes and the NUL
  EXPECT_EQ(FileSelectPopup("", "*.bin", "", "T", VAL_SAVE_BUTTON, 0, 0, 1, 0, path), VAL_NEW_FILE_SELECTED);
  EXPECT_EQ(std::string(path).size(), 511u);
  dialogs.choose("/");
  EXPECT_EQ(FileSelectPopup("", "*.bin", "", "T", VAL_LOAD_BUTTON, 0, 0, 1, 0, path), VAL_EXISTING_FILE_SELECTED);
  dialogs.cancel();
  EXPECT_EQ(FileSelectPopup("", "*.bin", "", "T", VAL_LOAD_BUTTON, 0, 0, 1, 0, path), VAL_NO_FILE_SELECTED);
  dialogs.fail();
  EXPECT_LT(FileSelectPopup("", "*.bin", "", "T", VAL_LOAD_BUTTON, 0, 0, 1, 0, path), 0);
}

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
         {"id": 2, "name": "B", "kind": "button", "callback": "NoSuchFunction"}]}]})", 1},
      {"limits outside the type", R"({"format": "ferrolune-uir", "panels": [{"number": 1, "controls": [
         {"id": 2, "name": "N", "kind": "numeric", "type": "u8", "max": 256}]}]})", 1},
      {"duplicate id", R"({"format": "ferrolune-uir", "panels": [{"number": 1, "controls": [
         {"id": 2, "name": "A", "kind": "button"}, {"id": 2, "name": "B", "kind": "button"}]}]})", 1},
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
int Stray(int, int, int, void*, int, int) {
  ++gStrayCalls;
  return 0;
}

// A bare name is never looked up in the folder the program starts from: a stray resource
// file there, which binds the button to another callback, changes nothing.
TEST(ResourceLookup, AStrayFileInTheWorkingDirectoryIsNeverLoaded) {
  namespace fs = std::filesystem;
  const CallbackEntry table[] = {{"Count", Count}, {"Stray", Stray}};
  RegisterCallbacks(table, 2);
  const std::string stray = R"({"format": "ferrolune-uir", "panels": [
   {"number": 1, "title": "Stray", "controls": [
    {"id": 6, "name": "BTN", "kind": "button", "caption": "Go", "callback": "Stray"}]}]})";
  struct Case {
    const char* what;
    bool installed;  // the data directory holds the program's own file
  } cases[] = {{"installed file and a stray one", true}, {"only a stray file", false}};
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
    fs::remove_all(root);
  }
}

}  // namespace
}  // namespace ferrolune::testing

namespace ferrolune::testing {
namespace {

// The real file dialog: file specs and type lists match names whatever their case.
TEST(FileDialog, ShowsMatchingNamesWithoutRegardToCase) {
  const auto dir = std::filesystem::temp_directory_path() / ("ferrolune-dialog-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const char* name : {"IMAGE.BIN", "b.rom", "c.Rom", "notes.txt", "WINFLASH.EXE", "tool.exe"})
    std::ofstream(dir / name) << "x";
  struct Case {
    const char* what;
    UserDialogs::FileRequest request;
    std::set<QString> shown;
  } cases[] = {
      {"Open", {dir.string(), "*.bin", "*.bin;*.rom", "Open BIOS file", VAL_LOAD_BUTTON, 0, 0, 1, 0},
       {"IMAGE.BIN", "b.rom", "c.Rom"}},
      {"flasher", {dir.string(), "winFLASH.exe", "", "Extract BIOS from ASUS winFLASH", VAL_LOAD_BUTTON, 0, 1, 1, 0},
       {"WINFLASH.EXE", "tool.exe"}},
  };
  for (const Case& c : cases) {
    QFileDialog dialog;
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    ConfigureFileDialog(dialog, c.request);
    dialog.show();
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(5000)) << c.what;
    QTest::qWait(50);
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(view, nullptr);
    std::set<QString> shown;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
      shown.insert(view->model()->index(row, 0, view->rootIndex()).data().toString());
    EXPECT_EQ(shown, c.shown) << c.what;
    EXPECT_EQ(dialog.windowTitle().toStdString(), c.request.title);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ferrolune::testing
