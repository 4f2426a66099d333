// SPDX-License-Identifier: MIT
// Control values and attributes.
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cstring>

#include "engine/engine_internal.h"
#include "engine/entry_fields.h"

namespace ferrolune {

// Lets the program read and change its panels, controls and menu items through integer handles and
// ids. Each operation that returns an int looks up its target first and passes back a negative
// error if there is none. Setting a value checks type and limits, stores it in Control::value,
// then calls ShowValue to update the widget. Reading copies from Control::value, not from the
// widget, so an entry typed but not yet committed is not seen. Entry fields take their attributes
// through the SetField functions, other widgets directly.
QWidget* ControlWidget(int panel, int control) {
  engine::Control* c = engine::FindControl(panel, control).control;
  return c != nullptr ? c->widget : nullptr;
}

QWidget* PanelWindow(int panel) {
  engine::Panel* p = engine::FindPanel(panel);
  return p != nullptr ? engine::Window(*p) : nullptr;
}

// An unknown control also gives "", so the result does not tell it from a field with nothing
// pending.
std::string EntryProblem(int panel, int control) {
  engine::Control* c = engine::FindControl(panel, control).control;
  return c != nullptr ? engine::EntryProblem(*c).toStdString() : std::string();
}

}  // namespace ferrolune

using namespace ferrolune;
using namespace ferrolune::engine;

namespace {

// Qt takes a single "&" in a button or menu text as the mnemonic mark and shows "&&" as one: "R&D"
// must go in as "R&&D".
QString EscapeMnemonic(QString s) { return s.replace('&', QStringLiteral("&&")); }

}  // namespace

// The overload picks the type, with no conversion: a plain 5 on a Double control is kErrWrongType,
// 5.0 is not.
int SetCtrlVal(int panel, int control, int value) {
  auto [c, err] = FindControl(panel, control);
  if (c == nullptr) return err;
  if (c->def.type != ValueType::U8 && c->def.type != ValueType::U16) return kErrWrongType;
  // Checked before the narrowing cast: with a limit of 255, 300 is refused here, where the cast
  // alone would store 44.
  if (value < c->def.min || value > c->def.max) return kErrOutOfRange;
  if (c->def.type == ValueType::U8)
    c->value = static_cast<uint8_t>(value);
  else
    c->value = static_cast<uint16_t>(value);
  ShowValue(*c);
  return 0;
}

int SetCtrlVal(int panel, int control, double value) {
  auto [c, err] = FindControl(panel, control);
  if (c == nullptr) return err;
  if (c->def.type != ValueType::Double) return kErrWrongType;
  // Written as a negated "inside" test so that NaN, for which every comparison is false, is
  // refused too.
  if (!(value >= c->def.min && value <= c->def.max)) return kErrOutOfRange;
  c->value = value;
  ShowValue(*c);
  return 0;
}

int SetCtrlVal(int panel, int control, const char* text) {
  auto [c, err] = FindControl(panel, control);
  if (c == nullptr) return err;
  if (c->def.type != ValueType::Text) return kErrWrongType;
  if (text == nullptr) return kErrGeneral;
  std::size_t n = std::strlen(text);
  if (n > static_cast<std::size_t>(c->def.maxLength)) return kErrOutOfRange;
  c->value = std::string(text, n);
  ShowValue(*c);
  return 0;
}

// T must be the very alternative the variant holds: reading a U8 control into a uint16_t is
// kErrWrongType, not a widening. On any error *out keeps what it had.
template <typename T>
static int GetNumber(int panel, int control, T* out) {
  auto [c, err] = FindControl(panel, control);
  if (c == nullptr) return err;
  if (out == nullptr) return kErrGeneral;
  const T* v = std::get_if<T>(&c->value);
  if (v == nullptr) return kErrWrongType;
  *out = *v;
  return 0;
}

int GetCtrlVal(int panel, int control, uint8_t* value) { return GetNumber(panel, control, value); }
int GetCtrlVal(int panel, int control, uint16_t* value) { return GetNumber(panel, control, value); }
int GetCtrlVal(int panel, int control, double* value) { return GetNumber(panel, control, value); }

int GetCtrlVal(int panel, int control, char* text, std::size_t bufferSize) {
  auto [c, err] = FindControl(panel, control);
  if (c == nullptr) return err;
  if (c->def.type != ValueType::Text) return kErrWrongType;
  // Measured against maxLength, not the present text, so a buffer that works once works for
  // whatever the control holds later: with maxLength 8 it takes 9 bytes, even for "AB".
  if (text == nullptr || bufferSize < static_cast<std::size_t>(c->def.maxLength) + 1) return kErrGeneral;
  const std::string& v = std::get<std::string>(c->value);
  std::memcpy(text, v.data(), v.size());
  text[v.size()] = '\0';
  return 0;
}

