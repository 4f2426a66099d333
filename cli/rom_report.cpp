// SPDX-License-Identifier: MIT
#include "cli/rom_report.h"

#include <cstdint>

#include "cli/output.h"
#include "core/layout.h"
#include "os/plain_words.h"

namespace ferrolune::cli {
namespace {

using words::Bytes;
using words::Count;
using words::Hex;
using words::HexByte;
using words::HexWord;

Json NotesJson(const std::vector<RomNote>& notes) {
  Json list = Json::array();
  for (const RomNote& note : notes) {
    Json j;
    j["code"] = note.code;
    j["text"] = note.text;
    j["offset"] = note.offset ? Json(*note.offset) : Json();
    list.push_back(std::move(j));
  }
  return list;
}

Json PciJson(const PciDataStructure& pci) {
  Json j;
  j["offset"] = pci.offset;
  j["vendor"] = pci.vendor;
  j["device"] = pci.device;
  j["class_code"] = pci.classCode;
  j["revision"] = pci.revision;
  j["length"] = pci.length;
  j["image_length"] = pci.imageLength();
  j["code_revision"] = pci.codeRevision;
  j["code_type"] = pci.codeType;
  j["code_type_name"] = CodeTypeText(pci.codeType);
  j["indicator"] = pci.indicator;
  j["last_image"] = pci.lastImage();
  return j;
}

Json ImageJson(const LoadedImage& in, const RomImage& image) {
  const Json null;
  Json j;
  j["offset"] = image.offset;
  j["length_byte"] = image.lengthByte ? Json(*image.lengthByte) : null;
  j["header_length"] = image.headerLength;
  j["length"] = image.length;
  j["length_from_pci"] = image.lengthFromPci;
  j["present"] = image.present;
  j["truncated"] = image.truncated;
  j["pci_pointer"] = image.pciPointer ? Json(*image.pciPointer) : null;
  j["pci"] = image.pci ? PciJson(*image.pci) : null;
  const std::optional<uint8_t> checksum = ChecksumByte(in, image);
  j["checksum_byte"] = checksum ? Json(*checksum) : null;
  j["byte_sum"] = image.byteSum;
  j["checksum_ok"] = image.checksumOk();
  j["notes"] = NotesJson(image.notes);
  return j;
}

// How the walk along the chain ended, after "the chain ends at 0x600".
std::string ChainEndWords(const RomChain& chain) {
  switch (chain.end) {
    case RomChainEnd::LastImage: return "after the image marked as the last";
    case RomChainEnd::NoSignature: return "where no 0x55 0xAA signature follows";
    case RomChainEnd::ZeroLength: return "at an image of length 0";
    case RomChainEnd::EndOfFile: return "the end of the file";
    case RomChainEnd::ImageLimit: return "after " + Count(kRomChainMaxImages) + " images, the most read";
  }
  return "";
}

std::string ImageWords(const LoadedImage& in, const RomImage& image) {
  std::string text = "at " + Hex(image.offset) + ", ";
  if (!image.lengthByte) {
    text += "length unknown (the file ends before the length byte), " + Bytes(image.present) + " present";
    return text;
  }
  text += Bytes(image.length);
  const bool fromPci = image.lengthFromPci && image.length != image.headerLength;
  text += std::string(fromPci ? " (from the PCI data structure; length byte " : " (length byte ") +
          HexByte(*image.lengthByte) + ")";
  const std::optional<uint8_t> checksum = ChecksumByte(in, image);
  if (!checksum) {
    text += image.truncated ? ", cut off: checksum not judged" : ", checksum not judged";
  } else if (image.checksumOk()) {
    text += ", checksum byte " + HexByte(*checksum) + ", correct";
  } else {
    text +=
        ", checksum byte " + HexByte(*checksum) + ", wrong (the bytes sum to " + HexByte(image.byteSum) + ")";
  }
  return text;
}

std::string NoteWords(const Streams& streams, const RomNote& note) {
  return ShowWords(streams, note.text) + " [" + note.code + "]";
}

}  // namespace

std::string InfoLine(std::string_view caption, std::string_view value) {
  std::string text = "  ";
  text += caption;
  text.append(caption.size() < 21 ? 21 - caption.size() : 1, ' ');
  text += value;
  text += '\n';
  return text;
}

void AddRomJson(Json& j, const LoadedImage* image) {
  const Json null;
  const bool accepted = image != nullptr && image->understood();
  if (image == nullptr) {
    j["reason_code"] = "unreadable";
    j["reason_detail"] = j["reason"];
    j["pci"] = null;
    j["images"] = null;
    j["chain"] = null;
    return;
  }
  j["reason_code"] = accepted ? null : Json(image->reason.code);
  j["reason_detail"] = accepted ? null : Json(image->reason.detail);
  const RomChain& chain = image->chain;
  j["pci"] = !chain.images.empty() && chain.images[0].pci ? PciJson(*chain.images[0].pci) : null;
  Json images = Json::array();
  for (const RomImage& rom : chain.images) images.push_back(ImageJson(*image, rom));
  j["images"] = std::move(images);
  Json c;
  c["bytes"] = chain.fileSize;
  c["cut"] = image->cut;
  c["end"] = RomChainEndCode(chain.end);
  c["end_offset"] = chain.endOffset;
  c["notes"] = NotesJson(chain.notes);
  j["chain"] = std::move(c);
}

std::string RomText(const LoadedImage& in, const Streams& streams) {
  std::string text;
  if (!in.understood()) {
    text += InfoLine("Reason", ShowWords(streams, in.reason.detail));
    text += InfoLine("Reason code", in.reason.code);
  }
  const RomChain& chain = in.chain;
  int number = 0;
  for (const RomImage& image : chain.images) {
    ++number;
    text += InfoLine("ROM image " + std::to_string(number), ImageWords(in, image));
    if (image.pci) {
      const PciDataStructure& p = *image.pci;
      text += InfoLine("  PCI data", "at " + Hex(p.offset) + ": vendor " + HexWord(p.vendor) + ", device " +
                                         HexWord(p.device) + ", class " + Hex(p.classCode, 6) +
                                         ", revision " + HexByte(p.revision) + ", " + Bytes(p.length));
      text += InfoLine("  Code", CodeTypeText(p.codeType) + " (type " + HexByte(p.codeType) + "), revision " +
                                     HexWord(p.codeRevision) + ", image " + Bytes(p.imageLength()) + ", " +
                                     (p.lastImage() ? "last image" : "not the last image") + " (indicator " +
                                     HexByte(p.indicator) + ")");
    } else if (image.pciPointer) {
      text += InfoLine("  PCI data", "none where the pointer " + HexWord(*image.pciPointer) + " leads");
    }
    for (const RomNote& note : image.notes) text += InfoLine("  Note", NoteWords(streams, note));
  }
  std::string summary;
  if (chain.images.empty()) {
    summary = "no image in " + Bytes(chain.fileSize);
  } else {
    summary = chain.images.size() == 1 ? std::string("1 image") : Count(chain.images.size()) + " images";
    summary += " in " + Bytes(chain.fileSize) + "; the chain ends at " + Hex(chain.endOffset) + ", " +
               ChainEndWords(chain);
  }
  text += InfoLine("ROM chain", summary);
  for (const RomNote& note : chain.notes) text += InfoLine("  Note", NoteWords(streams, note));
  return text;
}

std::optional<std::string> ChecksumProblem(const LoadedImage& in) {
  if (!in.understood()) return std::nullopt;
  const int length = in.decoded.at.bufsize;
  const uint8_t sum = ByteSum(in.buff.data(), length);
  if (sum != 0) {
    return "the " + Bytes(static_cast<uint64_t>(length)) + " of the image sum to " + HexByte(sum) +
           ", not 0x00";
  }
  for (const RomImage& image : in.chain.images) {
    for (const RomNote& note : image.notes) {
      if (note.code == rom_note::kChecksumBad) return note.text;
    }
  }
  return std::nullopt;
}

}  // namespace ferrolune::cli
