// SPDX-License-Identifier: MIT
#include "app/bios_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/document.h"
#include "app/editor.h"
#include "app/image_state.h"
#include "app/panel_codec.h"
#include "app/panel_map.h"
#include "app/rom_window.h"
#include "core/decode_reason.h"
#include "core/image_examine.h"
#include "core/image_files.h"
#include "engine/engine.h"
#include "os/files.h"
#include "os/pci_rom.h"
#include "os/physmem.h"
#include "os/plain_words.h"
#include "os/whole_file.h"

using namespace ferrolune;

void DontKnow(const std::string& what, const std::string& reason) {
  const std::string text = "I don't understand " + what + " :(" + (reason.empty() ? "" : "\n" + reason);
  MessagePopup("", text.c_str());
}

void CannotRead(const std::string& path, int error) {
  Tell("Cannot read " + path + ": " + os::ErrorText(error) + ".");
}

void Tell(const std::string& text) {
  std::string line;
  for (char ch : text) {
    // A line break becomes one space, and none is added at the start or after another space. "File
    // write error!\nF: reason" becomes "File write error! F: reason", and a blank line between
    // paragraphs also gives a single space.
    if (ch != '\n')
      line += ch;
    else if (!line.empty() && line.back() != ' ')
      line += ' ';
  }
  ShowStatus(line);
  MessagePopup("", text.c_str());
}

void WriteError() { Tell("File write error!"); }

// Use this only for failures that left the target as it was, because the text ends in "nothing was
// changed". The reason comes without a final period. An empty file name leaves out the "file: "
// prefix, for refusals made before a file is chosen.
void CannotWrite(const std::string& file, const std::string& reason) {
  Tell("File write error!\n" + (file.empty() ? "" : file + ": ") + reason + "; nothing was changed.");
}

std::string WriteFailureWords(const std::string& file, const os::WriteResult& write) {
  // Only a failure to create the new file is worded here, because the folder matters there; the
  // other steps use the general text.
  if (write.step != os::WriteResult::Step::Create) return os::WriteFailureText(write);
  const os::Target target = os::ResolveTarget(file.c_str());
  // The folder comes from the resolved path, or from the path as given when it cannot be resolved.
  const std::string folder = os::FolderOf(target.error == 0 ? target.path : file);
  std::string text = "cannot create a new file in " + folder + ": " + os::ErrorText(write.error);
  // The overload of exists that takes an error code does not throw. If the check itself fails it
  // returns false, and the hint about the folder is simply left out.
  std::error_code ignored;
  if ((write.error == EACCES || write.error == EPERM) && std::filesystem::exists(file, ignored))
    text += " (the file is replaced by a new one written beside it, so its folder must be writable)";
  return text;
}

void NothingToWrite(const char* what) {
  Tell(std::string("There is no image to ") + what +
       ": open a BIOS file, read the adapter ROM or extract an image first.");
}

int OpenBiosFile(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  // The question about edits comes before the dialog because answering it with Save runs the Save
  // dialog, which writes its own choice into filename.
  if (!MayDiscardEdits("opening another image")) return 0;
  if (FileSelectPopup("", "*.bin", "*.bin;*.rom", "Open BIOS file", VAL_LOAD_BUTTON, 0, 0, 1, 0, filename) !=
      VAL_EXISTING_FILE_SELECTED)
    return 0;
  OpenChosenFile();
  return 0;
}

void OpenChosenFile() {
  const LoadOutcome out = Session().LoadFile(filename);
  if (!out.opened) {  // a file that cannot be opened ends the command without a popup
    FileNotOpened(filename, os::ErrorText(out.error));
    return;
  }
  if (!out.loaded) {  // opened, but its bytes could not be read: the editor keeps its image
    CannotRead(filename, out.error);
    return;
  }
  ReportLoad(out);
  if (!out.understood) {
    // Where the rule failed, in the words of `ferrolune-cli info`, which name the file's
    // length where it is too short for what was looked for.
    DontKnow(BaseName(filename), out.detail.empty() ? out.reason : out.detail);
    return;
  }
  // A dump cut short reads as 0xFF past its end: say so rather than let it look whole.
  if (out.missing > 0) {
    const std::string text = "Note: " + LengthWarnings(bufsize - out.missing, bufsize).front() + ".";
    MessagePopup("", text.c_str());
  }
}

