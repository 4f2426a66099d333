// SPDX-License-Identifier: MIT
// What the window is editing and what became of it: where the image came from, the
// window's title with the modified mark, the history of edits (undo, redo, revert), the
// status bar and the recent files. The commands report here; nothing here reads a file.
#pragma once

#include <string>

#include "core/image_files.h"

// AdapterRom is the ROM in physical memory; PciRom an adapter's ROM read through sysfs, with
// the adapter's PCI address as the report's `path`.
enum class ImageSource { None, File, AdapterRom, PciRom, Flasher };

// Start-up: nothing loaded, the fields dimmed, the recent files from the settings.
void StartDocument();

// A load has overwritten buff: `understood` when the decode accepted it; otherwise
// `reason` says why not in the command-line tool's words, and `detail` where the rule
// failed. For a flasher image `path` is the flasher and `image` its number (1 or 2, 0
// when it holds one image).
struct LoadReport {
  ImageSource source = ImageSource::None;
  std::string path;
  int image = 0;
  int offset = 0;
  bool understood = false;
  std::string reason;
  std::string detail;
  // For a file: its length and what it held when it was read (to tell whether it has
  // changed on disk before it is replaced).
  long long fileLength = -1;
  ferrolune::FileFacts facts;
  // How many bytes came from the source (the file's length, the bytes a capture delivered);
  // -1 when it is not known. Fewer than the image's length: the image arrived cut short.
  long long arrived = -1;
};
// Where the image in the editor came from, as the last load (or save) left it.
const LoadReport& CurrentLoad();
void ImageLoaded(const LoadReport& report);

// The user committed a value: encode it into buff and keep the change for undo.
void EncodeEdit();
// A save wrote the image to `path`; an insert wrote it over the image at `offset` of
// the flasher `path`.
// `facts` are the saved file's, read back.
void ImageSaved(const char* path, const ferrolune::FileFacts& facts);
void ImageInserted(const char* path, int image, int offset);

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

// The last part of a path, for words the user reads ("winFLASH.exe").
std::string BaseName(const std::string& path);
// Loads a file named outside the Open dialog (the command line, a drop, the recent
// files) as Open does after its dialog.
void OpenGivenFile(const char* path);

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
