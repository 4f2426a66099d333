// SPDX-License-Identifier: MIT
// The decoder and the encoder over the 65,536-byte image buffer.
#include "core/codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "core/bmp.h"
#include "core/fields.h"
#include "core/pll.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ferrolune {

namespace {

// True when `width` bytes at `offset` lie inside the image buffer.
constexpr bool InBuffer(int offset, int width) { return offset >= 0 && offset <= kBuffSize - width; }

constexpr size_t kRecordCount = std::tuple_size_v<decltype(kRecords)>;
constexpr size_t kPatternSize = std::tuple_size_v<decltype(RecordPattern::bytes)>;

// The value offsets of the three records, indexed by Record, found in one pass over the
// record window: for each record the value offset (start + 5) of the lowest start in
// 0x80..0x3FF that holds its five bytes, or -1. The window does not depend on the image
// length.
class RecordSearch {
 public:
  explicit RecordSearch(const uint8_t* buff) : buff_(buff) {}

  std::array<int, kRecordCount> run() {
    int s = kRecordFirst;
#if defined(__SSE2__)
    // Sixteen starts per test: a start passes when its first and fourth bytes are those
    // of some pattern. The window's 896 starts are 56 tests; the last reads up to 0x402.
    static_assert((kRecordLast - kRecordFirst + 1) % 16 == 0);
    __m128i first[kRecordCount], fourth[kRecordCount];
    for (size_t r = 0; r < kRecordCount; ++r) {
      first[r] = _mm_set1_epi8(static_cast<char>(kRecords[r].bytes[0]));
      fourth[r] = _mm_set1_epi8(static_cast<char>(kRecords[r].bytes[3]));
    }
    for (; s <= kRecordLast; s += 16) {
      const __m128i at0 = Load(buff_ + s);
      const __m128i at3 = Load(buff_ + s + 3);
      __m128i any = _mm_setzero_si128();
      for (size_t r = 0; r < kRecordCount; ++r) {
        any = _mm_or_si128(any, _mm_and_si128(_mm_cmpeq_epi8(at0, first[r]), _mm_cmpeq_epi8(at3, fourth[r])));
      }
      for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(any)); bits != 0; bits &= bits - 1) {
        if (match(s + std::countr_zero(bits))) return values_;
      }
    }
#endif
    for (; s <= kRecordLast; ++s) {
      if (match(s)) break;
    }
    return values_;
  }

 private:
#if defined(__SSE2__)
  static __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

  // Takes the start s for every record not found yet whose five bytes stand there; true
  // once all three are found.
  bool match(int s) {
    for (size_t r = 0; r < kRecordCount; ++r) {
      if (values_[r] < 0 && std::memcmp(buff_ + s, kRecords[r].bytes.data(), kPatternSize) == 0) {
        values_[r] = s + kRecordValueDelta;
        --missing_;
      }
    }
    return missing_ == 0;
  }

  const uint8_t* buff_;
  std::array<int, kRecordCount> values_{-1, -1, -1};
  int missing_ = static_cast<int>(kRecordCount);
};

}  // namespace

const char* DecodeReasonText(DecodeResult result) {
  for (const DecodeStepInfo& s : kDecodeSteps) {
    if (s.failure == result) return s.reason;
  }
  return "";
}

namespace {

// Where the original RIVA TNT's init script keeps its clocks: the offsets of each PLL
// record's words, and of the memory-timing record's value if the script holds one (else -1).
struct PllPlaces {
  int core;
  int mem;
  int timing;
};

std::optional<PllPlaces> FindPllPlaces(std::span<const uint8_t> image, const std::optional<Bmp>& bmp) {
  if (!bmp) return std::nullopt;
  const std::optional<PllClocks> clocks = FindPllClocks(image, *bmp);
  if (!clocks || !clocks->mem) return std::nullopt;
  PllPlaces places{static_cast<int>(clocks->core.offset) + kRecordValueDelta,
                   static_cast<int>(clocks->mem->offset) + kRecordValueDelta, -1};
  const std::array<uint8_t, 5>& timing = kRecords[static_cast<size_t>(Record::Timing)].bytes;
  const auto found = std::search(image.begin() + static_cast<std::ptrdiff_t>(clocks->scriptAt), image.end(),
                                 timing.begin(), timing.end());
  if (image.end() - found >= static_cast<std::ptrdiff_t>(timing.size() + 4))
    places.timing = static_cast<int>(found - image.begin()) + kRecordValueDelta;
  return places;
}

}  // namespace

