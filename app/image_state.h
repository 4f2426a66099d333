// SPDX-License-Identifier: MIT
// The image being edited, under the names the program's routines use: references into the
// editing session's image state (core/session.h).
#pragma once

#include "app/editor.h"
#include "core/layout.h"

inline unsigned char (&buff)[ferrolune::kBuffSize] = gEditor.session.image.buff;
inline int& bufsize = gEditor.session.image.at.bufsize;       // image length, never above 65,536
inline int& TNT_Device = gEditor.session.image.at.tntDevice;  // offset of the device-identifier low byte
inline int& TNT1 = gEditor.session.image.at.tnt1;             // 1 for the RIVA TNT (device low byte 0x20)
inline int& BIOStext = gEditor.session.image.at.biosText;     // offset of the sign-on text: 0x9E or 0xA2
inline int& BIOStextsize = gEditor.session.image.at.biosTextSize;  // its length: 160 or 120
inline int& CoreClock = gEditor.session.image.at.coreClock;        // offset of the core-clock value
inline int& MemClock = gEditor.session.image.at.memClock;          // offset of the memory-clock value
inline int& BIOStiming = gEditor.session.image.at.biosTiming;      // offset of the memory-timing word
inline char (&tmpstr)[256] = gEditor.scratch;
inline bool& ImageDecoded = gEditor.session.image.decoded;
