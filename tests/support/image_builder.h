// SPDX-License-Identifier: MIT
// Builds video BIOS images for tests, fuzz seeds and benchmarks: a 65,536-byte buffer
// holding an image of lengthByte x 512 bytes, with the fields placed one call at a time.
// The byte patterns are written out here on their own, not taken from the code under test.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/layout.h"

namespace ferrolune::testing {

class ImageBuilder {
 public:
  // Image bytes are `fill`; the rest of the buffer is `beyond` (0xFF, as after a file load).
  explicit ImageBuilder(uint8_t lengthByte, uint8_t fill = 0x00, uint8_t beyond = 0xFF)
      : buff_(kBuffSize, beyond), length_(lengthByte * kLengthUnit) {
    for (int i = 0; i < length_ && i < kBuffSize; ++i) buff_[i] = fill;
    buff_[kLengthOffset] = lengthByte;
  }

  // Raw bytes at an offset.
  ImageBuilder& put(int offset, std::initializer_list<uint8_t> bytes) {
    uint8_t* p = span(offset, static_cast<int>(bytes.size()));
    for (uint8_t b : bytes) *p++ = b;
    return *this;
  }
  ImageBuilder& put(int offset, std::string_view bytes) {
    uint8_t* p = span(offset, static_cast<int>(bytes.size()));
    for (char c : bytes) *p++ = static_cast<uint8_t>(c);
    return *this;
  }
  ImageBuilder& u16(int offset, uint16_t v) { return put(offset, {lo(v), lo(v >> 8)}); }
  ImageBuilder& u32(int offset, uint32_t v) {
    return put(offset, {lo(v), lo(v >> 8), lo(v >> 16), lo(v >> 24)});
  }

  ImageBuilder& signature() { return put(0, {0x55, 0xAA}); }
  // "PCIR", the vendor word and the device identifier (low byte at offset + 6).
  ImageBuilder& pci(int offset, uint16_t device, uint16_t vendor = 0x10DE) {
    put(offset, "PCIR");
    u16(offset + 4, vendor);
    return u16(offset + 6, device);
  }
  ImageBuilder& text38(std::string_view bytes) { return put(0x38, bytes); }
  ImageBuilder& word54(uint16_t v) { return u16(0x54, v); }
  ImageBuilder& word56(uint16_t v) { return u16(0x56, v); }
  // Shown as "%x.%02x.%02x.%02x" of major, minor, patch, build.
  ImageBuilder& version(uint8_t major, uint8_t minor, uint8_t patch, uint8_t build) {
    return put(0x7C, {build, patch, minor, major});
  }
  // The sign-on text: at 0xA2 for most chips, at 0x9E for the RIVA TNT.
  ImageBuilder& signOn(std::string_view bytes, int offset = 0xA2) { return put(offset, bytes); }

  // A register record at `start`: five pattern bytes, then the value (16 bits for the
  // clocks, 32 bits for the timing word).
  ImageBuilder& record(Record r, int start, uint32_t value) {
    switch (r) {
      case Record::CoreClock: return put(start, {0x79, 0x00, 0x05, 0x68, 0x00}).u16(start + 5, lo16(value));
      case Record::MemClock: return put(start, {0x79, 0x04, 0x05, 0x68, 0x00}).u16(start + 5, lo16(value));
      case Record::Timing: return put(start, {0x7A, 0x04, 0x02, 0x10, 0x00}).u32(start + 5, value);
    }
    return *this;
  }

  // Sets the last image byte so that the image's bytes sum to 0 modulo 256.
  ImageBuilder& fixChecksum() {
    if (length_ <= 0 || length_ > kBuffSize) return *this;
    uint8_t sum = 0;
    for (int i = 0; i < length_ - 1; ++i) sum = static_cast<uint8_t>(sum + buff_[i]);
    buff_[length_ - 1] = static_cast<uint8_t>(0 - sum);
    return *this;
  }

  int length() const { return length_; }
  uint8_t* data() { return buff_.data(); }
  const std::vector<uint8_t>& bytes() const { return buff_; }
  // The whole buffer, as the decoder takes it.
  ImageBytes image() const { return ImageBytes(buff_.data(), kBuffSize); }
  std::vector<uint8_t> build() const { return buff_; }

 private:
  static uint8_t lo(uint32_t v) { return static_cast<uint8_t>(v); }
  static uint16_t lo16(uint32_t v) { return static_cast<uint16_t>(v); }
  uint8_t* span(int offset, int size) {
    if (offset < 0 || size < 0 || offset > kBuffSize - size)
      throw std::out_of_range("ImageBuilder: write outside the buffer");
    return buff_.data() + offset;
  }

  std::vector<uint8_t> buff_;
  int length_;
};

// Where ValidBuilder puts things, and what.
struct ValidLayout {
  static constexpr int kPci = 0x60;            // device low byte at 0x66
  static constexpr uint16_t kDevice = 0x0028;  // not a RIVA TNT: sign-on text at 0xA2
  static constexpr int kCore = 0x140;          // records follow the longest sign-on field
  static constexpr int kMem = 0x150;
  static constexpr int kTiming = 0x160;
  static constexpr uint16_t kCoreValue = 14317;  // 143.17 MHz
  static constexpr uint16_t kMemValue = 9000;    // 90.00 MHz
  static constexpr uint32_t kTimingValue = 0x87654321;
};

// An image that decodes: signature, PCI structure, fixed fields, sign-on text and the three
// records; the checksum is left to the caller (see ValidImage).
inline ImageBuilder ValidBuilder(uint8_t lengthByte = 0x01) {
  using L = ValidLayout;
  ImageBuilder b(lengthByte);
  b.signature()
      .pci(L::kPci, L::kDevice)
      .text38("NV-TEST1")
      .word54(0x1234)
      .word56(0xABCD)
      .version(0x02, 0x05, 0x11, 0x20)
      .signOn("ABC VGA BIOS\r\nVersion 1.0\r\n")
      .record(Record::CoreClock, L::kCore, L::kCoreValue)
      .record(Record::MemClock, L::kMem, L::kMemValue)
      .record(Record::Timing, L::kTiming, L::kTimingValue);
  return b;
}

// Records at both ends of the searched window (0x80 and 0x3FF, the timing word at
// 0x404..0x407): with length byte 0x01 they lie past the image's end. The checksum is left
// to the caller.
inline ImageBuilder EdgeRecordsBuilder(uint8_t lengthByte) {
  ImageBuilder b(lengthByte);
  b.signature()
      .pci(0x60, 0x0028)
      .text38("EDGE")
      .signOn("Edge\r\nRecords\r\n")
      .record(Record::CoreClock, 0x80, 12500)
      .record(Record::MemClock, 0x200, 65535)
      .record(Record::Timing, 0x3FF, 0xFFFFFFFF);
  return b;
}

// A checksummed image that decodes, 512 bytes unless another length byte is given.
inline std::vector<uint8_t> ValidImage(uint8_t lengthByte = 0x01) {
  return ValidBuilder(lengthByte).fixChecksum().build();
}

}  // namespace ferrolune::testing
