// SPDX-License-Identifier: MIT
// The widgets behind panels and controls, built from the resource file's definitions.
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "engine/engine_internal.h"
#include "engine/entry_fields.h"

namespace ferrolune::engine {
namespace {

// A command button. Given a width in characters, a longer label is cut where the button
// ends, visibly, with "…", and the whole label is its tip.
class CommandButton : public QPushButton {
 public:
  CommandButton(const QString& text, int maxChars, QWidget* parent)
      : QPushButton(text, parent), maxChars_(maxChars) {}

  QSize sizeHint() const override { return capped(QPushButton::sizeHint()); }
  QSize minimumSizeHint() const override { return capped(QPushButton::minimumSizeHint()); }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // Enter presses the button that has the focus, as in a dialog.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
      e->accept();
      animateClick();
      return;
    }
    QPushButton::keyPressEvent(e);
  }
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    opt.text = shown(opt);
    painter.drawControl(QStyle::CE_PushButton, opt);
  }
  void resizeEvent(QResizeEvent* e) override {
    QPushButton::resizeEvent(e);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    shown(opt);
  }

 private:
  QSize capped(QSize s) const {
    if (maxChars_ > 0) s.setWidth(std::min(s.width(), fontMetrics().averageCharWidth() * maxChars_ + 24));
    return s;
  }
  // The label as it fits; kept as a property so that what the user sees can be checked.
  QString shown(const QStyleOptionButton& opt) {
    if (maxChars_ <= 0) return opt.text;
    const QRect room = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
    const QString fits =
        fontMetrics().elidedText(opt.text, Qt::ElideRight, room.width() - 8, Qt::TextShowMnemonic);
    setProperty("shownText", fits);
    QString whole = opt.text;
    setToolTip(fits != opt.text ? whole.replace(QStringLiteral("&&"), QStringLiteral("&")) : QString());
    return fits;
  }
  int maxChars_;
};

// The status message: the program's last words, or, while it lasts, a passing one (an
// entry refused), on up to two lines, wrapped between words. A message longer than that is
// shortened in words: the folders of the files it names go first ("Opened …/long.rom: …"),
// and only a message still too long loses its last words, visibly, with "…". The text shown
// is the property "shownText"; the whole of it is the tip. It keeps left of the permanent
// text, which it never covers.
class StatusLabel : public QLabel {
 public:
  using QLabel::QLabel;

  void setProgramText(const QString& text) {
    program_ = text;
    passing_.clear();
    refresh();
  }
  void setPassing(const QString& text) {
    passing_ = text;
    refresh();
  }
  void clearPassing() {
    if (passing_.isEmpty()) return;
    passing_.clear();
    refresh();
  }

  // Room for two lines, in any width.
  QSize sizeHint() const override { return {0, twoLines()}; }
  QSize minimumSizeHint() const override { return {0, twoLines()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, Unbroken(shown_));
  }
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    fit();
  }

 private:
  int twoLines() const {
    const QMargins m = contentsMargins();
    return 2 * fontMetrics().lineSpacing() + m.top() + m.bottom();
  }
  // The text as laid out: a line breaks between words, never after a slash inside a path.
  static QString Unbroken(QString s) { return s.replace(QLatin1Char('/'), QStringLiteral("/\u2060")); }
  bool fits(const QString& s) const {
    const int width = contentsRect().width();
    const QRect need = fontMetrics().boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, Unbroken(s));
    return need.width() <= width && need.height() <= 2 * fontMetrics().lineSpacing();
  }
  QString shown() const {
    const QString whole = text();
    if (contentsRect().width() <= 0 || fits(whole)) return whole;
    // The folders of the paths it names, from the longest: "/a/b/long.rom" becomes
    // "…/long.rom".
    QStringList words = whole.split(QLatin1Char(' '));
    for (;;) {
      int longest = -1;
      for (int i = 0; i < words.size(); ++i) {
        const qsizetype slash = words[i].lastIndexOf(QLatin1Char('/'));
        if (slash <= 0 || words[i].startsWith(QChar(0x2026))) continue;
        if (longest < 0 || words[i].size() > words[longest].size()) longest = i;
      }
      if (longest < 0) break;
      words[longest] = QChar(0x2026) + words[longest].mid(words[longest].lastIndexOf(QLatin1Char('/')));
      if (const QString shorter = words.join(QLatin1Char(' ')); fits(shorter)) return shorter;
    }
    // Still too long: as many whole words as fit, then "…".
    while (words.size() > 1) {
      words.removeLast();
      if (const QString cut = words.join(QLatin1Char(' ')) + QChar(0x2026); fits(cut)) return cut;
    }
    return fontMetrics().elidedText(whole, Qt::ElideRight, contentsRect().width());
  }
  // What is shown is worked out when the text or the width changes, not at each paint.
  void fit() {
    shown_ = shown();
    setProperty("shownText", shown_);
  }
  void refresh() {
    setText(passing_.isEmpty() ? program_ : passing_);
    setToolTip(text());
    setProperty("passing", passing_);
    fit();
    update();
  }

  QString program_, passing_, shown_;
};

