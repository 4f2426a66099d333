// SPDX-License-Identifier: MIT
#include "app/rom_window.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/document.h"
#include "app/editor.h"
#include "app/image_state.h"
#include "app/panel_map.h"
#include "core/cp437.h"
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
                       ? "the image, " + Bytes(shown) + "; its fields are listed beside this section"
                       : "the whole buffer, " + Bytes(shown) + " (0xFF past what the load brought)");
  text += UnverifiedLine(in);
  text += PllClockLines(in);
  return text + RomReportText(in, TextStyle{});
}

// What Find looks for: hex bytes ("4E 56", "4e56": pairs of hex digits, spaces between them
// allowed), else the text in code page 437 (in double quotes, always text). nullopt for a
// character without a CP437 byte.
std::optional<std::vector<std::uint8_t>> SearchBytes(const std::string& text) {
  std::string digits;
  bool hex = !text.empty();
  for (const char c : text) {
    if (c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) hex = false;
    digits += c;
  }
  if (hex && !digits.empty() && digits.size() % 2 == 0) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
  }
  std::string_view words = text;
  if (words.size() >= 2 && words.front() == '"' && words.back() == '"')
    words = words.substr(1, words.size() - 2);
  const std::optional<std::string> cp437 = Utf8ToCp437(words);
  if (!cp437) return std::nullopt;
  return std::vector<std::uint8_t>(cp437->begin(), cp437->end());
}

