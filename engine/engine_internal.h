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

class QApplication;
class QLabel;

namespace ferrolune::engine {

using Value = std::variant<std::monostate, uint8_t, uint16_t, double, std::string>;

class PanelWidget;

struct Control {
  ControlDef def;
  CtrlCallbackPtr callback = nullptr;
  QWidget* widget = nullptr;
  QLabel* caption = nullptr;
  Value value;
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
};

struct Engine {
  std::vector<std::unique_ptr<Panel>> panels;  // handle h is panels[h - 1]
  std::map<std::string, CtrlCallbackPtr> callbacks;
  std::vector<int> popups;                     // installed popups, the top one last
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
void Raise(int panel, int control, int event);

// Texts pass the engine as CP437 bytes; the window shows them as Unicode.
QString FromBytes(const std::string& bytes);
std::optional<std::string> ToBytes(const QString& text);

// Shows a control's value in its widget without raising an event.
void ShowValue(Control& c);
// Builds a panel's window and the widgets of its controls.
void BuildWindow(Panel& p, const PanelDef& def);
// A panel's window; the close box and Esc behave as the program expects.
QWidget* Window(Panel& p);

// Says why start-up failed, in one line on stderr, and keeps it for EngineStartupError.
void StartupFailure(const std::string& why);

}  // namespace ferrolune::engine
