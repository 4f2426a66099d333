// SPDX-License-Identifier: MIT
// Decoding a byte image into the editor's fields and encoding them back.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/layout.h"

namespace ferrolune {

// The decode's steps, in the order it takes them. A decode that fails at a step has done
// every step before it, and what those steps set is meaningful (see kDecodeSteps).
enum class DecodeStep { Length, PciData, CoreClock, MemClock, Timing };

// How far a decode got: the step that failed, or Understood. Each value is the failure of
// the step with the same position in DecodeStep.
enum class DecodeResult {
  LengthTooLarge,  // length byte 0x81 or more
  NoPciData,       // no "PCIR" with vendor 0x10DE (also every image of length 0)
  NoCoreClock,
  NoMemClock,
  NoTiming,
  Understood,
};

// One row a step: what its failure is called, the plain words for it, and what a decode
// that passed it has set. DecodeReasonText reads its words from this table (the
// command-line tool's refusals show them); `sets` says what Decoded::passed() makes
// meaningful, as the panel binding and the command-line reports go by it.
struct DecodeStepInfo {
  DecodeStep step;
  DecodeResult failure;
  const char* reason;  // e.g. "no core-clock record"
  const char* sets;    // what passing the step sets
};
inline constexpr std::array<DecodeStepInfo, 5> kDecodeSteps = {{
    {DecodeStep::Length, DecodeResult::LengthTooLarge, "image length above 65,536 bytes",
     "bufsize, the words at fixed offsets"},
    {DecodeStep::PciData, DecodeResult::NoPciData, "no PCI data structure with vendor 0x10DE",
     "deviceOffset, tnt1, signOnOffset, signOnSize, device, text38, version, signon1, signon2"},
    {DecodeStep::CoreClock, DecodeResult::NoCoreClock, "no core-clock record", "coreClockOffset"},
    {DecodeStep::MemClock, DecodeResult::NoMemClock, "no memory-clock record", "memClockOffset"},
    {DecodeStep::Timing, DecodeResult::NoTiming, "no memory-timing record",
     "timingOffset, coreMhz, memMhz, timing"},
}};

// A short plain-words reason, e.g. "no core-clock record"; "" for Understood.
const char* DecodeReasonText(DecodeResult result);

// Where the fields of an image were found: offsets into the image, the image's length and
// the sign-on field's size, and whether it is the original RIVA TNT's.
struct ImageLayout {
  int bufsize = 0;  // the image's length
  int deviceOffset = 0;
  int tnt1 = 0;
  int signOnOffset = 0;
  int signOnSize = 0;
  int coreClockOffset = 0;
  int memClockOffset = 0;
  int timingOffset = 0;
  // The clocks are the original RIVA TNT's 13-byte PLL records of its init script (the
  // window holds no clock record): the clock offsets are those of each record's two
  // coefficient words, for a 13.5 MHz and a 14.31818 MHz crystal.
  bool pllClocks = false;
  // The sign-on text that is shown and edited: where the BIOS's own BMP points when it can
  // be trusted, else the fixed field above; the field's bytes from there (fewer where the
  // image ends sooner), and how many its text took when decoded, up to its first NUL: an
  // edited text is written into those bytes only.
  int signOnTextOffset = 0;
  int signOnTextSize = 0;
  int signOnRoom = 0;
  bool operator==(const ImageLayout&) const = default;
};

// The values the editor shows, and what it writes back: the table of fields (core/fields.h)
// names each one and says where it lies. Texts are raw image bytes (the window shows them in
// CP437). `text38` as written back is the control's text, at most 8 characters (the resource
// file's limit; `ferrolune-cli set --text38` refuses more too), but any string is taken: it is
// written up to its first NUL and cut to 8 bytes.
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
  // With PLL records: each clock's coefficient words, one for each crystal (core/pll.h);
  // its MHz is then the first word's clock. Zero otherwise.
  std::array<uint32_t, 2> corePll{};
  std::array<uint32_t, 2> memPll{};
  TimingFields timing{};
  bool operator==(const ImageFields&) const = default;
};

// A decode's outcome. Only what the passed steps set is meaningful (kDecodeSteps);
// everything else keeps its default value.
struct Decoded {
  DecodeResult result = DecodeResult::LengthTooLarge;
  ImageLayout at;
  ImageFields fields;
  bool understood() const { return result == DecodeResult::Understood; }
  // True when the decode got past `step`, so what the step sets is meaningful.
  bool passed(DecodeStep step) const { return static_cast<int>(result) > static_cast<int>(step); }
  bool operator==(const Decoded&) const = default;
};

// Decodes the image at the start of the buffer (the record search may read past the image
// end). Reads only; never writes.
Decoded DecodeImage(ImageBytes buff);

// Writes every editable field of the table at its located offset: the numbers first, in the
// table's order, then the texts, then the timing word (a later write wins where fields share
// bytes), then restores the checksum over the first at.bufsize bytes (at most kBuffSize).
void EncodeImage(MutableImageBytes buff, const ImageLayout& at, const ImageFields& values);

}  // namespace ferrolune
