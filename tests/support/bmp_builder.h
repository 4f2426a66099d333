// SPDX-License-Identifier: MIT
// Builds the BIOS's own "BMP" structure into a test image, and images of the four kinds of
// NVIDIA BIOS that carry one: a TNT2/Vanta-style BMP 2.1 whose sign-on pointer leads to the
// fixed field, a TNT2 M64-style BMP 5.6 whose sign-on lies elsewhere, an original RIVA
// TNT-style BMP 0.1 whose init script sets the clocks as 13-byte PLL records, and a RIVA
// 128-style BMP 0.1 (vendor 0x12D2) whose structure points to no sign-on. The offsets are
// written out here on their own, not taken from the code under test; no byte comes from a
// vendor's image.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/image_builder.h"
#include "support/rom_fixtures.h"

namespace ferrolune::testing {

class BmpBuilder {
 public:
  // The signature FF 7F 'N' 'V' 00 at `at`, then the version bytes at +5 and +6.
  BmpBuilder(ImageBuilder& image, int at, uint8_t major, uint8_t minor) : image_(image), at_(at) {
    image_.put(at, {0xFF, 0x7F, 'N', 'V', 0x00, major, minor});
  }
  // A 16-bit field at +offset: a pointer, as the version places it.
  BmpBuilder& word(int offset, uint16_t value) {
    image_.u16(at_ + offset, value);
    return *this;
  }
  BmpBuilder& biosVersion(uint32_t word) {
    image_.u32(at_ + 10, word);
    return *this;
  }
  // Byte +7 such that the first eight bytes sum to 0 (versions 1.0 and later).
  BmpBuilder& fixChecksum() {
    uint8_t sum = 0;
    for (int i = 0; i < 7; ++i) sum = static_cast<uint8_t>(sum + image_.data()[at_ + i]);
    image_.put(at_ + 7, {static_cast<uint8_t>(0 - sum)});
    return *this;
  }