bool MayWriteShortImage(const char* action, const std::string& problem) {
  std::string said = problem;
  if (!said.empty()) said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
  const std::string text = said + ".\n\n" + action + " it with 0xFF in place of the missing bytes?";
  if (ConfirmPopup("Image cut short", text.c_str(), action) == 1) return true;
  ShowStatus(std::string(action) + " cancelled: nothing was written.");
  return false;
}

os::LockWaiting WhileLocked(const std::string& path) {
  const std::string text = "Waiting for another program to finish with " + path + "…";
  // The text is captured by value because the callback is called after this function has returned,
  // when a reference to the local string would dangle.
  return [text](long long waitedMs) { return WaitingPopup(text.c_str(), waitedMs) == 1; };
}

bool MayReplaceReadOnly(const char* path, const char* action) {
  const std::string text = BaseName(path) + " is read-only.\n\n" + action + " it anyway?";
  if (ConfirmPopup("Read-only file", text.c_str(), action) == 1) return true;
  ShowStatus(std::string(action) + " cancelled: " + path + " is read-only and was left as it is.");
  return false;
}

int SaveBiosFile(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  SetBIOSinfo();
  using Outcome = SaveOutcome::Outcome;
  // Only an understood image is written, so the file always holds what the panel shows;
  // what goes to disk must read back, as Open reads it, with every field as shown. What the
  // session asks before any file is answered before the file is chosen.
  SaveRequest request;
  for (SaveOutcome check; (check = Session().CheckSave(request)).outcome != Outcome::Saved;) {
    switch (check.outcome) {
      case Outcome::NothingToSave: NothingToWrite("save"); return 0;
      case Outcome::CutShort:
        if (!MayWriteShortImage("Save", check.problem)) return 0;
        request.allowShort = true;
        continue;
      default: CannotWrite("", SaveRefusalWords(check, bufsize)); return 0;
    }
  }
  // The dialog opens in the folder of the file the image came from, with its name filled in,
  // on the filter Open starts on.
  int chosen = FileSelectPopup(SaveDialogStart().c_str(), "*.bin", "*.bin;*.rom", "Save BIOS file",
                               VAL_SAVE_BUTTON, 0, 0, 1, 1, filename);
  if (chosen == VAL_NO_FILE_SELECTED) {
    ShowStatus("Save cancelled: nothing was written.");
    return 0;
  }
  if (chosen < 0) {
    WriteError();
    return 0;
  }
  request.path = filename;
  request.whileLocked = WhileLocked(filename);
  for (;;) {
    const SaveOutcome r = Session().Save(request);
    WaitingPopupDone();
    switch (r.outcome) {
      case Outcome::ChangedOnDisk: {
        const std::string text =
            BaseName(filename) + " has changed on disk since it was opened.\n\nOverwrite its first " +
            words::Bytes(static_cast<std::uint64_t>(bufsize)) +
            " with the image in the editor? Its changes there would be lost; any bytes after "
            "the image stay as they are now.";
        if (ConfirmPopup("File changed on disk", text.c_str(), "Overwrite") != 1) {
          ShowStatus("Save cancelled: " + std::string(filename) + " was left as it is.");
          return 0;
        }
        request.overwriteChanged = true;
        continue;
      }
      case Outcome::ReadOnly:
        if (request.replaceReadOnly || !MayReplaceReadOnly(filename, "Replace")) return 0;
        request.replaceReadOnly = true;
        continue;
      case Outcome::LongerFile: {
        // Another file longer than the image: its bytes past the image are not dropped unasked.
        const std::string past = words::Bytes(static_cast<std::uint64_t>(r.pastInFile));
        const std::string text = BaseName(filename) + " holds " + past + " after the " +
                                 words::Count(static_cast<std::uint64_t>(bufsize)) +
                                 " bytes the image takes.\n\nKeep them after the image, or replace "
                                 "the whole file with the image?";
        const std::string keep = "Keep the " + past + " after the image";
        const char* const items[] = {keep.c_str(), "Replace the whole file with the image"};
        const int answer = ChoicePopup("File longer than the image", text.c_str(), items, 2);
        if (answer < 0) {
          ShowStatus("Save cancelled: " + std::string(filename) + " was left as it is.");
          return 0;
        }
        request.pastImage = answer == 0 ? SaveRequest::PastImage::Keep : SaveRequest::PastImage::Drop;
        continue;
      }
      case Outcome::IsItsFlasher:
        CannotWrite(filename, SaveRefusalWords(r, bufsize) +
                                  " (Insert into winFLASH writes the image back into its place)");
        return 0;
      case Outcome::NothingToSave: NothingToWrite("save"); return 0;
      case Outcome::Failed:
        if (r.step == SaveOutcome::Step::Write) {
          CannotWrite(filename, WriteFailureWords(filename, r.write));
        } else if (r.step == SaveOutcome::Step::Lock && r.error == os::kErrLockGivenUp) {
          ShowStatus("Save cancelled: " + std::string(filename) + " was left as it is.");
        } else {
          CannotWrite(filename, SaveRefusalWords(r, bufsize));
        }
        return 0;
      case Outcome::CutShort:
      case Outcome::Unreadable: CannotWrite(filename, SaveRefusalWords(r, bufsize)); return 0;
      case Outcome::Saved: break;
    }
    RememberFile(filename);
    const auto length = static_cast<std::uint64_t>(bufsize);
    if (r.keptPast > 0) {
      ShowStatus("Saved the " + words::Count(length) + "-byte image into " + std::string(filename) +
                 "; the " + words::Bytes(static_cast<std::uint64_t>(r.keptPast)) + " after it are kept.");
    } else {
      ShowStatus("Saved " + words::Count(length) + " bytes to " + std::string(filename) + ".");
    }
    if (r.flushError != 0) {
      const std::string text =
          "Saved to " + std::string(filename) + ", but " + os::WriteFailureText(r.write) + ".";
      ShowStatus(text);
      MessagePopup("", text.c_str());
    }
    return 0;
  }
}

