// SPDX-License-Identifier: MIT
#include "core/fields.h"

#include <vector>

#include "core/layout.h"

namespace ferrolune {

namespace {

// A field at the same offset in every image.
template <int At>
constexpr int Fixed(const ImageLayout&) {
  // The layout is ignored. A row's place is asked for by calling offset with a layout, so a
  // constant place has to take the form of a function too.
  return At;
}
// These places differ from image to image, so an offset obtained with one image's layout must not
// be used on another image.
constexpr int Device(const ImageLayout& at) { return at.deviceOffset; }
constexpr int CoreClock(const ImageLayout& at) { return at.coreClockOffset; }
constexpr int MemClock(const ImageLayout& at) { return at.memClockOffset; }
constexpr int TimingWord(const ImageLayout& at) { return at.timingOffset; }
// A clock's bytes: its 16-bit value, or the two words of the RIVA TNT's PLL record.
constexpr int ClockBytes(const ImageLayout& at) { return at.pllClocks ? 8 : 2; }
// The sign-on text has no constant length, so its rows give sizeOf in place of size, and the byte
// count comes from the layout.
constexpr int SignOnText(const ImageLayout& at) { return at.signOnTextOffset; }
constexpr int SignOnTextBytes(const ImageLayout& at) { return at.signOnTextSize; }

// One part of the memory-timing word: all parts share its four bytes and its names.
constexpr FieldRow TimingPart(const char* key, const char* caption, int part, double max,
                              const char* resourceName) {
  // Offset and size describe the whole four-byte word for each part; only `part`, the index into
  // ImageFields::timing, tells the parts apart. `max` follows from the width of the bits in the
  // caption: bit 31 alone allows 1, bits 30–28 allow 7, and a group of four allows 15.
  return {.key = key,
          .caption = caption,
          .name = "Memory timing",
          .step = DecodeStep::Timing,
          .locatedBy = DecodeStep::Timing,
          .group = FieldGroup::Timing,
          .editable = true,
          .type = FieldType::Timing,
          .max = max,
          .part = part,
          .cliOption = "--timing",
          .jsonKey = "timing",
          .resourceName = resourceName,
          .offset = TimingWord,
          .size = 4,
          .span = "timing",
          .spanName = "memory-timing word",
          .letter = 'i',
          .checkName = "the memory timing"};
}

// A sign-on line: both lines lie in the one sign-on text, and are written together into
// the bytes it took (RewriteSignOn).
constexpr FieldRow SignOnLine(const char* key, const char* caption, int line, std::string ImageFields::*text,
                              const char* resourceName) {
  // `part` is the line, 0 or 1, while `str` picks the member that holds its text. Offset, size and
  // span are the same for both lines, so neither row gives the place of its own line within the
  // text.
  return {.key = key,
          .caption = caption,
          .name = "Sign-on",
          .step = DecodeStep::PciData,
          .locatedBy = DecodeStep::PciData,
          .group = FieldGroup::Image,
          .editable = true,
          .type = FieldType::Text,
          .max = 255,
          .part = line,
          .cliOption = "--signon",
          .jsonKey = "signon",
          .resourceName = resourceName,
          .str = text,
          .offset = SignOnText,
          .sizeOf = SignOnTextBytes,
          .span = "signon",
          .spanName = "sign-on text",
          .letter = 'o',
          .checkName = "the sign-on"};
}

}  // namespace

// In the order of `info --json`'s keys and `diff`'s lines; the editable rows in the order
// the edit history names them.
const std::array<FieldRow, kFieldCount> kFields = {{
    {.key = "version",
     .caption = "BIOS version",
     .name = "BIOS version",
     .step = DecodeStep::PciData,
     .locatedBy = DecodeStep::PciData,
     .group = FieldGroup::Image,
     .editable = false,
     .type = FieldType::Text,
     .max = 16,
     .cliOption = nullptr,
     .jsonKey = "version",
     .resourceName = "MAIN_VERSION",
     .str = &ImageFields::version,
     .offset = Fixed<kVersionOffset>,
     .size = 4,
     .span = "version",
     .spanName = "BIOS version",
     .letter = 'v'},
    {.key = "text38",
     .caption = "Text at 0x38",
     .name = "Text at 0x38",
     .step = DecodeStep::PciData,
     .locatedBy = DecodeStep::PciData,
     .group = FieldGroup::Identity,
     .editable = true,
     .type = FieldType::Text,
     .max = kText38Size,
     .cliOption = "--text38",
     .jsonKey = "text38",
     .resourceName = "MAIN_TEXT38",
     .str = &ImageFields::text38,
     .offset = Fixed<kText38Offset>,
     .size = kText38Size,
     .span = "text38",
     .spanName = "text at 0x38",
     .letter = 't',
     .checkName = "the text at 0x38"},
    {.key = "word54",
     .caption = "Word at 0x54",
     .name = "Word at 0x54",
     .step = DecodeStep::Length,
     .locatedBy = DecodeStep::Length,
     .group = FieldGroup::Identity,
     .editable = true,
     .type = FieldType::U16,
     .max = 0xFFFF,
     .cliOption = "--word54",
     .jsonKey = "word54",
     .resourceName = "MAIN_WORD54",
     .u16 = &ImageFields::word54,
     .offset = Fixed<0x54>,
     .size = 2,
     .span = "word54",
     .spanName = "word at 0x54",
     .letter = 'w',
     .checkName = "the word at 0x54"},
    {.key = "word56",
     .caption = "Word at 0x56",
     .name = "Word at 0x56",
     .step = DecodeStep::Length,
     .locatedBy = DecodeStep::Length,
     .group = FieldGroup::Identity,
     .editable = true,
     .type = FieldType::U16,
     .max = 0xFFFF,
     .cliOption = "--word56",
     .jsonKey = "word56",
     .resourceName = "MAIN_WORD56",
     .u16 = &ImageFields::word56,
     .offset = Fixed<0x56>,
     .size = 2,
     .span = "word56",
     .spanName = "word at 0x56",
     .letter = 'W',
     .checkName = "the word at 0x56"},
    {.key = "device",
     .caption = "Device ID, low byte",
     .name = "Device ID",
     .step = DecodeStep::PciData,
     .locatedBy = DecodeStep::PciData,
     .group = FieldGroup::Identity,
     .editable = true,
     .type = FieldType::U8,
     .max = 0xFF,
     .cliOption = "--device",
     .jsonKey = "device",
     .resourceName = "MAIN_DEVICE",
     .u8 = &ImageFields::device,
     .offset = Device,
     .size = 1,
     .span = "device",
     .spanName = "device ID low byte",
     .letter = 'd',
     .checkName = "the device byte"},
    SignOnLine("signon1", "Sign-on, line 1", 0, &ImageFields::signon1, "MAIN_SIGNON1"),
    SignOnLine("signon2", "Sign-on, line 2", 1, &ImageFields::signon2, "MAIN_SIGNON2"),
    {.key = "core_clock",
     .caption = "Core clock",
     .name = "Core clock",
     .step = DecodeStep::Timing,
     .locatedBy = DecodeStep::CoreClock,
     .group = FieldGroup::Clocks,
     .editable = true,
     .type = FieldType::Mhz,
     .max = kMaxMhz,
     .cliOption = "--core",
     .jsonKey = "core_mhz",
     .resourceName = "MAIN_CORECLK",
     .mhz = &ImageFields::coreMhz,
     .pll = &ImageFields::corePll,
     .offset = CoreClock,
     .size = 2,
     .sizeOf = ClockBytes,
     .span = "core_clock",
     .spanName = "core clock",
     .letter = 'c',
     .checkName = "the core clock"},
    {.key = "mem_clock",
     .caption = "Memory clock",
     .name = "Memory clock",
     .step = DecodeStep::Timing,
     .locatedBy = DecodeStep::MemClock,
     .group = FieldGroup::Clocks,
     .editable = true,
     .type = FieldType::Mhz,
     .max = kMaxMhz,
     .cliOption = "--mem",
     .jsonKey = "mem_mhz",
     .resourceName = "MAIN_MEMCLK",
     .mhz = &ImageFields::memMhz,
     .pll = &ImageFields::memPll,
     .offset = MemClock,
     .size = 2,
     .sizeOf = ClockBytes,
     .span = "mem_clock",
     .spanName = "memory clock",
     .letter = 'm',
     .checkName = "the memory clock"},
    TimingPart("timing31", "31", 0, 1, "MAIN_TIM31"),
    TimingPart("timing28", "30–28", 1, 7, "MAIN_TIM28"),
    TimingPart("timing24", "27–24", 2, 15, "MAIN_TIM24"),
    TimingPart("timing20", "23–20", 3, 15, "MAIN_TIM20"),
    TimingPart("timing16", "19–16", 4, 15, "MAIN_TIM16"),
    TimingPart("timing12", "15–12", 5, 15, "MAIN_TIM12"),
    TimingPart("timing8", "11–8", 6, 15, "MAIN_TIM8"),
    TimingPart("timing4", "7–4", 7, 15, "MAIN_TIM4"),
    TimingPart("timing0", "3–0", 8, 15, "MAIN_TIM0"),
}};

// The type decides which member pointer is followed, so a row must set the one that belongs to its
// type. Eight-bit and 16-bit values are exact in a double, which lets one return type serve all
// the numeric fields. A text row gives 0.
double FieldRow::number(const ImageFields& v) const {
  switch (type) {
    case FieldType::U8: return v.*u8;
    case FieldType::U16: return v.*u16;
    case FieldType::Mhz: return v.*mhz;
    case FieldType::Timing: return v.timing[static_cast<std::size_t>(part)];
    case FieldType::Text: break;
  }
  return 0;
}

// The value is not checked against `max` here, so the caller must pass one that fits the field.
// The casts to whole numbers drop any fraction: 7.9 is stored as 7. For a clock only the MHz
// member is written and the PLL member keeps what it had. A text row is left unchanged.
void FieldRow::setNumber(ImageFields& v, double value) const {
  switch (type) {
    case FieldType::U8: v.*u8 = static_cast<uint8_t>(value); break;
    case FieldType::U16: v.*u16 = static_cast<uint16_t>(value); break;
    case FieldType::Mhz: v.*mhz = value; break;
    case FieldType::Timing: v.timing[static_cast<std::size_t>(part)] = static_cast<uint8_t>(value); break;
    case FieldType::Text: break;
  }
}

// A row without a string member gives an empty string, so this may be called on a numeric row.
std::string FieldRow::text(const ImageFields& f) const { return str != nullptr ? f.*str : ""; }

bool FieldRow::differs(const ImageFields& a, const ImageFields& b) const {
  // Text has to be compared here, because number() gives 0 for every text row and would find any
  // two texts equal.
  if (type == FieldType::Text) return str != nullptr && a.*str != b.*str;
  // Clocks with equal MHz still count as different when their PLL values are not the same.
  return number(a) != number(b) || (pll != nullptr && a.*pll != b.*pll);
}

namespace {

// What each row shares with the others, worked out once from the table: its place among
// the rows of its JSON key (-1 when alone), and whether it is the first of its span.
struct SharedFacts {
  // Both arrays run parallel to kFields: entry i belongs to row i.
  std::array<int, kFieldCount> keyIndex{};
  std::array<bool, kFieldCount> firstOfSpan{};
};

const SharedFacts& Shared() {
  // Built on the first call and then kept. The language lets one thread build a local static while
  // others wait, so no lock is needed.
  static const SharedFacts facts = [] {
    SharedFacts f;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      int index = 0;
      int count = 0;
      bool spanSeen = false;
      for (std::size_t j = 0; j < kFieldCount; ++j) {
        // Keys are compared as string views, by their characters, since equal literals need not
        // share an address. `count` is the number of matching rows met so far, so at the row
        // itself it is that row's place: timing20 follows three other "timing" rows and gets 3.
        if (std::string_view(kFields[j].jsonKey) == kFields[i].jsonKey) {
          if (j == i) index = count;
          ++count;
        }
        // Only earlier rows are looked at, so the first row of a span never sees itself as a
        // repeat. For the span "timing" that is timing31; the parts after it find it and are
        // marked as not first.
        if (j < i && kFields[i].span != nullptr && kFields[j].span != nullptr &&
            std::string_view(kFields[j].span) == kFields[i].span)
          spanSeen = true;
      }
      // A key used by one row gives -1, which sets it apart from the first of several, which gives
      // 0. So core_clock has -1, signon1 has 0 and signon2 has 1.
      f.keyIndex[i] = count > 1 ? index : -1;
      f.firstOfSpan[i] = kFields[i].span != nullptr && !spanSeen;
    }
    return f;
  }();
  return facts;
}

// The index comes from the row's address, so the row must be an element of kFields itself. Calling
// keyIndex(), firstOfKey() or firstOfSpan() on a copy of a row would subtract unrelated pointers;
// hold rows by reference or pointer.
std::size_t RowIndex(const FieldRow* row) { return static_cast<std::size_t>(row - kFields.data()); }

}  // namespace

