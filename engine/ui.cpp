// Panels, controls, events, popups and dialogs on Qt Widgets.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QValidator>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "engine/resource.h"
#include "image/cp437.h"

#ifndef FERROLUNE_DATADIR
// Used when the build names no directory of its own. LocateResource tries it last, and skips it
// while the environment variable of the same name is set.
#define FERROLUNE_DATADIR "/usr/local/share/ferrolune"
#endif

namespace ferrolune {
namespace {

using Value = std::variant<std::monostate, uint8_t, uint16_t, double, std::string>;

// Declared ahead because Panel owns its window through a pointer, while the window's own methods
// need FindPanel and Raise, which in turn need Panel.
class PanelWidget;

// One control of a loaded panel. The widget and caption are plain pointers: their Qt parents
// inside the panel's window own them, so they end with that window. The caption stays null for
// buttons and labels.
struct Control {
  ControlDef def;
  CtrlCallbackPtr callback = nullptr;
  QWidget* widget = nullptr;
  QLabel* caption = nullptr;
  // The engine's own copy, which the getters read instead of asking the widget. Buttons and labels
  // keep monostate. For the rest MakeWidget picks the alternative that fits def.type, and later
  // writes must keep to it, because ShowValue's std::get throws on a mismatch.
  Value value;
};

struct Panel {
  int handle = 0;
  int number = 0;
  // Zero means the window's close box commits no control.
  int closeControl = 0;
  bool popup = false;
  std::unique_ptr<PanelWidget> window;
  std::map<int, Control> controls;
};

struct Engine {
  std::vector<std::unique_ptr<Panel>> panels;  // handle h is panels[h - 1]
  std::map<std::string, CtrlCallbackPtr> callbacks;
  std::vector<int> popups;                     // installed popups, the top one last
  // Borrowed, not owned; null selects the built-in Qt dialogs.
  UserDialogs* dialogs = nullptr;
  std::string startupError;
  QApplication* app = nullptr;
};
// The single engine state, built on the first call, so it does not depend on the order in which
// globals are initialised.
Engine& E() {
  static Engine engine;
  return engine;
}

// Turns a one-based handle into its panel. A handle out of range gives null, and so does the
// emptied slot of a discarded panel, so callers have one test for both.
Panel* FindPanel(int handle) {
  auto& ps = E().panels;
  if (handle <= 0 || handle > static_cast<int>(ps.size())) return nullptr;
  return ps[handle - 1].get();
}

// Writes the error code on failure and leaves it alone on success. Callers therefore look at the
// returned pointer first and use the code when it is null.
Control* FindControl(int panel, int control, int* error) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) {
    *error = kErrNoSuchPanel;
    return nullptr;
  }
  auto it = p->controls.find(control);
  if (it == p->controls.end()) {
    *error = kErrNoSuchControl;
    return nullptr;
  }
  return &it->second;
}

// Runs a control's callback, as the event loop does for a user's action.
void Raise(int panel, int control, int event) {
  int err = 0;
  Control* c = FindControl(panel, control, &err);
  if (c != nullptr && c->callback != nullptr) c->callback(panel, control, event, nullptr, 0, 0);
}

// Texts pass the engine as CP437 bytes; the window shows them as Unicode.
QString FromBytes(const std::string& bytes) { return QString::fromStdString(Cp437ToUtf8(bytes)); }
// An empty result means the text could not be converted: the validator then refuses the input, and
// the commit paths leave the stored value as it was.
std::optional<std::string> ToBytes(const QString& text) { return Utf8ToCp437(text.toStdString()); }

class Cp437Validator : public QValidator {
 public:
  using QValidator::QValidator;
  // Answering Invalid rather than Intermediate makes the line edit reject the keystroke or paste
  // outright, so typing cannot leave unconvertible text in the field.
  State validate(QString& input, int& /*pos*/) const override {
    return ToBytes(input) ? Acceptable : Invalid;
  }
};

