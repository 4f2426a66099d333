// SPDX-License-Identifier: MIT
#include "engine/hex_view.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "core/cp437.h"

namespace ferrolune {

namespace {

// Column layout in characters: offset (`digits` wide), gap, 16 hex pairs with a space after
// each and an extra one in the middle, gap, 16 text characters.
constexpr int HexColumn(int digits, int i) { return digits + 2 + i * 3 + (i >= 8 ? 1 : 0); }
constexpr int TextStart(int digits) { return HexColumn(digits, HexView::kBytesPerRow) + 1; }
constexpr int LineChars(int digits) { return TextStart(digits) + HexView::kBytesPerRow; }

// Two alternating shades so that fields side by side stay apart.
const QColor kFieldShade[2] = {QColor(0xFF, 0xF0, 0xB0), QColor(0xC8, 0xE4, 0xFF)};
const QColor kChangedText(0xC0, 0x00, 0x00);

QString HexByte(std::uint8_t b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper(); }

}  // namespace

// The fixed-pitch font is a requirement: painting and byteAt both turn columns into pixels by
// multiplying or dividing by one character width.
HexView::HexView(QWidget* parent) : QAbstractScrollArea(parent) {
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  setFont(mono);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  updateScrollBar();
}

void HexView::setBytes(const std::uint8_t* data, std::size_t size) {
  data_ = size > 0 ? data : nullptr;
  size_ = data_ != nullptr ? size : 0;
  if (selStart_ >= size_) selStart_ = selLength_ = 0;
  selLength_ = std::min(selLength_, size_ - selStart_);
  if (cursor_ >= size_) {
    cursor_ = size_ > 0 ? size_ - 1 : 0;
    pending_ = -1;
  }
  setSpans(std::move(spans_));
  updateGeometry();  // the offset column's width follows the size
  emit cursorMoved(cursor_);
}

void HexView::setCursor(std::size_t offset, bool inText) {
  cursor_ = size_ == 0 ? 0 : std::min(offset, size_ - 1);
  inText_ = inText;
  pending_ = -1;
  const int row = static_cast<int>(cursor_ / kBytesPerRow);
  const int top = firstVisibleRow();
  const int shown = std::max(1, visibleRowCount());
  if (row < top) verticalScrollBar()->setValue(row);
  if (row >= top + shown) verticalScrollBar()->setValue(row - shown + 1);
  viewport()->update();
  emit cursorMoved(cursor_);
}

void HexView::setEditable(bool editable) {
  editable_ = editable;
  pending_ = -1;
  viewport()->update();
}

void HexView::setLockedByte(std::size_t offset, const QString& why) {
  locked_ = why.isEmpty() ? static_cast<std::size_t>(-1) : offset;
  lockedWhy_ = why;
}

int HexView::offsetDigits() const { return size_ > 0x10000 ? 8 : 4; }

QSize HexView::sizeHint() const {
  const int frame = 2 * frameWidth();
  return {(LineChars(offsetDigits()) + 2) * charWidth() + verticalScrollBar()->sizeHint().width() + frame,
          kLeastRows * rowHeight() + frame};
}

QSize HexView::minimumSizeHint() const {
  return {std::min(QAbstractScrollArea::minimumSizeHint().width(), sizeHint().width()),
          std::min(QAbstractScrollArea::minimumSizeHint().height(), sizeHint().height())};
}

void HexView::setBaseline(const std::uint8_t* data, std::size_t size, PastBaseline past) {
  baseline_ = size > 0 ? data : nullptr;
  baselineSize_ = baseline_ != nullptr ? size : 0;
  pastBaselineChanged_ = past == PastBaseline::Changed;
  viewport()->update();
}

void HexView::setSpans(std::vector<Span> spans) {
  spans_ = std::move(spans);
  // Each entry holds a span's index plus one, with 0 for no field. That is why the number of spans
  // used is capped at 65534: the stored value has to fit in 16 bits.
  spanIndex_.assign(size_, 0);
  const std::size_t most =
      std::min<std::size_t>(spans_.size(), std::numeric_limits<std::uint16_t>::max() - 1);
  // A byte belongs to the shortest field holding it (a device byte inside the PCI data
  // structure shows as the device byte); of fields as long, to the first listed.
  for (std::size_t i = 0; i < most; ++i) {
    const Span& s = spans_[i];
    if (s.offset >= size_) continue;
    // The length is clipped to the bytes left before it is added, so a huge length cannot overflow
    // the end.
    const std::size_t end = s.offset + std::min(s.length, size_ - s.offset);
    for (std::size_t o = s.offset; o < end; ++o) {
      const std::uint16_t held = spanIndex_[o];
      // Lengths are compared as given, not as clipped. With a 24-byte span at 0 listed first and a
      // 2-byte span at 4 second, bytes 4 and 5 hold 2 and the rest of the first span holds 1.
      if (held == 0 || spans_[held - 1].length > s.length) spanIndex_[o] = static_cast<std::uint16_t>(i + 1);
    }
  }
  updateScrollBar();
  viewport()->update();
}

// For bytes altered in place in the same buffer; a new pointer or size has to go through setBytes.
void HexView::bytesChanged() { viewport()->update(); }

// Rounds up so that a partly filled last row counts: 33 bytes take 3 rows, and 0 bytes take none.
int HexView::rowCount() const { return static_cast<int>((size_ + kBytesPerRow - 1) / kBytesPerRow); }

HexView::ByteMarks HexView::marksAt(std::size_t offset) const {
  ByteMarks m;
  if (offset >= size_) return m;
  m.field = static_cast<int>(spanIndex_[offset]) - 1;
  m.changed = offset < baselineSize_ ? baseline_[offset] != data_[offset] : pastBaselineChanged_;
  m.selected = selLength_ > 0 && offset >= selStart_ && offset - selStart_ < selLength_;
  return m;
}

void HexView::selectRange(std::size_t offset, std::size_t length) {
  if (offset >= size_ || length == 0) {
    selStart_ = selLength_ = 0;
  } else {
    selStart_ = offset;
    selLength_ = std::min(length, size_ - offset);
    const int firstRow = static_cast<int>(offset / kBytesPerRow);
    const int lastRow = static_cast<int>((offset + selLength_ - 1) / kBytesPerRow);
    const int top = firstVisibleRow();
    const int shown = std::max(1, visibleRowCount());
    // Scrolls only when part of the range is out of sight. With 10 rows shown from row 0, a range
    // on rows 20 to 22 puts row 19 at the top; a range of 10 or more rows starts at the top
    // itself.
    if (firstRow < top || lastRow >= top + shown) {
      // Bring the start into sight with a row of context above it when that fits.
      verticalScrollBar()->setValue(std::max(0, firstRow - (lastRow - firstRow + 1 < shown ? 1 : 0)));
    }
  }
  viewport()->update();
}

int HexView::firstVisibleRow() const { return verticalScrollBar()->value(); }

// Counts whole rows only, and at least one, so the page step stays positive in a very low
// viewport.
int HexView::visibleRowCount() const { return std::max(1, viewport()->height() / rowHeight()); }

int HexView::rowHeight() const { return std::max(1, fontMetrics().height()); }

int HexView::charWidth() const { return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0'))); }

void HexView::updateScrollBar() {
  const int shown = visibleRowCount();
  verticalScrollBar()->setRange(0, std::max(0, rowCount() - shown));
  verticalScrollBar()->setPageStep(shown);
  verticalScrollBar()->setSingleStep(1);
  const int width = (LineChars(offsetDigits()) + 2) * charWidth();
  horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void HexView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBar();
}

void HexView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const QPalette& pal = palette();
  p.fillRect(viewport()->rect(), pal.base());
  const int cw = charWidth();
  const int rh = rowHeight();
  const int ascent = fontMetrics().ascent();
  const int x0 = cw - horizontalScrollBar()->value();
  QFont bold = font();
  bold.setBold(true);

  const int digits = offsetDigits();
  const int textStart = TextStart(digits);
  const int top = firstVisibleRow();
  const int last = std::min(rowCount(), top + visibleRowCount() + 1);
  for (int row = top; row < last; ++row) {
    const int y = (row - top) * rh;
    const std::size_t rowStart = static_cast<std::size_t>(row) * kBytesPerRow;
    p.setFont(font());
    p.setPen(pal.color(QPalette::PlaceholderText));
    p.drawText(x0, y + ascent, QStringLiteral("%1").arg(rowStart, digits, 16, QLatin1Char('0')).toUpper());
    for (int i = 0; i < kBytesPerRow; ++i) {
      const std::size_t at = rowStart + static_cast<std::size_t>(i);
      if (at >= size_) break;
      const ByteMarks m = marksAt(at);
      const std::uint8_t b = data_[at];
      const std::string glyph = Cp437ToUtf8(std::string_view(reinterpret_cast<const char*>(&b), 1));
      QString text = b == 0 ? QStringLiteral(".")
                            : QString::fromUtf8(glyph.data(), static_cast<qsizetype>(glyph.size()));
      const QRect hexCell(x0 + HexColumn(digits, i) * cw, y, 2 * cw, rh);
      const QRect textCell(x0 + (textStart + i) * cw, y, cw, rh);
      QColor back;
      if (m.selected) {
        back = pal.color(QPalette::Highlight);
      } else if (m.field >= 0) {
        back = kFieldShade[m.field % 2];
      }
      if (back.isValid()) {
        // Shade the gap to the next byte of the same field too, so a field reads as one block.
        const bool joins = i + 1 < kBytesPerRow && at + 1 < size_ && [&] {
          const ByteMarks n = marksAt(at + 1);
          return m.selected ? n.selected : (!n.selected && n.field == m.field);
        }();
        QRect shade = hexCell;
        if (joins) shade.setRight(x0 + HexColumn(digits, i + 1) * cw - 1);
        p.fillRect(shade, back);
        p.fillRect(textCell, back);
      }
      QColor ink = m.selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
      if (m.changed && !m.selected) ink = kChangedText;
      p.setFont(m.changed ? bold : font());
      p.setPen(ink);
      const bool atCursor = at == cursor_ && size_ > 0;
      // The first digit typed over the cursor's byte shows until the second comes.
      const QString hex =
          atCursor && pending_ >= 0 ? QString::number(pending_, 16).toUpper() + QLatin1Char('_') : HexByte(b);
      p.drawText(hexCell.left(), y + ascent, hex);
      p.drawText(textCell.left(), y + ascent, text);
      if (m.changed) p.drawLine(hexCell.left(), y + rh - 1, hexCell.left() + 2 * cw - 1, y + rh - 1);
      if (atCursor) {
        // A box in the column typed into, a line under the byte in the other.
        p.setPen(QPen(pal.color(QPalette::Text), hasFocus() ? 2 : 1));
        const QRect box = (inText_ ? textCell : hexCell).adjusted(0, 0, -1, -1);
        p.drawRect(box);
        const QRect other = inText_ ? hexCell : textCell;
        p.drawLine(other.left(), y + rh - 2, other.right(), y + rh - 2);
      }
    }
  }
}

long HexView::byteAt(const QPoint& point) const {
  const int cw = charWidth();
  const int col = (point.x() + horizontalScrollBar()->value() - cw) / cw;
  const int row = firstVisibleRow() + point.y() / rowHeight();
  const int digits = offsetDigits();
  int index = -1;
  if (col >= TextStart(digits) && col < TextStart(digits) + kBytesPerRow) {
    index = col - TextStart(digits);
  } else {
    for (int i = 0; i < kBytesPerRow; ++i)
      if (col >= HexColumn(digits, i) && col < HexColumn(digits, i) + 2) index = i;
  }
  if (index < 0 || row < 0) return -1;
  const std::size_t at = static_cast<std::size_t>(row) * kBytesPerRow + static_cast<std::size_t>(index);
  return at < size_ ? static_cast<long>(at) : -1;
}

void HexView::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  const long at = byteAt(point);
  if (at >= 0) {
    const int col = (point.x() + horizontalScrollBar()->value() - charWidth()) / charWidth();
    setCursor(static_cast<std::size_t>(at), col >= TextStart(offsetDigits()));
    emit byteClicked(static_cast<std::size_t>(at));
  }
  QAbstractScrollArea::mousePressEvent(event);
}

