// SPDX-License-Identifier: MIT
// The "Compare" window: the image in the editor beside another file, in the words of
// `ferrolune-cli diff` (the fields that differ, then the byte ranges), over a hex view of
// the image with the bytes that differ from the other file marked. The other file is read
// as Open reads one, once, when it is chosen; the image side follows every edit and load.
// Comparing never writes anything.
#pragma once

#include <QString>

namespace ferrolune {
class HexView;
}
class QWidget;

// The session's notification calls this after a load or a change of the image's bytes: an
// open window compares the image as it is now.
void CompareViewFollow();

// The menu's callback: asks for the other file and shows the window (made on first use)
// comparing the image with it.
int CompareWithFile(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// The window's parts, for tests; nullptr (or "") before the window is first shown.
QWidget* CompareViewWindow();
ferrolune::HexView* CompareViewHex();
// The comparison's lines, as `diff` prints them ("" when the two are identical or nothing
// could be compared).
QString CompareViewText();
// The line above them: what is compared with what, or why nothing could be.
QString CompareViewNote();
// Closes and deletes the window.
void DiscardCompareView();
