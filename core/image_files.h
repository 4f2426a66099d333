// The file sequences the window and the command-line tool share: loading an image file
// the way Open does, loading a flasher and finding its images, choosing one. They return
// what happened and why; they never show anything.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/codec.h"
#include "core/layout.h"
#include "core/scan.h"
#include "os/files.h"
#include "os/physmem.h"

namespace ferrolune {

// An image file read as Open reads it. Once the file is open the buffer is filled with
// 0xFF and up to kBuffSize bytes are read into it, so an image shorter than its length
// byte says reads as 0xFF beyond the file's end. A file that cannot be opened leaves the
// buffer untouched.
struct ImageFileRead {
  os::ReadResult read;
  bool signature = false;  // 0x55 0xAA at offset 0
};
ImageFileRead ReadImageFile(const char* path, MutableImageBytes buff);

// The adapter ROM as the system maps it: the buffer is filled with 0xFF and kBuffSize
// bytes are read from physical address 0xC0000. No signature test.
os::PhysicalRead ReadAdapterRom(MutableImageBytes buff);

// Why the bytes in the buffer are not understood: the missing signature, else the
// decode's reason; "" when they are understood.
std::string NotUnderstoodReason(bool signature, const Decoded& decoded);

// A flasher loaded and scanned. At most kFlasherBufferSize bytes are read; fewer than
// kBuffSize bytes, or no marked image, is not a flasher Ferrolune understands.
struct FlasherLoad {
  enum class Outcome { Unreadable, TooShort, NoImage, Found };
  Outcome outcome = Outcome::Unreadable;
  os::ReadResult read;
  MarkedImages marks;
  int size() const { return static_cast<int>(read.count); }
  // Why the flasher is not understood (TooShort, NoImage); "" otherwise.
  std::string reason() const;
};
FlasherLoad LoadFlasherFile(const char* path, std::span<uint8_t, kFlasherBufferSize> buf);

// The offset of the image a command works on: `index` (1 or 2) is needed when the flasher
// holds two images and refused when it holds one.
struct ImageChoice {
  enum class Outcome { Chosen, NeedsIndex, IndexNotWanted };
  Outcome outcome = Outcome::Chosen;
  int pos = 0;
};
ImageChoice ChooseImage(const MarkedImages& marks, std::optional<int> index);

}  // namespace ferrolune
