// SPDX-License-Identifier: MIT
#include "app/document.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/bios_files.h"
#include "app/image_state.h"
#include "app/panel_codec.h"
#include "app/panel_map.h"
#include "app/rom_window.h"
#include "core/layout.h"
#include "engine/engine.h"
#include "os/files.h"

using namespace ferrolune;

namespace {

constexpr std::size_t kRecentFiles = 8;

// One step of the history: the bytes it changed, before and after, and the fields as the
// panel showed them.
struct Change {
  std::vector<int> at;
  std::vector<uint8_t> before, after;
  EditorValues valuesBefore, valuesAfter;
  std::string what;  // the fields it changed, in words
};

struct Document {
  LoadReport loaded;                 // where the image came from (a save moves it)
  std::vector<uint8_t> loadedBytes;  // buff as loaded: what Revert goes back to
  std::string loadedName;            // the image's name as loaded (a save may rename it)
  EditorValues loadedValues;
  std::vector<uint8_t> savedBytes;  // buff as last loaded or saved: unsaved edits differ
  EditorValues shown;               // the fields as the panel shows them
  std::vector<Change> history;
  std::size_t done = 0;  // history[0, done) is applied
  int length = 0;
  long long missing = 0;  // bytes of the image that did not arrive with the load
  bool checksumWasRight = false;
  std::vector<std::string> recent;
};
Document doc;

std::string Thousands(long n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Hex(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(n));
  return text;
}

bool SameBuffer(const std::vector<uint8_t>& bytes) {
  return bytes.size() == sizeof buff && std::memcmp(bytes.data(), buff, sizeof buff) == 0;
}

// The fields two sets of values differ in, in words.
std::string FieldsChanged(const EditorValues& a, const EditorValues& b) {
  std::vector<std::string> names;
  if (a.text38 != b.text38) names.push_back("Text at 0x38");
  if (a.word54 != b.word54) names.push_back("Word at 0x54");
  if (a.word56 != b.word56) names.push_back("Word at 0x56");
  if (a.device != b.device) names.push_back("Device ID");
  if (a.coreMhz != b.coreMhz) names.push_back("Core clock");
  if (a.memMhz != b.memMhz) names.push_back("Memory clock");
  if (a.timing != b.timing) names.push_back("Memory timing");
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text.empty() ? "nothing" : text;
}

bool SameValues(const EditorValues& a, const EditorValues& b) { return FieldsChanged(a, b) == "nothing"; }

Change Between(const std::vector<uint8_t>& before, const EditorValues& valuesBefore,
               const EditorValues& valuesAfter) {
  Change c;
  for (int i = 0; i < kBuffSize; ++i) {
    if (before[static_cast<std::size_t>(i)] == buff[i]) continue;
    c.at.push_back(i);
    c.before.push_back(before[static_cast<std::size_t>(i)]);
    c.after.push_back(buff[i]);
  }
  c.valuesBefore = valuesBefore;
  c.valuesAfter = valuesAfter;
  c.what = FieldsChanged(valuesBefore, valuesAfter);
  return c;
}

void Apply(const std::vector<int>& at, const std::vector<uint8_t>& bytes, const EditorValues& values) {
  for (std::size_t i = 0; i < at.size(); ++i) buff[at[i]] = bytes[i];
  ShowPanelValues(values);
  doc.shown = values;
}

bool Understood() { return doc.loaded.understood && ImageDecoded; }

void ShowRecent() {
  std::vector<const char*> entries;
  for (const std::string& r : doc.recent) entries.push_back(r.c_str());
  SetMenuItemList(mp, MENU_RECENT, entries.data(), static_cast<int>(entries.size()));
}

QSettings Settings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Ferrolune", "Ferrolune");
}

void SaveRecent() {
  QStringList list;
  for (const std::string& r : doc.recent) list << QFile::decodeName(r.c_str());
  Settings().setValue("recentFiles", list);
  ShowRecent();
}

void Remember(const std::string& path) {
  const std::string absolute =
      QFile::encodeName(QFileInfo(QFile::decodeName(path.c_str())).absoluteFilePath()).toStdString();
  std::erase(doc.recent, absolute);
  doc.recent.insert(doc.recent.begin(), absolute);
  if (doc.recent.size() > kRecentFiles) doc.recent.resize(kRecentFiles);
  SaveRecent();
}

