// SPDX-License-Identifier: MIT
// The expansion-ROM header and image chain of any bytes: field by field, every odd thing
// noted in a stable code and plain words, and never a read past the bytes given.
#include "core/rom_header.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/codec.h"
#include "core/decode_reason.h"
#include "support/image_builder.h"
#include "support/rom_builder.h"

namespace ferrolune {
namespace {

using testing::ImageBuilder;
using testing::PcirFields;
using testing::RomBuilder;

using Notes = std::vector<std::pair<std::string, std::string>>;  // code, text

// Compares notes by value, in order, so a missing, extra or reordered note fails as surely as a
// wrong word. The offset of a note is dropped here and has to be checked separately where it
// matters.
Notes CodesAndTexts(const std::vector<RomNote>& notes) {
  Notes out;
  for (const RomNote& n : notes) out.emplace_back(n.code, n.text);
  return out;
}

// For a test that cares which notes come out but not how they are worded.
std::vector<std::string> Codes(const std::vector<RomNote>& notes) {
  std::vector<std::string> out;
  for (const RomNote& n : notes) out.push_back(n.code);
  return out;
}

// Taking a vector lets a test pass a braced list of bytes, or a temporary from a builder. The
// temporary is gone once the caller's statement ends, so the tests rely on the returned chain
// holding no view of the bytes.
RomChain Parse(const std::vector<uint8_t>& bytes) { return ParseRomChain(bytes); }

// An x86 image of two blocks, not last, and an EFI image of one block, last, then 512 bytes
// of 0xFF padding.
std::vector<uint8_t> TwoImageRom() {
  // The block count has to agree with where the second image is placed: 2 blocks of 512 bytes are
  // 1,024. Bit 7 of the indicator is clear, so the walk goes on after this image.
  const PcirFields x86{.vendor = 0x10DE,
                       .device = 0x0110,
                       .length = 0x18,
                       .revision = 0,
                       .classCode = 0x030000,
                       .imageBlocks = 2,
                       .codeRevision = 0x0001,
                       .codeType = 0x00,
                       .indicator = 0x00};
  // Length, revision, class code and code type differ from the x86 image's, so a parser that mixed
  // up the two structures would fail the field comparison. One block from 1,024 ends at 1,536, and
  // the 0x80 indicator stops the walk there.
  const PcirFields efi{.vendor = 0x10DE,
                       .device = 0x0110,
                       .length = 0x1C,
                       .revision = 3,
                       .classCode = 0x030001,
                       .imageBlocks = 1,
                       .codeRevision = 0x0002,
                       .codeType = 0x03,
                       .indicator = 0x80};
  return RomBuilder(2048, 0xFF).image(0, x86).image(1024, efi).build();
}

// --- The chain ------------------------------------------------------------------------

TEST(RomChain, TwoImagesEveryFieldRead) {
  const RomChain chain = Parse(TwoImageRom());
  EXPECT_EQ(chain.fileSize, 2048u);
  // Fatal on failure, because the lines below index both images.
  ASSERT_EQ(chain.images.size(), 2u);
  EXPECT_EQ(chain.end, RomChainEnd::LastImage);
  // The end is the first byte after the last image, 1,024 + 512 = 1,536, and not the end of the
  // file.
  EXPECT_EQ(chain.endOffset, 1536u);

  const RomImage& x86 = chain.images[0];
  EXPECT_EQ(x86.offset, 0u);
  EXPECT_EQ(x86.lengthByte, std::optional<uint8_t>(2));
  EXPECT_EQ(x86.headerLength, 1024u);
  EXPECT_EQ(x86.pciPointer, std::optional<uint16_t>(0x1C));
  ASSERT_TRUE(x86.pci.has_value());
  // Comparing the whole structure checks all its fields at once, its offset included.
  EXPECT_EQ(*x86.pci, (PciDataStructure{.offset = 0x1C,
                                        .vendor = 0x10DE,
                                        .device = 0x0110,
                                        .length = 0x18,
                                        .revision = 0,
                                        .classCode = 0x030000,
                                        .imageBlocks = 2,
                                        .codeRevision = 1,
                                        .codeType = 0,
                                        .indicator = 0x00}));
  EXPECT_FALSE(x86.pci->lastImage());
  EXPECT_EQ(x86.length, 1024u);
  EXPECT_TRUE(x86.lengthFromPci);
  EXPECT_EQ(x86.present, 1024u);
  EXPECT_FALSE(x86.cut);
  EXPECT_TRUE(x86.checksumOk());
  // The streamed text is evaluated only if the expectation fails, which means there is a note to
  // index.
  EXPECT_TRUE(x86.notes.empty()) << x86.notes[0].text;

  const RomImage& efi = chain.images[1];
  EXPECT_EQ(efi.offset, 1024u);
  EXPECT_EQ(efi.pciPointer, std::optional<uint16_t>(0x1C));  // relative to the image
  ASSERT_TRUE(efi.pci.has_value());
  // The structure's offset counts from the start of the file, unlike the pointer above: 1,024 +
  // 0x1C. For the first image the two are the same number, so it takes a second image to tell them
  // apart.
  EXPECT_EQ(*efi.pci, (PciDataStructure{.offset = 1024 + 0x1C,
                                        .vendor = 0x10DE,
                                        .device = 0x0110,
                                        .length = 0x1C,
                                        .revision = 3,
                                        .classCode = 0x030001,
                                        .imageBlocks = 1,
                                        .codeRevision = 2,
                                        .codeType = 3,
                                        .indicator = 0x80}));
  EXPECT_TRUE(efi.pci->lastImage());
  EXPECT_EQ(efi.length, 512u);
  EXPECT_TRUE(efi.checksumOk());
  EXPECT_TRUE(efi.notes.empty());

  // The last image ends at 1,536 = 0x600 and the file's last byte is 2,047 = 0x7FF, which leaves
  // 512 bytes of padding.
  EXPECT_EQ(CodesAndTexts(chain.notes),
            (Notes{{"trailing_bytes", "512 bytes after the last image, 0x600 to 0x7FF, all 0xFF"}}));
  // CodesAndTexts leaves the offset out, so it is checked by itself.
  EXPECT_EQ(chain.notes[0].offset, std::optional<std::size_t>(0x600));
}

// The two lengths serve two purposes: the PCI image length moves the walk on, the length byte sets
// how many bytes are summed. Making them differ shows which of them each result comes from.
TEST(RomChain, ChainFollowsThePciLengthOverTheLengthByte) {
  // Length byte 1, PCI image length 2: the next image is at 1024, not 512.
  RomBuilder rom(1536);
  // The checksum is judged over the length byte's 512 bytes.
  rom.header(0, 1).pcir(0x1C, {.imageBlocks = 2, .indicator = 0x00}).checksum(0, 512);
  rom.image(1024, {.codeType = 3, .indicator = 0x80});
  const RomChain chain = Parse(rom.build());
  ASSERT_EQ(chain.images.size(), 2u);
  EXPECT_EQ(chain.images[1].offset, 1024u);
  // Length byte 1 gives 1 * 512 bytes to sum, although the image takes 1,024 bytes of the chain.
  EXPECT_EQ(chain.images[0].checksumLength, 512u);
  EXPECT_TRUE(chain.images[0].checksumOk());
  EXPECT_EQ(CodesAndTexts(chain.images[0].notes),
            (Notes{{"length_mismatch",
                    "the length byte of the image at 0x0 gives 512 bytes, its PCI data "
                    "structure 1,024 bytes; the chain follows the PCI data structure, whose image "
                    "length says where the next image starts, and the checksum is judged over the "
                    "length byte's 512 bytes, which the PC's BIOS sums"}}));
}

TEST(RomChain, BytesAfterTheLastImageInsideItsLengthBytesAreSaidToBe) {
  // PCI image length 1 block, length byte 2: the second block trails the chain but is summed.
  RomBuilder rom(1024);
  // The opposite mismatch: the chain ends after 1 * 512 bytes while the checksum covers 2 * 512.
  // The checksum is made last because it depends on the bytes written before it.
  rom.header(0, 2).pcir(0x1C, {.imageBlocks = 1, .indicator = 0x80}).checksum(0, 1024);
  const RomChain chain = Parse(rom.build());
  ASSERT_EQ(chain.images.size(), 1u);
  EXPECT_TRUE(chain.images[0].checksumOk());
  // The trailing range 0x200 to 0x3FF is exactly the second summed block, so the note adds that
  // the checksum reaches over it; changing those bytes would break the sum.
  EXPECT_EQ(CodesAndTexts(chain.notes),
            (Notes{{"trailing_bytes",
                    "512 bytes after the last image, 0x200 to 0x3FF; its length byte's 1,024 bytes, "
                    "which its checksum covers, reach 0x3FF"}}));
}

TEST(RomChain, LengthByteUsedWhenThePciLengthIsZero) {
  RomBuilder rom(1024);
  // An image length of 0 blocks gives the walk nothing to step by, so length byte 1 supplies 512
  // bytes. The clear indicator lets the walk reach the second image at that offset.
  rom.header(0, 1).pcir(0x1C, {.imageBlocks = 0, .indicator = 0x00}).checksum(0, 512);
  rom.image(512, {});
  const RomChain chain = Parse(rom.build());
  ASSERT_EQ(chain.images.size(), 2u);
  EXPECT_EQ(chain.images[0].length, 512u);
  // Records which of the two lengths was used; the number 512 alone would not show it.
  EXPECT_FALSE(chain.images[0].lengthFromPci);
  EXPECT_EQ(chain.end, RomChainEnd::LastImage);
}

// How each walk ends, and what it says about it.
TEST(RomChain, WalkEnds) {
  // The bytes come from a function, so an image is built when its case runs. Only the chain's own
  // notes are compared here; notes that belong to an image are left to the RomImage tests.
  struct Case {
    std::string name;
    std::function<std::vector<uint8_t>()> bytes;
    std::size_t images;
    RomChainEnd end;
    std::size_t endOffset;
    Notes chainNotes;
  };
  // The offset where a walk ends depends on the reason. With zero length it is the start of the
  // image that has no length; otherwise it is where the next image would start, but never past the
  // file. In the final case the second image would reach 512 + 1,024 = 1,536, so the end is held
  // at 700, and the cut is not a chain note.
  const std::vector<Case> cases = {
      {"zero length: length byte 0 and PCI image length 0",
       [] { return RomBuilder(512).header(0, 0).pcir(0x1C, {.imageBlocks = 0, .indicator = 0}).build(); },
       1,
       RomChainEnd::ZeroLength,
       0,
       {}},
      {"zero length on the second image",
       [] {
         // The first image is sound and not last, so the walk gets to 512. There both lengths are
         // 0 and it must stop rather than look at the same offset again.
         RomBuilder rom(1024);
         rom.image(0, {.indicator = 0x00});
         // The structure is placed by its file offset, hence 512 + 0x1C, while the image's pointer
         // holds just the 0x1C.
         return rom.header(512, 0).pcir(512 + 0x1C, {.imageBlocks = 0, .indicator = 0}).build();
       },
       2,
       RomChainEnd::ZeroLength,
       512,
       {}},
      {"twenty images, none marked last: the walk stops at sixteen",
       [] {
         // Four images more than the limit. Sixteen images of 512 bytes end at 8,192 = 0x2000, the
         // offset named in the note.
         RomBuilder rom(20 * 512);
         for (std::size_t i = 0; i < 20; ++i) rom.image(i * 512, {.indicator = 0x00});
         return rom.build();
       },
       16,
       RomChainEnd::ImageLimit,
       16 * 512,
       {{"image_limit", "stopped after 16 images; the file goes on at 0x2000"}}},
      {"the file ends right after an image not marked last",
       [] { return RomBuilder(512).image(0, {.indicator = 0x00}).build(); },
       1,
       RomChainEnd::EndOfFile,
       512,
       {{"not_marked_last",
         "the file ends after the image at 0x0, but its indicator byte 0x00 does not mark it "
         "as the last image"}}},
      {"no signature where the next image would start",
       [] { return RomBuilder(1024, 0xFF).image(0, {.indicator = 0x00}).build(); },
       1,
       RomChainEnd::NoSignature,
       512,
       {{"no_signature",
         "no 0x55 0xAA signature at 0x200, where the image at 0x0 ends without being marked "
         "as the last image"},
        {"trailing_bytes", "512 bytes after the last image, 0x200 to 0x3FF, all 0xFF"}}},
      {"the last image ends the walk although another follows",
       [] { return RomBuilder(1024).image(0, {}).image(512, {}).build(); },
       1,
       RomChainEnd::LastImage,
       512,
       {{"trailing_bytes", "512 bytes after the last image, 0x200 to 0x3FF"}}},
      {"an image running past the end of the file",
       [] { return RomBuilder(600).image(0, {.indicator = 0}).header(512, 2).resize(700).build(); },
       2,
       RomChainEnd::EndOfFile,
       700,
       {}},
  };
  for (const Case& c : cases) {
    const RomChain chain = Parse(c.bytes());
    EXPECT_EQ(chain.images.size(), c.images) << c.name;
    EXPECT_EQ(chain.end, c.end) << c.name;
    EXPECT_EQ(chain.endOffset, c.endOffset) << c.name;
    // An exact comparison, so cases with an empty list also prove that the chain adds no note.
    EXPECT_EQ(CodesAndTexts(chain.notes), c.chainNotes) << c.name;
  }
}

TEST(RomChain, EndCodesAreStable) {
  // EXPECT_STREQ compares the characters; EXPECT_EQ on C strings would compare their addresses.
  EXPECT_STREQ(RomChainEndCode(RomChainEnd::LastImage), "last_image");
  EXPECT_STREQ(RomChainEndCode(RomChainEnd::NoSignature), "no_signature");
  EXPECT_STREQ(RomChainEndCode(RomChainEnd::ZeroLength), "zero_length");
  EXPECT_STREQ(RomChainEndCode(RomChainEnd::EndOfFile), "end_of_file");
  EXPECT_STREQ(RomChainEndCode(RomChainEnd::ImageLimit), "image_limit");
}

// --- One image's odd things -------------------------------------------------------------

TEST(RomImage, OddThingsAreNoted) {
  struct Case {
    std::string name;
    std::function<std::vector<uint8_t>()> bytes;
    Notes notes;  // of the first image
  };
  // Each image is otherwise in order, so that the listed note is the only one. The pointer past
  // the end, for example, goes with length byte 39: 39 * 512 = 19,968 bytes fit in 20,000, so no
  // truncation is noted as well. The structure at 0x1F0 takes 24 bytes up to 520, past the image's
  // 512 but still within the file.
  const std::vector<Case> cases = {
      {"a vendor other than NVIDIA",
       [] { return RomBuilder(512).image(0, {.vendor = 0x1002, .device = 0x6779}).build(); },
       {{"not_nvidia", "the PCI data structure at 0x1C has vendor 0x1002, not NVIDIA (0x10DE)"}}},
      {"a PCI data structure pointer past the end of the file",
       [] { return RomBuilder(20000).header(0, 39, 0xFFF0).checksum(0, 39 * 512).build(); },
       {{"pci_past_end",
         "PCI data structure pointer 0xFFF0 points past the end of the file (20,000 bytes)"}}},
      {"no \"PCIR\" where the pointer leads",
       [] { return RomBuilder(512).header(0, 1, 0x40).put(0x40, "PCIX").checksum(0, 512).build(); },
       {{"no_pcir",
         "no \"PCIR\" at 0x40, where the PCI data structure pointer 0x40 leads (bytes there: "
         "50 43 49 58)"}}},
      {"a structure not on a 4-byte boundary",
       [] { return RomBuilder(512).header(0, 1, 0x1D).pcir(0x1D, {}).checksum(0, 512).build(); },
       {{"pci_unaligned", "the PCI data structure at 0x1D does not start on a 4-byte boundary"}}},
      {"a structure length below 0x18",
       [] { return RomBuilder(512).image(0, {.length = 0x10}).build(); },
       {{"pci_length_short",
         "the PCI data structure at 0x1C gives its length as 16 bytes, less than the 24 its "
         "fields take"}}},
      {"an unknown code type",
       [] { return RomBuilder(512).image(0, {.codeType = 0x07}).build(); },
       {{"unknown_code_type",
         "the PCI data structure at 0x1C gives code type 0x07, none of x86 PC-AT (0), Open "
         "Firmware (1), HP PA RISC (2) or EFI (3)"}}},
      {"a structure past the image's own end",
       [] { return RomBuilder(1024).header(0, 1, 0x1F0).pcir(0x1F0, {}).checksum(0, 512).build(); },
       {{"pci_outside_image",
         "the PCI data structure at 0x1F0 lies outside the image at 0x0, which is 512 bytes "
         "long"}}},
      {"a bad checksum",
       [] {
         RomBuilder rom(512);
         rom.image(0, {});
         // Raising one byte after the checksum was made moves the sum from 0x00 to 0x01, while the
         // checksum byte itself keeps its 0x04.
         rom[0x100] = static_cast<uint8_t>(rom[0x100] + 1);
         return rom.build();
       },
       {{"checksum_bad",
         "the 512 bytes of the image at 0x0 sum to 0x01, not 0x00 (checksum "
         "byte at 0x1FF is 0x04)"}}},
      {"a length byte that differs from the PCI image length",
       [] { return RomBuilder(512).image(0, {}).put(2, {0x40}).put(0x1FF, {0xC5}).build(); },
       {{"length_mismatch",
         "the length byte of the image at 0x0 gives 32,768 bytes, its PCI data structure 512 "
         "bytes; the chain follows the PCI data structure, whose image length says where the next "
         "image starts, and the checksum is judged over the length byte's 32,768 bytes, which the "
         "PC's BIOS sums"}}},
  };
  // In the last case the length byte goes from 0x01 to 0x40, which adds 63 to the sum. Lowering
  // the checksum byte by 63, from 0x04 to 0xC5 modulo 256, keeps the 512 bytes present summing to
  // 0.
  for (const Case& c : cases) {
    const RomChain chain = Parse(c.bytes());
    ASSERT_FALSE(chain.images.empty()) << c.name;
    EXPECT_EQ(CodesAndTexts(chain.images[0].notes), c.notes) << c.name;
  }
}

TEST(RomImage, SecondImageNotesNameTheirImage) {
  // The second image starts at 512, so 700 - 512 = 188 of its 512 bytes are there. Its pointer
  // 0x100 leads to 0x200 + 0x100 = 768, past the end; read as a file offset, 0x100 would wrongly
  // seem to lie inside.
  RomBuilder rom(700);
  rom.image(0, {.indicator = 0});
  rom.header(512, 1, 0x100);
  const RomChain chain = Parse(rom.build());
  ASSERT_EQ(chain.images.size(), 2u);
  EXPECT_EQ(CodesAndTexts(chain.images[1].notes),
            (Notes{{"pci_past_end",
                    "PCI data structure pointer 0x100 of the image at 0x200 leads to 0x300, and "
                    "points past the end of the file (700 bytes)"},
                   {"image_truncated",
                    "the image at 0x200 runs past the end of the file (700 bytes): it is 512 "
                    "bytes long, 188 present"}}));
  EXPECT_TRUE(chain.images[1].cut);
  EXPECT_FALSE(chain.images[1].checksumOk());
  EXPECT_EQ(chain.images[1].present, 188u);
}

TEST(RomImage, ChecksumIsJudgedOnlyOnAWholeImage) {
  // The bytes present happen to sum to 0, but the image is cut off: no checksum verdict.
  RomBuilder rom(512);
  // Both lengths claim 1,024 bytes and the file has 512. The checksum is made over just those 512
  // to get a sum of 0 that must not count.
  rom.header(0, 2).pcir(0x1C, {.imageBlocks = 2}).checksum(0, 512);
  const RomChain chain = Parse(rom.build());
  ASSERT_EQ(chain.images.size(), 1u);
  EXPECT_EQ(chain.images[0].byteSum, 0);
  EXPECT_TRUE(chain.images[0].cut);
  EXPECT_FALSE(chain.images[0].checksumOk());
}

// --- Empty and short files ---------------------------------------------------------------

TEST(RomChain, EmptyAndShortFiles) {
  // allNotes() gives the chain's notes and the images' notes together, so one list covers files
  // with no image and files with a cut one.
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::size_t images;
    RomChainEnd end;
    Notes notes;  // allNotes()
  };
  // 38 bytes: the signature at 0x1C is whole and 6 more bytes follow. The indicator at 0x15 within
  // the structure is the last byte needed, so 10 of 22 are present.
  std::vector<uint8_t> pcirCut = RomBuilder(0x1C + 10).header(0, 1).put(0x1C, "PCIR").build();
  // 30 bytes leave room for 0x1C and 0x1D alone, so the signature can be neither confirmed nor
  // ruled out. That is noted as a cut, not as a missing "PCIR".
  std::vector<uint8_t> pcirSignatureCut = RomBuilder(0x1E).header(0, 1).put(0x1C, "PC").build();
  // The header needs 26 bytes because the two-byte pointer sits at 0x18. Two bytes hold no length
  // byte, so there is no length to call truncated; a third byte of 0x01 claims 512 bytes and
  // brings the second note.
  const std::vector<Case> cases = {
      {"nothing", {}, 0, RomChainEnd::EndOfFile, {{"empty_file", "the file is empty"}}},
      {"one byte 0x55",
       {0x55},
       0,
       RomChainEnd::NoSignature,
       {{"no_signature", "no 0x55 0xAA signature at 0x0 (the file starts 55, and is only 1 byte long)"}}},
      {"an executable, not a ROM",
       {0x4D, 0x5A, 0x90, 0x00},
       0,
       RomChainEnd::NoSignature,
       {{"no_signature", "no 0x55 0xAA signature at 0x0 (the file starts 4D 5A)"}}},
      {"the signature alone",
       {0x55, 0xAA},
       1,
       RomChainEnd::EndOfFile,
       {{"header_cut",
         "the header of the image at 0x0 is cut off by the end of the file (2 bytes): 2 bytes "
         "of its 26 bytes up to the PCI data structure pointer are present"}}},
      {"signature and length byte",
       {0x55, 0xAA, 0x01},
       1,
       RomChainEnd::EndOfFile,
       {{"header_cut",
         "the header of the image at 0x0 is cut off by the end of the file (3 bytes): 3 bytes "
         "of its 26 bytes up to the PCI data structure pointer are present"},
        {"image_truncated",
         "the image at 0x0 runs past the end of the file (3 bytes): it is 512 bytes long, 3 "
         "present"}}},
      {"the structure cut after its signature",
       pcirCut,
       1,
       RomChainEnd::EndOfFile,
       {{"pci_cut",
         "the PCI data structure at 0x1C is cut off by the end of the file (38 bytes): 10 "
         "bytes of its 22 bytes up to the indicator byte are present"},
        {"image_truncated",
         "the image at 0x0 runs past the end of the file (38 bytes): it is 512 bytes long, 38 "
         "present"}}},
      {"the structure cut inside its signature",
       pcirSignatureCut,
       1,
       RomChainEnd::EndOfFile,
       {{"pci_cut",
         "the file ends 2 bytes into the PCI data structure at 0x1C, before its \"PCIR\" "
         "signature is complete"},
        {"image_truncated",
         "the image at 0x0 runs past the end of the file (30 bytes): it is 512 bytes long, 30 "
         "present"}}},
  };
  for (const Case& c : cases) {
    const RomChain chain = Parse(c.bytes);
    EXPECT_EQ(chain.fileSize, c.bytes.size()) << c.name;
    EXPECT_EQ(chain.images.size(), c.images) << c.name;
    EXPECT_EQ(chain.end, c.end) << c.name;
    EXPECT_EQ(CodesAndTexts(chain.allNotes()), c.notes) << c.name;
  }
}

TEST(RomChain, SignatureAloneHasNoLengthAndCountsWhatIsThere) {
  const RomChain chain = Parse({0x55, 0xAA});
  ASSERT_EQ(chain.images.size(), 1u);
  // An absent value keeps a byte that was not there apart from a byte that was 0.
  EXPECT_FALSE(chain.images[0].lengthByte.has_value());
  EXPECT_FALSE(chain.images[0].pciPointer.has_value());
  EXPECT_EQ(chain.images[0].present, 2u);
  EXPECT_TRUE(chain.images[0].cut);
}

// --- Never out of bounds --------------------------------------------------------------

// What holds for any input: nothing reported lies past the bytes given.
void ExpectWithinFile(const RomChain& chain, std::size_t size, const std::string& name) {
  EXPECT_EQ(chain.fileSize, size) << name;
  EXPECT_LE(chain.images.size(), kRomChainMaxImages) << name;
  // The end may equal the size, when the walk stops right at the end of the file; an image, in
  // contrast, must start before it.
  EXPECT_LE(chain.endOffset, size) << name;
  std::size_t previous = 0;
  for (const RomImage& image : chain.images) {
    EXPECT_LT(image.offset, size) << name;
    EXPECT_GE(image.offset, previous) << name;
    // The + 1 makes the next comparison strict: two images at the same offset fail, so the walk is
    // shown to move forward. Starting from 0 still lets the first image begin at 0.
    previous = image.offset + 1;
    EXPECT_LE(image.present, size - image.offset) << name;
    // Only an image marked as cut may claim a length that goes beyond the file.
    if (!image.cut) {
      EXPECT_LE(image.offset + image.length, size) << name;
    }
    // A structure is reported only if its fields lie wholly inside the file; otherwise the
    // optional stays empty.
    if (image.pci) {
      EXPECT_LE(image.pci->offset + kPciDataFieldsSize, size) << name;
    }
  }
  for (const RomNote& note : chain.allNotes()) {
    EXPECT_FALSE(note.code.empty()) << name;
    EXPECT_FALSE(note.text.empty()) << name;
  }
}

TEST(RomChain, EveryPrefixOfAChainStaysInsideItsBytes) {
  const std::vector<uint8_t> full = TwoImageRom();
  const RomChain whole = Parse(full);
  // Both ends count: 0 is the empty file and full.size() the whole ROM.
  for (std::size_t n = 0; n <= full.size(); ++n) {
    // A copy of exactly n bytes, so a sanitizer build sees any read past them.
    const std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<long>(n));
    const RomChain chain = Parse(prefix);
    const std::string name = "prefix of " + std::to_string(n) + " bytes";
    ExpectWithinFile(chain, n, name);
    // From 1,536 bytes on, both images are complete and only padding is missing. The images must
    // then equal the whole ROM's, while the file size and the trailing-bytes note still vary, so
    // the chains are not compared as a whole.
    if (n >= 1536) {
      EXPECT_EQ(chain.images, whole.images) << name;
      EXPECT_EQ(chain.end, RomChainEnd::LastImage) << name;
    }
  }
}

