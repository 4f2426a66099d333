// SPDX-License-Identifier: MIT
// What waiting in the flasher chooser costs, next to waiting in a Qt modal popup's own
// event loop for the same time. Both are real popups on the platform in use (offscreen by
// default); a timer plays the user, who answers after the wait. Prints, for each, the share
// of one core used and how often the thread woke up.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/flasher.h"
#include "app/panel_map.h"
#include "engine/engine.h"
#include "engine/engine_testing.h"

namespace {

struct Cost {
  double cpuShare;  // of one core
  double wakeups;   // per second
};

Cost Measure(int seconds, const std::function<void()>& wait) {
  long wakeups = 0;
  QObject counter;
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &counter,
                   [&] { ++wakeups; });
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  wait();
  const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  (void)seconds;
  return {cpu / wall, static_cast<double>(wakeups) / wall};
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const char* resource = argc > 2 ? argv[2] : FERROLUNE_UIR;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (InitCVIRTEEx(nullptr, nullptr, nullptr) == 0) return 2;
  if (LoadShell(resource) != 0) return 2;
  // A flasher with two marked images, so the chooser has two labels to show.
  {
    std::vector<uint8_t> flasher(0x40000 + 0x10000);
    for (const int at : {0, 0x20000}) {
      flasher[at] = 0x55;
      flasher[at + 1] = 0xAA;
      std::memcpy(flasher.data() + at + 14, "VIDEO", 5);
    }
    const std::string path = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                             "/popup_wait_flasher.exe";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(flasher.data(), 1, flasher.size(), file) != flasher.size()) return 2;
    std::fclose(file);
    const bool opened = gEditor.session.OpenFlasher(path);
    std::remove(path.c_str());
    if (!opened || AsusCount != 2) return 2;
  }

  const Cost chooser = Measure(seconds, [&] {
    QTimer::singleShot(seconds * 1000, [] {
      static_cast<QPushButton*>(ferrolune::ControlWidget(sp, SELECT_FIRST))->click();
    });
    ChooseAsus("Select BIOS to extract");
  });
  const Cost modal = Measure(seconds, [&] {
    QMessageBox box(QMessageBox::NoIcon, "", "Waiting", QMessageBox::Ok);
    QTimer::singleShot(seconds * 1000, &box, [&box] { box.accept(); });
    box.exec();
  });
  std::printf("chooser      %6.3f %% of one core, %6.2f wake-ups/s\n", 100 * chooser.cpuShare,
              chooser.wakeups);
  std::printf("modal popup  %6.3f %% of one core, %6.2f wake-ups/s\n", 100 * modal.cpuShare, modal.wakeups);
  std::printf("ratio (chooser / modal) of CPU: %.2f\n",
              modal.cpuShare > 0 ? chooser.cpuShare / modal.cpuShare : 0.0);
  CloseCVIRTE();
  return 0;
}
