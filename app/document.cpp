// SPDX-License-Identifier: MIT
#include "app/document.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QSettings>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/bios_files.h"
#include "app/compare_window.h"
#include "app/image_state.h"
#include "app/panel_codec.h"
#include "app/panel_map.h"
#include "app/rom_window.h"
#include "core/fields.h"
#include "core/layout.h"
#include "core/rom_text.h"
#include "engine/engine.h"
#include "os/files.h"
#include "os/plain_words.h"

using namespace ferrolune;

namespace {

// Caps the list both when a file is remembered and when the stored list is read at start, so a
// longer stored list gives its first eight entries.
constexpr std::size_t kRecentFiles = 8;

void ShowRecent() {
  // These pointers borrow the strings inside gEditor.recent and go stale when that vector changes,
  // so the functions here that change the list call this again afterwards.
  std::vector<const char*> entries;
  for (const std::string& r : gEditor.recent) entries.push_back(r.c_str());
  SetMenuItemList(mp, MENU_RECENT, entries.data(), static_cast<int>(entries.size()));
}

// Each call makes a fresh object. In SaveRecent it is a temporary that dies at the end of the
// statement, and QSettings writes pending values out when it is destroyed, so no explicit sync is
// needed.
QSettings Settings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Ferrolune", "Ferrolune");
}

// Paths are held as bytes in the file system's encoding but stored as Qt strings; StartDocument
// converts them back with encodeName, so the two must stay a matching pair.
void SaveRecent() {
  QStringList list;
  for (const std::string& r : gEditor.recent) list << QFile::decodeName(r.c_str());
  Settings().setValue("recentFiles", list);
  ShowRecent();
}

// The title, the modified mark, the image line of the status bar and what the Edit menu
// can do now.
void Refresh() {
  // Everything is rebuilt from the session and nothing is kept between calls, so this may run
  // after any change, in any order with the other views.
  const EditSession& s = Session();
  std::string title = "Ferrolune";
  const std::string name = s.name();
  if (!name.empty()) {
    std::string shown = name;
    if (!s.understood())
      shown += " (not understood)";
    else if (s.hasUnsavedEdits())
      shown += "*";
    title = shown + " \u2014 Ferrolune";
  }
  SetPanelAttribute(mp, ATTR_PANEL_TITLE, title.c_str());
  std::string info;
  const std::uint64_t length = static_cast<std::uint64_t>(s.loadedLength());
  // missing() can stay above zero after a save, so an empty ShortProblem() is what tells this case
  // from the next. This test must come first: the next condition also holds here and would report
  // bytes as missing that the file now has.
  if (s.understood() && s.missing() > 0 && s.ShortProblem().empty()) {
    // Saved since: its file holds the whole length now, with 0xFF where the dump had nothing.
    info = words::Count(length) + " bytes, " + words::Count(static_cast<std::uint64_t>(s.missing())) +
           " filled with 0xFF";
  } else if (s.understood() && s.missing() > 0) {
    // No checksum can put right bytes that never arrived.
    const auto missing = static_cast<std::uint64_t>(s.missing());
    // With a length of 65536 and 4096 missing, the subtraction gives 61440 arrived. Both are
    // unsigned, so missing must not exceed the length.
    info = words::Count(length) + " bytes, only " + words::Count(length - missing) +
           " arrived: " + words::Count(missing) + " missing";
  } else if (s.understood()) {
    info = words::Count(length) + " bytes, checksum " +
           (s.checksumWasRight() ? "right when loaded" : "wrong when loaded (saving puts it right)");
  } else if (s.origin().source != ImageSource::None) {
    info = "not understood";
    if (!s.unverified().empty()) info += "; " + UnverifiedNames(s.unverified()) + " unverified";
  }
  SetCtrlVal(mp, MAIN_IMAGEINFO, info.c_str());
  // Undo and Redo say what they would undo and redo.
  const std::string undo = "&Undo" + (s.canUndo() ? " " + s.undoWhat() : std::string());
  const std::string redo = "&Redo" + (s.canRedo() ? " " + s.redoWhat() : std::string());
  SetMenuItemAttribute(mp, MENU_UNDO, ATTR_LABEL_TEXT, undo.c_str());
  SetMenuItemAttribute(mp, MENU_REDO, ATTR_LABEL_TEXT, redo.c_str());
  SetMenuItemAttribute(mp, MENU_UNDO, ATTR_DIMMED, s.canUndo() ? 0 : 1);
  SetMenuItemAttribute(mp, MENU_REDO, ATTR_DIMMED, s.canRedo() ? 0 : 1);
  SetMenuItemAttribute(mp, MENU_REVERT, ATTR_DIMMED, s.canRevert() ? 0 : 1);
}

}  // namespace

