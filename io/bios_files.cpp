/*
 * Callbacks that move a BIOS image between a file or the adapter ROM and the shared buff. Both
 * loads drop the old decode, fill buff with 0xFF, read, then leave decoding to GetBIOSinfo. Saving
 * runs SetBIOSinfo first and writes only while ImageDecoded holds. Each callback acts on
 * EVENT_COMMIT alone and returns 0 even on failure, so errors show only as popups.
 */
#include "io/bios_files.h"

#include <cstring>
#include <string>

#include "engine/engine.h"
#include "image/image_state.h"
#include "image/layout.h"
#include "image/panel_codec.h"

char filename[512];
int fhandle;

namespace {

// Reading sizeof buff bytes from here covers 0xC0000 to 0xCFFFF.
constexpr unsigned long kAdapterRom = 0xC0000;

}  // namespace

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
  fhandle = CVI_OpenFile(filename, FILE_READ_ONLY, FILE_KEEP, FILE_BINARY);
  if (fhandle <= 0) return 0;
  // Comes after the open, so a cancelled dialog or failed open leaves the current image usable.
  BuffOverwritten();
  // A 512-byte file then leaves 0xFF from offset 512 on, not remains of the previous image.
  std::memset(buff, 0xFF, sizeof buff);
  if (CVI_ReadFile(fhandle, buff, sizeof buff) < 0) {
    CVI_CloseFile(fhandle);
    DontKnow();
    return 0;
  }
  CVI_CloseFile(fhandle);
  if (!ferrolune::HasSignature(buff)) {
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
  if (chosen < 0) {
    WriteError();
    return 0;
  }
  // The bytes go to a temporary file that replaces the old one only once all are written.
  fhandle = OpenReplacingFile(filename);
  if (fhandle <= 0) {
    WriteError();
    return 0;
  }
  // A short count is a failure too; discarding then keeps the partial file from replacing the old
  // one.
  if (CVI_WriteFile(fhandle, buff, bufsize) != bufsize) {
    WriteError();
    DiscardReplacingFile(fhandle);
    return 0;
  }
  if (CommitReplacingFile(fhandle) != 0) WriteError();
  return 0;
}

int GetRAMbios(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  BuffOverwritten();
  std::memset(buff, 0xFF, sizeof buff);
  long got = ReadFromPhysicalMemory(kAdapterRom, buff, sizeof buff);
  // Runs after a failed read as well, before the popup below reports it.
  GetBIOSinfo();  // a capture that delivered bytes but does not decode stays silent
  if (got <= 0) {
    std::string text = "Cannot read the adapter ROM: " + PhysicalMemoryFailure(got, kAdapterRom) + ".";
    MessagePopup("", text.c_str());
  }
  return 0;
}
