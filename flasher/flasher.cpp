#include "flasher/flasher.h"

#include <cstring>
#include <string>

#include "engine/engine.h"
#include "flasher/scan.h"
#include "image/image_state.h"
#include "image/panel_codec.h"
#include "io/bios_files.h"
#include "shell/panel_map.h"

int lbufsize;
int AsusCount;
int AsusPos[2];
int AsusIdx;

namespace {

// The file dialog, the load, the scan and, for two images, the chooser: both flasher
// commands run these alike. Returns the chosen image's file offset, or -1 when the
// command ends here (any message has been shown).
int PickImage(const char* dialogTitle, const char* chooserTitle) {
  if (FileSelectPopup("", "winFLASH.exe", "", dialogTitle, VAL_LOAD_BUTTON, 0, 1, 1, 0, filename) !=
      VAL_EXISTING_FILE_SELECTED)
    return -1;
  if (!LoadAsus()) return -1;
  if (lbufsize < ferrolune::kImageSlot) {
    DontKnow();
    return -1;
  }
  FindAsus();
  if (AsusCount == 0) {
    DontKnow();
    return -1;
  }
  if (AsusCount == 1) return AsusPos[0];
  ChooseAsus(chooserTitle);
  return AsusPos[AsusIdx];
}

}  // namespace

int LoadAsus() {
  fhandle = CVI_OpenFile(filename, FILE_READ_ONLY, FILE_KEEP, FILE_BINARY);
  if (fhandle <= 0) return 0;
  lbufsize = static_cast<int>(CVI_ReadFile(fhandle, lbuff, kFlasherBufferBytes));
  CVI_CloseFile(fhandle);
  return 1;
}

void FindAsus() {
  ferrolune::MarkedImages found = ferrolune::FindMarkedImages(lbuff, lbufsize);
  AsusCount = found.count;
  for (int i = 0; i < found.count; ++i) AsusPos[i] = found.pos[i];
}

void ChooseAsus(const char* title) {
  std::string first = ferrolune::ImageLabel(lbuff, lbufsize, AsusPos[0]);
  std::string second = ferrolune::ImageLabel(lbuff, lbufsize, AsusPos[1]);
  SetCtrlAttribute(sp, SELECT_FIRST, ATTR_LABEL_TEXT, first.c_str());
  SetCtrlAttribute(sp, SELECT_SECOND, ATTR_LABEL_TEXT, second.c_str());
  SetPanelAttribute(sp, ATTR_PANEL_TITLE, title);
  AsusIdx = -1;
  InstallPopup(sp);
  while (AsusIdx == -1) ProcessSystemEvents();
  RemovePopup(0);
}

int ExtractAsus(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  int pos = PickImage("Extract BIOS from ASUS winFLASH", "Select BIOS to extract");
  if (pos < 0) return 0;
  BuffOverwritten();
  std::memcpy(buff, lbuff + pos, sizeof buff);
  GetBIOSinfo();  // a rejected image brings no message; buff keeps the copied slot
  return 0;
}

int InsertAsus(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  SetBIOSinfo();
  if (!ImageDecoded) {
    NothingToWrite("insert");
    return 0;
  }
  int pos = PickImage("Insert BIOS to ASUS winFLASH", "Select BIOS to replace");
  if (pos < 0) return 0;
  // Writing past the replaced image's own length would cover what follows it in the
  // executable, often the second image or the program's code.
  int room = ferrolune::DeclaredImageLength(lbuff, pos);
  if (bufsize > room) {
    std::string text = "The edited image (" + std::to_string(bufsize) +
                       " bytes) is larger than the image it would replace (" + std::to_string(room) +
                       " bytes). Nothing was written.";
    MessagePopup("", text.c_str());
    return 0;
  }
  fhandle = CVI_OpenFile(filename, FILE_WRITE_ONLY, FILE_KEEP, FILE_BINARY);
  if (fhandle <= 0) {
    WriteError();
    return 0;
  }
  if (SetFilePtr(fhandle, pos, 0) != pos) {
    WriteError();
    CVI_CloseFile(fhandle);
    return 0;
  }
  if (CVI_WriteFile(fhandle, buff, bufsize) != bufsize) {
    WriteError();
    CVI_CloseFile(fhandle);
    return 0;
  }
  CVI_CloseFile(fhandle);
  return 0;
}

int FirstAsus(int, int, int event, void*, int, int) {
  if (event == EVENT_COMMIT) AsusIdx = 0;
  return 0;
}

int SecondAsus(int, int, int event, void*, int, int) {
  if (event == EVENT_COMMIT) AsusIdx = 1;
  return 0;
}
