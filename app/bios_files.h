// Opening and saving BIOS files, reading the adapter ROM, and the two message popups.
#pragma once

#include <string>

#include "engine/engine.h"

extern char filename[kPathBufferSize];  // the path buffer of every file dialog; keeps the last path

int OpenBiosFile(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SaveBiosFile(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int GetRAMbios(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

void DontKnow();    // "I don't understand this file :("
void WriteError();  // "File write error!"
// "File write error!" with the reason on a second line.
void CannotWrite(const std::string& reason);
// The popup that says there is no understood image to write (Save, Insert).
void NothingToWrite(const char* what);
