// SPDX-License-Identifier: MIT
#include "app/compare_window.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/document.h"
#include "app/editor.h"
#include "app/panel_map.h"
#include "core/diff_text.h"
#include "core/image_examine.h"
#include "core/session.h"
#include "engine/engine.h"
#include "engine/hex_view.h"
#include "os/files.h"
#include "os/plain_words.h"
#include "os/whole_file.h"

using namespace ferrolune;
using namespace ferrolune::words;

namespace {

// The other file as it was read when chosen, or why it could not be.
struct OtherFile {
  std::string path;
  std::optional<ExaminedImage> image;  // nothing when it could not be read
  std::string unreadable;              // why, then: "cannot open: No such file or directory"
};

// Read as Open reads a file (the same bound and refusals: a folder, a named pipe or a
// socket is refused without waiting); only read, never written.
OtherFile ReadOther(const std::string& path) {
  OtherFile other;
  other.path = path;
  os::WholeRead read = os::ReadWhole(path.c_str(), kMaxExaminedBytes);
  if (!read.read.opened) {
    other.unreadable = "cannot open: " + os::ErrorText(read.read.error);
  } else if (!read.ok()) {
    other.unreadable = "cannot read: " + os::ErrorText(read.read.error);
  } else {
    const bool cut = read.cut;
    other.image = ExamineImage(std::move(read.bytes), cut);
  }
  return other;
}

// The image in the editor as compared: an understood image's own bytes (with its edits);
// else the bytes the load brought, as far as the buffer holds them.
std::vector<uint8_t> EditorBytes(const EditSession& s) {
  if (s.understood()) return {s.bytes().begin(), s.bytes().end()};
  const long long arrived = s.origin().arrived;
  const std::size_t size =
      arrived >= 0 ? std::min(static_cast<std::size_t>(arrived), static_cast<std::size_t>(kBuffSize))
                   : kBuffSize;
  return {s.image().buff, s.image().buff + size};
}

std::string EditorName(const EditSession& s) {
  return s.origin().source == ImageSource::File ? s.origin().path : s.name();
}

class CompareWindow : public QWidget {
 public:
  CompareWindow() : QWidget(nullptr, Qt::Window) {
    setWindowTitle(QStringLiteral("Compare — Ferrolune"));
    setAttribute(Qt::WA_QuitOnClose, false);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    note_ = new QLabel;
    note_->setWordWrap(true);  // a long path never widens the window
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines_ = new QPlainTextEdit;
    lines_->setReadOnly(true);
    // The arrow keys move a cursor through the lines, as the mouse does.
    lines_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lines_->setLineWrapMode(QPlainTextEdit::NoWrap);
    lines_->setFont(mono);
    hex_ = new HexView;
    key_ = new QLabel;
    key_->setObjectName(QStringLiteral("COMPARE_KEY"));
    key_->setWordWrap(true);
    auto* bytes = new QWidget;
    auto* bytesLayout = new QVBoxLayout(bytes);
    bytesLayout->setContentsMargins(0, 0, 0, 0);
    bytesLayout->addWidget(hex_, 1);
    bytesLayout->addWidget(key_);

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(lines_);
    split->addWidget(bytes);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    split->setSizes({260, 440});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note_);
    layout->addWidget(split, 1);
    PlaceOverPanel(mp, this, 1040, 760);

