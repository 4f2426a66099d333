// SPDX-License-Identifier: MIT
// Text and numeric entry fields: typed values are checked, never cut; a value that cannot
// be committed is marked and explained; Esc brings back the committed value.
#include "engine/entry_fields.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolTip>
#include <QValidator>
#include <cmath>
#include <optional>

#include "core/cp437.h"
#include "engine/engine_internal.h"

namespace ferrolune::engine {
namespace {

constexpr int kMostDigits = 12;  // longer input is no value any field holds

// Ctrl with a letter belongs to the window's commands (Ctrl+Z undoes the last committed
// edit, Ctrl+E extracts), not to a field's own editing keys; only select all and the
// clipboard stay with the field.
bool IsWindowKey(QEvent* e) {
  if (e->type() != QEvent::ShortcutOverride) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
  if (!(mods & Qt::ControlModifier) || (mods & Qt::AltModifier)) return false;
  if (k->key() < Qt::Key_A || k->key() > Qt::Key_Z) return false;
  if (mods == Qt::ControlModifier &&
      (k->key() == Qt::Key_A || k->key() == Qt::Key_C || k->key() == Qt::Key_V || k->key() == Qt::Key_X))
    return false;
  return true;
}

// The field's background: an entry's, a read-only field's (the window's), or marked as
// holding an entry that cannot be committed.
void Look(QWidget* w, bool editable, bool marked) {
  QPalette pal = w->palette();
  const QPalette app = QApplication::palette(w);
  pal.setColor(QPalette::Base, marked     ? QColor(0xFF, 0xD6, 0xD6)
                               : editable ? app.color(QPalette::Base)
                                          : app.color(QPalette::Window));
  w->setPalette(pal);
}

// What the text in a numeric field says: a number the field takes (Acceptable), a number
// it cannot take or a number not finished yet (Intermediate, with the reason), or no
// number at all (Invalid: the keystroke is refused).
struct Reading {
  QValidator::State state = QValidator::Invalid;
  double value = 0;
  QString problem;
};

class NumberRules {
 public:
  explicit NumberRules(const ControlDef& d) : def_(d) {}

  QString format(double v) const {
    if (def_.type == ValueType::Double) return QString::number(v, 'f', def_.decimals);
    const long long n = std::llround(v);
    if (def_.base == 16) {
      const int digits = def_.max > 0xFF ? 4 : 2;
      return QStringLiteral("%1").arg(n, digits, 16, QLatin1Char('0')).toUpper();
    }
    return QString::number(n);
  }
  // A value as the field shows it, with its prefix and suffix ("0x28", "90.00 MHz").
  QString shown(double v) const {
    return (def_.base == 16 ? QStringLiteral("0x") : QString()) + format(v) + def_.suffix;
  }

  Reading read(const QString& whole) const {
    QString t = whole.trimmed();
    const QString suffix = def_.suffix.trimmed();
    if (def_.base == 16 && t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) t.remove(0, 2);
    if (!suffix.isEmpty() && t.endsWith(suffix, Qt::CaseInsensitive)) t.chop(suffix.size());
    t = t.trimmed();
    const QString typed = t;
    Reading r;
    r.state = QValidator::Intermediate;
    if (t.isEmpty()) {
      r.problem = QStringLiteral("%1 is empty: type a value from %2 to %3.")
                      .arg(def_.caption, shown(def_.min), shown(def_.max));
      return r;
    }
    if (t.size() > kMostDigits) return {QValidator::Invalid, 0, {}};
    bool negative = false;
    if (t.startsWith('-')) {
      negative = true;
      t.remove(0, 1);
    }
    std::optional<double> value;
    int decimals = 0;
    if (def_.type == ValueType::Double) {
      const QChar point = QLocale().decimalPoint().front();
      int points = 0;
      for (QChar ch : t) {
        if (ch == '.' || ch == point)
          ++points;
        else if (!ch.isDigit())
          return {QValidator::Invalid, 0, {}};
      }
      if (points > 1) return {QValidator::Invalid, 0, {}};
      t.replace(point, '.');
      const int at = static_cast<int>(t.indexOf('.'));
      decimals = at < 0 ? 0 : static_cast<int>(t.size()) - at - 1;
      bool ok = false;
      const double d = QLocale::c().toDouble(t, &ok);
      if (ok && t != QLatin1String(".")) value = d;
    } else {
      int base = def_.base;
      if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
      }
      for (QChar ch : t) {
        const bool digit =
            base == 16 ? ch.isDigit() || QStringLiteral("abcdefABCDEF").contains(ch) : ch.isDigit();
        if (!digit) return {QValidator::Invalid, 0, {}};
      }
      bool ok = false;
      const long long n = t.toLongLong(&ok, base);
      if (ok) value = static_cast<double>(n);
    }
    if (!value) {
      r.problem = QStringLiteral("%1: “%2” is not a whole value yet.").arg(def_.caption, typed);
      return r;
    }
    r.value = negative ? -*value : *value;
    if (r.value > def_.max) {
      r.problem = QStringLiteral("%1: %2 is above %3, the most it holds.")
                      .arg(def_.caption, typed + def_.suffix, shown(def_.max));
    } else if (r.value < def_.min) {
      r.problem = QStringLiteral("%1: %2 is below %3, the least it holds.")
                      .arg(def_.caption, typed + def_.suffix, shown(def_.min));
    } else if (decimals > def_.decimals) {
      r.problem =
          QStringLiteral("%1: %2 has more than %3 decimals.").arg(def_.caption, typed).arg(def_.decimals);
    } else {
      r.state = QValidator::Acceptable;
    }
    return r;
  }

