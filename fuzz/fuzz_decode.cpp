// SPDX-License-Identifier: MIT
// Decodes arbitrary bytes as an image, then encodes the decoded fields back.
//
// The input is the start of the 65,536-byte image buffer; whatever it does not cover is
// 0xFF, as after loading a short file (inputs longer than the buffer are cut). The buffer
// is a heap block of exactly 65,536 bytes, so any access past it trips the address
// sanitizer; the record search reads up to 0x407 whatever the image length.
//
// Checks:
// - the decoder writes nothing, and finds what a plain byte-by-byte reading of the layout
//   finds: the result, the PCI structure, the three records and every field;
// - encoding the decoded fields writes each field back with the bytes it was read from.
//   Fields may share bytes (with each other, the PCI structure, the length byte or the
//   sign-on text), but then they share the same bytes, so after the encode the buffer
//   differs at most in the checksum byte, and the image sums to 0;
// - a second decode gives the same result, offsets and fields (doubles compared exactly),
//   unless the checksum byte changed where the decoder reads it: in a 512- or 1024-byte
//   image it can lie in the record window (0x80..0x407) and make or break a record;
// - every encode, of the decoded fields or of an edit, leaves the buffer as a plain
//   field-by-field encoder does. The edit's values are taken from the 49 bytes at 0x410
//   (past everything the decoder reads): any words, device byte, timing fields (out of
//   range too), a text of 0 to 16 bytes with NULs, and clocks that are either any double
//   (NaN, infinities, negatives, huge) or a multiple of 0.001 MHz. After a rejected decode
//   the encoder runs with whatever offsets the decode left, as the editor does.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/layout.h"
#include "fuzz/fuzz_check.h"
#include "support/plain_decode.h"

