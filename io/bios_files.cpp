#include "io/bios_files.h"

#include "engine/engine.h"

char filename[512];
int fhandle;

void DontKnow() { MessagePopup("", "I don't understand this file :("); }
void WriteError() { MessagePopup("", "File write error!"); }

int OpenBiosFile(int, int, int, void*, int, int) { return 0; }
int SaveBiosFile(int, int, int, void*, int, int) { return 0; }
int GetRAMbios(int, int, int, void*, int, int) { return 0; }