StatusLabel* MessageLabel(int panel) {
  Panel* p = FindPanel(panel);
  return p == nullptr || p->status == nullptr ? nullptr : p->status->findChild<StatusLabel*>();
}

std::optional<std::string> OneLocalFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return std::nullopt;
  const QUrl url = data->urls().first();
  if (!url.isLocalFile()) return std::nullopt;
  return QFile::encodeName(url.toLocalFile()).toStdString();
}

QString ShortcutHint(const QString& shortcut) {
  return QKeySequence(shortcut).toString(QKeySequence::NativeText);
}

}  // namespace

class PanelWidget : public QWidget {
 public:
  explicit PanelWidget(int handle) : handle_(handle) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    // The window never closes by itself: its close box commits the control named for it
    // (the main window's exit command, a popup's way out), and the program decides.
    event->ignore();
    Panel* p = FindPanel(handle_);
    if (p != nullptr && p->closeControl != 0) Raise(handle_, p->closeControl, EVENT_COMMIT);
  }
  void keyPressEvent(QKeyEvent* event) override {
    Panel* p = FindPanel(handle_);
    if (event->key() == Qt::Key_Escape) {
      // On a popup Esc is its way out; on the main window it dismisses nothing.
      event->accept();
      if (p != nullptr && p->popup && p->closeControl != 0) Raise(handle_, p->closeControl, EVENT_COMMIT);
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (OneLocalFile(event->mimeData())) event->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (OneLocalFile(event->mimeData())) event->acceptProposedAction();
  }
  void dropEvent(QDropEvent* event) override {
    auto path = OneLocalFile(event->mimeData());
    if (!path) return;
    event->acceptProposedAction();
    // The program runs once the drop is over, so that the program the file came from is
    // not kept waiting by the dialogs it may show.
    QTimer::singleShot(0, this, [h = handle_, p = *path] {
      Panel* panel = FindPanel(h);
      if (panel != nullptr && panel->dropCallback != nullptr && ActivePopup() < 0)
        panel->dropCallback(h, 0, EVENT_FILE_DROPPED, const_cast<char*>(p.c_str()), 0, 0);
    });
  }

 private:
  int handle_;
};

Panel::Panel() = default;
// The window goes first: while it is taken down its fields may still get events (focus
// leaving them) that read their control's definition, which must still be there.
Panel::~Panel() { window.reset(); }
QWidget* Window(Panel& p) { return p.window.get(); }

void ShowValue(Control& c) {
  if (c.def.kind == ControlKind::Status) {
    const QString text = QString::fromStdString(std::get<std::string>(c.value));
    // The program's own words describe what happened last: a passing message (an entry
    // refused) no longer covers them.
    if (auto* message = dynamic_cast<StatusLabel*>(c.widget)) {
      message->setProgramText(text);
      return;
    }
    auto* label = static_cast<QLabel*>(c.widget);
    label->setText(text);
    label->setToolTip(text);
    return;
  }
  ShowFieldValue(c);
}

void ShowPassingMessage(int panel, const QString& text) {
  if (StatusLabel* l = MessageLabel(panel)) l->setPassing(text);
}

void ClearPassingMessage(int panel) {
  if (StatusLabel* l = MessageLabel(panel)) l->clearPassing();
}

void ClickCommand(int panel, int control) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return;
  const bool leaving = control == p->closeControl;
  if (!CommitFocusedEntry() && !leaving) return;
  if (!leaving) {
    for (auto& [id, c] : p->controls) {
      const QString problem = EntryProblem(c);
      if (problem.isEmpty()) continue;
      // A command would not see what the field shows: put it right or press Esc first.
      c.widget->setFocus(Qt::OtherFocusReason);
      ExplainEntry(panel, c.widget, problem);
      return;
    }
  }
  Raise(panel, control, EVENT_COMMIT);
}

