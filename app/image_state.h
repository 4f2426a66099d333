// SPDX-License-Identifier: MIT
// The image being edited. The decoder is the only writer of the length and the located
// offsets; each keeps its value until a later decode reaches the step that sets it.
#pragma once

#include <cstdint>

#include "core/codec.h"
#include "core/layout.h"

// All of the image state in one object; the names below are its fields.
struct ImageState {
  unsigned char buff[ferrolune::kBuffSize] = {};  // the image occupies its first bufsize bytes
  ferrolune::ImageOffsets at;                     // bufsize and the located offsets
  char tmpstr[256] = {};                          // scratch text shared by the decoder and the encoder
  // True while the located offsets belong to the bytes now in buff: the last decode of
  // the current buffer succeeded. Only then do edits and the checksum reach buff, and
  // only then may the image be written out.
  bool decoded = false;

  // Back to the state at start-up: every byte and offset 0, nothing decoded.
  void Reset() { *this = ImageState{}; }
};
extern ImageState gImage;

inline unsigned char (&buff)[ferrolune::kBuffSize] = gImage.buff;
inline int& bufsize = gImage.at.bufsize;            // image length, never above 65,536
inline int& TNT_Device = gImage.at.tntDevice;       // offset of the device-identifier low byte
inline int& TNT1 = gImage.at.tnt1;                  // 1 for the RIVA TNT (device low byte 0x20)
inline int& BIOStext = gImage.at.biosText;          // offset of the sign-on text: 0x9E or 0xA2
inline int& BIOStextsize = gImage.at.biosTextSize;  // its length: 160 or 120
inline int& CoreClock = gImage.at.coreClock;        // offset of the core-clock value
inline int& MemClock = gImage.at.memClock;          // offset of the memory-clock value
inline int& BIOStiming = gImage.at.biosTiming;      // offset of the memory-timing word
inline char (&tmpstr)[256] = gImage.tmpstr;
inline bool& ImageDecoded = gImage.decoded;

// Every load calls this before it overwrites buff: the old image's offsets stop applying.
inline void BuffOverwritten() { ImageDecoded = false; }
