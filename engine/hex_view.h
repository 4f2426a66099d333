// SPDX-License-Identifier: MIT
// A read-only hex view: an offset column, 16 bytes a row in hex and the same bytes as CP437
// text. Named byte ranges (fields) are shaded, bytes that differ from a baseline copy are
// marked, and one range can be selected. Only the rows in sight are painted, so a 64 KiB
// buffer scrolls as fast as a 512-byte one. The view reads the bytes it is given where they
// live and never keeps a copy: after they change, call bytesChanged().
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ferrolune {

class HexView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kBytesPerRow = 16;

  struct Span {
    std::size_t offset = 0;
    std::size_t length = 0;
    QString name;
  };
  // What a byte is shown as, for the painter and for tests.
  struct ByteMarks {
    int field = -1;         // index of the shortest span covering it, or -1
    bool changed = false;   // differs from the baseline byte
    bool selected = false;  // inside the selection
  };

  explicit HexView(QWidget* parent = nullptr);

  // The bytes shown: `size` bytes at `data`, which must stay valid until the next call.
  void setBytes(const std::uint8_t* data, std::size_t size);
  // The bytes to compare with; a byte past the baseline's end counts as unchanged.
  void setBaseline(const std::uint8_t* data, std::size_t size);
  // The fields; spans reaching past the bytes are cut at their end when painted.
  void setSpans(std::vector<Span> spans);
  const std::vector<Span>& spans() const { return spans_; }
  // The shown bytes were changed where they live: repaint.
  void bytesChanged();

  std::size_t size() const { return size_; }
  int rowCount() const;
  ByteMarks marksAt(std::size_t offset) const;

  // Selects bytes [offset, offset + length) (cut to the bytes shown) and scrolls them into
  // sight; length 0 clears the selection.
  void selectRange(std::size_t offset, std::size_t length);
  std::size_t selectionStart() const { return selStart_; }
  std::size_t selectionLength() const { return selLength_; }
  int firstVisibleRow() const;
  int visibleRowCount() const;

 signals:
  // The user clicked a byte.
  void byteClicked(std::size_t offset);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void updateScrollBar();
  int rowHeight() const;
  int charWidth() const;
  // Byte under a viewport point, or -1.
  long byteAt(const QPoint& point) const;

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  const std::uint8_t* baseline_ = nullptr;
  std::size_t baselineSize_ = 0;
  std::vector<Span> spans_;
  // For each byte, the shortest span covering it (+1; 0 for none): built once per setSpans so
  // painting a row costs no search.
  std::vector<std::uint16_t> spanIndex_;
  std::size_t selStart_ = 0;
  std::size_t selLength_ = 0;
};

}  // namespace ferrolune
