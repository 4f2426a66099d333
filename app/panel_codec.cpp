#include "app/panel_codec.h"

#include <string>

#include "engine/engine.h"
#include "core/codec.h"
#include "app/image_state.h"
#include "app/panel_map.h"
#include "app/rom_window.h"

using namespace ferrolune;

namespace {

void ShowText(int control, const std::string& bytes) { SetCtrlVal(mp, control, bytes.c_str()); }

int EditCallback(int event) {
  if (event == EVENT_VAL_CHANGED) SetBIOSinfo();
  return 0;
}

}  // namespace

int GetBIOSinfo() {
  const RomViewAfterDecode followDecode;
  // The whole decode runs first over the bytes (it only reads buff); the panel and the
  // image state then take what each step passed, in the decoder's step order.
  const Decoded d = DecodeImage(buff);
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

void SetBIOSinfo() {
  // Only a decoded image's own offsets are written: before the first decode, or after a
  // load whose decode was rejected, they would land in bytes of another image.
  if (!ImageDecoded) return;
  EditorValues v;
  GetCtrlVal(mp, MAIN_WORD54, &v.word54);
  GetCtrlVal(mp, MAIN_WORD56, &v.word56);
  GetCtrlVal(mp, MAIN_DEVICE, &v.device);
  GetCtrlVal(mp, MAIN_CORECLK, &v.coreMhz);
  GetCtrlVal(mp, MAIN_MEMCLK, &v.memMhz);
  GetCtrlVal(mp, MAIN_TEXT38, tmpstr);
  v.text38 = tmpstr;
  for (int i = 0; i < 9; ++i) GetCtrlVal(mp, MAIN_TIM31 + i, &v.timing[i]);
  EncodeImage(buff, gImage.at, v);
  RomViewImageEdited();
}

int ChangeCoreClk(int, int, int event, void*, int, int) { return EditCallback(event); }
int ChgMemClk(int, int, int event, void*, int, int) { return EditCallback(event); }
int ChangeInfo(int, int, int event, void*, int, int) { return EditCallback(event); }
