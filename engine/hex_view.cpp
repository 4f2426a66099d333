// SPDX-License-Identifier: MIT
#include "engine/hex_view.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <limits>
#include <string>

#include "core/cp437.h"

namespace ferrolune {

namespace {

// Column layout in characters: offset, gap, 16 hex pairs with a space after each and an
// extra one in the middle, gap, 16 text characters.
constexpr int kOffsetDigits = 8;
constexpr int kHexStart = kOffsetDigits + 2;
// Pairs 0 to 7 start at columns 10, 13 and so on up to 31; the extra space moves pair 8 to column
// 35, and pair 15 starts at 56.
constexpr int HexColumn(int i) { return kHexStart + i * 3 + (i >= 8 ? 1 : 0); }
// HexColumn(16) is 59, just past the space after the last pair, so the text starts at column 60
// and a line is 76 characters long.
constexpr int kTextStart = HexColumn(HexView::kBytesPerRow) + 1;
constexpr int kLineChars = kTextStart + HexView::kBytesPerRow;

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

// Keeps the pointer and copies nothing, so the buffer must stay valid until another call replaces
// it. Null data or a size of 0 leaves the view empty.
void HexView::setBytes(const std::uint8_t* data, std::size_t size) {
  data_ = size > 0 ? data : nullptr;
  size_ = data_ != nullptr ? size : 0;
  // A start past the new end is reset first, so that the unsigned subtraction on the next line
  // cannot wrap. A selection of 8 bytes at offset 10 is cut to 2 when the size becomes 12.
  if (selStart_ >= size_) selStart_ = selLength_ = 0;
  selLength_ = std::min(selLength_, size_ - selStart_);
  // spanIndex_ has one entry per byte and must be rebuilt for the new size; this also updates the
  // scroll bars and repaints.
  setSpans(std::move(spans_));
}

// The baseline is also held by pointer and may be shorter than the data; marksAt never marks bytes
// beyond its end as changed.
void HexView::setBaseline(const std::uint8_t* data, std::size_t size) {
  baseline_ = size > 0 ? data : nullptr;
  baselineSize_ = baseline_ != nullptr ? size : 0;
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
  m.changed = offset < baselineSize_ && baseline_[offset] != data_[offset];
  // Testing offset >= selStart_ first keeps the unsigned difference from wrapping.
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

// Depends on the data size, the font and the viewport, so it has to run again when the bytes or
// the widget size change. The vertical bar counts rows while the horizontal one counts pixels.
void HexView::updateScrollBar() {
  const int shown = visibleRowCount();
  verticalScrollBar()->setRange(0, std::max(0, rowCount() - shown));
  verticalScrollBar()->setPageStep(shown);
  verticalScrollBar()->setSingleStep(1);
  // Adds a margin of one character on each side, making 78 character widths in all.
  const int width = kLineChars * charWidth() + 2 * charWidth();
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
  // Starts one character in, less the horizontal scroll; byteAt undoes this same shift, so the two
  // must change together.
  const int x0 = cw - horizontalScrollBar()->value();
  QFont bold = font();
  bold.setBold(true);

  const int top = firstVisibleRow();
  // One row more than the whole rows that fit, so that a row cut off by the bottom edge is painted
  // too.
  const int last = std::min(rowCount(), top + visibleRowCount() + 1);
  for (int row = top; row < last; ++row) {
    const int y = (row - top) * rh;
    const std::size_t rowStart = static_cast<std::size_t>(row) * kBytesPerRow;
    p.setFont(font());
    p.setPen(pal.color(QPalette::PlaceholderText));
    p.drawText(x0, y + ascent,
               QStringLiteral("%1").arg(rowStart, kOffsetDigits, 16, QLatin1Char('0')).toUpper());
    for (int i = 0; i < kBytesPerRow; ++i) {
      const std::size_t at = rowStart + static_cast<std::size_t>(i);
      if (at >= size_) break;
      const ByteMarks m = marksAt(at);
      const std::uint8_t b = data_[at];
      const std::string glyph = Cp437ToUtf8(std::string_view(reinterpret_cast<const char*>(&b), 1));
      QString text = b == 0 ? QStringLiteral(".")
                            : QString::fromUtf8(glyph.data(), static_cast<qsizetype>(glyph.size()));
      const QRect hexCell(x0 + HexColumn(i) * cw, y, 2 * cw, rh);
      const QRect textCell(x0 + (kTextStart + i) * cw, y, cw, rh);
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
        if (joins) shade.setRight(x0 + HexColumn(i + 1) * cw - 1);
        p.fillRect(shade, back);
        p.fillRect(textCell, back);
      }
      QColor ink = m.selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
      // Selected bytes keep the highlight's text colour for contrast; bold type and the underline
      // still show that they changed.
      if (m.changed && !m.selected) ink = kChangedText;
      p.setFont(m.changed ? bold : font());
      p.setPen(ink);
      p.drawText(hexCell.left(), y + ascent, HexByte(b));
      p.drawText(textCell.left(), y + ascent, text);
      if (m.changed) p.drawLine(hexCell.left(), y + rh - 1, hexCell.left() + 2 * cw - 1, y + rh - 1);
    }
  }
}

// Turns a viewport point back into a byte offset, or -1 for the offset column, the gaps and places
// past the data. With 8-pixel characters and no scrolling, x = 290 gives column 35, which is byte
// 8 of its row.
long HexView::byteAt(const QPoint& point) const {
  const int cw = charWidth();
  const int col = (point.x() + horizontalScrollBar()->value() - cw) / cw;
  const int row = firstVisibleRow() + point.y() / rowHeight();
  int index = -1;
  if (col >= kTextStart && col < kTextStart + kBytesPerRow) {
    index = col - kTextStart;
  } else {
    for (int i = 0; i < kBytesPerRow; ++i)
      if (col >= HexColumn(i) && col < HexColumn(i) + 2) index = i;
  }
  if (index < 0 || row < 0) return -1;
  const std::size_t at = static_cast<std::size_t>(row) * kBytesPerRow + static_cast<std::size_t>(index);
  return at < size_ ? static_cast<long>(at) : -1;
}

void HexView::mousePressEvent(QMouseEvent* event) {
  const long at = byteAt(event->position().toPoint());
  // The click is only announced; the selection stays as it is until selectRange is called.
  if (at >= 0) emit byteClicked(static_cast<std::size_t>(at));
  QAbstractScrollArea::mousePressEvent(event);
}

// These keys scroll the view and leave the selection alone; other keys go to the base class.
void HexView::keyPressEvent(QKeyEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  switch (event->key()) {
    case Qt::Key_Home: bar->setValue(0); break;
    case Qt::Key_End: bar->setValue(bar->maximum()); break;
    case Qt::Key_PageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case Qt::Key_PageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case Qt::Key_Up: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Down: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
}

}  // namespace ferrolune