namespace {

// The choice's entry for an adapter: its address, then its vendor (by name where it is one
// of the usual makers of display adapters) and device ids, e.g. "0000:01:00.0  NVIDIA
// 10DE:0020".
std::string AdapterEntry(const PciDisplayAdapter& a) {
  // Other vendors get an empty name, so their entry shows the address and the two ids alone.
  const char* maker = a.vendor == 0x10DE   ? "NVIDIA "
                      : a.vendor == 0x1002 ? "AMD "
                      : a.vendor == 0x8086 ? "Intel "
                                           : "";
  // Two four-digit ids and the colon take 9 characters plus the terminator; snprintf would cut
  // longer text rather than overrun the array.
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04X:%04X", static_cast<unsigned>(a.vendor),
                static_cast<unsigned>(a.device));
  return a.address + "  " + maker + ids;
}

// The display adapters whose ROM Linux offers through sysfs; none where it lists nothing.
std::vector<PciDisplayAdapter> AdaptersWithRom() {
  const PciAdapterList list = ListDisplayAdapters();
  std::vector<PciDisplayAdapter> withRom;
  // A failed listing counts as an empty one, so GetRAMbios goes straight to physical memory
  // without offering a choice.
  if (!list.ok()) return withRom;
  for (const PciDisplayAdapter& a : list.adapters)
    if (a.hasRom) withRom.push_back(a);
  return withRom;
}

