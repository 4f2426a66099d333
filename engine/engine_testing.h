// SPDX-License-Identifier: MIT
// Seams for tests: scripted dialogs, file-call faults and the widgets behind controls.
#pragma once

#include <string>
#include <vector>

class QFileDialog;
class QWidget;

namespace ferrolune {

// Message popups and file dialogs go through this; tests install scripted answers.
class UserDialogs {
 public:
  struct FileRequest {
    std::string defaultDirectory;
    std::string defaultPattern;
    std::string fileTypeList;
    std::string title;
    int buttonKind = 0;
    int restrictDirectory = 0;
    int restrictExtension = 0;
    int allowCancel = 1;
    int allowMakeDirectory = 0;
  };
  virtual ~UserDialogs() = default;
  virtual void message(const std::string& title, const std::string& text) = 0;
  // 1: a path was chosen (in `path`); 0: cancelled; negative: the dialog failed.
  virtual int selectFile(const FileRequest& request, std::string& path) = 0;
  // VAL_SAVE_CHANGES, VAL_DISCARD_CHANGES or VAL_KEEP_EDITING.
  virtual int saveChanges(const std::string& title, const std::string& text) = 0;
  // 1 when the user takes the action the `yes` button names, 0 for Cancel (also Esc and
  // the close box).
  virtual int confirm(const std::string& title, const std::string& text, const std::string& yes) = 0;
  // The index of the item chosen, or -1 when the user cancelled.
  virtual int chooseItem(const std::string& title, const std::string& text,
                         const std::vector<std::string>& items) = 0;
  // While a command waits for another program: from the first call `text` is shown with a
  // Cancel button; true to go on waiting, false once the user cancelled. A test's dialogs
  // wait as long as it takes unless they say otherwise.
  virtual bool waiting(const std::string& /*text*/, long long /*waitedMs*/) { return true; }
  // The wait is over: the message goes.
  virtual void doneWaiting() {}
};
// nullptr puts the Qt dialogs back.
void SetUserDialogs(UserDialogs* dialogs);
// How the Qt file dialog is set up for a request (title, folder, filters, buttons).
void ConfigureFileDialog(QFileDialog& dialog, const UserDialogs::FileRequest& request);

// How many engine file handles are open now (a command must close what it opened).
int OpenFileHandleCount();

// Why the entry in a field cannot be committed, "" when nothing is pending.
std::string EntryProblem(int panel, int control);

// The session-bus address start-up puts in the environment so that no bus of the
// program's own is started (one would outlive it): "disabled:" when the session has no
// bus (no address set, no socket in the runtime folder), else nullptr (nothing to do).
const char* SessionBusGuard(const char* address, const char* runtimeDir);

// The widget that shows a control, and a panel's window; nullptr when there is none.
QWidget* ControlWidget(int panel, int control);
QWidget* PanelWindow(int panel);
// The panel installed as a popup on top, or -1.
int ActivePopup();

}  // namespace ferrolune