// Shows an integer in hexadecimal with as many digits as its widest value (0x28, 0x0120).
class HexSpinBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  // A maximum of 255 gives two digits, so 40 becomes 28; a maximum of 65535 gives four, so 288
  // becomes 0120. The spin box adds the prefix itself, outside this text, so the upper-casing
  // leaves the x of 0x small.
  QString textFromValue(int value) const override {
    int digits = maximum() > 0xFF ? 4 : 2;
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
  }
};

class PanelWidget : public QWidget {
 public:
  explicit PanelWidget(int handle) : handle_(handle) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    // The window never closes by itself: a popup is left only through its own buttons, and
    // the main window's close box commits the control named for it (the exit command).
    event->ignore();
    // The window keeps a handle and looks the panel up at each close, so an emptied slot shows as
    // null here.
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

void ShowValue(Control& c) {
  // Keeps a value set by the program from coming back as a user's change. With two decimals a
  // stored 1.234 is shown as 1.23; unblocked, the spin box would report 1.23, which would replace
  // the stored value and raise an event.
  QSignalBlocker block(c.widget);
  switch (c.def.type) {
    case ValueType::Text:
      static_cast<QLineEdit*>(c.widget)->setText(FromBytes(std::get<std::string>(c.value)));
      // Setting the text leaves the cursor at its end, which would scroll a long text to its tail;
      // this brings the beginning into view.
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

// The user committed a value in a control: keep it and raise value changed once.
void UserCommitted(int panel, int control, Value v) {
  int err = 0;
  Control* c = FindControl(panel, control, &err);
  // An unchanged value ends here. A line edit also reports that editing has finished when the
  // focus merely passes through it, and that must not reach the callback.
  if (c == nullptr || c->value == v) return;
  // Stored before the event is raised, so a callback that calls GetCtrlVal reads the new value.
  c->value = std::move(v);
  Raise(panel, control, EVENT_VAL_CHANGED);
}

// A button pressed by its shortcut leaves the focus where it was: an edit typed there but
// not yet committed is committed first, so the command sees what the panel shows.
void CommitFocusedEdit() {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) return;
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus)) {
    // Makes the spin box parse its pending text. If the number changed, its valueChanged signal
    // leads to UserCommitted through the connection made in MakeWidget.
    spin->interpretText();
  } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus->parentWidget())) {
    // The focus may sit in the line edit inside a spin box. That inner editor is a QLineEdit too,
    // so this test has to come before the one for text fields, which would find no control owning
    // it.
    spin->interpretText();
  } else if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
    if (edit->isReadOnly() || !edit->hasAcceptableInput()) return;
    for (auto& panel : E().panels) {
      if (panel == nullptr) continue;
      // The line edit does not know its panel or control, so the ids are found by comparing widget
      // pointers.
      for (auto& [id, c] : panel->controls) {
        if (c.widget != edit) continue;
        if (auto bytes = ToBytes(edit->text())) UserCommitted(panel->handle, id, *bytes);
        // Leaves at once after the match, even if the text did not convert. The callback run by
        // UserCommitted may load or discard panels, and going on with these loops could then use
        // invalid iterators.
        return;
      }
    }
  }
}

// Qt takes a single ampersand in a button's text as a shortcut mark. Doubled, "Save & Exit"
// becomes "Save && Exit" and is shown with one ampersand.
QString EscapeMnemonic(QString s) { return s.replace('&', QStringLiteral("&&")); }

