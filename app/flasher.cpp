// SPDX-License-Identifier: MIT
#include "app/flasher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/bios_files.h"
#include "app/document.h"
#include "app/image_state.h"
#include "app/panel_codec.h"
#include "app/panel_map.h"
#include "core/decode_reason.h"
#include "core/image_examine.h"
#include "core/image_files.h"
#include "core/scan.h"
#include "engine/engine.h"
#include "os/files.h"
#include "os/plain_words.h"

using namespace ferrolune;

namespace {

// What the last LoadAsus found.
const FlasherLoad& LastLoad() { return Session().flasher().load; }

// The file dialog, the load, the scan and, for two images, the chooser: both flasher
// commands run these alike. Returns the chosen image's file offset, or -1 when the
// command ends here (the status bar, and a popup for a fault, say why). `command` is the
// command's name, `done` what it does to an image ("written", "extracted"); the chooser
// starts on the image the editor's came from when `startOnEditorsImage`.
int PickImage(const char* dialogTitle, const char* chooserTitle, const std::string& command,
              const std::string& done, bool startOnEditorsImage) {
  const std::string cancelled = command + " cancelled: nothing was " + done + ".";
  if (FileSelectPopup("", "winFLASH.exe", "", dialogTitle, VAL_LOAD_BUTTON, 0, 1, 1, 0, filename) !=
      VAL_EXISTING_FILE_SELECTED) {
    ShowStatus(cancelled);
    return -1;
  }
  if (!LoadAsus()) {
    ShowStatus("Cannot open " + std::string(filename) + ": " + os::ErrorText(LastLoad().read.error) + ".");
    return -1;
  }
  FindAsus();
  if (!LastLoad().read.ok()) {
    CannotRead(filename, LastLoad().read.error);
    return -1;
  }
  if (LastLoad().outcome != FlasherLoad::Outcome::Found) {
    const std::string reason = LastLoad().reason();
    ShowStatus("Nothing " + done + ": " + std::string(filename) + ": " + reason + ".");
    DontKnow(BaseName(filename), reason);
    return -1;
  }
  if (AsusCount == 1) return AsusPos[0];
  ChooseAsus(chooserTitle, startOnEditorsImage);
  if (AsusIdx != 0 && AsusIdx != 1) {
    ShowStatus(cancelled);
    return -1;
  }
  return AsusPos[AsusIdx];
}

void NotMarked() {
  Tell(ImageName() +
       " has no 0x55 0xAA at its start with \"VIDEO\" 14 bytes on, so the flasher would no longer "
       "find it. Nothing was written.");
}

// The chosen image's number for messages: 1 or 2, or 0 when the flasher holds one.
int ChosenImage() { return AsusCount == 2 ? AsusIdx + 1 : 0; }

// Beside each choice: where the image lies in the file and how long it says it is.
std::string Whereabouts(int pos) {
  const std::span<const uint8_t> read(lbuff, static_cast<size_t>(lbufsize));
  return "offset " + words::Hex(static_cast<std::uint64_t>(pos)) + ", " +
         words::Bytes(static_cast<std::uint64_t>(std::max(MarkedImageLength(read, pos), 0)));
}

}  // namespace

int LoadAsus() { return Session().OpenFlasher(filename) ? 1 : 0; }

void FindAsus() {
  // Nothing left to do: the load (LoadAsus) has scanned the bytes it read, and AsusCount
  // and AsusPos show what it found.
}

void ChooseAsus(const char* title, bool startOnEditorsImage) {
  // Each image by the sign-on the window would show for it.
  const std::span<const uint8_t> read(lbuff, static_cast<size_t>(lbufsize));
  std::string first = ShownLabel(read.subspan(static_cast<size_t>(AsusPos[0])));
  std::string second = ShownLabel(read.subspan(static_cast<size_t>(AsusPos[1])));
  SetCtrlAttribute(sp, SELECT_FIRST, ATTR_LABEL_TEXT, first.c_str());
  SetCtrlAttribute(sp, SELECT_SECOND, ATTR_LABEL_TEXT, second.c_str());
  SetCtrlAttribute(sp, SELECT_FIRST_AT, ATTR_LABEL_TEXT, Whereabouts(AsusPos[0]).c_str());
  SetCtrlAttribute(sp, SELECT_SECOND_AT, ATTR_LABEL_TEXT, Whereabouts(AsusPos[1]).c_str());
  // Where the image in the editor came from one of these, the chooser says so.
  const ImageOrigin& loaded = Session().origin();
  int from = -1;
  if (loaded.source == ImageSource::Flasher && os::SameFile(loaded.path.c_str(), filename)) {
    for (int i = 0; i < 2; ++i)
      if (AsusPos[i] == loaded.offset) from = i;
  }
  const int whereControls[2] = {SELECT_FIRST_AT, SELECT_SECOND_AT};
  if (from >= 0) {
    const std::string where = Whereabouts(AsusPos[from]) + " (the image in the editor came from here)";
    SetCtrlAttribute(sp, whereControls[from], ATTR_LABEL_TEXT, where.c_str());
  }
  SetPanelAttribute(sp, ATTR_PANEL_TITLE, title);
  AsusIdx = -1;
  InstallPopup(sp);
  if (from >= 0 && startOnEditorsImage) SetActiveCtrl(sp, from == 0 ? SELECT_FIRST : SELECT_SECOND);
  while (AsusIdx == -1) ProcessSystemEvents();
  RemovePopup(0);
}

