// SPDX-License-Identifier: MIT
// Opening and saving BIOS files, reading the adapter ROM, and the messages about them.
#pragma once

#include <string>

#include "engine/engine.h"
#include "os/files.h"

#include "app/editor.h"

inline char (&filename)[kPathBufferSize] = gEditor.path;  // every file dialog's path; keeps the last

int OpenBiosFile(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SaveBiosFile(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int GetRAMbios(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// Reads the file named in filename into buff and decodes it, as Open does after its
// dialog (also for a file named on the command line, dropped, or recent).
void OpenChosenFile();

// "I don't understand three.rom :(", naming what was loaded ("the adapter ROM", "image 2 of
// winFLASH.exe"), with the reason on a second line when one is given.
void DontKnow(const std::string& what, const std::string& reason);
// "Cannot read /proc/self/mem: input/output error." in a popup and the status bar: the
// file opened, but its bytes could not be read.
void CannotRead(const std::string& path, int error);
// A message popup whose words the status bar keeps too, on one line.
void Tell(const std::string& text);
void WriteError();  // "File write error!"
// "File write error!" with the file (when one was chosen) and the reason on a second line.
void CannotWrite(const std::string& file, const std::string& reason);
// Why a replacing write of `file` failed, in words: where the new file beside it could not
// be made, the folder and, for a refusal, that the folder is what must be writable.
std::string WriteFailureWords(const std::string& file, const ferrolune::os::WriteResult& write);
// The answer to the session's CutShort: asks whether to `action` ("Save", "Insert") the image,
// of which `problem` says what is missing, with 0xFF in the missing bytes. True when it may
// be written.
bool MayWriteShortImage(const char* action, const std::string& problem);
// The file to replace is read-only: asks whether to `action` it anyway. True when it may.
bool MayReplaceReadOnly(const char* path, const char* action);
// While another program holds the lock on `path`: a message that names it, with Cancel.
ferrolune::os::LockWaiting WhileLocked(const std::string& path);
// The popup that says there is no understood image to write (Save, Insert).
void NothingToWrite(const char* what);
