// SPDX-License-Identifier: MIT
// Ferrolune's run-time engine: panels loaded from the resource file, controls, events,
// popups, file dialogs, numbered file handles and physical memory. The program above it
// drives its panels and popups through these operations; it reads and writes files through
// core/ and os/, and builds the windows the resource file does not describe on Qt itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class QWidget;

// A control callback: panel, control, event, callback data, event data 1 and 2.
using CtrlCallbackPtr = int (*)(int panel, int control, int event, void* callbackData, int eventData1,
                                int eventData2);

// Event codes passed to control callbacks.
inline constexpr int EVENT_COMMIT = 1;       // a button was pressed
inline constexpr int EVENT_VAL_CHANGED = 2;  // the user committed a new value (eventData1:
                                             // kValueStepped for an arrow or wheel step)
// EVENT_VAL_CHANGED's eventData1 when an arrow key, Page Up/Down, the wheel or an arrow
// button stepped the value; 0 when a value was typed (or pasted) and committed.
inline constexpr int kValueStepped = 1;
inline constexpr int EVENT_FILE_DROPPED = 20;  // a file was dropped on the panel: callback data is its path

// Attributes.
inline constexpr int ATTR_CTRL_EDITABLE = 620;  // 0: the control only displays (read-only), 1: editable
inline constexpr int ATTR_LABEL_TEXT = 641;     // a button's label, a field's caption
inline constexpr int ATTR_PANEL_TITLE = 573;    // a panel's window title (UTF-8)
inline constexpr int ATTR_DIMMED = 1000;        // 1: disabled, and a field shows no value (kept for later)
// This engine's own too: 1 shows a field's value and caption in italics and the muted text
// colour; a text (UTF-8) sets the tooltip over a control and its caption, "" gives back the
// resource file's.
inline constexpr int ATTR_MUTED = 1001;
inline constexpr int ATTR_TOOLTIP_TEXT = 1002;

// FileSelectPopup button kinds and results.
inline constexpr int VAL_SAVE_BUTTON = 1;
inline constexpr int VAL_LOAD_BUTTON = 3;
inline constexpr int VAL_NO_FILE_SELECTED = 0;
inline constexpr int VAL_EXISTING_FILE_SELECTED = 1;
inline constexpr int VAL_NEW_FILE_SELECTED = 2;

// SaveChangesPopup answers.
inline constexpr int VAL_KEEP_EDITING = 0;
inline constexpr int VAL_SAVE_CHANGES = 1;
inline constexpr int VAL_DISCARD_CHANGES = 2;

// Files: open modes, actions and types.
inline constexpr int FILE_READ_ONLY = 1;
inline constexpr int FILE_WRITE_ONLY = 2;
inline constexpr int FILE_READ_WRITE = 3;
inline constexpr int FILE_TRUNCATE = 0;
inline constexpr int FILE_APPEND = 1;
inline constexpr int FILE_KEEP = 2;
inline constexpr int FILE_BINARY = 0;

inline constexpr int kPathBufferSize = 512;

// Negative results.
inline constexpr int kErrGeneral = -1;
inline constexpr int kErrNoSuchPanel = -2;
inline constexpr int kErrNoSuchControl = -3;
inline constexpr int kErrWrongType = -4;
inline constexpr int kErrOutOfRange = -5;
inline constexpr int kErrResourceFile = -6;  // missing, unreadable or malformed
inline constexpr int kErrUnknownCallback = -7;
inline constexpr int kErrPathTooLong = -8;
inline constexpr int kErrBadAttribute = -9;
inline constexpr int kErrNotInitialised = -10;
inline constexpr int kErrNoSuchFile = -11;
inline constexpr int kErrPermission = -12;
inline constexpr int kErrIo = -13;

// --- start-up, event loop ------------------------------------------------------------

// Nonzero when the engine is ready. Without a display it returns 0 and says why on stderr.
int InitCVIRTEEx(void* instance, void* reserved1, void* reserved2);
void CloseCVIRTE();
// The reason for the last start-up failure (empty when there was none).
const std::string& EngineStartupError();

// Registers the program's callbacks by name; LoadPanel resolves the resource file's names here.
struct CallbackEntry {
  const char* name;
  CtrlCallbackPtr function;
};
void RegisterCallbacks(const CallbackEntry* table, std::size_t count);

// Loads a panel from the resource file (a bare name is looked up beside the executable, then
// in the installed data directory; never in the working directory). Handle >= 0, or negative.
int LoadPanel(int parent, const char* resourceFile, int panelNumber);
int DisplayPanel(int panel);
int RunUserInterface();
int QuitUserInterface(int code);
int ProcessSystemEvents();
int InstallPopup(int panel);
int RemovePopup(int allPopups);

// --- controls ------------------------------------------------------------------------

// A control holds exactly its declared type: unsigned 8-bit, unsigned 16-bit, double or
// text. A value of another type, or outside the control's limits, is refused.
int SetCtrlVal(int panel, int control, int value);
int SetCtrlVal(int panel, int control, double value);
int SetCtrlVal(int panel, int control, const char* text);
int GetCtrlVal(int panel, int control, uint8_t* value);
int GetCtrlVal(int panel, int control, uint16_t* value);
int GetCtrlVal(int panel, int control, double* value);
// Stores the NUL-ended text; refused (and nothing stored) unless the buffer can hold the
// control's maximum length and the NUL.
int GetCtrlVal(int panel, int control, char* text, std::size_t bufferSize);
template <std::size_t N>
int GetCtrlVal(int panel, int control, char (&text)[N]) {
  return GetCtrlVal(panel, control, text, N);
}