int ExtractAsus(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  if (!MayDiscardEdits("extracting an image")) return 0;
  int pos = PickImage("Extract BIOS from ASUS winFLASH", "Select BIOS to extract", "Extract from winFLASH",
                      "extracted", false);
  if (pos < 0) return 0;
  const LoadOutcome out = Session().LoadFlasherImage(pos, ChosenImage());
  ReportLoad(out);
  if (!out.understood) {
    DontKnow(ImageName(), out.reason);
  }
  return 0;
}

int InsertAsus(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  SetBIOSinfo();
  // What can be checked before the user is asked anything is checked first, and what the
  // session asks is answered before the flasher is chosen.
  InsertChoices options;
  for (bool asked = false; !asked;) {
    switch (Session().CheckInsert(options.allowShort)) {
      case EditSession::InsertCheck::NothingToInsert: NothingToWrite("insert"); return 0;
      case EditSession::InsertCheck::NotMarked: NotMarked(); return 0;
      case EditSession::InsertCheck::CutShort:
        if (!MayWriteShortImage("Insert", Session().ShortProblem())) return 0;
        options.allowShort = true;
        break;
      case EditSession::InsertCheck::Ok: asked = true; break;
    }
  }
  int pos = PickImage("Insert BIOS to ASUS winFLASH", "Select BIOS to replace", "Insert into winFLASH",
                      "written", true);
  if (pos < 0) return 0;
  // The whole flasher is written anew and renamed over the old one; the first time, the
  // untouched flasher stays beside it as a backup.
  options.whileLocked = WhileLocked(filename);
  InsertResult r = Session().Insert(filename, pos, ChosenImage(), options);
  WaitingPopupDone();
  if (r.outcome == InsertResult::Outcome::ReadOnly) {
    if (!MayReplaceReadOnly(filename, "Write")) return 0;
    options.replaceReadOnly = true;
    r = Session().Insert(filename, pos, ChosenImage(), options);
    WaitingPopupDone();
  }
  if (r.outcome == InsertResult::Outcome::FlasherUnreadable && r.error == os::kErrLockGivenUp) {
    ShowStatus("Insert cancelled: " + std::string(filename) + " was left as it is.");
    return 0;
  }
  std::string backup = BackupWords(r);
  if (backup.starts_with("the ")) backup[0] = 'T';
  using Outcome = InsertResult::Outcome;
  switch (r.outcome) {
    case Outcome::Written: {
      const std::string where =
          (ChosenImage() > 0 ? "image " + std::to_string(ChosenImage()) + " of " : "the image in ") +
          std::string(filename) + " (offset " + words::Hex(static_cast<std::uint64_t>(pos)) + ")";
      ShowStatus("Inserted " + words::Count(static_cast<std::uint64_t>(bufsize)) + " bytes over " + where +
                 ".");
      std::string text = backup.empty() ? "" : backup + ".";
      if (r.flushError != 0) {
        const os::WriteResult flush{r.flushError, os::WriteResult::Step::FlushFolder};
        text = "Inserted, but " + os::WriteFailureText(flush) + "." + (text.empty() ? "" : "\n" + text);
      }
      if (!text.empty()) MessagePopup("", text.c_str());
      break;
    }
    case Outcome::FlasherUnreadable:
    case Outcome::WriteFailed:
      CannotWrite(
          filename,
          (r.outcome == Outcome::WriteFailed ? WriteFailureWords(filename, r.write)
                                             : os::ErrorText(r.error)) +
              (r.backupLeft ? " (" + r.backup + " stays: it is a copy of the untouched flasher)" : ""));
      break;
    case Outcome::FlasherChanged:
    case Outcome::ReadOnly:
    case Outcome::Overlaps:
    case Outcome::Unreadable:
    case Outcome::CutShort:
    case Outcome::BackupFailed:
    case Outcome::TooLarge:
    case Outcome::ImageIsFlasher: CannotWrite(filename, InsertRefusalWords(r, bufsize)); break;
    case Outcome::ImageNotMarked: NotMarked(); break;
    case Outcome::NotAsWritten:
      if (r.error != 0) {
        const std::string text =
            "Inserted, but the flasher could not be read back to compare: " + os::ErrorText(r.error) + "." +
            (backup.empty() ? "" : "\n" + backup + ".");
        Tell(text);
      } else {
        Tell("File write error!\nRead back after writing, " + std::string(filename) +
             " does not hold the new image.");
      }
      break;
  }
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

int CancelAsus(int, int, int event, void*, int, int) {
  if (event == EVENT_COMMIT) AsusIdx = -2;
  return 0;
}
