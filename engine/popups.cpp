// SPDX-License-Identifier: MIT
// Popups, message boxes, file dialogs and waiting for the user.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_internal.h"

namespace ferrolune {
namespace engine {

QWidget* DialogParent() {
  if (!E().popups.empty()) {
    if (Panel* p = FindPanel(E().popups.back())) return Window(*p);
  }
  // Over the window the user is in (another window of the program, such as the ROM and bytes
  // window, when it is active), else over the main panel: the focus comes back where it was.
  if (QWidget* active = QApplication::activeWindow();
      active != nullptr && active->isVisible() && qobject_cast<QDialog*>(active) == nullptr)
    return active;
  if (Panel* p = FindPanel(E().shown); p != nullptr && Window(*p)->isVisible()) return Window(*p);
  return QApplication::activeWindow();
}

void ReturnFocus(QWidget* window) {
  if (window == nullptr || !window->isVisible()) return;
  window->raise();
  window->activateWindow();
}

namespace {

// Keeps a dialog centred on the window it belongs to while it is up, within that window's
// screen: when it shows or takes its size, and when that window moves or changes size under
// it. At start-up the window system may place the main window only after a popup about the
// file named on the command line has been put over where the window was going to be.
class CentredOn : public QObject {
 public:
  CentredOn(QWidget* dialog, QWidget* under) : QObject(dialog), dialog_(dialog), under_(under) {
    if (under_ == nullptr || under_ == dialog_) return;
    dialog_->installEventFilter(this);
    under_->installEventFilter(this);
  }
  ~CentredOn() override {
    if (under_ != nullptr) under_->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type t = event->type();
    if ((watched == dialog_ && (t == QEvent::Show || (t == QEvent::Resize && dialog_->isVisible()))) ||
        (watched == under_ && (t == QEvent::Move || t == QEvent::Resize) && dialog_->isVisible()))
      centre();
    return false;
  }

 private:
  void centre() {
    const QRect frame = dialog_->frameGeometry();
    QRect to(QPoint(0, 0), frame.size());
    to.moveCenter(under_->frameGeometry().center());
    if (const QScreen* screen = under_->screen()) {
      const QRect room = screen->availableGeometry();
      to.moveLeft(std::max(room.left(), std::min(to.left(), room.right() - to.width() + 1)));
      to.moveTop(std::max(room.top(), std::min(to.top(), room.bottom() - to.height() + 1)));
    }
    if (to.topLeft() != frame.topLeft()) dialog_->move(to.topLeft());
  }

  QWidget* dialog_;
  QPointer<QWidget> under_;
};

class QtDialogs : public UserDialogs {
 public:
  void message(const std::string& title, const std::string& text) override {
    QWidget* parent = DialogParent();
    const QString words = QString::fromStdString(text);
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), words, QMessageBox::Ok, parent);
    new CentredOn(&box, parent);
    // A text taller than the screen would put OK below it: such a text scrolls instead.
    QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    const QSize room = screen->availableSize() * 9 / 10;
    const int textHeight =
        box.fontMetrics().boundingRect(QRect(0, 0, 420, 100000), Qt::TextWordWrap, words).height();
    if (textHeight + 120 > room.height()) {
      QDialog dialog(parent);
      new CentredOn(&dialog, parent);
      dialog.setWindowTitle(QString::fromStdString(title));
      auto* layout = new QVBoxLayout(&dialog);
      auto* scroll = new QScrollArea;
      auto* label = new QLabel(words);
      label->setWordWrap(true);
      label->setTextInteractionFlags(Qt::TextSelectableByMouse);
      label->setContentsMargins(8, 8, 8, 8);
      scroll->setWidget(label);
      scroll->setWidgetResizable(true);
      scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      layout->addWidget(scroll, 1);
      auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
      QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
      buttons->button(QDialogButtonBox::Ok)->setDefault(true);
      layout->addWidget(buttons);
      dialog.resize(QSize(std::min(room.width(), 560), room.height()) - QSize(16, 48));
      dialog.exec();
    } else {
      box.exec();
    }
    ReturnFocus(parent);
  }

