// SPDX-License-Identifier: MIT
// The image being edited, under the names the program's routines use: read-only views of
// the editing session's image state (core/session.h), which only the session's verbs change.
#pragma once

#include "app/editor.h"
#include "core/layout.h"

inline const unsigned char (&buff)[ferrolune::kBuffSize] = gEditor.session.image().buff;
inline const int& bufsize = gEditor.session.image().at.bufsize;  // image length, never above 65,536
inline const int& TNT_Device =
    gEditor.session.image().at.deviceOffset;               // offset of the device-identifier low byte
inline const int& TNT1 = gEditor.session.image().at.tnt1;  // 1 for the RIVA TNT (device low byte 0x20)
inline const int& BIOStext =
    gEditor.session.image().at.signOnOffset;  // offset of the sign-on text: 0x9E or 0xA2
inline const int& BIOStextsize = gEditor.session.image().at.signOnSize;    // its length: 160 or 120
inline const int& CoreClock = gEditor.session.image().at.coreClockOffset;  // offset of the core-clock value
inline const int& MemClock = gEditor.session.image().at.memClockOffset;    // offset of the memory-clock value
inline const int& BIOStiming = gEditor.session.image().at.timingOffset;    // offset of the memory-timing word
inline char (&tmpstr)[256] = gEditor.scratch;
inline const bool& ImageDecoded = gEditor.session.image().decoded;