namespace {

QWidget* MakeWidget(int panel, Control& c, QWidget* parent) {
  const ControlDef& s = c.def;
  const int id = s.id;
  switch (s.kind) {
    case ControlKind::Button: {
      auto* b = new CommandButton(s.caption, s.width, parent);
      if (!s.shortcut.isEmpty()) {
        // The window holds the key, and it runs the command at once, as the click does
        // (a button's own shortcut would show a press first and run it later).
        auto* key = new QAction(b);
        key->setObjectName(s.name + QStringLiteral("_KEY"));
        key->setShortcut(QKeySequence(s.shortcut));
        parent->window()->addAction(key);
        QObject::connect(key, &QAction::triggered, b, [panel, id, b] {
          if (b->isEnabled()) ClickCommand(panel, id);
        });
      }
      b->setEnabled(s.editable);
      QObject::connect(b, &QPushButton::clicked, b, [panel, id] { ClickCommand(panel, id); });
      return b;
    }
    case ControlKind::Label: return new QLabel(s.caption, parent);
    case ControlKind::Status: {
      QLabel* l = c.def.permanent ? new QLabel(parent) : new StatusLabel(parent);
      c.value = std::string();
      return l;
    }
    case ControlKind::Text:
    case ControlKind::Numeric: break;
  }
  return MakeEntryField(panel, c, parent);
}

void BuildMenus(Panel& p, const PanelDef& def, QVBoxLayout* outer) {
  if (def.menus.empty()) return;
  auto* bar = new QMenuBar(p.window.get());
  const int handle = p.handle;
  for (const MenuDef& m : def.menus) {
    QMenu* menu = bar->addMenu(m.caption);
    for (const MenuItemDef& item : m.items) {
      if (item.id == 0) {
        menu->addSeparator();
        continue;
      }
      MenuItem& mi = p.menuItems[item.id];
      mi.def = item;
      if (item.list) {
        mi.list = menu->addMenu(item.caption);
        mi.action = mi.list->menuAction();
        mi.action->setObjectName(item.name);
        mi.action->setEnabled(false);  // until the program gives it entries
        continue;
      }
      QString text = item.caption;
      if (item.control != 0) {
        const QString& shortcut = p.controls[item.control].def.shortcut;
        // The window holds the shortcut; two holders of one key would cancel each other.
        if (!shortcut.isEmpty()) text += QLatin1Char('\t') + ShortcutHint(shortcut);
      }
      QAction* a = menu->addAction(text);
      a->setObjectName(item.name);
      if (!item.tooltip.isEmpty()) a->setToolTip(item.tooltip);
      if (!item.shortcut.isEmpty()) a->setShortcut(QKeySequence(item.shortcut));
      const int control = item.control, itemId = item.id;
      QObject::connect(a, &QAction::triggered, a, [handle, control, itemId] {
        if (control != 0) {
          ClickCommand(handle, control);
          return;
        }
        CommitFocusedEntry();
        Panel* panel = FindPanel(handle);
        if (panel == nullptr) return;
        const MenuItem& entry = panel->menuItems[itemId];
        if (entry.callback != nullptr) entry.callback(handle, itemId, EVENT_COMMIT, nullptr, 0, 0);
      });
      mi.action = a;
    }
  }
  outer->setMenuBar(bar);
}

}  // namespace