 private:
  const ControlDef& def_;
};

// The parts both numeric fields share, on top of QSpinBox or QDoubleSpinBox.
template <typename Base>
class NumberField : public Base {
 public:
  NumberField(int panel, Control& c, QWidget* parent) : Base(parent), panel_(panel), c_(c), rules_(c.def) {
    this->setFocusPolicy(Qt::StrongFocus);  // a wheel turned over the form changes nothing
    this->setKeyboardTracking(false);       // one event, when the edit is committed
    QObject::connect(this->lineEdit(), &QLineEdit::textChanged, this, [this] {
      if (!problem_.isEmpty() && rules_.read(this->text()).state == QValidator::Acceptable) unmark();
    });
  }

  QString problem() const { return problem_; }
  // True while an arrow, Page Up/Down or the wheel is stepping the value.
  bool stepping() const { return stepping_; }
  bool blank = false;  // dimmed: shows nothing

  // Commits an acceptable entry (as Enter does); marks and explains any other.
  bool commit() {
    if (!checkEntry()) return false;
    this->interpretText();
    return true;
  }
  void unmark() {
    if (!problem_.isEmpty()) {
      QToolTip::hideText();
      ClearPassingMessage(panel_);
    }
    problem_.clear();
    Look(this, c_.editable, false);
    this->setToolTip(c_.tooltip);
  }
  const NumberRules& rules() const { return rules_; }

 protected:
  QValidator::State validate(QString& input, int& /*pos*/) const override {
    if (blank) return QValidator::Acceptable;
    const QValidator::State state = rules_.read(input).state;
    // A keystroke that makes no number is not taken, and the user is told so.
    if (state == QValidator::Invalid && this->hasFocus() && !this->isReadOnly()) {
      ExplainEntry(panel_, const_cast<NumberField*>(this),
                   QStringLiteral("%1 takes a number: “%2” was not taken.").arg(c_.def.caption, input));
    }
    return state;
  }
  void fixup(QString& /*input*/) const override {}  // nothing typed is changed

  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      if (restore()) {
        e->accept();
        return;
      }
      e->ignore();  // nothing to restore: Esc belongs to the window
      return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !checkEntry()) {
      e->accept();
      return;
    }
    Base::keyPressEvent(e);
  }
  void focusOutEvent(QFocusEvent* e) override {
    if (!checkEntry()) {
      // Keep the entry as typed: the spin box would put the last value back here.
      QCoreApplication::sendEvent(this->lineEdit(), e);
      QWidget::focusOutEvent(e);
      return;
    }
    Base::focusOutEvent(e);
  }
  void wheelEvent(QWheelEvent* e) override {
    if (!this->hasFocus()) {
      e->ignore();
      return;
    }
    Base::wheelEvent(e);
  }
  void stepBy(int steps) override {
    unmark();  // an arrow step starts from the committed value
    stepping_ = true;
    Base::stepBy(steps);
    stepping_ = false;
  }
  bool event(QEvent* e) override {
    if (IsWindowKey(e)) return false;
    return Base::event(e);
  }

  // True when the text can be committed; else marks the field and says why.
  bool checkEntry() {
    if (blank || this->isReadOnly()) return true;
    const Reading r = rules_.read(this->text());
    if (r.state == QValidator::Acceptable) return true;
    problem_ = r.problem + QStringLiteral(" Esc brings back %1.").arg(committedText());
    Look(this, true, true);
    this->setToolTip(problem_);
    ExplainEntry(panel_, this, problem_);
    return false;
  }
  QString committedText() const {
    if (const auto* d = std::get_if<double>(&c_.value)) return rules_.shown(*d);
    if (const auto* b = std::get_if<uint8_t>(&c_.value)) return rules_.shown(*b);
    if (const auto* w = std::get_if<uint16_t>(&c_.value)) return rules_.shown(*w);
    return {};
  }
  // Brings back the committed value; false when the field already shows it.
  bool restore() {
    const bool differs = this->text() != committedText();
    if (!differs && problem_.isEmpty()) return false;
    ShowFieldValue(c_);
    this->selectAll();
    return true;
  }

  int panel_;
  Control& c_;
  NumberRules rules_;
  QString problem_;
  bool stepping_ = false;
};