    // Esc and Ctrl+W close it, as the ROM and bytes window; the main window's keys work here too.
    auto* close = new QAction(this);
    close->setObjectName(QStringLiteral("COMPARE_CLOSE"));
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);
    SharePanelKeys(mp, this);
    connect(lines_, &QPlainTextEdit::cursorPositionChanged, this, [this] { lineChosen(); });
  }

  // Wide enough for the hex view's sixteen columns where the screen has room: at twice the
  // usual scale the placed size would cut them.
  void fitBytes() {
    const int more = hex_->horizontalScrollBar()->maximum();
    if (more <= 0 || screen() == nullptr) return;
    const QRect free = screen()->availableGeometry();
    const int frame = frameGeometry().width() - width();
    resize(std::min(width() + more, free.width() - std::max(frame, 16)), height());
    QRect placed = frameGeometry();
    placed.moveLeft(
        std::clamp(placed.left(), free.left(), std::max(free.left(), free.right() - placed.width())));
    move(placed.topLeft());
  }

  void compareWith(OtherFile other) {
    other_ = std::move(other);
    refresh(true);
  }

  // The image as it is now beside the other file as read: from the top after a load or a
  // new file, where it was after an edit.
  void refresh(bool fromTop) {
    const EditSession& s = Session();
    mine_ = EditorBytes(s);
    hex_->setBytes(mine_.data(), mine_.size());
    if (fromTop) {
      hex_->selectRange(0, 0);
      hex_->verticalScrollBar()->setValue(0);
    }
    if (s.origin().source == ImageSource::None) {
      status_ = "There is no image in the editor to compare.";
      showOutcome("There is no image in the editor to compare with " + other_.path +
                      ". Open a BIOS file, read the adapter ROM or extract an image first.",
                  "", nullptr);
      return;
    }
    const std::string mine = EditorName(s);
    if (!other_.image) {
      // The name alone in the status bar, so that the reason reads whole; the window gives the path.
      status_ = "Cannot compare with " + BaseName(other_.path) + ": " + other_.unreadable + ".";
      showOutcome("Cannot compare with " + other_.path + ": " + other_.unreadable + ".", "", nullptr);
      return;
    }
    const ExaminedImage& theirs = *other_.image;
    const ImageComparison c = CompareImages(ExamineImage(mine_), theirs);
    const ByteDifferences& b = c.diff.bytes;

    const std::size_t fields = c.diff.fields.size();
    const std::string outcome = c.diff.identical() ? std::string("the same, byte for byte")
                                : fields == 0
                                    ? Bytes(b.byteCount) + (b.byteCount == 1 ? " differs" : " differ")
                                    : (fields == 1 ? std::string("1 field") : Count(fields) + " fields") +
                                          " and " + Bytes(b.byteCount) + " differ";
    // Short, so that it reads whole in the status bar; the window names the files.
    status_ = "Compared: " + outcome + ".";
    // The names alone: the lines below give the paths.
    std::string note = BaseName(mine) + " (the image in the editor, " + Bytes(mine_.size()) +
                       (s.understood() && s.hasUnsavedEdits() ? ", with its unsaved edits" : "") +
                       ") beside " + BaseName(other_.path) + " (" + (b.sizeBAtLeast ? "at least " : "") +
                       Bytes(b.sizeB) + ", as read when chosen): " + outcome + ".";
    if (s.missing() > 0)
      note += " " + Bytes(static_cast<std::uint64_t>(s.missing())) +
              " of the image did not arrive and read as 0xFF.";
    if (const long long past = s.origin().arrived - static_cast<long long>(mine_.size());
        s.understood() && s.origin().source == ImageSource::File && past > 0)
      note += " The " + Bytes(static_cast<std::uint64_t>(past)) +
              " its file holds after the image are not compared.";
    if (!theirs.understood()) {
      const NotUnderstoodWords why = WhyNotUnderstood(theirs);
      note += " Not understood: " + other_.path + ": " + (why.detail.empty() ? why.reason : why.detail) + ".";
    }
    showOutcome(note, DiffText(mine, other_.path, c.shown, c.diff, TextStyle{}), &theirs);
    // The lines list the ranges after "---", "+++" and a line a field, three lines each.
    firstRangeLine_ = 2 + static_cast<int>(c.diff.fields.size());
    ranges_.clear();
    for (std::size_t i = 0; i < c.shown.size() && i < kDiffTextRanges; ++i)
      ranges_.push_back(c.shown[i].range);
    if (fromTop && !ranges_.empty()) hex_->selectRange(ranges_.front().offset, ranges_.front().length);
    const std::size_t past = mine_.size() > theirs.file().size() ? mine_.size() - theirs.file().size() : 0;
    std::string key;
    if (b.byteCount == 0 && past == 0) {
      key = "none differs from " + BaseName(other_.path);
    } else if (b.byteCount == 0) {
      key = "red: the " + Bytes(past) + " past the end of " + BaseName(other_.path);
    } else {
      key = "red: the " + Bytes(b.byteCount) +
            (b.byteCount == 1 ? " that differs from " : " that differ from ") + BaseName(other_.path) +
            (past > 0 ? " and the " + Bytes(past) + " past its end" : "");
    }
    key_->setText(QString::fromStdString(Bytes(mine_.size()) + " of the image; " + key));
  }

  // What the last comparison came to, for the status bar.
  const std::string& status() const { return status_; }

  QLabel* note_ = nullptr;
  QPlainTextEdit* lines_ = nullptr;
  HexView* hex_ = nullptr;

 private:
  // The words above, the lines, and the bytes that differ from `theirs` marked; with
  // nothing compared, none.
  void showOutcome(const std::string& note, const std::string& lines, const ExaminedImage* theirs) {
    note_->setText(QString::fromStdString(note));
    ranges_.clear();
    lines_->blockSignals(true);
    lines_->setPlainText(QString::fromStdString(lines));
    lines_->blockSignals(false);
    if (theirs != nullptr) {
      // The image's bytes past the other file's end differ from it too.
      hex_->setBaseline(theirs->file().data(), std::min(theirs->file().size(), mine_.size()),
                        HexView::PastBaseline::Changed);
    } else {
      hex_->setBaseline(nullptr, 0);
      key_->setText(QString::fromStdString(Bytes(mine_.size()) + " of the image; nothing compared"));
    }
  }

  // The cursor on a range's lines selects its bytes.
  void lineChosen() {
    const int line = lines_->textCursor().blockNumber() - firstRangeLine_;
    if (line < 0 || static_cast<std::size_t>(line / 3) >= ranges_.size()) return;
    const ByteRange& r = ranges_[static_cast<std::size_t>(line / 3)];
    hex_->selectRange(r.offset, r.length);
  }

  OtherFile other_;
  std::vector<uint8_t> mine_;      // the bytes the hex view shows
  std::vector<ByteRange> ranges_;  // those the lines list
  int firstRangeLine_ = 0;
  QLabel* key_ = nullptr;
  std::string status_;
};

