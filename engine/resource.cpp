// SPDX-License-Identifier: MIT
#include "engine/resource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>

namespace ferrolune {
namespace {

// Turns the JSON text of a resource file into panel definitions, checking each value as it is
// read. ParseResourceFile walks the panels, ParsePanel the groups, controls and menus of one
// panel, and small typed readers fetch single keys. A broken rule throws a Failure, which ends the
// parse at the first fault. On its way out each level puts its own place before the message, as in
// "panel 1: control 7 (NAME): bad width", and ParseResourceFile turns the exception into an empty
// result and an error text.
struct Failure {
  QString why;
};

// An absent optional key gives an empty string, so callers can't tell it from "". `required` asks
// only that the key is there: an empty text passes. A JSON null is not undefined and is refused as
// not a text.
QString Str(const QJsonObject& o, const char* key, bool required = false) {
  QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined()) {
    if (required) throw Failure{QStringLiteral("missing \"%1\"").arg(QLatin1String(key))};
    return {};
  }
  if (!v.isString()) throw Failure{QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key))};
  return v.toString();
}

// The fallback is returned as it is; range checks are left to the caller.
double Num(const QJsonObject& o, const char* key, double fallback, bool required = false) {
  QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined()) {
    if (required) throw Failure{QStringLiteral("missing \"%1\"").arg(QLatin1String(key))};
    return fallback;
  }
  if (!v.isDouble()) throw Failure{QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key))};
  return v.toDouble();
}

// Reads through Num, since JSON has one number type: 2.0 passes as 2, 2.5 is refused.
int Int(const QJsonObject& o, const char* key, int fallback, bool required = false) {
  double d = Num(o, key, fallback, required);
  // The bound of 1e9 either way keeps the cast below within a 32-bit int.
  if (d != std::floor(d) || d < -1e9 || d > 1e9)
    throw Failure{QStringLiteral("\"%1\" is not a whole number").arg(QLatin1String(key))};
  return static_cast<int>(d);
}

bool Bool(const QJsonObject& o, const char* key, bool fallback) {
  QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined()) return fallback;
  if (!v.isBool()) throw Failure{QStringLiteral("\"%1\" is not true or false").arg(QLatin1String(key))};
  return v.toBool();
}