// Covers both cases: -1 for a row alone with its key and 0 for the first of a group.
bool FieldRow::firstOfKey() const { return keyIndex() <= 0; }

int FieldRow::keyIndex() const { return Shared().keyIndex[RowIndex(this)]; }

bool FieldRow::firstOfSpan() const { return Shared().firstOfSpan[RowIndex(this)]; }

bool FieldArrived(const FieldRow& row, const ImageLayout& at, long long arrived) {
  // A negative `arrived` sets no limit. Otherwise the field's last byte must be in as well: the
  // word at 0x56 takes two bytes, so 0x58 bytes are enough and 0x57 are not.
  return arrived < 0 || static_cast<long long>(row.offset(at)) + row.bytes(at) <= arrived;
}

// Matches the row's own key exactly, not its JSON key: "core_clock" is found, "core_mhz" is not.
// The result is null for an unknown key; otherwise it points into kFields, so the calls that need
// a row's index work on it.
const FieldRow* FindField(std::string_view key) {
  for (const FieldRow& row : kFields)
    if (key == row.key) return &row;
  return nullptr;
}

std::string FieldsChanged(const ImageFields& a, const ImageFields& b) {
  // Each name is compared only with the last one added, which is enough because rows with the same
  // name stand next to each other in kFields. A row placed between two timing parts could make
  // "Memory timing" appear twice. The two sign-on lines are merged in the same way.
  std::vector<const char*> names;
  for (const FieldRow& row : kFields) {
    // The BIOS version is not editable, so a change in it alone gives "nothing".
    if (!row.editable) continue;
    const bool differs = row.differs(a, b);
    // The timing's parts share one caption: named once.
    if (differs && (names.empty() || std::string_view(names.back()) != row.name)) names.push_back(row.name);
  }
  std::string text;
  // Names come out in table order: changes to timing20, timing31 and the core clock give "Core
  // clock, Memory timing".
  for (const char* n : names) text += (text.empty() ? "" : ", ") + std::string(n);
  return text.empty() ? "nothing" : text;
}

}  // namespace ferrolune