// Creates the widget for c.def and sets the starting value of fields that hold one. The signal
// handlers capture the panel handle and control id, not the Control, so each signal looks the
// control up afresh.
QWidget* MakeWidget(int panel, Control& c, QWidget* parent) {
  const ControlDef& s = c.def;
  const int id = s.id;
  switch (s.kind) {
    case ControlKind::Button: {
      auto* b = new QPushButton(s.caption, parent);
      if (!s.shortcut.isEmpty()) b->setShortcut(QKeySequence(s.shortcut));
      b->setEnabled(s.editable);
      QObject::connect(b, &QPushButton::clicked, b, [panel, id] {
        // This may raise EVENT_VAL_CHANGED for another control first, so that callback has
        // finished before the button's own EVENT_COMMIT is raised.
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
      // The line edit is the validator's parent and deletes it.
      e->setValidator(new Cp437Validator(e));
      e->setReadOnly(!s.editable);
      // Fixes the alternative as text from the start, in step with the blank field, so ShowValue
      // and the text getter can rely on it.
      c.value = std::string();
      QObject::connect(e, &QLineEdit::editingFinished, e, [panel, id, e] {
        if (auto bytes = ToBytes(e->text())) UserCommitted(panel, id, *bytes);
      });
      return e;
    }
    case ControlKind::Numeric:
      break;
  }
  // Numeric controls alone get this far; the other kinds have returned from the switch.
  if (s.type == ValueType::Double) {
    auto* d = new QDoubleSpinBox(parent);
    d->setDecimals(s.decimals);
    d->setRange(s.min, s.max);
    d->setSuffix(s.suffix);
    d->setKeyboardTracking(false);  // one event when the edit is committed
    d->setReadOnly(!s.editable);
    c.value = s.min;
    // Connected after the range is set: setRange can move the value and emit valueChanged, and
    // that must not pass for a user's change.
    QObject::connect(d, &QDoubleSpinBox::valueChanged, d,
                     [panel, id](double v) { UserCommitted(panel, id, v); });
    return d;
  }
  auto* n = s.base == 16 ? new HexSpinBox(parent) : new QSpinBox(parent);
  n->setRange(static_cast<int>(s.min), static_cast<int>(s.max));
  if (s.base == 16) {
    // Needed for reading as well as showing: HexSpinBox overrides the formatting alone, and it is
    // this base that makes a typed 28 parse as 40.
    n->setDisplayIntegerBase(16);
    n->setPrefix(QStringLiteral("0x"));
  }
  n->setSuffix(s.suffix);
  // With tracking on, typing 120 would report 1, 12 and 120 in turn. Off, typed digits are
  // reported once on commit, while the arrows still report each step.
  n->setKeyboardTracking(false);
  n->setReadOnly(!s.editable);
  const bool u8 = s.type == ValueType::U8;
  if (u8) c.value = static_cast<uint8_t>(s.min);
  else c.value = static_cast<uint16_t>(s.min);
  // The signal carries an int, which is cast to the control's own width. Stored under another
  // alternative, the value would compare as changed even when equal, and GetNumber would refuse
  // it.
  QObject::connect(n, &QSpinBox::valueChanged, n, [panel, id, u8](int v) {
    if (u8) UserCommitted(panel, id, static_cast<uint8_t>(v));
    else UserCommitted(panel, id, static_cast<uint16_t>(v));
  });
  return n;
}

// Fills the window of a panel that LoadPanel has already given its handle and control entries.
// Every widget is parented to the window or to a group box in it, so deleting the window frees
// them all.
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
    // LoadPanel has already copied the definition into this entry, and MakeWidget reads it from
    // there. Map entries do not move, so the reference stays good while others are visited.
    Control& c = p.controls[cs.id];
    // A control without a group goes straight onto the window's own grid, beside the group boxes.
    QGridLayout* grid = cs.group.isEmpty() ? top : groups[cs.group];
    QWidget* parent = grid->parentWidget();
    c.widget = MakeWidget(p.handle, c, parent);
    c.widget->setObjectName(cs.name);
    if (cs.monospace) c.widget->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The width is counted in characters: as many zeros as asked for, measured in the widget's
    // font, plus 16 pixels. At 9 pixels a digit, a width of 8 gives 88. The fixed font must be set
    // before this, or the wrong font is measured.
    if (cs.width > 0)
      c.widget->setMinimumWidth(c.widget->fontMetrics().horizontalAdvance(QString(cs.width, QChar('0'))) + 16);
    if (!cs.tooltip.isEmpty()) c.widget->setToolTip(cs.tooltip);
    // Each resource column takes two grid columns, one for the caption and one for the field.
    // Column 1 puts its caption in grid column 2 and its field in 3; with a span of 2 the field
    // covers grid columns 3 to 5. Buttons and labels have no separate caption and cover the whole
    // width.
    const int col = cs.col * 2;
    if (cs.kind == ControlKind::Button || cs.kind == ControlKind::Label) {
      grid->addWidget(c.widget, cs.row, col, 1, cs.colSpan * 2);
      continue;
    }
    c.caption = new QLabel(cs.caption, parent);
    // Lets a shortcut marked in the caption move the focus to the field.
    c.caption->setBuddy(c.widget);
    grid->addWidget(c.caption, cs.row, col);
    grid->addWidget(c.widget, cs.row, col + 1, 1, cs.colSpan * 2 - 1);
  }
  // Groups keep their controls together at the top rather than spread over the height.
  for (auto& [id, grid] : groups) grid->setRowStretch(grid->rowCount(), 1);
}

