// SPDX-License-Identifier: MIT
// The decoder and encoder bound to the main panel, through the table of fields: each field's
// control is the one the resource file names in its row.
#pragma once

#include <vector>

#include "core/codec.h"

// Decodes buff into the main panel; 0 when every control was updated, 1 when rejected.
int GetBIOSinfo();
// Writes the session's values into buff and restores the checksum (only while buff holds
// a decoded image), as one step of the history where something changed. Each committed
// control has handed the session its value already: no control is read again here.
void SetBIOSinfo();

int ChangeCoreClk(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int ChgMemClk(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int ChangeInfo(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// The last decode's outcome (what GetBIOSinfo last found in buff).
const ferrolune::Decoded& LastDecode();
// Shows the fields a decode reached, in the decoder's step order.
void ShowDecoded(const ferrolune::Decoded& decoded);
// Shows which fields the last decode reached: nullptr when no decode ran over the bytes
// now in buff (nothing loaded, or a file without the signature). Fields it did not reach
// are dimmed (empty and disabled); fields it reached show their values, and are editable
// only when the whole image was understood.
void ShowDecodeReach(const ferrolune::Decoded* decoded);
// Marks the fields an image not understood has only from fixed offsets (the session's
// unverified(), named as the rows' spans: "version", "signon"): muted, with a tooltip that
// says so, as `info` marks them on its Unverified line. Every other field loses the mark.
void ShowUnverified(const std::vector<const char*>& unverified);

// The session's values with the one field `control` shows taken from it: what a committed
// control hands the session.
ferrolune::ImageFields ValuesWithControl(int control);
// Sets every editable control at once (raising no event).
void ShowPanelValues(const ferrolune::ImageFields& values);