// The title, the modified mark, the image line of the status bar and what the Edit menu
// can do now.
void Refresh() {
  std::string title = "Ferrolune";
  const std::string name = ImageName();
  if (!name.empty()) {
    std::string shown = name;
    if (!doc.loaded.understood)
      shown += " (not understood)";
    else if (HasUnsavedEdits())
      shown += "*";
    title = shown + " \u2014 Ferrolune";
  }
  SetPanelAttribute(mp, ATTR_PANEL_TITLE, title.c_str());
  std::string info;
  if (doc.loaded.understood && doc.missing > 0) {
    // No checksum can put right bytes that never arrived.
    info = Thousands(doc.length) + " bytes, only " + Thousands(static_cast<long>(doc.length - doc.missing)) +
           " arrived: " + Thousands(static_cast<long>(doc.missing)) + " missing";
  } else if (doc.loaded.understood) {
    info = Thousands(doc.length) + " bytes, checksum " +
           (doc.checksumWasRight ? "right when loaded" : "wrong when loaded (saving puts it right)");
  } else if (doc.loaded.source != ImageSource::None) {
    info = "not understood";
  }
  SetCtrlVal(mp, MAIN_IMAGEINFO, info.c_str());
  const bool understood = Understood();
  // Undo and Redo say what they would undo and redo.
  const bool canUndo = understood && doc.done > 0;
  const bool canRedo = understood && doc.done < doc.history.size();
  const std::string undo = "&Undo" + (canUndo ? " " + doc.history[doc.done - 1].what : std::string());
  const std::string redo = "&Redo" + (canRedo ? " " + doc.history[doc.done].what : std::string());
  SetMenuItemAttribute(mp, MENU_UNDO, ATTR_LABEL_TEXT, undo.c_str());
  SetMenuItemAttribute(mp, MENU_REDO, ATTR_LABEL_TEXT, redo.c_str());
  SetMenuItemAttribute(mp, MENU_UNDO, ATTR_DIMMED, understood && doc.done > 0 ? 0 : 1);
  SetMenuItemAttribute(mp, MENU_REDO, ATTR_DIMMED, understood && doc.done < doc.history.size() ? 0 : 1);
  SetMenuItemAttribute(
      mp, MENU_REVERT, ATTR_DIMMED,
      understood && !(SameBuffer(doc.loadedBytes) && SameValues(doc.shown, doc.loadedValues)) ? 0 : 1);
}

}  // namespace

std::string BaseName(const std::string& path) {
  return QFileInfo(QFile::decodeName(path.c_str())).fileName().toStdString();
}

void ShowStatus(const std::string& text) {
  std::string shown = text;
  if (shown.size() > 1000) {
    shown.resize(1000);
    while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
    if (!shown.empty()) shown.pop_back();
    shown += "\u2026";
  }
  SetCtrlVal(mp, MAIN_STATUS, shown.c_str());
}

void StartDocument() {
  doc = Document{};
  for (const QString& r : Settings().value("recentFiles").toStringList()) {
    if (doc.recent.size() < kRecentFiles) doc.recent.push_back(QFile::encodeName(r).toStdString());
  }
  ShowRecent();
  ShowDecodeReach(nullptr);
  ShowStatus("Open a BIOS file, read the adapter ROM or extract an image from winFLASH.exe.");
  Refresh();
}

void ImageLoaded(const LoadReport& report) {
  doc.loaded = report;
  doc.loadedName = ImageName();
  doc.history.clear();
  doc.done = 0;
  doc.loadedBytes.assign(buff, buff + sizeof buff);
  doc.savedBytes = doc.loadedBytes;
  doc.shown = doc.loadedValues = PanelValues();
  doc.length = bufsize;
  doc.checksumWasRight = report.understood && ByteSum(buff, bufsize) == 0;
  doc.missing = report.arrived >= 0 && report.arrived < bufsize ? bufsize - report.arrived : 0;
  if (report.understood) {
    std::string text = "Opened " + ImageName();
    if (report.source == ImageSource::File) text = "Opened " + report.path;
    if (report.source == ImageSource::Flasher) text += " (offset " + Hex(report.offset) + ")";
    text += ": " + Thousands(bufsize) + " bytes";
    if (doc.missing > 0)
      text += ", only " + Thousands(static_cast<long>(report.arrived)) + " of them arrived";
    ShowStatus(text + ".");
    if (report.source == ImageSource::File) Remember(report.path);
  } else {
    const std::string what = report.source == ImageSource::File ? report.path : ImageName();
    ShowStatus("Not understood: " + what + ": " + (report.detail.empty() ? report.reason : report.detail) +
               ".");
  }
  Refresh();
}

