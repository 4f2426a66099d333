// SPDX-License-Identifier: MIT
#include "core/fields.h"

#include <vector>

namespace ferrolune {

namespace {

constexpr double kMaxMhz = 655.35;  // the clock word's 65,535 counts of 10 kHz

}  // namespace

// In the order the window lists them, which is also the order the edit history names them.
const std::array<FieldRow, kFieldCount> kFields = {{
    {"version", "BIOS version", "BIOS version", DecodeStep::PciData, false, FieldType::Text, 16, -1, nullptr,
     "version", "MAIN_VERSION"},
    {"signon1", "Sign-on, line 1", "Sign-on, line 1", DecodeStep::PciData, false, FieldType::Text, 255, -1,
     nullptr, "signon", "MAIN_SIGNON1"},
    {"signon2", "Sign-on, line 2", "Sign-on, line 2", DecodeStep::PciData, false, FieldType::Text, 255, -1,
     nullptr, "signon", "MAIN_SIGNON2"},
    {"text38", "Text at 0x38", "Text at 0x38", DecodeStep::PciData, true, FieldType::Text, kText38Size, -1,
     "--text38", "text38", "MAIN_TEXT38"},
    {"word54", "Word at 0x54", "Word at 0x54", DecodeStep::Length, true, FieldType::U16, 0xFFFF, -1,
     "--word54", "word54", "MAIN_WORD54"},
    {"word56", "Word at 0x56", "Word at 0x56", DecodeStep::Length, true, FieldType::U16, 0xFFFF, -1,
     "--word56", "word56", "MAIN_WORD56"},
    {"device", "Device ID, low byte", "Device ID", DecodeStep::PciData, true, FieldType::U8, 0xFF, -1,
     "--device", "device", "MAIN_DEVICE"},
    {"core_clock", "Core clock", "Core clock", DecodeStep::Timing, true, FieldType::Mhz, kMaxMhz, -1,
     "--core", "core_mhz", "MAIN_CORECLK"},
    {"mem_clock", "Memory clock", "Memory clock", DecodeStep::Timing, true, FieldType::Mhz, kMaxMhz, -1,
     "--mem", "mem_mhz", "MAIN_MEMCLK"},
    {"timing31", "31", "Memory timing", DecodeStep::Timing, true, FieldType::Timing, 1, 0, "--timing",
     "timing", "MAIN_TIM31"},
    {"timing28", "30–28", "Memory timing", DecodeStep::Timing, true, FieldType::Timing, 7, 1, "--timing",
     "timing", "MAIN_TIM28"},
    {"timing24", "27–24", "Memory timing", DecodeStep::Timing, true, FieldType::Timing, 15, 2, "--timing",
     "timing", "MAIN_TIM24"},
    {"timing20", "23–20", "Memory timing", DecodeStep::Timing, true, FieldType::Timing, 15, 3, "--timing",
     "timing", "MAIN_TIM20"},
    {"timing16", "19–16", "Memory timing", DecodeStep::Timing, true, FieldType::Timing, 15, 4, "--timing",
     "timing", "MAIN_TIM16"},
    {"timing12", "15–12", "Memory timing", DecodeStep::Timing, true, FieldType::Timing, 15, 5, "--timing",
     "timing", "MAIN_TIM12"},
    {"timing8", "11–8", "Memory timing", DecodeStep::Timing, true, FieldType::Timing, 15, 6, "--timing",
     "timing", "MAIN_TIM8"},
    {"timing4", "7–4", "Memory timing", DecodeStep::Timing, true, FieldType::Timing, 15, 7, "--timing",
     "timing", "MAIN_TIM4"},
    {"timing0", "3–0", "Memory timing", DecodeStep::Timing, true, FieldType::Timing, 15, 8, "--timing",
     "timing", "MAIN_TIM0"},
}};

double FieldRow::number(const EditorValues& v) const {
  switch (type) {
    case FieldType::U8: return v.device;
    case FieldType::U16: return std::string_view(key) == "word54" ? v.word54 : v.word56;
    case FieldType::Mhz: return std::string_view(key) == "core_clock" ? v.coreMhz : v.memMhz;
    case FieldType::Timing: return v.timing[static_cast<std::size_t>(part)];
    case FieldType::Text: break;
  }
  return 0;
}

void FieldRow::setNumber(EditorValues& v, double value) const {
  switch (type) {
    case FieldType::U8: v.device = static_cast<uint8_t>(value); break;
    case FieldType::U16:
      (std::string_view(key) == "word54" ? v.word54 : v.word56) = static_cast<uint16_t>(value);
      break;
    case FieldType::Mhz: (std::string_view(key) == "core_clock" ? v.coreMhz : v.memMhz) = value; break;
    case FieldType::Timing: v.timing[static_cast<std::size_t>(part)] = static_cast<uint8_t>(value); break;
    case FieldType::Text: break;
  }
}

std::string FieldRow::text(const ImageFields& f) const {
  const std::string_view k(key);
  if (k == "version") return f.version;
  if (k == "signon1") return f.signon1;
  if (k == "signon2") return f.signon2;
  if (k == "text38") return f.text38;
  return "";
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
    const bool differs = row.type == FieldType::Text ? a.text38 != b.text38 : row.number(a) != row.number(b);
    // The timing's parts share one caption: named once.
    if (differs && (names.empty() || std::string_view(names.back()) != row.name)) names.push_back(row.name);
  }
  std::string text;
  for (const char* n : names) text += (text.empty() ? "" : ", ") + std::string(n);
  return text.empty() ? "nothing" : text;
}

}  // namespace ferrolune
