// SPDX-License-Identifier: MIT
// Start-up, the panel map's callbacks, the event loop and quitting.
#include <cstdlib>
#include <iterator>

#include "app/bios_files.h"
#include "app/compare_window.h"
#include "app/document.h"
#include "app/editor.h"
#include "app/flasher.h"
#include "app/panel_codec.h"
#include "app/panel_map.h"
#include "app/rom_window.h"
#include "core/scan.h"
#include "engine/engine.h"

Editor gEditor;

namespace {

// The resource file names these; LoadPanel resolves each name here.
const CallbackEntry kCallbacks[] = {
    {"OpenBiosFile", OpenBiosFile},
    {"SaveBiosFile", SaveBiosFile},
    {"GetRAMbios", GetRAMbios},
    {"ExtractAsus", ExtractAsus},
    {"InsertAsus", InsertAsus},
    {"Exit", Exit},
    {"ChangeCoreClk", ChangeCoreClk},
    {"ChgMemClk", ChgMemClk},
    {"ChangeInfo", ChangeInfo},
    {"FirstAsus", FirstAsus},
    {"SecondAsus", SecondAsus},
    {"ShowRomView", ShowRomView},
    {"RomViewGoTo", RomViewGoTo},
    {"RomViewFind", RomViewFind},
    {"CompareWithFile", CompareWithFile},
    // The window's own: the chooser's way out, the Edit and Help menus, recent and dropped files.
    {"CancelAsus", CancelAsus},
    {"Undo", Undo},
    {"Redo", Redo},
    {"Revert", Revert},
    {"OpenRecent", OpenRecent},
    {"DropBiosFile", DropBiosFile},
    {"ShowHelp", ShowHelp},
    {"ShowAbout", ShowAbout},
};

}  // namespace

int LoadShell(const char* resourceFile) {
  RegisterCallbacks(kCallbacks, std::size(kCallbacks));
  if ((mp = LoadPanel(0, resourceFile, MAIN_PANEL)) < 0) return -1;
  if ((sp = LoadPanel(0, resourceFile, SELECT_PANEL)) < 0) return -1;
  if (!Session().ReserveFlasherBuffer()) return -1;
  StartDocument();
  return 0;
}

int WinMain(void* instance, void* /*previousInstance*/, char* commandLine, int /*showState*/) {
  if (InitCVIRTEEx(instance, nullptr, nullptr) == 0) return -1;
  if (LoadShell(kResourceFile) != 0) return -1;
  DisplayPanel(mp);
  // The command line is the one file to open, as Open does (main reads the arguments).
  if (commandLine != nullptr && commandLine[0] != '\0') OpenNamedFile(commandLine);
  RunUserInterface();
  return 0;
}

int Exit(int, int, int event, void*, int, int) {
  if (event == EVENT_COMMIT && MayDiscardEdits("quitting")) QuitUserInterface(0);
  return 0;
}
