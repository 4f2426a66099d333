#include "cli/image_files.h"

#include <string_view>

#include "cli/commands.h"
#include "engine/engine.h"

namespace ferrolune::cli {

std::string EngineErrorText(long code) {
  switch (code) {
    case kErrNoSuchFile: return "no such file or directory";
    case kErrPermission: return "permission denied";
    case kErrIo: return "input/output error (or not a regular file)";
    default: return "error " + std::to_string(code);
  }
}

namespace {

[[noreturn]] void IoError(const std::string& path, std::string_view what, long code) {
  throw CliError{kExitUsage, path + ": " + std::string(what) + ": " + EngineErrorText(code)};
}

[[noreturn]] void NotUnderstood(const std::string& path, const std::string& reason) {
  throw CliError{kExitNotUnderstood, path + ": not understood: " + reason};
}

// Reads up to `count` bytes from the start of `path` into `buffer`; the number read.
long ReadStart(const std::string& path, uint8_t* buffer, long count) {
  const int handle = CVI_OpenFile(path.c_str(), FILE_READ_ONLY, FILE_KEEP, FILE_BINARY);
  if (handle <= 0) IoError(path, "cannot open", handle);
  const long read = CVI_ReadFile(handle, buffer, count);
  CVI_CloseFile(handle);
  if (read < 0) IoError(path, "cannot read", read);
  return read;
}

}  // namespace

std::string LoadedImage::reason() const {
  if (!signature) return "no 0x55 0xAA signature at offset 0";
  return DecodeReasonText(decoded.result);
}

LoadedImage LoadImageFile(const std::string& path) {
  LoadedImage image;
  image.buff.assign(kBuffSize, 0xFF);
  ReadStart(path, image.buff.data(), kBuffSize);
  // Any count is fine: what was not read stays 0xFF and the length comes from the header.
  image.signature = HasSignature(image.buff.data());
  if (image.signature) image.decoded = DecodeImage(image.buff.data());
  return image;
}

LoadedImage LoadUnderstoodImage(const std::string& path) {
  LoadedImage image = LoadImageFile(path);
  if (!image.understood()) NotUnderstood(path, image.reason());
  return image;
}

LoadedFlasher LoadFlasher(const std::string& path) {
  LoadedFlasher flasher;
  flasher.buf.resize(kFlasherBufferSize);
  flasher.size = static_cast<int>(ReadStart(path, flasher.buf.data(), kFlasherBufferSize));
  if (flasher.size < kImageSlot) {
    NotUnderstood(path, "shorter than 65,536 bytes (" + std::to_string(flasher.size) +
                            " bytes read)");
  }
  flasher.marks = FindMarkedImages(flasher.buf.data(), flasher.size);
  if (flasher.marks.count == 0) {
    NotUnderstood(path, "no image marked by 0x55 0xAA with \"VIDEO\" 14 bytes on");
  }
  return flasher;
}

int ChooseImage(const LoadedFlasher& flasher, const std::string& path,
                std::optional<int> image) {
  if (flasher.marks.count == 2) {
    if (!image) {
      throw CliError{kExitUsage, path + " holds two images: choose one with --image 1 or --image 2"};
    }
    return flasher.marks.pos[*image - 1];
  }
  if (image) {
    throw CliError{kExitUsage, path + " holds one image: --image is only for a file with two"};
  }
  return flasher.marks.pos[0];
}

void WriteReplacing(const std::string& path, const uint8_t* data, long count) {
  const int handle = OpenReplacingFile(path.c_str());
  if (handle <= 0) IoError(path, "cannot write", handle);
  const long written = CVI_WriteFile(handle, data, count);
  if (written != count) {
    DiscardReplacingFile(handle);
    IoError(path, "cannot write", written < 0 ? written : kErrIo);
  }
  const int committed = CommitReplacingFile(handle);
  if (committed != 0) IoError(path, "cannot replace", committed);
}

void WriteInPlace(const std::string& path, long offset, const uint8_t* data, long count) {
  const int handle = CVI_OpenFile(path.c_str(), FILE_WRITE_ONLY, FILE_KEEP, FILE_BINARY);
  if (handle <= 0) IoError(path, "cannot open for writing", handle);
  const long at = SetFilePtr(handle, offset, 0);
  if (at != offset) {
    CVI_CloseFile(handle);
    IoError(path, "cannot seek to offset " + std::to_string(offset), at < 0 ? at : kErrIo);
  }
  const long written = CVI_WriteFile(handle, data, count);
  if (written != count) {
    CVI_CloseFile(handle);
    IoError(path, "cannot write", written < 0 ? written : kErrIo);
  }
  const int closed = CVI_CloseFile(handle);
  if (closed != 0) IoError(path, "cannot close", closed);
}

}  // namespace ferrolune::cli
