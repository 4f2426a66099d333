/*
 * Loads image files and flashers into buffers of fixed size and throws CliError for whatever goes
 * wrong. Each load checks the read first, then the signature or marks, so later steps work only on
 * bytes that were really read. ChooseImage then picks an offset from a loaded flasher, and
 * WriteReplacing reports failures through the same IoError as the reads.
 */
#include "cli/image_files.h"

#include <string_view>

#include "cli/commands.h"
#include "os/files.h"

namespace ferrolune::cli {
namespace {

[[noreturn]] void NotUnderstood(const std::string& path, const std::string& reason) {
  throw CliError{kExitNotUnderstood, path + ": not understood: " + reason};
}

void CheckRead(const std::string& path, const os::ReadResult& read) {
  if (read.ok()) return;
  IoError(path, read.opened ? "cannot read" : "cannot open", read.error);
}

}  // namespace

void IoError(const std::string& path, std::string_view what, int err) {
  throw CliError{kExitUsage, path + ": " + std::string(what) + ": " + os::ErrorText(err)};
}

LoadedImage LoadImageFile(const std::string& path) {
  LoadedImage image;
  image.buff.resize(kBuffSize);
  const ImageFileRead file = ReadImageFile(path.c_str(), image.bytes());
  // Must come before the fields are filled, so a failed read never yields a LoadedImage.
  CheckRead(path, file.read);
  // Any count is fine: what was not read stays 0xFF and the length comes from the header.
  image.signature = file.signature;
  image.fileLength = file.read.fileSize;
  image.bytesRead = file.read.count;
  // Without the signature `decoded` keeps its defaults, and understood() is false whatever they
  // hold.
  if (image.signature) image.decoded = DecodeImage(image.bytes());
  return image;
}

LoadedImage LoadUnderstoodImage(const std::string& path) {
  LoadedImage image = LoadImageFile(path);
  if (!image.understood()) NotUnderstood(path, image.reason());
  return image;
}

LoadedFlasher LoadFlasher(const std::string& path) {
  LoadedFlasher flasher;
  // The span below has a fixed extent, so the buffer must have its full size before the read.
  flasher.buf.resize(kFlasherBufferSize);
  flasher.load = LoadFlasherFile(
      path.c_str(), std::span<uint8_t, kFlasherBufferSize>(flasher.buf.data(), kFlasherBufferSize));
  CheckRead(path, flasher.load.read);
  if (flasher.load.outcome == FlasherLoad::Outcome::NoImage) {
    // An image whose slot runs past the end is not the same as no image at all.
    const int cut = MarkedImageCutOff(flasher.read());
    // An image marked at 70,000 in 100,000 bytes read needs a slot up to 135,536, which is 35,536
    // bytes too far. A negative `cut` falls through to the general reason below.
    if (cut >= 0) {
      NotUnderstood(path, "the image marked at offset " + std::to_string(cut) + " is cut off: its 65,536-byte slot ends " +
                              std::to_string(cut + kBuffSize - flasher.load.size()) + " bytes past the bytes read");
    }
  }
  if (flasher.load.outcome != FlasherLoad::Outcome::Found) NotUnderstood(path, flasher.load.reason());
  return flasher;
}

// `choice.pos` is returned only for the outcome Chosen; the other two throw, with kExitUsage
// because the option is at fault and not the file.
int ChooseImage(const LoadedFlasher& flasher, const std::string& path, std::optional<int> image) {
  const ImageChoice choice = ferrolune::ChooseImage(flasher.marks(), image);
  switch (choice.outcome) {
    case ImageChoice::Outcome::NeedsIndex:
      throw CliError{kExitUsage, path + " holds two images: choose one with --image 1 or --image 2"};
    case ImageChoice::Outcome::IndexNotWanted:
      throw CliError{kExitUsage, path + " holds one image: --image is only for a file with two"};
    case ImageChoice::Outcome::Chosen:
      break;
  }
  return choice.pos;
}

void WriteReplacing(const std::string& path, std::span<const uint8_t> bytes) {
  const os::WriteResult r = os::WriteReplacing(path.c_str(), bytes);
  if (r.ok()) return;
  // Only a failure in the Replace step is worded as such; every other step counts as a failed
  // write.
  IoError(path, r.step == os::WriteResult::Step::Replace ? "cannot replace" : "cannot write", r.error);
}

}  // namespace ferrolune::cli
