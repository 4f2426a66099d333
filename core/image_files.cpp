#include "core/image_files.h"

#include <algorithm>

namespace ferrolune {

ImageFileRead ReadImageFile(const char* path, MutableImageBytes buff) {
  ImageFileRead result;
  result.read = os::ReadStart(path, buff, 0xFF);
  if (result.read.ok()) result.signature = HasSignature(buff.data());
  return result;
}

os::PhysicalRead ReadAdapterRom(MutableImageBytes buff) {
  std::fill(buff.begin(), buff.end(), uint8_t{0xFF});
  return os::ReadPhysicalMemory(kAdapterRomAddress, buff);
}

std::string NotUnderstoodReason(bool signature, const Decoded& decoded) {
  if (!signature) return "no 0x55 0xAA signature at offset 0";
  return DecodeReasonText(decoded.result);
}

std::string FlasherLoad::reason() const {
  switch (outcome) {
    case Outcome::TooShort:
      return "shorter than 65,536 bytes (" + std::to_string(read.count) + " bytes read)";
    case Outcome::NoImage:
      return "no image marked by 0x55 0xAA with \"VIDEO\" 14 bytes on";
    default:
      return "";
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
    if (!index) choice.outcome = ImageChoice::Outcome::NeedsIndex;
    else choice.pos = marks.pos[static_cast<size_t>(*index - 1)];
    return choice;
  }
  if (index) choice.outcome = ImageChoice::Outcome::IndexNotWanted;
  else choice.pos = marks.pos[0];
  return choice;
}

}  // namespace ferrolune
