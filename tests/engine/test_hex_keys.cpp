// SPDX-License-Identifier: MIT
// The hex view's cursor and what it takes typed: the keys that move the cursor, the two
// digits of a byte, the text column, and the byte it will not take.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <cstdint>
#include <vector>

#include "engine/hex_view.h"
#include "support/widget_support.h"

namespace ferrolune::testing {
namespace {

class HexKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    view.setBytes(bytes.data(), bytes.size());
    view.resize(view.sizeHint());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(100);  // rows 0x00-0x60, the last of 4
  HexView view;
};

TEST_F(HexKeys, TheKeysMoveTheCursorWithinTheBytes) {
  const struct {
    std::size_t from;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::size_t to;
  } cases[] = {
      {0, Qt::Key_Right, Qt::NoModifier, 1},      {0, Qt::Key_Left, Qt::NoModifier, 0},
      {99, Qt::Key_Right, Qt::NoModifier, 99},    {5, Qt::Key_Down, Qt::NoModifier, 21},
      {90, Qt::Key_Down, Qt::NoModifier, 90},     {21, Qt::Key_Up, Qt::NoModifier, 5},
      {5, Qt::Key_Up, Qt::NoModifier, 5},         {21, Qt::Key_Home, Qt::NoModifier, 16},
      {21, Qt::Key_End, Qt::NoModifier, 31},      {97, Qt::Key_End, Qt::NoModifier, 99},
      {50, Qt::Key_Home, Qt::ControlModifier, 0}, {50, Qt::Key_End, Qt::ControlModifier, 99},
      {50, Qt::Key_PageDown, Qt::NoModifier, 98}, {50, Qt::Key_PageUp, Qt::NoModifier, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " key " << c.key);
    view.setCursor(c.from, false);
    QTest::keyClick(&view, c.key, c.mods);
    EXPECT_EQ(view.cursor(), c.to);
  }
  // Tab goes to the text column and Shift+Tab back, the byte kept.
  view.setCursor(7, false);
  QTest::keyClick(&view, Qt::Key_Tab);
  EXPECT_TRUE(view.cursorInText());
  QTest::keyClick(&view, Qt::Key_Backtab);
  EXPECT_FALSE(view.cursorInText());
  EXPECT_EQ(view.cursor(), 7u);
}

TEST_F(HexKeys, TypedBytesAreAskedForNotWritten) {
  QSignalSpy typed(&view, &HexView::byteTyped);
  QSignalSpy refused(&view, &HexView::refused);
  // Read-only, as made: the digits go nowhere.
  view.setCursor(0x10, false);
  TypeText(&view, QStringLiteral("41"));
  EXPECT_EQ(typed.count(), 0);
  view.setEditable(true);
  TypeText(&view, QStringLiteral("4"));
  EXPECT_EQ(view.pendingDigit(), 4);
  QTest::keyClick(&view, Qt::Key_Left);  // a move drops the first digit
  EXPECT_EQ(view.pendingDigit(), -1);
  EXPECT_EQ(view.cursor(), 0x10u);
  TypeText(&view, QStringLiteral("aB"));
  ASSERT_EQ(typed.count(), 1);
  EXPECT_EQ(typed[0][0].value<std::size_t>(), 0x10u);
  EXPECT_EQ(typed[0][1].value<std::uint8_t>(), 0xAB);
  EXPECT_EQ(bytes[0x10], 0x10) << "the view never writes the bytes";
  // The text column takes a character as its code page 437 byte; a digit there is a character.
  view.setCursor(0x11, true);
  TypeText(&view, QStringLiteral("é4"));
  ASSERT_EQ(typed.count(), 3);
  EXPECT_EQ(typed[1][1].value<std::uint8_t>(), 0x82);
  EXPECT_EQ(typed[2][1].value<std::uint8_t>(), 0x34);
  // Refused with why: a letter that is no hex digit, a character without a CP437 byte, the
  // locked byte.
  view.setLockedByte(99, QStringLiteral("the checksum"));
  const struct {
    std::size_t at;
    bool inText;
    const char* typed;
    const char* why;
  } refusals[] = {
      {0x20, false, "g", "type hex digits (0–9, A–F) in the hex column, characters in the text column"},
      {0x20, true, "日", "“日” has no code page 437 byte"},
      {99, false, "0", "the checksum"},
      {99, true, "x", "the checksum"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.typed);
    refused.clear();
    view.setCursor(r.at, r.inText);
    TypeText(&view, QString::fromUtf8(r.typed));
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused[0][0].toString().toStdString(), r.why);
    EXPECT_EQ(view.pendingDigit(), -1);
  }
  EXPECT_EQ(typed.count(), 3);
}

}  // namespace
}  // namespace ferrolune::testing
