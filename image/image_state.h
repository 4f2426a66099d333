// The image being edited. The decoder is the only writer of the length and the located
// offsets; each keeps its value until a later decode reaches the step that sets it.
#pragma once

#include <cstdint>

extern unsigned char buff[65536];  // the image occupies its first bufsize bytes
extern int bufsize;                // image length, never above 65,536
extern int TNT_Device;             // offset of the device-identifier low byte
extern int TNT1;                   // 1 for the RIVA TNT (device low byte 0x20)
extern int BIOStext;               // offset of the sign-on text: 0x9E or 0xA2
extern int BIOStextsize;           // its length: 160 or 120
extern int CoreClock;              // offset of the core-clock value
extern int MemClock;               // offset of the memory-clock value
extern int BIOStiming;             // offset of the memory-timing word
extern char tmpstr[256];           // scratch text shared by the decoder and the encoder

// True while the located offsets belong to the bytes now in buff: the last decode of the
// current buffer succeeded. Only then do edits and the checksum reach buff, and only then
// may the image be written out.
extern bool ImageDecoded;

// Every load calls this before it overwrites buff: the old image's offsets stop applying.
void BuffOverwritten();