class IntField : public NumberField<QSpinBox> {
 public:
  using NumberField::NumberField;

 protected:
  QString textFromValue(int value) const override { return blank ? QString() : rules_.format(value); }
  int valueFromText(const QString& text) const override {
    return static_cast<int>(std::llround(rules_.read(text).value));
  }
};

class RealField : public NumberField<QDoubleSpinBox> {
 public:
  using NumberField::NumberField;

 protected:
  QString textFromValue(double value) const override { return blank ? QString() : rules_.format(value); }
  double valueFromText(const QString& text) const override { return rules_.read(text).value; }
};

// Text fields hold bytes shown in code page 437: a character with no byte there, or text
// beyond the field's length, is refused, and the refusal says which and why.
class TextValidator : public QValidator {
 public:
  TextValidator(int panel, const ControlDef& def, QLineEdit* field)
      : QValidator(field), panel_(panel), def_(def), field_(field) {}
  State validate(QString& input, int& /*pos*/) const override {
    for (qsizetype i = 0; i < input.size(); ++i) {
      const char32_t ch = QChar::isHighSurrogate(input[i].unicode()) && i + 1 < input.size()
                              ? QChar::surrogateToUcs4(input[i], input[i + 1])
                              : input[i].unicode();
      if (!UnicodeToCp437(ch)) {
        const QString shown = QString::fromUcs4(&ch, 1);
        const QString code =
            QStringLiteral("%1").arg(static_cast<uint>(ch), 4, 16, QLatin1Char('0')).toUpper();
        ExplainEntry(panel_, field_,
                     QStringLiteral("%1: “%2” (U+%3) is not in code page 437, the adapter's character set; "
                                    "the text was not taken.")
                         .arg(def_.caption, shown, code));
        return Invalid;
      }
    }
    if (input.size() > def_.maxLength) {
      ExplainEntry(panel_, field_,
                   QStringLiteral("%1 holds at most %2 characters; %3 would not fit.")
                       .arg(def_.caption)
                       .arg(def_.maxLength)
                       .arg(input.size()));
      return Invalid;
    }
    return Acceptable;
  }

 private:
  int panel_;
  const ControlDef& def_;
  QLineEdit* field_;
};

class TextField : public QLineEdit {
 public:
  TextField(int panel, Control& c, QWidget* parent) : QLineEdit(parent), c_(c) {
    if (c.def.editable) setValidator(new TextValidator(panel, c.def, this));
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape && !isReadOnly()) {
      const auto* bytes = std::get_if<std::string>(&c_.value);
      if (bytes != nullptr && text() != FromBytes(*bytes)) {
        ShowFieldValue(c_);
        selectAll();
        e->accept();
        return;
      }
      e->ignore();
      return;
    }
    QLineEdit::keyPressEvent(e);
  }
  bool event(QEvent* e) override {
    if (IsWindowKey(e)) return false;
    return QLineEdit::event(e);
  }

 private:
  Control& c_;
};

