// SPDX-License-Identifier: MIT
// The two panels of "Ferrolune.uir" and their control ids.
#pragma once

#include <cstdint>

#include "app/editor.h"

// Main panel: panel 1 of the resource file.
inline constexpr int MAIN_PANEL = 1;
inline constexpr int MAIN_VERSION = 2;  // text, display only
inline constexpr int MAIN_TEXT38 = 3;   // text, at most 255 characters
inline constexpr int MAIN_WORD56 = 4;   // unsigned 16-bit
inline constexpr int MAIN_WORD54 = 5;   // unsigned 16-bit
inline constexpr int MAIN_DEVICE = 6;   // unsigned 8-bit
inline constexpr int MAIN_SIGNON1 = 7;  // text, display only
inline constexpr int MAIN_SIGNON2 = 8;  // text, display only
inline constexpr int MAIN_CORECLK = 9;  // double, MHz
inline constexpr int MAIN_MEMCLK = 10;  // double, MHz
inline constexpr int MAIN_TIM31 = 11;   // unsigned 8-bit; the timing fields run to MAIN_TIM0
inline constexpr int MAIN_TIM28 = 12;
inline constexpr int MAIN_TIM24 = 13;
inline constexpr int MAIN_TIM20 = 14;
inline constexpr int MAIN_TIM16 = 15;
inline constexpr int MAIN_TIM12 = 16;
inline constexpr int MAIN_TIM8 = 17;
inline constexpr int MAIN_TIM4 = 18;
inline constexpr int MAIN_TIM0 = 19;
// The commands; the program never names these ids, the resource file binds them.
inline constexpr int MAIN_OPEN = 20;
inline constexpr int MAIN_SAVE = 21;
inline constexpr int MAIN_READROM = 22;
inline constexpr int MAIN_EXTRACT = 23;
inline constexpr int MAIN_INSERT = 24;
inline constexpr int MAIN_EXIT = 25;
// The status bar: what the last command did, and the image's length and checksum.
inline constexpr int MAIN_STATUS = 26;
inline constexpr int MAIN_IMAGEINFO = 27;
// Menu items the program changes: the recent files, and what the Edit menu can do now.
inline constexpr int MENU_RECENT = 41;
inline constexpr int MENU_REVERT = 42;
inline constexpr int MENU_UNDO = 43;
inline constexpr int MENU_REDO = 44;
inline constexpr int MENU_ROMVIEW = 47;

// Chooser popup: panel 2 of the resource file.
inline constexpr int SELECT_PANEL = 2;
inline constexpr int SELECT_FIRST = 2;
inline constexpr int SELECT_SECOND = 3;
inline constexpr int SELECT_CANCEL = 5;    // the way out: nothing is extracted or written
inline constexpr int SELECT_FIRST_AT = 6;  // where each image lies and how long it is
inline constexpr int SELECT_SECOND_AT = 7;

inline constexpr char kResourceFile[] = "Ferrolune.uir";

inline int& mp = gEditor.mainPanel;                          // the main panel
inline int& sp = gEditor.chooserPanel;                       // the chooser popup
inline unsigned char*& lbuff = gEditor.session.flasher.buf;  // the flasher buffer, 1,000,000 bytes long

// Start-up after the engine: the callbacks, panel 1, panel 2 and the flasher buffer, in
// that order; -1 at the first failure. WinMain then shows the main panel and runs the loop.
int LoadShell(const char* resourceFile);
// The command line, when given, names the one file to open once the window is up.
int WinMain(void* instance, void* previousInstance, char* commandLine, int showState);
int Exit(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
