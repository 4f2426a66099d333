// Support for window tests: the program's panels from the real resource file, scripted
// dialogs, and the user's own actions on the real widgets.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <deque>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "image/image_state.h"
#include "shell/panel_map.h"
#include "core/image_builder.h"

namespace ferrolune::testing {

// Answers file dialogs from a script and records every popup and dialog shown.
class ScriptedDialogs : public UserDialogs {
 public:
  struct Answer {
    int result;        // 1 chosen, 0 cancelled, negative failed
    std::string path;
  };
  std::deque<Answer> answers;
  std::vector<std::string> messages;
  std::vector<std::string> messageTitles;
  std::vector<int> openFilesAtMessage;  // engine file handles open while each message shows
  std::vector<FileRequest> requests;
  std::function<void()> onSelect;       // runs as the user picks a file (e.g. to change it)

  void choose(const std::string& path) { answers.push_back({1, path}); }
  void cancel() { answers.push_back({0, {}}); }
  void fail() { answers.push_back({-1, {}}); }

  void message(const std::string& title, const std::string& text) override {
    messageTitles.push_back(title);
    messages.push_back(text);
    openFilesAtMessage.push_back(OpenFileHandleCount());
  }
  int selectFile(const FileRequest& request, std::string& path) override {
    requests.push_back(request);
    if (onSelect) onSelect();
    if (answers.empty()) return 0;
    Answer a = answers.front();
    answers.pop_front();
    path = a.path;
    return a.result;
  }
};

// The widget a control is shown by, as the user finds it.
template <typename W>
W* Widget(int panel, int control) {
  auto* w = qobject_cast<W*>(ControlWidget(panel, control));
  EXPECT_NE(w, nullptr) << "control " << control;
  return w;
}

// The user clicks a button.
inline void UserClick(int panel, int control) {
  QTest::mouseClick(Widget<QPushButton>(panel, control), Qt::LeftButton);
}

// Types characters one key at a time, any character (QTest's own typing knows ASCII only).
inline void TypeText(QWidget* target, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
  }
}

// The user replaces a field's text by typing and presses Enter.
inline void UserType(int panel, int control, const QString& text) {
  QWidget* w = ControlWidget(panel, control);
  ASSERT_NE(w, nullptr);
  QWidget* target = w;
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
    spin->selectAll();
    target = spin;
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->selectAll();
  }
  QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
  TypeText(target, text);
  QTest::keyClick(target, Qt::Key_Return);
}

// The program's own panels, loaded from the resource file as at start-up, with a clean
// image state and scripted dialogs.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(buff, 0, sizeof buff);
    bufsize = TNT_Device = TNT1 = BIOStext = BIOStextsize = CoreClock = MemClock = BIOStiming = 0;
    ImageDecoded = false;
    ASSERT_EQ(LoadShell(FERROLUNE_UIR), 0);
    SetUserDialogs(&dialogs);
    dir = std::filesystem::temp_directory_path() /
          ("ferrolune-ui-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    SetUserDialogs(nullptr);
    RestoreFileOps();
    RemovePopup(1);
    DiscardPanel(mp);
    DiscardPanel(sp);
    std::free(lbuff);
    lbuff = nullptr;
    std::filesystem::remove_all(dir);
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  static void WriteFile(const std::string& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  }
  static std::vector<uint8_t> ReadFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string text(int control) {
    char t[256];
    EXPECT_EQ(GetCtrlVal(mp, control, t), 0);
    return t;
  }
  double number(int control) {
    double v = -1;
    EXPECT_EQ(GetCtrlVal(mp, control, &v), 0);
    return v;
  }
  int u8(int control) {
    uint8_t v = 0;
    EXPECT_EQ(GetCtrlVal(mp, control, &v), 0);
    return v;
  }
  int u16(int control) {
    uint16_t v = 0;
    EXPECT_EQ(GetCtrlVal(mp, control, &v), 0);
    return v;
  }

  ScriptedDialogs dialogs;
  std::filesystem::path dir;
};

}  // namespace ferrolune::testing
