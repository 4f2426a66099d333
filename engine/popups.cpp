// Popups, message boxes, file dialogs and waiting for the user.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <cstring>

#include "engine/engine_internal.h"

namespace ferrolune {
namespace engine {
namespace {

QWidget* DialogParent() {
  if (!E().popups.empty()) {
    if (Panel* p = FindPanel(E().popups.back())) return Window(*p);
  }
  return QApplication::activeWindow();
}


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
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return 0;
    path = dialog.selectedFiles().first().toLocal8Bit().toStdString();
    return 1;
  }
};

UserDialogs& Dialogs() {
  static QtDialogs qt;
  return E().dialogs != nullptr ? *E().dialogs : qt;
}


}  // namespace
}  // namespace engine

using namespace engine;

void ConfigureFileDialog(QFileDialog& dialog, const UserDialogs::FileRequest& r) {
  dialog.setWindowTitle(FromBytes(r.title));
  dialog.setDirectory(QString::fromLocal8Bit(r.defaultDirectory.c_str()));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const bool save = r.buttonKind == VAL_SAVE_BUTTON;
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!r.allowMakeDirectory) dialog.setOption(QFileDialog::ReadOnly);
  // Names match without regard to case, as on the system these files come from.
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  QString fileSpec = QString::fromLocal8Bit(r.defaultFileSpec.c_str());
  QStringList filters;
  if (r.restrictExtension) {
    QString suffix = QFileInfo(fileSpec).suffix();
    filters << (suffix.isEmpty() ? QStringLiteral("All files (*)") : QStringLiteral("*.%1").arg(suffix));
  } else {
    QStringList patterns = QString::fromLocal8Bit(r.fileTypeList.c_str()).split(';', Qt::SkipEmptyParts);
    if (!patterns.isEmpty()) filters << patterns.join(' ');
    filters << QStringLiteral("All files (*)");
  }
  dialog.setNameFilters(filters);
  if (!fileSpec.isEmpty() && !fileSpec.contains('*') && !fileSpec.contains('?')) dialog.selectFile(fileSpec);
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
  Window(*p)->setWindowModality(Qt::ApplicationModal);
  Window(*p)->show();
  Window(*p)->raise();
  Window(*p)->activateWindow();
  // Each showing starts on the panel's first control, whatever had the focus last time.
  for (auto& [id, c] : p->controls) {
    if (c.widget->focusPolicy() != Qt::NoFocus && c.widget->isEnabled()) {
      c.widget->setFocus(Qt::PopupFocusReason);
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
  return 0;
}

int MessagePopup(const char* title, const char* message) {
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
  if (result <= 0) return result < 0 ? result : VAL_NO_FILE_SELECTED;
  // A path that does not fit the buffer is refused, never cut.
  if (path.empty() || path.size() >= kPathBufferSize || path.find('\0') != std::string::npos) return kErrPathTooLong;
  std::memcpy(pathName, path.c_str(), path.size() + 1);
  return QFileInfo::exists(QString::fromLocal8Bit(pathName)) ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
}
