// SPDX-License-Identifier: MIT
// An image file examined whole: the file's bytes as they are, the 65,536-byte buffer that
// Open decodes (0xFF beyond the file), the decode with its precise reason, and the
// option-ROM header chain of the bytes. The command-line reports, the comparison and the
// hex dump all start from this, so they agree on every fact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/bmp.h"
#include "core/codec.h"
#include "core/decode_reason.h"
#include "core/fields.h"
#include "core/layout.h"
#include "core/rom_header.h"

namespace ferrolune {

// The most bytes of one input that are examined: far more than an option ROM holds (a PCI
// expansion-ROM window is at most 16 MiB), so that only a file that is not a ROM at all is
// cut short.
inline constexpr std::size_t kMaxExaminedBytes = std::size_t{16} << 20;

namespace rom_note {
inline constexpr const char* kInputCut = "input_cut";  // only kMaxExaminedBytes were read
}  // namespace rom_note

// Fills `buff` as Open always has after reading a file with these bytes:
// 0xFF everywhere, then the first kBuffSize bytes of the file. Returns whether the
// signature 0x55 0xAA is at offset 0.
bool FillOpenBuffer(std::span<const uint8_t> file, MutableImageBytes buff);

// The sign-on text as shown: where the BIOS's own BMP points, when a BMP that can be trusted
// points inside the image, else the decoder's fixed field. The decoder finds the same place
// in the buffer (ImageLayout::signOnTextOffset), where the sign-on is edited; this reading
// keeps to the file's bytes.
struct ShownSignOn {
  int offset = 0;
  int size = 0;  // the fixed field's size, or less where the image ends sooner
  bool fromBmp = false;
  std::string line1;
  std::string line2;
};

struct ExaminedImage {
  // The file's bytes as read (at most kMaxExaminedBytes), then 0xFF up to kBuffSize when
  // the file is shorter: its first kBuffSize bytes are the buffer Open decodes, so the file
  // is read into memory once and never copied.
  std::vector<uint8_t> storage;
  std::size_t fileSize = 0;
  bool cut = false;        // the file went on past the bytes read
  bool signature = false;  // 0x55 0xAA at offset 0
  Decoded decoded;         // only run when the signature is there
  DecodeReason reason;     // code "understood" when understood
  RomChain chain;          // of file()
  // The sum modulo 256 of the decoded length's bytes of the buffer as read, once the decode
  // found the length (0 before that). An edit of buffer() does not change it.
  uint8_t imageSum = 0;
  // The BIOS's own structure, searched in the image's bytes in the file once the decode has
  // found the length; nothing when it is not there.
  std::optional<Bmp> bmp;
  ShownSignOn signOn;  // once the decode has located the PCI data structure
  // The RIVA TNT's clocks, read-only: found only when the window holds no core-clock record
  // and a BMP 0.x init script holds it as PLL coefficients.
  std::optional<PllClocks> pllClocks;

  // The file's bytes. An edit made through buffer() shows here too.
  std::span<const uint8_t> file() const { return {storage.data(), fileSize}; }
  // The 65,536-byte buffer Open decodes: the file's first bytes, then 0xFF.
  ImageBytes buffer() const { return ImageBytes(storage.data(), kBuffSize); }
  MutableImageBytes buffer() { return MutableImageBytes(storage.data(), kBuffSize); }
  bool understood() const { return signature && decoded.understood(); }
  // Whether the image's bytes sum to 0: nothing while the decode has not found the length,
  // for a length of 0 (no bytes, no checksum byte), nor when the file holds only part of the
  // image (the rest would be the buffer's 0xFF, not the image's bytes).
  std::optional<bool> checksumVerdict() const {
    if (!signature || !decoded.passed(DecodeStep::Length) || decoded.at.bufsize == 0) return std::nullopt;
    if (fileSize < static_cast<std::size_t>(decoded.at.bufsize)) return std::nullopt;
    return imageSum == 0;
  }
  bool checksumOk() const { return checksumVerdict() == true; }
  // Whether the row has a value to show: the decode reached it and its bytes are in the
  // file (a file shorter than its image would show the buffer's 0xFF filler).
  bool shows(const FieldRow& row) const {
    return signature && decoded.passed(row.step) &&
           FieldArrived(row, decoded.at, cut ? -1 : static_cast<long long>(fileSize));
  }
  // The fields of an image that is not understood that were read from fixed offsets, not
  // found by any rule: "version" and, unless the BMP points to it, "signon".
  std::vector<const char*> unverified() const;
};

// Examines the bytes of one file. `cut` says the file held more than these bytes. The
// vector becomes the examined image's storage: with room for kBuffSize bytes it is not moved.
ExaminedImage ExamineImage(std::vector<uint8_t> file, bool cut = false);

// The last of the bytes a chain image's checksum covers, as found in the file (the byte that
// makes their sum 0), or nothing when the checksum is not judged (the file ends before that
// byte, or the image has length 0).
std::optional<uint8_t> ChecksumByte(const ExaminedImage& examined, const RomImage& image);

// The located fields of an understood or partly decoded image, as byte ranges of the
// buffer, for marking them in a hex view. Only what the decode reached is listed, then the
// headers of the chain's images. Where two fields share bytes, both are listed.
struct FieldSpan {
  const char* key;   // stable name, e.g. "core_clock", "pci_data"
  const char* name;  // plain words, e.g. "core clock"
  std::size_t offset;
  std::size_t length;
  int image = 0;    // the chain image a header field belongs to (0 for the decoded fields)
  char letter = 0;  // a field of the table's: the letter `dump` marks it with
};
std::vector<FieldSpan> LocatedFields(const ExaminedImage& examined);

// The name an image inside a flasher goes by, in the window's chooser and in `scan`'s list:
// the sign-on the window shows once it is loaded (ShownSignOn: where a BMP that can be
// trusted points, else the decoder's fixed field), as the raw bytes from there up to the
// first NUL, the end of the field or kLabelMax bytes. Where the decode does not locate the
// sign-on, the text at 0xA2 (ImageLabel). `slot` is the image's slot from its start; its
// first kBuffSize bytes are decoded, as the window loads them.
std::string ShownLabel(std::span<const uint8_t> slot);

// A text row's value as shown: the sign-on's lines where `signOn` found them, any other
// text as decoded.
std::string ShownText(const ShownSignOn& signOn, const ImageFields& fields, const FieldRow& row);

}  // namespace ferrolune