void EncodeEdit() {
  if (!Understood()) {
    SetBIOSinfo();  // writes nothing: there is no understood image to write into
    return;
  }
  const std::vector<uint8_t> before(buff, buff + sizeof buff);
  const EditorValues valuesBefore = doc.shown;
  SetBIOSinfo();
  doc.shown = PanelValues();
  Change change = Between(before, valuesBefore, doc.shown);
  ShowStatus("Changed " + change.what + ".");
  doc.history.resize(doc.done);
  doc.history.push_back(std::move(change));
  doc.done = doc.history.size();
  Refresh();
}

const LoadReport& CurrentLoad() { return doc.loaded; }

void ImageSaved(const char* path, const FileFacts& facts) {
  doc.loaded.source = ImageSource::File;
  doc.loaded.path = path;
  doc.loaded.image = 0;
  doc.loaded.facts = facts;
  doc.loaded.fileLength = facts.size;
  doc.loaded.arrived = facts.size;
  doc.savedBytes.assign(buff, buff + sizeof buff);
  ShowStatus("Saved " + Thousands(bufsize) + " bytes to " + std::string(path) + ".");
  Remember(path);
  Refresh();
}

void ImageInserted(const char* path, int image, int offset) {
  const std::string where = (image > 0 ? "image " + std::to_string(image) + " of " : "the image in ") +
                            std::string(path) + " (offset " + Hex(offset) + ")";
  // Written back where it came from, the image has no unsaved edits left.
  if (doc.loaded.source == ImageSource::Flasher && doc.loaded.path == path && doc.loaded.offset == offset)
    doc.savedBytes.assign(buff, buff + sizeof buff);
  ShowStatus("Inserted " + Thousands(bufsize) + " bytes over " + where + ".");
  Refresh();
}

bool HasUnsavedEdits() { return Understood() && !SameBuffer(doc.savedBytes); }

bool MayDiscardEdits(const char* before) {
  if (!HasUnsavedEdits()) return true;
  const std::string text =
      "The changes to " + ImageName() + " are not saved.\nSave them before " + before + "?";
  switch (SaveChangesPopup("Unsaved changes", text.c_str())) {
    case VAL_SAVE_CHANGES:
      SaveBiosFile(mp, 0, EVENT_COMMIT, nullptr, 0, 0);
      return !HasUnsavedEdits();  // a cancelled or failed save keeps the edits here
    case VAL_DISCARD_CHANGES: return true;
    default: ShowStatus("Kept editing " + ImageName() + "."); return false;
  }
}

std::string SaveDialogStart() {
  switch (doc.loaded.source) {
    case ImageSource::File: return doc.loaded.path;
    case ImageSource::Flasher:
      // Never the flasher's own name: Enter would write the image over the whole program.
      return QFile::encodeName(QFileInfo(QFile::decodeName(doc.loaded.path.c_str())).absolutePath() + "/")
          .toStdString();
    default: return "";
  }
}

std::string ImageName() {
  switch (doc.loaded.source) {
    case ImageSource::File: return BaseName(doc.loaded.path);
    case ImageSource::AdapterRom: return "adapter ROM";
    case ImageSource::PciRom: return "ROM of " + doc.loaded.path;
    case ImageSource::Flasher:
      return (doc.loaded.image > 0 ? "image " + std::to_string(doc.loaded.image) + " of " : "the image in ") +
             BaseName(doc.loaded.path);
    case ImageSource::None: break;
  }
  return "";
}

void OpenGivenFile(const char* path) {
  // A folder is no image: said at once, before any question about the edits.
  if (QFileInfo(QFile::decodeName(path)).isDir()) {
    FileNotOpened(path, os::ErrorText(EISDIR));
    return;
  }
  if (!MayDiscardEdits("opening another image")) return;
  if (std::strlen(path) >= sizeof filename) {
    // The path buffer would cut it, and the cut name could be another file.
    ShowStatus("Cannot open " + std::string(path) + ": the path is longer than " +
               std::to_string(sizeof filename - 1) + " bytes.");
    return;
  }
  std::strcpy(filename, path);
  // The next file dialog starts beside this file, as after choosing it in one.
  SetFileDialogFolder(QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath()).constData());
  LoadBiosFile();
}