bool HexView::typeOver(QKeyEvent* event) {
  if (!editable_ || size_ == 0 ||
      (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
    return false;
  const QString typed = event->text();
  if (typed.isEmpty() || !typed.at(0).isPrint()) return false;
  if (cursor_ == locked_) {
    emit refused(lockedWhy_);
    return true;
  }
  if (inText_) {
    const std::optional<std::string> byte = Utf8ToCp437(typed.toStdString());
    if (!byte || byte->size() != 1) {
      emit refused(QStringLiteral("“%1” has no code page 437 byte").arg(typed));
      return true;
    }
    emit byteTyped(cursor_, static_cast<std::uint8_t>((*byte)[0]));
    return true;
  }
  bool isHex = false;
  const int digit = typed.size() == 1 ? typed.toInt(&isHex, 16) : -1;
  if (!isHex) {
    emit refused(
        QStringLiteral("type hex digits (0–9, A–F) in the hex column, characters in the text column"));
    return true;
  }
  if (pending_ < 0) {
    pending_ = digit;
    viewport()->update();
    return true;
  }
  const auto value = static_cast<std::uint8_t>(pending_ << 4 | digit);
  pending_ = -1;
  viewport()->update();
  emit byteTyped(cursor_, value);
  return true;
}

void HexView::keyPressEvent(QKeyEvent* event) {
  if (typeOver(event)) return;
  const auto row = static_cast<long long>(kBytesPerRow);
  const auto at = static_cast<long long>(cursor_);
  const long long page = row * std::max(1, visibleRowCount());
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  long long to = at;
  switch (event->key()) {
    case Qt::Key_Left: to = pending_ >= 0 ? at : at - 1; break;
    case Qt::Key_Right: to = at + 1; break;
    case Qt::Key_Up: to = at >= row ? at - row : at; break;
    case Qt::Key_Down: to = at + row < static_cast<long long>(size_) ? at + row : at; break;
    // A page up or down keeps the column, as far as the bytes go.
    case Qt::Key_PageUp: to = at >= page ? at - page : at % row; break;
    case Qt::Key_PageDown:
      to = at + page < static_cast<long long>(size_)
               ? at + page
               : at + (static_cast<long long>(size_) - 1 - at) / row * row;
      break;
    case Qt::Key_Home: to = ctrl ? 0 : at - at % row; break;
    case Qt::Key_End: to = ctrl ? static_cast<long long>(size_) - 1 : at - at % row + row - 1; break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  setCursor(static_cast<std::size_t>(
      std::clamp<long long>(to, 0, std::max<long long>(0, static_cast<long long>(size_) - 1))));
}

bool HexView::focusNextPrevChild(bool next) {
  // Tab goes from the hex column to the text column, Shift+Tab back; past them, to the
  // window's other widgets.
  if (next != inText_ && size_ > 0) {
    setCursor(cursor_, next);
    return true;
  }
  return QAbstractScrollArea::focusNextPrevChild(next);
}

}  // namespace ferrolune
