// SPDX-License-Identifier: MIT
// The file sequences the window and the command-line tool share: loading an image file
// the way Open does, loading a flasher and finding its images, choosing one. They return
// what happened and why; they never show anything.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// Why a file of 0, 1 or 2 bytes is not understood: it is empty, or ends before the length
// byte (what the buffer holds there is the 0xFF filler, not the file).
std::string ShortFileReason(size_t bytesInFile);

// Why the bytes in the buffer are not understood: the missing signature, else the
// decode's reason; "" when they are understood. With the number of bytes the file held,
// a file that ends before the length byte is told as such, not by what the 0xFF filler
// after it would mean.
std::string NotUnderstoodReason(bool signature, const Decoded& decoded, long long bytesInFile = -1);

// What a user should know about a file's length beside an understood image: that it is
// shorter than the image ("the file holds 20,000 of the image's 32,768 bytes; the rest
// reads as 0xFF") or longer ("the 100 bytes past the image are not part of it").
std::vector<std::string> LengthWarnings(long long fileLength, int imageLength);

// The same for the adapter ROM: fewer than kBuffSize bytes arrived.
std::string CaptureWarning(long count);

// True when the encoded image still decodes with its edited fields where they were
// written: an edit that breaks a record or the PCI data structure would leave an image the
// editor cannot read back, and is not written.
bool StillDecodesAsBefore(ImageBytes buff, const ImageOffsets& at);
inline constexpr char kUnreadableEdit[] = "the edit would make the image unreadable";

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

// An image can go into a flasher only if the flasher's scan will find it there again:
// 0x55 0xAA at its start and "VIDEO" 14 bytes on.
bool IsMarkedImage(std::span<const uint8_t> image);

// A marked image the scan passed over because its 65,536-byte slot runs past the bytes
// read: its offset, or -1. Tells "no image marked" from "the image is cut off".
int MarkedImageCutOff(std::span<const uint8_t> bytes);

// Writes an edited image over the marked image at `pos` of the flasher at `path`. The
// flasher is locked, read whole and checked again (still marked at `pos`, room for the
// image); the new flasher is the old one with only those bytes changed, written as a
// new file and renamed over the old (os::WriteReplacing), then read back and compared.
// The first time, the untouched flasher is kept beside it as NAME.bak (an existing
// backup is never overwritten).
struct InsertResult {
  enum class Outcome {
    Written,
    ImageNotMarked,
    FlasherUnreadable,
    FlasherChanged,
    TooLarge,
    WriteFailed,
    NotAsWritten
  };
  Outcome outcome = Outcome::Written;
  int error = 0;       // errno for FlasherUnreadable, WriteFailed and a failed backup
  int room = 0;        // the replaced image's own length (TooLarge)
  std::string backup;  // the backup made now, "" when none was made
  bool backupExisted = false;
};
inline constexpr size_t kFlasherFileLimit = 256u << 20;  // a larger "flasher" is refused
InsertResult InsertIntoFlasher(const char* path, int pos, std::span<const uint8_t> image, bool keepBackup);

// The offset of the image a command works on: `index` (1 or 2) is needed when the flasher
// holds two images and refused when it holds one.
struct ImageChoice {
  enum class Outcome { Chosen, NeedsIndex, IndexNotWanted };
  Outcome outcome = Outcome::Chosen;
  int pos = 0;
};
ImageChoice ChooseImage(const MarkedImages& marks, std::optional<int> index);

}  // namespace ferrolune
