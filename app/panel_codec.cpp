// SPDX-License-Identifier: MIT
#include "app/panel_codec.h"

#include <string>

#include "app/document.h"
#include "app/image_state.h"
#include "app/panel_map.h"
#include "app/rom_window.h"
#include "core/codec.h"
#include "engine/engine.h"

using namespace ferrolune;

namespace {

void ShowText(int control, const std::string& bytes) { SetCtrlVal(mp, control, bytes.c_str()); }

int EditCallback(int event) {
  if (event == EVENT_VAL_CHANGED) EncodeEdit();
  return 0;
}

Decoded gLastDecode;

// Which decode step shows each field, and whether the user edits it.
struct FieldReach {
  int control;
  DecodeStep step;
  bool edited;
};
constexpr FieldReach kFieldReach[] = {
    {MAIN_WORD54, DecodeStep::Length, true},    {MAIN_WORD56, DecodeStep::Length, true},
    {MAIN_DEVICE, DecodeStep::PciData, true},   {MAIN_TEXT38, DecodeStep::PciData, true},
    {MAIN_VERSION, DecodeStep::PciData, false}, {MAIN_SIGNON1, DecodeStep::PciData, false},
    {MAIN_SIGNON2, DecodeStep::PciData, false}, {MAIN_CORECLK, DecodeStep::Timing, true},
    {MAIN_MEMCLK, DecodeStep::Timing, true},    {MAIN_TIM31, DecodeStep::Timing, true},
    {MAIN_TIM28, DecodeStep::Timing, true},     {MAIN_TIM24, DecodeStep::Timing, true},
    {MAIN_TIM20, DecodeStep::Timing, true},     {MAIN_TIM16, DecodeStep::Timing, true},
    {MAIN_TIM12, DecodeStep::Timing, true},     {MAIN_TIM8, DecodeStep::Timing, true},
    {MAIN_TIM4, DecodeStep::Timing, true},      {MAIN_TIM0, DecodeStep::Timing, true},
};

// The decode ladder applied to the panel, as the decoder has always filled it.
int ShowDecoded(const Decoded& d) {
  const ImageFields& f = d.fields;
  ImageDecoded = false;

  if (!d.passed(DecodeStep::Length)) {
    bufsize = 0;
    return 1;
  }
  bufsize = d.at.bufsize;
  SetCtrlVal(mp, MAIN_WORD54, f.word54);
  SetCtrlVal(mp, MAIN_WORD56, f.word56);
  if (!d.passed(DecodeStep::PciData)) return 1;

  TNT_Device = d.at.tntDevice;
  SetCtrlVal(mp, MAIN_DEVICE, f.device);
  ShowText(MAIN_TEXT38, f.text38);
  ShowText(MAIN_VERSION, f.version);
  SetCtrlAttribute(mp, MAIN_SIGNON1, ATTR_CTRL_EDITABLE, 0);
  SetCtrlAttribute(mp, MAIN_SIGNON2, ATTR_CTRL_EDITABLE, 0);
  TNT1 = d.at.tnt1;
  BIOStextsize = d.at.biosTextSize;
  BIOStext = d.at.biosText;
  ShowText(MAIN_SIGNON2, f.signon2);
  ShowText(MAIN_SIGNON1, f.signon1);
  if (!d.passed(DecodeStep::CoreClock)) return 1;

  CoreClock = d.at.coreClock;
  if (!d.passed(DecodeStep::MemClock)) return 1;
  MemClock = d.at.memClock;
  if (!d.passed(DecodeStep::Timing)) return 1;
  BIOStiming = d.at.biosTiming;

  SetCtrlVal(mp, MAIN_CORECLK, f.coreMhz);
  SetCtrlVal(mp, MAIN_MEMCLK, f.memMhz);
  for (int i = 0; i < 9; ++i) SetCtrlVal(mp, MAIN_TIM31 + i, static_cast<int>(f.timing[i]));
  ImageDecoded = true;
  return 0;
}

}  // namespace

int GetBIOSinfo() {
  const RomViewAfterDecode followDecode;
  // The whole decode runs first over the bytes (it only reads buff); the panel and the
  // image state then take what each step passed, in the decoder's step order.
  gLastDecode = DecodeImage(buff);
  const int result = ShowDecoded(gLastDecode);
  ShowDecodeReach(&gLastDecode);
  return result;
}

const Decoded& LastDecode() { return gLastDecode; }

void ShowDecodeReach(const Decoded* d) {
  // The controls keep the values the decoder left (the state is as it has always been);
  // only what the window shows follows the bytes now in buff.
  for (const FieldReach& r : kFieldReach) {
    const bool reached = d != nullptr && d->passed(r.step);
    SetCtrlAttribute(mp, r.control, ATTR_DIMMED, reached ? 0 : 1);
    if (r.edited) SetCtrlAttribute(mp, r.control, ATTR_CTRL_EDITABLE, d != nullptr && d->accepted() ? 1 : 0);
  }
}

EditorValues PanelValues() {
  EditorValues v;
  GetCtrlVal(mp, MAIN_WORD54, &v.word54);
  GetCtrlVal(mp, MAIN_WORD56, &v.word56);
  GetCtrlVal(mp, MAIN_DEVICE, &v.device);
  GetCtrlVal(mp, MAIN_CORECLK, &v.coreMhz);
  GetCtrlVal(mp, MAIN_MEMCLK, &v.memMhz);
  GetCtrlVal(mp, MAIN_TEXT38, tmpstr);
  v.text38 = tmpstr;
  for (int i = 0; i < 9; ++i) GetCtrlVal(mp, MAIN_TIM31 + i, &v.timing[i]);
  return v;
}

void ShowPanelValues(const EditorValues& v) {
  SetCtrlVal(mp, MAIN_WORD54, v.word54);
  SetCtrlVal(mp, MAIN_WORD56, v.word56);
  SetCtrlVal(mp, MAIN_DEVICE, v.device);
  SetCtrlVal(mp, MAIN_CORECLK, v.coreMhz);
  SetCtrlVal(mp, MAIN_MEMCLK, v.memMhz);
  SetCtrlVal(mp, MAIN_TEXT38, v.text38.c_str());
  for (int i = 0; i < 9; ++i) SetCtrlVal(mp, MAIN_TIM31 + i, static_cast<int>(v.timing[i]));
}

void SetBIOSinfo() {
  // Only a decoded image's own offsets are written: before the first decode, or after a
  // load whose decode was rejected, they would land in bytes of another image.
  if (!ImageDecoded) return;
  EncodeImage(buff, gImage.at, PanelValues());
  RomViewImageEdited();
}

int ChangeCoreClk(int, int, int event, void*, int, int) { return EditCallback(event); }
int ChgMemClk(int, int, int event, void*, int, int) { return EditCallback(event); }
int ChangeInfo(int, int, int event, void*, int, int) { return EditCallback(event); }