std::optional<QString> LocateResource(const char* name) {
  QString file = QString::fromLocal8Bit(name);
  // A name with a slash is taken as a path as it stands and is not searched for.
  if (file.contains('/')) return QFileInfo::exists(file) ? std::optional(file) : std::nullopt;
  // The installed data directory: the setting, else share/ferrolune beside the program's
  // bin folder (an install moved to another prefix), else the one it was built for.
  const QString exeDir = QCoreApplication::applicationDirPath();
  QStringList dirs = {QDir::currentPath(), exeDir};
  if (qEnvironmentVariableIsSet("FERROLUNE_DATADIR")) {
    // A set variable replaces both installed locations rather than being tried before them.
    dirs << qEnvironmentVariable("FERROLUNE_DATADIR");
  } else {
    dirs << QDir(exeDir).filePath(QStringLiteral("../share/ferrolune")) << QStringLiteral(FERROLUNE_DATADIR);
  }
  for (const QString& dir : dirs) {
    QString candidate = QDir(dir).filePath(file);
    // The first match wins, and a directory that happens to bear the name is passed over.
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  return std::nullopt;
}

// Keeps the reason for EngineStartupError and prints it too. A later failure replaces an earlier
// one.
void StartupFailure(const std::string& why) {
  E().startupError = why;
  std::fprintf(stderr, "ferrolune: %s\n", why.c_str());
}

// --- Qt dialogs -----------------------------------------------------------------------

QWidget* DialogParent() {
  // With a popup open, the dialog must belong to the topmost one to open over that modal window.
  // Otherwise the active window serves, which is null when no window of the program is active.
  if (!E().popups.empty()) {
    if (Panel* p = FindPanel(E().popups.back())) return p->window.get();
  }
  return QApplication::activeWindow();
}

}  // namespace

void ConfigureFileDialog(QFileDialog& dialog, const UserDialogs::FileRequest& r) {
  dialog.setWindowTitle(FromBytes(r.title));
  dialog.setDirectory(QString::fromLocal8Bit(r.defaultDirectory.c_str()));
  // The settings below for hidden actions and name matching are carried out by Qt's own dialog; a
  // platform dialog may ignore them.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const bool save = r.buttonKind == VAL_SAVE_BUTTON;
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Qt's read-only mode takes away creating folders, and with it renaming and deleting.
  if (!r.allowMakeDirectory) dialog.setOption(QFileDialog::ReadOnly);
  // Names match without regard to case, as on the system these files come from.
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  QString fileSpec = QString::fromLocal8Bit(r.defaultFileSpec.c_str());
  QStringList filters;
  if (r.restrictExtension) {
    // The suffix is what follows the last dot: data.bin limits the list to *.bin, and a spec
    // without a suffix falls back to all files. No second filter is offered in the restricted
    // case.
    QString suffix = QFileInfo(fileSpec).suffix();
    filters << (suffix.isEmpty() ? QStringLiteral("All files (*)") : QStringLiteral("*.%1").arg(suffix));
  } else {
    // The list arrives separated by semicolons, while Qt wants spaces within one filter: "*.a;*.b"
    // becomes "*.a *.b". Empty pieces are dropped.
    QStringList patterns = QString::fromLocal8Bit(r.fileTypeList.c_str()).split(';', Qt::SkipEmptyParts);
    if (!patterns.isEmpty()) filters << patterns.join(' ');
    filters << QStringLiteral("All files (*)");
  }
  dialog.setNameFilters(filters);
  // A spec with wildcards is a pattern and not a name, so it is not entered as the chosen file.
  if (!fileSpec.isEmpty() && !fileSpec.contains('*') && !fileSpec.contains('?')) dialog.selectFile(fileSpec);
}