template <typename F>
void ForNumberField(QWidget* w, F f) {
  if (auto* i = dynamic_cast<IntField*>(w))
    f(*i);
  else if (auto* r = dynamic_cast<RealField*>(w))
    f(*r);
}

QString OtherBase(const Control& c);

// The value a field starts with: 0, or the limit nearest to it.
double Initial(const ControlDef& d) { return std::min(std::max(0.0, d.min), d.max); }

// The user committed a number: the control takes it, and the other base follows.
void NumberCommitted(int panel, int id, Value v, bool stepped) {
  UserCommitted(panel, id, v, stepped);
  if (Control* c = FindControl(panel, id).control; c != nullptr && c->twin != nullptr)
    c->twin->setText(c->dimmed ? QString() : OtherBase(*c));
}

QString OtherBase(const Control& c) {
  long long n = 0;
  if (const auto* b = std::get_if<uint8_t>(&c.value))
    n = *b;
  else if (const auto* w = std::get_if<uint16_t>(&c.value))
    n = *w;
  if (c.def.base == 16) return QStringLiteral("= %1").arg(n);
  const int digits = c.def.max > 0xFF ? 4 : 2;
  return QStringLiteral("= 0x") + QStringLiteral("%1").arg(n, digits, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QWidget* MakeEntryField(int panel, Control& c, QWidget* parent) {
  const ControlDef& s = c.def;
  const int id = s.id;
  if (s.kind == ControlKind::Text) {
    auto* e = new TextField(panel, c, parent);
    c.value = std::string();
    QObject::connect(e, &QLineEdit::editingFinished, e, [panel, id, e] {
      if (e->isReadOnly()) return;
      if (auto bytes = ToBytes(e->text())) UserCommitted(panel, id, *bytes);
    });
    c.widget = e;
    SetFieldEditable(c, s.editable);
    return e;
  }
  QAbstractSpinBox* box = nullptr;
  if (s.type == ValueType::Double) {
    auto* d = new RealField(panel, c, parent);
    d->setDecimals(s.decimals);
    d->setRange(s.min, s.max);
    d->setSuffix(s.suffix);
    c.value = Initial(s);
    QObject::connect(d, &QDoubleSpinBox::valueChanged, d,
                     [panel, id, d](double v) { NumberCommitted(panel, id, v, d->stepping()); });
    box = d;
  } else {
    auto* n = new IntField(panel, c, parent);
    n->setRange(static_cast<int>(s.min), static_cast<int>(s.max));
    if (s.base == 16) n->setPrefix(QStringLiteral("0x"));
    n->setSuffix(s.suffix);
    const bool u8 = s.type == ValueType::U8;
    if (u8)
      c.value = static_cast<uint8_t>(Initial(s));
    else
      c.value = static_cast<uint16_t>(Initial(s));
    QObject::connect(n, &QSpinBox::valueChanged, n, [panel, id, u8, n](int v) {
      if (u8)
        NumberCommitted(panel, id, static_cast<uint8_t>(v), n->stepping());
      else
        NumberCommitted(panel, id, static_cast<uint16_t>(v), n->stepping());
    });
    box = n;
  }
  c.widget = box;
  SetFieldEditable(c, s.editable);
  ShowFieldValue(c);
  // As wide as its widest value, also while it shows nothing.
  box->setMinimumWidth(box->sizeHint().width());
  if (!s.otherBase) return box;
  // The value in the other base beside the field, as the command-line tool prints it.
  auto* cell = new QWidget(parent);
  auto* row = new QHBoxLayout(cell);
  row->setContentsMargins(0, 0, 0, 0);
  box->setParent(cell);
  row->addWidget(box, 1);
  c.twin = new QLabel(cell);
  c.twin->setObjectName(s.name + QStringLiteral("_OTHER_BASE"));
  int widest = 0;  // of the digits the other base may show
  for (QChar digit : QStringLiteral("0123456789ABCDEF"))
    widest = std::max(widest, c.twin->fontMetrics().horizontalAdvance(digit));
  c.twin->setMinimumWidth(c.twin->fontMetrics().horizontalAdvance(QStringLiteral("= 0x")) +
                          widest * (s.max > 0xFF ? 4 : 3));
  row->addWidget(c.twin);
  c.cell = cell;
  ShowFieldValue(c);
  return box;
}

void ShowFieldValue(Control& c) {
  QSignalBlocker block(c.widget);
  switch (c.def.type) {
    case ValueType::Text: {
      auto* e = static_cast<QLineEdit*>(c.widget);
      e->setText(c.dimmed ? QString() : FromBytes(std::get<std::string>(c.value)));
      e->setCursorPosition(0);
      break;
    }
    case ValueType::U8: static_cast<QSpinBox*>(c.widget)->setValue(std::get<uint8_t>(c.value)); break;
    case ValueType::U16: static_cast<QSpinBox*>(c.widget)->setValue(std::get<uint16_t>(c.value)); break;
    case ValueType::Double:
      static_cast<QDoubleSpinBox*>(c.widget)->setValue(std::get<double>(c.value));
      break;
    case ValueType::None: break;
  }
  ForNumberField(c.widget, [](auto& f) { f.unmark(); });
  if (c.twin != nullptr) c.twin->setText(c.dimmed ? QString() : OtherBase(c));
}

void SetFieldDimmed(Control& c, bool dimmed) {
  c.dimmed = dimmed;
  ForNumberField(c.widget, [&](auto& f) {
    f.blank = dimmed;
    // The prefix and suffix would show around the missing value.
    f.setPrefix(dimmed || c.def.base != 16 ? QString() : QStringLiteral("0x"));
    f.setSuffix(dimmed ? QString() : c.def.suffix);
  });
  c.widget->setEnabled(!dimmed);
  if (c.caption != nullptr) c.caption->setEnabled(!dimmed);
  ShowFieldValue(c);
}

void SetFieldMuted(Control& c, bool muted) {
  for (QWidget* w : {c.widget, static_cast<QWidget*>(c.caption)}) {
    if (w == nullptr) continue;
    QFont font = w->font();
    font.setItalic(muted);
    w->setFont(font);
    // The text's colour in each state: the muted one, or the application's own again (a
    // disabled caption keeps its disabled colour).
    const QPalette::ColorRole role = w == c.caption ? QPalette::WindowText : QPalette::Text;
    const QPalette app = QApplication::palette(w);
    QPalette pal = w->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      const bool mute = muted && group != QPalette::Disabled;
      pal.setColor(group, role, app.color(group, mute ? QPalette::PlaceholderText : role));
    }
    w->setPalette(pal);
  }
}

void SetFieldEditable(Control& c, bool editable) {
  c.editable = editable;
  QWidget* w = c.widget;
  Look(w, editable, false);
  w->setFocusPolicy(editable ? Qt::StrongFocus : Qt::ClickFocus);
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setReadOnly(!editable);
  if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
    s->setReadOnly(!editable);
    s->setButtonSymbols(editable ? QAbstractSpinBox::UpDownArrows : QAbstractSpinBox::NoButtons);
  }
  ForNumberField(w, [](auto& f) { f.unmark(); });
}

QString EntryProblem(const Control& c) {
  QString problem;
  ForNumberField(c.widget, [&](auto& f) { problem = f.problem(); });
  return problem;
}

bool CommitFocusedEntry() {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) return true;
  QWidget* field = qobject_cast<QAbstractSpinBox*>(focus) ? focus : focus->parentWidget();
  bool committed = true;
  bool isNumber = false;
  ForNumberField(field, [&](auto& f) {
    isNumber = true;
    committed = f.commit();
  });
  if (isNumber) return committed;
  auto* edit = qobject_cast<QLineEdit*>(focus);
  if (edit == nullptr || edit->isReadOnly() || !edit->hasAcceptableInput()) return true;
  for (auto& panel : E().panels) {
    if (panel == nullptr) continue;
    for (auto& [id, c] : panel->controls) {
      if (c.widget != edit) continue;
      if (auto bytes = ToBytes(edit->text())) UserCommitted(panel->handle, id, *bytes);
      return true;
    }
  }
  return true;
}

void ExplainEntry(int panel, QWidget* field, const QString& why) {
  ShowPassingMessage(panel, why);
  if (field->isVisible()) QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), why, field);
}

}  // namespace ferrolune::engine
