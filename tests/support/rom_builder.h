// SPDX-License-Identifier: MIT
// Builds option-ROM files of any size for the header and chain tests: expansion-ROM headers,
// PCI data structures and checksums placed one call at a time. The field offsets are
// written out here on their own, not taken from the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace ferrolune::testing {

// The fields of a PCI data structure ("PCIR").
struct PcirFields {
  uint16_t vendor = 0x10DE;
  uint16_t device = 0x0028;
  uint16_t length = 0x18;
  uint8_t revision = 0;
  uint32_t classCode = 0x030000;  // base class, sub-class, programming interface
  uint16_t imageBlocks = 1;
  uint16_t codeRevision = 0;
  uint8_t codeType = 0;
  uint8_t indicator = 0x80;  // last image
};

class RomBuilder {
 public:
  explicit RomBuilder(std::size_t size, uint8_t fill = 0x00) : bytes_(size, fill) {}

  RomBuilder& put(std::size_t offset, std::initializer_list<uint8_t> bytes) {
    uint8_t* p = at(offset, bytes.size());
    for (uint8_t b : bytes) *p++ = b;
    return *this;
  }
  RomBuilder& put(std::size_t offset, std::string_view text) {
    uint8_t* p = at(offset, text.size());
    for (char c : text) *p++ = static_cast<uint8_t>(c);
    return *this;
  }
  RomBuilder& u16(std::size_t offset, uint16_t v) {
    return put(offset, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  }

  // 0x55 0xAA, the length byte at +2 and the PCI data structure pointer at +0x18.
  RomBuilder& header(std::size_t start, uint8_t lengthByte, uint16_t pciPointer = 0x1C) {
    put(start, {0x55, 0xAA, lengthByte});
    return u16(start + 0x18, pciPointer);
  }

  // A PCI data structure at file offset `offset`.
  RomBuilder& pcir(std::size_t offset, const PcirFields& f) {
    put(offset, "PCIR");
    u16(offset + 0x04, f.vendor);
    u16(offset + 0x06, f.device);
    u16(offset + 0x0A, f.length);
    put(offset + 0x0C, {f.revision, static_cast<uint8_t>(f.classCode), static_cast<uint8_t>(f.classCode >> 8),
                        static_cast<uint8_t>(f.classCode >> 16)});
    u16(offset + 0x10, f.imageBlocks);
    u16(offset + 0x12, f.codeRevision);
    return put(offset + 0x14, {f.codeType, f.indicator});
  }

  // A whole image at `start`: header with the length byte equal to the structure's image
  // length, the structure at start + 0x1C, and a checksum that makes the image sum to 0.
  RomBuilder& image(std::size_t start, const PcirFields& f) {
    header(start, static_cast<uint8_t>(f.imageBlocks), 0x1C);
    pcir(start + 0x1C, f);
    return checksum(start, std::size_t{f.imageBlocks} * 512);
  }

  // Sets the last of `length` bytes from `start` so that they sum to 0 modulo 256.
  RomBuilder& checksum(std::size_t start, std::size_t length) {
    uint8_t* p = at(start, length);
    uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; ++i) sum = static_cast<uint8_t>(sum + p[i]);
    p[length - 1] = static_cast<uint8_t>(0 - sum);
    return *this;
  }

  RomBuilder& resize(std::size_t size, uint8_t fill = 0x00) {
    bytes_.resize(size, fill);
    return *this;
  }

  uint8_t& operator[](std::size_t offset) { return *at(offset, 1); }
  std::size_t size() const { return bytes_.size(); }
  std::vector<uint8_t> build() const { return bytes_; }

 private:
  uint8_t* at(std::size_t offset, std::size_t count) {
    if (offset > bytes_.size() || count > bytes_.size() - offset)
      throw std::out_of_range("RomBuilder: write outside the file");
    return bytes_.data() + offset;
  }

  std::vector<uint8_t> bytes_;
};

}  // namespace ferrolune::testing