  int selectFile(const FileRequest& r, std::string& path) override {
    QWidget* parent = DialogParent();
    QFileDialog dialog(parent);
    new CentredOn(&dialog, parent);
    ConfigureFileDialog(dialog, r);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    ReturnFocus(parent);
    if (!chosen) return 0;
    path = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
    return 1;
  }

  int saveChanges(const std::string& title, const std::string& text) override {
    QWidget* parent = DialogParent();
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    new CentredOn(&box, parent);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    // Each answer has its letter: Alt+S, Alt+D, Alt+C.
    box.button(QMessageBox::Save)->setText(QStringLiteral("&Save"));
    box.button(QMessageBox::Discard)->setText(QStringLiteral("&Discard"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
    const int answer = box.exec();
    ReturnFocus(parent);
    if (answer == QMessageBox::Save) return VAL_SAVE_CHANGES;
    if (answer == QMessageBox::Discard) return VAL_DISCARD_CHANGES;
    return VAL_KEEP_EDITING;
  }

  int confirm(const std::string& title, const std::string& text, const std::string& yes) override {
    QWidget* parent = DialogParent();
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::NoButton, parent);
    new CentredOn(&box, parent);
    QPushButton* action = box.addButton(QString::fromStdString(yes), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    ReturnFocus(parent);
    return box.clickedButton() == action ? 1 : 0;
  }

  int chooseItem(const std::string& title, const std::string& text,
                 const std::vector<std::string>& items) override {
    QWidget* parent = DialogParent();
    QDialog dialog(parent);
    new CentredOn(&dialog, parent);
    dialog.setWindowTitle(QString::fromStdString(title));
    auto* layout = new QVBoxLayout(&dialog);
    if (!text.empty()) layout->addWidget(new QLabel(QString::fromStdString(text), &dialog));
    auto* list = new QListWidget(&dialog);
    list->setTextElideMode(Qt::ElideNone);
    list->setWordWrap(false);
    for (const std::string& item : items) list->addItem(QString::fromStdString(item));
    list->setCurrentRow(0);
    // As wide as the longest entry and as tall as all of them, so none is cut; only a list
    // taller than two thirds of the screen scrolls.
    int rows = 2 * list->frameWidth();
    for (int i = 0; i < list->count(); ++i) rows += list->sizeHintForRow(i);
    int height = rows;
    int width = list->sizeHintForColumn(0) + 2 * list->frameWidth() + 2 * list->spacing() + 4;
    if (const QScreen* screen = parent != nullptr ? parent->screen() : QApplication::primaryScreen()) {
      height = std::min(rows, screen->availableSize().height() * 2 / 3);
    }
    if (height < rows) width += list->verticalScrollBar()->sizeHint().width();
    list->setMinimumWidth(width);
    list->setFixedHeight(height);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    list->setFocus();
    const bool chosen = dialog.exec() == QDialog::Accepted;
    const int row = list->currentRow();
    ReturnFocus(parent);
    return chosen ? row : -1;
  }

  bool waiting(const std::string& text, long long) override {
    if (!wait_) {
      QWidget* parent = DialogParent();
      wait_ = std::make_unique<QProgressDialog>(QString::fromStdString(text), QStringLiteral("Cancel"), 0, 0,
                                                parent);
      new CentredOn(wait_.get(), parent);
      wait_->setWindowTitle(QStringLiteral("Waiting"));
      wait_->setWindowModality(Qt::WindowModal);
      wait_->setMinimumDuration(0);
      wait_->setAutoReset(false);
      wait_->setAutoClose(false);
      wait_->show();
    }
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    return !wait_->wasCanceled();
  }
  void doneWaiting() override {
    if (!wait_) return;
    QWidget* parent = wait_->parentWidget();
    wait_.reset();
    ReturnFocus(parent);
  }

 private:
  std::unique_ptr<QProgressDialog> wait_;
};

UserDialogs& Dialogs() {
  static QtDialogs qt;
  return E().dialogs != nullptr ? *E().dialogs : qt;
}

}  // namespace
}  // namespace engine

using namespace engine;

namespace {

// Icons and types by name alone: the usual provider opens a file whose name says nothing
// and reads it to guess its type, and a device (/proc/kmsg) would keep the dialog waiting
// and lose what it read.
class NameOnlyIcons : public QFileIconProvider {
 public:
  QIcon icon(const QFileInfo& info) const override {
    return QFileIconProvider::icon(info.isDir() ? QFileIconProvider::Folder : QFileIconProvider::File);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QStringLiteral("Folder");
    if (!info.isFile()) return QStringLiteral("Special file");
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" file");
  }
};

}  // namespace

