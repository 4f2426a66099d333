// SPDX-License-Identifier: MIT
// ferrolune-cli on the flashing utility: scan, extract and insert.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/codec.h"
#include "support/bmp_builder.h"
#include "support/cli_runner.h"
#include "support/flasher_builder.h"
#include "support/image_builder.h"

namespace ferrolune::testing {
namespace {

using json = nlohmann::ordered_json;  // keeps the order of the keys
using L = ValidLayout;

// Builds synthetic flasher files in memory, writes them to disk through the CliTest fixture and
// runs the command-line tool on them, judging exit status, output and the bytes left on disk.
// MarkedBuilder makes one image the scan can find, Flasher places such images in filler, and
// TwoImages and OneImage are the two layouts most tests start from. The expected bytes are cut
// from the same buffers with Slice, so the tests hold no binary data of their own. Builders are
// still open to edits when they reach a test, so a test that needs a correct checksum has to call
// fixChecksum after its last change.
constexpr int kFirst = 0x1000;
// Far enough from kFirst that a raw slot of 65,536 bytes taken there ends at 0x11000, well before
// the second image. OneImage uses the same value as the size of its whole file.
constexpr int kSecond = 0x30000;

// An image the scan finds: "VIDEO" at 0x0E, the chooser's label at 0xA2 (a builder, so a
// test can still break it; MarkedValidImage gives the finished bytes).
ImageBuilder MarkedBuilder(uint8_t lengthByte, std::string_view label) {
  ImageBuilder b = ValidBuilder(lengthByte);
  // The zero byte ends the label straight after its last character, at 0xA7 for "FIRST", so that
  // whatever ValidBuilder left behind it cannot run on into the label. The checksum is not
  // refitted here.
  b.put(0x0E, "VIDEO").signOn(label).put(0xA2 + static_cast<int>(label.size()), {0x00});
  return b;
}

// A flasher of `size` bytes of filler with the images' bytes (their length) at the offsets.
std::vector<uint8_t> Flasher(int size, const std::vector<std::pair<int, ImageBuilder>>& images) {
  std::vector<Placed> placed;
  // Each image is cut to the length it declares, so the filler starts right behind it and no
  // unused part of the builder's buffer gets into the flasher.
  for (const auto& [at, image] : images)
    placed.push_back({at, Head(image.bytes(), static_cast<size_t>(image.length()))});
  return FlasherBytes(size, placed);
}

// Two images: 512 bytes at kFirst and 1,024 bytes at kSecond.
std::vector<uint8_t> TwoImages() {
  // The file is 262,244 bytes long: a full 64 KiB fits behind kSecond, with 100 bytes to spare.
  // The byte 0x82 is "é" in code page 437, which lets the scan test see that labels are converted.
  return Flasher(kSecond + 65536 + 100, {{kFirst, MarkedBuilder(0x01, "FIRST").fixChecksum()},
                                         {kSecond, MarkedBuilder(0x02, "Second \x82").fixChecksum()}});
}

std::vector<uint8_t> OneImage() {
  return Flasher(kSecond, {{kFirst, MarkedBuilder(0x01, "ONLY").fixChecksum()}});
}

// There is no bounds check: at + count must not exceed bytes.size(), or the iterators run past the
// end.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, int at, int count) {
  return std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + count);
}

// --- scan --------------------------------------------------------------------------------