void FileNotOpened(const char* path, const std::string& why) {
  ShowStatus("Cannot open " + std::string(path) + ": " + why + ".");
  const std::string absolute =
      QFile::encodeName(QFileInfo(QFile::decodeName(path)).absoluteFilePath()).toStdString();
  if (std::erase(doc.recent, absolute) > 0) SaveRecent();
}

int Undo(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT || !Understood() || doc.done == 0) return 0;
  const Change& c = doc.history[--doc.done];
  Apply(c.at, c.before, c.valuesBefore);
  RomViewImageEdited();
  ShowStatus("Undone: " + c.what + ".");
  Refresh();
  return 0;
}

int Redo(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT || !Understood() || doc.done >= doc.history.size()) return 0;
  const Change& c = doc.history[doc.done++];
  Apply(c.at, c.after, c.valuesAfter);
  RomViewImageEdited();
  ShowStatus("Redone: " + c.what + ".");
  Refresh();
  return 0;
}

int Revert(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT || !Understood()) return 0;
  const std::vector<uint8_t> before(buff, buff + sizeof buff);
  const EditorValues valuesBefore = doc.shown;
  std::memcpy(buff, doc.loadedBytes.data(), sizeof buff);
  ShowPanelValues(doc.loadedValues);
  doc.shown = doc.loadedValues;
  // Going back is a step of its own, so that it can be undone too.
  Change change = Between(before, valuesBefore, doc.shown);
  if (change.at.empty() && SameValues(valuesBefore, doc.shown)) return 0;
  change.what = "revert to the image as loaded";
  doc.history.resize(doc.done);
  doc.history.push_back(std::move(change));
  doc.done = doc.history.size();
  RomViewImageEdited();
  ShowStatus("Reverted to " + doc.loadedName + " as loaded.");
  Refresh();
  return 0;
}

int OpenRecent(int, int, int event, void*, int index, int) {
  if (event != EVENT_COMMIT || index < 0 || static_cast<std::size_t>(index) >= doc.recent.size()) return 0;
  const std::string path = doc.recent[static_cast<std::size_t>(index)];
  OpenGivenFile(path.c_str());
  return 0;
}

int DropBiosFile(int, int, int event, void* callbackData, int, int) {
  if (event == EVENT_FILE_DROPPED && callbackData != nullptr)
    OpenGivenFile(static_cast<const char*>(callbackData));
  return 0;
}

int ShowHelp(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  MessagePopup("Ferrolune help",
               "Ferrolune edits the settings stored in an NVIDIA video BIOS image.\n\n"
               "Open BIOS file (Ctrl+O) reads a *.bin or *.rom file; Read adapter ROM (Ctrl+R) reads the "
               "adapter ROM from physical memory, or, where Linux offers display adapters' ROMs, the one "
               "you choose; Extract from winFLASH (Ctrl+E) takes one of the images inside ASUS's "
               "flashing utility. A file named on the command line or dropped on the window opens as "
               "Open does.\n\n"
               "A value goes into the image, with its checksum put right, when you press Enter or leave "
               "the field. A value the field cannot hold is marked and not taken; the status bar says why, "
               "and Esc brings back the last value. Undo (Ctrl+Z) and Redo (Ctrl+Shift+Z) step through "
               "your changes; Revert goes back to the image as loaded.\n\n"
               "Save BIOS file (Ctrl+S) writes the image to a file; Insert into winFLASH (Ctrl+I) writes it "
               "over one of the flasher's images.\n\n"
               "View, ROM and bytes (Ctrl+B) shows the option-ROM header, the image chain and the bytes, "
               "with the edits marked; Esc or Ctrl+W closes it, and the keys above work there too.\n\n"
               "Empty grey fields are fields the image did not reach: nothing is loaded, or the image is "
               "not understood (the message says why).");
  return 0;
}

int ShowAbout(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  const std::string text = std::string("Ferrolune ") + ProgramVersion() +
                           "\nAn editor for the video BIOS images of NVIDIA graphics adapters.";
  MessagePopup("About Ferrolune", text.c_str());
  return 0;
}

const char* ProgramVersion() { return FERROLUNE_VERSION; }