ControlDef ParseControl(const QJsonObject& o) {
  ControlDef c;
  // Id and name are read before the try because the prefix for later messages is built from them;
  // a failure here gets only the panel's prefix.
  c.id = Int(o, "id", 0, true);
  c.name = Str(o, "name", true);
  QString where = QStringLiteral("control %1 (%2): ").arg(c.id).arg(c.name);
  try {
    QString kind = Str(o, "kind", true);
    QString type = Str(o, "type");
    if (kind == "text") {
      c.kind = ControlKind::Text;
      c.type = ValueType::Text;
      c.maxLength = Int(o, "maxLength", 255);
      if (c.maxLength < 1 || c.maxLength > 4096) throw Failure{"maxLength must be 1 to 4096"};
    } else if (kind == "numeric") {
      c.kind = ControlKind::Numeric;
      // lo and hi are what the value type can hold. They serve both as the defaults for min and
      // max and as the outer bounds for limits the file gives.
      double lo = 0, hi = 0;
      if (type == "u8") {
        c.type = ValueType::U8;
        hi = 255;
      } else if (type == "u16") {
        c.type = ValueType::U16;
        hi = 65535;
      } else if (type == "double") {
        c.type = ValueType::Double;
        lo = -1e15;
        hi = 1e15;
      } else
        throw Failure{"a numeric control's type is u8, u16 or double"};
      c.min = Num(o, "min", lo);
      c.max = Num(o, "max", hi);
      // For a u8, a max of 300 is refused as above 255, and min 10 with max 5 as reversed.
      if (c.min < lo || c.max > hi || c.min > c.max)
        throw Failure{"limits outside the value type or min above max"};
      // Whole-number types default to 0 decimals and accept nothing else; a double defaults to 2.
      c.decimals = Int(o, "decimals", c.type == ValueType::Double ? 2 : 0);
      if (c.decimals < 0 || c.decimals > 6 || (c.type != ValueType::Double && c.decimals != 0))
        throw Failure{"bad decimals"};
      c.base = Int(o, "base", 10);
      if (c.base != 10 && c.base != 16) throw Failure{"base is 10 or 16"};
      c.otherBase = Bool(o, "otherBase", false);
      if (c.otherBase && c.type == ValueType::Double) throw Failure{"otherBase is for whole numbers"};
      c.suffix = Str(o, "suffix");
    } else if (kind == "button") {
      c.kind = ControlKind::Button;
    } else if (kind == "label") {
      c.kind = ControlKind::Label;
    } else if (kind == "status") {
      // The program's own words in the status bar: UTF-8, file names included.
      c.kind = ControlKind::Status;
      c.type = ValueType::Text;
      c.maxLength = Int(o, "maxLength", 1023);
      if (c.maxLength < 1 || c.maxLength > 4096) throw Failure{"maxLength must be 1 to 4096"};
      c.permanent = Bool(o, "permanent", false);
    } else {
      throw Failure{QStringLiteral("unknown kind \"%1\"").arg(kind)};
    }
    // Outside numeric controls the key may be left out, and only a text control may spell out
    // "text". A status control that does so is refused, although its value type is Text.
    if (c.kind != ControlKind::Numeric && !type.isEmpty() && !(c.kind == ControlKind::Text && type == "text"))
      throw Failure{QStringLiteral("type \"%1\" does not fit this kind").arg(type)};
    c.editable = Bool(o, "editable", true);
    c.monospace = Bool(o, "monospace", false);
    c.width = Int(o, "width", 0);
    if (c.width < 0 || c.width > 400) throw Failure{"bad width"};
    c.caption = Str(o, "caption");
    c.tooltip = Str(o, "tooltip");
    c.shortcut = Str(o, "shortcut");
    c.callback = Str(o, "callback");
    c.group = Str(o, "group");
    c.row = Int(o, "row", 0);
    c.col = Int(o, "col", 0);
    c.colSpan = Int(o, "colSpan", 1);
    if (c.row < 0 || c.col < 0 || c.colSpan < 1 || c.row > 100 || c.col > 100 || c.colSpan > 100)
      throw Failure{"bad position"};
  } catch (const Failure& f) {
    // Thrown anew with the prefix, so ParsePanel can add its own in front.
    throw Failure{where + f.why};
  }
  return c;
}

MenuItemDef ParseMenuItem(const QJsonObject& o) {
  MenuItemDef m;
  // A separator keeps id 0 and its other keys are not read.
  if (Bool(o, "separator", false)) return m;
  m.id = Int(o, "id", 0, true);
  m.name = Str(o, "name", true);
  QString where = QStringLiteral("menu item %1 (%2): ").arg(m.id).arg(m.name);
  try {
    m.caption = Str(o, "caption", true);
    m.shortcut = Str(o, "shortcut");
    m.tooltip = Str(o, "tooltip");
    m.control = Int(o, "control", 0);
    m.callback = Str(o, "callback");
    m.list = Bool(o, "list", false);
    // Both sides are equal when the item has both or neither, so exactly one must be given:
    // control 5 without a callback passes, control 5 with one fails.
    if ((m.control != 0) == !m.callback.isEmpty()) throw Failure{"a menu item has a control or a callback"};
    // With the check above, this also means that a list item can't name a control.
    if (m.list && m.callback.isEmpty()) throw Failure{"a list item needs a callback"};
    if (m.control != 0 && !m.shortcut.isEmpty()) throw Failure{"a control item shows the control's shortcut"};
  } catch (const Failure& f) {
    throw Failure{where + f.why};
  }
  return m;
}

