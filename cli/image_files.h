// Reading and writing image and flasher files through the engine's file operations, the
// same calls the window makes, so both programs read and write files the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flasher/scan.h"
#include "image/codec.h"

namespace ferrolune::cli {

// Plain words for a negative engine result (kErrNoSuchFile, kErrPermission, kErrIo, ...).
std::string EngineErrorText(long code);

// An image file loaded as the window's Open loads it: a kBuffSize buffer filled with 0xFF,
// at most kBuffSize bytes read into it, then the signature test and, if it passes, the
// decode. An unopenable or unreadable file throws CliError (usage or I/O error).
struct LoadedImage {
  std::vector<uint8_t> buff;
  bool signature = false;
  Decoded decoded;  // only run when the signature is there

  bool understood() const { return signature && decoded.accepted(); }
  // Why the image is not understood ("" when it is).
  std::string reason() const;
};
LoadedImage LoadImageFile(const std::string& path);

// The same, or a CliError "not understood" naming the file and the reason.
LoadedImage LoadUnderstoodImage(const std::string& path);

// The first kFlasherBufferSize bytes of a flasher and the images marked in them. Fewer
// than kImageSlot bytes, or no marked image, is a CliError "not understood".
struct LoadedFlasher {
  std::vector<uint8_t> buf;
  int size = 0;  // bytes read
  MarkedImages marks;
};
LoadedFlasher LoadFlasher(const std::string& path);

// The offset of the image a command works on. `--image` (1 or 2) is required when the
// flasher holds two images and refused when it holds one.
int ChooseImage(const LoadedFlasher& flasher, const std::string& path,
                std::optional<int> image);

// Puts `count` bytes in place of `path` (or creates it) without a half-written file in
// between; the target keeps its permissions. Throws CliError on failure.
void WriteReplacing(const std::string& path, const uint8_t* data, long count);

// Overwrites `count` bytes of the existing file `path` at `offset`, keeping every other
// byte and the file's length. Throws CliError on failure.
void WriteInPlace(const std::string& path, long offset, const uint8_t* data, long count);

}  // namespace ferrolune::cli
