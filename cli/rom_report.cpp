// SPDX-License-Identifier: MIT
#include "cli/rom_report.h"

#include <cmath>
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

const char* InitKey(BmpInit init) {
  switch (init) {
    case BmpInit::Unknown: return nullptr;
    case BmpInit::Script: return "script";
    case BmpInit::Table: return "table";
    case BmpInit::TablePtr: return "table_pointer";
  }
  return nullptr;
}

// Megahertz to the hundredth, as the clocks are shown.
double Hundredths(double mhz) { return std::round(mhz * 100.0) / 100.0; }

void WriteBmp(JsonWriter& w, const Bmp& bmp) {
  w.beginObject();
  w.field("offset", bmp.offset);
  w.field("version", bmp.versionText());
  w.field("bios_version",
          bmp.biosVersion ? std::optional<std::string>(BiosVersionText(*bmp.biosVersion)) : std::nullopt);
  w.field("length", bmp.length);
  w.field("whole", bmp.whole());
  w.field("checksum_ok", bmp.checksumOk);
  w.key("init");
  if (const char* key = InitKey(bmp.init))
    w.value(key);
  else
    w.null();
  w.field("init_offset", bmp.initAt);
  w.field("signon_pointer", bmp.signOnPointer);
  w.field("signon", bmp.signOn);
  w.key("notes");
  WriteNotes(w, bmp.notes);
  w.endObject();
}

void WritePllRecord(JsonWriter& w, const PllRecord& record) {
  w.beginObject();
  w.field("record", record.offset);
  w.key("words");
  w.beginArray();
  for (const PllWord& word : record.words) w.value(std::uint64_t{word.word});
  w.endArray();
  w.key("mhz");
  w.beginArray();
  for (const PllWord& word : record.words) {
    if (word.mhz)
      w.value(Hundredths(*word.mhz));
    else
      w.null();
  }
  w.endArray();
  w.endObject();
}

std::string BmpText(const LoadedImage& in, const Streams& streams) {
  const Bmp& bmp = *in.bmp;
  std::string head = "at " + Hex(bmp.offset) + ", version " + bmp.versionText();
  if (bmp.biosVersion) head += ", BIOS version " + BiosVersionText(*bmp.biosVersion);
  if (bmp.checksumOk) {
    head += *bmp.checksumOk ? ", checksum correct" : ", checksum wrong";
  } else if (bmp.major == 0) {
    head += ", no checksum in this version";
  }
  std::string text = InfoLine("BMP", head);
  if (bmp.initAt) {
    std::string init = bmp.init == BmpInit::Script ? "script at " : "table at ";
    init += Hex(*bmp.initAt);
    if (bmp.initField) init += " (pointer at " + Hex(*bmp.initField) + ")";
    text += InfoLine("  Init scripts", init);
  }
  if (!bmp.signOnField) {
    text += InfoLine("  Sign-on pointer", "not known for version " + bmp.versionText());
  } else if (bmp.signOnPointer) {
    std::string pointer = HexWord(*bmp.signOnPointer) + " at " + Hex(*bmp.signOnField);
    if (bmp.signOn) {
      pointer += in.signOn.fromBmp ? ", the sign-on shown" : ", followed";
    } else {
      pointer += ", not followed";
    }
    text += InfoLine("  Sign-on pointer", pointer);
  }
  for (const RomNote& note : bmp.notes) text += InfoLine("  Note", NoteWords(streams, note));
  return text;
}

}  // namespace

void WriteBiosStructureJson(JsonWriter& w, const LoadedImage* image) {
  w.key("bmp");
  if (image != nullptr && image->bmp)
    WriteBmp(w, *image->bmp);
  else
    w.null();
  const bool located = image != nullptr && image->signature && image->decoded.passed(DecodeStep::PciData);
  w.key("signon_from");
  if (located)
    w.value(image->signOn.fromBmp ? "bmp" : "fixed");
  else
    w.null();
  w.key("unverified");
  w.beginArray();
  if (image != nullptr) {
    for (const char* field : image->unverified()) w.value(field);
  }
  w.endArray();
  w.key("pll_clocks");
  if (image != nullptr && image->pllClocks) {
    const PllClocks& pll = *image->pllClocks;
    w.beginObject();
    w.field("editable", false);
    w.key("crystals_mhz");
    w.beginArray();
    for (double mhz : kCrystalMhz) w.value(mhz);
    w.endArray();
    w.field("script", pll.scriptAt);
    w.key("core");
    WritePllRecord(w, pll.core);
    w.key("mem");
    if (pll.mem)
      WritePllRecord(w, *pll.mem);
    else
      w.null();
    w.endObject();
  } else {
    w.null();
  }
}

std::string UnverifiedText(const LoadedImage& image) {
  const std::vector<const char*> fields = image.unverified();
  if (fields.empty()) return "";
  std::string names;
  for (const char* field : fields) {
    if (!names.empty()) names += " and ";
    names += std::string_view(field) == "version" ? "BIOS version" : "sign-on";
  }
  return names + (fields.size() == 1 ? ": read from a fixed offset" : ": read from fixed offsets") +
         " of an image that is not understood";
}

std::string PllClockText(const PllRecord& record) {
  std::string text;
  for (std::size_t i = 0; i < record.words.size(); ++i) {
    if (i > 0) text += ", ";
    const PllWord& word = record.words[i];
    text += word.mhz ? Format("%.2f MHz", *word.mhz) : std::string("none (M is 0)");
    text += Format(" with a %.7g MHz crystal", kCrystalMhz[i]);
  }
  return text + " (PLL record at " + Hex(record.offset) + "); read-only";
}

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
  if (in.bmp) text += BmpText(in, streams);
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