// From here on the session reports its changes through OnSessionChange with a mask of what
// changed. That is why Undo, Redo and Revert below redraw nothing and just set the status text.
Editor::Editor() { session.listen(OnSessionChange); }

namespace {

// After a load the keys go to the image's first field that can be edited (the table's
// order is the window's: Text at 0x38 first), wherever they were: in a read-only field, in
// a field a refused load left them in, on a command button. Where a dialog is up still, the
// field gets the keys once the window has them back.
void FocusOnFirstEditableField() {
  // A result other than 0 from SetActiveCtrl moves on to the next editable row; if no row accepts
  // the focus, it stays where it was.
  for (const FieldRow& row : kFields)
    if (row.editable && SetActiveCtrl(mp, GetCtrlIdFromName(mp, row.resourceName)) == 0) return;
}

}  // namespace

// A new image takes precedence over the other bits: its branch redraws the panel, the ROM view and
// the comparison, so kValues and kBytes are not looked at beside it.
void OnSessionChange(unsigned what) {
  if (mp <= 0) return;  // no window yet
  const EditSession& s = Session();
  if (what & kNewImage) {
    if (s.decodeRan()) ShowDecoded(s.lastDecode());
    // lastDecode() is read just when a decode ran; the null pointer stands for a load that ended
    // without one.
    ShowDecodeReach(s.decodeRan() ? &s.lastDecode() : nullptr);
    ShowUnverified(s.unverified());
    if (s.understood()) FocusOnFirstEditableField();
    RomViewImageLoaded();
    CompareViewFollow();
  } else {
    // Two separate tests, not a choice: one edit may set both bits, and then both the fields and
    // the byte views must follow.
    if (what & kValues) ShowPanelValues(s.values());
    if (what & kBytes) {
      RomViewImageEdited();
      CompareViewFollow();
    }
  }
  // Runs whatever the mask holds, since the title's mark, the image line and the Undo and Redo
  // labels can change without the values or bytes changing.
  Refresh();
}

void TieToDesktopEntry() {
  const QString id = QString::fromLatin1(kDesktopEntry);
  QGuiApplication::setDesktopFileName(id);
  QIcon own;
  own.addFile(QStringLiteral(":/icons/icons/32.png"));
  own.addFile(QStringLiteral(":/icons/icons/64.png"));
  // The desktop theme's icon of that name is preferred; the built-in 32 and 64 pixel ones are the
  // fallback when the theme has none.
  QGuiApplication::setWindowIcon(QIcon::fromTheme(id, own));
}

void RememberFile(const std::string& path) {
  // The absolute form makes "a.bin" opened from /roms and "/roms/a.bin" one entry, and keeps the
  // entry usable when the program is next started in another folder. Symbolic links are not
  // resolved, so a link and its target count as two.
  const std::string absolute =
      QFile::encodeName(QFileInfo(QFile::decodeName(path.c_str())).absoluteFilePath()).toStdString();
  // Erasing before inserting moves a known file to the front instead of listing it twice; a ninth
  // distinct file pushes out the oldest.
  std::erase(gEditor.recent, absolute);
  gEditor.recent.insert(gEditor.recent.begin(), absolute);
  if (gEditor.recent.size() > kRecentFiles) gEditor.recent.resize(kRecentFiles);
  SaveRecent();
}

void ShowStatus(const std::string& text) {
  std::string shown = text;
  if (shown.size() > 1000) {
    // The cut at 1000 bytes may fall inside a UTF-8 character. The loop drops trailing
    // continuation bytes (10xxxxxx), and the single pop after it drops the lead byte they belonged
    // to.
    shown.resize(1000);
    while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
    // This also takes a last character that was whole: plain ASCII text keeps 999 bytes, and the
    // three-byte ellipsis brings it to 1002.
    if (!shown.empty()) shown.pop_back();
    shown += "\u2026";
  }
  SetCtrlVal(mp, MAIN_STATUS, shown.c_str());
}

