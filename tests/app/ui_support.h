// SPDX-License-Identifier: MIT
// Support for window tests: the program's panels from the real resource file, with a
// clean image state, scripted dialogs and fault-injecting system calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/image_state.h"
#include "app/panel_map.h"
#include "support/faulty_syscalls.h"
#include "support/files.h"
#include "support/image_builder.h"
#include "support/widget_support.h"

namespace ferrolune::testing {

// The program's own panels, loaded from the resource file as at start-up, with a clean
// image state and scripted dialogs.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadShell(FERROLUNE_UIR), 0);
    SetUserDialogs(&dialogs);
    dir = std::filesystem::temp_directory_path() /
          ("ferrolune-ui-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    // The host's own display adapters stay out of the tests: the stand-in sysfs tree is the
    // test's folder "sys", which a test fills with the adapters it needs.
    if (const char* old = std::getenv("FERROLUNE_SYSFS")) savedSysfs = old;
    setenv("FERROLUNE_SYSFS", path("sys").c_str(), 1);
  }
  void TearDown() override {
    SetUserDialogs(nullptr);
    RemovePopup(1);
    DiscardPanel(mp);
    DiscardPanel(sp);
    std::filesystem::remove_all(dir);
    if (savedSysfs.empty()) {
      unsetenv("FERROLUNE_SYSFS");
    } else {
      setenv("FERROLUNE_SYSFS", savedSysfs.c_str(), 1);
    }
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  static void WriteFile(const std::string& p, const std::vector<uint8_t>& bytes) { WriteBytes(p, bytes); }
  static std::vector<uint8_t> ReadFile(const std::string& p) { return ReadBytes(p); }

  std::string text(int control) {
    char t[256];
    EXPECT_EQ(GetCtrlVal(mp, control, t), 0);
    return t;
  }
  double number(int control) {
    double v = -1;
    EXPECT_EQ(GetCtrlVal(mp, control, &v), 0);
    return v;
  }
  int u8(int control) {
    uint8_t v = 0;
    EXPECT_EQ(GetCtrlVal(mp, control, &v), 0);
    return v;
  }
  int u16(int control) {
    uint16_t v = 0;
    EXPECT_EQ(GetCtrlVal(mp, control, &v), 0);
    return v;
  }

  ScriptedDialogs dialogs;
  FaultySyscalls faults;  // installed for every test; each fault is off until a test sets it
  os::ScopedSyscalls faultsInstalled{faults};
  std::filesystem::path dir;
  std::string savedSysfs;
};

}  // namespace ferrolune::testing
