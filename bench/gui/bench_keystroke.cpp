// SPDX-License-Identifier: MIT
// What a byte typed over in the ROM and bytes window costs on a 64 KiB image before the user
// sees it everywhere (the hex view, the fields panel, the title and the status bar, all
// painted), against typing into a plain QLineEdit. Each iteration is two keystrokes: two hex
// digits (the second makes the edit), and a character then Backspace in the line edit. On
// Qt's offscreen platform unless another is set.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/document.h"
#include "app/editor.h"
#include "app/image_state.h"
#include "app/panel_map.h"
#include "app/rom_window.h"
#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "engine/hex_view.h"

namespace {

// A 64 KiB image the decoder understands: the fields at their usual places, the three
// records, the PCI data structure and the checksum.
std::vector<std::uint8_t> Image() {
  std::vector<std::uint8_t> b(65536, 0x00);
  const auto put = [&b](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t v : bytes) b[at++] = v;
  };
  const auto text = [&b](std::size_t at, const std::string& s) {
    for (const char c : s) b[at++] = static_cast<std::uint8_t>(c);
  };
  put(0, {0x55, 0xAA, 0x80});
  put(0x18, {0x60, 0x00});
  text(0x60, "PCIR");
  put(0x64, {0xDE, 0x10, 0x28, 0x00});
  put(0x6A, {0x18, 0x00});
  put(0x6F, {0x03});
  put(0x70, {0x80, 0x00});
  put(0x75, {0x80});
  text(0x38, "NV-BENCH");
  put(0x54, {0x34, 0x12, 0xCD, 0xAB});
  put(0x7C, {0x20, 0x11, 0x05, 0x02});
  text(0xA2, "ABC VGA BIOS\r\nVersion 1.0\r\n");
  put(0x140, {0x79, 0x00, 0x05, 0x68, 0x00, 0xED, 0x37});
  put(0x150, {0x79, 0x04, 0x05, 0x68, 0x00, 0x28, 0x23});
  put(0x160, {0x7A, 0x04, 0x02, 0x10, 0x00, 0x21, 0x43, 0x65, 0x87});
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < b.size(); ++i) sum = static_cast<std::uint8_t>(sum + b[i]);
  b.back() = static_cast<std::uint8_t>(0 - sum);
  return b;
}

void Press(QWidget* to, Qt::Key key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(to, &press);
  QApplication::sendEvent(to, &release);
}

void BM_ByteTypedInTheHexView(benchmark::State& state) {
  ferrolune::HexView* hex = RomViewHex();
  if (hex == nullptr || !Session().understood() || Session().bytes().size() != 65536) {
    state.SkipWithError("the 64 KiB image is not in the ROM and bytes window");
    return;
  }
  hex->setFocus(Qt::OtherFocusReason);
  int n = 0;
  for (auto _ : state) {
    hex->setCursor(0x30, false);
    const bool odd = (n++ & 1) != 0;  // 0x41, 0x42, 0x41 ...: always a change
    Press(hex, Qt::Key_4, QStringLiteral("4"));
    Press(hex, odd ? Qt::Key_2 : Qt::Key_1, odd ? QStringLiteral("2") : QStringLiteral("1"));
    // Until every window has painted what changed.
    QApplication::processEvents();
  }
  if (buff[0x30] != 0x41 && buff[0x30] != 0x42) state.SkipWithError("the bytes typed were not taken");
}
BENCHMARK(BM_ByteTypedInTheHexView)->Unit(benchmark::kMicrosecond);

void BM_PlainLineEditTyping(benchmark::State& state) {
  QLineEdit edit;
  edit.show();
  edit.setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
  for (auto _ : state) {
    Press(&edit, Qt::Key_A, QStringLiteral("a"));
    Press(&edit, Qt::Key_Backspace, QString());
    QApplication::processEvents();
  }
  if (!edit.text().isEmpty()) state.SkipWithError("the line edit did not take the keys");
}
BENCHMARK(BM_PlainLineEditTyping)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (InitCVIRTEEx(nullptr, nullptr, nullptr) == 0) return 2;
  if (LoadShell(FERROLUNE_UIR) != 0) return 2;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("ferrolune-bench-" + std::to_string(::getpid()) + ".rom"))
          .string();
  {
    const std::vector<std::uint8_t> image = Image();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  OpenNamedFile(path.c_str());
  std::filesystem::remove(path);
  DisplayPanel(mp);
  ShowRomView(mp, 0, EVENT_COMMIT, nullptr, 0, 0);
  QApplication::processEvents();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