namespace {

class QtDialogs : public UserDialogs {
 public:
  void message(const std::string& title, const std::string& text) override {
    QMessageBox box(QMessageBox::NoIcon, FromBytes(title), FromBytes(text), QMessageBox::Ok,
                    DialogParent());
    box.exec();
  }

  int selectFile(const FileRequest& r, std::string& path) override {
    QFileDialog dialog(DialogParent());
    ConfigureFileDialog(dialog, r);
    // Cancelling returns 0 and leaves the caller's path untouched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return 0;
    // Paths travel in the system's local encoding, unlike titles and messages, which are CP437.
    path = dialog.selectedFiles().first().toLocal8Bit().toStdString();
    return 1;
  }
};

// Chosen anew for each request, so a change made through SetUserDialogs applies from the next
// dialog on.
UserDialogs& Dialogs() {
  static QtDialogs qt;
  return E().dialogs != nullptr ? *E().dialogs : qt;
}

// Collects what Qt says while it starts, so that a failure is told in one line.
std::string gStartupMessages;
// True just while the QApplication constructor runs. The handler stays installed afterwards and
// then passes messages on to the previous one.
bool gStarting = false;
QtMessageHandler gPreviousHandler = nullptr;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
  if (!gStarting) {
    if (gPreviousHandler) gPreviousHandler(type, context, msg);
    return;
  }
  if (type == QtFatalMsg) {
    std::string why = "cannot start the window system";
    if (!gStartupMessages.empty()) why += ": " + gStartupMessages;
    std::fprintf(stderr, "ferrolune: %s\n", why.c_str());
    std::fflush(stderr);
    // Ends the process here, before Qt can abort it on return from a fatal message. No destructors
    // or exit handlers run, hence the flush above.
    std::_Exit(255);
  }
  // Keeps the first message alone; it becomes the detail after the colon if a fatal one follows.
  if (gStartupMessages.empty()) gStartupMessages = msg.toStdString();
}

}  // namespace

// The object stays the caller's and must live as long as it is installed. Passing null brings back
// the Qt dialogs.
void SetUserDialogs(UserDialogs* dialogs) { E().dialogs = dialogs; }

QWidget* ControlWidget(int panel, int control) {
  int err = 0;
  Control* c = FindControl(panel, control, &err);
  return c != nullptr ? c->widget : nullptr;
}

QWidget* PanelWindow(int panel) {
  Panel* p = FindPanel(panel);
  return p != nullptr ? p->window.get() : nullptr;
}

// Returns -1 when no popup is installed, a value that no panel has as its handle.
int ActivePopup() { return E().popups.empty() ? -1 : E().popups.back(); }

}  // namespace ferrolune

using namespace ferrolune;

int InitCVIRTEEx(void* /*instance*/, void* /*reserved1*/, void* /*reserved2*/) {
  // A repeated call succeeds without doing anything. If the host made its own application object,
  // E().app stays null, so CloseCVIRTE will not delete it.
  if (E().app != nullptr || QCoreApplication::instance() != nullptr) return 1;
  // Qt aborts the process when it cannot reach a display; say so plainly instead.
  QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  // An unset platform is treated like xcb. Naming another one, such as offscreen, skips the check.
  if ((platform.isEmpty() || platform.startsWith(QLatin1String("xcb"))) &&
      qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    StartupFailure("no display: DISPLAY is not set (run under xvfb-run, or set QT_QPA_PLATFORM=offscreen)");
    return 0;
  }
  // QApplication keeps references to these for its whole life, so they must outlive this function.
  static int argc = 1;
  static char arg0[] = "ferrolune";
  static char* argv[] = {arg0, nullptr};
  gStarting = true;
  gPreviousHandler = qInstallMessageHandler(StartupMessageHandler);
  E().app = new QApplication(argc, argv);
  gStarting = false;
  // Without this, Qt would end the event loop when the last window closes; here that is left to
  // QuitUserInterface.
  E().app->setQuitOnLastWindowClosed(false);
  QApplication::setApplicationName(QStringLiteral("Ferrolune"));
  return 1;
}

