// SPDX-License-Identifier: MIT
// Read-only examination of any PCI option ROM: the expansion-ROM header of each image, its
// PCI data structure and the chain of images one after the other. Works on whatever bytes
// are given (a whole adapter ROM, a BIOS file, a few bytes, nothing at all) and never reads
// past them. No Qt; the command-line tool and the window format the result themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ferrolune {

// The chain walk stops after this many images, so a crafted file cannot keep it going.
inline constexpr std::size_t kRomChainMaxImages = 16;
// The length byte at +0x02 and the image length at PCIR +0x10 count 512-byte blocks.
inline constexpr std::size_t kRomBlock = 512;
// The header is read up to the PCI data structure pointer at +0x18 (two bytes).
inline constexpr std::size_t kRomHeaderSize = 0x1A;
// The PCI data structure fields read here end with the indicator byte at +0x15.
inline constexpr std::size_t kPciDataFieldsSize = 0x16;
// The smallest structure length a well-formed PCI data structure gives (+0x0A).
inline constexpr std::uint16_t kPciDataMinLength = 0x18;

// Stable machine codes of the notes: scripts and tests match these, people read `text`.
namespace rom_note {
inline constexpr const char* kEmptyFile = "empty_file";        // no bytes at all
inline constexpr const char* kNoSignature = "no_signature";    // no 0x55 0xAA where an image should start
inline constexpr const char* kHeaderCut = "header_cut";        // file ends inside the 0x1A-byte header
inline constexpr const char* kPciPastEnd = "pci_past_end";     // pointer at 0x18 leads past the file
inline constexpr const char* kPciCut = "pci_cut";              // the structure runs past the file
inline constexpr const char* kNoPcir = "no_pcir";              // no "PCIR" where the pointer leads
inline constexpr const char* kPciUnaligned = "pci_unaligned";  // structure not on a 4-byte boundary
inline constexpr const char* kPciOutsideImage = "pci_outside_image";  // structure past the image's own end
inline constexpr const char* kPciLengthShort = "pci_length_short";    // structure length below 0x18
inline constexpr const char* kNotNvidia = "not_nvidia";               // vendor other than 0x10DE
inline constexpr const char* kLengthMismatch = "length_mismatch";     // length byte and PCIR length differ
inline constexpr const char* kUnknownCodeType = "unknown_code_type";
inline constexpr const char* kZeroLength = "zero_length";          // image of length 0 ends the chain
inline constexpr const char* kImageTruncated = "image_truncated";  // image runs past the end of the file
inline constexpr const char* kChecksumBad = "checksum_bad";        // image bytes do not sum to 0
inline constexpr const char* kNotMarkedLast = "not_marked_last";   // file ends after an image not marked last
inline constexpr const char* kTrailingBytes = "trailing_bytes";    // bytes after the last image
inline constexpr const char* kImageLimit = "image_limit";          // walk stopped at kRomChainMaxImages
}  // namespace rom_note

// Something odd, in a stable code and in plain words.
struct RomNote {
  std::string code;                   // one of rom_note::k*
  std::string text;                   // e.g. "no 0x55 0xAA signature at 0x8000"
  std::optional<std::size_t> offset;  // file offset the note is about, when it is one place
  bool operator==(const RomNote&) const = default;
};

// Code types at PCIR +0x14.
inline constexpr std::uint8_t kCodeTypeX86 = 0x00;
inline constexpr std::uint8_t kCodeTypeOpenFirmware = 0x01;
inline constexpr std::uint8_t kCodeTypeHpPaRisc = 0x02;
inline constexpr std::uint8_t kCodeTypeEfi = 0x03;
// "x86 PC-AT", "Open Firmware", "HP PA RISC", "EFI", else "type 0xNN".
std::string CodeTypeText(std::uint8_t codeType);

