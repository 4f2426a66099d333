// SPDX-License-Identifier: MIT
#include "core/fields.h"

#include <vector>

#include "core/layout.h"

namespace ferrolune {

namespace {}  // namespace

namespace {

constexpr int Word54(const ImageLayout&) { return kWord54Offset; }
constexpr int Word56(const ImageLayout&) { return kWord56Offset; }
constexpr int Text38(const ImageLayout&) { return kText38Offset; }
constexpr int Device(const ImageLayout& at) { return at.tntDevice; }
constexpr int CoreClock(const ImageLayout& at) { return at.coreClock; }
constexpr int MemClock(const ImageLayout& at) { return at.memClock; }
constexpr int TimingWord(const ImageLayout& at) { return at.biosTiming; }

// One part of the memory-timing word: all parts share its four bytes and its names.
constexpr FieldRow TimingPart(const char* key, const char* caption, int part, double max,
                              const char* resourceName) {
  return {.key = key,
          .caption = caption,
          .name = "Memory timing",
          .step = DecodeStep::Timing,
          .editable = true,
          .type = FieldType::Timing,
          .max = max,
          .part = part,
          .cliOption = "--timing",
          .jsonKey = "timing",
          .resourceName = resourceName,
          .offset = TimingWord,
          .size = 4,
          .checkName = "the memory timing"};
}

}  // namespace

// In the order the window lists them, which is also the order the edit history names them.
const std::array<FieldRow, kFieldCount> kFields = {{
    {.key = "version",
     .caption = "BIOS version",
     .name = "BIOS version",
     .step = DecodeStep::PciData,
     .editable = false,
     .type = FieldType::Text,
     .max = 16,
     .cliOption = nullptr,
     .jsonKey = "version",
     .resourceName = "MAIN_VERSION",
     .decodedText = &ImageFields::version},
    {.key = "signon1",
     .caption = "Sign-on, line 1",
     .name = "Sign-on, line 1",
     .step = DecodeStep::PciData,
     .editable = false,
     .type = FieldType::Text,
     .max = 255,
     .cliOption = nullptr,
     .jsonKey = "signon",
     .resourceName = "MAIN_SIGNON1",
     .decodedText = &ImageFields::signon1},
    {.key = "signon2",
     .caption = "Sign-on, line 2",
     .name = "Sign-on, line 2",
     .step = DecodeStep::PciData,
     .editable = false,
     .type = FieldType::Text,
     .max = 255,
     .cliOption = nullptr,
     .jsonKey = "signon",
     .resourceName = "MAIN_SIGNON2",
     .decodedText = &ImageFields::signon2},
    {.key = "text38",
     .caption = "Text at 0x38",
     .name = "Text at 0x38",
     .step = DecodeStep::PciData,
     .editable = true,
     .type = FieldType::Text,
     .max = kText38Size,
     .cliOption = "--text38",
     .jsonKey = "text38",
     .resourceName = "MAIN_TEXT38",
     .editedText = &EditorValues::text38,
     .decodedText = &ImageFields::text38,
     .offset = Text38,
     .size = kText38Size,
     .checkName = "the text at 0x38"},
    {.key = "word54",
     .caption = "Word at 0x54",
     .name = "Word at 0x54",
     .step = DecodeStep::Length,
     .editable = true,
     .type = FieldType::U16,
     .max = 0xFFFF,
     .cliOption = "--word54",
     .jsonKey = "word54",
     .resourceName = "MAIN_WORD54",
     .u16 = &EditorValues::word54,
     .offset = Word54,
     .size = 2,
     .checkName = "the word at 0x54"},
    {.key = "word56",
     .caption = "Word at 0x56",
     .name = "Word at 0x56",
     .step = DecodeStep::Length,
     .editable = true,
     .type = FieldType::U16,
     .max = 0xFFFF,
     .cliOption = "--word56",
     .jsonKey = "word56",
     .resourceName = "MAIN_WORD56",
     .u16 = &EditorValues::word56,
     .offset = Word56,
     .size = 2,
     .checkName = "the word at 0x56"},
    {.key = "device",
     .caption = "Device ID, low byte",
     .name = "Device ID",
     .step = DecodeStep::PciData,
     .editable = true,
     .type = FieldType::U8,
     .max = 0xFF,
     .cliOption = "--device",
     .jsonKey = "device",
     .resourceName = "MAIN_DEVICE",
     .u8 = &EditorValues::device,
     .offset = Device,
     .size = 1,
     .checkName = "the device byte"},
    {.key = "core_clock",
     .caption = "Core clock",
     .name = "Core clock",
     .step = DecodeStep::Timing,
     .editable = true,
     .type = FieldType::Mhz,
     .max = kMaxMhz,
     .cliOption = "--core",
     .jsonKey = "core_mhz",
     .resourceName = "MAIN_CORECLK",
     .mhz = &EditorValues::coreMhz,
     .offset = CoreClock,
     .size = 2,
     .checkName = "the core clock"},
    {.key = "mem_clock",
     .caption = "Memory clock",
     .name = "Memory clock",
     .step = DecodeStep::Timing,
     .editable = true,
     .type = FieldType::Mhz,
     .max = kMaxMhz,
     .cliOption = "--mem",
     .jsonKey = "mem_mhz",
     .resourceName = "MAIN_MEMCLK",
     .mhz = &EditorValues::memMhz,
     .offset = MemClock,
     .size = 2,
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

double FieldRow::number(const EditorValues& v) const {
  switch (type) {
    case FieldType::U8: return v.*u8;
    case FieldType::U16: return v.*u16;
    case FieldType::Mhz: return v.*mhz;
    case FieldType::Timing: return v.timing[static_cast<std::size_t>(part)];
    case FieldType::Text: break;
  }
  return 0;
}

void FieldRow::setNumber(EditorValues& v, double value) const {
  switch (type) {
    case FieldType::U8: v.*u8 = static_cast<uint8_t>(value); break;
    case FieldType::U16: v.*u16 = static_cast<uint16_t>(value); break;
    case FieldType::Mhz: v.*mhz = value; break;
    case FieldType::Timing: v.timing[static_cast<std::size_t>(part)] = static_cast<uint8_t>(value); break;
    case FieldType::Text: break;
  }
}

std::string FieldRow::text(const ImageFields& f) const {
  return decodedText != nullptr ? f.*decodedText : "";
}

bool FieldRow::differs(const EditorValues& a, const EditorValues& b) const {
  if (type == FieldType::Text) return editedText != nullptr && a.*editedText != b.*editedText;
  return number(a) != number(b);
}

const FieldRow* FindField(std::string_view key) {
  for (const FieldRow& row : kFields)
    if (key == row.key) return &row;
  return nullptr;
}

std::string FieldsChanged(const EditorValues& a, const EditorValues& b) {
  std::vector<const char*> names;
  for (const FieldRow& row : kFields) {
    if (!row.editable) continue;
    const bool differs = row.differs(a, b);
    // The timing's parts share one caption: named once.
    if (differs && (names.empty() || std::string_view(names.back()) != row.name)) names.push_back(row.name);
  }
  std::string text;
  for (const char* n : names) text += (text.empty() ? "" : ", ") + std::string(n);
  return text.empty() ? "nothing" : text;
}

}  // namespace ferrolune