 private:
  ImageBuilder& image_;
  int at_;
};

// Where the BMP images put things.
struct BmpLayout {
  static constexpr int kPci = 0x1C;      // the PCI data structure, 0x1C to 0x33
  static constexpr int kBmp = 0x72;      // BMP 2.1 and 5.6: the BIOS version at +10 is 0x7C
  static constexpr int kTntBmp = 0x40;   // BMP 0.1
  static constexpr int kM64Text = 0xBD;  // where the BMP 5.6 points
  static constexpr int kTntText = 0x72;  // where the BMP 0.1 points
  static constexpr int kScript = 0x7C00;
  static constexpr int kCorePll = 0x7C4B;
  static constexpr int kMemPll = 0x7C58;
  static constexpr int kRiva128Bmp = 0x120;      // BMP 0.1 of vendor 0x12D2
  static constexpr int kRiva128Text = 0x62;      // its sign-on, pointed to by nothing
  static constexpr int kRiva128Script = 0x7000;  // by the pointer at +0x0C
};

// The vendor of the RIVA 128, made by NVIDIA with SGS-Thomson.
inline constexpr uint16_t kSgsNvidia = 0x12D2;

// An image with its PCI data structure at 0x1C (device `device`, `blocks` long, last) and
// the three usual records at 0x140, 0x150 and 0x160 when `records`.
inline ImageBuilder BmpImageBase(uint8_t lengthByte, uint16_t device, bool records) {
  ImageBuilder b(lengthByte);
  b.signature().u16(0x18, BmpLayout::kPci).pci(BmpLayout::kPci, device);
  roms::CompletePcir(b, BmpLayout::kPci, lengthByte, 0x80);
  b.text38("NV-BMP  ").word54(0x10DE).word56(0x0001);
  if (records) {
    b.record(Record::CoreClock, 0x140, 12500).record(Record::MemClock, 0x150, 14300);
    b.record(Record::Timing, 0x160, 0x11223344);
  }
  return b;
}

// TNT2/Vanta style: BMP 2.1 at 0x72, BIOS version 2.05.11.20 (also the fixed field at
// 0x7C), sign-on pointer at +0x18 (0x8A) leading to the fixed field at 0xA2.
inline std::vector<uint8_t> VantaImage() {
  ImageBuilder b = BmpImageBase(0x01, 0x002C, true);
  BmpBuilder(b, BmpLayout::kBmp, 2, 1).biosVersion(0x02051120).word(0x18, 0xA2).fixChecksum();
  b.signOn("VANTA VGA BIOS\r\nVersion 2.05.11.20\r\n");
  return Head(b.fixChecksum().build(), 512);
}

// TNT2 M64 style: BMP 5.6 at 0x72, BIOS version 2.05.20.02, sign-on pointer at +0x1E (0x90)
// leading to 0xBD; the fixed field at 0xA2 starts with other bytes of the BIOS.
inline ImageBuilder M64Builder() {
  ImageBuilder b = BmpImageBase(0x01, 0x002D, true);
  BmpBuilder(b, BmpLayout::kBmp, 5, 6).biosVersion(0x02052002).word(0x1E, BmpLayout::kM64Text).fixChecksum();
  b.put(0xA2, {0x30, 0x03, 0x53, 0x03, 0xD4, 0x02, 0x00, 0x00});
  b.put(BmpLayout::kM64Text, "RIVA TNT2 M64 VGA BIOS\r\nVersion 2.05.20.02.47\r\n");
  return b;
}
inline std::vector<uint8_t> M64Image() { return Head(M64Builder().fixChecksum().build(), 512); }

// Original RIVA TNT style, 32 KiB: device 0x0020, BMP 0.1 at 0x40 with its init-script
// pointer at +0x0D and its sign-on pointer at +0x11 (0x72), no record in 0x80-0x3FF, and an
// init script at 0x7C00 holding the 13-byte core-clock record at 0x7C4B (95.73 MHz with a
// 13.5 MHz crystal, 95.02 MHz with 14.31818 MHz) and the memory-clock one at 0x7C58
// (112.50 MHz with either).
inline ImageBuilder TntBuilder() {
  ImageBuilder b = BmpImageBase(0x40, 0x0020, false);
  BmpBuilder(b, BmpLayout::kTntBmp, 0, 1).word(0x0D, BmpLayout::kScript).word(0x11, BmpLayout::kTntText);
  // Ten bytes in, the text holds "nd V", which the fixed version field at 0x7C reads.
  b.put(BmpLayout::kTntText, "RIVA TNT and VGA BIOS\r\nVersion 1.00\r\n");
  b.put(BmpLayout::kScript, {0x7A, 0x04, 0x02, 0x10, 0x00, 0x21, 0x43, 0x65, 0x87});
  b.put(BmpLayout::kCorePll, {0x79, 0x00, 0x05, 0x68, 0x00, 0x0B, 0x9C, 0x01, 0x00, 0x0B, 0x92, 0x01, 0x00});
  b.put(BmpLayout::kMemPll, {0x79, 0x04, 0x05, 0x68, 0x00, 0x06, 0x64, 0x01, 0x00, 0x07, 0x6E, 0x01, 0x00});
  return b;
}
inline std::vector<uint8_t> TntImage() { return Head(TntBuilder().fixChecksum().build(), 32768); }

// RIVA 128 style, 32 KiB: vendor 0x12D2, device 0x0018, BMP 0.1 at 0x120 whose fields are
// 16-bit words at even offsets: the init-script pointer at +0x0C (0x7000) and at +0x10 the
// first of a table of far pointers, 0xC000:0x6200. Read across the words, the bytes at +0x11
// and +0x12 make 0x0062, where the sign-on stands: a pointer that is none.
inline std::vector<uint8_t> Riva128Image() {
  ImageBuilder b(0x40);
  b.signature().u16(0x18, BmpLayout::kPci).pci(BmpLayout::kPci, 0x0018, kSgsNvidia);
  roms::CompletePcir(b, BmpLayout::kPci, 0x40, 0x80);
  BmpBuilder(b, BmpLayout::kRiva128Bmp, 0, 1)
      .word(0x0C, BmpLayout::kRiva128Script)
      .word(0x10, 0x6200)
      .word(0x12, 0xC000);
  b.put(BmpLayout::kRiva128Text, "RIVA 128 VGA BIOS\r\n");
  b.put(BmpLayout::kRiva128Script, {0x7A, 0x04, 0x02, 0x10, 0x00, 0x21, 0x43, 0x65, 0x87});
  return Head(b.fixChecksum().build(), 32768);
}

}  // namespace ferrolune::testing