void BuildWindow(Panel& p, const PanelDef& def) {
  p.window = std::make_unique<PanelWidget>(p.handle);
  p.window->setWindowTitle(def.title);
  p.window->setAcceptDrops(!def.dropCallback.isEmpty());
  auto* outer = new QVBoxLayout(p.window.get());
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  BuildMenus(p, def, outer);
  auto* content = new QWidget(p.window.get());
  auto* top = new QGridLayout(content);
  top->setContentsMargins(8, 4, 8, 4);
  top->setSpacing(4);
  outer->addWidget(content);

  struct Group {
    QWidget* box;
    QGridLayout* grid;
    bool captionsAbove;
    bool grows = false;  // holds a field that takes extra width
  };
  std::map<QString, Group> groups;
  for (const GroupDef& g : def.groups) {
    QWidget* box = g.caption.isEmpty() ? new QWidget(content) : new QGroupBox(g.caption, content);
    auto* grid = new QGridLayout(box);
    // Close rows, so that the whole window fits a small screen at twice the scale.
    if (g.caption.isEmpty())
      grid->setContentsMargins(0, 0, 0, 0);
    else
      grid->setContentsMargins(8, 2, 8, 4);
    grid->setVerticalSpacing(3);
    groups[g.id] = Group{box, grid, g.captionsAbove};
  }
  for (const ControlDef& cs : def.controls) {
    Control& c = p.controls[cs.id];
    if (cs.kind == ControlKind::Status) {
      if (p.status == nullptr) {
        p.status = new QStatusBar(p.window.get());
        outer->addWidget(p.status);
      }
      c.widget = MakeWidget(p.handle, c, p.status);
      c.widget->setObjectName(cs.name);
      if (cs.permanent) {
        p.status->addPermanentWidget(c.widget);
      } else {
        // A long message is cut where the bar ends; it never widens the window.
        c.widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        p.status->addWidget(c.widget, 1);
      }
      continue;
    }
    Group* group = cs.group.isEmpty() ? nullptr : &groups[cs.group];
    QGridLayout* grid = group == nullptr ? top : group->grid;
    QWidget* parent = grid->parentWidget();
    c.widget = MakeWidget(p.handle, c, parent);
    c.widget->setObjectName(cs.name);
    if (cs.monospace) c.widget->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const int charWidth = c.widget->fontMetrics().horizontalAdvance(QStringLiteral("0"));
    // Entry fields are as wide as what they hold; only long texts take extra width.
    if (cs.kind == ControlKind::Text) {
      const bool grows = cs.maxLength > 16;
      if (cs.width > 0) c.widget->setMinimumWidth(charWidth * cs.width + 16);
      if (!grows) c.widget->setFixedWidth(charWidth * std::max(cs.width, cs.maxLength + 1) + 16);
      c.widget->setSizePolicy(grows ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
      if (grows && group != nullptr) group->grows = true;
    } else if (cs.kind == ControlKind::Numeric) {
      c.widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    c.tooltip = cs.tooltip;
    if (!cs.tooltip.isEmpty()) c.widget->setToolTip(cs.tooltip);
    QWidget* cell = c.cell != nullptr ? c.cell : c.widget;
    if (cs.kind == ControlKind::Button || cs.kind == ControlKind::Label) {
      grid->addWidget(cell, cs.row, cs.col * 2, 1, cs.colSpan * 2);
      continue;
    }
    c.caption = new QLabel(cs.caption, parent);
    c.caption->setBuddy(c.widget);
    if (group != nullptr && group->captionsAbove) {
      grid->addWidget(c.caption, cs.row * 2, cs.col, 1, cs.colSpan);
      grid->addWidget(cell, cs.row * 2 + 1, cs.col, 1, cs.colSpan);
      continue;
    }
    grid->addWidget(c.caption, cs.row, cs.col * 2);
    const bool grows = c.widget->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding;
    grid->addWidget(cell, cs.row, cs.col * 2 + 1, 1, cs.colSpan * 2 - 1,
                    grows ? Qt::Alignment() : Qt::AlignLeft);
  }
  // Groups keep their controls together at the top left rather than spread over the
  // window; only a group with a long text grows, and only in width.
  int rows = 0;
  for (const GroupDef& g : def.groups) {
    Group& group = groups[g.id];
    group.grid->setRowStretch(group.grid->rowCount(), 1);
    // Extra width goes past the last column, or for a group with a long text into its last
    // column, so that fields beside a short one keep close to their captions.
    group.grid->setColumnStretch(group.grid->columnCount() - (group.grows ? 1 : 0), 1);
    group.box->setSizePolicy(group.grows ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
    top->addWidget(group.box, g.row, g.col, g.rowSpan, g.colSpan,
                   group.grows ? Qt::AlignTop : Qt::AlignTop | Qt::AlignLeft);
    if (group.grows) top->setColumnStretch(g.col + g.colSpan - 1, 1);  // the extra width goes here
    rows = std::max(rows, g.row + g.rowSpan);
  }
  top->setRowStretch(rows, 1);
}

}  // namespace ferrolune::engine
