// The Linux entry point: starts the engine and hands over to WinMain. The command line is
// ignored; the exit status is WinMain's result (255 for a failed start).
#include "engine/engine.h"
#include "app/panel_map.h"

int main(int /*argc*/, char** /*argv*/) {
  if (InitCVIRTEEx(nullptr, nullptr, nullptr) == 0) return -1;
  int result = WinMain(nullptr, nullptr, nullptr, 1);
  CloseCVIRTE();
  return result;
}
