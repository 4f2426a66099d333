// SPDX-License-Identifier: MIT
// Precise reasons for a rejected image: the rule that failed, where the search looked and,
// when the thing looked for is elsewhere in the buffer, where it is.
#include "core/decode_reason.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/image_builder.h"

namespace ferrolune {
namespace {

using testing::ImageBuilder;
using testing::ValidBuilder;
using L = testing::ValidLayout;

// Builds images that each break a decoding rule, and compares the explanation with the expected
// code, texts and offsets. DecodeImage runs first, since ExplainDecode needs its result along with
// the buffer; ExplainMissingSignature needs the buffer alone. Both explanations get all kBuffSize
// bytes, even when the length byte declares a shorter image, so they can report things lying past
// its end. The detail texts are compared word for word, so a change of wording must be made here
// too.
std::span<const uint8_t, kBuffSize> Buffer(const ImageBuilder& b) {
  // The span does not own the bytes, so callers keep the builder in a local variable while they
  // use it.
  return std::span<const uint8_t, kBuffSize>(b.bytes().data(), kBuffSize);
}

// A 32 KiB image with a PCI data structure but without the records, for the record cases.
ImageBuilder WithoutRecords(uint8_t lengthByte = 0x40, uint16_t device = 0x0028) {
  ImageBuilder b(lengthByte);
  // With the signature and this structure in place, decoding gets as far as the records and fails
  // at the first one a case leaves out.
  b.signature().pci(0x60, device);
  return b;
}

// The three offsets use -1 for "none". The search bounds are both inclusive, and foundAt is set
// only for a full match outside them, not for a near miss or another vendor's structure.
struct Case {
  std::string name;
  std::function<ImageBuilder()> image;
  DecodeResult result;  // what the decoder says; checked so that each case is what it claims
  std::string code;
  std::string detail;
  int searchFirst;
  int searchLast;
  int foundAt;
};

TEST(DecodeReason, ExplainsEachRejection) {
  // The cases follow the decoder's order of checks: length, PCI data, core clock, memory clock,
  // timing. The length byte counts units of 512 bytes, so 0x80 gives exactly 65,536 and 0x81 is
  // the first value above the limit.
  const std::vector<Case> cases = {
      {"length byte 0x90", [] { return ValidBuilder(0x90); }, DecodeResult::LengthTooLarge,
       "length_too_large", "length byte 0x90 means 73,728 bytes, above 65,536", -1, -1, -1},
      {"length byte 0x81, the smallest too large", [] { return ValidBuilder(0x81); },
       DecodeResult::LengthTooLarge, "length_too_large", "length byte 0x81 means 66,048 bytes, above 65,536",
       -1, -1, -1},
      {"another vendor's PCI data structure",
       [] {
         // 0x40 means 32,768 bytes; minus 256 that is 0x7F00, so the last offset searched is
         // 0x7EFF.
         ImageBuilder b(0x40);
         b.signature().pci(0x2C8, 0x0028, 0x12D2);
         return b;
       },
       DecodeResult::NoPciData, "no_nvidia_pci", "PCI data structure at 0x2C8 has vendor 0x12D2, not 0x10DE",
       0, 0x7EFF, -1},
      {"two other vendors, then NVIDIA's in the last 256 bytes",
       [] {
         ImageBuilder b(0x40);
         // Only the first foreign structure is described; the one at 0x400 is just counted as "1
         // more". The match at 0x7F40 lies past the window and becomes foundAt.
         b.signature().pci(0x2C8, 0x0028, 0x12D2).pci(0x400, 0x0028, 0x1002).pci(0x7F40, 0x0028);
         return b;
       },
       DecodeResult::NoPciData, "no_nvidia_pci",
       "PCI data structure at 0x2C8 has vendor 0x12D2, not 0x10DE; 1 more \"PCIR\" below "
       "0x7F00, none with vendor 0x10DE; \"PCIR\" with vendor 0x10DE found at 0x7F40, not "
       "below 0x7F00 (image length 32,768 minus 256)",
       0, 0x7EFF, 0x7F40},
      {"NVIDIA's structure in the last 256 bytes",
       [] {
         ImageBuilder b(0x40);
         // 0x7F00 is the first offset outside the window, which pins the limit as exclusive.
         b.signature().pci(0x7F00, 0x0028);
         return b;
       },
       DecodeResult::NoPciData, "no_nvidia_pci",
       "\"PCIR\" with vendor 0x10DE found at 0x7F00, not below 0x7F00 (image length 32,768 "
       "minus 256)",
       0, 0x7EFF, 0x7F00},
      {"NVIDIA's structure past a 512-byte image",
       [] {
         // 512 minus 256 leaves 0x00 to 0xFF to search. The structure at 0x300 is even past the
         // image's end at 0x200, but still inside the buffer.
         ImageBuilder b(0x01);
         b.signature().pci(0x300, 0x0028);
         return b;
       },
       DecodeResult::NoPciData, "no_nvidia_pci",
       "\"PCIR\" with vendor 0x10DE found at 0x300, not below 0x100 (image length 512 minus "
       "256)",
       0, 0xFF, 0x300},
      {"no \"PCIR\" anywhere", [] { return ImageBuilder(0x40).signature(); }, DecodeResult::NoPciData,
       "no_nvidia_pci", "no \"PCIR\" below 0x7F00 (image length 32,768 minus 256)", 0, 0x7EFF, -1},
      {"only another vendor's \"PCIR\", past the window",
       [] {
         // 0x180 is inside the image but past the window. With the wrong vendor it is mentioned in
         // the detail only, and foundAt stays -1.
         ImageBuilder b(0x01);
         b.signature().pci(0x180, 0x0028, 0x1002);
         return b;
       },
       DecodeResult::NoPciData, "no_nvidia_pci",
       "no \"PCIR\" below 0x100 (image length 512 minus 256); the first one past it, at 0x180, "
       "has vendor 0x1002",
       0, 0xFF, -1},
      {"length byte 0x00",
       [] {
         // Zero minus 256 is negative, so there is no window and both bounds are -1, although the
         // structure at 0x60 is still reported.
         ImageBuilder b(0x00);
         b.signature().pci(0x60, 0x0028);
         return b;
       },
       DecodeResult::NoPciData, "no_nvidia_pci",
       "length byte 0x00 means 0 bytes, which leaves nothing to search: the PCI data structure "
       "is looked for below the image length minus 256; a \"PCIR\" with vendor 0x10DE is at "
       "0x60",
       -1, -1, 0x60},
      {"RIVA TNT-style: memory-clock record past 0x3FF",
       [] {
         ImageBuilder b = WithoutRecords(0x40, 0x0020);
         // The core-clock record is inside the window, so the memory clock is the first check to
         // fail.
         b.record(Record::CoreClock, 0x100, 9000).record(Record::MemClock, 0x7C4B, 11000);
         return b;
       },
       DecodeResult::NoMemClock, "no_mem_clock",
       "memory-clock record found at 0x7C4B, outside the searched 0x80–0x3FF", 0x80, 0x3FF, 0x7C4B},
      {"core-clock record one byte before the window",
       [] { return WithoutRecords().record(Record::CoreClock, 0x7F, 9000); }, DecodeResult::NoCoreClock,
       "no_core_clock", "core-clock record found at 0x7F, outside the searched 0x80–0x3FF", 0x80, 0x3FF,
       0x7F},
      {"core-clock record beyond a 512-byte image",
       [] {
         // The record window does not shrink with the image: it still ends at 0x3FF when the image
         // ends at 0x200. The record at 0x500 is past both, and the detail says so.
         ImageBuilder b(0x01);
         b.signature().pci(0x60, 0x0028).record(Record::CoreClock, 0x500, 9000);
         return b;
       },
       DecodeResult::NoCoreClock, "no_core_clock",
       "core-clock record found at 0x500, outside the searched 0x80–0x3FF (and past the "
       "image's end at 0x200)",
       0x80, 0x3FF, 0x500},
      {"no core-clock record, but its first four bytes with 0x01 after them",
       [] {
         // Four of the five pattern bytes match. That earns a remark in the detail but is not a
         // find, so foundAt is -1.
         return WithoutRecords().put(0x120, {0x79, 0x00, 0x05, 0x68, 0x01});
       },
       DecodeResult::NoCoreClock, "no_core_clock",
       "no core-clock record (bytes 79 00 05 68 00) in the searched 0x80–0x3FF or anywhere "
       "else in the 65,536 bytes; at 0x120 the bytes 79 00 05 68 are followed by 0x01, not "
       "0x00",
       0x80, 0x3FF, -1},
      {"no timing record at all",
       [] {
         // Both clock records must be present, or decoding would stop before it looks for the
         // timing.
         return WithoutRecords().record(Record::CoreClock, 0x140, 9000).record(Record::MemClock, 0x150, 9000);
       },
       DecodeResult::NoTiming, "no_timing",
       "no memory-timing record (bytes 7A 04 02 10 00) in the searched 0x80–0x3FF or anywhere "
       "else in the 65,536 bytes",
       0x80, 0x3FF, -1},
  };
  for (const Case& c : cases) {
    const ImageBuilder b = c.image();
    const Decoded decoded = DecodeImage(b.image());
    // A different result would make every comparison below meaningless, so the test ends here.
    ASSERT_EQ(decoded.result, c.result) << c.name;
    const DecodeReason reason = ExplainDecode(Buffer(b), decoded);
    EXPECT_EQ(reason.code, c.code) << c.name;
    EXPECT_EQ(reason.brief, DecodeReasonText(decoded.result)) << c.name;
    EXPECT_EQ(reason.detail, c.detail) << c.name;
    EXPECT_EQ(reason.searchFirst, c.searchFirst) << c.name;
    EXPECT_EQ(reason.searchLast, c.searchLast) << c.name;
    EXPECT_EQ(reason.foundAt, c.foundAt) << c.name;
  }
}

TEST(DecodeReason, AnUnderstoodImageHasNoReason) {
  const ImageBuilder b = ValidBuilder();
  const DecodeReason reason = ExplainDecode(Buffer(b), DecodeImage(b.image()));
  // Comparing whole objects shows that every field except the code keeps its default.
  DecodeReason understood;
  understood.code = "understood";
  EXPECT_EQ(reason, understood);
}

TEST(DecodeReason, MissingSignature) {
  struct SignatureCase {
    std::string name;
    std::function<ImageBuilder()> image;
    std::string detail;
    int foundAt;
  };
  const std::vector<SignatureCase> cases = {
      {"an executable header, a signature further on",
       [] {
         ImageBuilder b(0x01);
         // The first put replaces the start of the image; the second places a signature just past
         // the end of the 512-byte image, where it must still be found.
         return b.put(0, {0x4D, 0x5A}).put(0x200, {0x55, 0xAA});
       },
       "no 0x55 0xAA signature at offset 0: the image starts 0x4D 0x5A; the first 0x55 0xAA "
       "is at 0x200",
       0x200},
      {"the two bytes swapped, nothing further on",
       [] {
         // The 0x55 at offset 1 is followed by the length byte 0x01, so the swapped pair does not
         // form a signature one byte later.
         return ImageBuilder(0x01, 0x00, 0x00).put(0, {0xAA, 0x55});
       },
       "no 0x55 0xAA signature at offset 0: the image starts 0xAA 0x55", -1},
      {"a signature in the very last two bytes",
       [] {
         // The last offset where two bytes still fit, 0xFFFE; a search that stopped one position
         // early would miss it.
         return ImageBuilder(0x01, 0x00, 0x00).put(kBuffSize - 2, {0x55, 0xAA});
       },
       "no 0x55 0xAA signature at offset 0: the image starts 0x00 0x00; the first 0x55 0xAA "
       "is at 0xFFFE",
       0xFFFE},
  };
  for (const SignatureCase& c : cases) {
    const ImageBuilder b = c.image();
    // Confirms the precondition: the explanation is meant for images whose signature check fails.
    ASSERT_FALSE(HasSignature(b.bytes().data())) << c.name;
    const DecodeReason reason = ExplainMissingSignature(Buffer(b));
    EXPECT_EQ(reason.code, "no_signature") << c.name;
    EXPECT_EQ(reason.brief, "no 0x55 0xAA signature at offset 0") << c.name;
    EXPECT_EQ(reason.detail, c.detail) << c.name;
    EXPECT_EQ(reason.foundAt, c.foundAt) << c.name;
  }
}

}  // namespace
}  // namespace ferrolune