TEST(RomChain, EveryPointerValueStaysInsideTheBytes) {
  // A "PCIR" at every place the pointer may lead, and pointers beyond the file.
  for (uint32_t pointer = 0; pointer <= 0x240; ++pointer) {
    RomBuilder rom(0x220, 0xA5);
    rom.header(0, 1, static_cast<uint16_t>(pointer));
    // Below 0x1A the text would overwrite the header, the pointer included. The highest place,
    // 0x21C, puts the signature in the file's last four bytes, with the fields after it beyond the
    // end.
    if (pointer >= 0x1A && pointer + 4 <= rom.size()) rom.put(pointer, "PCIR");
    const std::vector<uint8_t> bytes = rom.build();
    ExpectWithinFile(Parse(bytes), bytes.size(), "pointer " + std::to_string(pointer));
  }
}

// --- A RIVA TNT-style image ------------------------------------------------------------

TEST(RomChain, TntStyleImageReadsWhileItsRecordsLieOutsideTheDecodersWindow) {
  // A 32 KiB RIVA TNT image whose register records all lie past 0x3FF.
  ImageBuilder b(0x40);
  b.signature().u16(0x18, 0x1C).pci(0x1C, 0x0020);
  // The offsets are those within the structure at 0x1C. The class code is stored low byte first,
  // so 00 00 03 reads as 0x030000, and 0x40 blocks of 512 bytes make 32,768.
  b.u16(0x1C + 0x0A, 0x18).put(0x1C + 0x0D, {0x00, 0x00, 0x03}).u16(0x1C + 0x10, 0x40);
  b.put(0x1C + 0x15, {0x80});
  // The records at 0x4A10 and up lie inside the 32 KiB image and change its sum, so the checksum
  // is fixed after them.
  b.record(Record::CoreClock, 0x4A10, 9000)
      .record(Record::MemClock, 0x4A20, 11000)
      .record(Record::Timing, 0x4A30, 0x12345678)
      .fixChecksum();

  const RomChain chain = ParseRomChain(b.bytes());
  ASSERT_EQ(chain.images.size(), 1u);
  const RomImage& image = chain.images[0];
  ASSERT_TRUE(image.pci.has_value());
  EXPECT_EQ(image.pci->device, 0x0020);
  EXPECT_EQ(image.pci->classCode, 0x030000u);
  EXPECT_EQ(image.length, 32768u);
  EXPECT_TRUE(image.checksumOk());
  EXPECT_TRUE(image.notes.empty());
  // The builder's buffer goes on after the 32 KiB image, so this one note is expected.
  EXPECT_EQ(Codes(chain.notes), std::vector<std::string>{"trailing_bytes"});

  // The same bytes go to the decoder: a header that reads without a note does not mean that the
  // clock records are found.
  const Decoded decoded = DecodeImage(b.image());
  ASSERT_EQ(decoded.result, DecodeResult::NoCoreClock);
  // The span has a fixed extent, so the count passed must be exactly kBuffSize.
  const DecodeReason reason =
      ExplainDecode(std::span<const uint8_t, kBuffSize>(b.bytes().data(), kBuffSize), decoded);
  EXPECT_EQ(reason.code, "no_core_clock");
  // The range is written with an en dash in UTF-8, not a hyphen, and the comparison is byte for
  // byte.
  EXPECT_EQ(reason.detail, "core-clock record found at 0x4A10, outside the searched 0x80–0x3FF");
}

TEST(CodeType, Names) {
  const std::vector<std::pair<uint8_t, std::string>> cases = {
      {0x00, "x86 PC-AT"}, {0x01, "Open Firmware"}, {0x02, "HP PA RISC"},
      {0x03, "EFI"},       {0x04, "type 0x04"},     {0xFF, "type 0xFF"},
  };
  // A uint8_t would be printed as a character; int{type} shows its number.
  for (const auto& [type, text] : cases) EXPECT_EQ(CodeTypeText(type), text) << int{type};
}

}  // namespace
}  // namespace ferrolune
