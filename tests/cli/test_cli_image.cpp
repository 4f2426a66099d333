// SPDX-License-Identifier: MIT
// ferrolune-cli on image files and the adapter ROM: info, set, capture, and the usage rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/codec.h"
#include "support/cli_runner.h"
#include "support/flasher_builder.h"
#include "support/image_builder.h"

namespace ferrolune::testing {
namespace {

using json = nlohmann::ordered_json;  // keeps the order of the keys
using L = ValidLayout;

// What the window would hold after decoding `buff`, applying `edit` and encoding: the first
// bufsize bytes of the buffer.
std::vector<uint8_t> EncodedLikeTheWindow(std::vector<uint8_t> buff,
                                          const std::function<void(ImageFields&)>& edit) {
  // Both views take kBuffSize as their length instead of buff.size(), so the vector passed in must
  // hold at least that many bytes. It is taken by value, so encoding into it leaves the caller's
  // input untouched.
  const Decoded d = DecodeImage(ferrolune::ImageBytes(buff.data(), ferrolune::kBuffSize));
  ImageFields values = d.fields;
  edit(values);
  // Encoding writes at the offsets found by the decode above, so the decode has to come first and
  // on the unedited bytes. An edit changes values only, not where they are stored.
  EncodeImage(ferrolune::MutableImageBytes(buff.data(), ferrolune::kBuffSize), d.at, values);
  // The length comes from the decoded image, not from the vector: an image of two 512-byte blocks
  // returns 1,024 bytes however large the buffer is.
  return Head(buff, static_cast<size_t>(d.at.bufsize));
}

// --- info --------------------------------------------------------------------------------

TEST_F(CliTest, InfoJsonHasEveryKeyWithTheDecodedValues) {
  // The file is cut to the one 512-byte block the image declares, so the declared length and the
  // size on disk agree.
  const std::string file = Write("rom.bin", Head(ValidImage(), 512));
  const CliResult r = Run({"info", "--json", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const json j = json::parse(r.out);

  // The keys are compared as a vector, so a new, missing or moved key fails the test. This needs
  // the ordered_json alias: the default json type sorts its keys and would hide their order.
  std::vector<std::string> keys;
  for (const auto& item : j.items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "file",    "accepted",    "reason",      "length",      "checksum_ok",   "version", "text38",
                "word54",  "word56",      "device",      "signon",      "core_mhz",      "mem_mhz", "timing",
                "offsets", "file_length", "warnings",    "reason_code", "reason_detail", "pci",     "images",
                "chain",   "bmp",         "signon_from", "unverified",  "pll_clocks"}));
  EXPECT_EQ(j["file"], file);
  EXPECT_EQ(j["accepted"], true);
  EXPECT_TRUE(j["reason"].is_null());
  EXPECT_EQ(j["length"], 512);
  EXPECT_EQ(j["checksum_ok"], true);
  EXPECT_EQ(j["version"], "2.05.11.20");
  EXPECT_EQ(j["text38"], "NV-TEST1");
  EXPECT_EQ(j["word54"], 0x1234);
  EXPECT_EQ(j["word56"], 0xABCD);
  // Only the low byte of the PCI device ID is reported, which is why the mask is applied to the
  // builder's constant.
  EXPECT_EQ(j["device"], L::kDevice & 0xFF);
  EXPECT_EQ(j["signon"], json::array({"ABC VGA BIOS", "Version 1.0"}));
  // The type is checked first because get<double>() would also convert an integer without
  // complaint.
  ASSERT_TRUE(j["core_mhz"].is_number_float());
  EXPECT_DOUBLE_EQ(j["core_mhz"].get<double>(), 143.17);
  EXPECT_DOUBLE_EQ(j["mem_mhz"].get<double>(), 90.0);
  EXPECT_EQ(j["timing"], json::array({1, 0, 7, 6, 5, 4, 3, 2, 1}));
  // The device ID lies 6 bytes into the PCI data structure, after the 4-byte "PCIR" and the 2-byte
  // vendor ID. The core, memory and timing values each begin 5 bytes into their record.
  EXPECT_EQ(j["offsets"], (json{{"device", L::kPci + 6},
                                {"signon", 0xA2},
                                {"core", L::kCore + 5},
                                {"mem", L::kMem + 5},
                                {"timing", L::kTiming + 5}}));
  // An accepted image has no reason; its header is there (this one points at offset 0,
  // where no "PCIR" stands).
  EXPECT_TRUE(j["reason_code"].is_null());
  EXPECT_TRUE(j["reason_detail"].is_null());
  EXPECT_TRUE(j["pci"].is_null());
  // This has to be an ASSERT: the lines below index images[0], which must exist before it is read.
  ASSERT_EQ(j["images"].size(), 1u);
  EXPECT_EQ(j["images"][0]["length"], 512);
  EXPECT_EQ(j["images"][0]["checksum_ok"], true);
  EXPECT_EQ(j["chain"]["bytes"], 512);
  // No BMP: the sign-on is the fixed field's, and nothing is unverified in an accepted image.
  EXPECT_TRUE(j["bmp"].is_null());
  EXPECT_EQ(j["signon_from"], "fixed");
  EXPECT_EQ(j["unverified"], json::array());
  EXPECT_TRUE(j["pll_clocks"].is_null());
}

// In code page 437, 0x82 is é, 0xC9 0xCD 0xBB draw ╔═╗ and 0x9C is £. The expected strings are the
// same characters in UTF-8.
TEST_F(CliTest, InfoDecodesTextsFromCodePage437AndReportsAWrongChecksum) {
  ImageBuilder b = ValidBuilder();
  // The explicit length 8 keeps the four zero bytes in the view; built from the pointer alone it
  // would end at the first of them. In the sign-on, "\x9C" and "5" are separate literals because a
  // hex escape takes in every hex digit that follows it.
  b.text38(std::string_view("Caf\x82\0\0\0\0", 8))
      .signOn(
          "\xC9\xCD\xBB \x9C"
          "5\r\nok\r\n");
  // The checksum is made right before the flip, so the changed bit at 0x1F0, inside the 512-byte
  // image, is the one reason the sum is off.
  std::vector<uint8_t> image = b.fixChecksum().build();
  image[0x1F0] ^= 1;  // the checksum no longer holds, which does not stop the decode
  const CliResult r = Run({"info", "--json", Write("rom.bin", image)});
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  EXPECT_EQ(j["text38"], "Café");
  EXPECT_EQ(j["signon"], json::array({"╔═╗ £5", "ok"}));
  EXPECT_EQ(j["checksum_ok"], false);

  // This reads the same damaged file as text. The bare name works because Run resolves relative
  // names in the directory that Write fills.
  const CliResult text = Run({"info", "rom.bin"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("Café"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("143.17 MHz"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("wrong"), std::string::npos) << text.out;
}

// A rejected image is exit 1 with its reason; exactly what the decoder reached is filled in.
TEST_F(CliTest, InfoOnARejectedImageNullsWhatTheDecoderDidNotReach) {
  // These lists follow the decoder's stages: the length gives the checksum and the two words, and
  // finding the PCI data adds the version, texts and device. The clocks and timing are in neither
  // list, so a rejected image reports them as null even when the offsets of their records were
  // found, as in the "no timing" case.
  const std::vector<std::string> sized = {"length", "checksum_ok", "word54", "word56"};
  const std::vector<std::string> located = {"length",  "checksum_ok", "word54", "word56",
                                            "version", "text38",      "device", "signon"};
  // The cases run from the earliest rejection to the latest, and each fills in at least as much as
  // the one before. Byte 2 counts 512-byte blocks, so 0x81 declares 129 of them, 66,048 bytes,
  // which is more than the 65,536 allowed.
  const struct {
    const char* name;
    ImageBuilder image;
    std::string reason;
    std::vector<std::string> present;
    std::vector<std::string> offsets;
  } cases[] = {
      {"no signature", ValidBuilder().put(0, {0xAA, 0x55}), "signature", {}, {}},
      {"length above 64 KiB",
       ValidBuilder().put(2, {0x81}),
       DecodeReasonText(DecodeResult::LengthTooLarge),
       {},
       {}},
      {"other vendor",
       ValidBuilder().pci(L::kPci, L::kDevice, 0x1002),
       DecodeReasonText(DecodeResult::NoPciData),
       sized,
       {}},
      {"no core clock",
       ValidBuilder().put(L::kCore, {0x00}),
       DecodeReasonText(DecodeResult::NoCoreClock),
       located,
       {"device", "signon"}},
      {"no memory clock",
       ValidBuilder().put(L::kMem, {0x00}),
       DecodeReasonText(DecodeResult::NoMemClock),
       located,
       {"device", "signon", "core"}},
      {"no timing",
       ValidBuilder().put(L::kTiming, {0x00}),
       DecodeReasonText(DecodeResult::NoTiming),
       located,
       {"device", "signon", "core", "mem"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult r = Run({"info", "--json", Write("rom.bin", c.image.bytes())});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(OneErrorLine(r));
    const json j = json::parse(r.out);
    EXPECT_EQ(j["accepted"], false);
    // The expected reason is searched for, not compared whole, since the printed reason may say
    // more around it.
    EXPECT_NE(j["reason"].get<std::string>().find(c.reason), std::string::npos) << j["reason"];
    for (const char* key : {"length", "checksum_ok", "version", "text38", "word54", "word56", "device",
                            "signon", "core_mhz", "mem_mhz", "timing"}) {
      // Presence is compared in both directions: a key filled in that the decoder did not reach
      // fails just as a missing one does.
      const bool expected = std::find(c.present.begin(), c.present.end(), key) != c.present.end();
      EXPECT_EQ(!j[key].is_null(), expected) << key;
    }
    for (const char* key : {"device", "signon", "core", "mem", "timing"}) {
      const bool expected = std::find(c.offsets.begin(), c.offsets.end(), key) != c.offsets.end();
      EXPECT_EQ(!j["offsets"][key].is_null(), expected) << "offsets." << key;
    }
  }
  // The words at 0x54 and 0x56 of a 3-byte file would be the 0xFF filler: they are not
  // given, and the reason names the file's length.
  const std::string three = Write("three.rom", std::vector<uint8_t>{0x55, 0xAA, 0x10});
  // The third byte, 0x10, declares 16 blocks of 512, hence the length of 8,192 although the file
  // has 3 bytes. The search limit in the message is 8,192 - 256 = 7,936, or 0x1F00.
  const json j = json::parse(Run({"info", "--json", three}).out);
  EXPECT_EQ(j["length"], 8192);
  EXPECT_TRUE(j["word54"].is_null());
  EXPECT_TRUE(j["word56"].is_null());
  EXPECT_EQ(j["reason_detail"],
            "no \"PCIR\" below 0x1F00 (image length 8,192 minus 256): the file is only 3 bytes long");
  // The text form leaves the two word lines out altogether where the JSON form gives null.
  const std::string text = Run({"info", three}).out;
  EXPECT_EQ(text.find("Word at"), std::string::npos) << text;
}

TEST_F(CliTest, InfoOnSeveralFilesGivesAnArrayAndTheWorstStatus) {
  const std::string good = Write("good.bin", ValidImage());
  const std::string bad = Write("bad.bin", ValidBuilder().put(L::kCore, {0x00}).build());
  // In the last row the unreadable file stands between a rejected and an accepted one, so taking
  // the status of the first file (1) or of the last (0) would fail. The largest status has to win.
  const struct {
    std::vector<std::string> files;
    int status;
  } cases[] = {
      {{good, good}, 0},
      {{good, bad}, 1},
      {{bad, Path("missing.bin"), good}, 2},  // an unreadable file is an I/O error
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"info", "--json"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const CliResult r = Run(args);
    EXPECT_EQ(r.status, c.status);
    const json j = json::parse(r.out);
    ASSERT_TRUE(j.is_array());
    // The sizes must match before the loop indexes the array. The unreadable file has an entry
    // too, in its place in the argument order and with accepted false.
    ASSERT_EQ(j.size(), c.files.size());
    for (size_t i = 0; i < c.files.size(); ++i) {
      EXPECT_EQ(j[i]["file"], c.files[i]);
      EXPECT_EQ(j[i]["accepted"], c.files[i] == good);
    }
  }
}

TEST_F(CliTest, InfoReadsAFileAsTheWindowsOpenDoes) {
  // A file shorter than its declared length decodes over 0xFF; one longer than 64 KiB is
  // read up to 64 KiB; an empty file has no signature.
  std::vector<uint8_t> longFile = ValidImage();
  // At 100,000 bytes the file is well over the 65,536 that are read, so the tail has to be ignored
  // instead of making the file an error.
  longFile.resize(100000, 0x00);
  // The short file has 600 bytes of an image that declares two blocks, 1,024 bytes, so its last
  // 424 bytes are read as filler. The checksum need not hold for a status of 0.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int status;
  } cases[] = {
      {"short", Head(ValidImage(0x02), 600), 0},
      {"long", longFile, 0},
      {"empty", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run({"info", Write("f.bin", c.bytes)}).status, c.status);
  }
}

// --- set ---------------------------------------------------------------------------------

TEST_F(CliTest, SetWritesWhatTheEncoderWritesForTheSameEdits) {
  // Two blocks long, the whole buffer in the file and a wrong checksum: the output is the
  // encoded image, exactly bufsize bytes, with the checksum restored.
  const std::vector<uint8_t> input = ValidBuilder(0x02).build();
  // Each row pairs command-line arguments with the same change made directly on the fields, so the
  // tool's parsing is checked against the encoder. The values sit at their limits: 655.35 is the
  // highest clock accepted, 65535 fills a word, and é must reach the encoder as the single code
  // page 437 byte 0x82.
  const struct {
    std::vector<std::string> args;
    std::function<void(ImageFields&)> edit;
  } cases[] = {
      {{}, [](ImageFields&) {}},
      {{"--core", "150.5", "--mem", "0x64"},
       [](ImageFields& v) {
         v.coreMhz = 150.5;
         v.memMhz = 100;
       }},
      {{"--core", "655.35", "--mem", "0"},
       [](ImageFields& v) {
         v.coreMhz = 655.35;
         v.memMhz = 0;
       }},
      {{"--device", "0x20", "--word54", "65535", "--word56", "0x0"},
       [](ImageFields& v) {
         v.device = 0x20;
         v.word54 = 0xFFFF;
         v.word56 = 0;
       }},
      {{"--text38", "Abé"}, [](ImageFields& v) { v.text38 = "Ab\x82"; }},
      {{"--text38", "ABCDEFGH"}, [](ImageFields& v) { v.text38 = "ABCDEFGH"; }},
      {{"--timing", "1,7,15,0,1,2,3,4,0xF"},
       [](ImageFields& v) { v.timing = {1, 7, 15, 0, 1, 2, 3, 4, 15}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::vector<uint8_t> expected = EncodedLikeTheWindow(input, c.edit);
    // The input is written afresh for each case because the second run below overwrites it. The
    // order of the first four arguments matters: args[1] is the input and args[3] the output, and
    // the second run relies on those positions.
    std::vector<std::string> args{"set", Write("in.bin", input), "-o", Path("out.bin")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(Path("out.bin")), expected);

    // The output may be the input itself: then every byte past the image stays.
    args[3] = args[1];
    // in.bin still holds the original input here, since the first run wrote to out.bin.
    ASSERT_EQ(Run(args).status, 0);
    std::vector<uint8_t> whole = input;
    // Only the first bufsize bytes are replaced in the expected file. The rest of the input stays,
    // unlike in a new output file, which ends with the image.
    std::copy(expected.begin(), expected.end(), whole.begin());
    EXPECT_EQ(ReadBytes(Path("in.bin")), whole);
  }
}

TEST_F(CliTest, SetRefusesBadValuesAndWritesNothing) {
  // Most values lie just past a limit: 655.36 is one hundredth above the highest clock, 0x290 is
  // 656, 256 does not fit the device byte and 0x10000 does not fit a word. A timing takes exactly
  // nine numbers, the first 0 or 1, the second at most 7 and the last at most 15. The text holds
  // eight characters, each of which must exist in code page 437.
  const std::vector<std::vector<std::string>> cases = {
      {"--core", "655.36"},
      {"--core", "-0.01"},
      {"--mem", "fast"},
      {"--mem", "0x290"},
      {"--device", "256"},
      {"--device", "-1"},
      {"--word54", "0x10000"},
      {"--word56", "12z"},
      {"--word56", "1.5"},
      {"--timing", "2,0,0,0,0,0,0,0,0"},
      {"--timing", "0,8,0,0,0,0,0,0,0"},
      {"--timing", "0,0,0,0,0,0,0,0,16"},
      {"--timing", "1,2,3"},
      {"--text38", "NINECHARS"},
      {"--text38", "日本"},
  };
  const std::string input = Write("in.bin", ValidImage());
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0] + " " + c[1]);
    std::vector<std::string> args{"set", input, "-o", Path("out.bin")};
    args.insert(args.end(), c.begin(), c.end());
    const CliResult r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(OneErrorLine(r));
    // The message has to name the option at fault, so that a command line with several edits can
    // be corrected.
    EXPECT_NE(r.err.find(c[0]), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path("out.bin")));
  }
}

// --byte sets bytes by offset after the fields, in the order given, and restores the checksum.
TEST_F(CliTest, SetByteWritesTheBytesGivenAtTheirOffsets) {
  const std::vector<uint8_t> input = ValidBuilder(0x02).build();
  // The second row covers both spellings, "--byte X" and "--byte=X", and a list that runs on from
  // its offset: 0x54=0x78,86 puts 0x78 at 0x54 and 86, which is 0x56, at 0x55.
  const struct {
    std::vector<std::string> args;
    std::vector<std::pair<int, uint8_t>> bytes;  // what the output holds there
  } cases[] = {
      {{"--byte", "0x30=0x41"}, {{0x30, 0x41}}},
      {{"--byte", "0x54=0x78,86", "--byte=0x30=0x41"}, {{0x54, 0x78}, {0x55, 0x56}, {0x30, 0x41}}},
      // After the fields: a byte given wins over a field's value in it; a later byte over an earlier.
      {{"--word54", "0x1111", "--byte", "0x54=2", "--byte", "0x55=3", "--byte", "0x55=4"},
       {{0x54, 0x02}, {0x55, 0x04}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The expected bytes are patched by hand, without the encoder. That works in the --word54 row
    // because the --byte options replace both bytes of the word, so nothing of 0x1111 is left to
    // expect.
    std::vector<uint8_t> expected = Head(input, 1024);
    for (const auto& [at, value] : c.bytes) expected[static_cast<std::size_t>(at)] = value;
    // The checksum depends on all the other bytes of the image, so it is restored after the last
    // of them is set.
    RestoreChecksum(expected.data(), 1024);
    std::vector<std::string> args{"set", Write("in.bin", input), "-o", Path("out.bin")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(Path("out.bin")), expected);
  }
}

// A --byte that cannot be written is refused with why, and nothing is written: a malformed
// value or an offset outside the image is a usage error, bytes that would leave the image
// unread are refused as an edit that would make it unreadable is.
TEST_F(CliTest, SetByteRefusesWhatNoEditMayDo) {
  // The image is 1,024 bytes long, so 0x3FF is its last byte, the checksum, and 0x400 the first
  // one outside. "0x3FE=0,0" starts on an ordinary byte but runs on into the checksum. "0x2=4"
  // would declare 4 blocks of 512, or 2,048 bytes, and "0xFFFF=1,2" would need a byte at 0x10000.
  // Status 2 marks values that cannot be used as given, status 1 well-formed bytes that would
  // spoil the image.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* words;
  } cases[] = {
      {{"--byte", "0x3FF=0"},
       2,
       "refused: --byte 0x3FF=0: byte 0x03FF is the checksum byte: it is set after every edit so that "
       "the image's bytes sum to 0; nothing written"},
      {{"--byte", "0x3FE=0,0"}, 2, "is the checksum byte"},
      {{"--byte", "0x400=0"}, 2, "refused: --byte 0x400=0: byte 0x0400 lies outside the image's 1,024 bytes"},
      {{"--byte", "1=0"}, 1, "refused: --byte 1=0: the file written would not start with 0x55 0xAA"},
      {{"--byte", "0x2=4"}, 1, "the image's length would become 2,048 bytes (it is 1,024 bytes)"},
      {{"--core", "100", "--byte", "0x30=1", "--byte", "0x140=0"}, 1, "(no core-clock record)"},
      {{"--byte", "0x30"}, 2, "--byte '0x30': not OFFSET=BYTE"},
      {{"--byte", "0x30="}, 2, "--byte 0x30=: byte '': not a number"},
      {{"--byte", "0x30=0x100"}, 2, "--byte 0x30=0x100: byte '0x100': outside 0 to 255"},
      {{"--byte", "0x30=1,,2"}, 2, "--byte 0x30=1,,2: byte '': not a number"},
      {{"--byte", "0x10000=0"}, 2, "--byte 0x10000=0: offset '0x10000': outside 0 to 65535"},
      {{"--byte", "0xFFFF=1,2"}, 2, "runs past the largest image (65536 bytes)"},
  };
  const std::vector<uint8_t> input = ValidBuilder(0x02).fixChecksum().build();
  // The file is written once for all the cases, so each of them also depends on the earlier
  // refusals having left it unchanged.
  const std::string file = Write("in.bin", input);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args{"set", file, "-o", Path("out.bin")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = Run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(OneErrorLine(r));
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path("out.bin")));
    // Over the file itself: it stays as it was.
    args[3] = file;
    EXPECT_EQ(Run(args).status, c.status);
    // The bytes are compared, not just the status: a refusal has to come before the output is
    // opened for writing, or the input would already be lost.
    EXPECT_EQ(ReadBytes(file), input);
  }
}

TEST_F(CliTest, SetRefusesAnImageItDoesNotUnderstand) {
  // A missing signature stops set, whereas capture accepts an image without one.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"no signature", ValidBuilder().put(0, {0x00}).build()},
      {"no timing record", ValidBuilder().put(L::kTiming, {0x00}).build()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = Write("in.bin", c.bytes);
    // Input and output are the same file and --core 100 is a valid value, so the image itself is
    // the one ground for refusing, and the file must survive it.
    const CliResult r = Run({"set", input, "-o", input, "--core", "100"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(OneErrorLine(r));
    EXPECT_EQ(ReadBytes(input), c.bytes);
  }
  // A file that cannot be read gives 2, apart from the 1 for a file that was read but not
  // understood.
  EXPECT_EQ(Run({"set", Path("missing.bin"), "-o", Path("out.bin")}).status, 2);
}

// --- capture -----------------------------------------------------------------------------

// A stand-in for physical memory: `rom` placed at 0xC0000.
std::vector<uint8_t> PhysicalMemory(const std::vector<uint8_t>& rom) {
  std::vector<uint8_t> memory(0xC0000 + rom.size(), 0x00);
  std::copy(rom.begin(), rom.end(), memory.begin() + 0xC0000);
  return memory;
}

TEST_F(CliTest, CaptureWritesTheDecodedImageOrTheRawRom) {
  const std::vector<uint8_t> rom = ValidBuilder(0x02).build();  // checksum left as it is
  const std::vector<uint8_t> rejected = ValidBuilder().put(L::kMem, {0x00}).build();
  // A raw capture is 65,536 bytes long whatever could be read: here 1,000 bytes of the ROM, then
  // 64,536 bytes of 0xFF.
  std::vector<uint8_t> partialRaw = Head(rom, 1000);
  partialRaw.resize(65536, 0xFF);
  // Without --raw the image must decode, apart from its signature, and only its declared length is
  // written: 1,024 bytes for two blocks, 512 for one. With --raw nothing is judged, so the ROM
  // without a memory clock is refused in one row and written whole in the next.
  const struct {
    const char* name;
    std::vector<uint8_t> rom;
    bool raw;
    int status;
    std::vector<uint8_t> written;  // empty: nothing written
  } cases[] = {
      {"image", rom, false, 0, Head(rom, 1024)},
      {"raw", rom, true, 0, rom},
      {"partial read, raw", Head(rom, 1000), true, 0, partialRaw},
      {"no signature is no obstacle", ValidBuilder().put(0, {0, 0}).build(), false, 0,
       Head(ValidBuilder().put(0, {0, 0}).build(), 512)},
      {"rejected", rejected, false, 1, {}},
      {"rejected, raw", rejected, true, 0, rejected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The output of the case before is removed, or the check that a refused capture writes nothing
    // would find that older file.
    std::filesystem::remove(Path("rom.bin"));
    const std::string standIn = Write("mem.img", PhysicalMemory(c.rom));
    std::vector<std::string> args{"capture", "-o", Path("rom.bin")};
    if (c.raw) args.push_back("--raw");
    const CliResult r = Run(args, {"FERROLUNE_PHYSMEM=" + standIn});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.written.empty()) {
      EXPECT_TRUE(OneErrorLine(r));
      EXPECT_FALSE(std::filesystem::exists(Path("rom.bin")));
    } else {
      EXPECT_EQ(ReadBytes(Path("rom.bin")), c.written);
    }
  }
}

TEST_F(CliTest, CaptureNamesWhyTheRomCannotBeRead) {
  // With exactly 0xC0000 bytes the file stops where the ROM would begin, so not one byte of it can
  // be read. That is an error, while a ROM that is cut off partway is still captured.
  const std::string shortStandIn = Write("short.img", std::vector<uint8_t>(0xC0000, 0x00));
  const struct {
    const char* name;
    std::string standIn;
    const char* says;
  } cases[] = {
      {"stand-in too short", shortStandIn, "ends before"},
      {"no stand-in", Path("missing.img"), "does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult r = Run({"capture", "-o", Path("rom.bin")}, {"FERROLUNE_PHYSMEM=" + c.standIn});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(OneErrorLine(r));
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path("rom.bin")));
  }
}

TEST_F(CliTest, CaptureWithoutReadPermissionSaysItNeedsRoot) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const std::string standIn = Write("mem.img", PhysicalMemory(ValidImage()));
  // Without any permission bits even the file's owner cannot open it, so the tool meets the same
  // refusal as an ordinary user reading physical memory.
  std::filesystem::permissions(standIn, std::filesystem::perms::none);
  const CliResult r = Run({"capture", "-o", Path("rom.bin")}, {"FERROLUNE_PHYSMEM=" + standIn});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("root"), std::string::npos) << r.err;
}

// --- usage -------------------------------------------------------------------------------

TEST_F(CliTest, EverySubcommandHasHelp) {
  // The same list of commands stands in HelpIsWrappedAndInPlainWords; a new command has to be
  // added to both.
  for (const char* command : {"info", "set", "scan", "diff", "dump", "extract", "insert", "capture"}) {
    SCOPED_TRACE(command);
    const CliResult r = Run({command, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(std::string("ferrolune-cli ") + command), std::string::npos) << r.out;
  }
}

TEST_F(CliTest, UsageErrorsAreExitTwoWithOneLine) {
  // The first row is a call with no arguments at all, which is an error and not a request for
  // help.
  const std::vector<std::vector<std::string>> cases = {
      {},          {"frobnicate"},
      {"info"},    {"set", "in.bin"},  // no -o
      {"capture"}, {"info", "--bogus", "in.bin"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const CliResult r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(OneErrorLine(r));
  }
}

// The words of each usage error are tested on the parser in this process
// (tests/cli/test_command_line.cpp); here, that what they advise works with real files.
TEST_F(CliTest, WhatUsageErrorsAdviseWorks) {
  Write("a.rom", ValidImage());
  // What the messages advise works: a file named with a leading "-" is read as ./-x.rom, and
  // a negative number is a value, for the field to refuse.
  Write("-x.rom", ValidImage());
  EXPECT_EQ(Run({"info", "./-x.rom"}).status, 0);
  // A name of "-" and a digit is a file to the parser, as a negative number is a value.
  Write("-5.rom", ValidImage());
  EXPECT_EQ(Run({"info", "-5.rom"}).status, 0);
  // The "-5" after --core has to get through the parser as a value and be refused by the field's
  // own range check. If it were taken for an option, the message would not begin with --core.
  const CliResult negative = Run({"set", "a.rom", "-o", "b.rom", "--core", "-5"});
  EXPECT_EQ(negative.status, 2);
  // rfind with position 0 can match only at the very start, so this tests that the message begins
  // with the given text.
  EXPECT_EQ(negative.err.rfind("ferrolune-cli: --core '-5': ", 0), 0u) << negative.err;
}

// The statuses each command's --help lists are exactly those it exits with.
TEST_F(CliTest, EachCommandsHelpListsTheStatusesItExitsWith) {
  // These files are the smallest set that brings each command to each of its statuses. The files
  // of 0x41 have no valid image in them, and junkmem.img is 0xD0000 bytes long so that the full 64
  // KiB from 0xC0000 can be read and the capture fails on the content. The file with two images
  // makes extract without a choice between them a usage error.
  Write("a.rom", ValidImage());
  Write("junk.rom", std::vector<uint8_t>(512, 0x41));
  Write("one.exe", FlasherBytes(100000, {{0x800, MarkedValidImage(0x01, "ONE")}}));
  Write("two.exe",
        FlasherBytes(200000, {{0x800, MarkedValidImage(0x01, "A")}, {0x20000, MarkedValidImage(0x01, "B")}}));
  Write("none.exe", FlasherBytes(100000));
  Write("marked.rom", MarkedValidImage(0x01, "NEW"));
  Write("mem.img", PhysicalMemory(ValidImage()));
  Write("junkmem.img", std::vector<uint8_t>(0xD0000, 0x41));
  const struct {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> env;
  } runs[] = {
      {{"info", "a.rom"}, 0, {}},
      {{"info", "junk.rom"}, 1, {}},
      {{"info", "missing.rom"}, 2, {}},
      {{"set", "a.rom", "-o", "out.rom", "--core", "100"}, 0, {}},
      {{"set", "junk.rom", "-o", "out.rom"}, 1, {}},
      {{"set", "a.rom", "-o", "out.rom", "--core", "700"}, 2, {}},
      {{"scan", "one.exe"}, 0, {}},
      {{"scan", "none.exe"}, 1, {}},
      {{"scan", "missing.exe"}, 2, {}},
      {{"diff", "a.rom", "a.rom"}, 0, {}},
      {{"diff", "a.rom", "junk.rom"}, 1, {}},
      {{"diff", "a.rom", "missing.rom"}, 2, {}},
      {{"dump", "a.rom"}, 0, {}},
      {{"dump", "junk.rom"}, 0, {}},  // shown, though not understood
      {{"dump", "a.rom", "--offset", "0x20000"}, 2, {}},
      {{"extract", "one.exe", "-o", "out.rom"}, 0, {}},
      {{"extract", "none.exe", "-o", "out.rom"}, 1, {}},
      {{"extract", "two.exe", "-o", "out.rom"}, 2, {}},
      {{"insert", "one.exe", "marked.rom"}, 0, {}},
      {{"insert", "one.exe", "a.rom"}, 1, {}},
      {{"insert", "one.exe", "missing.rom"}, 2, {}},
      {{"capture", "-o", "out.rom"}, 0, {"FERROLUNE_PHYSMEM=mem.img"}},
      {{"capture", "-o", "out.rom"}, 1, {"FERROLUNE_PHYSMEM=junkmem.img"}},
      {{"capture", "-o", "out.rom"}, 2, {"FERROLUNE_PHYSMEM=missing.img"}},
  };
  // The statuses are collected per command and must equal the listed ones exactly. A status added
  // to a command's help therefore needs a row above that produces it, and a new status in a row
  // needs a mention in the help.
  std::map<std::string, std::set<int>> seen;
  for (const auto& run : runs) {
    SCOPED_TRACE(::testing::PrintToString(run.args));
    const CliResult r = Run(run.args, run.env);
    EXPECT_EQ(r.status, run.status) << r.err;
    // The status recorded is the one the tool gave, not the one the row expects.
    seen[run.args[0]].insert(r.status);
  }
  // A status is a single digit after ": " or "; " and before a space. In a text such as "Exit
  // status: 0 done; 1 refused" it finds 0 and 1 but skips other numbers in the wording.
  const std::regex status(R"((?:: |; )([0-9]) )");
  for (const auto& [command, statuses] : seen) {
    SCOPED_TRACE(command);
    const std::string help = Run({command, "--help"}).out;
    const size_t from = help.find("Exit status: ");
    ASSERT_NE(from, std::string::npos) << help;
    // The paragraph runs to the next blank line. If there is none, find returns npos, the count
    // becomes very large and substr stops at the end of the help.
    std::string paragraph = help.substr(from, help.find("\n\n", from) - from);
    // The help is wrapped, so a line break can fall between a "; " and its digit; turning breaks
    // into spaces lets the pattern match there too.
    std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
    std::set<int> listed;
    for (std::sregex_iterator it(paragraph.begin(), paragraph.end(), status), end; it != end; ++it) {
      listed.insert(std::stoi((*it)[1]));
    }
    EXPECT_EQ(listed, statuses) << paragraph;
  }
}

// Help is plain text for an 80-column terminal: no line wider, none of the parser's
// annotations, and every command and option described.
TEST_F(CliTest, HelpIsWrappedAndInPlainWords) {
  std::vector<std::vector<std::string>> helps = {{"--help"}};
  for (const char* command : {"info", "set", "scan", "diff", "dump", "extract", "insert", "capture"}) {
    helps.push_back({command, "--help"});
  }
  for (const auto& args : helps) {
    SCOPED_TRACE(args[0]);
    const CliResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    size_t lineStart = 0;
    // The condition finds the end of the current line and the step moves lineStart past it. Width
    // is counted in bytes, so a character outside ASCII counts as more than one column.
    for (size_t at = 0; (at = r.out.find('\n', lineStart)) != std::string::npos; lineStart = at + 1) {
      const std::string line = r.out.substr(lineStart, at - lineStart);
      EXPECT_LE(line.size(), 80u) << line;
    }
    // These are plain, case-sensitive substring searches over the whole help. Ordinary wording
    // trips them as well: a description that says "in place", or a capitalised word containing
    // INT, fails the test.
    for (const char* noise : {"REQUIRED", "Excludes", "Needs", "in [", "INT", "TEXT ...", "in place", ":{"}) {
      EXPECT_EQ(r.out.find(noise), std::string::npos) << noise << "\n" << r.out;
    }
  }
}

}  // namespace
}  // namespace ferrolune::testing