namespace {

using namespace ferrolune;

// The encoder written out plainly: the fields in the editor's order, then the checksum.
uint16_t PlainClockValue(double mhz) {
  const double rounded = std::round(mhz * 100.0);  // halves away from zero
  if (!std::isfinite(rounded)) return 0;
  // Beyond 2^126 a double is a multiple of 2^74, so its low 16 bits are 0.
  if (std::fabs(rounded) >= 0x1p126) return 0;
  return static_cast<uint16_t>(static_cast<__int128>(rounded));  // two's complement
}

void PlainEncode(std::vector<uint8_t>& b, const ImageLayout& at, const ImageFields& v) {
  const auto put16 = [&b](int offset, unsigned word) {
    b[static_cast<size_t>(offset)] = static_cast<uint8_t>(word);
    b[static_cast<size_t>(offset) + 1] = static_cast<uint8_t>(word >> 8);
  };
  put16(0x54, v.word54);
  put16(0x56, v.word56);
  b[static_cast<size_t>(at.deviceOffset)] = v.device;
  put16(at.coreClockOffset, PlainClockValue(v.coreMhz));
  put16(at.memClockOffset, PlainClockValue(v.memMhz));
  size_t textLength = 0;
  while (textLength < v.text38.size() && v.text38[textLength] != '\0') ++textLength;
  for (size_t i = 0; i < textLength && i < 8; ++i) b[0x38 + i] = static_cast<uint8_t>(v.text38[i]);
  if (textLength < 8) b[0x38 + textLength] = 0;
  const auto& c = v.timing;
  const size_t t = static_cast<size_t>(at.timingOffset);
  b[t + 3] = static_cast<uint8_t>(c[0] * 128 + c[1] * 16 + c[2]);
  b[t + 2] = static_cast<uint8_t>(c[3] * 16 + c[4]);
  b[t + 1] = static_cast<uint8_t>(c[5] * 16 + c[6]);
  b[t + 0] = static_cast<uint8_t>(c[7] * 16 + c[8]);
  if (at.bufsize > 0) {
    const size_t last = static_cast<size_t>(at.bufsize) - 1;
    b[last] = static_cast<uint8_t>(b[last] - plain::Sum(b.data(), at.bufsize));
  }
}

constexpr int kEditAt = 0x410;

ImageFields EditFrom(const uint8_t* p) {
  ImageFields v;
  v.word54 = static_cast<uint16_t>(p[0] | (p[1] << 8));
  v.word56 = static_cast<uint16_t>(p[2] | (p[3] << 8));
  v.device = p[4];
  const auto clock = [p](int at) {
    if (p[at] & 1) {
      double any;
      std::memcpy(&any, p + at + 1, sizeof any);
      return any;
    }
    int32_t thousandths;
    std::memcpy(&thousandths, p + at + 1, sizeof thousandths);
    return thousandths / 1000.0;
  };
  v.coreMhz = clock(5);
  v.memMhz = clock(14);
  for (size_t i = 0; i < v.timing.size(); ++i) v.timing[i] = p[23 + i];
  v.text38.assign(reinterpret_cast<const char*>(p + 33), p[32] % 17u);
  return v;
}

// Whether the decode followed the BIOS's own structure (the sign-on a BMP points to, the
// RIVA TNT's PLL records), which the plain rules know nothing of.
bool BeyondPlainRules(const Decoded& d) {
  return d.at.pllClocks || d.at.signOnTextOffset != d.at.signOnOffset;
}

// Encodes `values` and compares the whole buffer with the plain encoder's.
void EncodeAndCompare(std::vector<uint8_t>& buff, const ImageLayout& at, const ImageFields& values) {
  std::vector<uint8_t> expected = buff;
  PlainEncode(expected, at, values);
  EncodeImage(ferrolune::MutableImageBytes(buff.data(), ferrolune::kBuffSize), at, values);
  if (!at.pllClocks) FUZZ_CHECK(buff == expected);
  if (at.bufsize > 0) FUZZ_CHECK(ByteSum(buff.data(), at.bufsize) == 0);
}

// Compares a decode with the plain decoder's reading of the same bytes: the result, every
// offset and every field.
void CheckAgainstPlainReading(const uint8_t* b, const Decoded& d) {
  if (!BeyondPlainRules(d)) FUZZ_CHECK(d == plain::Decode(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> buff(kBuffSize, 0xFF);
  std::memcpy(buff.data(), data, size < buff.size() ? size : buff.size());
  const std::vector<uint8_t> original = buff;

  // ByteSum works in 16-byte lanes; compare it with a plain sum at the input's own length.
  const int sumLength = static_cast<int>(size < buff.size() ? size : buff.size());
  FUZZ_CHECK(ByteSum(buff.data(), sumLength) == plain::Sum(buff.data(), sumLength));

  const Decoded d = DecodeImage(ferrolune::ImageBytes(buff.data(), ferrolune::kBuffSize));
  FUZZ_CHECK(buff == original);
  CheckAgainstPlainReading(buff.data(), d);

  const int bufsize = d.at.bufsize;
  FUZZ_CHECK(bufsize >= 0 && bufsize <= kBuffSize);

  // An edit, on a copy; then the decoded fields written back unchanged.
  std::vector<uint8_t> edited = buff;
  ImageFields edit = EditFrom(buff.data() + kEditAt);
  // The sign-on and the PLL words as decoded: the plain encoder writes neither.
  edit.signon1 = d.fields.signon1;
  edit.signon2 = d.fields.signon2;
  edit.corePll = d.fields.corePll;
  edit.memPll = d.fields.memPll;
  EncodeAndCompare(edited, d.at, edit);
  CheckAgainstPlainReading(edited.data(),
                           DecodeImage(ferrolune::ImageBytes(edited.data(), ferrolune::kBuffSize)));

  EncodeAndCompare(buff, d.at, d.fields);
  if (!d.understood()) return 0;

  // Every byte but the checksum byte is as it was.
  const int checksum = bufsize - 1;
  FUZZ_CHECK(std::memcmp(buff.data(), original.data(), static_cast<size_t>(checksum)) == 0);
  FUZZ_CHECK(std::memcmp(buff.data() + bufsize, original.data() + bufsize,
                         static_cast<size_t>(kBuffSize - bufsize)) == 0);

  const bool checksumMoved = buff[static_cast<size_t>(checksum)] != original[static_cast<size_t>(checksum)];
  // Inside the record window, or anywhere once the decode follows the BIOS's own structure
  // (a sign-on text or a PLL record may hold the checksum byte).
  const bool decoderReadsChecksum = checksum <= 0x407 || BeyondPlainRules(d);
  const Decoded again = DecodeImage(ferrolune::ImageBytes(buff.data(), ferrolune::kBuffSize));
  if (!checksumMoved || !decoderReadsChecksum) {
    FUZZ_CHECK(again == d);  // doubles compared exactly
  } else {
    CheckAgainstPlainReading(buff.data(), again);
  }
  return 0;
}
