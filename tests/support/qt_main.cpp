// SPDX-License-Identifier: MIT
// One engine (and one QApplication) for the whole test process, on the offscreen platform.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/engine.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Settings the window keeps (recent files) go to a folder of the run's own, never to
  // the settings of whoever runs the tests.
  const auto config =
      std::filesystem::temp_directory_path() / ("ferrolune-test-config-" + std::to_string(::getpid()));
  std::filesystem::create_directories(config);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  if (InitCVIRTEEx(nullptr, nullptr, nullptr) == 0) return 2;
  int result = RUN_ALL_TESTS();
  CloseCVIRTE();
  std::filesystem::remove_all(config);
  return result;
}
