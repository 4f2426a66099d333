#include "app/bios_files.h"

#include <string>

#include "app/image_state.h"
#include "app/panel_codec.h"
#include "core/image_files.h"
#include "engine/engine.h"
#include "os/files.h"
#include "os/physmem.h"

using namespace ferrolune;

char filename[kPathBufferSize];

void DontKnow() { MessagePopup("", "I don't understand this file :("); }
void WriteError() { MessagePopup("", "File write error!"); }

void NothingToWrite(const char* what) {
  std::string text = std::string("There is no image to ") + what +
                     ": open a BIOS file, read the adapter ROM or extract an image first.";
  MessagePopup("", text.c_str());
}

int OpenBiosFile(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  if (FileSelectPopup("", "*.bin", "*.bin;*.rom", "Open BIOS file", VAL_LOAD_BUTTON, 0, 0, 1, 0, filename) !=
      VAL_EXISTING_FILE_SELECTED)
    return 0;
  const ImageFileRead file = ReadImageFile(filename, buff);
  if (!file.read.opened) return 0;  // a file that cannot be opened ends the command quietly
  BuffOverwritten();
  if (!file.read.ok() || !file.signature) {
    DontKnow();
    return 0;
  }
  if (GetBIOSinfo() != 0) DontKnow();
  return 0;
}

int SaveBiosFile(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  SetBIOSinfo();
  // Only an understood image is written, so the file always holds what the panel shows.
  if (!ImageDecoded) {
    NothingToWrite("save");
    return 0;
  }
  int chosen = FileSelectPopup(filename, "*.*", "", "Save BIOS file", VAL_SAVE_BUTTON, 0, 0, 1, 1, filename);
  if (chosen == VAL_NO_FILE_SELECTED) return 0;
  if (chosen < 0 ||
      !os::WriteReplacing(filename, std::span<const uint8_t>(buff, static_cast<size_t>(bufsize))).ok()) {
    WriteError();
  }
  return 0;
}

int GetRAMbios(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  BuffOverwritten();
  const os::PhysicalRead got = ReadAdapterRom(buff);
  GetBIOSinfo();  // a capture that delivered bytes but does not decode stays silent
  if (got.count <= 0) {
    std::string text = "Cannot read the adapter ROM: " + os::PhysicalMemoryFailure(got, kAdapterRomAddress) + ".";
    MessagePopup("", text.c_str());
  }
  return 0;
}