void StartDocument() {
  gEditor.recent.clear();
  // toStringList() returns a list of its own, which the loop keeps alive after the temporary
  // settings object has gone.
  for (const QString& r : Settings().value("recentFiles").toStringList()) {
    if (gEditor.recent.size() < kRecentFiles) gEditor.recent.push_back(QFile::encodeName(r).toStdString());
  }
  // Shows the list without storing it again, so starting the program leaves the settings as they
  // were.
  ShowRecent();
  Session().Clear();
  ShowStatus("Open a BIOS file, read the adapter ROM or extract an image from winFLASH.exe.");
}

// Takes its words from the session and bufsize as well as from the outcome, so call it straight
// after the load, before anything else changes the image. It expects a load whose bytes were read;
// OpenChosenFile returns earlier for the other failures. Any popup is left to the caller.
void ReportLoad(const LoadOutcome& outcome) {
  const EditSession& s = Session();
  const ImageOrigin& origin = s.origin();
  if (outcome.understood) {
    std::string text = "Opened " + s.name();
    if (origin.source == ImageSource::File) text = "Opened " + origin.path;
    if (origin.source == ImageSource::Flasher)
      text += " (offset " + words::Hex(static_cast<std::uint64_t>(origin.offset)) + ")";
    text += ": " + words::Count(static_cast<std::uint64_t>(bufsize)) + " bytes";
    if (s.missing() > 0)
      text += ", only " + words::Count(static_cast<std::uint64_t>(origin.arrived)) + " of them arrived";
    // Save over the file keeps what follows the image; the user should know it is there.
    if (outcome.past > 0)
      text += "; the file holds " + words::Bytes(static_cast<std::uint64_t>(outcome.past)) +
              " after the image, which Save keeps";
    ShowStatus(text + ".");
    // Files that were not understood are not added to the recent list.
    if (origin.source == ImageSource::File) RememberFile(origin.path);
  } else {
    const std::string what = origin.source == ImageSource::File ? origin.path : s.name();
    ShowStatus("Not understood: " + what + ": " + (outcome.detail.empty() ? outcome.reason : outcome.detail) +
               ".");
  }
}

void EncodeEdit(int control, bool stepped) {
  const auto kind = stepped ? EditSession::EditKind::Stepped : EditSession::EditKind::Typed;
  // A complete set of fields, not just the changed one, so EditProblem and Edit judge the image as
  // it would be as a whole.
  const ImageFields values = ValuesWithControl(control);
  if (const std::string problem = Session().EditProblem(values); !problem.empty()) {
    // The field shows again what the image holds.
    ShowPanelValues(Session().values());
    ShowStatus(problem + ".");
    return;
  }
  // When Edit reports false there is no change to announce, and the last status message stays.
  if (!Session().Edit(values, kind)) return;
  // Read after the edit, because it describes the edit just made. When there is a note, it takes
  // the place of the "Changed" line.
  const std::string& clocks = Session().clockNote();
  ShowStatus(clocks.empty() ? "Changed " + Session().lastWhat() + "." : clocks + ".");
}

bool HasUnsavedEdits() { return Session().hasUnsavedEdits(); }

// True means the caller may replace the image. Ask before touching the session, as the callers do,
// since a false answer must leave everything in place.
bool MayDiscardEdits(const char* before) {
  if (!HasUnsavedEdits()) return true;
  const std::string text =
      "The changes to " + ImageName() + " are not saved.\nSave them before " + before + "?";
  switch (SaveChangesPopup("Unsaved changes", text.c_str())) {
    case VAL_SAVE_CHANGES:
      // Runs the save as the menu would, dialogs included. SaveBiosFile returns 0 on success and
      // failure alike, so the result has to be read from the unsaved mark.
      SaveBiosFile(mp, 0, EVENT_COMMIT, nullptr, 0, 0);
      return !HasUnsavedEdits();  // a cancelled or failed save keeps the edits here
    case VAL_DISCARD_CHANGES: return true;
    default: ShowStatus("Kept editing " + ImageName() + "."); return false;
  }
}

// Gives either a full path, which fills in the name, or a folder ending in a slash, which leaves
// the name empty.
std::string SaveDialogStart() {
  const ImageOrigin& origin = Session().origin();
  switch (origin.source) {
    case ImageSource::File: return origin.stream ? "" : origin.path;
    case ImageSource::Flasher:
      // Never the flasher's own name: Enter would write the image over the whole program.
      return QFile::encodeName(QFileInfo(QFile::decodeName(origin.path.c_str())).absolutePath() + "/")
          .toStdString();
    default: return "";
  }
}

