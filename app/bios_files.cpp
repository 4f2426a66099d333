#include "app/bios_files.h"

#include <string>

#include "app/image_state.h"
#include "app/panel_codec.h"
#include "app/rom_window.h"
#include "core/image_files.h"
#include "engine/engine.h"
#include "os/files.h"
#include "os/physmem.h"

using namespace ferrolune;

char filename[kPathBufferSize];

void DontKnow() { MessagePopup("", "I don't understand this file :("); }
void WriteError() { MessagePopup("", "File write error!"); }

void CannotWrite(const std::string& reason) {
  const std::string text = "File write error!\n" + reason + "; nothing was changed.";
  MessagePopup("", text.c_str());
}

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
    RomViewImageLoaded();
    DontKnow();
    return 0;
  }
  if (GetBIOSinfo() != 0) {
    DontKnow();
    return 0;
  }
  // A dump cut short reads as 0xFF past its end: say so rather than let it look whole.
  const std::vector<std::string> warnings = LengthWarnings(file.read.fileSize, bufsize);
  if (file.read.fileSize >= 0 && file.read.fileSize < bufsize) {
    const std::string text = "Note: " + warnings.front() + ".";
    MessagePopup("", text.c_str());
  }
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
  if (!StillDecodesAsBefore(buff, gImage.at)) {
    CannotWrite(kUnreadableEdit);
    return 0;
  }
  // Another program editing the same file waits until this one has replaced it.
  int lockError = 0;
  const os::FileLock lock = os::FileLock::Acquire(filename, &lockError);
  const os::WriteResult written =
      lockError != 0 ? os::WriteResult{lockError, os::WriteResult::Step::Open}
                     : os::WriteReplacing(filename, std::span<const uint8_t>(buff, static_cast<size_t>(bufsize)));
  if (!written.ok()) CannotWrite(os::ErrorText(written.error));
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
  } else if (const std::string warning = CaptureWarning(got.count); !warning.empty()) {
    const std::string text = "Note: " + warning + ".";
    MessagePopup("", text.c_str());
  }
  return 0;
}
