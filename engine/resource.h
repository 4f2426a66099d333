// SPDX-License-Identifier: MIT
// The resource file: both panels' controls, captions, limits, layout and callback names,
// as JSON. Parsing is kept apart from the widgets so that it is checked before any window
// is built.
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace ferrolune {

enum class ControlKind { Text, Numeric, Button, Label, Status };
enum class ValueType { None, Text, U8, U16, Double };

struct ControlDef {
  int id = 0;
  QString name;  // the constant's name, e.g. MAIN_CORECLK
  ControlKind kind = ControlKind::Text;
  ValueType type = ValueType::None;
  double min = 0;
  double max = 0;
  int decimals = 0;
  int base = 10;           // integer display base: 10 or 16
  bool otherBase = false;  // also show the value in the other base beside the field
  int maxLength = 255;     // text controls
  bool editable = true;
  bool monospace = false;  // text shown in a fixed-pitch font, as the adapter prints it
  int width = 0;           // the field's width in characters (0: as the layout gives)
  QString caption;
  QString suffix;  // shown after a number, e.g. " MHz"
  QString tooltip;
  QString shortcut;
  QString callback;        // empty: no callback
  QString group;           // empty: straight on the panel; status controls sit in the status bar
  bool permanent = false;  // a status control that a passing message does not cover
  int row = 0;
  int col = 0;
  int colSpan = 1;
};

struct GroupDef {
  QString id;
  QString caption;             // empty: no frame, the controls stand on the panel
  bool captionsAbove = false;  // each control's caption above it, not on its left
  int row = 0;
  int col = 0;
  int rowSpan = 1;
  int colSpan = 1;
};

// A menu item: it commits a control of the panel (as a click on it does) or runs a
// callback of its own. A list item is a submenu whose entries the program sets; choosing
// one runs the callback with the entry's index as event data 1.
struct MenuItemDef {
  int id = 0;  // shares the panel's id space with its controls; 0 for a separator
  QString name;
  QString caption;   // with & before the mnemonic letter
  QString shortcut;  // the control's own shortcut is shown for a control item
  QString tooltip;
  int control = 0;
  QString callback;
  bool list = false;
};

struct MenuDef {
  QString caption;
  std::vector<MenuItemDef> items;
};

struct PanelDef {
  int number = 0;
  QString title;
  // The control whose commit the window's close box raises (0: none); on a popup, Esc
  // raises it too.
  int closeControl = 0;
  QString dropCallback;  // runs with the path of a file dropped on the window
  std::vector<GroupDef> groups;
  std::vector<ControlDef> controls;
  std::vector<MenuDef> menus;
};

// Parses the whole file. On failure returns nothing and says why in `error`.
std::optional<std::vector<PanelDef>> ParseResourceFile(const QByteArray& json, QString* error);

}  // namespace ferrolune
