// SPDX-License-Identifier: MIT
// The decoder and encoder bound to the main panel: what each control shows after a
// decode, what a user's edit writes into the image, and when nothing may be written.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/panel_codec.h"
#include "core/codec.h"
#include "core/fields.h"
#include "engine/resource.h"
#include "ui_support.h"

namespace ferrolune::testing {
namespace {

using L = ValidLayout;
using namespace std::string_view_literals;

class PanelCodec : public ShellTest {
 protected:
  void Place(const std::vector<uint8_t>& image) { Session().TestPlaceBytes(image); }
  uint8_t SumOfImage() const {
    uint8_t s = 0;
    for (int i = 0; i < bufsize; ++i) s = static_cast<uint8_t>(s + buff[i]);
    return s;
  }
  std::vector<int> Timing() {
    std::vector<int> t;
    for (int c = MAIN_TIM31; c <= MAIN_TIM0; ++c) t.push_back(u8(c));
    return t;
  }
};

TEST_F(PanelCodec, ADecodeShowsEveryFieldOfTheImage) {
  ImageBuilder b = ValidBuilder();
  b.signOn("\x01 Boot\r\n  \xA9Second line\0\0\0\0\0\0\0\0\0\0\0"sv, 0xA2);
  Place(b.fixChecksum().build());
  ASSERT_EQ(GetBIOSinfo(), 0);
  EXPECT_EQ(text(MAIN_VERSION), "2.05.11.20");
  EXPECT_EQ(text(MAIN_TEXT38), "NV-TEST1");
  EXPECT_EQ(u16(MAIN_WORD54), 0x1234);
  EXPECT_EQ(u16(MAIN_WORD56), 0xABCD);
  EXPECT_EQ(u8(MAIN_DEVICE), 0x28);
  EXPECT_EQ(text(MAIN_SIGNON1), "\x01 Boot");
  EXPECT_EQ(text(MAIN_SIGNON2), "Second line");
  EXPECT_EQ(number(MAIN_CORECLK), 143.17);
  EXPECT_EQ(number(MAIN_MEMCLK), 90.0);
  EXPECT_EQ(Timing(), (std::vector<int>{1, 0, 7, 6, 5, 4, 3, 2, 1}));
  // Line 1 is shown in CP437, its control byte as the glyph the adapter prints.
  EXPECT_EQ(Widget<QLineEdit>(mp, MAIN_SIGNON1)->text(), QString::fromUtf8("☺ Boot"));
  EXPECT_FALSE(Widget<QLineEdit>(mp, MAIN_SIGNON1)->isReadOnly());
  EXPECT_TRUE(Widget<QLineEdit>(mp, MAIN_VERSION)->isReadOnly());
  EXPECT_EQ(bufsize, 512);
  EXPECT_EQ(TNT_Device, L::kPci + 6);
  EXPECT_EQ(CoreClock, L::kCore + 5);
  EXPECT_EQ(MemClock, L::kMem + 5);
  EXPECT_EQ(BIOStiming, L::kTiming + 5);
}

// A rejected decode changes exactly what the steps before the failure set: every other
// control and offset keeps the previous image's value.
TEST_F(PanelCodec, ARejectedDecodeLeavesExactlyTheEarlierStepsDone) {
  auto first = [] {
    return ValidBuilder()
        .word54(1)
        .word56(2)
        .text38("FIRST\0\0\0"sv)
        .version(1, 1, 1, 1)
        .signOn("First image\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"sv);
  };
  // The second image differs in every field, and its records lie elsewhere.
  auto second = [] {
    ImageBuilder b(0x02);
    b.signature().pci(0x70, 0x0020).word54(3).word56(4).text38("SECOND").version(2, 2, 2, 2);
    b.signOn("Second image", 0x9E);
    return b;
  };
  struct Case {
    const char* what;
    uint8_t lengthByte;
    int records;    // how many of core, memory, timing the second image carries
    int stepsDone;  // 0 none, 1 words, 2 + PCI/text/version/sign-on, 3 + core, 4 + memory
  } cases[] = {
      {"length above 65,536", 0x81, 3, 0},     {"no PCI data structure", 0x00, 3, 1},
      {"no core-clock record", 0x02, 0, 2},    {"no memory-clock record", 0x02, 1, 3},
      {"no memory-timing record", 0x02, 2, 4},
  };
  for (const Case& c : cases) {
    Place(first().fixChecksum().build());
    ASSERT_EQ(GetBIOSinfo(), 0);
    ImageBuilder b = second();
    if (c.records > 0) b.record(Record::CoreClock, 0x200, 5000);
    if (c.records > 1) b.record(Record::MemClock, 0x210, 6000);
    b.data()[2] = c.lengthByte;
    Place(b.build());
    EXPECT_EQ(GetBIOSinfo(), 1) << c.what;
    const bool words = c.stepsDone >= 1, middle = c.stepsDone >= 2;
    EXPECT_EQ(u16(MAIN_WORD54), words ? 3 : 1) << c.what;
    EXPECT_EQ(u16(MAIN_WORD56), words ? 4 : 2) << c.what;
    EXPECT_EQ(bufsize, c.lengthByte == 0x81 ? 0 : c.lengthByte * 512) << c.what;
    EXPECT_EQ(u8(MAIN_DEVICE), middle ? 0x20 : 0x28) << c.what;
    EXPECT_EQ(text(MAIN_TEXT38), middle ? "SECOND" : "FIRST") << c.what;
    EXPECT_EQ(text(MAIN_VERSION), middle ? "2.02.02.02" : "1.01.01.01") << c.what;
    EXPECT_EQ(text(MAIN_SIGNON1), middle ? "Second image" : "First image") << c.what;
    EXPECT_EQ(TNT_Device, middle ? 0x76 : L::kPci + 6) << c.what;
    EXPECT_EQ(TNT1, middle ? 1 : 0) << c.what;
    EXPECT_EQ(BIOStext, middle ? 0x9E : 0xA2) << c.what;
    EXPECT_EQ(CoreClock, c.stepsDone >= 3 ? 0x205 : L::kCore + 5) << c.what;
    EXPECT_EQ(MemClock, c.stepsDone >= 4 ? 0x215 : L::kMem + 5) << c.what;
    EXPECT_EQ(BIOStiming, L::kTiming + 5) << c.what;
    // Clocks and timing change only with a successful decode.
    EXPECT_EQ(number(MAIN_CORECLK), 143.17) << c.what;
    EXPECT_EQ(Timing(), (std::vector<int>{1, 0, 7, 6, 5, 4, 3, 2, 1})) << c.what;
  }
}

TEST_F(PanelCodec, EachUserEditIsWrittenIntoTheImageWithItsChecksum) {
  struct Case {
    int control;
    const char* typed;
    int offset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {MAIN_CORECLK, "125.5", L::kCore + 5, {0x06, 0x31}},   // 12,550
      {MAIN_MEMCLK, "90", L::kMem + 5, {0x28, 0x23}},        // 9,000
      {MAIN_CORECLK, "143.17", L::kCore + 5, {0xED, 0x37}},  // 14,317
      {MAIN_WORD54, "65535", 0x54, {0xFF, 0xFF}},
      {MAIN_WORD56, "4660", 0x56, {0x34, 0x12}},
      {MAIN_DEVICE, "a0", L::kPci + 6, {0xA0}},  // shown and typed in hexadecimal
      {MAIN_TEXT38, "ABCDEFGHIJ", 0x38, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}},
      {MAIN_TEXT38, "abcdefg", 0x38, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}},
      {MAIN_TIM24, "0", L::kTiming + 8, {0x80}},  // 1, 0, 0 in the top byte
      {MAIN_TIM0, "15", L::kTiming + 5, {0x2F}},
  };
  Place(ValidImage());
  ASSERT_EQ(GetBIOSinfo(), 0);
  for (const Case& c : cases) {
    // Start each case from the untouched field so that the edit is a change.
    UserType(mp, c.control, c.control == MAIN_TEXT38 ? "x" : "1");
    UserType(mp, c.control, c.typed);
    EXPECT_EQ(std::vector<uint8_t>(buff + c.offset, buff + c.offset + c.bytes.size()), c.bytes) << c.typed;
    EXPECT_EQ(SumOfImage(), 0) << c.typed;
  }
}

