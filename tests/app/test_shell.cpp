// SPDX-License-Identifier: MIT
// Start-up, quitting, and which event each of the program's callbacks acts on.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/bios_files.h"
#include "app/flasher.h"
#include "app/panel_codec.h"
#include "ui_support.h"

namespace ferrolune::testing {
namespace {

namespace fs = std::filesystem;

bool AnyWindowVisible() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) return true;
  return false;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* kPanelOneOnly = R"({"format": "ferrolune-uir", "panels": [
  {"number": 1, "title": "Ferrolune", "controls": [
    {"id": 25, "name": "MAIN_EXIT", "kind": "button", "caption": "Exit", "callback": "Exit"}]}]})";

TEST(StartUp, AFailedStartReturnsMinusOneAndShowsNoWindow) {
  struct Case {
    const char* what;
    const char* resource;  // nullptr: no resource file at all
  } cases[] = {
      {"no resource file", nullptr},
      {"malformed resource file", "{ this is not JSON"},
      {"panel 2 missing", kPanelOneOnly},
      {"unknown callback", R"({"format": "ferrolune-uir", "panels": [
         {"number": 1, "controls": [{"id": 2, "name": "X", "kind": "button", "callback": "Format"}]},
         {"number": 2, "controls": []}]})"},
  };
  const fs::path dir = fs::temp_directory_path() / ("ferrolune-start-" + std::to_string(::getpid()));
  setenv("FERROLUNE_DATADIR", dir.c_str(), 1);  // the data directory holds the test's file, or none
  for (const Case& c : cases) {
    fs::create_directories(dir);
    if (c.resource != nullptr) std::ofstream(dir / "Ferrolune.uir") << c.resource;
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 1), -1) << c.what;
    EXPECT_FALSE(AnyWindowVisible()) << c.what;
    EXPECT_NE(EngineStartupError().find(c.resource != nullptr ? dir.string() : "not found"),
              std::string::npos)
        << c.what << ": " << EngineStartupError();
    fs::remove_all(dir);
  }
  unsetenv("FERROLUNE_DATADIR");
}

// The real program in a folder of its own: the exit status and the one line it says.
TEST(StartUp, TheProgramSaysWhyInOneLineAndExitsWith255) {
  struct Case {
    const char* what;
    const char* environment;
    const char* expected;
  } cases[] = {
      {"no resource file", "QT_QPA_PLATFORM=offscreen", "Ferrolune.uir"},
      {"no display", "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", "display"},
  };
  const fs::path dir = fs::temp_directory_path() / ("ferrolune-exe-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(FERROLUNE_EXE, dir / "ferrolune", fs::copy_options::overwrite_existing);
  for (const Case& c : cases) {
    std::string cmd = "cd '" + dir.string() + "' && env " + c.environment +
                      " FERROLUNE_DATADIR=/nonexistent timeout 20 ./ferrolune image.rom" +
                      " >out.txt 2>err.txt";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), 255) << c.what;
    std::string err = Slurp(dir / "err.txt");
    EXPECT_NE(err.find(c.expected), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(err.find("ferrolune: "), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  }
  fs::remove_all(dir);
}

class Shell : public ShellTest {};

TEST_F(Shell, ExitEndsTheEventLoopOnCommitOnly) {
  bool stillRunning = false;
  QTimer::singleShot(0, [] { Exit(mp, MAIN_EXIT, EVENT_VAL_CHANGED, nullptr, 0, 0); });
  QTimer::singleShot(20, [&] {
    stillRunning = true;
    UserClick(mp, MAIN_EXIT);
  });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });  // a safety net only
  EXPECT_EQ(RunUserInterface(), 0);
  EXPECT_TRUE(stillRunning);

  // The window's close box and Ctrl+Q take the same way out.
  DisplayPanel(mp);
  QTimer::singleShot(0, [] { PanelWindow(mp)->close(); });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
  EXPECT_EQ(RunUserInterface(), 0);
}

// Each callback acts on its own event code and on no other. What it does is seen from
// outside: a dialog asked for, a message shown, the image re-encoded, the chooser answered.
TEST_F(Shell, EachCallbackActsOnItsOwnEventOnly) {
  using Callback = int (*)(int, int, int, void*, int, int);
  struct Case {
    const char* name;
    Callback callback;
    int event;  // the one it acts on
  } cases[] = {
      {"OpenBiosFile", OpenBiosFile, EVENT_COMMIT}, {"SaveBiosFile", SaveBiosFile, EVENT_COMMIT},
      {"GetRAMbios", GetRAMbios, EVENT_COMMIT},     {"ExtractAsus", ExtractAsus, EVENT_COMMIT},
      {"InsertAsus", InsertAsus, EVENT_COMMIT},     {"ChangeCoreClk", ChangeCoreClk, EVENT_VAL_CHANGED},
      {"ChgMemClk", ChgMemClk, EVENT_VAL_CHANGED},  {"ChangeInfo", ChangeInfo, EVENT_VAL_CHANGED},
      {"FirstAsus", FirstAsus, EVENT_COMMIT},       {"SecondAsus", SecondAsus, EVENT_COMMIT},
  };
  setenv("FERROLUNE_PHYSMEM", "/nonexistent", 1);
  for (const Case& c : cases) {
    for (int event : {EVENT_COMMIT, EVENT_VAL_CHANGED, 3}) {
      // A decoded image whose checksum is off: an encode shows in its last byte.
      std::vector<uint8_t> image = ValidBuilder().build();
      Session().TestPlaceBytes(image);
      ASSERT_EQ(GetBIOSinfo(), 0);
      const uint8_t last = buff[bufsize - 1];
      dialogs.requests.clear();
      dialogs.messages.clear();
      AsusIdx = -1;
      EXPECT_EQ(c.callback(mp, 0, event, nullptr, 0, 0), 0);
      bool acted = !dialogs.requests.empty() || !dialogs.messages.empty() || buff[bufsize - 1] != last ||
                   AsusIdx != -1 || std::memcmp(buff, image.data(), 512) != 0;
      EXPECT_EQ(acted, event == c.event) << c.name << " on event " << event;
    }
  }
  unsetenv("FERROLUNE_PHYSMEM");
}

// The two choices, or the way out: the Cancel button, Esc or the close box (these used to
// do nothing; the chooser now has a way out that ends the command).
TEST_F(Shell, TheChooserIsLeftThroughItsButtonsOrItsWayOut) {
  InstallPopup(sp);
  QWidget* chooser = PanelWindow(sp);
  for (auto leave : std::vector<std::function<void()>>{[&] { chooser->close(); },
                                                       [&] { QTest::keyClick(chooser, Qt::Key_Escape); },
                                                       [] { UserClick(sp, SELECT_CANCEL); }}) {
    AsusIdx = -1;
    leave();
    QApplication::processEvents();
    EXPECT_TRUE(chooser->isVisible()) << "the command takes the chooser down";
    EXPECT_EQ(AsusIdx, -2);
  }
  UserClick(sp, SELECT_SECOND);
  EXPECT_EQ(AsusIdx, 1);
  UserClick(sp, SELECT_FIRST);
  EXPECT_EQ(AsusIdx, 0);

  // Every showing starts on the first button, wherever the focus was left last time.
  ControlWidget(sp, SELECT_SECOND)->setFocus();
  RemovePopup(0);
  InstallPopup(sp);
  EXPECT_EQ(chooser->focusWidget(), ControlWidget(sp, SELECT_FIRST));
}

}  // namespace
}  // namespace ferrolune::testing
