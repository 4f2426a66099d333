// SPDX-License-Identifier: MIT
// The "ROM and bytes" window: the image in buff, byte by byte. Its ROM section gives the
// option-ROM header facts and the image chain (and, for an image not understood, the
// precise reason) beside a list of the located fields; under them a hex view shows the bytes
// with each field shaded and the bytes changed since the last load marked. A byte typed over
// goes through the session's byte edit (it writes buff only through the session's verbs);
// Go to and Find move the cursor, and a line under the view gives the values there.
#pragma once

#include <QString>

class QListWidget;
class QWidget;

namespace ferrolune {
class HexView;
}

// The session's notification calls these: after a load (an open window shows the new image
// from the top; "changed" is measured against the bytes as loaded), and after the bytes
// changed (an edit, undo, redo, revert: the open window shows them where it was).
void RomViewImageLoaded();
void RomViewImageEdited();

// The button's callback: shows the window (made on first use) and brings it to the front.
int ShowRomView(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// View > Go to offset (Ctrl+G) and Find bytes or text (Ctrl+F): the window shown, the keyboard
// in its offset or its search.
int RomViewGoTo(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int RomViewFind(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// The window's parts, for tests; nullptr before the window is first shown.
QWidget* RomViewWindow();
ferrolune::HexView* RomViewHex();
QListWidget* RomViewFields();
// The ROM section's text ("" before the window is first shown).
QString RomViewText();
// Closes and deletes the window.
void DiscardRomView();
