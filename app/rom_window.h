// SPDX-License-Identifier: MIT
// The "ROM and bytes" window: a read-only look at the image in buff. Its ROM section gives
// the option-ROM header facts and the image chain (and, for an image not understood, the
// precise reason); beside a list of the located fields, a hex view shows the bytes with
// each field shaded and the bytes changed since the last load marked. It never writes buff.
#pragma once

#include <QString>

class QListWidget;
class QWidget;

namespace ferrolune {
class HexView;
}

// The main panel's button that opens the window (Ctrl+B); Ferrolune.uir binds it.
inline constexpr int MAIN_ROMVIEW = 28;

// The loads call this once buff holds the new bytes and GetBIOSinfo has judged them: the
// bytes as they are now become what "changed" is measured against, and an open window
// shows the new image.
void RomViewImageLoaded();
// The edits call this after writing into buff: the open window shows the changed bytes.
void RomViewImageEdited();

// GetBIOSinfo holds one of these: whatever step ends the decode, the window follows it.
struct RomViewAfterDecode {
  RomViewAfterDecode() = default;
  RomViewAfterDecode(const RomViewAfterDecode&) = delete;
  RomViewAfterDecode& operator=(const RomViewAfterDecode&) = delete;
  ~RomViewAfterDecode() { RomViewImageLoaded(); }
};

// The button's callback: shows the window (made on first use) and brings it to the front.
int ShowRomView(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// The window's parts, for tests; nullptr before the window is first shown.
QWidget* RomViewWindow();
ferrolune::HexView* RomViewHex();
QListWidget* RomViewFields();
// The ROM section's text ("" before the window is first shown).
QString RomViewText();
// Closes and deletes the window and forgets the bytes as loaded.
void DiscardRomView();
