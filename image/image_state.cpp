/*
 * Defines the shared image buffer, its located offsets and the decoded flag.
 */
#include "image/image_state.h"

unsigned char buff[65536];
int bufsize;
int TNT_Device;
int TNT1;
int BIOStext;
int BIOStextsize;
int CoreClock;
int MemClock;
int BIOStiming;
char tmpstr[256];
bool ImageDecoded;

void BuffOverwritten() { ImageDecoded = false; }