int SetCtrlAttribute(int panel, int control, int attribute, int value);
int SetCtrlAttribute(int panel, int control, int attribute, const char* text);
int SetPanelAttribute(int panel, int attribute, const char* text);
// Another window of the program takes the panel's keys too: its commands' shortcuts and
// its menu's, so that they work while that window has the focus.
int SharePanelKeys(int panel, QWidget* window);
// Another window of the program opens on the panel's screen, centred over it, at
// width × height or smaller where the screen is (nine tenths of its free area at most).
int PlaceOverPanel(int panel, QWidget* window, int width, int height);
// Gives the control the keyboard focus, shown as the keyboard's (Enter presses a focused
// button); on a popup, call it after InstallPopup, which starts on the first control.
int SetActiveCtrl(int panel, int control);
// The panel's control that has the keyboard focus, or kErrNoSuchControl when none has.
int GetActiveCtrl(int panel);
// The id of the panel's control the resource file names `name` (e.g. "MAIN_CORECLK"), or
// kErrNoSuchControl.
int GetCtrlIdFromName(int panel, const char* name);

// --- menus ---------------------------------------------------------------------------

// ATTR_DIMMED on a menu item of the panel's menu bar.
int SetMenuItemAttribute(int panel, int item, int attribute, int value);
// ATTR_LABEL_TEXT: the item's caption (UTF-8, with "&" before its mnemonic).
int SetMenuItemAttribute(int panel, int item, int attribute, const char* text);
// The entries of a list item's submenu (UTF-8, shown numbered); none dims the item.
int SetMenuItemList(int panel, int item, const char* const* entries, int count);

// --- popups and dialogs --------------------------------------------------------------

// Texts of popups and dialogs are UTF-8 (file names included).
int MessagePopup(const char* title, const char* message);
// The folder a file dialog given no folder starts in, as if a file there had just been
// chosen in one (for a file opened without a dialog).
int SetFileDialogFolder(const char* folder);
// Asks whether to save changes before they would be lost: VAL_SAVE_CHANGES,
// VAL_DISCARD_CHANGES, or VAL_KEEP_EDITING (Cancel, Esc or the close box).
int SaveChangesPopup(const char* title, const char* message);
// Asks before an action that cannot be taken back: `yesButton` names the action (e.g.
// "Overwrite"); beside it is Cancel, which is also the default, Esc and the close box.
// 1 for the action, 0 for Cancel.
int ConfirmPopup(const char* title, const char* message, const char* yesButton);
// Asks the user to choose one of `count` items (UTF-8, each shown in full on a line of its
// own, the first selected): the index of the one chosen, or -1 for Cancel, Esc or the close
// box. With no items it asks nothing and returns -1.
int ChoicePopup(const char* title, const char* message, const char* const* items, int count);
// While a command waits for something another program holds: from the first call `message`
// is shown with a Cancel button, and the window's events run at each call. 1 to go on
// waiting, 0 once the user cancelled (Cancel, Esc or the close box). WaitingPopupDone takes
// the message away.
int WaitingPopup(const char* message, long long waitedMs);
void WaitingPopupDone();
int FileSelectPopup(const char* defaultDirectory, const char* defaultPattern, const char* fileTypeList,
                    const char* title, int buttonKind, int restrictDirectory, int restrictExtension,
                    int allowCancel, int allowMakeDirectory, char (&pathName)[kPathBufferSize]);

// --- files and physical memory -------------------------------------------------------
// Kept for the engine's completeness: no path of the program uses these or
// ReadFromPhysicalMemory (its files and the adapter ROM go through core/ and os/). A failure is a negative
// result: kErrGeneral (-1) for a handle that is not open, an unknown mode, action or origin, or a bad count
// or buffer; kErrNoSuchFile, kErrPermission or kErrIo for what the system refused.

// Opens `path`: FILE_READ_ONLY, or FILE_WRITE_ONLY or FILE_READ_WRITE, which create the
// file and then FILE_TRUNCATE it, FILE_APPEND to it or FILE_KEEP its bytes (reading ignores
// the action; `fileType` is ignored). A handle above 0; a folder is kErrIo.
int CVI_OpenFile(const char* path, int mode, int action, int fileType);
// The bytes read (fewer at the end of the file, 0 there) or written.
long CVI_ReadFile(int handle, void* buffer, long count);
long CVI_WriteFile(int handle, const void* buffer, long count);
// Moves the file pointer `offset` bytes from the start (origin 0), from where it is (1) or
// from the end (2); the new position.
long SetFilePtr(int handle, long offset, int origin);
// 0, after which the handle is no handle until an open gives its number again.
int CVI_CloseFile(int handle);

// Reads `count` bytes of physical memory from `address` (the file named by the setting
// FERROLUNE_PHYSMEM stands in for /dev/mem). Returns the bytes delivered, or a negative
// error (kErrNoSuchFile, kErrPermission, kErrIo); bytes not delivered are left as they were.
long ReadFromPhysicalMemory(unsigned long address, void* buffer, unsigned long count);

// Takes a panel down for good and frees its handle (tests load panels over and over).
int DiscardPanel(int panel);
