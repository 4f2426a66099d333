// Control values and attributes.
#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>

#include "engine/engine_internal.h"

namespace ferrolune {

QWidget* ControlWidget(int panel, int control) {
  engine::Control* c = engine::FindControl(panel, control).control;
  return c != nullptr ? c->widget : nullptr;
}

QWidget* PanelWindow(int panel) {
  engine::Panel* p = engine::FindPanel(panel);
  return p != nullptr ? engine::Window(*p) : nullptr;
}

}  // namespace ferrolune

using namespace ferrolune;
using namespace ferrolune::engine;

namespace {

QString EscapeMnemonic(QString s) { return s.replace('&', QStringLiteral("&&")); }

}  // namespace

int SetCtrlVal(int panel, int control, int value) {
  auto [c, err] = FindControl(panel, control);
  if (c == nullptr) return err;
  if (c->def.type != ValueType::U8 && c->def.type != ValueType::U16) return kErrWrongType;
  if (value < c->def.min || value > c->def.max) return kErrOutOfRange;
  if (c->def.type == ValueType::U8) c->value = static_cast<uint8_t>(value);
  else c->value = static_cast<uint16_t>(value);
  ShowValue(*c);
  return 0;
}

int SetCtrlVal(int panel, int control, double value) {
  auto [c, err] = FindControl(panel, control);
  if (c == nullptr) return err;
  if (c->def.type != ValueType::Double) return kErrWrongType;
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
  if (text == nullptr || bufferSize < static_cast<std::size_t>(c->def.maxLength) + 1) return kErrGeneral;
  const std::string& v = std::get<std::string>(c->value);
  std::memcpy(text, v.data(), v.size());
  text[v.size()] = '\0';
  return 0;
}

int SetCtrlAttribute(int panel, int control, int attribute, int value) {
  auto [c, err] = FindControl(panel, control);
  if (c == nullptr) return err;
  if (attribute != ATTR_CTRL_EDITABLE) return kErrBadAttribute;
  const bool editable = value != 0;
  if (auto* e = qobject_cast<QLineEdit*>(c->widget)) e->setReadOnly(!editable);
  else if (auto* s = qobject_cast<QAbstractSpinBox*>(c->widget)) s->setReadOnly(!editable);
  else c->widget->setEnabled(editable);
  return 0;
}

int SetCtrlAttribute(int panel, int control, int attribute, const char* text) {
  auto [c, err] = FindControl(panel, control);
  if (c == nullptr) return err;
  if (attribute != ATTR_LABEL_TEXT || text == nullptr) return kErrBadAttribute;
  QString label = FromBytes(text);
  if (auto* b = qobject_cast<QPushButton*>(c->widget)) b->setText(EscapeMnemonic(label));
  else if (auto* l = qobject_cast<QLabel*>(c->widget)) l->setText(label);
  else if (c->caption != nullptr) c->caption->setText(label);
  return 0;
}

int SetPanelAttribute(int panel, int attribute, const char* text) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return kErrNoSuchPanel;
  if (attribute != ATTR_PANEL_TITLE || text == nullptr) return kErrBadAttribute;
  Window(*p)->setWindowTitle(FromBytes(text));
  return 0;
}
