// SPDX-License-Identifier: MIT
#include "cli/rom_report.h"

#include <cmath>
#include <cstdint>

#include "cli/json_writer.h"
#include "core/layout.h"
#include "os/plain_words.h"

namespace ferrolune::cli {
namespace {

using words::Bytes;
using words::HexByte;

// Writes one array as a value, so the caller must have written its key first. No notes give an
// empty array, not null.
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

// Writes one object as a value, after a key. Most fields are the structure's own; the image
// length, the code type's name and the last-image mark are worked out from it by calls.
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

// Writes one element of the "images" array. The examined file is passed along with the image
// because ChecksumByte needs both.
void WriteImage(JsonWriter& w, const ExaminedImage& in, const RomImage& image) {
  w.beginObject();
  w.field("offset", image.offset);
  w.field("length_byte", image.lengthByte);
  w.field("header_length", image.headerLength);
  w.field("length", image.length);
  w.field("length_from_pci", image.lengthFromPci);
  w.field("present", image.present);
  w.field("truncated", image.cut);
  w.field("pci_pointer", image.pciPointer);
  w.key("pci");
  // The key is already out, so a value must follow in either case: null stands for an image
  // without a PCI data structure.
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

// The JSON word for where the init data was found, or null for Unknown, which WriteBmp turns into
// a JSON null. The return after the switch covers a value that is none of the enumerators.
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
  // The explicit optional gives both arms of the conditional a common type; a plain string and
  // nullopt have none.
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

// "words", "mnp" and "mhz" are parallel arrays built from the same list in the same order, so
// index i speaks of the same word in all three.
void WritePllRecord(JsonWriter& w, const PllRecord& record) {
  w.beginObject();
  w.field("record", record.offset);
  w.key("words");
  w.beginArray();
  // The braces widen the word to one integer type and would not compile if that could lose bits.
  for (const PllWord& word : record.words) w.value(std::uint64_t{word.word});
  w.endArray();
  // Each word's coefficients.
  w.key("mnp");
  w.beginArray();
  for (const PllWord& word : record.words) {
    w.beginArray();
    for (const std::uint8_t c : {word.m, word.n, word.p}) w.value(c);
    w.endArray();
  }
  w.endArray();
  w.key("mhz");
  w.beginArray();
  // A word without a clock gives null and is not skipped, or the later clocks would slide to the
  // wrong index. A clock of 24.576 is written as 24.58.
  for (const PllWord& word : record.words) {
    if (word.mhz)
      w.value(Hundredths(*word.mhz));
    else
      w.null();
  }
  w.endArray();
  w.endObject();
}

}  // namespace

// Adds four keys to an object the caller has opened and will close. All four appear even for a
// null image: "unverified" is then an empty array and the other three are null.
void WriteBiosStructureJson(JsonWriter& w, const ExaminedImage* image) {
  w.key("bmp");
  if (image != nullptr && image->bmp)
    WriteBmp(w, *image->bmp);
  else
    w.null();
  // The source of the sign-on text is named only when the signature is there and the decode got
  // past its PCI data step; otherwise the key holds null.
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
    // Clocks are also written for an image that was not understood, and this is then false.
    w.field("editable", image->understood());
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

// Both paths write the same five keys in the same order, so a reader of the report need not test
// for missing ones. A null image takes the early return, with the caller's text as the detail.
void WriteRomJson(JsonWriter& w, const ExaminedImage* image, std::string_view unreadable) {
  if (image == nullptr) {
    w.field("reason_code", "unreadable");
    w.field("reason_detail", unreadable);
    w.nullField("pci");
    w.nullField("images");
    w.nullField("chain");
    return;
  }
  // A null reason code is how the report says that the image was understood.
  const bool understood = image->understood();
  if (understood) {
    w.nullField("reason_code");
    w.nullField("reason_detail");
  } else {
    w.field("reason_code", image->reason.code);
    w.field("reason_detail", image->reason.detail);
  }
  const RomChain& chain = image->chain;
  w.key("pci");
  // This is the first image's structure again, as a shortcut to what "images" also holds. The
  // emptiness test must come first, as it guards the index.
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

std::string RomText(const ExaminedImage& image, const Streams& streams) {
  return RomReportText(image, TextStyle{.utf8 = streams.utf8});
}

// Gives only the first problem found, the decoded image before the chain. An image that was not
// understood also gives nothing, so an empty result does not by itself mean that the checksum is
// good.
std::optional<std::string> ChecksumProblem(const ExaminedImage& in) {
  if (!in.understood()) return std::nullopt;
  const int length = in.decoded.at.bufsize;
  // The sum is held in one byte, so a total of 0x1203 is reported as 0x03.
  const uint8_t sum = in.imageSum;
  if (in.checksumVerdict() == false) {
    return "the " + Bytes(static_cast<uint64_t>(length)) + " of the image sum to " + HexByte(sum) +
           ", not 0x00";
  }
  for (const RomImage& image : in.chain.images) {
    for (const RomNote& note : image.notes) {
      // Other notes are passed over: only a bad checksum counts here, and its text is returned as
      // it stands.
      if (note.code == rom_note::kChecksumBad) return note.text;
    }
  }
  return std::nullopt;
}

}  // namespace ferrolune::cli
