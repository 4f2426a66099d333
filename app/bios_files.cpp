// SPDX-License-Identifier: MIT
#include "app/bios_files.h"

#include <string>

#include "app/document.h"
#include "app/image_state.h"
#include "app/panel_codec.h"
#include "app/rom_window.h"
#include "core/decode_reason.h"
#include "core/image_files.h"
#include "engine/engine.h"
#include "os/files.h"
#include "os/physmem.h"

using namespace ferrolune;

char filename[kPathBufferSize];

void DontKnow(const std::string& reason) {
  const std::string text = "I don't understand this file :(" + (reason.empty() ? "" : "\n" + reason);
  MessagePopup("", text.c_str());
}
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
  if (!MayDiscardEdits("opening another image")) return 0;
  if (FileSelectPopup("", "*.bin", "*.bin;*.rom", "Open BIOS file", VAL_LOAD_BUTTON, 0, 0, 1, 0, filename) !=
      VAL_EXISTING_FILE_SELECTED)
    return 0;
  LoadBiosFile();
  return 0;
}

void LoadBiosFile() {
  const ImageFileRead file = ReadImageFile(filename, buff);
  if (!file.read.opened) {  // a file that cannot be opened ends the command without a popup
    FileNotOpened(filename, os::ErrorText(file.read.error));
    return;
  }
  BuffOverwritten();
  LoadReport report;
  report.source = ImageSource::File;
  report.path = filename;
  if (!file.read.ok()) {
    report.reason = "cannot read: " + os::ErrorText(file.read.error);
    ShowDecodeReach(nullptr);
    RomViewImageLoaded();
  } else if (!file.signature) {
    report.reason = NotUnderstoodReason(false, {}, file.read.count);
    report.detail = ExplainMissingSignature(buff).detail;
    ShowDecodeReach(nullptr);
    RomViewImageLoaded();
  } else {
    report.understood = GetBIOSinfo() == 0;
    report.reason = NotUnderstoodReason(true, LastDecode());
    report.detail = ExplainDecode(buff, LastDecode()).detail;
  }
  ImageLoaded(report);
  if (!report.understood) {
    DontKnow(report.reason);
    return;
  }
  // A dump cut short reads as 0xFF past its end: say so rather than let it look whole.
  if (file.read.fileSize >= 0 && file.read.fileSize < bufsize) {
    const std::string text = "Note: " + LengthWarnings(file.read.fileSize, bufsize).front() + ".";
    MessagePopup("", text.c_str());
  }
}

int SaveBiosFile(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  SetBIOSinfo();
  // Only an understood image is written, so the file always holds what the panel shows.
  if (!ImageDecoded) {
    NothingToWrite("save");
    return 0;
  }
  // The dialog opens in the folder of the file the image came from, with its name filled in.
  int chosen = FileSelectPopup(SaveDialogStart().c_str(), "*.*", "", "Save BIOS file", VAL_SAVE_BUTTON, 0, 0,
                               1, 1, filename);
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
      lockError != 0
          ? os::WriteResult{lockError, os::WriteResult::Step::Open}
          : os::WriteReplacing(filename, std::span<const uint8_t>(buff, static_cast<size_t>(bufsize)));
  if (!written.ok()) {
    CannotWrite(os::ErrorText(written.error));
  } else {
    ImageSaved(filename);
  }
  return 0;
}

int GetRAMbios(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  if (!MayDiscardEdits("reading the adapter ROM")) return 0;
  BuffOverwritten();
  const os::PhysicalRead got = ReadAdapterRom(buff);
  LoadReport report;
  report.source = ImageSource::AdapterRom;
  report.understood = GetBIOSinfo() == 0;
  if (got.count <= 0) {
    std::string text =
        "Cannot read the adapter ROM: " + os::PhysicalMemoryFailure(got, kAdapterRomAddress) + ".";
    report.reason = text;
    ImageLoaded(report);
    ShowStatus(text);
    MessagePopup("", text.c_str());
    return 0;
  }
  // The capture has no signature test: its bytes are decoded as they are.
  report.reason = NotUnderstoodReason(true, LastDecode());
  report.detail = ExplainDecode(buff, LastDecode()).detail;
  ImageLoaded(report);
  if (!report.understood) {
    const std::string text = "I don't understand the adapter ROM :(\n" + report.reason;
    MessagePopup("", text.c_str());
  } else if (const std::string warning = CaptureWarning(got.count); !warning.empty()) {
    const std::string text = "Note: " + warning + ".";
    MessagePopup("", text.c_str());
  }
  return 0;
}
