// Opening and saving BIOS files, reading the adapter ROM, and the two message popups.
#pragma once

extern char filename[512];  // the path buffer of every file dialog; keeps the last path
extern int fhandle;         // the one file open at the moment

int OpenBiosFile(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SaveBiosFile(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int GetRAMbios(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

void DontKnow();    // "I don't understand this file :("
void WriteError();  // "File write error!"
// The popup that says there is no understood image to write (Save, Insert).
void NothingToWrite(const char* what);
