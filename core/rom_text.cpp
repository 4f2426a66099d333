// SPDX-License-Identifier: MIT
#include "core/rom_text.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/cp437.h"
#include "core/cp437_ascii.h"
#include "core/rom_header.h"
#include "os/plain_words.h"

namespace ferrolune {
namespace {

using words::Bytes;
using words::Count;
using words::Hex;
using words::HexByte;
using words::HexWord;

// One number through a printf format of one conversion.
std::string Printed(const char* format, double value) {
  // snprintf cuts off what does not fit and ends the text with a 0, so a huge value cannot overrun
  // the buffer. The format must take exactly one double.
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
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

// Where the image is, its length and where that comes from, and its checksum: judged over
// the bytes the PC's BIOS sums (the length byte's), by the byte the file holds there.
std::string ImageWords(const ExaminedImage& in, const RomImage& image) {
  std::string text = "at " + Hex(image.offset) + ", ";
  // Without the length byte neither length nor checksum can be told, so the line ends here.
  if (!image.lengthByte) {
    text += "length unknown (the file ends before the length byte), " + Bytes(image.present) + " present";
    return text;
  }
  text += Bytes(image.length);
  // The PCI data structure is named as the source only when it changes the length: 65536 bytes
  // with length byte 0x40 (32768) say so, equal lengths do not.
  const bool fromPci = image.lengthFromPci && image.length != image.headerLength;
  text += std::string(fromPci ? " (from the PCI data structure; length byte " : " (length byte ") +
          HexByte(*image.lengthByte) + ")";
  const std::optional<uint8_t> checksum = ChecksumByte(in, image);
  if (image.checksumLength != image.length && image.checksumLength > 0) {
    text += ", checksum over the length byte's " + Bytes(image.checksumLength);
  }
  if (!checksum) {
    // An image that is not cut may lack a judged checksum as well: its length is 0, or its length
    // byte reaches past the end of the file although the PCI data's length does not.
    text += image.cut ? ", cut off: checksum not judged" : ", checksum not judged";
  } else if (image.checksumOk()) {
    text += ", checksum byte " + HexByte(*checksum) + ", correct";
  } else {
    text +=
        ", checksum byte " + HexByte(*checksum) + ", wrong (the bytes sum to " + HexByte(image.byteSum) + ")";
  }
  return text;
}

// The caption's leading spaces set the note below the line it belongs to. Only the text goes
// through the style; the code stays as it is, for scripts to match.
std::string NoteLine(const TextStyle& style, const RomNote& note) {
  return CaptionLine("  Note", style.words(note.text) + " [" + note.code + "]");
}

// Reads in.bmp without a test, so it may be called only when there is one, as RomReportText does.
std::string BmpText(const ExaminedImage& in, const TextStyle& style) {
  const Bmp& bmp = *in.bmp;
  std::string head = "at " + Hex(bmp.offset) + ", version " + bmp.versionText();
  if (bmp.biosVersion) head += ", BIOS version " + BiosVersionText(*bmp.biosVersion);
  // Three states: judged correct, judged wrong, and not judged. The last is explained for major
  // version 0 only; for other versions the line says nothing of a checksum.
  if (bmp.checksumOk) {
    head += *bmp.checksumOk ? ", checksum correct" : ", checksum wrong";
  } else if (bmp.major == 0) {
    head += ", no checksum in this version";
  }
  std::string text = CaptionLine("BMP", head);
  if (bmp.initAt) {
    std::string init = bmp.init == BmpInit::Script ? "script at " : "table at ";
    init += Hex(*bmp.initAt);
    if (bmp.initField) init += " (pointer at " + Hex(*bmp.initField) + ")";
    text += CaptionLine("  Init scripts", init);
  }
  // Three cases: no known place for the pointer gives a line saying so, a known place without a
  // value gives no line, and a value is shown with what became of it.
  if (!bmp.signOnField) {
    // Version 0.x places its fields by chip: only the RIVA TNT's 0.1 has a sign-on pointer.
    text += CaptionLine("  Sign-on pointer", "not known for version " + bmp.versionText() +
                                                 (bmp.major == 0 ? " on this chip" : ""));
  } else if (bmp.signOnPointer) {
    std::string pointer = HexWord(*bmp.signOnPointer) + " at " + Hex(*bmp.signOnField);
    // A sign-on may have been found through this pointer while the one shown came from elsewhere;
    // fromBmp tells which.
    if (bmp.signOn) {
      pointer += in.signOn.fromBmp ? ", the sign-on shown" : ", followed";
    } else {
      pointer += ", not followed";
    }
    text += CaptionLine("  Sign-on pointer", pointer);
  }
  for (const RomNote& note : bmp.notes) text += NoteLine(style, note);
  return text;
}

}  // namespace

// For text taken from the ROM, in code page 437. Text that is already UTF-8 goes through words()
// instead; mixing them up would garble every character beyond ASCII.
std::string TextStyle::cp437(std::string_view bytes) const {
  return utf8 ? Cp437ToUtf8(bytes) : Cp437ToAscii(bytes);
}

std::string TextStyle::words(std::string_view utf8Words) const {
  return utf8 ? std::string(utf8Words) : Utf8ToAscii(utf8Words);
}

// Values line up after 23 characters: two spaces and a caption filled up to 21. "Core clock" (10)
// gets 11 spaces.
std::string CaptionLine(std::string_view caption, std::string_view value) {
  std::string text = "  ";
  text += caption;
  // The size is compared before subtracting, as the unsigned difference would wrap for a longer
  // caption; a caption of 21 or more still gets one space.
  text.append(caption.size() < 21 ? 21 - caption.size() : 1, ' ');
  text += value;
  text += '\n';
  return text;
}

std::string UnverifiedNames(const std::vector<const char*>& fields) {
  std::string names;
  for (const char* field : fields) {
    if (!names.empty()) names += " and ";
    // Wrapped in a string_view to compare the characters and not the pointers. Any field other
    // than "version" is named as the sign-on, so a third kind would need its own case here.
    names += std::string_view(field) == "version" ? "BIOS version" : "sign-on";
  }
  return names;
}

std::string UnverifiedText(const ExaminedImage& image) {
  const std::vector<const char*> fields = image.unverified();
  // Empty text means there is nothing to warn of; UnverifiedLine relies on this to leave out its
  // line.
  if (fields.empty()) return "";
  return UnverifiedNames(fields) +
         (fields.size() == 1 ? ": read from a fixed offset" : ": read from fixed offsets") +
         " of an image that is not understood";
}

// One part for each crystal, since the same record gives a different clock with each: N 104, M 7
// and P 1 make 13.5 x 104 / (7 x 2) = 100.29 MHz with the 13.5 MHz one.
std::string PllClockText(const PllRecord& record, bool editable) {
  std::string text;
  for (std::size_t i = 0; i < record.words.size(); ++i) {
    if (i > 0) text += ", ";
    const PllWord& word = record.words[i];
    // The clock is divided by M, so a word with M 0 has none; its M, N and P are still listed.
    text += word.mhz ? Printed("%.2f MHz", *word.mhz) : std::string("none (M is 0)");
    // Seven significant digits show 14.31818 in full and 13.5 without zeros added. The index pairs
    // each word with its crystal, so both arrays must keep the same order.
    text += Printed(" with a %.7g MHz crystal", kCrystalMhz[i]) + " (M " + std::to_string(word.m) + ", N " +
            std::to_string(word.n) + ", P " + std::to_string(word.p) + ")";
  }
  return text + " (PLL record at " + Hex(record.offset) + ")" + (editable ? "" : "; read-only");
}

std::string UnverifiedLine(const ExaminedImage& image) {
  const std::string unverified = UnverifiedText(image);
  return unverified.empty() ? std::string() : CaptionLine("Unverified", unverified);
}

std::string PllClockLines(const ExaminedImage& image) {
  if (!image.pllClocks) return "";
  const PllClocks& pll = *image.pllClocks;
  // Clocks of an image that is not understood are still shown, but marked read-only.
  const bool editable = image.understood();
  std::string text = CaptionLine("Core clock", PllClockText(pll.core, editable));
  if (pll.mem) text += CaptionLine("Memory clock", PllClockText(*pll.mem, editable));
  return text;
}

// Goes from the reason an image is not understood, through the BMP structure and each ROM image,
// to the chain as a whole. Notes follow the part they are about, and parts that are absent leave
// no line.
std::string RomReportText(const ExaminedImage& in, const TextStyle& style) {
  std::string text;
  if (!in.understood()) {
    text += CaptionLine("Reason", style.words(in.reason.detail));
    text += CaptionLine("Reason code", in.reason.code);
  }
  if (in.bmp) text += BmpText(in, style);
  const RomChain& chain = in.chain;
  int number = 0;
  for (const RomImage& image : chain.images) {
    ++number;
    text += CaptionLine("ROM image " + std::to_string(number), ImageWords(in, image));
    if (image.pci) {
      const PciDataStructure& p = *image.pci;
      // The class is padded to six digits so that its leading zero stays: 0x030000.
      text +=
          CaptionLine("  PCI data", "at " + Hex(p.offset) + ": vendor " + HexWord(p.vendor) + ", device " +
                                        HexWord(p.device) + ", class " + Hex(p.classCode, 6) + ", revision " +
                                        HexByte(p.revision) + ", " + Bytes(p.length));
      // This is the length the structure itself gives, which may be 0 where the image's line above
      // shows the length byte's.
      text +=
          CaptionLine("  Code", CodeTypeText(p.codeType) + " (type " + HexByte(p.codeType) + "), revision " +
                                    HexWord(p.codeRevision) + ", image " + Bytes(p.imageLength()) + ", " +
                                    (p.lastImage() ? "last image" : "not the last image") + " (indicator " +
                                    HexByte(p.indicator) + ")");
    } else if (image.pciPointer) {
      // Only for a pointer that was read but led to no whole structure; the image's notes tell
      // why. With the header cut off before the pointer, this line is left out.
      text += CaptionLine("  PCI data", "none where the pointer " + HexWord(*image.pciPointer) + " leads");
    }
    for (const RomNote& note : image.notes) text += NoteLine(style, note);
  }
  std::string summary;
  // No image means an empty file or no signature at its start; the chain's notes, added below, say
  // which.
  if (chain.images.empty()) {
    summary = "no image in " + Bytes(chain.fileSize);
  } else {
    summary = chain.images.size() == 1 ? std::string("1 image") : Count(chain.images.size()) + " images";
    summary += " in " + Bytes(chain.fileSize) + "; the chain ends at " + Hex(chain.endOffset) + ", " +
               ChainEndWords(chain);
  }
  text += CaptionLine("ROM chain", summary);
  for (const RomNote& note : chain.notes) text += NoteLine(style, note);
  return text;
}

}  // namespace ferrolune