TEST_F(PanelCodec, AnEncodeWithNoEditLeavesAChecksummedImageAsItWas) {
  const std::vector<uint8_t> image = ValidImage(0x40);
  Place(image);
  ASSERT_EQ(GetBIOSinfo(), 0);
  SetBIOSinfo();
  EXPECT_EQ(std::memcmp(buff, image.data(), image.size()), 0);

  // A wrong checksum is put right by the first encode, edit or not.
  std::vector<uint8_t> wrong = image;
  wrong[32768 - 1] ^= 0x5A;
  Place(wrong);
  ASSERT_EQ(GetBIOSinfo(), 0);
  SetBIOSinfo();
  EXPECT_EQ(buff[32768 - 1], image[32768 - 1]);
  EXPECT_EQ(std::memcmp(buff, image.data(), image.size()), 0);
}

// Edits reach buff only while it holds the image they were located in.
TEST_F(PanelCodec, NothingIsWrittenWhereTheOffsetsBelongToNoDecodedImage) {
  const std::vector<uint8_t> pattern(sizeof buff, 0x5A);
  // Before any decode.
  Session().TestPlaceBytes(pattern);
  UserType(mp, MAIN_WORD54, "4660");
  UserType(mp, MAIN_TIM0, "9");
  SetBIOSinfo();
  EXPECT_EQ(std::memcmp(buff, pattern.data(), pattern.size()), 0);

  // After a load whose decode was rejected part-way: the old offsets are not the new image's.
  Place(ValidImage());
  ASSERT_EQ(GetBIOSinfo(), 0);
  ImageBuilder rejected(0x01, 0x11);
  rejected.signature().pci(0x40, 0x0028).record(Record::CoreClock, 0x100, 1000);  // no memory clock
  const std::vector<uint8_t> bytes = rejected.build();
  Place(bytes);
  ASSERT_EQ(GetBIOSinfo(), 1);
  UserType(mp, MAIN_CORECLK, "200");
  UserType(mp, MAIN_TEXT38, "CHANGED");
  EXPECT_EQ(std::memcmp(buff, bytes.data(), bytes.size()), 0);

  // A load that overwrote buff and has not decoded yet ends the old claim at once.
  Place(ValidImage());
  ASSERT_EQ(GetBIOSinfo(), 0);
  const std::vector<uint8_t> other(sizeof buff, 0x33);
  Place(other);
  SetBIOSinfo();
  EXPECT_EQ(std::memcmp(buff, other.data(), other.size()), 0);

  // The next successful decode makes edits count again.
  Place(ValidImage());
  ASSERT_EQ(GetBIOSinfo(), 0);
  UserType(mp, MAIN_MEMCLK, "100");
  EXPECT_EQ(ReadU16(buff + L::kMem + 5), 10000);
}

}  // namespace
}  // namespace ferrolune::testing