std::string ImageName() { return Session().name(); }

void OpenNamedFile(const char* path) {
  // A folder is no image: said at once, before any question about the edits.
  if (QFileInfo(QFile::decodeName(path)).isDir()) {
    FileNotOpened(path, os::ErrorText(EISDIR));
    return;
  }
  // Must come before the path is copied into filename: answering with a save opens the save
  // dialog, which writes its own choice into that same buffer.
  if (!MayDiscardEdits("opening another image")) return;
  // filename is a reference to the array, so sizeof gives the whole buffer. A path of exactly that
  // length is refused too, as strcpy also needs room for the terminating zero.
  if (std::strlen(path) >= sizeof filename) {
    // The path buffer would cut it, and the cut name could be another file.
    ShowStatus("Cannot open " + std::string(path) + ": the path is longer than " +
               words::Bytes(sizeof filename - 1) + ".");
    return;
  }
  std::strcpy(filename, path);
  // The next file dialog starts beside this file, as after choosing it in one.
  SetFileDialogFolder(QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath()).constData());
  OpenChosenFile();
}

// The path is made absolute the same way as in RememberFile, or the erase would not match. The
// entry goes whatever the reason for the failure, and the settings are rewritten just when
// something was removed.
void FileNotOpened(const char* path, const std::string& why) {
  ShowStatus("Cannot open " + std::string(path) + ": " + why + ".");
  const std::string absolute =
      QFile::encodeName(QFileInfo(QFile::decodeName(path)).absoluteFilePath()).toStdString();
  if (std::erase(gEditor.recent, absolute) > 0) SaveRecent();
}

int Undo(int, int, int event, void*, int, int) {
  // The short circuit keeps other events from undoing anything. With nothing to undo, the call
  // returns false and the status bar is left alone.
  if (event != EVENT_COMMIT || !Session().Undo()) return 0;
  ShowStatus("Undone: " + Session().lastWhat() + ".");
  return 0;
}

int Redo(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT || !Session().Redo()) return 0;
  ShowStatus("Redone: " + Session().lastWhat() + ".");
  return 0;
}

int Revert(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT || !Session().Revert()) return 0;
  ShowStatus("Reverted to " + Session().loadedName() + " as loaded.");
  return 0;
}

int OpenRecent(int, int, int event, void*, int index, int) {
  // index is the position in the menu list, which ShowRecent fills in the order of gEditor.recent.
  if (event != EVENT_COMMIT || index < 0 || static_cast<std::size_t>(index) >= gEditor.recent.size())
    return 0;
  // A copy, not a reference: opening the file reorders or erases entries in gEditor.recent while
  // the path is still in use.
  const std::string path = gEditor.recent[static_cast<std::size_t>(index)];
  OpenNamedFile(path.c_str());
  return 0;
}

int DropBiosFile(int, int, int event, void* callbackData, int, int) {
  // A drop arrives as its own event, not as a commit, with the path as a C string in callbackData.
  if (event == EVENT_FILE_DROPPED && callbackData != nullptr)
    OpenNamedFile(static_cast<const char*>(callbackData));
  return 0;
}

int ShowHelp(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  // The shortcuts here are plain text, so a key changed in the menu must be changed here by hand.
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
               "with the edits marked; Esc or Ctrl+W closes it, and the keys above work there too. Type "
               "hex digits over a byte, or a character in the text column (Tab goes between the "
               "columns): each byte is a step Undo takes back, the checksum is put right and the fields "
               "are read again. The checksum byte is not typed over, and a byte that would leave the "
               "image unreadable or a field elsewhere is refused; the line under the bytes says why. "
               "View, Go to offset (Ctrl+G) moves the cursor to an offset (decimal, or hexadecimal "
               "after 0x); Find bytes or text (Ctrl+F) finds hex bytes (4E 56) or text after the "
               "cursor, Enter again the next. The line under the bytes gives the 8-, 16- and 32-bit "
               "values at the cursor (lowest byte first).\n\n"
               "View, Compare with file (Ctrl+D) shows the image in the editor beside another file, "
               "read as Open reads it: the fields and the byte ranges that differ, in the words of "
               "ferrolune-cli diff, and the differing bytes marked; it follows your edits and loads, "
               "writes nothing, and closes as ROM and bytes does.\n\n"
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
