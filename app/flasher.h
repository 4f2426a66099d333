// SPDX-License-Identifier: MIT
// Extracting an image from the flashing utility and writing the edited one over it.
#pragma once

#include "app/editor.h"

// The flasher context of the editing session, under the names the routines use: read-only
// views, changed only by the session's verbs.
inline const int& lbufsize = gEditor.session.flasher().size;          // bytes read, or negative
inline const int& AsusCount = gEditor.session.flasher().marks.count;  // images the scan found: 0, 1 or 2
inline const std::array<int, 2>& AsusPos = gEditor.session.flasher().marks.pos;  // their offsets, ascending
inline int& AsusIdx = gEditor.chooserAnswer;  // the chooser: -1 waiting, 0 first, 1 second, -2 cancelled

int LoadAsus();  // 1 when the file named in filename could be opened, else 0
void FindAsus();
// Shows the chooser until the user picks. Where the image in the editor came from one of
// the two, its entry says so; `startOnEditorsImage` (Insert) puts the focus on it.
void ChooseAsus(const char* title, bool startOnEditorsImage = false);

int ExtractAsus(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int InsertAsus(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int FirstAsus(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int SecondAsus(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// The chooser's way out (its Cancel button, Esc, its close box): the command ends with
// nothing written.
int CancelAsus(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