void CloseCVIRTE() {
  // Panels go first because their windows are widgets, which must be destroyed while the
  // QApplication still exists.
  E().panels.clear();
  E().popups.clear();
  delete E().app;
  E().app = nullptr;
}

const std::string& EngineStartupError() { return E().startupError; }

// Must run before LoadPanel, which refuses unknown names and copies the pointers into the
// controls. Registering a name again replaces the entry for later panels, not for those already
// loaded.
void RegisterCallbacks(const CallbackEntry* table, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) E().callbacks[table[i].name] = table[i].function;
}

int LoadPanel(int /*parent*/, const char* resourceFile, int panelNumber) {
  if (QCoreApplication::instance() == nullptr) return kErrNotInitialised;
  auto path = LocateResource(resourceFile != nullptr ? resourceFile : "");
  if (!path) {
    StartupFailure(std::string("resource file \"") + (resourceFile ? resourceFile : "") + "\" not found");
    return kErrResourceFile;
  }
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) {
    StartupFailure("cannot read " + path->toStdString());
    return kErrResourceFile;
  }
  QString why;
  auto defs = ParseResourceFile(file.readAll(), &why);
  if (!defs) {
    StartupFailure(path->toStdString() + ": " + why.toStdString());
    return kErrResourceFile;
  }
  const PanelDef* def = nullptr;
  for (const PanelDef& s : *defs) {
    // The search runs to the end, so if a number occurs twice the last panel wins. The pointer
    // refers into defs, which must therefore live until the window is built.
    if (s.number == panelNumber) def = &s;
  }
  if (def == nullptr) {
    StartupFailure(path->toStdString() + ": no panel " + std::to_string(panelNumber));
    return kErrNoSuchPanel;
  }
  // Every callback name must be one of the program's own before anything is built.
  for (const ControlDef& c : def->controls) {
    // Uses count because operator[] would insert a null entry for the missing name, and the next
    // load would then accept it.
    if (!c.callback.isEmpty() && E().callbacks.count(c.callback.toStdString()) == 0) {
      StartupFailure(path->toStdString() + ": panel " + std::to_string(panelNumber) + " names the callback \"" +
                     c.callback.toStdString() + "\", which the program does not have");
      return kErrUnknownCallback;
    }
  }
  auto panel = std::make_unique<Panel>();
  // Slots are not reused: after handles 1 and 2 are given out and 2 is discarded, the next panel
  // gets 3, so an old handle cannot reach a newer panel.
  panel->handle = static_cast<int>(E().panels.size()) + 1;
  panel->number = panelNumber;
  panel->closeControl = def->closeControl;
  for (const ControlDef& c : def->controls) {
    Control& ctl = panel->controls[c.id];
    ctl.def = c;
    if (!c.callback.isEmpty()) ctl.callback = E().callbacks[c.callback.toStdString()];
  }
  E().panels.push_back(std::move(panel));
  Panel& p = *E().panels.back();
  BuildWindow(p, *def);
  return p.handle;
}

int DiscardPanel(int panel) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return kErrNoSuchPanel;
  // Takes the handle off the popup stack before the panel goes, so ActivePopup does not report a
  // panel that has been destroyed.
  std::erase(E().popups, panel);
  // Empties the slot but keeps it, since erasing it would shift the handles of all later panels.
  E().panels[panel - 1].reset();
  return 0;
}

int DisplayPanel(int panel) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return kErrNoSuchPanel;
  p->window->show();
  p->window->raise();
  return 0;
}

int RunUserInterface() {
  if (QCoreApplication::instance() == nullptr) return kErrNotInitialised;
  // Blocks until QuitUserInterface is called and returns the code given there.
  return QCoreApplication::exec();
}

int QuitUserInterface(int code) {
  QCoreApplication::exit(code);
  return 0;
}