namespace ferrolune::testing {
namespace {

// The table of fields and the resource file name the same controls: every row has its
// control with the row's caption and range, and every control that edits the image (its
// callback writes it) has a row. Adding a field means a row and a control, or this fails.
TEST(FieldTableAndResource, NameTheSameControls) {
  QFile file(QStringLiteral(FERROLUNE_UIR));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QString error;
  const std::optional<std::vector<PanelDef>> panels = ParseResourceFile(file.readAll(), &error);
  ASSERT_TRUE(panels) << error.toStdString();
  const PanelDef* main = nullptr;
  for (const PanelDef& p : *panels)
    if (p.number == MAIN_PANEL) main = &p;
  ASSERT_NE(main, nullptr);
  const auto control = [main](const char* name) -> const ControlDef* {
    for (const ControlDef& c : main->controls)
      if (c.name == QLatin1String(name)) return &c;
    return nullptr;
  };
  for (const FieldRow& row : kFields) {
    SCOPED_TRACE(row.key);
    const ControlDef* c = control(row.resourceName);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->caption.toStdString(), row.caption);
    EXPECT_EQ(c->editable, row.editable);
    if (row.type == FieldType::Text) {
      EXPECT_EQ(c->type, ValueType::Text);
      EXPECT_EQ(c->maxLength, static_cast<int>(row.max));
    } else {
      EXPECT_EQ(c->type, row.type == FieldType::Mhz   ? ValueType::Double
                         : row.type == FieldType::U16 ? ValueType::U16
                                                      : ValueType::U8);
      EXPECT_EQ(c->min, 0);
      EXPECT_EQ(c->max, row.max);
    }
  }
  for (const ControlDef& c : main->controls) {
    const bool edits =
        c.callback == "ChangeInfo" || c.callback == "ChangeCoreClk" || c.callback == "ChgMemClk";
    if (!edits) continue;
    bool inTable = false;
    for (const FieldRow& row : kFields) inTable = inTable || c.name == QLatin1String(row.resourceName);
    EXPECT_TRUE(inTable) << c.name.toStdString() << " edits the image but has no row";
  }
}

}  // namespace
}  // namespace ferrolune::testing
