// SPDX-License-Identifier: MIT
#include "core/image_files.h"

#include "core/image_examine.h"
#include "os/whole_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>

namespace ferrolune {

ImageFileRead ReadImageFile(const char* path, MutableImageBytes buff) {
  ImageFileRead result;
  const os::WholeRead file = os::ReadWhole(path, kBuffSize);
  result.read = file.read;
  if (!file.read.opened) return result;  // the buffer stays as it was
  // A read that fails midway still leaves 0xFF where nothing arrived.
  const bool signature = FillOpenBuffer(file.bytes, buff);
  if (file.ok()) result.signature = signature;
  return result;
}

os::PhysicalRead ReadAdapterRom(MutableImageBytes buff) {
  std::fill(buff.begin(), buff.end(), uint8_t{0xFF});
  return os::ReadPhysicalMemory(kAdapterRomAddress, buff);
}

std::string ShortFileReason(size_t bytesInFile) {
  if (bytesInFile == 0) return "the file is empty";
  return "the file ends before the length byte (" + std::to_string(bytesInFile) +
         (bytesInFile == 1 ? " byte)" : " bytes)");
}

std::string NotUnderstoodReason(bool signature, const Decoded& decoded, long long bytesInFile) {
  if (bytesInFile == 0 || (signature && bytesInFile > 0 && bytesInFile <= kLengthOffset)) {
    return ShortFileReason(static_cast<size_t>(bytesInFile));
  }
  if (!signature) return "no 0x55 0xAA signature at offset 0";
  return DecodeReasonText(decoded.result);
}

namespace {

// 20000 -> "20,000".
std::string Grouped(long long n) {
  const std::string digits = std::to_string(n < 0 ? -n : n);
  std::string text = n < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

}  // namespace

std::vector<std::string> LengthWarnings(long long fileLength, int imageLength) {
  std::vector<std::string> warnings;
  if (fileLength < 0) return warnings;
  if (fileLength < imageLength) {
    warnings.push_back("the file holds " + Grouped(fileLength) + " of the image's " + Grouped(imageLength) +
                       " bytes; the rest reads as 0xFF");
  } else if (fileLength > imageLength) {
    const long long past = fileLength - imageLength;
    warnings.push_back("the " + Grouped(past) + (past == 1 ? " byte" : " bytes") +
                       " past the image are not part of it");
  }
  return warnings;
}

std::string CaptureWarning(long count) {
  if (count >= kBuffSize) return "";
  return "only " + Grouped(count) + " of 65,536 bytes arrived; the rest reads as 0xFF";
}

bool StillDecodesAsBefore(ImageBytes buff, const ImageOffsets& at) {
  // The fields an edit writes must be found where they were written. The sign-on text may
  // move: a new device byte can make the image a RIVA TNT's, whose text starts at 0x9E.
  const Decoded again = DecodeImage(buff);
  return again.accepted() && again.at.bufsize == at.bufsize && again.at.tntDevice == at.tntDevice &&
         again.at.coreClock == at.coreClock && again.at.memClock == at.memClock &&
         again.at.biosTiming == at.biosTiming;
}

bool IsMarkedImage(std::span<const uint8_t> image) {
  return image.size() >= kVideoMarkerDelta + 5 && image[0] == 0x55 && image[1] == 0xAA &&
         std::memcmp(image.data() + kVideoMarkerDelta, "VIDEO", 5) == 0;
}

int MarkedImageCutOff(std::span<const uint8_t> bytes) {
  const size_t first = bytes.size() >= static_cast<size_t>(kBuffSize) ? bytes.size() - kBuffSize + 1 : 0;
  for (size_t p = first; p + kVideoMarkerDelta + 5 <= bytes.size(); ++p) {
    if (IsMarkedImage(bytes.subspan(p))) return static_cast<int>(p);
  }
  return -1;
}

InsertResult InsertIntoFlasher(const char* path, int pos, std::span<const uint8_t> image, bool keepBackup) {
  using Outcome = InsertResult::Outcome;
  InsertResult result;
  if (!IsMarkedImage(image)) {
    result.outcome = Outcome::ImageNotMarked;
    return result;
  }
  int lockError = 0;
  const os::FileLock lock = os::FileLock::Acquire(path, &lockError);
  os::WholeRead whole = os::ReadWhole(path, kFlasherFileLimit);
  if (!whole.ok() || whole.cut || lockError != 0) {
    result.outcome = Outcome::FlasherUnreadable;
    result.error = !whole.ok() ? whole.read.error : whole.cut ? os::kErrTooLarge : lockError;
    return result;
  }
  const std::vector<uint8_t> flasher = std::move(whole.bytes);
  // The flasher may have changed since it was scanned: the image must still be there.
  const std::span<const uint8_t> bytes(flasher);
  if (pos < 0 || static_cast<size_t>(pos) + kBuffSize > flasher.size() ||
      !IsMarkedImage(bytes.subspan(static_cast<size_t>(pos)))) {
    result.outcome = Outcome::FlasherChanged;
    return result;
  }
  result.room = InsertRoom(bytes, pos);
  if (static_cast<int>(image.size()) > result.room) {
    result.outcome = Outcome::TooLarge;
    return result;
  }
  std::vector<uint8_t> updated = flasher;
  std::copy(image.begin(), image.end(), updated.begin() + pos);

  if (keepBackup) {
    const os::Target target = os::ResolveTarget(path);
    const std::string backup = target.path + ".bak";
    struct stat st;
    if (::lstat(backup.c_str(), &st) == 0) {
      result.backupExisted = true;
    } else if (::link(target.path.c_str(), backup.c_str()) == 0) {
      // The backup is a second name of the untouched file: the replacement below gives the
      // flasher's name a new file and leaves this one as it is, permissions and all.
      result.backup = backup;
    } else if (const os::WriteResult b = os::WriteReplacing(backup.c_str(), flasher); !b.ok()) {
      result.outcome = Outcome::WriteFailed;
      result.error = b.error;
      return result;
    } else {
      result.backup = backup;
    }
  }
  if (const os::WriteResult w = os::WriteReplacing(path, updated); !w.ok()) {
    // The flasher is as it was; a backup made just now would only be a stray copy of it.
    if (!result.backup.empty()) ::unlink(result.backup.c_str());
    result.backup.clear();
    result.outcome = Outcome::WriteFailed;
    result.error = w.error;
    return result;
  }
  const os::WholeRead back = os::ReadWhole(path, kFlasherFileLimit);
  if (!back.ok() || back.bytes != updated) result.outcome = Outcome::NotAsWritten;
  return result;
}

std::string FlasherLoad::reason() const {
  switch (outcome) {
    case Outcome::TooShort:
      return "shorter than 65,536 bytes (" + std::to_string(read.count) +
             (read.count == 1 ? " byte" : " bytes") + " read)";
    case Outcome::NoImage: return "no image marked by 0x55 0xAA with \"VIDEO\" 14 bytes on";
    default: return "";
  }
}

FlasherLoad LoadFlasherFile(const char* path, std::span<uint8_t, kFlasherBufferSize> buf) {
  FlasherLoad load;
  load.read = os::ReadStart(path, buf);
  if (!load.read.ok()) return load;
  if (load.read.count < kBuffSize) {
    load.outcome = FlasherLoad::Outcome::TooShort;
    return load;
  }
  load.marks = FindMarkedImages(std::span<const uint8_t>(buf.data(), load.size()));
  load.outcome = load.marks.count == 0 ? FlasherLoad::Outcome::NoImage : FlasherLoad::Outcome::Found;
  return load;
}

ImageChoice ChooseImage(const MarkedImages& marks, std::optional<int> index) {
  ImageChoice choice;
  if (marks.count == 2) {
    if (!index)
      choice.outcome = ImageChoice::Outcome::NeedsIndex;
    else
      choice.pos = marks.pos[static_cast<size_t>(*index - 1)];
    return choice;
  }
  if (index)
    choice.outcome = ImageChoice::Outcome::IndexNotWanted;
  else
    choice.pos = marks.pos[0];
  return choice;
}

}  // namespace ferrolune
