// One engine (and one QApplication) for the whole test process, on the offscreen platform.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/engine.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (InitCVIRTEEx(nullptr, nullptr, nullptr) == 0) return 2;
  int result = RUN_ALL_TESTS();
  CloseCVIRTE();
  return result;
}