Decoded DecodeImage(ImageBytes image) {
  const uint8_t* buff = image.data();
  Decoded d;
  ImageLayout& at = d.at;
  ImageFields& f = d.fields;

  // The length comes first; an oversized one leaves everything untouched.
  const int length = ImageLength(buff);
  if (length > kBuffSize) {
    d.result = DecodeResult::LengthTooLarge;
    return d;
  }
  at.bufsize = length;

  // The table's numbers, each read at its offset once the step that locates it has passed;
  // the clocks once the image is understood.
  const auto readNumbers = [&](DecodeStep step) {
    for (const FieldRow& row : kFields) {
      const bool clock = row.type == FieldType::Mhz;
      if (clock ? step != DecodeStep::Timing : row.locatedBy != step) continue;
      switch (row.type) {
        case FieldType::U8: f.*row.u8 = buff[row.offset(at)]; break;
        case FieldType::U16: f.*row.u16 = ReadU16(buff + row.offset(at)); break;
        case FieldType::Mhz:
          if (at.pllClocks) {
            const uint8_t* words = buff + row.offset(at);
            f.*row.pll = {ReadU32(words), ReadU32(words + 4)};
            f.*row.mhz = PllWordMhz((f.*row.pll)[0], 0);
          } else {
            f.*row.mhz = ClockMhz(ReadU16(buff + row.offset(at)));
          }
          break;
        case FieldType::Text:
        case FieldType::Timing: break;
      }
    }
  };
  readNumbers(DecodeStep::Length);

  const int pci = FindPciData(buff, length);
  if (pci < 0) {
    d.result = DecodeResult::NoPciData;
    return d;
  }
  at.deviceOffset = pci + kPciDeviceDelta;
  readNumbers(DecodeStep::PciData);
  f.text38 = Text38(buff);
  f.version = VersionText(buff);

  // The device-identifier low byte picks the sign-on field.
  const SignOnField signOn = SignOnFieldFor(f.device);
  at.tnt1 = signOn.tnt1;
  at.signOnOffset = signOn.offset;
  at.signOnSize = signOn.size;
  // The sign-on shown and edited is where the BIOS itself points, when its BMP is whole, its
  // checksum not wrong and the pointer inside the image; else the fixed field.
  at.signOnTextOffset = signOn.offset;
  at.signOnTextSize = signOn.size;
  // The BMP is read once: the sign-on here, the RIVA TNT's PLL records below.
  const std::span<const uint8_t> imageBytes(buff, static_cast<size_t>(length));
  const std::optional<Bmp> bmp = ParseBmp(imageBytes, kNvidiaVendor, ReadU16(buff + at.deviceOffset));
  if (bmp && bmp->signOn) {
    at.signOnTextOffset = static_cast<int>(*bmp->signOn);
    at.signOnTextSize = std::min(signOn.size, length - at.signOnTextOffset);
  }
  at.signOnRoom = SplitSignOnParts(buff + at.signOnTextOffset, at.signOnTextSize).length;
  SignOnLines lines = SplitSignOn(buff + at.signOnTextOffset, at.signOnTextSize);
  f.signon2 = std::move(lines.line2);
  f.signon1 = std::move(lines.line1);

  // The three records, each found on its own terms (the lowest start of its pattern) but
  // in one pass; a missing one fails the decode in this order.
  const std::array<int, kRecordCount> records = RecordSearch(buff).run();
  int core = records[static_cast<size_t>(Record::CoreClock)];
  int mem = records[static_cast<size_t>(Record::MemClock)];
  int timing = records[static_cast<size_t>(Record::Timing)];
  if (core < 0) {
    // The original RIVA TNT keeps no clock record in the window: its init script sets both
    // clocks as PLL records, and may set the memory timing there too.
    const std::optional<PllPlaces> pll = FindPllPlaces(imageBytes, bmp);
    if (!pll) {
      d.result = DecodeResult::NoCoreClock;
      return d;
    }
    at.pllClocks = true;
    core = pll->core;
    mem = pll->mem;
    if (timing < 0) timing = pll->timing;
  }
  at.coreClockOffset = core;
  if (mem < 0) {
    d.result = DecodeResult::NoMemClock;
    return d;
  }
  at.memClockOffset = mem;
  if (timing < 0) {
    d.result = DecodeResult::NoTiming;
    return d;
  }
  at.timingOffset = timing;

  readNumbers(DecodeStep::Timing);
  f.timing = SplitTiming(buff + at.timingOffset);
  d.result = DecodeResult::Understood;
  return d;
}

