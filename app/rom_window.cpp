// SPDX-License-Identifier: MIT
#include "app/rom_window.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/editor.h"
#include "app/image_state.h"
#include "app/panel_map.h"
#include "core/image_examine.h"
#include "core/rom_text.h"
#include "engine/engine.h"
#include "engine/hex_view.h"
#include "os/plain_words.h"

using namespace ferrolune;
using namespace ferrolune::words;

namespace {

constexpr int kOffsetRole = Qt::UserRole;
constexpr int kLengthRole = Qt::UserRole + 1;

// buff as the last load left it: what the hex view compares with. The session keeps it
// whether or not the window is open, so that the edits made before it was opened are marked.
const std::vector<uint8_t>& LoadedBytes() { return Session().loadedBytes(); }

// How many bytes of buff the window looks at: the image's own length once it is understood,
// else the whole buffer, so that nothing a rejected load brought is hidden.
std::size_t ShownSize() {
  if (ImageDecoded && bufsize > 0 && bufsize <= kBuffSize) return static_cast<std::size_t>(bufsize);
  return kBuffSize;
}

// The ROM section: what the window looks at, the fields read only (read from fixed offsets,
// the RIVA TNT's PLL clocks), then the report `ferrolune-cli info` prints, in its words.
std::string RomText(const ExaminedImage& in, std::size_t shown) {
  std::string text = CaptionLine(
      "Looked at", in.understood()
                       ? "the image, " + Bytes(shown) + "; its fields are listed beside the bytes"
                       : "the whole buffer, " + Bytes(shown) + " (0xFF past what the load brought)");
  text += UnverifiedLine(in);
  text += PllClockLines(in);
  return text + RomReportText(in, TextStyle{});
}

class RomWindow : public QWidget {
 public:
  RomWindow() : QWidget(nullptr, Qt::Window) {
    setWindowTitle(QStringLiteral("ROM and bytes — Ferrolune"));
    setAttribute(Qt::WA_QuitOnClose, false);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    auto* romBox = new QGroupBox(QStringLiteral("ROM"));
    rom_ = new QPlainTextEdit;
    rom_->setReadOnly(true);
    rom_->setLineWrapMode(QPlainTextEdit::NoWrap);
    rom_->setFont(mono);
    (new QVBoxLayout(romBox))->addWidget(rom_);

    auto* bytesBox = new QGroupBox(QStringLiteral("Bytes"));
    hex_ = new HexView;
    summary_ = new QLabel;
    summary_->setWordWrap(true);  // a long summary never widens the window
    auto* bytesLayout = new QVBoxLayout(bytesBox);
    bytesLayout->addWidget(hex_, 1);
    bytesLayout->addWidget(summary_);

    auto* fieldsBox = new QGroupBox(QStringLiteral("Fields"));
    fields_ = new QListWidget;
    fields_->setFont(mono);
    fields_->setToolTip(QStringLiteral("Choose a field to select its bytes"));
    (new QVBoxLayout(fieldsBox))->addWidget(fields_);

    auto* lower = new QSplitter(Qt::Horizontal);
    lower->addWidget(bytesBox);
    lower->addWidget(fieldsBox);
    lower->setStretchFactor(0, 3);
    lower->setStretchFactor(1, 1);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(romBox);
    split->addWidget(lower);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    split->setSizes({240, 460});
    lower->setSizes({640, 340});
    (new QVBoxLayout(this))->addWidget(split);
    // As large as suits the bytes, on the main window's screen and never beyond it.
    PlaceOverPanel(mp, this, 1040, 760);

    // Esc and Ctrl+W close it; the main window's keys work here too.
    auto* close = new QAction(this);
    close->setObjectName(QStringLiteral("ROMVIEW_CLOSE"));
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);
    SharePanelKeys(mp, this);

    connect(fields_, &QListWidget::currentRowChanged, this, [this](int row) { selectField(row); });
    connect(hex_, &HexView::byteClicked, this, [this](std::size_t offset) { clicked(offset); });
  }

