// Decoding a byte image into the editor's fields and encoding them back.
#pragma once

#include <cstdint>
#include <string>

#include "image/layout.h"

namespace ferrolune {

// How far a decode got. The order is the order of the decode's steps: each result
// means every step before the failing one was done.
enum class DecodeResult {
  LengthTooLarge,  // length byte 0x81 or more
  NoPciData,       // no "PCIR" with vendor 0x10DE (also every image of length 0)
  NoCoreClock,
  NoMemClock,
  NoTiming,
  Accepted,
};

// A short plain-words reason, e.g. "no core-clock record"; "" for Accepted.
const char* DecodeReasonText(DecodeResult result);

// Where the fields of an image were found (image offsets).
struct ImageOffsets {
  int bufsize = 0;
  int tntDevice = 0;
  int tnt1 = 0;
  int biosText = 0;
  int biosTextSize = 0;
  int coreClock = 0;
  int memClock = 0;
  int biosTiming = 0;
  bool operator==(const ImageOffsets&) const = default;
};

// The values the editor shows. Texts are raw image bytes (the window shows them in CP437).
struct ImageFields {
  uint16_t word54 = 0;
  uint16_t word56 = 0;
  uint8_t device = 0;
  std::string text38;
  std::string version;
  std::string signon1;
  std::string signon2;
  double coreMhz = 0;
  double memMhz = 0;
  TimingFields timing{};
  bool operator==(const ImageFields&) const = default;
};

// A decode's outcome. Only what the steps before a failure set is meaningful:
//   NoPciData    bufsize, word54, word56
//   NoCoreClock  + tntDevice, tnt1, biosText, biosTextSize, device, text38, version, signon1/2
//   NoMemClock   + coreClock
//   NoTiming     + memClock
//   Accepted     + biosTiming, coreMhz, memMhz, timing
// Everything not reached keeps its default value.
struct Decoded {
  DecodeResult result = DecodeResult::LengthTooLarge;
  ImageOffsets at;
  ImageFields fields;
  bool accepted() const { return result == DecodeResult::Accepted; }
  bool reached(DecodeResult failure) const { return result > failure; }
  bool operator==(const Decoded&) const = default;
};

// Decodes the image at the start of `buff`, which must hold kBuffSize bytes (the record
// search may read past the image end). Reads only; never writes.
Decoded DecodeImage(const uint8_t* buff);

// What the editor writes back. `text38` is the control's text (up to 255 bytes, no NUL).
struct EditorValues {
  uint16_t word54 = 0;
  uint16_t word56 = 0;
  uint8_t device = 0;
  double coreMhz = 0;
  double memMhz = 0;
  std::string text38;
  TimingFields timing{};
};

EditorValues EditorValuesFrom(const ImageFields& fields);

// Writes every editable field at the located offsets, in the editor's order (words,
// device byte, clocks, text at 0x38, timing bytes; a later write wins where fields share
// bytes), then restores the checksum over the first at.bufsize bytes.
// `buff` must hold kBuffSize bytes and at.bufsize must not exceed kBuffSize.
void EncodeImage(uint8_t* buff, const ImageOffsets& at, const EditorValues& values);

}  // namespace ferrolune
