// SPDX-License-Identifier: MIT
// The two panels of "Ferrolune.uir", their control ids, and the program's start-up.
#pragma once

#include <cstdint>

#include "app/editor.h"

// The panels of the resource file and the ids of their controls and menu items, under the
// file's own names (MAIN_PANEL, MAIN_WORD54, MENU_UNDO, SELECT_FIRST, ...): written from the
// file when the program is built.
#include "app/panel_ids.h"

inline constexpr char kResourceFile[] = "Ferrolune.uir";

inline int& mp = gEditor.mainPanel;     // the main panel
inline int& sp = gEditor.chooserPanel;  // the chooser popup
inline unsigned char* const& lbuff =
    gEditor.session.flasher().buf;  // the flasher buffer, 1,000,000 bytes long

// Start-up after the engine: the callbacks, panel 1, panel 2 and the flasher buffer, in
// that order; -1 at the first failure. WinMain then shows the main panel and runs the loop.
int LoadShell(const char* resourceFile);
// The command line, when given, names the one file to open once the window is up.
int WinMain(void* instance, void* previousInstance, char* commandLine, int showState);
int Exit(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