int ProcessSystemEvents() {
  // Handles what is pending; when nothing is, sleeps until an event comes or a short timer
  // fires, so a caller that loops on this while the user decides does not spin a core.
  QTimer wake;
  wake.setSingleShot(true);
  // Limits an idle wait to about 50 milliseconds, so a polling caller gets roughly twenty turns a
  // second.
  wake.start(50);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return 0;
}

int InstallPopup(int panel) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return kErrNoSuchPanel;
  p->popup = true;
  // Set before showing, because Qt applies a change of modality when the window is next shown.
  p->window->setWindowModality(Qt::ApplicationModal);
  p->window->show();
  p->window->raise();
  p->window->activateWindow();
  // Each showing starts on the panel's first control, whatever had the focus last time.
  for (auto& [id, c] : p->controls) {
    // Controls are visited in order of id. Labels take no focus and disabled controls cannot, so
    // both are passed over.
    if (c.widget->focusPolicy() != Qt::NoFocus && c.widget->isEnabled()) {
      c.widget->setFocus(Qt::PopupFocusReason);
      break;
    }
  }
  E().popups.push_back(panel);
  return 0;
}

// Zero removes the topmost popup, any other value all of them; with none installed it still
// returns 0. An entry whose panel no longer exists is simply dropped.
int RemovePopup(int allPopups) {
  auto& stack = E().popups;
  while (!stack.empty()) {
    if (Panel* p = FindPanel(stack.back())) {
      p->window->hide();
      p->window->setWindowModality(Qt::NonModal);
      p->popup = false;
    }
    stack.pop_back();
    if (!allPopups) break;
  }
  return 0;
}

int SetCtrlVal(int panel, int control, int value) {
  int err = 0;
  Control* c = FindControl(panel, control, &err);
  if (c == nullptr) return err;
  if (c->def.type != ValueType::U8 && c->def.type != ValueType::U16) return kErrWrongType;
  // Checked before the cast to the narrower type: with a maximum of 255, a value of 300 is refused
  // instead of wrapping to 44.
  if (value < c->def.min || value > c->def.max) return kErrOutOfRange;
  if (c->def.type == ValueType::U8) c->value = static_cast<uint8_t>(value);
  else c->value = static_cast<uint16_t>(value);
  // Shows the value with signals blocked, so setting it from the program raises no event.
  ShowValue(*c);
  return 0;
}

int SetCtrlVal(int panel, int control, double value) {
  int err = 0;
  Control* c = FindControl(panel, control, &err);
  if (c == nullptr) return err;
  if (c->def.type != ValueType::Double) return kErrWrongType;
  // Written as a negated test so that NaN, which fails every comparison, is refused too.
  if (!(value >= c->def.min && value <= c->def.max)) return kErrOutOfRange;
  c->value = value;
  ShowValue(*c);
  return 0;
}

int SetCtrlVal(int panel, int control, const char* text) {
  int err = 0;
  Control* c = FindControl(panel, control, &err);
  if (c == nullptr) return err;
  if (c->def.type != ValueType::Text) return kErrWrongType;
  if (text == nullptr) return kErrGeneral;
  std::size_t n = std::strlen(text);
  // The length is counted in CP437 bytes, one per character, which matches the limit given to the
  // line edit.
  if (n > static_cast<std::size_t>(c->def.maxLength)) return kErrOutOfRange;
  c->value = std::string(text, n);
  ShowValue(*c);
  return 0;
}

template <typename T>
static int GetNumber(int panel, int control, T* out) {
  int err = 0;
  Control* c = FindControl(panel, control, &err);
  if (c == nullptr) return err;
  if (out == nullptr) return kErrGeneral;
  // This is also the type check: reading a 16-bit control through a uint8_t pointer finds no such
  // alternative, returns kErrWrongType and leaves the output untouched.
  const T* v = std::get_if<T>(&c->value);
  if (v == nullptr) return kErrWrongType;
  *out = *v;
  return 0;
}

int GetCtrlVal(int panel, int control, uint8_t* value) { return GetNumber(panel, control, value); }
int GetCtrlVal(int panel, int control, uint16_t* value) { return GetNumber(panel, control, value); }
int GetCtrlVal(int panel, int control, double* value) { return GetNumber(panel, control, value); }

