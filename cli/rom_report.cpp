// SPDX-License-Identifier: MIT
#include "cli/rom_report.h"

#include <cstdint>

#include "cli/json_writer.h"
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

void WriteNotes(JsonWriter& w, const std::vector<RomNote>& notes) {
  w.beginArray();
  for (const RomNote& note : notes) {
    w.beginObject();
    w.field("code", note.code);
    w.field("text", note.text);
    w.field("offset", note.offset);
    w.endObject();
  }
  w.endArray();
}

void WritePci(JsonWriter& w, const PciDataStructure& pci) {
  w.beginObject();
  w.field("offset", pci.offset);
  w.field("vendor", pci.vendor);
  w.field("device", pci.device);
  w.field("class_code", pci.classCode);
  w.field("revision", pci.revision);
  w.field("length", pci.length);
  w.field("image_length", pci.imageLength());
  w.field("code_revision", pci.codeRevision);
  w.field("code_type", pci.codeType);
  w.field("code_type_name", CodeTypeText(pci.codeType));
  w.field("indicator", pci.indicator);
  w.field("last_image", pci.lastImage());
  w.endObject();
}

void WriteImage(JsonWriter& w, const LoadedImage& in, const RomImage& image) {
  w.beginObject();
  w.field("offset", image.offset);
  w.field("length_byte", image.lengthByte);
  w.field("header_length", image.headerLength);
  w.field("length", image.length);
  w.field("length_from_pci", image.lengthFromPci);
  w.field("present", image.present);
  w.field("truncated", image.truncated);
  w.field("pci_pointer", image.pciPointer);
  w.key("pci");
  if (image.pci)
    WritePci(w, *image.pci);
  else
    w.null();
  w.field("checksum_byte", ChecksumByte(in, image));
  w.field("byte_sum", image.byteSum);
  w.field("checksum_ok", image.checksumVerdict());
  w.key("notes");
  WriteNotes(w, image.notes);
  w.endObject();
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
  if (image.checksumLength != image.length && image.checksumLength > 0) {
    text += ", checksum over the length byte's " + Bytes(image.checksumLength);
  }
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

void WriteRomJson(JsonWriter& w, const LoadedImage* image, std::string_view unreadable) {
  if (image == nullptr) {
    w.field("reason_code", "unreadable");
    w.field("reason_detail", unreadable);
    w.nullField("pci");
    w.nullField("images");
    w.nullField("chain");
    return;
  }
  const bool accepted = image->understood();
  if (accepted) {
    w.nullField("reason_code");
    w.nullField("reason_detail");
  } else {
    w.field("reason_code", image->reason.code);
    w.field("reason_detail", image->reason.detail);
  }
  const RomChain& chain = image->chain;
  w.key("pci");
  if (!chain.images.empty() && chain.images[0].pci)
    WritePci(w, *chain.images[0].pci);
  else
    w.null();
  w.key("images");
  w.beginArray();
  for (const RomImage& rom : chain.images) WriteImage(w, *image, rom);
  w.endArray();
  w.key("chain");
  w.beginObject();
  w.field("bytes", chain.fileSize);
  w.field("cut", image->cut);
  w.field("end", RomChainEndCode(chain.end));
  w.field("end_offset", chain.endOffset);
  w.key("notes");
  WriteNotes(w, chain.notes);
  w.endObject();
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
  const uint8_t sum = in.imageSum;
  if (in.checksumVerdict() == false) {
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
