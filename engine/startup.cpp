// SPDX-License-Identifier: MIT
// Start-up, the resource file and the event loop.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "engine/engine_internal.h"

#ifndef FERROLUNE_DATADIR
#define FERROLUNE_DATADIR "/usr/local/share/ferrolune"
#endif

namespace ferrolune::engine {

void StartupFailure(const std::string& why) {
  E().startupError = why;
  std::fprintf(stderr, "ferrolune: %s\n", why.c_str());
}

namespace {

std::optional<QString> LocateResource(const char* name) {
  QString file = QString::fromLocal8Bit(name);
  if (file.contains('/')) return QFileInfo::exists(file) ? std::optional(file) : std::nullopt;
  // Beside the program, then the installed data directory: the setting, else share/ferrolune
  // beside the program's bin folder (an install moved to another prefix), else the one it was
  // built for. Never the current directory: a file there must not change what the buttons do.
  const QString exeDir = QCoreApplication::applicationDirPath();
  QStringList dirs = {exeDir};
  if (qEnvironmentVariableIsSet("FERROLUNE_DATADIR")) {
    dirs << qEnvironmentVariable("FERROLUNE_DATADIR");
  } else {
    dirs << QDir(exeDir).filePath(QStringLiteral("../share/ferrolune")) << QStringLiteral(FERROLUNE_DATADIR);
  }
  for (const QString& dir : dirs) {
    QString candidate = QDir(dir).filePath(file);
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  return std::nullopt;
}

// Without a window manager no window gets the keyboard by itself: a dialog (the program's,
// or one Qt opens inside a file dialog) takes it when it opens and gives it back to the
// window under it when it closes.
class DialogFocus : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Show && e->type() != QEvent::Hide) return false;
    auto* dialog = qobject_cast<QDialog*>(o);
    if (dialog == nullptr || !dialog->isWindow()) return false;
    QWidget* to = dialog;
    if (e->type() == QEvent::Hide)
      to = dialog->parentWidget() != nullptr ? dialog->parentWidget()->window() : nullptr;
    if (to == nullptr) return false;
    QTimer::singleShot(0, to, [to] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!to->isVisible() || (modal != nullptr && modal != to)) return;
      to->raise();
      to->activateWindow();
    });
    return false;
  }
};

std::string gStartupMessages;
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
    std::_Exit(255);
  }
  if (gStartupMessages.empty()) gStartupMessages = msg.toStdString();
}

}  // namespace
}  // namespace ferrolune::engine

namespace ferrolune {

// Qt's accessibility bridge asks for the session bus at start-up. Where the session has
// none, the bus library starts a bus daemon of its own, which stays after the program has
// ended; an address that names no bus makes it give up instead.
const char* SessionBusGuard(const char* address, const char* runtimeDir) {
  if (address != nullptr && address[0] != '\0') return nullptr;
  if (runtimeDir != nullptr && runtimeDir[0] != '\0' && QFileInfo::exists(QDir(runtimeDir).filePath("bus")))
    return nullptr;
  return "disabled:";
}

}  // namespace ferrolune

using namespace ferrolune;
using namespace ferrolune::engine;

int InitCVIRTEEx(void* /*instance*/, void* /*reserved1*/, void* /*reserved2*/) {
  if (E().app != nullptr || QCoreApplication::instance() != nullptr) return 1;
  // Qt aborts the process when it cannot reach a display; say so plainly instead.
  QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  if ((platform.isEmpty() || platform.startsWith(QLatin1String("xcb"))) &&
      qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    StartupFailure("no display: DISPLAY is not set (run under xvfb-run, or set QT_QPA_PLATFORM=offscreen)");
    return 0;
  }
  static int argc = 1;
  static char arg0[] = "ferrolune";
  static char* argv[] = {arg0, nullptr};
  if (const char* bus =
          SessionBusGuard(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR")))
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
  gStarting = true;
  gPreviousHandler = qInstallMessageHandler(StartupMessageHandler);
  E().app = new QApplication(argc, argv);
  gStarting = false;
  E().app->setQuitOnLastWindowClosed(false);
  E().app->installEventFilter(new DialogFocus(E().app));
  QApplication::setApplicationName(QStringLiteral("Ferrolune"));
  return 1;
}

void CloseCVIRTE() {
  E().panels.clear();
  E().popups.clear();
  delete E().app;
  E().app = nullptr;
}

const std::string& EngineStartupError() { return E().startupError; }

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
    if (s.number == panelNumber) def = &s;
  }
  if (def == nullptr) {
    StartupFailure(path->toStdString() + ": no panel " + std::to_string(panelNumber));
    return kErrNoSuchPanel;
  }
  // Every callback name must be one of the program's own before anything is built.
  std::vector<QString> names;
  for (const ControlDef& c : def->controls) names.push_back(c.callback);
  for (const MenuDef& m : def->menus)
    for (const MenuItemDef& item : m.items) names.push_back(item.callback);
  names.push_back(def->dropCallback);
  for (const QString& name : names) {
    if (!name.isEmpty() && E().callbacks.count(name.toStdString()) == 0) {
      StartupFailure(path->toStdString() + ": panel " + std::to_string(panelNumber) +
                     " names the callback \"" + name.toStdString() + "\", which the program does not have");
      return kErrUnknownCallback;
    }
  }
  auto panel = std::make_unique<Panel>();
  panel->handle = static_cast<int>(E().panels.size()) + 1;
  panel->number = panelNumber;
  panel->closeControl = def->closeControl;
  for (const ControlDef& c : def->controls) {
    Control& ctl = panel->controls[c.id];
    ctl.def = c;
    if (!c.callback.isEmpty()) ctl.callback = E().callbacks[c.callback.toStdString()];
  }
  for (const MenuDef& m : def->menus) {
    for (const MenuItemDef& item : m.items) {
      if (!item.callback.isEmpty())
        panel->menuItems[item.id].callback = E().callbacks[item.callback.toStdString()];
    }
  }
  if (!def->dropCallback.isEmpty()) panel->dropCallback = E().callbacks[def->dropCallback.toStdString()];
  E().panels.push_back(std::move(panel));
  Panel& p = *E().panels.back();
  BuildWindow(p, *def);
  return p.handle;
}

int DiscardPanel(int panel) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return kErrNoSuchPanel;
  std::erase(E().popups, panel);
  E().panels[panel - 1].reset();
  return 0;
}

int DisplayPanel(int panel) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return kErrNoSuchPanel;
  E().shown = panel;
  QWidget* w = Window(*p);
  if (!w->isVisible()) {
    // A window as large as its contents want, but never larger than the screen.
    if (QScreen* screen = w->screen()) {
      const QSize room = screen->availableSize();
      w->resize(w->sizeHint().boundedTo(room - QSize(0, 40)));
    }
    // No field takes more height than its own: the window grows only in width, where the
    // fields that hold long texts take the room, and never shows an empty band below them.
    w->setMaximumHeight(w->sizeHint().height());
  }
  w->show();
  w->raise();
  // Asked for, the keyboard comes here also where no window manager hands it out.
  w->activateWindow();
  return 0;
}

int RunUserInterface() {
  if (QCoreApplication::instance() == nullptr) return kErrNotInitialised;
  return QCoreApplication::exec();
}

int QuitUserInterface(int code) {
  QCoreApplication::exit(code);
  return 0;
}