// The PCI data structure ("PCIR") of one image. Only filled in when "PCIR" and all the
// fields up to the indicator byte lie inside the bytes given.
struct PciDataStructure {
  std::size_t offset = 0;          // file offset of "PCIR"
  std::uint16_t vendor = 0;        // +0x04
  std::uint16_t device = 0;        // +0x06
  std::uint16_t length = 0;        // +0x0A, the structure's own length in bytes
  std::uint8_t revision = 0;       // +0x0C
  std::uint32_t classCode = 0;     // +0x0D..+0x0F as base class << 16 | sub-class << 8 | interface
  std::uint16_t imageBlocks = 0;   // +0x10, image length in 512-byte blocks
  std::uint16_t codeRevision = 0;  // +0x12
  std::uint8_t codeType = 0;       // +0x14
  std::uint8_t indicator = 0;      // +0x15; bit 7 marks the last image
  bool lastImage() const { return (indicator & 0x80) != 0; }
  std::size_t imageLength() const { return std::size_t{imageBlocks} * kRomBlock; }
  bool operator==(const PciDataStructure&) const = default;
};

// One image of the chain. Every image listed starts with 0x55 0xAA.
struct RomImage {
  std::size_t offset = 0;                   // start in the file
  std::optional<std::uint8_t> lengthByte;   // +0x02; absent when the file ends before it
  std::size_t headerLength = 0;             // length byte × 512
  std::optional<std::uint16_t> pciPointer;  // +0x18, relative to `offset`; absent when cut off
  std::optional<PciDataStructure> pci;      // when the pointer leads to a whole "PCIR" structure
  // The image's length: the PCI structure's image length when it has one (non-zero), else
  // the length byte's. The chain steps by it: the PCI data structure says where the next
  // image starts.
  std::size_t length = 0;
  bool lengthFromPci = false;
  // Bytes of the image inside the file (at most `length`; when the file ends before the
  // length byte, the length is unknown and this is just what is there).
  std::size_t present = 0;
  bool cut = false;  // the image runs past the end of the file
  // The bytes the checksum covers: the length byte's when it gives a length (the PC's BIOS
  // sums those before it runs the image), else `length`. Differs from `length` only where
  // the length byte and the PCI data structure disagree.
  std::size_t checksumLength = 0;
  std::size_t checksumPresent = 0;  // how many of them the file holds
  std::uint8_t byteSum = 0;         // sum of the `checksumPresent` bytes modulo 256
  // A checksum is only judged when all `checksumLength` bytes are in the file.
  bool checksumJudged() const { return checksumLength > 0 && checksumPresent == checksumLength; }
  // True or false when judged, nothing when not.
  std::optional<bool> checksumVerdict() const {
    return checksumJudged() ? std::optional<bool>(byteSum == 0) : std::nullopt;
  }
  bool checksumOk() const { return checksumJudged() && byteSum == 0; }
  std::vector<RomNote> notes;
  bool operator==(const RomImage&) const = default;
};

// Why the walk along the chain stopped.
enum class RomChainEnd {
  LastImage,    // an image's indicator byte marks it last
  NoSignature,  // no 0x55 0xAA where the next image would start (or at 0)
  ZeroLength,   // an image of length 0: stepping by it would go nowhere
  EndOfFile,    // the bytes ran out (an image reached or ran past the end, or a cut header)
  ImageLimit,   // kRomChainMaxImages images were read
};
const char* RomChainEndCode(RomChainEnd end);  // "last_image", "no_signature", ...

struct RomChain {
  std::size_t fileSize = 0;
  std::vector<RomImage> images;
  RomChainEnd end = RomChainEnd::EndOfFile;
  std::size_t endOffset = 0;   // where the walk stopped: the offset after the last image read
  std::vector<RomNote> notes;  // about the chain as a whole (empty file, trailing bytes, ...)
  // Every note: the images' in chain order, then the chain's.
  std::vector<RomNote> allNotes() const;
  bool operator==(const RomChain&) const = default;
};

// Walks the images from offset 0. Safe on any input: reads only inside `bytes`.
RomChain ParseRomChain(std::span<const std::uint8_t> bytes);

}  // namespace ferrolune
