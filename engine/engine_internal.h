// SPDX-License-Identifier: MIT
// The engine's own state: the panels loaded, their controls and values, the popups
// installed. Shared by the engine's files; nothing outside engine/ includes this.
#pragma once

#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "engine/resource.h"

class QAction;
class QApplication;
class QLabel;
class QMenu;
class QStatusBar;

namespace ferrolune::engine {

using Value = std::variant<std::monostate, uint8_t, uint16_t, double, std::string>;

class PanelWidget;

struct Control {
  ControlDef def;
  CtrlCallbackPtr callback = nullptr;
  QWidget* widget = nullptr;
  QWidget* cell = nullptr;  // what the layout holds when it is more than the widget
  QLabel* caption = nullptr;
  QLabel* twin = nullptr;  // the value in the other base, beside the field
  bool dimmed = false;     // disabled, showing no value
  bool editable = true;
  QString tooltip;  // shown over the field: the resource file's unless the program gave another
  Value value;
};

struct MenuItem {
  MenuItemDef def;
  CtrlCallbackPtr callback = nullptr;
  QAction* action = nullptr;
  QMenu* list = nullptr;  // a list item's submenu
};

struct Panel {
  Panel();
  ~Panel();
  int handle = 0;
  int number = 0;
  int closeControl = 0;
  bool popup = false;
  std::unique_ptr<PanelWidget> window;
  std::map<int, Control> controls;
  std::map<int, MenuItem> menuItems;
  QStatusBar* status = nullptr;
  CtrlCallbackPtr dropCallback = nullptr;
};

struct Engine {
  std::vector<std::unique_ptr<Panel>> panels;  // handle h is panels[h - 1]
  std::map<std::string, CtrlCallbackPtr> callbacks;
  std::vector<int> popups;  // installed popups, the top one last
  int shown = 0;            // the panel DisplayPanel showed last
  QString lastFolder;       // where the last file dialog's choice was
  UserDialogs* dialogs = nullptr;
  std::string startupError;
  QApplication* app = nullptr;
};
Engine& E();

Panel* FindPanel(int handle);

// A control, or the engine's negative result that says why there is none.
struct ControlLookup {
  Control* control = nullptr;
  int error = 0;
};
ControlLookup FindControl(int panel, int control);

// Runs a control's callback, as the event loop does for a user's action.
void Raise(int panel, int control, int event, int eventData1 = 0);
// The user committed a value in a control: keep it and raise value changed once, saying
// whether a step (an arrow, the wheel) made it.
void UserCommitted(int panel, int control, Value v, bool stepped = false);
// What a click on a command does, from the button or its menu item: the entry typed in the
// focused field is committed first, and no command but the window's close control runs
// while a field holds an entry that cannot be committed.
void ClickCommand(int panel, int control);

// Texts pass the engine as CP437 bytes; the window shows them as Unicode.
QString FromBytes(const std::string& bytes);
std::optional<std::string> ToBytes(const QString& text);

// Shows a control's value in its widget without raising an event.
void ShowValue(Control& c);
// A passing message in the panel's status bar (an entry refused): it stands in for the
// program's status until the program says something new or it is cleared.
void ShowPassingMessage(int panel, const QString& text);
void ClearPassingMessage(int panel);
// Builds a panel's window and the widgets of its controls.
void BuildWindow(Panel& p, const PanelDef& def);
// A panel's window; the close box and Esc behave as the program expects.
QWidget* Window(Panel& p);
// The window dialogs belong to: the top popup, else the main window the program showed.
QWidget* DialogParent();
// Gives the keyboard back to `window` once a dialog over it has gone, also where no
// window manager does it.
void ReturnFocus(QWidget* window);

// Says why start-up failed, in one line on stderr, and keeps it for EngineStartupError.
void StartupFailure(const std::string& why);

}  // namespace ferrolune::engine
