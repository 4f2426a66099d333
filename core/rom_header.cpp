// SPDX-License-Identifier: MIT
// The expansion-ROM header and image chain of any bytes. Every read goes through View,
// which checks it against the bytes actually given, so no input can make this read out of
// bounds; the walk is capped at kRomChainMaxImages images and always moves forward.
#include "core/rom_header.h"

#include <algorithm>
#include <utility>

#include "core/layout.h"
#include "os/plain_words.h"

namespace ferrolune {

namespace {

using words::Bytes;
using words::Count;
using words::Hex;
using words::HexByte;
using words::HexWord;

// The 16-bit value stored here counts from the start of its own image, not of the file, so
// ReadPciData adds the image's start to it.
constexpr std::size_t kPointerOffset = 0x18;

// The bytes given, with reads that never leave them.
class View {
 public:
  // Only the span is kept, not a copy of the bytes, so the caller's buffer must outlive the View.
  explicit View(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t size() const { return bytes_.size(); }
  // True when `count` bytes from `offset` are present.
  bool has(std::size_t offset, std::size_t count) const {
    // Written as a subtraction because offset + count could wrap around; the first test keeps the
    // subtraction from going below zero. With 10 bytes, offset 8 and count 4, the test is 4 <= 2,
    // so the range is refused.
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }
  // How many bytes from `offset` are present (0 past the end).
  std::size_t from(std::size_t offset) const { return offset < bytes_.size() ? bytes_.size() - offset : 0; }
  // An absent byte reads as 0, just like a real zero. Where the difference matters, has() must be
  // asked first.
  std::uint8_t u8(std::size_t offset) const { return has(offset, 1) ? bytes_[offset] : 0; }
  std::uint16_t u16(std::size_t offset) const {
    if (!has(offset, 2)) return 0;
    return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
  }
  // Shortens the range instead of failing, so the result may hold fewer than `count` bytes; code
  // that indexes into it needs a has() check first.
  std::span<const std::uint8_t> sub(std::size_t offset, std::size_t count) const {
    if (offset >= bytes_.size()) return {};
    return bytes_.subspan(offset, std::min(count, bytes_.size() - offset));
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

void Note(std::vector<RomNote>& notes, const char* code, std::string text,
          std::optional<std::size_t> offset) {
  notes.push_back(RomNote{code, std::move(text), offset});
}

// "the image at 0x8000"
std::string ImageAt(std::size_t offset) { return "the image at " + Hex(offset); }

// Up to four bytes as "FF FF 00 12" (fewer when the file ends).
std::string ByteList(std::span<const std::uint8_t> bytes) {
  // first() must not be asked for more bytes than the span holds, hence the minimum.
  return words::HexRun(bytes.first(std::min<std::size_t>(bytes.size(), 4)));
}

std::string FileEnd(std::size_t fileSize) { return "the end of the file (" + Bytes(fileSize) + ")"; }

// Reads the PCI data structure that the pointer of the image at `start` leads to, with a
// note for whatever keeps it from being read.
std::optional<PciDataStructure> ReadPciData(const View& file, std::size_t start, std::uint16_t pointer,
                                            std::vector<RomNote>& notes) {
  // For an image at 0x8000 with pointer 0x1C this is file offset 0x801C.
  const std::size_t at = start + pointer;
  // Put into words only for a note: most images have none.
  const auto pointerWords = [&] {
    return start == 0 ? "PCI data structure pointer " + Hex(pointer)
                      : "PCI data structure pointer " + Hex(pointer) + " of " + ImageAt(start);
  };
  // The checks narrow step by step: no byte there, fewer than four, no "PCIR", then too few bytes
  // for the fields. Each failure adds one note and returns nothing, and each later step relies on
  // the earlier ones having passed.
  if (!file.has(at, 1)) {
    // In the first image the pointer is already the file offset, so the separate address is given
    // only for later images.
    std::string leads = start == 0 ? "" : " leads to " + Hex(at) + ", and";
    Note(notes, rom_note::kPciPastEnd, pointerWords() + leads + " points past " + FileEnd(file.size()), at);
    return std::nullopt;
  }
  if (!file.has(at, 4)) {
    Note(notes, rom_note::kPciCut,
         "the file ends " + Bytes(file.from(at)) + " into the PCI data structure at " + Hex(at) +
             ", before its \"PCIR\" signature is complete",
         at);
    return std::nullopt;
  }
  const auto sig = file.sub(at, 4);
  if (!(sig[0] == 'P' && sig[1] == 'C' && sig[2] == 'I' && sig[3] == 'R')) {
    Note(notes, rom_note::kNoPcir,
         "no \"PCIR\" at " + Hex(at) + ", where the " + pointerWords() +
             " leads (bytes there: " + ByteList(sig) + ")",
         at);
    return std::nullopt;
  }
  // The reads below go as far as the indicator byte at + 0x15. Without this check, missing bytes
  // would come back as 0 and look like real field values.
  if (!file.has(at, kPciDataFieldsSize)) {
    Note(notes, rom_note::kPciCut,
         "the PCI data structure at " + Hex(at) + " is cut off by " + FileEnd(file.size()) + ": " +
             Bytes(file.from(at)) + " of its " + Count(kPciDataFieldsSize) +
             " bytes up to the indicator byte are present",
         at);
    return std::nullopt;
  }

  PciDataStructure pci;
  pci.offset = at;
  pci.vendor = file.u16(at + 0x04);
  pci.device = file.u16(at + 0x06);
  pci.length = file.u16(at + 0x0A);
  pci.revision = file.u8(at + 0x0C);
  // Three bytes, lowest first: 0x00 0x00 0x03 from + 0x0D on give 0x030000.
  pci.classCode = static_cast<std::uint32_t>(file.u8(at + 0x0F)) << 16 |
                  static_cast<std::uint32_t>(file.u8(at + 0x0E)) << 8 | file.u8(at + 0x0D);
  pci.imageBlocks = file.u16(at + 0x10);
  pci.codeRevision = file.u16(at + 0x12);
  pci.codeType = file.u8(at + 0x14);
  pci.indicator = file.u8(at + 0x15);

  // From here on, oddities are only noted. The structure has been read and is returned whatever
  // its alignment, stated length, vendor or code type.
  if (pointer % 4 != 0) {
    Note(notes, rom_note::kPciUnaligned,
         "the PCI data structure at " + Hex(at) + " does not start on a 4-byte boundary", at);
  }
  if (pci.length < kPciDataMinLength) {
    Note(notes, rom_note::kPciLengthShort,
         "the PCI data structure at " + Hex(at) + " gives its length as " + Bytes(pci.length) +
             ", less than the " + Count(kPciDataMinLength) + " its fields take",
         at);
  }
  // FindPciData accepts only this vendor; here a structure from another vendor is kept, and its
  // image length still steers the chain.
  if (pci.vendor != kNvidiaVendor) {
    Note(notes, rom_note::kNotNvidia,
         "the PCI data structure at " + Hex(at) + " has vendor " + HexWord(pci.vendor) + ", not NVIDIA (" +
             HexWord(kNvidiaVendor) + ")",
         at);
  }
  if (pci.codeType > kCodeTypeEfi) {
    Note(notes, rom_note::kUnknownCodeType,
         "the PCI data structure at " + Hex(at) + " gives code " + CodeTypeText(pci.codeType) +
             ", none of x86 PC-AT (0), Open Firmware (1), HP PA RISC (2) or EFI (3)",
         at);
  }
  return pci;
}

// Expects the caller to have found the signature at `start`. The order matters: the length byte
// and pointer come first, then the PCI data structure, then the choice of length, and only then
// can the bytes present and the checksum be worked out.
RomImage ReadImage(const View& file, std::size_t start) {
  RomImage image;
  image.offset = start;
  std::vector<RomNote>& notes = image.notes;

  // An unset length byte means the file ends before it, which is kept apart from a length byte of
  // 0: the first makes the image cut, the second gives it no length.
  if (file.has(start + kLengthOffset, 1)) {
    image.lengthByte = file.u8(start + kLengthOffset);
    image.headerLength = std::size_t{*image.lengthByte} * kRomBlock;
  }
  // The pointer can be read only if 0x18 + 2 = 26 bytes are present from the image's start.
  // Otherwise it stays unset and ParseRomChain ends the walk at this image.
  if (file.has(start + kPointerOffset, 2)) {
    image.pciPointer = file.u16(start + kPointerOffset);
  } else {
    Note(notes, rom_note::kHeaderCut,
         "the header of " + ImageAt(start) + " is cut off by " + FileEnd(file.size()) + ": " +
             Bytes(file.from(start)) + " of its " + Count(kRomHeaderSize) +
             " bytes up to the PCI data structure pointer are present",
         start);
  }
  // A pointer of 0 is followed like any other: it leads back to the image's own 0x55 0xAA and so
  // ends in the note about a missing "PCIR".
  if (image.pciPointer) image.pci = ReadPciData(file, start, *image.pciPointer, notes);

  // A nonzero image length in the PCI data structure takes precedence over the length byte.
  if (image.pci && image.pci->imageBlocks > 0) {
    image.length = image.pci->imageLength();
    image.lengthFromPci = true;
    // Both sides are block counts. The PCI field has 16 bits, so an image of 256 blocks or more
    // cannot be matched by the length byte and gets this note.
    if (image.lengthByte && image.pci->imageBlocks != *image.lengthByte) {
      std::string text = "the length byte of " + ImageAt(start) + " gives " + Bytes(image.headerLength) +
                         ", its PCI data structure " + Bytes(image.length) +
                         "; the chain follows the PCI data structure";
      // A length byte of 0 gives no range of its own to sum; the checksum then covers the PCI
      // length, and this clause would be untrue.
      if (image.headerLength > 0) {
        text +=
            ", whose image length says where the next image starts, and the checksum is judged over the "
            "length byte's " +
            Bytes(image.headerLength) + ", which the PC's BIOS sums";
      }
      Note(notes, rom_note::kLengthMismatch, std::move(text), start);
    }
  } else {
    image.length = image.headerLength;
  }

  if (image.pci) {
    // The pointer is relative to the image; a structure past the image's end belongs to
    // whatever follows it.
    const std::size_t relative = image.pci->offset - start;
    // The subtraction above cannot go below zero, since the structure's offset was made by adding
    // the pointer to `start`. A zero length is left to the next step.
    if (image.length > 0 && relative + kPciDataFieldsSize > image.length) {
      Note(notes, rom_note::kPciOutsideImage,
           "the PCI data structure at " + Hex(image.pci->offset) + " lies outside " + ImageAt(start) +
               ", which is " + Bytes(image.length) + " long",
           image.pci->offset);
    }
  }

  if (image.length == 0) {
    if (image.lengthByte) {
      Note(notes, rom_note::kZeroLength,
           ImageAt(start) + " has length 0 (length byte 0x00" +
               std::string(image.pci ? " and no image length in its PCI data structure"
                                     : " and no PCI data structure") +
               "), so no image can follow it",
           start);
    }
    // Without a length byte the length is not known: what is there counts as present.
    image.present = image.lengthByte ? 0 : file.from(start);
    // Reached without a length byte only when the file stops right after the signature, so
    // `present` is then 2.
    image.cut = !image.lengthByte;
    return image;
  }

  image.present = std::min(image.length, file.from(start));
  image.cut = image.present < image.length;
  // The checksum range may differ from the image's extent. If the length byte gives 64 blocks and
  // the PCI data structure 128, only the first half is summed; the other way round, bytes after
  // the image are summed too.
  image.checksumLength = image.headerLength > 0 ? image.headerLength : image.length;
  image.checksumPresent = std::min(image.checksumLength, file.from(start));
  // In pieces an int can count (the files read are far smaller).
  const std::span<const std::uint8_t> bytes = file.sub(start, image.checksumPresent);
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const int count = static_cast<int>(std::min(kPiece, bytes.size() - at));
    // The pieces' sums modulo 256 add up, again modulo 256, to the sum of the whole: 0xF0 and 0x20
    // give 0x10.
    image.byteSum = static_cast<std::uint8_t>(image.byteSum + ByteSum(bytes.data() + at, count));
  }
  // Truncation is tested first: a sum over part of an image says nothing about its checksum, so
  // only one of the two notes is given.
  if (image.cut) {
    Note(notes, rom_note::kImageTruncated,
         ImageAt(start) + " runs past " + FileEnd(file.size()) + ": it is " + Bytes(image.length) +
             " long, " + Count(image.present) + " present",
         start);
  } else if (image.checksumJudged() && image.byteSum != 0) {
    const std::size_t last = start + image.checksumLength - 1;
    Note(notes, rom_note::kChecksumBad,
         "the " + Bytes(image.checksumLength) + " of " + ImageAt(start) + " sum to " +
             HexByte(image.byteSum) + ", not 0x00 (checksum byte at " + Hex(last) + " is " +
             HexByte(file.u8(last)) + ")",
         start);
  }
  return image;
}

// Notes what lies after the last image, if anything.
void NoteTrailing(const View& file, std::size_t from, const RomImage& last, std::vector<RomNote>& notes) {
  // Asking for the whole file's size means "to the end", because sub() shortens the count.
  const auto rest = file.sub(from, file.size());
  if (rest.empty()) return;
  std::string text =
      Bytes(rest.size()) + " after the last image, " + Hex(from) + " to " + Hex(file.size() - 1);
  // A single leftover byte also counts as "all" one value. Reading rest[0] needs the empty case to
  // have returned already.
  if (std::all_of(rest.begin(), rest.end(), [&](std::uint8_t b) { return b == rest[0]; })) {
    text += ", all " + HexByte(rest[0]);
  }
  // True only when the length byte claims more than the PCI data structure does. For an image at 0
  // with 0x8000 bytes by the PCI length and 0x10000 by the length byte, the text says the checksum
  // reaches 0xFFFF, so trailing bytes take part in it.
  if (last.offset + last.checksumLength > from) {
    text += "; its length byte's " + Bytes(last.checksumLength) + ", which its checksum covers, reach " +
            Hex(last.offset + last.checksumLength - 1);
  }
  Note(notes, rom_note::kTrailingBytes, std::move(text), from);
}

}  // namespace

std::string CodeTypeText(std::uint8_t codeType) {
  switch (codeType) {
    case kCodeTypeX86: return "x86 PC-AT";
    case kCodeTypeOpenFirmware: return "Open Firmware";
    case kCodeTypeHpPaRisc: return "HP PA RISC";
    case kCodeTypeEfi: return "EFI";
    default: return "type " + HexByte(codeType);
  }
}

const char* RomChainEndCode(RomChainEnd end) {
  switch (end) {
    case RomChainEnd::LastImage: return "last_image";
    case RomChainEnd::NoSignature: return rom_note::kNoSignature;  // the same fact, the same code
    case RomChainEnd::ZeroLength: return "zero_length";
    case RomChainEnd::EndOfFile: return "end_of_file";
    case RomChainEnd::ImageLimit: return "image_limit";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

// Image notes come first, in file order, then those about the chain as a whole.
std::vector<RomNote> RomChain::allNotes() const {
  std::vector<RomNote> all;
  for (const RomImage& image : images) all.insert(all.end(), image.notes.begin(), image.notes.end());
  all.insert(all.end(), notes.begin(), notes.end());
  return all;
}

// Walks from image to image: each pass checks for the end of the file, the image limit and the
// signature, reads one image, then steps over its length. `at` is the walk's position, and every
// way out of the loop sets the reason in chain.end.
RomChain ParseRomChain(std::span<const std::uint8_t> bytes) {
  const View file(bytes);
  RomChain chain;
  chain.fileSize = file.size();
  if (file.size() == 0) {
    Note(chain.notes, rom_note::kEmptyFile, "the file is empty", std::nullopt);
    return chain;
  }

  std::size_t at = 0;
  for (;;) {
    // Tested before the image limit, so a file that ends exactly after the last permitted image
    // counts as ended, not as stopped early.
    if (at >= file.size()) {
      chain.end = RomChainEnd::EndOfFile;
      const RomImage& last = chain.images.back();  // at > 0, so an image was read
      // An image without a PCI data structure has no indicator byte, so nothing can be said about
      // a missing mark.
      if (last.pci && !last.pci->lastImage()) {
        Note(chain.notes, rom_note::kNotMarkedLast,
             "the file ends after " + ImageAt(last.offset) + ", but its indicator byte " +
                 HexByte(last.pci->indicator) + " does not mark it as the last image",
             last.offset);
      }
      break;
    }
    if (chain.images.size() >= kRomChainMaxImages) {
      chain.end = RomChainEnd::ImageLimit;
      Note(chain.notes, rom_note::kImageLimit,
           "stopped after " + Count(kRomChainMaxImages) + " images; the file goes on at " + Hex(at), at);
      break;
    }
    // Also fails when a single byte is left. On the first pass it means that the file holds no
    // image at all, hence the two wordings below.
    if (!(file.has(at, 2) && file.u8(at) == 0x55 && file.u8(at + 1) == 0xAA)) {
      chain.end = RomChainEnd::NoSignature;
      std::string text = "no 0x55 0xAA signature at " + Hex(at);
      if (chain.images.empty()) {
        text += " (the file starts " + ByteList(file.sub(0, 2)) +
                (file.size() < 2 ? ", and is only 1 byte long)" : ")");
      } else {
        text +=
            ", where " + ImageAt(chain.images.back().offset) + " ends without being marked as the last image";
      }
      Note(chain.notes, rom_note::kNoSignature, std::move(text), at);
      if (!chain.images.empty()) NoteTrailing(file, at, chain.images.back(), chain.notes);
      break;
    }

    chain.images.push_back(ReadImage(file, at));
    const RomImage& image = chain.images.back();
    if (image.length == 0) {
      // With a length byte of 0, `present` is 0 and the end offset stays at this image's start;
      // without a length byte it moves to the end of the file.
      chain.end = image.lengthByte ? RomChainEnd::ZeroLength : RomChainEnd::EndOfFile;
      at += image.present;
      break;
    }
    if (image.cut || !image.pciPointer) {
      chain.end = RomChainEnd::EndOfFile;
      at += image.present;
      break;
    }
    at += image.length;  // length > 0: the walk always moves forward
    // `at` has already moved past the image, so trailing bytes are counted from the right place.
    // An image without a PCI data structure cannot be marked last, and the walk goes on to look
    // for another signature.
    if (image.pci && image.pci->lastImage()) {
      chain.end = RomChainEnd::LastImage;
      NoteTrailing(file, at, image, chain.notes);
      break;
    }
  }
  // Where the walk stopped: the first byte not counted as part of an image, which equals the file
  // size when the images fill it or the last one is cut.
  chain.endOffset = at;
  return chain;
}

}  // namespace ferrolune
