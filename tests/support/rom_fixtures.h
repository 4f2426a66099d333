// SPDX-License-Identifier: MIT
// Option-ROM files of the kinds a ROM collection holds, for the command-line tests and the
// recorded output: a two-image chain, another vendor's image, a PCI data structure pointer
// past the end of the file, and a RIVA TNT-style image whose records lie past 0x3FF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/image_builder.h"
#include "support/rom_builder.h"

namespace ferrolune::testing::roms {

// The PCI data structure fields ImageBuilder::pci leaves out: structure length 0x18, class
// 0x030000 (VGA), the image length and the indicator byte.
inline void CompletePcir(ImageBuilder& b, int at, uint16_t blocks, uint8_t indicator) {
  b.u16(at + 0x0A, 0x18).put(at + 0x0D, {0x00, 0x00, 0x03}).u16(at + 0x10, blocks);
  b.put(at + 0x15, {indicator});
}

// An image the decoder understands (ValidBuilder's fields) that also points at its PCI data
// structure, 512 bytes unless another length byte is given; `indicator` 0x80 marks it last.
inline ImageBuilder NvidiaBuilder(uint8_t lengthByte = 0x01, uint8_t indicator = 0x80) {
  ImageBuilder b = ValidBuilder(lengthByte);
  b.u16(0x18, ValidLayout::kPci);
  CompletePcir(b, ValidLayout::kPci, lengthByte, indicator);
  return b;
}

inline std::vector<uint8_t> NvidiaImage(uint8_t lengthByte = 0x01) {
  return Head(NvidiaBuilder(lengthByte).fixChecksum().build(), static_cast<size_t>(lengthByte) * 512);
}

// A 1,024-byte x86 image, not last, then a 512-byte EFI image marked last, then 512 bytes of
// 0xFF padding: 2,048 bytes.
inline std::vector<uint8_t> TwoImageChain() {
  const std::vector<uint8_t> first = Head(NvidiaBuilder(0x02, 0x00).fixChecksum().build(), 1024);
  RomBuilder rom(2048, 0xFF);
  rom.put(0, std::string_view(reinterpret_cast<const char*>(first.data()), first.size()));
  rom.resize(1024).resize(1536, 0x00);
  rom.image(1024, PcirFields{.device = 0x0110,
                             .length = 0x1C,
                             .revision = 3,
                             .classCode = 0x030000,
                             .imageBlocks = 1,
                             .codeRevision = 0x0002,
                             .codeType = 0x03,
                             .indicator = 0x80});
  return rom.resize(2048, 0xFF).build();
}

// A 32 KiB image of vendor 0x12D2 whose PCI data structure lies at 0x2C8.
inline std::vector<uint8_t> OtherVendor() {
  ImageBuilder b(0x40);
  b.signature().u16(0x18, 0x2C8).pci(0x2C8, 0x0018, 0x12D2);
  CompletePcir(b, 0x2C8, 0x40, 0x80);
  return Head(b.fixChecksum().build(), 32768);
}

// 600 bytes whose PCI data structure pointer, 0xFFF0, leads past the end of the file; the
// 512-byte image it heads has a correct checksum.
inline std::vector<uint8_t> PointerPastTheEnd() {
  return RomBuilder(600).header(0, 0x01, 0xFFF0).checksum(0, 512).build();
}

// A 32 KiB RIVA TNT image (device 0x0020) whose three register records lie at 0x4A10,
// 0x4A20 and 0x4A30, outside the decoder's 0x80-0x3FF.
inline std::vector<uint8_t> TntRecordsPast0x3FF() {
  ImageBuilder b(0x40);
  b.signature().u16(0x18, 0x1C).pci(0x1C, 0x0020);
  CompletePcir(b, 0x1C, 0x40, 0x80);
  b.record(Record::CoreClock, 0x4A10, 9000)
      .record(Record::MemClock, 0x4A20, 11000)
      .record(Record::Timing, 0x4A30, 0x12345678);
  return Head(b.fixChecksum().build(), 32768);
}

}  // namespace ferrolune::testing::roms