void ConfigureFileDialog(QFileDialog& dialog, const UserDialogs::FileRequest& r) {
  static NameOnlyIcons icons;
  dialog.setIconProvider(&icons);
  dialog.setWindowTitle(QString::fromStdString(r.title));
  // Where it opens: the folder given, or the folder of the file given with that file's
  // name filled in; with nothing usable given, the folder of the last choice in any file
  // dialog, else the home folder.
  const QString given = QFile::decodeName(r.defaultDirectory.c_str());
  QString folder, name;
  const QFileInfo info(given);
  if (!given.isEmpty() && info.isDir()) {
    folder = info.absoluteFilePath();
  } else if (!given.isEmpty() && !given.endsWith('/') && info.absoluteDir().exists()) {
    folder = info.absolutePath();
    name = info.fileName();
  } else if (!E().lastFolder.isEmpty() && QFileInfo(E().lastFolder).isDir()) {
    folder = E().lastFolder;
  } else {
    folder = QDir::homePath();
  }
  dialog.setDirectory(folder);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const bool save = r.buttonKind == VAL_SAVE_BUTTON;
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!r.allowMakeDirectory) dialog.setOption(QFileDialog::ReadOnly);
  // Names match without regard to case, as on the system these files come from.
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  QString pattern = QString::fromLocal8Bit(r.defaultPattern.c_str());
  QStringList filters;
  if (r.restrictExtension) {
    QString suffix = QFileInfo(pattern).suffix();
    filters << (suffix.isEmpty() ? QStringLiteral("All files (*)") : QStringLiteral("*.%1").arg(suffix));
  } else {
    QStringList patterns = QString::fromLocal8Bit(r.fileTypeList.c_str()).split(';', Qt::SkipEmptyParts);
    if (!patterns.isEmpty()) filters << patterns.join(' ');
    filters << QStringLiteral("All files (*)");
  }
  dialog.setNameFilters(filters);
  if (name.isEmpty() && !pattern.contains('*') && !pattern.contains('?')) name = pattern;
  // The name goes into the name field only: a file selected in the list would win over a
  // name typed before the folder has been read.
  if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      edit != nullptr && !name.isEmpty())
    edit->setText(name);
  else if (!name.isEmpty())
    dialog.selectFile(name);
  // A dialog larger than the screen could not be used (at twice the scale, say).
  if (const QScreen* screen = dialog.screen())
    dialog.resize(dialog.sizeHint().boundedTo(screen->availableSize() * 9 / 10));
}

void SetUserDialogs(UserDialogs* dialogs) { E().dialogs = dialogs; }

int ActivePopup() { return E().popups.empty() ? -1 : E().popups.back(); }

}  // namespace ferrolune

using namespace ferrolune;
using namespace ferrolune::engine;

int ProcessSystemEvents() {
  // Handles what is pending; when nothing is, sleeps until an event comes. A caller that
  // loops on this while the user decides (the chooser) tests its condition after each
  // event, since only an event's callback can change it, and costs nothing in between.
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return 0;
}

