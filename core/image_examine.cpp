// SPDX-License-Identifier: MIT
#include "core/image_examine.h"

#include <algorithm>
#include <utility>

#include "core/image_files.h"
#include "core/scan.h"
#include "os/plain_words.h"

namespace ferrolune {

namespace {

// The decode's reason, in words about the file where the buffer's own words would mislead:
// an empty or one-byte file "starts" with the 0xFF the buffer was filled with.
DecodeReason Explain(const ExaminedImage& in) {
  if (in.signature) {
    DecodeReason reason = ExplainDecode(in.buffer(), in.decoded);
    // 0x55 0xAA and nothing more: the length byte would be the filler's 0xFF.
    if (in.fileSize <= static_cast<size_t>(kLengthOffset)) {
      reason.code = decode_reason::kFileTooShort;
      reason.brief = reason.detail = ShortFileReason(in.fileSize);
      reason.foundAt = -1;
    } else if (!in.cut && in.decoded.passed(DecodeStep::Length) &&
               in.fileSize < static_cast<size_t>(in.decoded.at.bufsize) && reason.searchLast >= 0 &&
               static_cast<size_t>(reason.searchLast) >= in.fileSize && !reason.detail.empty()) {
      // The file ends inside its image, and the search went on past its end over the
      // filler: what was looked for may be in the bytes that never arrived.
      reason.detail += ": the file is only " + words::Bytes(in.fileSize) + " long";
    }
    return reason;
  }
  DecodeReason reason = ExplainMissingSignature(in.buffer());
  if (in.fileSize == 0) {
    reason.detail = "no 0x55 0xAA signature at offset 0: the file is empty";
    reason.foundAt = -1;
  } else if (in.fileSize == 1) {
    reason.detail = "no 0x55 0xAA signature at offset 0: the file is only 1 byte long (" +
                    words::HexByte(in.storage[0]) + ")";
    reason.foundAt = -1;
  }
  return reason;
}

// The BMP, the sign-on it points to and the RIVA TNT's PLL clocks, from the image's bytes
// in the file (never the buffer's 0xFF beyond it).
void ReadBiosStructure(ExaminedImage& in) {
  const Decoded& d = in.decoded;
  if (!in.signature || !d.passed(DecodeStep::Length)) return;
  const std::span<const uint8_t> image =
      in.file().first(std::min(in.fileSize, static_cast<std::size_t>(d.at.bufsize)));
  // The chip places the fields of a BMP 0.x: the PCI data structure the decode located (of
  // NVIDIA's), else the one the image's header points to, when there is one.
  const bool located = d.passed(DecodeStep::PciData);
  uint16_t vendor = 0;
  uint16_t device = 0;
  if (located) {
    vendor = kNvidiaVendor;
    device = ReadU16(in.storage.data() + d.at.deviceOffset);
  } else if (!in.chain.images.empty() && in.chain.images[0].offset == 0 && in.chain.images[0].pci) {
    vendor = in.chain.images[0].pci->vendor;
    device = in.chain.images[0].pci->device;
  }
  in.bmp = ParseBmp(image, vendor, device);
  if (!located) return;

  ShownSignOn& shown = in.signOn;
  shown.offset = d.at.signOnOffset;
  shown.size = d.at.signOnSize;
  shown.line1 = d.fields.signon1;
  shown.line2 = d.fields.signon2;
  if (in.bmp && in.bmp->signOn) {
    shown.offset = static_cast<int>(*in.bmp->signOn);
    shown.size =
        static_cast<int>(std::min(static_cast<std::size_t>(d.at.signOnSize), image.size() - *in.bmp->signOn));
    shown.fromBmp = true;
    SignOnLines lines = SplitSignOn(image.data() + shown.offset, shown.size);
    shown.line1 = std::move(lines.line1);
    shown.line2 = std::move(lines.line2);
  }
  if (d.result == DecodeResult::NoCoreClock && in.bmp) {
    in.pllClocks = FindPllClocks(image, *in.bmp);
    if (in.pllClocks) in.reason = ExplainPllCoreClock(static_cast<int>(in.pllClocks->core.offset));
  } else if (d.passed(DecodeStep::CoreClock) && d.at.pllClocks && in.bmp) {
    in.pllClocks = FindPllClocks(image, *in.bmp);  // the records the decoder took the clocks from
  }
}

}  // namespace

std::vector<const char*> ExaminedImage::unverified() const {
  if (understood() || !signature || !decoded.passed(DecodeStep::PciData)) return {};
  std::vector<const char*> fields = {"version"};
  if (!signOn.fromBmp) fields.push_back("signon");
  return fields;
}

bool FillOpenBuffer(std::span<const uint8_t> file, MutableImageBytes buff) {
  const std::size_t n = std::min(file.size(), buff.size());
  std::copy_n(file.begin(), n, buff.begin());
  std::fill(buff.begin() + static_cast<std::ptrdiff_t>(n), buff.end(), uint8_t{0xFF});
  return HasSignature(buff.data());
}

ExaminedImage ExamineImage(std::vector<uint8_t> file, bool cut) {
  ExaminedImage in;
  in.fileSize = file.size();
  in.storage = std::move(file);
  in.cut = cut;
  // 0xFF past the file's end, as Open fills the buffer.
  if (in.storage.size() < kBuffSize) in.storage.resize(kBuffSize, uint8_t{0xFF});
  in.signature = HasSignature(in.storage.data());
  if (in.signature) in.decoded = DecodeImage(in.buffer());
  in.reason = Explain(in);
  in.chain = ParseRomChain(in.file());
  ReadBiosStructure(in);
  if (in.signature && in.decoded.passed(DecodeStep::Length)) {
    // Mostly the chain's first image is the decoded one and its sum is known already.
    const auto length = static_cast<std::size_t>(in.decoded.at.bufsize);
    const bool same = !in.chain.images.empty() && in.chain.images[0].offset == 0 &&
                      in.chain.images[0].checksumLength == length && in.chain.images[0].checksumJudged();
    in.imageSum = same ? in.chain.images[0].byteSum : ByteSum(in.storage.data(), in.decoded.at.bufsize);
  }
  if (cut) {
    in.chain.notes.push_back(RomNote{rom_note::kInputCut,
                                     "only the first " + words::Bytes(in.fileSize) +
                                         " of the file were read; what the notes call its end is that point",
                                     in.fileSize});
  }
  return in;
}

std::optional<uint8_t> ChecksumByte(const ExaminedImage& in, const RomImage& image) {
  if (!image.checksumJudged()) return std::nullopt;
  const std::size_t last = image.offset + image.checksumLength - 1;
  if (last >= in.fileSize) return std::nullopt;
  return in.storage[last];
}

std::vector<FieldSpan> LocatedFields(const ExaminedImage& in) {
  std::vector<FieldSpan> spans;
  auto add = [&](const char* key, const char* name, std::size_t offset, std::size_t length, int image,
                 char letter = 0) {
    if (length > 0) spans.push_back(FieldSpan{key, name, offset, length, image, letter});
  };
  if (in.signature) {
    const Decoded& d = in.decoded;
    // The table's fields, each span once; the sign-on lies where the examined image found it.
    for (const FieldRow& row : kFields) {
      if (!row.firstOfSpan() || !d.passed(row.locatedBy)) continue;
      add(row.span, row.spanName, static_cast<std::size_t>(row.offset(d.at)),
          static_cast<std::size_t>(row.bytes(d.at)), 0, row.letter);
    }
    // The byte the encoder restores; the chain's own checksum byte is the same one unless
    // the PCI data structure gives the image another length.
    if (d.passed(DecodeStep::Length) && d.at.bufsize > 0) {
      add("checksum", "checksum byte", static_cast<std::size_t>(d.at.bufsize - 1), 1, 0);
    }
    // The register records, whose values the clocks and the timing word are.
    const auto record = [&](DecodeStep step, int value, const char* key, const char* name) {
      if (d.passed(step))
        add(key, name, static_cast<std::size_t>(value - kRecordValueDelta), kRecordValueDelta, 0);
    };
    record(DecodeStep::CoreClock, d.at.coreClockOffset, "core_record", "core-clock record");
    record(DecodeStep::MemClock, d.at.memClockOffset, "mem_record", "memory-clock record");
    record(DecodeStep::Timing, d.at.timingOffset, "timing_record", "memory-timing record");
    if (in.bmp) add("bmp", "BMP structure", in.bmp->offset, in.bmp->present, 0);
    if (in.pllClocks && !d.at.pllClocks) {
      add("core_pll_record", "core-clock PLL record", in.pllClocks->core.offset, kPllRecordSize, 0);
      if (in.pllClocks->mem) {
        add("mem_pll_record", "memory-clock PLL record", in.pllClocks->mem->offset, kPllRecordSize, 0);
      }
    }
  }
  int number = 0;
  for (const RomImage& image : in.chain.images) {
    ++number;
    add("signature", "signature", image.offset, 2, number);
    if (image.lengthByte) add("length_byte", "length byte", image.offset + 2, 1, number);
    if (image.pciPointer) add("pci_pointer", "PCI data pointer", image.offset + 0x18, 2, number);
    if (image.pci) {
      const std::size_t room = in.fileSize - image.pci->offset;
      add("pci_data", "PCI data structure", image.pci->offset, std::min<std::size_t>(kPciDataMinLength, room),
          number);
    }
    if (ChecksumByte(in, image)) {
      add("checksum", "checksum byte", image.offset + image.checksumLength - 1, 1, number);
    }
  }
  return spans;
}

std::string ShownLabel(std::span<const uint8_t> slot) {
  const std::span<const uint8_t> bytes =
      slot.first(std::min(slot.size(), static_cast<std::size_t>(kBuffSize)));
  // The buffer Open would decode: the slot's bytes, 0xFF past them.
  std::vector<uint8_t> buff(kBuffSize, 0xFF);
  std::copy(bytes.begin(), bytes.end(), buff.begin());
  if (!HasSignature(buff.data())) return ImageLabel(bytes, 0);
  const Decoded d = DecodeImage(ImageBytes(buff.data(), kBuffSize));
  if (!d.passed(DecodeStep::PciData)) return ImageLabel(bytes, 0);
  return LabelText(bytes, d.at.signOnTextOffset, d.at.signOnTextSize);
}

std::string ShownText(const ShownSignOn& signOn, const ImageFields& fields, const FieldRow& row) {
  if (row.str == &ImageFields::signon1) return signOn.line1;
  if (row.str == &ImageFields::signon2) return signOn.line2;
  return row.text(fields);
}

}  // namespace ferrolune
