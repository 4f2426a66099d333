// The decoder and the encoder over the 65,536-byte image buffer.
#include "core/codec.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ferrolune {

namespace {

// True when `width` bytes at `offset` lie inside the image buffer.
constexpr bool InBuffer(int offset, int width) {
  return offset >= 0 && offset <= kBuffSize - width;
}

}  // namespace

const char* DecodeReasonText(DecodeResult result) {
  for (const DecodeStepInfo& s : kDecodeSteps) {
    if (s.failure == result) return s.reason;
  }
  return "";
}

Decoded DecodeImage(ImageBytes image) {
  const uint8_t* buff = image.data();
  Decoded d;
  ImageOffsets& at = d.at;
  ImageFields& f = d.fields;

  // The length comes first; an oversized one leaves everything untouched.
  const int length = ImageLength(buff);
  if (length > kBuffSize) {
    d.result = DecodeResult::LengthTooLarge;
    return d;
  }
  at.bufsize = length;

  f.word54 = ReadU16(buff + kWord54Offset);
  f.word56 = ReadU16(buff + kWord56Offset);

  const int pci = FindPciData(buff, length);
  if (pci < 0) {
    d.result = DecodeResult::NoPciData;
    return d;
  }
  at.tntDevice = pci + kPciDeviceDelta;
  f.device = buff[at.tntDevice];
  f.text38 = Text38(buff);
  f.version = VersionText(buff);

  // The device-identifier low byte picks the sign-on field.
  const SignOnField signOn = SignOnFieldFor(f.device);
  at.tnt1 = signOn.tnt1;
  at.biosText = signOn.offset;
  at.biosTextSize = signOn.size;
  SignOnLines lines = SplitSignOn(buff + signOn.offset, signOn.size);
  f.signon2 = std::move(lines.line2);
  f.signon1 = std::move(lines.line1);

  // The three records, each searched on its own, in this order.
  const int core = FindRecordValue(image, Record::CoreClock);
  if (core < 0) {
    d.result = DecodeResult::NoCoreClock;
    return d;
  }
  at.coreClock = core;
  const int mem = FindRecordValue(image, Record::MemClock);
  if (mem < 0) {
    d.result = DecodeResult::NoMemClock;
    return d;
  }
  at.memClock = mem;
  const int timing = FindRecordValue(image, Record::Timing);
  if (timing < 0) {
    d.result = DecodeResult::NoTiming;
    return d;
  }
  at.biosTiming = timing;

  f.coreMhz = ClockMhz(ReadU16(buff + at.coreClock));
  f.memMhz = ClockMhz(ReadU16(buff + at.memClock));
  f.timing = SplitTiming(buff + at.biosTiming);
  d.result = DecodeResult::Accepted;
  return d;
}

EditorValues EditorValuesFrom(const ImageFields& fields) {
  EditorValues v;
  v.word54 = fields.word54;
  v.word56 = fields.word56;
  v.device = fields.device;
  v.coreMhz = fields.coreMhz;
  v.memMhz = fields.memMhz;
  v.text38 = fields.text38;
  v.timing = fields.timing;
  return v;
}

void EncodeImage(MutableImageBytes image, const ImageOffsets& at, const EditorValues& values) {
  uint8_t* buff = image.data();
  // The offsets come from DecodeImage and always lie inside the buffer. Should a caller
  // pass others, a field that would not fit is skipped rather than written out of bounds,
  // and a bufsize beyond the buffer leaves the checksum alone.
  WriteU16(buff + kWord54Offset, values.word54);
  WriteU16(buff + kWord56Offset, values.word56);
  if (InBuffer(at.tntDevice, 1)) buff[at.tntDevice] = values.device;
  if (InBuffer(at.coreClock, 2)) WriteU16(buff + at.coreClock, ClockValue(values.coreMhz));
  if (InBuffer(at.memClock, 2)) WriteU16(buff + at.memClock, ClockValue(values.memMhz));

  // The control's text ends at its first NUL, if it has one. Eight bytes or more fill the
  // field with no terminator; a shorter text is written with one NUL after it and the
  // field's remaining bytes keep what they held.
  const std::string& text = values.text38;
  const size_t textLength = std::min(text.find('\0'), text.size());
  if (textLength >= static_cast<size_t>(kText38Size)) {
    std::memcpy(buff + kText38Offset, text.data(), kText38Size);
  } else {
    std::memcpy(buff + kText38Offset, text.data(), textLength);
    buff[kText38Offset + textLength] = 0;
  }

  if (InBuffer(at.biosTiming, 4)) ComposeTiming(values.timing, buff + at.biosTiming);

  if (at.bufsize <= kBuffSize) RestoreChecksum(buff, at.bufsize);
}

}  // namespace ferrolune
