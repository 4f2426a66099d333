#include "flasher/flasher.h"

#include "engine/engine.h"

int lbufsize;
int AsusCount;
int AsusPos[2];
int AsusIdx;

int ExtractAsus(int, int, int, void*, int, int) { return 0; }
int InsertAsus(int, int, int, void*, int, int) { return 0; }
int FirstAsus(int, int, int event, void*, int, int) {
  if (event == EVENT_COMMIT) AsusIdx = 0;
  return 0;
}
int SecondAsus(int, int, int event, void*, int, int) {
  if (event == EVENT_COMMIT) AsusIdx = 1;
  return 0;
}
