// SPDX-License-Identifier: MIT
// The decoder written out plainly: every rule of core/layout.h and core/codec.h read one
// byte at a time, with no search tricks, for the differential tests and the decode fuzzer
// to hold the real decoder against. Header only, and no test framework, so the fuzz
// targets include it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/codec.h"
#include "core/layout.h"

namespace ferrolune::plain {

inline int U16(const uint8_t* b, int at) { return b[at] | (b[at + 1] << 8); }

// The offset of "PCIR" with the NVIDIA vendor (0x10DE) at a start below length - 256, or -1.
inline int Pci(const uint8_t* b, int length) {
  for (int s = 0; s < length - 256; ++s) {
    if (b[s] == 'P' && b[s + 1] == 'C' && b[s + 2] == 'I' && b[s + 3] == 'R' && b[s + 4] == 0xDE &&
        b[s + 5] == 0x10)
      return s;
  }
  return -1;
}

// The five bytes of each record, indexed by Record.
inline constexpr uint8_t kRecordPatterns[3][5] = {
    {0x79, 0x00, 0x05, 0x68, 0x00},  // core clock
    {0x79, 0x04, 0x05, 0x68, 0x00},  // memory clock
    {0x7A, 0x04, 0x02, 0x10, 0x00},  // memory timing
};

// The value offset (start + 5) of the record at the lowest start in 0x80..0x3FF, or -1.
inline int RecordValue(const uint8_t* b, Record record) {
  const uint8_t* pattern = kRecordPatterns[static_cast<int>(record)];
  for (int s = 0x80; s <= 0x3FF; ++s) {
    bool all = true;
    for (int i = 0; i < 5; ++i) all = all && b[s + i] == pattern[i];
    if (all) return s + 5;
  }
  return -1;
}

inline uint8_t Sum(const uint8_t* b, int length) {
  unsigned sum = 0;
  for (int i = 0; i < length; ++i) sum += b[i];
  return static_cast<uint8_t>(sum);
}

// The sign-on split over a copy T of the field up to its first NUL, padded with NULs to at
// least 81 bytes.
inline SignOnLines SplitSignOn(const uint8_t* field, int size) {
  int n = 0;
  while (n < size && field[n] != 0) ++n;
  std::vector<uint8_t> t(static_cast<size_t>(std::max(n + 1, 81)), 0);
  for (int i = 0; i < n; ++i) t[static_cast<size_t>(i)] = field[i];
  int e = 80;
  for (int i = 0; i < 80; ++i) {
    if (t[static_cast<size_t>(i)] == 0x0D) {
      e = i;
      break;
    }
  }
  const auto sbyte = [&t](int i) { return static_cast<int8_t>(t[static_cast<size_t>(i)]); };
  int b = e;
  while (b < n && sbyte(b) <= 0x20) ++b;
  SignOnLines lines;
  for (int i = b; i < n && sbyte(i) >= 0x20; ++i) lines.line2 += static_cast<char>(t[static_cast<size_t>(i)]);
  for (int i = 0; i < e && t[static_cast<size_t>(i)] != 0; ++i)
    lines.line1 += static_cast<char>(t[static_cast<size_t>(i)]);
  return lines;
}

// The whole decode, step by step, of the 65,536-byte buffer at `b`.
inline Decoded Decode(const uint8_t* b) {
  Decoded d;
  const int length = b[2] * 512;
  if (length > 65536) return d;
  d.at.bufsize = length;
  d.fields.word54 = static_cast<uint16_t>(U16(b, 0x54));
  d.fields.word56 = static_cast<uint16_t>(U16(b, 0x56));
  const int pci = Pci(b, length);
  if (pci < 0) {
    d.result = DecodeResult::NoPciData;
    return d;
  }
  d.at.deviceOffset = pci + 6;
  d.fields.device = b[pci + 6];
  for (int i = 0; i < 8 && b[0x38 + i] != 0; ++i) d.fields.text38 += static_cast<char>(b[0x38 + i]);
  char version[16];
  std::snprintf(version, sizeof version, "%x.%02x.%02x.%02x", b[0x7F], b[0x7E], b[0x7D], b[0x7C]);
  d.fields.version = version;
  const bool tnt = d.fields.device == 0x20;
  d.at.tnt1 = tnt ? 1 : 0;
  d.at.signOnOffset = tnt ? 0x9E : 0xA2;
  d.at.signOnSize = tnt ? 160 : 120;
  SignOnLines lines = SplitSignOn(b + d.at.signOnOffset, d.at.signOnSize);
  // The text edited is the fixed field's (the buffers here carry no BIOS structure pointing
  // elsewhere), and the bytes it took up to its first NUL.
  d.at.signOnTextOffset = d.at.signOnOffset;
  d.at.signOnTextSize = d.at.signOnSize;
  while (d.at.signOnRoom < d.at.signOnSize && b[d.at.signOnOffset + d.at.signOnRoom] != 0) ++d.at.signOnRoom;
  d.fields.signon1 = lines.line1;
  d.fields.signon2 = lines.line2;

  const int core = RecordValue(b, Record::CoreClock);
  if (core < 0) {
    d.result = DecodeResult::NoCoreClock;
    return d;
  }
  d.at.coreClockOffset = core;
  const int mem = RecordValue(b, Record::MemClock);
  if (mem < 0) {
    d.result = DecodeResult::NoMemClock;
    return d;
  }
  d.at.memClockOffset = mem;
  const int timing = RecordValue(b, Record::Timing);
  if (timing < 0) {
    d.result = DecodeResult::NoTiming;
    return d;
  }
  d.at.timingOffset = timing;
  d.fields.coreMhz = U16(b, core) / 100.0;
  d.fields.memMhz = U16(b, mem) / 100.0;
  const uint8_t* w = b + timing;
  d.fields.timing = {static_cast<uint8_t>(w[3] >> 7), static_cast<uint8_t>((w[3] >> 4) & 7),
                     static_cast<uint8_t>(w[3] & 15), static_cast<uint8_t>(w[2] >> 4),
                     static_cast<uint8_t>(w[2] & 15), static_cast<uint8_t>(w[1] >> 4),
                     static_cast<uint8_t>(w[1] & 15), static_cast<uint8_t>(w[0] >> 4),
                     static_cast<uint8_t>(w[0] & 15)};
  d.result = DecodeResult::Understood;
  return d;
}

}  // namespace ferrolune::plain
