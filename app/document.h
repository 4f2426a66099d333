// SPDX-License-Identifier: MIT
// What the window shows of the editing session: the title with the modified mark, the
// status bar, what the Edit menu can do, the recent files; and the Edit menu's commands
// bound to the session's verbs. Every view follows the session's one change notification.
#pragma once

#include <string>

#include "core/session.h"

// The program's desktop entry (org.ferrolune.ferrolune.desktop once installed) and the
// window class its StartupWMClass names: the application name the engine gives the program.
inline constexpr char kDesktopEntry[] = "org.ferrolune.ferrolune";
inline constexpr char kWindowClass[] = "Ferrolune";
// Ties the running program to its desktop entry: the entry's name (the Wayland app id) and
// the window icon, the theme's or else the program's own.
void TieToDesktopEntry();

// Start-up: nothing loaded, the fields dimmed, the recent files from the settings.
void StartDocument();

// What a load did, in the status bar (and the recent files): "Opened F: 32,768 bytes." or
// "Not understood: F: why."
void ReportLoad(const ferrolune::LoadOutcome& outcome);
// The session changed (SessionChange bits): the panel, the ROM and bytes window, the title,
// the image line of the status bar and the Edit menu follow.
void OnSessionChange(unsigned what);
// A file was saved to or loaded from `path`: it heads the recent files.
void RememberFile(const std::string& path);

// The user committed a value in `control`: the session takes that one field's value and
// encodes it into buff as a step of the history.
void EncodeEdit(int control, bool stepped = false);

// Says what happened, in the status bar.
void ShowStatus(const std::string& text);
// A file named for opening could not be opened: the status bar says why, and the file
// leaves the recent files.
void FileNotOpened(const char* path, const std::string& why);

// Before a command replaces the image or the program ends: where there are unsaved
// edits, asks whether to save them. False when the user would rather keep editing (or
// the save did not happen).
bool MayDiscardEdits(const char* before);
bool HasUnsavedEdits();

// Where the Save dialog starts: the file the image came from, the flasher's folder, or
// nothing (the dialog's last folder).
std::string SaveDialogStart();

// The image's name for the window's title and messages: the file's name, "adapter ROM",
// "ROM of 0000:01:00.0", "image 2 of winFLASH.exe"; "" with nothing loaded.
std::string ImageName();

// Loads a file named outside the Open dialog (the command line, a drop, the recent
// files) as Open does after its dialog.
void OpenNamedFile(const char* path);

// Callbacks the resource file names for the menu and the window.
int Undo(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Redo(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Revert(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int OpenRecent(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int DropBiosFile(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int ShowHelp(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int ShowAbout(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// The program's version, as the build gives it.
const char* ProgramVersion();
