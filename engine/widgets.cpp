// The widgets behind panels and controls, built from the resource file's definitions.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QValidator>

#include "engine/engine_internal.h"

namespace ferrolune::engine {
namespace {

class Cp437Validator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& /*pos*/) const override {
    return ToBytes(input) ? Acceptable : Invalid;
  }
};

// Shows an integer in hexadecimal with as many digits as its widest value (0x28, 0x0120).
class HexSpinBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  QString textFromValue(int value) const override {
    int digits = maximum() > 0xFF ? 4 : 2;
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
  }
};

}  // namespace

class PanelWidget : public QWidget {
 public:
  explicit PanelWidget(int handle) : handle_(handle) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    // The window never closes by itself: a popup is left only through its own buttons, and
    // the main window's close box commits the control named for it (the exit command).
    event->ignore();
    Panel* p = FindPanel(handle_);
    if (p == nullptr || p->popup) return;
    if (p->closeControl != 0) Raise(handle_, p->closeControl, EVENT_COMMIT);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      event->accept();  // Esc dismisses nothing
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  int handle_;
};

Panel::Panel() = default;
Panel::~Panel() = default;
QWidget* Window(Panel& p) { return p.window.get(); }

void ShowValue(Control& c) {
  QSignalBlocker block(c.widget);
  switch (c.def.type) {
    case ValueType::Text:
      static_cast<QLineEdit*>(c.widget)->setText(FromBytes(std::get<std::string>(c.value)));
      static_cast<QLineEdit*>(c.widget)->setCursorPosition(0);
      break;
    case ValueType::U8:
      static_cast<QSpinBox*>(c.widget)->setValue(std::get<uint8_t>(c.value));
      break;
    case ValueType::U16:
      static_cast<QSpinBox*>(c.widget)->setValue(std::get<uint16_t>(c.value));
      break;
    case ValueType::Double:
      static_cast<QDoubleSpinBox*>(c.widget)->setValue(std::get<double>(c.value));
      break;
    case ValueType::None:
      break;
  }
}


namespace {

// The user committed a value in a control: keep it and raise value changed once.
void UserCommitted(int panel, int control, Value v) {
  Control* c = FindControl(panel, control).control;
  if (c == nullptr || c->value == v) return;
  c->value = std::move(v);
  Raise(panel, control, EVENT_VAL_CHANGED);
}

// A button pressed by its shortcut leaves the focus where it was: an edit typed there but
// not yet committed is committed first, so the command sees what the panel shows.
void CommitFocusedEdit() {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) return;
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus)) {
    spin->interpretText();
  } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus->parentWidget())) {
    spin->interpretText();
  } else if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
    if (edit->isReadOnly() || !edit->hasAcceptableInput()) return;
    for (auto& panel : E().panels) {
      if (panel == nullptr) continue;
      for (auto& [id, c] : panel->controls) {
        if (c.widget != edit) continue;
        if (auto bytes = ToBytes(edit->text())) UserCommitted(panel->handle, id, *bytes);
        return;
      }
    }
  }
}

QWidget* MakeWidget(int panel, Control& c, QWidget* parent) {
  const ControlDef& s = c.def;
  const int id = s.id;
  switch (s.kind) {
    case ControlKind::Button: {
      auto* b = new QPushButton(s.caption, parent);
      if (!s.shortcut.isEmpty()) b->setShortcut(QKeySequence(s.shortcut));
      b->setEnabled(s.editable);
      QObject::connect(b, &QPushButton::clicked, b, [panel, id] {
        CommitFocusedEdit();
        Raise(panel, id, EVENT_COMMIT);
      });
      return b;
    }
    case ControlKind::Label:
      return new QLabel(s.caption, parent);
    case ControlKind::Text: {
      auto* e = new QLineEdit(parent);
      e->setMaxLength(s.maxLength);
      e->setValidator(new Cp437Validator(e));
      e->setReadOnly(!s.editable);
      c.value = std::string();
      QObject::connect(e, &QLineEdit::editingFinished, e, [panel, id, e] {
        if (auto bytes = ToBytes(e->text())) UserCommitted(panel, id, *bytes);
      });
      return e;
    }
    case ControlKind::Numeric:
      break;
  }
  if (s.type == ValueType::Double) {
    auto* d = new QDoubleSpinBox(parent);
    d->setDecimals(s.decimals);
    d->setRange(s.min, s.max);
    d->setSuffix(s.suffix);
    d->setKeyboardTracking(false);  // one event when the edit is committed
    d->setReadOnly(!s.editable);
    c.value = s.min;
    QObject::connect(d, &QDoubleSpinBox::valueChanged, d,
                     [panel, id](double v) { UserCommitted(panel, id, v); });
    return d;
  }
  auto* n = s.base == 16 ? new HexSpinBox(parent) : new QSpinBox(parent);
  n->setRange(static_cast<int>(s.min), static_cast<int>(s.max));
  if (s.base == 16) {
    n->setDisplayIntegerBase(16);
    n->setPrefix(QStringLiteral("0x"));
  }
  n->setSuffix(s.suffix);
  n->setKeyboardTracking(false);
  n->setReadOnly(!s.editable);
  const bool u8 = s.type == ValueType::U8;
  if (u8) c.value = static_cast<uint8_t>(s.min);
  else c.value = static_cast<uint16_t>(s.min);
  QObject::connect(n, &QSpinBox::valueChanged, n, [panel, id, u8](int v) {
    if (u8) UserCommitted(panel, id, static_cast<uint8_t>(v));
    else UserCommitted(panel, id, static_cast<uint16_t>(v));
  });
  return n;
}

}  // namespace

void BuildWindow(Panel& p, const PanelDef& def) {
  p.window = std::make_unique<PanelWidget>(p.handle);
  p.window->setWindowTitle(def.title);
  auto* top = new QGridLayout(p.window.get());
  std::map<QString, QGridLayout*> groups;
  for (const GroupDef& g : def.groups) {
    auto* box = new QGroupBox(g.caption, p.window.get());
    auto* grid = new QGridLayout(box);
    top->addWidget(box, g.row, g.col, g.rowSpan, g.colSpan);
    groups[g.id] = grid;
  }
  for (const ControlDef& cs : def.controls) {
    Control& c = p.controls[cs.id];
    QGridLayout* grid = cs.group.isEmpty() ? top : groups[cs.group];
    QWidget* parent = grid->parentWidget();
    c.widget = MakeWidget(p.handle, c, parent);
    c.widget->setObjectName(cs.name);
    if (cs.monospace) c.widget->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (cs.width > 0)
      c.widget->setMinimumWidth(c.widget->fontMetrics().horizontalAdvance(QString(cs.width, QChar('0'))) + 16);
    if (!cs.tooltip.isEmpty()) c.widget->setToolTip(cs.tooltip);
    const int col = cs.col * 2;
    if (cs.kind == ControlKind::Button || cs.kind == ControlKind::Label) {
      grid->addWidget(c.widget, cs.row, col, 1, cs.colSpan * 2);
      continue;
    }
    c.caption = new QLabel(cs.caption, parent);
    c.caption->setBuddy(c.widget);
    grid->addWidget(c.caption, cs.row, col);
    grid->addWidget(c.widget, cs.row, col + 1, 1, cs.colSpan * 2 - 1);
  }
  // Groups keep their controls together at the top rather than spread over the height.
  for (auto& [id, grid] : groups) grid->setRowStretch(grid->rowCount(), 1);
}

}  // namespace ferrolune::engine