  // Everything again from buff: after a load (from the top, nothing chosen), and after an
  // edit (the checksum moved too; the chosen field and the place stay).
  void refresh(bool newImage) {
    const std::size_t shown = ShownSize();
    const ExaminedImage in = ExamineImage(std::vector<uint8_t>(buff, buff + shown));
    rom_->setPlainText(QString::fromStdString(RomText(in, shown)));

    std::vector<HexView::Span> spans;
    const int row = newImage ? -1 : fields_->currentRow();
    fields_->blockSignals(true);
    fields_->clear();
    // In the order of the bytes, so the list reads down the image as the view does.
    std::vector<FieldSpan> located = LocatedFields(in);
    std::stable_sort(located.begin(), located.end(),
                     [](const FieldSpan& a, const FieldSpan& b) { return a.offset < b.offset; });
    for (std::size_t i = 0; i < located.size(); ++i) {
      const FieldSpan& f = located[i];
      // The same bytes as the same kind of field (the checksum byte the editor restores is
      // image 1's own): listed once.
      const bool again = std::any_of(
          located.begin(), located.begin() + static_cast<std::ptrdiff_t>(i), [&f](const FieldSpan& e) {
            return std::string_view(e.key) == f.key && e.offset == f.offset && e.length == f.length;
          });
      if (again) continue;
      const std::string where =
          f.length > 1 ? Hex(f.offset, 4) + "–" + Hex(f.offset + f.length - 1, 4) : Hex(f.offset, 4);
      std::string name = f.name;
      if (f.image > 0) name += " (image " + std::to_string(f.image) + ")";
      auto* item = new QListWidgetItem(QString::fromStdString(where + "  " + name), fields_);
      item->setData(kOffsetRole, static_cast<qulonglong>(f.offset));
      item->setData(kLengthRole, static_cast<qulonglong>(f.length));
      item->setToolTip(QString::fromStdString(std::string(f.key) + ", " + Bytes(f.length)));
      spans.push_back({f.offset, f.length, QString::fromStdString(name)});
    }
    if (row >= 0 && row < fields_->count()) fields_->setCurrentRow(row);
    fields_->blockSignals(false);

    hex_->setBytes(buff, shown);
    if (newImage) {
      hex_->selectRange(0, 0);
      hex_->verticalScrollBar()->setValue(0);
    }
    const std::vector<uint8_t>& loaded = LoadedBytes();
    hex_->setBaseline(loaded.data(), std::min(loaded.size(), shown));
    hex_->setSpans(std::move(spans));
    std::size_t changed = 0;
    for (std::size_t i = 0; i < shown && i < loaded.size(); ++i) changed += loaded[i] != buff[i] ? 1 : 0;
    summary_->setText(
        QString::fromStdString(Bytes(shown) + (in.understood() ? " of the image" : " of the buffer") + "; " +
                               (changed == 0 ? std::string("nothing changed since the load")
                                             : Bytes(changed) + " changed since the load (red)") +
                               "; shaded: located fields"));
  }

  QPlainTextEdit* rom_ = nullptr;
  HexView* hex_ = nullptr;
  QListWidget* fields_ = nullptr;
  QLabel* summary_ = nullptr;

 private:
  void selectField(int row) {
    QListWidgetItem* item = row >= 0 ? fields_->item(row) : nullptr;
    if (item == nullptr) {
      hex_->selectRange(0, 0);
      return;
    }
    hex_->selectRange(item->data(kOffsetRole).toULongLong(), item->data(kLengthRole).toULongLong());
  }
  // A click on a byte chooses the field it is shaded as, or that byte alone.
  void clicked(std::size_t offset) {
    const int field = hex_->marksAt(offset).field;
    if (field >= 0 && field < fields_->count()) {
      if (fields_->currentRow() == field) selectField(field);
      fields_->setCurrentRow(field);
      return;
    }
    fields_->blockSignals(true);
    fields_->setCurrentRow(-1);
    fields_->blockSignals(false);
    hex_->selectRange(offset, 1);
  }
};

QPointer<RomWindow>& Window() {
  static QPointer<RomWindow> window;
  return window;
}

}  // namespace

void RomViewImageLoaded() {
  if (Window()) Window()->refresh(true);
}

void RomViewImageEdited() {
  if (Window()) Window()->refresh(false);
}

int ShowRomView(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  if (!Window()) {
    Window() = new RomWindow;
    // The window outlives no event loop: it goes when the program's loop ends.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, Window(), [] { delete Window().data(); });
    Window()->refresh(true);
  }
  Window()->show();
  Window()->raise();
  Window()->activateWindow();
  return 0;
}

QWidget* RomViewWindow() { return Window(); }
HexView* RomViewHex() { return Window() ? Window()->hex_ : nullptr; }
QListWidget* RomViewFields() { return Window() ? Window()->fields_ : nullptr; }
QString RomViewText() { return Window() ? Window()->rom_->toPlainText() : QString(); }

void DiscardRomView() {
  delete Window().data();
  Window() = nullptr;
}
