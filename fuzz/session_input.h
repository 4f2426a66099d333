// SPDX-License-Identifier: MIT
// How fuzz_session reads its input, shared with make_seeds so that the seeds spell out
// verbs rather than bare bytes.
//
// The input is a run of verbs, at most kMaxVerbs of them. Each starts with one byte, taken
// modulo kVerbCount, and goes on with its arguments; an input that ends early reads as 0.
//   LoadFile    image (mod kImageCount), name (mod kNameCount: a.rom, b.rom, new.rom)
//   Flasher     how (mod 3: 0 write a fresh flasher and open it, 1 open flasher.exe as it
//               is on disk, 2 use what was opened last), flasher (mod kFlasherCount),
//               which image (mod the images marked)
//   Edit        field (its low seven bits mod kEditedFields; kStepped set: an arrow step,
//               else a typed value), then its value (see below)
//   EditTwo     two fields with their values, in one edit (the first one's kStepped counts)
//   Undo, Redo, Revert, RoundTrip (undo to the start and redo to the end again)
//   Save        target (mod kTargetCount), flags (SaveFlag)
//   Insert      which image of the flasher (mod 3: first, second, an offset with none),
//               flags (bit 0: keep a backup; bits 1-2: the image's number, mod 3; bit 3:
//               replace a read-only flasher)
//   Disturb     name (mod 4: a.rom, b.rom, new.rom, flasher.exe), how (mod 5: flip a
//               byte, append bytes, cut the file, delete it, make it read-only), two bytes
//   Refused     how (mod 3: a file that is not there, a folder, a flasher image out of
//               the flasher's bounds)
//   SetBytes    offset (two bytes, mod the image's length + 2: the checksum byte and past
//               the image too), a count (mod 4, plus 1), then that many bytes
// A field's value: text38 a length byte (mod 12) and the bytes; word54, word56 two bytes;
// device and each memory-timing part one byte (any value, out of range too); a clock a
// mode byte (mod 4: 0 hundredths in two bytes, 1 thousandths in a signed 32-bit word,
// 2 any double in eight bytes, 3 the current value plus a signed byte of hundredths).
#pragma once

#include <cstdint>

namespace ferrolune::fuzz_session {

inline constexpr int kMaxVerbs = 64;

enum Verb : uint8_t {
  kLoadFile,
  kFlasher,
  kEdit,
  kEditTwo,
  kUndo,
  kRedo,
  kRevert,
  kRoundTrip,
  kSave,
  kInsert,
  kDisturb,
  kRefused,
  kSetBytes,
  kVerbCount
};

// The image files the target writes. Lengths are 512 bytes unless named.
enum Image : uint8_t {
  kPlain512,          // exactly the image
  kPlain1024,         // exactly the image
  kPast512,           // 200 bytes past the image in its file
  kRecordsPast512,    // the memory-clock and timing records past the image, in its file
  kCutShort2048,      // the file holds the first 1,000 bytes
  kTnt512,            // RIVA TNT: device 0x0020, sign-on at 0x9E
  kChecksumInTiming,  // the checksum byte is the timing word's first byte
  kNoTiming,          // not understood: no memory-timing record
  kMarked512,         // 0x55 0xAA with "VIDEO": fits a flasher
  kMarked1024,        // the same, 1,024 bytes
  kNoSignature,       // not an image
  kDeviceInText38,    // the device byte is the text at 0x38's first byte
  kPast4096,          // 4,096 bytes and 100 bytes past them
  kLengthZero,        // length byte 0
  kImageCount
};
inline constexpr int kNameCount = 3;

enum Flasher : uint8_t {
  kOneImage,     // one 512-byte image at 0x400
  kTwoImages,    // 512 bytes at 0x200, 1,024 at 0x800
  kOverlapping,  // 1,024 bytes at 0x100 that run into 512 at 0x300
  kFlasherCount
};

// The fields an edit may change, one for each editable row of kFields.
enum Field : uint8_t {
  kText38,
  kWord54,
  kWord56,
  kDevice,
  kCoreClock,
  kMemClock,
  kTiming0,  // kTiming0 + part, for the nine parts of the memory-timing word
  kEditedFields = kTiming0 + 9
};
inline constexpr uint8_t kStepped = 0x80;  // in an edit's field byte: EditKind::Stepped

enum Target : uint8_t {
  kOwnFile,  // the file (or flasher) the image came from; a.rom before any load
  kFileA,
  kFileB,
  kNewFile,
  kFlasherFile,
  kElsewhere,  // SaveRequest::writeElsewhere
  kTargetCount
};

enum SaveFlag : uint8_t {
  kAllowShort = 1,
  kOverwriteChanged = 2,
  kPastKeep = 4,  // with kPastDrop: Ask
  kPastDrop = 8,
  kAnswerDrop = 16,  // the answer to LongerFile: Drop, else Keep
  kReplaceReadOnly = 32,
};

}  // namespace ferrolune::fuzz_session
