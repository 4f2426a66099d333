// The resource file: both panels' controls, captions, limits, layout and callback names,
// as JSON. Parsing is kept apart from the widgets so that it is checked before any window
// is built.
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace ferrolune {

enum class ControlKind { Text, Numeric, Button, Label };
enum class ValueType { None, Text, U8, U16, Double };

struct ControlDef {
  int id = 0;
  QString name;         // the constant's name, e.g. MAIN_CORECLK
  ControlKind kind = ControlKind::Text;
  ValueType type = ValueType::None;
  double min = 0;
  double max = 0;
  int decimals = 0;
  int base = 10;        // integer display base: 10 or 16
  int maxLength = 255;  // text controls
  bool editable = true;
  bool monospace = false;  // text shown in a fixed-pitch font, as the adapter prints it
  int width = 0;           // the field's width in characters (0: as the layout gives)
  QString caption;
  QString suffix;       // shown after a number, e.g. " MHz"
  QString tooltip;
  QString shortcut;
  QString callback;     // empty: no callback
  QString group;        // empty: straight on the panel
  int row = 0;
  int col = 0;
  int colSpan = 1;
};

struct GroupDef {
  QString id;
  QString caption;
  int row = 0;
  int col = 0;
  int rowSpan = 1;
  int colSpan = 1;
};

struct PanelDef {
  int number = 0;
  QString title;
  int closeControl = 0;  // the control whose commit the window's close box raises (0: none)
  std::vector<GroupDef> groups;
  std::vector<ControlDef> controls;
};

// Parses the whole file. On failure returns nothing and says why in `error`.
std::optional<std::vector<PanelDef>> ParseResourceFile(const QByteArray& json, QString* error);

}  // namespace ferrolune
