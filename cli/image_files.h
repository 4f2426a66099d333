// The shared file sequences of core/ and os/, with their failures turned into the
// command-line tool's errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image_files.h"

namespace ferrolune::cli {

// An image file loaded as the window's Open loads it, then decoded when the signature is
// there. An unopenable or unreadable file throws CliError (usage or I/O error).
struct LoadedImage {
  std::vector<uint8_t> buff;
  bool signature = false;
  long long fileLength = -1;  // the file's whole length, when it has one
  long bytesRead = 0;
  Decoded decoded;  // only run when the signature is there

  MutableImageBytes bytes() { return MutableImageBytes(buff.data(), kBuffSize); }
  ImageBytes bytes() const { return ImageBytes(buff.data(), kBuffSize); }
  bool understood() const { return signature && decoded.accepted(); }
  // Why the image is not understood ("" when it is).
  std::string reason() const { return NotUnderstoodReason(signature, decoded, fileLength >= 0 ? fileLength : bytesRead); }
  // What to know about the file's length beside an understood image.
  std::vector<std::string> warnings() const {
    return decoded.passed(DecodeStep::Length) ? LengthWarnings(fileLength, decoded.at.bufsize)
                                              : std::vector<std::string>{};
  }
};
LoadedImage LoadImageFile(const std::string& path);

// The same, or a CliError "not understood" naming the file and the reason.
LoadedImage LoadUnderstoodImage(const std::string& path);

// A flasher's first kFlasherBufferSize bytes and the images marked in them. Fewer than
// kBuffSize bytes, or no marked image, is a CliError "not understood".
struct LoadedFlasher {
  std::vector<uint8_t> buf;
  FlasherLoad load;
  std::span<const uint8_t> read() const { return {buf.data(), static_cast<size_t>(load.size())}; }
  const MarkedImages& marks() const { return load.marks; }
};
LoadedFlasher LoadFlasher(const std::string& path);

// The offset of the image a command works on; `--image` (1 or 2) is required when the
// flasher holds two images and refused when it holds one.
int ChooseImage(const LoadedFlasher& flasher, const std::string& path, std::optional<int> image);

// os::WriteReplacing, throwing CliError on failure.
void WriteReplacing(const std::string& path, std::span<const uint8_t> bytes);

// Plain words for an I/O failure: "PATH: WHAT: REASON".
[[noreturn]] void IoError(const std::string& path, std::string_view what, int err);

}  // namespace ferrolune::cli