void EncodeImage(MutableImageBytes image, const ImageLayout& at, const ImageFields& values) {
  uint8_t* buff = image.data();
  // The sign-on is written only when its lines are not those the bytes hold now: an edit
  // of any other field leaves its bytes as they are, as when the sign-on was read-only.
  const bool signOnThere = at.signOnRoom > 0 && at.signOnRoom <= at.signOnTextSize &&
                           InBuffer(at.signOnTextOffset, at.signOnTextSize);
  const bool signOnEdited = signOnThere && [&] {
    const SignOnLines now = SplitSignOn(buff + at.signOnTextOffset, at.signOnTextSize);
    return now.line1 != values.signon1 || now.line2 != values.signon2;
  }();
  // The offsets come from DecodeImage and always lie inside the buffer. Should a caller
  // pass others, a field that would not fit is skipped rather than written out of bounds,
  // and a bufsize beyond the buffer leaves the checksum alone.
  for (const FieldRow& row : kFields) {
    if (!row.editable || !InBuffer(row.offset(at), row.bytes(at))) continue;
    switch (row.type) {
      case FieldType::U8: buff[row.offset(at)] = values.*row.u8; break;
      case FieldType::U16: WriteU16(buff + row.offset(at), values.*row.u16); break;
      case FieldType::Mhz:
        if (at.pllClocks) {
          // The words as chosen for the clock (EditSession settles them); the MHz is theirs.
          WriteU32(buff + row.offset(at), (values.*row.pll)[0]);
          WriteU32(buff + row.offset(at) + 4, (values.*row.pll)[1]);
        } else {
          WriteU16(buff + row.offset(at), ClockValue(values.*row.mhz));
        }
        break;
      case FieldType::Text:
      case FieldType::Timing: break;
    }
  }
  // A control's text ends at its first NUL, if it has one. A text as long as its field or
  // longer fills the field with no terminator; a shorter one is written with one NUL after
  // it and the field's remaining bytes keep what they held.
  for (const FieldRow& row : kFields) {
    if (!row.editable || row.type != FieldType::Text || row.part >= 0 || !InBuffer(row.offset(at), row.size))
      continue;
    const std::string& text = values.*row.str;
    const size_t size = static_cast<size_t>(row.size);
    const size_t textLength = std::min(text.find('\0'), text.size());
    uint8_t* field = buff + row.offset(at);
    if (textLength >= size) {
      std::memcpy(field, text.data(), size);
    } else {
      std::memcpy(field, text.data(), textLength);
      field[textLength] = 0;
    }
  }
  // The sign-on's lines, written together into the bytes its text took when decoded, what
  // lies between and after them kept and the rest of those bytes NUL. Lines that would not
  // fit or read back are not written (the session refuses them first).
  if (signOnEdited) {
    uint8_t* text = buff + at.signOnTextOffset;
    const SignOnRewrite r =
        RewriteSignOn(text, at.signOnTextSize, at.signOnRoom, values.signon1, values.signon2);
    if (r.problem.empty()) {
      std::memcpy(text, r.bytes.data(), r.bytes.size());
      std::memset(text + r.bytes.size(), 0, static_cast<size_t>(at.signOnRoom) - r.bytes.size());
    }
  }
  // The timing's parts, composed into their one word.
  for (const FieldRow& row : kFields) {
    if (row.type == FieldType::Timing && row.part == 0 && InBuffer(row.offset(at), row.size)) {
      ComposeTiming(values.timing, buff + row.offset(at));
    }
  }

  if (at.bufsize <= kBuffSize) RestoreChecksum(buff, at.bufsize);
}

}  // namespace ferrolune