PanelDef ParsePanel(const QJsonObject& o) {
  PanelDef p;
  p.number = Int(o, "number", 0, true);
  QString where = QStringLiteral("panel %1: ").arg(p.number);
  try {
    p.title = Str(o, "title");
    p.closeControl = Int(o, "closeControl", 0);
    p.dropCallback = Str(o, "dropCallback");
    // Groups are read before controls so that each control's group name can be looked up here.
    QSet<QString> groupIds;
    // A missing "groups" gives an empty array and the loop is skipped; "controls" below must be
    // present.
    for (const QJsonValue& gv : o.value("groups").toArray()) {
      if (!gv.isObject()) throw Failure{"a group is not an object"};
      QJsonObject g = gv.toObject();
      GroupDef gs;
      gs.id = Str(g, "id", true);
      gs.caption = Str(g, "caption");
      gs.captionsAbove = Bool(g, "captionsAbove", false);
      gs.row = Int(g, "row", 0);
      gs.col = Int(g, "col", 0);
      gs.rowSpan = Int(g, "rowSpan", 1);
      gs.colSpan = Int(g, "colSpan", 1);
      if (groupIds.contains(gs.id)) throw Failure{QStringLiteral("group \"%1\" twice").arg(gs.id)};
      groupIds.insert(gs.id);
      p.groups.push_back(gs);
    }
    QJsonValue controls = o.value("controls");
    if (!controls.isArray()) throw Failure{"no \"controls\" list"};
    QSet<int> ids;
    for (const QJsonValue& cv : controls.toArray()) {
      if (!cv.isObject()) throw Failure{"a control is not an object"};
      ControlDef c = ParseControl(cv.toObject());
      if (c.id <= 0 || ids.contains(c.id))
        throw Failure{QStringLiteral("control id %1 is not unique and positive").arg(c.id)};
      if (!c.group.isEmpty() && !groupIds.contains(c.group))
        throw Failure{QStringLiteral("control %1 names the unknown group \"%2\"").arg(c.id).arg(c.group)};
      ids.insert(c.id);
      p.controls.push_back(c);
    }
    // Checked once all controls are in, so the close control may stand anywhere in the list.
    if (p.closeControl != 0 && !ids.contains(p.closeControl)) throw Failure{"closeControl names no control"};
    // A copy taken before menu item ids join `ids`: an item's id must differ from both controls
    // and earlier items, but its `control` may name only a control.
    const QSet<int> controlIds = ids;
    for (const QJsonValue& mv : o.value("menus").toArray()) {
      if (!mv.isObject()) throw Failure{"a menu is not an object"};
      MenuDef menu;
      menu.caption = Str(mv.toObject(), "caption", true);
      for (const QJsonValue& iv : mv.toObject().value("items").toArray()) {
        if (!iv.isObject()) throw Failure{"a menu item is not an object"};
        MenuItemDef item = ParseMenuItem(iv.toObject());
        // Id 0 skips the uniqueness check, so a panel can hold several separators.
        if (item.id == 0) {
          menu.items.push_back(item);
          continue;
        }
        if (item.id < 0 || ids.contains(item.id))
          throw Failure{QStringLiteral("menu item id %1 is not unique and positive").arg(item.id)};
        if (item.control != 0 && !controlIds.contains(item.control))
          throw Failure{QStringLiteral("menu item %1 names no control").arg(item.id)};
        ids.insert(item.id);
        menu.items.push_back(item);
      }
      p.menus.push_back(menu);
    }
  } catch (const Failure& f) {
    throw Failure{where + f.why};
  }
  return p;
}

}  // namespace

// All or nothing: one bad panel discards those already parsed. `error` may be null and is written
// only on failure.
std::optional<std::vector<PanelDef>> ParseResourceFile(const QByteArray& json, QString* error) {
  QJsonParseError pe;
  QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
  try {
    if (doc.isNull())
      throw Failure{QStringLiteral("not JSON: %1 at byte %2").arg(pe.errorString()).arg(pe.offset)};
    if (!doc.isObject()) throw Failure{"the top level is not an object"};
    QJsonObject top = doc.object();
    // A missing or non-text "format" reads as an empty string and fails here too.
    if (top.value("format").toString() != "ferrolune-uir")
      throw Failure{"\"format\" is not \"ferrolune-uir\""};
    QJsonValue panels = top.value("panels");
    if (!panels.isArray()) throw Failure{"no \"panels\" list"};
    std::vector<PanelDef> out;
    QSet<int> numbers;
    for (const QJsonValue& pv : panels.toArray()) {
      if (!pv.isObject()) throw Failure{"a panel is not an object"};
      PanelDef p = ParsePanel(pv.toObject());
      if (numbers.contains(p.number)) throw Failure{QStringLiteral("panel %1 twice").arg(p.number)};
      // The number is stored before the move below gives the panel away.
      numbers.insert(p.number);
      out.push_back(std::move(p));
    }
    return out;
  } catch (const Failure& f) {
    if (error) *error = f.why;
    return std::nullopt;
  }
}

}  // namespace ferrolune
