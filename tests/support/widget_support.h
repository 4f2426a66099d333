// SPDX-License-Identifier: MIT
// Support for tests of the real widgets: scripted dialogs, and the user's own actions on
// the widgets behind controls.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "os/files.h"

namespace ferrolune::testing {

// Answers file dialogs from a script and records every popup and dialog shown.
class ScriptedDialogs : public UserDialogs {
 public:
  struct Answer {
    int result;  // 1 chosen, 0 cancelled, negative failed
    std::string path;
  };
  std::deque<Answer> answers;
  std::vector<std::string> messages;
  std::vector<std::string> messageTitles;
  std::vector<int> openFilesAtMessage;  // descriptors open while each message shows
  std::vector<FileRequest> requests;
  std::function<void()> onSelect;  // runs as the user picks a file (e.g. to change it)
  // Save / Discard / Cancel questions asked, and the answers given in turn; with none
  // scripted the answer is Discard, as from a user who does not mind.
  std::vector<std::string> questions;
  std::deque<int> saveAnswers;
  // Choices offered, and the answers given in turn (an index, or -1 for Cancel); with none
  // scripted the first item is taken, as by a user who presses Enter.
  struct Choice {
    std::string title, text;
    std::vector<std::string> items;
  };
  std::vector<Choice> choices;
  std::deque<int> choiceAnswers;
  // Questions before an action (Overwrite / Cancel ...), and the answers given in turn (1 the
  // action, 0 Cancel); with none scripted the answer is Cancel, the safe one.
  std::vector<std::string> confirmations;
  std::deque<int> confirmAnswers;

  // Waits for another program: the message of each, and what the user does at each call
  // (true goes on waiting; with nothing scripted the wait goes on as long as it takes).
  std::vector<std::string> waits;
  std::function<bool(long long waitedMs)> onWait;
  bool waitShown = false;

  bool waiting(const std::string& text, long long waitedMs) override {
    if (!waitShown) waits.push_back(text);
    waitShown = true;
    return onWait ? onWait(waitedMs) : true;
  }
  void doneWaiting() override { waitShown = false; }

  void choose(const std::string& path) { answers.push_back({1, path}); }
  void cancel() { answers.push_back({0, {}}); }
  void fail() { answers.push_back({-1, {}}); }

  void message(const std::string& title, const std::string& text) override {
    messageTitles.push_back(title);
    messages.push_back(text);
    openFilesAtMessage.push_back(os::OpenDescriptorCount());
  }
  int saveChanges(const std::string& /*title*/, const std::string& text) override {
    questions.push_back(text);
    if (saveAnswers.empty()) return VAL_DISCARD_CHANGES;
    const int answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
  }
  int confirm(const std::string& /*title*/, const std::string& text, const std::string& /*yes*/) override {
    confirmations.push_back(text);
    if (confirmAnswers.empty()) return 0;
    const int answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
  }
  int chooseItem(const std::string& title, const std::string& text,
                 const std::vector<std::string>& items) override {
    choices.push_back({title, text, items});
    if (choiceAnswers.empty()) return 0;
    const int answer = choiceAnswers.front();
    choiceAnswers.pop_front();
    return answer;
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

// The first line of each message: the words a popup always begins with (a second line may
// add the reason).
inline std::vector<std::string> FirstLines(const std::vector<std::string>& messages) {
  std::vector<std::string> lines;
  for (const std::string& m : messages) lines.push_back(m.substr(0, m.find('\n')));
  return lines;
}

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

}  // namespace ferrolune::testing