// The ROM the system maps at 0xC0000.
void ReadPhysicalRom() {
  os::PhysicalRead got;
  const LoadOutcome out = Session().LoadAdapterRom(&got);
  if (got.count <= 0) {
    const std::string text =
        "Cannot read the adapter ROM: " + os::PhysicalMemoryFailure(got, kAdapterRomAddress) + ".";
    ShowStatus(text);
    MessagePopup("", text.c_str());
    return;
  }
  ReportLoad(out);
  if (!out.understood) {
    DontKnow("the adapter ROM", out.reason);
  } else if (const std::string warning = CaptureWarning(got.count); !warning.empty()) {
    const std::string text = "Note: " + warning + ".";
    MessagePopup("", text.c_str());
  }
}

// Why a read failed, without the words the message starts with anyway.
std::string PciReadFailure(const PciRomRead& read, const std::string& address) {
  std::string why = read.error;
  // Drops a prefix that the caller's message already has: "cannot read the ROM of 0000:01:00.0:
  // denied" becomes "denied". The match is exact, including case, so other wording passes through
  // whole.
  if (const std::string said = "cannot read the ROM of " + address + ": "; why.starts_with(said))
    why.erase(0, said.size());
  if (!read.disableError.empty()) why += "; " + read.disableError;
  return why;
}

// An adapter's ROM through sysfs, decoded as the capture from physical memory is. A read
// that fails leaves the image as it was.
void ReadAdapterRomFile(const std::string& address) {
  const PciRomRead read = ReadPciRom(address);
  if (!read.ok()) {
    const std::string text = "Cannot read the ROM of " + address + ": " + PciReadFailure(read, address) + ".";
    ShowStatus(text);
    MessagePopup("", text.c_str());
    return;
  }
  const LoadOutcome out = Session().LoadPciRom(address, read.bytes);
  ReportLoad(out);
  if (!out.understood) {
    DontKnow("the ROM of " + address, out.reason);
  }
  std::string notes;
  const auto note = [&notes](const std::string& words) {
    notes += (notes.empty() ? "" : "\n") + ("Note: " + words + ".");
  };
  if (!read.disableError.empty()) note(read.disableError + "; the bytes read are good");
  if (out.understood && (read.cut || read.bytes.size() > kBuffSize)) {
    // A chain of images may run past the buffer; Save writes only the image in it.
    note("the ROM of " + address + " holds " +
         (read.cut ? "more than " + words::Bytes(kMaxPciRomBytes) : words::Bytes(read.bytes.size())) +
         "; only the first 65,536 bytes are in the editor");
  } else if (out.understood && read.bytes.size() < static_cast<std::size_t>(bufsize)) {
    note("the ROM of " + address + " gave " + words::Count(read.bytes.size()) + " of the image's " +
         words::Bytes(static_cast<std::uint64_t>(bufsize)) + "; the rest reads as 0xFF");
  }
  if (!notes.empty()) MessagePopup("", notes.c_str());
}

}  // namespace

int GetRAMbios(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  if (!MayDiscardEdits("reading the adapter ROM")) return 0;
  // Where Linux offers display adapters' ROMs, the user says which ROM to read.
  const std::vector<PciDisplayAdapter> adapters = AdaptersWithRom();
  if (adapters.empty()) {
    ReadPhysicalRom();
    return 0;
  }
  std::vector<std::string> entries{"Physical memory at 0xC0000"};
  for (const PciDisplayAdapter& a : adapters) entries.push_back(AdapterEntry(a));
  std::vector<const char*> items;
  // The pointers are taken only once entries is complete; a later push_back could move the strings
  // and leave the pointers dangling.
  for (const std::string& e : entries) items.push_back(e.c_str());
  const int chosen =
      ChoicePopup("Read adapter ROM",
                  "Read the ROM the system maps in physical memory, or an adapter's own ROM:", items.data(),
                  static_cast<int>(items.size()));
  if (chosen < 0) {
    ShowStatus("Read adapter ROM cancelled: nothing was read.");
  } else if (chosen == 0) {
    ReadPhysicalRom();
  } else {
    // Entry 0 is physical memory, so the adapters are shifted by one: choice 2 is adapters[1].
    ReadAdapterRomFile(adapters[static_cast<std::size_t>(chosen - 1)].address);
  }
  return 0;
}