TEST_F(CliTest, ScanListsEachImageWithOffsetLengthAndLabel) {
  const std::string flasher = Write("winflash.exe", TwoImages());
  const CliResult r = Run({"scan", "--json", flasher});
  ASSERT_EQ(r.status, 0) << r.err;
  // The index counts from 1 and is the number --image takes. Comparing two ordered_json objects
  // also compares the order of their keys, so a reordered output fails here too.
  EXPECT_EQ(json::parse(r.out), json::parse(R"([{"index": 1, "offset": 4096, "length": 512, "label": "FIRST"},
                            {"index": 2, "offset": 196608, "length": 1024, "label": "Second é"}])"));

  const CliResult text = Run({"scan", flasher});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("FIRST"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Second é"), std::string::npos) << text.out;

  // A TNT2 M64's label is its sign-on where its BMP points, as the window shows it; its
  // bytes at 0xA2 are other data of the BIOS.
  ImageBuilder m64 = testing::M64Builder();
  // The marker has to go in before fixChecksum, because it changes the byte sum.
  m64.put(0x0E, "VIDEO").fixChecksum();
  const CliResult bmp = Run({"scan", "--json", Write("m64.exe", Flasher(kSecond, {{kFirst, m64}}))});
  ASSERT_EQ(bmp.status, 0) << bmp.err;
  // The notes and blocks are the code page 437 glyphs of 0x0D and 0x0A: a line break within the
  // sign-on shows up in the label as visible characters.
  EXPECT_EQ(json::parse(bmp.out)[0]["label"], "RIVA TNT2 M64 VGA BIOS♪◙Version 2.05.20.02.47♪◙");
}

TEST_F(CliTest, ScanRefusesAFileWithoutImages) {
  std::vector<uint8_t> tooShort = OneImage();
  // One byte less than a slot. The image at 0x1000 is still complete in it, so the size alone is
  // what gets the file refused.
  tooShort.resize(65535);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* says;
  } cases[] = {
      {"shorter than one slot", tooShort, "shorter than 65,536 bytes (65,535 bytes read)"},
      {"one byte", {0x4D}, "shorter than 65,536 bytes (1 byte read)"},
      {"empty", {}, "shorter than 65,536 bytes (0 bytes read)"},
      {"no marked image", std::vector<uint8_t>(200000, 0x55), "no image marked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult r = Run({"scan", Write("f.exe", c.bytes)});
    // Status 1 stands for a file that was read but has nothing to offer; the missing file after
    // the loop gives 2, the status of a failed read.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(OneErrorLine(r));
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(Run({"scan", Path("missing.exe")}).status, 2);
}

// --- extract -----------------------------------------------------------------------------

TEST_F(CliTest, ExtractWritesTheChosenImage) {
  const std::vector<uint8_t> two = TwoImages();
  const std::vector<uint8_t> one = OneImage();
  const struct {
    const char* name;
    // A reference, so the two buffers above must outlive the table; the other members hold copies.
    const std::vector<uint8_t>& flasher;
    std::vector<std::string> args;
    std::vector<uint8_t> written;
  } cases[] = {
      {"first of two", two, {"--image", "1"}, Slice(two, kFirst, 512)},
      {"second of two", two, {"--image", "2"}, Slice(two, kSecond, 1024)},
      {"the only one", one, {}, Slice(one, kFirst, 512)},
      {"raw slot", two, {"--image", "1", "--raw"}, Slice(two, kFirst, 65536)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"extract", Write("f.exe", c.flasher), "-o", Path("out.bin")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Comparing whole vectors checks the length as well: 512 or 1,024 bytes for a decoded image,
    // 65,536 for the raw slot, which carries the filler behind the image along.
    EXPECT_EQ(ReadBytes(Path("out.bin")), c.written);
  }
}

TEST_F(CliTest, ExtractRefusesARejectedImageUnlessRaw) {
  // Wiping the first byte of the timing record leaves the marker and the label alone, so the scan
  // still finds the image and the refusal comes from decoding it.
  const std::vector<uint8_t> flasher =
      Flasher(kSecond, {{kFirst, MarkedBuilder(0x01, "BROKEN").put(L::kTiming, {0x00})}});
  const std::string path = Write("f.exe", flasher);
  const CliResult r = Run({"extract", path, "-o", Path("out.bin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(OneErrorLine(r));
  EXPECT_FALSE(std::filesystem::exists(Path("out.bin")));

  // With --raw the slot is copied without needing a valid image, so the same file now succeeds.
  ASSERT_EQ(Run({"extract", path, "--raw", "-o", Path("out.bin")}).status, 0);
  EXPECT_EQ(ReadBytes(Path("out.bin")), Slice(flasher, kFirst, 65536));
}

// --image is required with two images, refused with one, and 1 or 2 only.
TEST_F(CliTest, ImageChoiceRules) {
  // A valid, marked image with a correct checksum, so that insert has nothing but the choice to
  // object to.
  const std::vector<uint8_t> edited = Head(MarkedBuilder(0x01, "NEW").fixChecksum().build(), 512);
  const struct {
    const char* name;
    std::vector<uint8_t> flasher;
    std::vector<std::string> choice;
  } cases[] = {
      {"two images, no choice", TwoImages(), {}},
      {"one image, a choice", OneImage(), {"--image", "1"}},
      {"no third image", TwoImages(), {"--image", "3"}},
      {"not a number", TwoImages(), {"--image", "first"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string flasher = Write("f.exe", c.flasher);
    std::vector<std::string> extract{"extract", flasher, "-o", Path("out.bin")};
    std::vector<std::string> insert{"insert", flasher, Write("new.bin", edited)};
    extract.insert(extract.end(), c.choice.begin(), c.choice.end());
    insert.insert(insert.end(), c.choice.begin(), c.choice.end());
    for (const auto& args : {extract, insert}) {
      SCOPED_TRACE(args[0]);
      const CliResult r = Run(args);
      // A wrong choice counts as a usage error, hence 2 and not the 1 of an image that is refused.
      EXPECT_EQ(r.status, 2);
      EXPECT_TRUE(OneErrorLine(r));
    }
    EXPECT_FALSE(std::filesystem::exists(Path("out.bin")));
    // Checked after both commands have run: a refused insert must leave the flasher as it was
    // written.
    EXPECT_EQ(ReadBytes(flasher), c.flasher);
  }
}

// --- insert ------------------------------------------------------------------------------

TEST_F(CliTest, InsertThenExtractRoundTrips) {
  std::vector<uint8_t> before = TwoImages();
  const std::string flasher = Write("f.exe", before);
  // A new image for the second slot, its checksum wrong: insert restores it.
  ImageBuilder edited = MarkedBuilder(0x02, "EDITED");
  edited.record(Record::CoreClock, L::kCore, 20000).word54(0x4242);
  // Taken before fixChecksum is called on the same builder, which changes it in place; swapping
  // this with the making of `expected` would give insert a file that is already correct.
  const std::vector<uint8_t> file = Head(edited.build(), 1024);
  // Guards the test itself: if the edited bytes happened to sum to 0, the comparison below would
  // pass even if insert restored nothing.
  ASSERT_NE(ByteSum(file.data(), 1024), 0);
  std::vector<uint8_t> expected = Head(edited.fixChecksum().build(), 1024);

  const CliResult r = Run({"insert", flasher, Write("new.bin", file), "--image", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> after = ReadBytes(flasher);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(Slice(after, kSecond, 1024), expected);
  // Every byte outside the replaced range is as it was.
  std::copy(expected.begin(), expected.end(), before.begin() + kSecond);
  // The old flasher, patched by hand with the expected 1,024 bytes, must equal the new one, which
  // covers the first image, the filler and the tail in one comparison.
  EXPECT_EQ(after, before);

  ASSERT_EQ(Run({"extract", flasher, "--image", "2", "-o", Path("back.bin")}).status, 0);
  EXPECT_EQ(ReadBytes(Path("back.bin")), expected);
}

TEST_F(CliTest, InsertRefusesAndChangesNoByte) {
  std::vector<uint8_t> zeroLength = OneImage();
  // The byte at offset 2 of an image counts blocks of 512 bytes. With 0 there is no room at all,
  // so even the 512-byte image is too large.
  zeroLength[kFirst + 2] = 0x00;  // the replaced image declares no length at all
  const std::vector<uint8_t> small = Head(MarkedBuilder(0x01, "NEW").fixChecksum().build(), 512);
  // Two blocks, 1,024 bytes, against the 512 bytes of the first image in TwoImages.
  const std::vector<uint8_t> large = Head(MarkedBuilder(0x02, "NEW").fixChecksum().build(), 1024);
  const struct {
    const char* name;
    std::vector<uint8_t> flasher;
    std::vector<uint8_t> image;
    std::vector<std::string> choice;
    int status;
    const char* says;
  } cases[] = {
      {"larger than the first image", TwoImages(), large, {"--image", "1"}, 1, "larger"},
      {"replaced image of length 0", zeroLength, small, {}, 1, "larger"},
      {"image not understood",
       OneImage(),
       MarkedBuilder(0x01, "X").put(L::kCore, {0}).build(),
       {},
       1,
       "not understood"},
      {"image without signature", OneImage(), std::vector<uint8_t>(512, 0x00), {}, 1, "signature"},
      {"flasher too short", Head(OneImage(), 65535), small, {}, 1, "not understood"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string flasher = Write("f.exe", c.flasher);
    std::vector<std::string> args{"insert", flasher, Write("new.bin", c.image)};
    args.insert(args.end(), c.choice.begin(), c.choice.end());
    const CliResult r = Run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(OneErrorLine(r));
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The entire file is compared, so a write that began before the refusal would show.
    EXPECT_EQ(ReadBytes(flasher), c.flasher);
  }
  // A flasher that cannot be read is status 2, unlike the refusals in the table, which are all 1.
  EXPECT_EQ(Run({"insert", Path("missing.exe"), Write("new.bin", small)}).status, 2);
}

}  // namespace
}  // namespace ferrolune::testing