// What was looked for, in the note's words: the bytes in hex.
std::string SearchWords(const std::vector<std::uint8_t>& bytes) {
  const std::span<const std::uint8_t> all(bytes);
  return HexRun(all.first(std::min<std::size_t>(all.size(), 16))) + (bytes.size() > 16 ? " …" : "");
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

    // The bytes take the whole width: all 16 columns and their text always show, and at
    // least 16 rows; the ROM section and the fields share the room above them.
    auto* bytesBox = new QWidget;
    hex_ = new HexView;
    hex_->setEditable(true);
    hex_->setToolTip(
        QStringLiteral("Type hex digits over a byte, or a character in the text column; "
                       "Tab goes between the columns"));
    values_ = new QLabel;
    values_->setObjectName(QStringLiteral("ROMVIEW_VALUES"));
    values_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    values_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // never widens the window
    note_ = new QLabel;
    note_->setObjectName(QStringLiteral("ROMVIEW_NOTE"));
    note_->setWordWrap(true);  // a long note never widens the window
    // Two lines kept for it, so that a longer note takes no row of bytes.
    note_->setMinimumHeight(2 * note_->fontMetrics().lineSpacing());
    note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    goTo_ = new QLineEdit;
    goTo_->setObjectName(QStringLiteral("ROMVIEW_GOTO"));
    goTo_->setPlaceholderText(QStringLiteral("offset"));
    goTo_->setToolTip(QStringLiteral("Go to an offset: decimal, or hexadecimal after 0x (Ctrl+G)"));
    find_ = new QLineEdit;
    find_->setObjectName(QStringLiteral("ROMVIEW_FIND"));
    find_->setPlaceholderText(QStringLiteral("hex bytes or text"));
    find_->setToolTip(
        QStringLiteral("Find hex bytes (4E 56) or text (NVIDIA; \"4E\" in quotes is text), "
                       "after the cursor (Ctrl+F; Enter again finds the next)"));
    auto* goToLabel = new QLabel(QStringLiteral("&Go to:"));
    goToLabel->setBuddy(goTo_);
    auto* findLabel = new QLabel(QStringLiteral("&Find:"));
    findLabel->setBuddy(find_);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(goToLabel);
    searchRow->addWidget(goTo_, 1);
    searchRow->addWidget(findLabel);
    searchRow->addWidget(find_, 2);
    auto* bytesLayout = new QVBoxLayout(bytesBox);
    bytesLayout->setContentsMargins(0, 2, 0, 0);
    bytesLayout->setSpacing(2);
    bytesLayout->addWidget(hex_, 1);
    bytesLayout->addWidget(values_);
    bytesLayout->addLayout(searchRow);
    bytesLayout->addWidget(note_);

    auto* fieldsBox = new QGroupBox(QStringLiteral("Fields"));
    fields_ = new QListWidget;
    fields_->setFont(mono);
    fields_->setToolTip(QStringLiteral("Choose a field to select its bytes"));
    (new QVBoxLayout(fieldsBox))->addWidget(fields_);
    for (QGroupBox* box : {romBox, fieldsBox}) box->layout()->setContentsMargins(4, 4, 4, 4);

    auto* upper = new QSplitter(Qt::Horizontal);
    upper->addWidget(romBox);
    upper->addWidget(fieldsBox);
    upper->setStretchFactor(0, 2);
    upper->setStretchFactor(1, 1);
    upper->setSizes({620, 420});
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(upper);
    split->addWidget(bytesBox);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    split->setCollapsible(1, false);
    upper->setMinimumHeight(1);  // it may fold away above the bytes
    split->setSizes({240, 460});
    split_ = split;
    bytes_ = bytesBox;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->addWidget(split);
    // As large as suits the bytes, on the main window's screen and never beyond it; on a
    // small screen at least what the bytes need, as far as the screen goes.
    PlaceOverPanel(mp, this, 1040, 760);
    FitTheBytes();

    // Esc and Ctrl+W close it; the main window's keys work here too.
    auto* close = new QAction(this);
    close->setObjectName(QStringLiteral("ROMVIEW_CLOSE"));
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);
    SharePanelKeys(mp, this);

    connect(fields_, &QListWidget::currentRowChanged, this, [this](int row) { selectField(row); });
    connect(hex_, &HexView::byteClicked, this, [this](std::size_t offset) { clicked(offset); });
    connect(hex_, &HexView::cursorMoved, this, [this](std::size_t) { showValues(); });
    connect(hex_, &HexView::byteTyped, this,
            [this](std::size_t offset, std::uint8_t value) { typed(offset, value); });
    connect(hex_, &HexView::refused, this,
            [this](const QString& why) { tell("Not changed: " + why.toStdString() + "."); });
    connect(goTo_, &QLineEdit::returnPressed, this, [this] { goTo(); });
    connect(find_, &QLineEdit::returnPressed, this, [this] { findNext(); });
  }

  // Ctrl+G and Ctrl+F: the keyboard to the offset or the search, its text chosen.
  void focusGoTo() { focusLine(goTo_); }
  void focusFind() { focusLine(find_); }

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
      hex_->setCursor(0, false);
      hex_->verticalScrollBar()->setValue(0);
    }
    // Any change of the bytes (an undo, a field edited in the main window, a load) makes what
    // the note last told stale; a byte typed here tells its own words once its edit is made.
    told_.clear();
    // The checksum byte is the session's to set: typing over it says why not.
    const EditSession::ByteEdit checksum =
        bufsize > 0 ? Session().CheckBytes(bufsize - 1, std::vector<uint8_t>{buff[bufsize - 1]})
                    : EditSession::ByteEdit{};
    hex_->setLockedByte(static_cast<std::size_t>(bufsize - 1),
                        checksum.outcome == EditSession::ByteEdit::Outcome::Checksum
                            ? QString::fromStdString(checksum.problem)
                            : QString());
    const std::vector<uint8_t>& loaded = LoadedBytes();
    hex_->setBaseline(loaded.data(), std::min(loaded.size(), shown));
    hex_->setSpans(std::move(spans));
    std::size_t changed = 0;
    for (std::size_t i = 0; i < shown && i < loaded.size(); ++i) changed += loaded[i] != buff[i] ? 1 : 0;
    summary_ = Bytes(shown) + (in.understood() ? " of the image" : " of the buffer") + "; " +
               (changed == 0 ? std::string("nothing changed since the load")
                             : Bytes(changed) + " changed since the load (red)") +
               "; shaded: located fields";
    showNote();
    showValues();
  }

  QPlainTextEdit* rom_ = nullptr;
  HexView* hex_ = nullptr;
  QListWidget* fields_ = nullptr;
  QLabel* values_ = nullptr;
  QLabel* note_ = nullptr;
  QLineEdit* goTo_ = nullptr;
  QLineEdit* find_ = nullptr;

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (laidOut_) return;
    laidOut_ = true;
    // The bytes get their 16 rows (or two thirds of the height, when that is more), the ROM
    // section and the fields the rest; the bar between them moves either way.
    const int need =
        bytes_->minimumSizeHint().height() + hex_->sizeHint().height() - hex_->minimumSizeHint().height();
    const int total = split_->height() - split_->handleWidth();
    const int bytes = std::min(total, std::max(need, total * 2 / 3));
    split_->setSizes({total - bytes, bytes});
  }

 private:
  QSplitter* split_ = nullptr;
  QWidget* bytes_ = nullptr;
  bool laidOut_ = false;
  std::string summary_;
  std::string told_;
  // Grows the window to what the bytes need where the wished size left less, within the
  // screen's free room.
  void FitTheBytes() {
    // Room for the window frame, which is not known before the window is shown.
    const QSize frame(8, 24);
    const QRect free =
        (screen() != nullptr ? screen() : QGuiApplication::primaryScreen())->availableGeometry();
    // What the window needs for the bytes' wished size; the user may make it smaller later.
    hex_->setMinimumSize(hex_->sizeHint());
    layout()->activate();
    // On a screen too low for both, the bytes get their rows and the ROM section and the
    // fields what is left above them (see showEvent; the bar between them draws them down).
    const QSize least = minimumSizeHint();
    hex_->setMinimumSize(0, 0);
    if (width() >= least.width() && height() >= least.height()) return;
    const QSize size = this->size().expandedTo(least).boundedTo(free.size() - frame);
    resize(size);
    QRect placed(pos(), size + frame);
    placed.moveLeft(
        std::clamp(placed.left(), free.left(), std::max(free.left(), free.right() - placed.width())));
    placed.moveTop(
        std::clamp(placed.top(), free.top(), std::max(free.top(), free.bottom() - placed.height())));
    move(placed.topLeft());
  }

  void focusLine(QLineEdit* line) {
    show();
    raise();
    activateWindow();
    line->setFocus(Qt::ShortcutFocusReason);
    line->selectAll();
  }

  // The note under the view: what the last byte typed, Go to or Find did, else the summary.
  void tell(const std::string& words) {
    told_ = words;
    showNote();
  }
  void showNote() { note_->setText(QString::fromStdString(told_.empty() ? summary_ : told_)); }

  // The line under the view: the values at the cursor, 8, 16 and 32 bits little-endian, as
  // far as the bytes go.
  void showValues() {
    const std::size_t at = hex_->cursor();
    const std::size_t size = hex_->size();
    if (size == 0) {
      values_->clear();
      return;
    }
    std::uint32_t value = 0;
    std::string text = "At " + Hex(at, 4) + ":";
    for (std::size_t n = 0; n < 4 && at + n < size; ++n) {
      value |= static_cast<std::uint32_t>(buff[at + n]) << (8 * n);
      if (n == 1 || n == 3) text += ";  " + std::to_string((n + 1) * 8) + "-bit";
      if (n == 0 || n == 1 || n == 3)
        text += " " + Hex(value, static_cast<int>(2 * (n + 1))) + " (" + std::to_string(value) + ")";
    }
    values_->setText(QString::fromStdString(text));
  }

  void typed(std::size_t offset, std::uint8_t value) {
    const std::uint8_t one[] = {value};
    // The session's notification refreshes this window, the panel, the title and the menu.
    const EditSession::ByteEdit r = Session().EditBytes(static_cast<int>(offset), one);
    std::string words;
    if (r.outcome == EditSession::ByteEdit::Outcome::Done) words = "Changed " + Session().lastWhat() + ".";
    if (!r.done()) words = "Not changed: " + r.problem + ".";
    if (!words.empty()) {
      ShowStatus(words);
      tell(words);
    }
    if (r.done()) hex_->setCursor(offset + 1);
  }

  void goTo() {
    const std::string text = goTo_->text().trimmed().toStdString();
    const std::optional<std::uint64_t> at = WholeNumber(text);
    if (!at || *at >= hex_->size()) {
      tell("Cannot go to “" + text + "”: give an offset below " + Hex(hex_->size()) +
           ", decimal or hexadecimal after 0x.");
      return;
    }
    hex_->setCursor(*at);
    hex_->setFocus(Qt::OtherFocusReason);
    tell("At " + Hex(*at, 4) + ".");
  }

  void findNext() {
    const std::string text = find_->text().toStdString();
    const std::optional<std::vector<std::uint8_t>> wanted = SearchBytes(text);
    if (!wanted) {
      tell("Cannot find “" + text + "”: it has a character without a code page 437 byte.");
      return;
    }
    if (wanted->empty()) return;
    const std::size_t size = hex_->size();
    const std::size_t from = hex_->selectionLength() > 0 && hex_->selectionStart() == hex_->cursor()
                                 ? hex_->cursor() + 1
                                 : hex_->cursor();
    // From the cursor on, then from the start.
    for (std::size_t k = 0; k < size; ++k) {
      const std::size_t at = (from + k) % size;
      if (at + wanted->size() > size) continue;
      if (!std::equal(wanted->begin(), wanted->end(), buff + at)) continue;
      hex_->setCursor(at);
      hex_->selectRange(at, wanted->size());
      hex_->setFocus(Qt::OtherFocusReason);
      tell("Found " + SearchWords(*wanted) + " at " + Hex(at, 4) +
           (at < from ? " (from the start again)." : "."));
      return;
    }
    tell("Not found: " + SearchWords(*wanted) + ".");
  }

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

namespace {

RomWindow* ShownWindow() {
  if (!Window()) {
    Window() = new RomWindow;
    // The window outlives no event loop: it goes when the program's loop ends.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, Window(), [] { delete Window().data(); });
    Window()->refresh(true);
  }
  Window()->show();
  Window()->raise();
  Window()->activateWindow();
  return Window();
}

}  // namespace

int ShowRomView(int, int, int event, void*, int, int) {
  if (event == EVENT_COMMIT) ShownWindow();
  return 0;
}

int RomViewGoTo(int, int, int event, void*, int, int) {
  if (event == EVENT_COMMIT) ShownWindow()->focusGoTo();
  return 0;
}

int RomViewFind(int, int, int event, void*, int, int) {
  if (event == EVENT_COMMIT) ShownWindow()->focusFind();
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