int SetCtrlAttribute(int panel, int control, int attribute, int value) {
  auto [c, err] = FindControl(panel, control);
  if (c == nullptr) return err;
  // Only fields have a value to blank, mute or make read-only. For other controls ATTR_DIMMED and
  // ATTR_CTRL_EDITABLE both drive the widget's enabled state, so the later call wins.
  const bool field = c->def.kind == ControlKind::Text || c->def.kind == ControlKind::Numeric;
  if (attribute == ATTR_DIMMED) {
    if (field) {
      // Only the display goes blank; c->value stays, and GetCtrlVal still returns it.
      SetFieldDimmed(*c, value != 0);
    } else {
      c->widget->setEnabled(value == 0);
    }
    // A menu item that runs this command goes with it.
    for (auto& [id, item] : FindPanel(panel)->menuItems) {
      if (item.def.control == control && item.action != nullptr) item.action->setEnabled(value == 0);
    }
    return 0;
  }
  if (attribute == ATTR_MUTED) {
    if (!field) return kErrBadAttribute;
    SetFieldMuted(*c, value != 0);
    return 0;
  }
  if (attribute != ATTR_CTRL_EDITABLE) return kErrBadAttribute;
  const bool editable = value != 0;
  if (field)
    SetFieldEditable(*c, editable);
  else
    c->widget->setEnabled(editable);
  return 0;
}

int SetCtrlAttribute(int panel, int control, int attribute, const char* text) {
  auto [c, err] = FindControl(panel, control);
  if (c == nullptr) return err;
  if (text == nullptr) return kErrBadAttribute;
  if (attribute == ATTR_TOOLTIP_TEXT) {
    const bool own = *text == '\0';
    // Stored even while a refused entry's reason is showing, because the field puts c->tooltip
    // back when it is unmarked.
    c->tooltip = own ? c->def.tooltip : QString::fromUtf8(text);
    // A refused entry's reason stays over its field until the entry is put right.
    if (EntryProblem(*c).isEmpty()) c->widget->setToolTip(c->tooltip);
    if (c->caption != nullptr) c->caption->setToolTip(own ? QString() : c->tooltip);
    return 0;
  }
  if (attribute != ATTR_LABEL_TEXT) return kErrBadAttribute;
  // Labels arrive as CP437 bytes, unlike the tooltip above, which is UTF-8.
  QString label = FromBytes(text);
  if (auto* b = qobject_cast<QPushButton*>(c->widget))
    b->setText(EscapeMnemonic(label));
  else if (auto* l = qobject_cast<QLabel*>(c->widget))
    l->setText(label);
  else if (c->caption != nullptr)
    c->caption->setText(label);
  return 0;
}

int SharePanelKeys(int panel, QWidget* window) {
  engine::Panel* p = engine::FindPanel(panel);
  if (p == nullptr) return kErrNoSuchPanel;
  if (window == nullptr) return kErrBadAttribute;
  // The same QAction objects are added, not copies, so dimming a command dims its shortcut in both
  // windows. Actions created after this call are not shared.
  for (QAction* a : engine::Window(*p)->findChildren<QAction*>())
    if (!a->shortcut().isEmpty()) window->addAction(a);
  return 0;
}

int PlaceOverPanel(int panel, QWidget* window, int width, int height) {
  engine::Panel* p = engine::FindPanel(panel);
  if (p == nullptr) return kErrNoSuchPanel;
  if (window == nullptr) return kErrBadAttribute;
  QWidget* over = engine::Window(*p);
  QScreen* screen = over->screen() != nullptr ? over->screen() : QGuiApplication::primaryScreen();
  const QRect free = screen->availableGeometry();
  window->setScreen(screen);
  // The frame the window system adds is not known before the window is shown: room for it.
  const QSize frame(16, 48);
  // Leaves room for the frame inside nine tenths of the free area: 1920×1040 free gives 1728×936,
  // less the frame 1712×888 at most. A smaller request is kept as it is.
  const QSize size = QSize(width, height).boundedTo(free.size() * 9 / 10 - frame);
  window->resize(size);
  QRect placed(QPoint(0, 0), size + frame);
  placed.moveCenter(over->isVisible() ? over->frameGeometry().center() : free.center());
  // std::clamp needs its upper bound not below its lower one; the max ensures that when the window
  // is wider than the free area, and its left edge then sits at the screen's.
  placed.moveLeft(
      std::clamp(placed.left(), free.left(), std::max(free.left(), free.right() - placed.width())));
  placed.moveTop(std::clamp(placed.top(), free.top(), std::max(free.top(), free.bottom() - placed.height())));
  window->move(placed.topLeft());
  return 0;
}