int InstallPopup(int panel) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return kErrNoSuchPanel;
  p->popup = true;
  QWidget* w = Window(*p);
  if (QWidget* under = DialogParent(); under != nullptr && under != w) {
    // Over the window it belongs to, not wherever the window system puts a new window.
    w->adjustSize();
    // Centred on the window it is shown over this time.
    const QObjectList children = w->children();
    for (QObject* child : children)
      if (auto* centred = dynamic_cast<CentredOn*>(child)) delete centred;
    new CentredOn(w, under);
  }
  w->setWindowModality(Qt::ApplicationModal);
  w->setAttribute(Qt::WA_KeyboardFocusChange);  // the focus shows, as after Tab
  w->show();
  w->raise();
  w->activateWindow();
  // Showing and activating may clear it: once they are over, the focus shows again.
  QTimer::singleShot(0, w, [w] {
    w->setAttribute(Qt::WA_KeyboardFocusChange);
    w->update();
  });
  // Each showing starts on the panel's first control, whatever had the focus last time,
  // with the focus shown as the keyboard's (Enter presses it).
  for (auto& [id, c] : p->controls) {
    if (c.widget->focusPolicy() != Qt::NoFocus && c.widget->isEnabled()) {
      c.widget->setFocus(Qt::TabFocusReason);
      break;
    }
  }
  E().popups.push_back(panel);
  return 0;
}

int RemovePopup(int allPopups) {
  auto& stack = E().popups;
  while (!stack.empty()) {
    if (Panel* p = FindPanel(stack.back())) {
      Window(*p)->hide();
      Window(*p)->setWindowModality(Qt::NonModal);
      p->popup = false;
    }
    stack.pop_back();
    if (!allPopups) break;
  }
  ReturnFocus(DialogParent());
  return 0;
}

int MessagePopup(const char* title, const char* message) {
  Dialogs().message(title ? title : "", message ? message : "");
  return 0;
}

int SetFileDialogFolder(const char* folder) {
  if (folder == nullptr) return kErrGeneral;
  E().lastFolder = QFile::decodeName(folder);
  return 0;
}

int SaveChangesPopup(const char* title, const char* message) {
  return Dialogs().saveChanges(title ? title : "", message ? message : "");
}

int ConfirmPopup(const char* title, const char* message, const char* yesButton) {
  return Dialogs().confirm(title ? title : "", message ? message : "", yesButton ? yesButton : "OK") == 1 ? 1
                                                                                                          : 0;
}

int WaitingPopup(const char* message, long long waitedMs) {
  return Dialogs().waiting(message ? message : "", waitedMs) ? 1 : 0;
}

void WaitingPopupDone() { Dialogs().doneWaiting(); }

int ChoicePopup(const char* title, const char* message, const char* const* items, int count) {
  if (items == nullptr || count <= 0) return -1;
  std::vector<std::string> entries;
  for (int i = 0; i < count; ++i) entries.emplace_back(items[i] != nullptr ? items[i] : "");
  const int chosen = Dialogs().chooseItem(title ? title : "", message ? message : "", entries);
  return chosen >= 0 && chosen < count ? chosen : -1;
}

int FileSelectPopup(const char* defaultDirectory, const char* defaultPattern, const char* fileTypeList,
                    const char* title, int buttonKind, int restrictDirectory, int restrictExtension,
                    int allowCancel, int allowMakeDirectory, char (&pathName)[kPathBufferSize]) {
  UserDialogs::FileRequest r;
  r.defaultDirectory = defaultDirectory ? defaultDirectory : "";
  r.defaultPattern = defaultPattern ? defaultPattern : "";
  r.fileTypeList = fileTypeList ? fileTypeList : "";
  r.title = title ? title : "";
  r.buttonKind = buttonKind;
  r.restrictDirectory = restrictDirectory;
  r.restrictExtension = restrictExtension;
  r.allowCancel = allowCancel;
  r.allowMakeDirectory = allowMakeDirectory;
  std::string path;
  int result = Dialogs().selectFile(r, path);
  if (result <= 0) return result < 0 ? result : VAL_NO_FILE_SELECTED;
  // A path that does not fit the buffer is refused, never cut.
  if (path.empty() || path.size() >= kPathBufferSize || path.find('\0') != std::string::npos)
    return kErrPathTooLong;
  std::memcpy(pathName, path.c_str(), path.size() + 1);
  E().lastFolder = QFileInfo(QFile::decodeName(pathName)).absolutePath();
  return QFileInfo::exists(QString::fromLocal8Bit(pathName)) ? VAL_EXISTING_FILE_SELECTED
                                                             : VAL_NEW_FILE_SELECTED;
}
