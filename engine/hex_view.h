// SPDX-License-Identifier: MIT
// A hex view: an offset column, 16 bytes a row in hex and the same bytes as CP437 text.
// Named byte ranges (fields) are shaded, bytes that differ from a baseline copy are marked,
// and one range can be selected. A cursor stands on one byte, in the hex or the text column;
// made editable, the view takes two hex digits (or a CP437 character in the text column)
// typed over the cursor's byte and reports the byte asked for, which its owner writes or
// refuses: the view itself never changes the bytes. Only the rows in sight are painted, so a
// 64 KiB buffer scrolls as fast as a 512-byte one. The view reads the bytes it is given where
// they live and never keeps a copy: after they change, call bytesChanged().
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
  // What a byte past the baseline's end counts as: unchanged (the bytes as loaded, which may
  // be fewer than those shown), or changed (another file, shorter than the bytes shown).
  enum class PastBaseline { Unchanged, Changed };
  // The bytes to compare with.
  void setBaseline(const std::uint8_t* data, std::size_t size, PastBaseline past = PastBaseline::Unchanged);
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

  // The cursor: the byte it stands on (0 with no bytes), and whether it is in the text column.
  std::size_t cursor() const { return cursor_; }
  bool cursorInText() const { return inText_; }
  // Moves the cursor (cut to the bytes shown) and scrolls it into sight; a digit typed before
  // is dropped.
  void setCursor(std::size_t offset, bool inText);
  void setCursor(std::size_t offset) { setCursor(offset, inText_); }
  // Whether typing over bytes is taken (false at first).
  void setEditable(bool editable);
  bool editable() const { return editable_; }
  // A byte not typed over, and why (said through `refused`); none with an empty reason.
  void setLockedByte(std::size_t offset, const QString& why);
  // The first hex digit typed over the cursor's byte, or -1.
  int pendingDigit() const { return pending_; }

  // The size wished: room for all 16 columns with their text and `kLeastRows` rows. The view
  // may be made smaller (it then scrolls sideways too).
  static constexpr int kLeastRows = 16;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // The user clicked a byte.
  void byteClicked(std::size_t offset);
  // The user typed a whole byte over the cursor's: `value` is the byte asked for at `offset`.
  void byteTyped(std::size_t offset, std::uint8_t value);
  // What the user typed is not taken, and why (a locked byte, a character without a CP437 byte).
  void refused(const QString& why);
  // The cursor moved (or the bytes under it changed).
  void cursorMoved(std::size_t offset);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  // Takes a key typed over the cursor's byte; false when it is no such key.
  bool typeOver(QKeyEvent* event);
  int offsetDigits() const;
  void updateScrollBar();
  int rowHeight() const;
  int charWidth() const;
  // Byte under a viewport point, or -1.
  long byteAt(const QPoint& point) const;

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  const std::uint8_t* baseline_ = nullptr;
  std::size_t baselineSize_ = 0;
  bool pastBaselineChanged_ = false;
  std::vector<Span> spans_;
  // For each byte, the shortest span covering it (+1; 0 for none): built once per setSpans so
  // painting a row costs no search.
  std::vector<std::uint16_t> spanIndex_;
  std::size_t selStart_ = 0;
  std::size_t selLength_ = 0;
  std::size_t cursor_ = 0;
  bool inText_ = false;
  bool editable_ = false;
  int pending_ = -1;
  std::size_t locked_ = static_cast<std::size_t>(-1);
  QString lockedWhy_;
};

}  // namespace ferrolune