int SetActiveCtrl(int panel, int control) {
  auto [c, err] = FindControl(panel, control);
  if (c == nullptr) return err;
  if (c->widget->focusPolicy() == Qt::NoFocus || !c->widget->isEnabled()) return kErrBadAttribute;
  // With the tab reason, Qt's entry fields also select their text, so typing replaces it.
  c->widget->setFocus(Qt::TabFocusReason);
  return 0;
}

// Asks for the application's focus widget, so while a popup or another window has the focus the
// answer is kErrNoSuchControl.
int GetActiveCtrl(int panel) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return kErrNoSuchPanel;
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) return kErrNoSuchControl;
  // A spin box's focus is in its line edit.
  for (const auto& [id, control] : p->controls)
    if (control.widget == focus || control.widget->isAncestorOf(focus)) return id;
  return kErrNoSuchControl;
}

int GetCtrlIdFromName(int panel, const char* name) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return kErrNoSuchPanel;
  const QString wanted = QString::fromUtf8(name);
  // The match is exact, case included; the map runs in id order, so of two equal names the lower
  // id wins.
  for (const auto& [id, control] : p->controls)
    if (control.def.name == wanted) return id;
  return kErrNoSuchControl;
}

int SetPanelAttribute(int panel, int attribute, const char* text) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return kErrNoSuchPanel;
  if (attribute != ATTR_PANEL_TITLE || text == nullptr) return kErrBadAttribute;
  Window(*p)->setWindowTitle(QString::fromUtf8(text));
  return 0;
}

int SetMenuItemAttribute(int panel, int item, int attribute, int value) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return kErrNoSuchPanel;
  auto it = p->menuItems.find(item);
  if (it == p->menuItems.end()) return kErrNoSuchControl;
  if (attribute != ATTR_DIMMED) return kErrBadAttribute;
  // Changes the item alone, not the control it runs; a later ATTR_DIMMED on that control sets the
  // item again.
  it->second.action->setEnabled(value == 0);
  return 0;
}

int SetMenuItemAttribute(int panel, int item, int attribute, const char* text) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return kErrNoSuchPanel;
  auto it = p->menuItems.find(item);
  if (it == p->menuItems.end()) return kErrNoSuchControl;
  if (attribute != ATTR_LABEL_TEXT || text == nullptr) return kErrBadAttribute;
  it->second.action->setText(QString::fromUtf8(text));
  return 0;
}

int SetMenuItemList(int panel, int item, const char* const* entries, int count) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return kErrNoSuchPanel;
  auto it = p->menuItems.find(item);
  if (it == p->menuItems.end() || it->second.list == nullptr) return kErrNoSuchControl;
  // All checks come before the old entries are removed, so a refused call leaves the list as it
  // was.
  if (count < 0 || (count > 0 && entries == nullptr)) return kErrGeneral;
  QMenu* list = it->second.list;
  // An entry may be what runs this (a recent file reopened): it goes once it has returned.
  for (QAction* old : list->actions()) {
    // Taken out at once, since deleteLater acts only later and the old entries would otherwise
    // stand among the new ones.
    list->removeAction(old);
    old->deleteLater();
  }
  for (int i = 0; i < count; ++i) {
    // A null entry becomes a blank line rather than being skipped, so the indexes passed to the
    // callback still match the caller's array.
    QString text = EscapeMnemonic(QString::fromUtf8(entries[i] != nullptr ? entries[i] : ""));
    // Digits 1 to 9 serve as mnemonics; later entries get no number. The number is filled in
    // before the text is appended, so a "%1" in a file name stays as it is: "R&D.txt" first in the
    // list becomes "&1 R&&D.txt".
    if (i < 9) text = QStringLiteral("&%1 ").arg(i + 1) + text;
    QAction* a = list->addAction(text);
    // Captures the handle and ids, not pointers, and looks the panel up again at the click, as it
    // may have been discarded by then. The callback gets the zero-based index as eventData1.
    QObject::connect(a, &QAction::triggered, a, [panel, item, i] {
      Panel* owner = FindPanel(panel);
      if (owner == nullptr) return;
      const MenuItem& m = owner->menuItems[item];
      if (m.callback != nullptr) m.callback(panel, item, EVENT_COMMIT, nullptr, i, 0);
    });
  }
  it->second.action->setEnabled(count > 0);
  return 0;
}
