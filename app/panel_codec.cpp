// SPDX-License-Identifier: MIT
#include "app/panel_codec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/document.h"
#include "app/image_state.h"
#include "app/panel_map.h"
#include "core/fields.h"
#include "core/pll.h"
#include "core/rom_text.h"
#include "engine/engine.h"

using namespace ferrolune;

namespace {

// The row's control on the main panel, as the resource file names it.
int ControlOf(const FieldRow& row) { return GetCtrlIdFromName(mp, row.resourceName); }

void ShowNumber(int control, const FieldRow& row, double value) {
  if (row.type == FieldType::Mhz)
    SetCtrlVal(mp, control, value);
  else
    SetCtrlVal(mp, control, static_cast<int>(value));
}

// Under each clock of the original RIVA TNT's PLL records, what its word for the other
// crystal makes (the field shows the first crystal's); nothing for other images.
void ShowClockNotes(bool pll, const ImageFields& v) {
  const auto note = [pll](const std::array<std::uint32_t, 2>& words) {
    char text[64] = "";
    if (pll) std::snprintf(text, sizeof text, "with 14.318 MHz: %.2f MHz", PllWordMhz(words[1], 1));
    return std::string(text);
  };
  SetCtrlAttribute(mp, MAIN_CORENOTE, ATTR_LABEL_TEXT, note(v.corePll).c_str());
  SetCtrlAttribute(mp, MAIN_MEMNOTE, ATTR_LABEL_TEXT, note(v.memPll).c_str());
}

int EditCallback(int control, int event, int eventData1) {
  if (event == EVENT_VAL_CHANGED) EncodeEdit(control, eventData1 == kValueStepped);
  return 0;
}

}  // namespace

int GetBIOSinfo() {
  // The whole decode runs over the bytes (it only reads buff); the image state takes what
  // each step passed, and the panel follows the session's notification.
  return Session().Decode().understood() ? 0 : 1;
}

const Decoded& LastDecode() { return Session().lastDecode(); }

namespace {

// Whether the row has a value to show: the decode reached it, and its bytes came with the
// image (bytes that never arrived read as 0xFF, which is no value of the image's).
bool Reached(const Decoded& d, const FieldRow& row) {
  return d.passed(row.step) && FieldArrived(row, d.at, Session().origin().arrived);
}

}  // namespace

void ShowDecoded(const Decoded& d) {
  const ImageFields values = d.fields;
  for (const FieldRow& row : kFields) {
    if (!Reached(d, row)) continue;
    const int control = ControlOf(row);
    if (row.type == FieldType::Text) {
      // The sign-on as the BIOS itself points to it, where its BMP can be trusted.
      const std::string text = ShownText(Session().signOn(), d.fields, row);
      SetCtrlVal(mp, control, text.c_str());
      if (!row.editable) SetCtrlAttribute(mp, control, ATTR_CTRL_EDITABLE, 0);
    } else {
      ShowNumber(control, row, row.number(values));
    }
  }
  ShowClockNotes(d.understood() && d.at.pllClocks, values);
}

void ShowDecodeReach(const Decoded* d) {
  // The controls keep the values the decoder left (the state is as it has always been);
  // only what the window shows follows the bytes now in buff.
  for (const FieldRow& row : kFields) {
    const int control = ControlOf(row);
    const bool reached = d != nullptr && Reached(*d, row);
    SetCtrlAttribute(mp, control, ATTR_DIMMED, reached ? 0 : 1);
    if (row.editable)
      SetCtrlAttribute(mp, control, ATTR_CTRL_EDITABLE, d != nullptr && d->understood() ? 1 : 0);
  }
  if (d == nullptr || !d->understood()) ShowClockNotes(false, {});
}

void ShowUnverified(const std::vector<const char*>& unverified) {
  for (const FieldRow& row : kFields) {
    const bool marked = row.span != nullptr && std::ranges::any_of(unverified, [&](const char* field) {
                          return std::string_view(field) == row.span;
                        });
    const int control = ControlOf(row);
    SetCtrlAttribute(mp, control, ATTR_MUTED, marked ? 1 : 0);
    SetCtrlAttribute(mp, control, ATTR_TOOLTIP_TEXT, marked ? kUnverifiedFieldWords : "");
  }
}

namespace {

// The value the control of `row` holds, into `v`.
void ReadControl(const FieldRow& row, ImageFields& v) {
  const int control = ControlOf(row);
  switch (row.type) {
    case FieldType::Text:
      GetCtrlVal(mp, control, tmpstr);
      v.*row.str = tmpstr;
      break;
    case FieldType::U16: {
      uint16_t value = 0;
      GetCtrlVal(mp, control, &value);
      row.setNumber(v, value);
      break;
    }
    case FieldType::Mhz: {
      double value = 0;
      GetCtrlVal(mp, control, &value);
      row.setNumber(v, value);
      break;
    }
    case FieldType::U8:
    case FieldType::Timing: {
      uint8_t value = 0;
      GetCtrlVal(mp, control, &value);
      row.setNumber(v, value);
      break;
    }
  }
}

}  // namespace

ImageFields ValuesWithControl(int control) {
  ImageFields v = Session().values();
  for (const FieldRow& row : kFields) {
    if (row.editable && ControlOf(row) == control) ReadControl(row, v);
  }
  return v;
}

void ShowPanelValues(const ImageFields& v) {
  for (const FieldRow& row : kFields) {
    if (!row.editable) continue;
    if (row.type == FieldType::Text)
      SetCtrlVal(mp, ControlOf(row), (v.*row.str).c_str());
    else
      ShowNumber(ControlOf(row), row, row.number(v));
  }
  ShowClockNotes(Session().understood() && Session().image().at.pllClocks, v);
}

void SetBIOSinfo() {
  // Only a decoded image's own offsets are written: before the first decode, or after a
  // load whose decode was rejected, they would land in bytes of another image.
  Session().Edit(Session().values());
}

int ChangeCoreClk(int, int control, int event, void*, int eventData1, int) {
  return EditCallback(control, event, eventData1);
}
int ChgMemClk(int, int control, int event, void*, int eventData1, int) {
  return EditCallback(control, event, eventData1);
}
int ChangeInfo(int, int control, int event, void*, int eventData1, int) {
  return EditCallback(control, event, eventData1);
}
