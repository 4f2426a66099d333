// SPDX-License-Identifier: MIT
// Precise reasons for a rejected image. Each search here scans the whole buffer for the
// thing the decoder looked for, to tell "found at X, outside the window" from "not there".
#include "core/decode_reason.h"

#include <array>
#include <cstddef>
#include <optional>

#include "os/plain_words.h"

namespace ferrolune {

namespace {

using Buffer = std::span<const uint8_t, kBuffSize>;
using words::Bytes;
using words::Count;
using words::Hex;
using words::HexByte;
using words::HexWord;

constexpr std::array<uint8_t, 4> kPcir = {'P', 'C', 'I', 'R'};
// A "PCIR" is only worth naming with its vendor word, which follows it.
constexpr int kPcirWithVendor = 6;

// A pattern that would run past the buffer's end counts as no match. The test for a negative `at`
// must come before the cast: -1 as a size_t wraps, so -1 plus 4 would come out as 3 and pass the
// bounds test.
bool Matches(Buffer buff, int at, std::span<const uint8_t> pattern) {
  if (at < 0 || static_cast<std::size_t>(at) + pattern.size() > buff.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (buff[static_cast<std::size_t>(at) + i] != pattern[i]) return false;
  }
  return true;
}

// The first start in [first, last] where `pattern` matches inside the buffer, or -1.
int FindFrom(Buffer buff, std::span<const uint8_t> pattern, int first, int last) {
  // Clamping `last` lets callers pass kBuffSize to mean "to the end": a five-byte record can start
  // no later than 65,531. A range whose `first` is above `last` skips the loop and gives -1.
  const int lastFit = kBuffSize - static_cast<int>(pattern.size());
  if (last > lastFit) last = lastFit;
  for (int s = first < 0 ? 0 : first; s <= last; ++s) {
    if (Matches(buff, s, pattern)) return s;
  }
  return -1;
}

// The vendor is the little-endian word right after the four letters, so the bytes DE 10 read as
// 0x10DE. Nothing is checked here: `pcir` must leave six bytes before the buffer's end.
uint16_t VendorAt(Buffer buff, int pcir) {
  const auto at = static_cast<std::size_t>(pcir) + 4;
  return static_cast<uint16_t>(buff[at] | (buff[at + 1] << 8));
}

// "the window 0x80–0x3FF"
std::string Range(int first, int last) { return Hex(first) + "–" + Hex(last); }

// "core clock" -> "core-clock record"
std::string RecordWords(Record record) {
  std::string name = kRecords[static_cast<std::size_t>(record)].name;
  for (char& c : name) {
    if (c == ' ') c = '-';
  }
  return name + " record";
}

// The brief words come from the decoder's own table of steps, so a reason and a plain refusal read
// alike. The caller adds the detail and any offsets.
DecodeReason Start(const char* code, DecodeResult result) {
  DecodeReason reason;
  reason.code = code;
  reason.brief = DecodeReasonText(result);
  return reason;
}

DecodeReason ExplainLength(Buffer buff) {
  DecodeReason reason = Start(decode_reason::kLengthTooLarge, DecodeResult::LengthTooLarge);
  const uint8_t lengthByte = buff[kLengthOffset];
  // The size is worked out from the length byte alone, as the buffer has a fixed size: 0x81 in
  // units of 512 gives 66,048, the first value too large.
  reason.detail = "length byte " + HexByte(lengthByte) + " means " +
                  Count(static_cast<uint64_t>(lengthByte) * kLengthUnit) + " bytes, above " +
                  Count(kBuffSize);
  return reason;
}

// Looks past the decoder's window first, then inside it, and words the result by what turned up:
// an empty window, a structure of another vendor, an NVIDIA one out of reach, or none in reach.
DecodeReason ExplainPci(Buffer buff) {
  DecodeReason reason = Start(decode_reason::kNoNvidiaPci, DecodeResult::NoPciData);
  const uint8_t lengthByte = buff[kLengthOffset];
  const int length = lengthByte * kLengthUnit;
  // Starts below length - 256 are tried, so the last one is length - 257.
  const int windowEnd = length - kPciTail;
  const std::string windowWords = Hex(windowEnd > 0 ? windowEnd : 0) + " (image length " + Count(length) +
                                  " minus " + Count(kPciTail) + ")";
  // The last start that still leaves room for the vendor word, 65,530, so VendorAt can read after
  // each hit of a search bounded by it.
  const int lastStart = kBuffSize - kPcirWithVendor;

  // An NVIDIA "PCIR" the search could not reach, anywhere in the buffer.
  int nvidiaOutside = -1;
  // Structures of other vendors are stepped over until one has NVIDIA's. With an empty window the
  // scan starts at 0 and so covers the whole buffer.
  for (int s = FindFrom(buff, kPcir, windowEnd > 0 ? windowEnd : 0, lastStart); s >= 0;
       s = FindFrom(buff, kPcir, s + 1, lastStart)) {
    if (VendorAt(buff, s) == kNvidiaVendor) {
      nvidiaOutside = s;
      break;
    }
  }
  // Set before the branches below so that each of them reports the same place; -1 when there is
  // none.
  reason.foundAt = nvidiaOutside;
  const std::string outsideWords = nvidiaOutside < 0 ? std::string()
                                                     : "\"PCIR\" with vendor 0x10DE found at " +
                                                           Hex(nvidiaOutside) + ", not below " + windowWords;

  // A length byte of 0 comes here, as 0 minus 256 is negative. The search bounds are not filled
  // in, since no start was tried.
  if (windowEnd <= 0) {
    reason.detail = "length byte " + HexByte(lengthByte) + " means " + Bytes(length) +
                    ", which leaves nothing to search: the PCI data structure is looked for "
                    "below the image length minus " +
                    Count(kPciTail);
    if (nvidiaOutside >= 0) {
      reason.detail += "; a \"PCIR\" with vendor 0x10DE is at " + Hex(nvidiaOutside);
    }
    return reason;
  }
  // The bounds are inclusive while windowEnd is not: length byte 0x40 means 32,768 bytes,
  // windowEnd is 32,512 and the last start tried 32,511.
  reason.searchFirst = 0;
  reason.searchLast = windowEnd - 1;

  // Inside the window every "PCIR" has another vendor, else the decoder would have taken it.
  int first = -1;
  int others = 0;
  for (int s = FindFrom(buff, kPcir, 0, windowEnd - 1); s >= 0;
       s = FindFrom(buff, kPcir, s + 1, windowEnd - 1)) {
    // Reached only when `buff` is not what the decode result was made from. foundAt is cleared,
    // since a match further out would not explain anything.
    if (VendorAt(buff, s) == kNvidiaVendor) {
      reason.foundAt = -1;
      reason.detail = "\"PCIR\" with vendor 0x10DE at " + Hex(s) + " lies below " + windowWords +
                      ", so this result does not belong to these bytes";
      return reason;
    }
    // Only the first is named and the rest are counted: three structures read as the first one's
    // offset and "2 more".
    if (first < 0) {
      first = s;
    } else {
      ++others;
    }
  }
  if (first >= 0) {
    reason.detail = "PCI data structure at " + Hex(first) + " has vendor " + HexWord(VendorAt(buff, first)) +
                    ", not 0x10DE";
    if (others > 0) {
      reason.detail += "; " + Count(static_cast<uint64_t>(others)) + " more \"PCIR\" below " +
                       Hex(windowEnd) + ", none with vendor 0x10DE";
    }
    if (nvidiaOutside >= 0) reason.detail += "; " + outsideWords;
    return reason;
  }
  if (nvidiaOutside >= 0) {
    reason.detail = outsideWords;
    return reason;
  }
  reason.detail = "no \"PCIR\" below " + windowWords;
  // A hit here must have another vendor, because an NVIDIA one would have returned above; that is
  // why its vendor is shown.
  const int beyond = FindFrom(buff, kPcir, windowEnd, lastStart);
  if (beyond >= 0) {
    reason.detail +=
        "; the first one past it, at " + Hex(beyond) + ", has vendor " + HexWord(VendorAt(buff, beyond));
  }
  return reason;
}

// Searches the whole buffer for the record's five bytes, to tell a record out of the decoder's
// reach from one that is absent. `decoded` supplies only the image length, which is set by the
// time any record step can fail.
DecodeReason ExplainRecord(Buffer buff, const Decoded& decoded, Record record, const char* code,
                           DecodeResult result) {
  DecodeReason reason = Start(code, result);
  reason.searchFirst = kRecordFirst;
  reason.searchLast = kRecordLast;
  const auto& pattern = kRecords[static_cast<std::size_t>(record)].bytes;
  const std::string what = RecordWords(record);
  const std::string window = "the searched " + Range(kRecordFirst, kRecordLast);

  // The first place anywhere in the buffer; below the window first, then above it.
  int found = FindFrom(buff, pattern, 0, kRecordFirst - 1);
  if (found < 0) found = FindFrom(buff, pattern, kRecordLast + 1, kBuffSize);
  // The window comes last because the decoder has already found nothing there; a hit means the
  // result and the bytes do not match.
  if (found < 0) found = FindFrom(buff, pattern, kRecordFirst, kRecordLast);
  if (found >= kRecordFirst && found <= kRecordLast) {
    reason.detail = what + " at " + Hex(found) + " lies inside " + window +
                    ", so this result does not belong to these bytes";
    return reason;
  }
  if (found >= 0) {
    reason.foundAt = found;
    reason.detail = what + " found at " + Hex(found) + ", outside " + window;
    const int image = decoded.at.bufsize;
    // Offsets in the image run from 0 to image - 1, so a record starting exactly at `image` is
    // already past the end.
    if (found >= image) {
      reason.detail += " (and past the image's end at " + Hex(image) + ")";
    }
    return reason;
  }

  reason.detail = "no " + what + " (bytes " + words::HexRun(pattern) + ") in " + window +
                  " or anywhere else in the " + Count(kBuffSize) + " bytes";
  // A near miss: the type byte and register number are there, the fifth byte is not 0x00.
  const std::span<const uint8_t> head(pattern.data(), 4);
  // The fifth byte must differ at any hit, or the full pattern would have been found above.
  // Reading it stays in the buffer: the last start, 0x3FF, puts it at 0x403. foundAt is left
  // alone, as this is not the record.
  const int near = FindFrom(buff, head, kRecordFirst, kRecordLast);
  if (near >= 0) {
    reason.detail += "; at " + Hex(near) + " the bytes " + words::HexRun(head) + " are followed by " +
                     HexByte(buff[static_cast<std::size_t>(near) + 4]) + ", not " + HexByte(pattern[4]);
  }
  return reason;
}

}  // namespace

// Does not test offset 0 itself: the caller must already know the signature is missing. This has
// no DecodeResult, so the brief words are written here.
DecodeReason ExplainMissingSignature(Buffer buff) {
  DecodeReason reason;
  reason.code = decode_reason::kNoSignature;
  reason.brief = "no 0x55 0xAA signature at offset 0";
  reason.detail =
      "no 0x55 0xAA signature at offset 0: the image starts " + HexByte(buff[0]) + " " + HexByte(buff[1]);
  static constexpr std::array<uint8_t, 2> kSignature = {0x55, 0xAA};
  reason.searchFirst = 0;
  reason.searchLast = 0;
  // Starts at 1 because offset 0 has been ruled out; FindFrom lowers the end to 65,534, where a
  // two-byte match still fits.
  const int found = FindFrom(buff, kSignature, 1, kBuffSize);
  if (found >= 0) {
    reason.foundAt = found;
    reason.detail += "; the first 0x55 0xAA is at " + Hex(found);
  }
  return reason;
}

// ExplainDecode never chooses this reason: a core PLL record without a memory one decodes as
// NoCoreClock, so a caller that has found the record must ask for it. `recordAt` is reported as
// given, with no bytes read.
DecodeReason ExplainPllCoreClock(int recordAt) {
  DecodeReason reason;
  reason.code = decode_reason::kCoreClockPll;
  reason.brief = "core clock stored as PLL coefficients for two crystals";
  reason.detail = reason.brief + " (13-byte record at " + Hex(static_cast<uint64_t>(recordAt)) +
                  "), but the init script holds no memory-clock PLL record: shown, not editable";
  reason.searchFirst = kRecordFirst;
  reason.searchLast = kRecordLast;
  reason.foundAt = recordAt;
  return reason;
}

// `buff` must hold the same bytes that gave `decoded`, as the explanations search them again.
// There is no default case, so compilers can warn when a new DecodeResult is not handled.
DecodeReason ExplainDecode(Buffer buff, const Decoded& decoded) {
  switch (decoded.result) {
    case DecodeResult::LengthTooLarge: return ExplainLength(buff);
    case DecodeResult::NoPciData: return ExplainPci(buff);
    case DecodeResult::NoCoreClock:
      return ExplainRecord(buff, decoded, Record::CoreClock, decode_reason::kNoCoreClock, decoded.result);
    case DecodeResult::NoMemClock:
      return ExplainRecord(buff, decoded, Record::MemClock, decode_reason::kNoMemClock, decoded.result);
    case DecodeResult::NoTiming:
      return ExplainRecord(buff, decoded, Record::Timing, decode_reason::kNoTiming, decoded.result);
    case DecodeResult::Understood: break;
  }
  // An understood image gets only its code; the words and offsets keep their defaults.
  DecodeReason reason;
  reason.code = decode_reason::kUnderstood;
  return reason;
}

}  // namespace ferrolune