int GetCtrlVal(int panel, int control, char* text, std::size_t bufferSize) {
  int err = 0;
  Control* c = FindControl(panel, control, &err);
  if (c == nullptr) return err;
  if (c->def.type != ValueType::Text) return kErrWrongType;
  // The buffer must hold the longest permitted text and its terminator, whatever is stored now:
  // with a maxLength of 20, a 20-byte buffer is refused even for a three-letter text.
  if (text == nullptr || bufferSize < static_cast<std::size_t>(c->def.maxLength) + 1) return kErrGeneral;
  const std::string& v = std::get<std::string>(c->value);
  std::memcpy(text, v.data(), v.size());
  text[v.size()] = '\0';
  return 0;
}

int SetCtrlAttribute(int panel, int control, int attribute, int value) {
  int err = 0;
  Control* c = FindControl(panel, control, &err);
  if (c == nullptr) return err;
  if (attribute != ATTR_CTRL_EDITABLE) return kErrBadAttribute;
  const bool editable = value != 0;
  // Text fields and spin boxes become read-only, so their contents can still be selected and
  // copied; buttons and labels are disabled instead.
  if (auto* e = qobject_cast<QLineEdit*>(c->widget)) e->setReadOnly(!editable);
  else if (auto* s = qobject_cast<QAbstractSpinBox*>(c->widget)) s->setReadOnly(!editable);
  else c->widget->setEnabled(editable);
  return 0;
}

int SetCtrlAttribute(int panel, int control, int attribute, const char* text) {
  int err = 0;
  Control* c = FindControl(panel, control, &err);
  if (c == nullptr) return err;
  if (attribute != ATTR_LABEL_TEXT || text == nullptr) return kErrBadAttribute;
  QString label = FromBytes(text);
  // Buttons and labels carry the text themselves; for a field it goes to the caption beside it.
  if (auto* b = qobject_cast<QPushButton*>(c->widget)) b->setText(EscapeMnemonic(label));
  else if (auto* l = qobject_cast<QLabel*>(c->widget)) l->setText(label);
  else if (c->caption != nullptr) c->caption->setText(label);
  return 0;
}

int SetPanelAttribute(int panel, int attribute, const char* text) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return kErrNoSuchPanel;
  if (attribute != ATTR_PANEL_TITLE || text == nullptr) return kErrBadAttribute;
  p->window->setWindowTitle(FromBytes(text));
  return 0;
}

int MessagePopup(const char* title, const char* message) {
  // Null texts become empty ones, since a std::string must not be built from a null pointer.
  Dialogs().message(title ? title : "", message ? message : "");
  return 0;
}

int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList,
                    const char* title, int buttonKind, int restrictDirectory, int restrictExtension,
                    int allowCancel, int allowMakeDirectory, char (&pathName)[kPathBufferSize]) {
  UserDialogs::FileRequest r;
  r.defaultDirectory = defaultDirectory ? defaultDirectory : "";
  r.defaultFileSpec = defaultFileSpec ? defaultFileSpec : "";
  r.fileTypeList = fileTypeList ? fileTypeList : "";
  r.title = title ? title : "";
  r.buttonKind = buttonKind;
  r.restrictDirectory = restrictDirectory;
  r.restrictExtension = restrictExtension;
  r.allowCancel = allowCancel;
  r.allowMakeDirectory = allowMakeDirectory;
  std::string path;
  int result = Dialogs().selectFile(r, path);
  // A negative result is handed on as an error code and zero means no choice; in both cases
  // pathName is left unchanged.
  if (result <= 0) return result < 0 ? result : VAL_NO_FILE_SELECTED;
  // A path that does not fit the buffer is refused, never cut.
  if (path.empty() || path.size() >= kPathBufferSize || path.find('\0') != std::string::npos) return kErrPathTooLong;
  // The extra byte is the terminator, for which the size check above left room.
  std::memcpy(pathName, path.c_str(), path.size() + 1);
  // Tells an existing file from a new one by looking at the disk now, after the dialog has closed.
  return QFileInfo::exists(QString::fromLocal8Bit(pathName)) ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
}
