// SPDX-License-Identifier: MIT
// Builds flasher executables for tests, fuzz seeds and benchmarks: filler bytes with images
// placed at chosen offsets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/image_builder.h"

namespace ferrolune::testing {

struct Placed {
  int at;
  std::vector<uint8_t> image;  // every byte of it is placed
};

// `size` bytes of 0, 1, ... 250 over and over (no 0xFF, no 0x55 followed by 0xAA, so every
// misplaced byte shows), with the images' bytes at their offsets.
inline std::vector<uint8_t> FlasherBytes(int size, const std::vector<Placed>& images = {}) {
  std::vector<uint8_t> file(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) file[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 251);
  for (const Placed& p : images) {
    std::copy(p.image.begin(), p.image.end(), file.begin() + p.at);
  }
  return file;
}

// An image the scan finds and the decoder understands: "VIDEO" at 0x0E and the chooser's
// label (NUL-ended) at 0xA2; its own length, checksummed.
inline std::vector<uint8_t> MarkedValidImage(uint8_t lengthByte, std::string_view label) {
  ImageBuilder b = ValidBuilder(lengthByte);
  b.put(0x0E, "VIDEO").signOn(label).put(0xA2 + static_cast<int>(label.size()), {0x00});
  std::vector<uint8_t> bytes = b.fixChecksum().build();
  bytes.resize(static_cast<size_t>(b.length()));
  return bytes;
}

}  // namespace ferrolune::testing