QPointer<CompareWindow>& Window() {
  static QPointer<CompareWindow> window;
  return window;
}

}  // namespace

void CompareViewFollow() {
  // A closed window compares again when it is next opened, with the file chosen then.
  if (Window() && Window()->isVisible()) Window()->refresh(false);
}

int CompareWithFile(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  if (Session().origin().source == ImageSource::None) {
    const std::string text =
        "There is no image to compare: open a BIOS file, read the adapter ROM or extract an image first.";
    ShowStatus(text);
    MessagePopup("", text.c_str());
    return 0;
  }
  // Its own path buffer: the other file is not the image's, and Open's last path stays.
  char path[kPathBufferSize] = {};
  const int chosen =
      FileSelectPopup("", "*.bin", "*.bin;*.rom", "Compare with file", VAL_LOAD_BUTTON, 0, 0, 1, 0, path);
  if (chosen != VAL_EXISTING_FILE_SELECTED) return 0;
  if (!Window()) {
    Window() = new CompareWindow;
    // The window outlives no event loop: it goes when the program's loop ends.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, Window(), [] { delete Window().data(); });
  }
  Window()->compareWith(ReadOther(path));
  ShowStatus(Window()->status());
  Window()->show();
  Window()->fitBytes();
  // Once the dialog has gone and the main window has been given the focus back.
  QTimer::singleShot(0, Window(), [] {
    Window()->raise();
    Window()->activateWindow();
  });
  return 0;
}

QWidget* CompareViewWindow() { return Window(); }
HexView* CompareViewHex() { return Window() ? Window()->hex_ : nullptr; }
QString CompareViewText() { return Window() ? Window()->lines_->toPlainText() : QString(); }
QString CompareViewNote() { return Window() ? Window()->note_->text() : QString(); }

void DiscardCompareView() {
  delete Window().data();
  Window() = nullptr;
}
