// SPDX-License-Identifier: MIT
// ferrolune-cli on what an option ROM is: the header and chain in `info`, `info --check`,
// `diff`, `dump`, and `capture` through a stand-in sysfs tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/bmp_builder.h"
#include "support/cli_runner.h"
#include "support/files.h"
#include "support/image_builder.h"
#include "support/rom_fixtures.h"

namespace ferrolune::testing {
namespace {

using json = nlohmann::ordered_json;
using L = ValidLayout;
namespace fs = std::filesystem;

// The match is a plain substring search, so an empty part matches every text; callers that want a
// line to end where they say append "\n" to it.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Keeps the order and any repeats of the notes, so comparing the result with a list checks which
// notes there are, how many and in what order. An empty array gives an empty list.
std::vector<std::string> NoteCodes(const json& notes) {
  std::vector<std::string> codes;
  for (const json& n : notes) codes.push_back(n["code"].get<std::string>());
  return codes;
}

// --- info: header, chain and the precise reason ---------------------------------------------

struct ImageFacts {
  // Counted from the start of the file, so an image's checksum byte is at offset + length - 1: for
  // the second image of the chain, 1024 + 512 - 1 = 1535.
  size_t offset;
  size_t length;
  bool checksumOk;
  std::vector<std::string> notes;
};

// One ROM and what `info` must say of it, in JSON and in text. The fields that may be null are of
// type json, so that nullptr compares equal to a null in the parsed report.
struct RomCase {
  const char* name;
  std::vector<uint8_t> bytes;
  // Exit status of `info` without --check: 0 for an image that is understood, 1 for one that is
  // not.
  int status;
  json reasonCode;    // null when accepted
  json reasonDetail;  // null when accepted
  json pci;           // {offset, vendor, device, class_code} or null
  // In file order; the number of entries is checked too, so an image the walk invents or misses
  // fails the case.
  std::vector<ImageFacts> images;
  std::string chainEnd;
  std::vector<std::string> chainNotes;
  // The test looks for each one followed by a line break, so the end of the line is fixed and text
  // added after the expected words fails.
  std::vector<std::string> lines;  // text lines that must be there, whole
};

// "9C": a byte as the reports write it after "0x".
std::string Hex2(uint8_t byte) {
  // Two digits and the terminating NUL. A uint8_t never needs more than two hex digits, so nothing
  // is cut; 9 becomes "09".
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

// The expected lines take the checksum bytes from the fixtures instead of spelling them out, so a
// change elsewhere in a fixture does not break them. The offsets and lengths are written by hand:
// in the chain, 1,024 + 512 = 1,536 = 0x600 is where the last image ends, and the 512 bytes up to
// 0x7FF are the trailing ones.
std::vector<RomCase> RomCases() {
  const std::vector<uint8_t> chain = roms::TwoImageChain();
  // Length byte 0x40 counts 64 blocks of 512 bytes, 32,768 in all, which puts the checksum byte at
  // index 32767.
  const std::vector<uint8_t> tnt = roms::TntRecordsPast0x3FF();
  return {
      {"two-image chain",
       chain,
       0,
       nullptr,
       nullptr,
       {{"offset", L::kPci}, {"vendor", 0x10DE}, {"device", L::kDevice}, {"class_code", 0x030000}},
       {{0, 1024, true, {}}, {1024, 512, true, {}}},
       "last_image",
       {"trailing_bytes"},
       {"  ROM image 1          at 0x0, 1,024 bytes (length byte 0x02), checksum byte 0x" +
            Hex2(chain[1023]) + ", correct",
        "  ROM image 2          at 0x400, 512 bytes (length byte 0x01), checksum byte 0x" +
            Hex2(chain[1535]) + ", correct",
        "    PCI data           at 0x60: vendor 0x10DE, device 0x0028, class 0x030000, revision 0x00, 24 "
        "bytes",
        "    Code               x86 PC-AT (type 0x00), revision 0x0000, image 1,024 bytes, not the last "
        "image (indicator 0x00)",
        "    PCI data           at 0x41C: vendor 0x10DE, device 0x0110, class 0x030000, revision 0x03, 28 "
        "bytes",
        "    Code               EFI (type 0x03), revision 0x0002, image 512 bytes, last image (indicator "
        "0x80)",
        "  ROM chain            2 images in 2,048 bytes; the chain ends at 0x600, after the image marked as "
        "the last",
        "    Note               512 bytes after the last image, 0x600 to 0x7FF, all 0xFF [trailing_bytes]"}},
      {"another vendor",
       roms::OtherVendor(),
       1,
       "no_nvidia_pci",
       "PCI data structure at 0x2C8 has vendor 0x12D2, not 0x10DE",
       {{"offset", 0x2C8}, {"vendor", 0x12D2}, {"device", 0x0018}, {"class_code", 0x030000}},
       {{0, 32768, true, {"not_nvidia"}}},
       "last_image",
       {},
       {"  Status               not understood: no PCI data structure with vendor 0x10DE",
        "  Reason               PCI data structure at 0x2C8 has vendor 0x12D2, not 0x10DE",
        "  Reason code          no_nvidia_pci",
        "    Note               the PCI data structure at 0x2C8 has vendor 0x12D2, not NVIDIA (0x10DE) "
        "[not_nvidia]"}},
      {"PCI pointer past the end",
       roms::PointerPastTheEnd(),
       1,
       "no_nvidia_pci",
       "no \"PCIR\" below 0x100 (image length 512 minus 256)",
       nullptr,
       {{0, 512, true, {"pci_past_end"}}},
       "no_signature",
       {"no_signature", "trailing_bytes"},
       {"    PCI data           none where the pointer 0xFFF0 leads",
        "    Note               PCI data structure pointer 0xFFF0 points past the end of the file (600 "
        "bytes) [pci_past_end]"}},
      {"TNT-style, records past 0x3FF",
       tnt,
       1,
       "no_core_clock",
       "core-clock record found at 0x4A10, outside the searched 0x80–0x3FF",
       {{"offset", 0x1C}, {"vendor", 0x10DE}, {"device", 0x0020}, {"class_code", 0x030000}},
       {{0, 32768, true, {}}},
       "last_image",
       {},
       {"  Status               not understood: no core-clock record", "  Device ID, low byte  0x20 (32)",
        "  Reason               core-clock record found at 0x4A10, outside the searched 0x80–0x3FF",
        "  Reason code          no_core_clock",
        "  ROM image 1          at 0x0, 32,768 bytes (length byte 0x40), checksum byte 0x" +
            Hex2(tnt[32767]) + ", correct"}},
  };
}

TEST_F(CliTest, InfoShowsTheHeaderTheChainAndThePreciseReason) {
  // The vector returned by RomCases lives as long as the loop, so the references into it stay
  // valid.
  for (RomCase& c : RomCases()) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file; Write hands back the path that both runs below are
    // given.
    const std::string file = Write("rom.bin", c.bytes);
    const CliResult r = Run({"info", "--json", file});
    EXPECT_EQ(r.status, c.status) << r.err;
    // The report is const, so looking up a key cannot add it by accident. In return each key asked
    // for here has to be in the report, with null where there is no value.
    const json j = json::parse(r.out);
    EXPECT_EQ(j["reason_code"], c.reasonCode);
    EXPECT_EQ(j["reason_detail"], c.reasonDetail);
    // A null has to be tested on its own: looping over the items of a null value runs zero times
    // and would pass whatever the report holds.
    if (c.pci.is_null()) {
      EXPECT_TRUE(j["pci"].is_null());
    } else {
      // Only the keys the case lists are compared, so the report's PCI object may hold more than
      // these.
      for (const auto& [key, value] : c.pci.items()) EXPECT_EQ(j["pci"][key], value) << key;
    }
    // An ASSERT, because the loop below indexes the report's images by the case's count. When it
    // fails the whole test ends, and the cases after it are not run.
    ASSERT_EQ(j["images"].size(), c.images.size());
    for (size_t i = 0; i < c.images.size(); ++i) {
      const json& image = j["images"][i];
      EXPECT_EQ(image["offset"], c.images[i].offset) << i;
      EXPECT_EQ(image["length"], c.images[i].length) << i;
      EXPECT_EQ(image["checksum_ok"], c.images[i].checksumOk) << i;
      // Compared with the byte in the file itself, so this also checks that the reported offset
      // and length lead to the right place.
      EXPECT_EQ(image["checksum_byte"], c.bytes[c.images[i].offset + c.images[i].length - 1]) << i;
      EXPECT_EQ(NoteCodes(image["notes"]), c.images[i].notes) << i;
    }
    EXPECT_EQ(j["chain"]["end"], c.chainEnd);
    // The size of the whole file, not the sum of the images: 2,048 for the chain although its two
    // images make 1,536, and 600 for the file whose one image has 512.
    EXPECT_EQ(j["chain"]["bytes"], c.bytes.size());
    EXPECT_EQ(NoteCodes(j["chain"]["notes"]), c.chainNotes);

    // The same facts in text, each line whole.
    const CliResult text = Run({"info", file});
    EXPECT_EQ(text.status, c.status);
    for (const std::string& line : c.lines) {
      // On failure the whole output is printed, since a missing line usually differs from the
      // expected one in a word or a number.
      EXPECT_TRUE(Has(text.out, line + "\n")) << line << "\nin:\n" << text.out;
    }
  }
}

TEST_F(CliTest, InfoCheckFailsOnAWrongChecksumToo) {
  std::vector<uint8_t> badSum = roms::NvidiaImage();
  // The image summed to 0x00 before; flipping the lowest bit of a byte where it was clear adds
  // one, hence the 0x01 in the expected message. The byte belongs to no field the decoder needs,
  // so plain `info` still returns 0.
  badSum[0x1F0] ^= 0x01;
  std::vector<uint8_t> badSecond = roms::TwoImageChain();
  // 0x500 lies in the second image, 0x400 to 0x5FF, so the first image's sum stays right and only
  // a check that walks the whole chain finds this.
  badSecond[0x500] ^= 0x01;  // inside the EFI image, which the decoder never looks at
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int plain;  // status without --check
    int check;  // with --check
    // Part of the one error line --check must write; nullptr means that standard error must stay
    // empty.
    const char* says;
  } cases[] = {
      {"good", roms::NvidiaImage(), 0, 0, nullptr},
      {"the decoded image's checksum", badSum, 0, 1,
       "rom.bin: wrong checksum: the 512 bytes of the image sum to 0x01, not 0x00"},
      {"a later image's checksum", badSecond, 0, 1,
       "rom.bin: wrong checksum: the 512 bytes of the image at 0x400 sum to 0x01"},
      {"not understood", roms::OtherVendor(), 1, 1, "not understood"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bare file name is what the messages repeat, which is why the expected texts can begin
    // with "rom.bin:".
    Write("rom.bin", c.bytes);
    // Run without --check first: a wrong checksum alone must not change the status of plain
    // `info`, while an image not understood fails both ways.
    EXPECT_EQ(Run({"info", "rom.bin"}).status, c.plain);
    const CliResult r = Run({"info", "--check", "rom.bin"});
    EXPECT_EQ(r.status, c.check);
    if (c.says == nullptr) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(OneErrorLine(r));
      EXPECT_TRUE(Has(r.err, c.says)) << r.err;
    }
  }
}

// One checksum verdict a report: the Checksum line, the chain's image, the JSON and --check
// agree, a checksum is not judged on bytes the file does not hold, and it is judged over the
// length byte's bytes where the PCI data structure gives another length.
TEST_F(CliTest, InfoGivesOneChecksumVerdict) {
  std::vector<uint8_t> wrong = roms::NvidiaImage();
  // Changes one byte in the sign-on field, which leaves the image understood and makes the sum
  // 0x01.
  wrong[0x100] ^= 0x01;
  // The two lengths disagree on purpose: length byte 0x44 gives 68 x 512 = 34,816 bytes, while
  // 0x40 at +0x10 of the PCI data structure gives 64 x 512 = 32,768. The checksum is fixed after
  // that edit, since fixing it earlier would leave the sum wrong, and the file is cut to the
  // longer length so that all the summed bytes are there.
  const std::vector<uint8_t> longByte =
      Head(roms::NvidiaBuilder(0x44).u16(L::kPci + 0x10, 0x40).fixChecksum().build(), 34816);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string checksumLine;  // whole
    std::string imageWords;    // the end of the "ROM image 1" line
    // Three values: true, false, and null for a checksum that is not judged. In the cut-off case
    // length byte 0x80 asks for 65,536 bytes and the file holds 32,768, so the verdict is null.
    json verdict;              // checksum_ok, at the top and of images[0]
    // A checksum that is not judged is no failure: the cut-off image passes --check with 0, and
    // only the one proved wrong gives 1.
    int check;                 // status of info --check
  } cases[] = {
      {"whole and correct", roms::NvidiaImage(), "  Checksum             correct",
       "checksum byte 0x" + Hex2(roms::NvidiaImage()[511]) + ", correct", true, 0},
      {"whole and wrong", wrong, "  Checksum             wrong (the bytes sum to 0x01)",
       "checksum byte 0x" + Hex2(wrong[511]) + ", wrong (the bytes sum to 0x01)", false, 1},
      {"32 KiB of a 64 KiB image", Head(roms::NvidiaImage(0x80), 32768),
       "  Checksum             not judged: the file holds 32,768 of the image's 65,536 bytes",
       "65,536 bytes (length byte 0x80), cut off: checksum not judged", nullptr, 0},
      {"length byte 34,816, PCI image length 32,768", longByte, "  Checksum             correct",
       "32,768 bytes (from the PCI data structure; length byte 0x44), checksum over the length byte's 34,816 "
       "bytes, checksum byte 0x" +
           Hex2(longByte[34815]) + ", correct",
       true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("rom.bin", c.bytes);
    const CliResult text = Run({"info", "rom.bin"});
    // 0 in all four cases, because neither a wrong checksum nor a cut-off image makes an image not
    // understood.
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(Has(text.out, c.checksumLine + "\n")) << text.out;
    EXPECT_TRUE(Has(text.out, c.imageWords + "\n")) << text.out;
    const json j = json::parse(Run({"info", "--json", "rom.bin"}).out);
    EXPECT_EQ(j["checksum_ok"], c.verdict);
    // The top-level verdict and that of the first image must be the same value, null included.
    EXPECT_EQ(j["images"][0]["checksum_ok"], c.verdict);
    const CliResult check = Run({"info", "--check", "rom.bin"});
    EXPECT_EQ(check.status, c.check) << check.err;
    // Ties the two together: standard error is empty exactly when --check returns 0.
    EXPECT_EQ(check.err.empty(), c.check == 0) << check.err;
  }
}

// The BIOS's own structure in info: the BMP, the sign-on where it points, the RIVA TNT's
// clocks read-only with their reason, the fields an image not understood shows from fixed
// offsets marked, and a RIVA 128's BMP 0.1, whose structure points to no sign-on.
TEST_F(CliTest, InfoShowsTheBmpItsSignOnAndTheTntClocks) {
  // The RIVA TNT fixture's core-clock record, as pll_clocks shows it.
  const json tntCore = {{"record", 0x7C4B},
                        {"words", {0x00019C0B, 0x0001920B}},
                        {"mnp", {{11, 156, 1}, {11, 146, 1}}},
                        {"mhz", {95.73, 95.02}}};
  // The clocks expected below follow from the words: 0x00019C0B holds M 0x0B = 11, N 0x9C = 156
  // and P 1, and 13.5 MHz x 156 / 11 / 2 = 95.73 MHz. For the other crystal 0x0001920B has N 0x92
  // = 146, and 14.31818 x 146 / 11 / 2 = 95.02. A record is 5 bytes followed by two 4-byte words,
  // 13 in all, so 0x7C4B + 13 = 0x7C58 is where the memory record begins, and each clock offset
  // shown is its record's plus 5.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int status;
    std::vector<std::string> lines;        // whole
    // Only the top-level keys listed are compared, each with its whole value; a null here means
    // that the report must give null for that key.
    json expect;                           // keys of the JSON report and their values
    // Defaults to none, so a case without forbidden words can leave it out.
    std::vector<std::string> absent = {};  // in no line of the text
  } cases[] = {
      {"TNT2 M64",
       testing::M64Image(),
       0,
       {"  Sign-on, line 1      RIVA TNT2 M64 VGA BIOS", "  Sign-on, line 2      Version 2.05.20.02.47",
        "  Offsets              device 0x22, sign-on 0xBD (from the BMP), core 0x145, memory 0x155, timing "
        "0x165",
        "  BMP                  at 0x72, version 5.6 (bytes 05 06), BIOS version 2.05.20.02, checksum "
        "correct",
        "    Init scripts       table at 0x84", "    Sign-on pointer    0x00BD at 0x90, the sign-on shown"},
       {{"signon", {"RIVA TNT2 M64 VGA BIOS", "Version 2.05.20.02.47"}},
        {"offsets", {{"device", 0x22}, {"signon", 0xBD}, {"core", 0x145}, {"mem", 0x155}, {"timing", 0x165}}},
        {"signon_from", "bmp"},
        {"unverified", json::array()},
        {"pll_clocks", nullptr}}},
      {"RIVA TNT: its clocks are the init script's PLL records",
       testing::TntImage(),
       0,
       {"  Status               understood", "  Sign-on, line 1      RIVA TNT and VGA BIOS",
        "  Core clock           95.73 MHz with a 13.5 MHz crystal (M 11, N 156, P 1), 95.02 MHz with a "
        "14.31818 MHz crystal (M 11, N 146, P 1) (PLL record at 0x7C4B)",
        "  Memory clock         112.50 MHz with a 13.5 MHz crystal (M 6, N 100, P 1), 112.50 MHz with a "
        "14.31818 MHz crystal (M 7, N 110, P 1) (PLL record at 0x7C58)",
        "  Offsets              device 0x22, sign-on 0x72 (from the BMP), core 0x7C50, memory 0x7C5D, timing "
        "0x7C05",
        "  BMP                  at 0x40, version 0.1 (bytes 00 01), no checksum in this version",
        "    Init scripts       script at 0x7C00 (pointer at 0x4D)",
        "    Sign-on pointer    0x0072 at 0x51, the sign-on shown"},
       {{"reason", nullptr},
        {"core_mhz", 95.73},
        {"mem_mhz", 112.5},
        {"signon_from", "bmp"},
        {"unverified", json::array()},
        {"pll_clocks",
         {{"editable", true},
          {"crystals_mhz", {13.5, 14.31818}},
          {"script", 0x7C00},
          {"core", tntCore},
          {"mem",
           {{"record", 0x7C58},
            {"words", {0x00016406, 0x00016E07}},
            {"mnp", {{6, 100, 1}, {7, 110, 1}}},
            {"mhz", {112.5, 112.5}}}}}}}},
      {"RIVA TNT without its memory-clock record",
       [] {
         // Works on its own copy of the fixture, so the full TNT case keeps its memory record.
         std::vector<uint8_t> image = testing::TntImage();
         // One zeroed byte is enough for the memory record not to be recognised. The core record
         // is still found and shown, but as read-only, and the image counts as not understood. The
         // checksum is not restored; no expectation of this case speaks of it.
         image[testing::BmpLayout::kMemPll] = 0x00;
         return image;
       }(),
       1,
       {"  Status               not understood: core clock stored as PLL coefficients for two crystals",
        "  BIOS version         56.20.64.6e",
        "  Unverified           BIOS version: read from a fixed offset of an image that is not understood",
        "  Core clock           95.73 MHz with a 13.5 MHz crystal (M 11, N 156, P 1), 95.02 MHz with a "
        "14.31818 MHz crystal (M 11, N 146, P 1) (PLL record at 0x7C4B); read-only",
        "  Reason               core clock stored as PLL coefficients for two crystals (13-byte record at "
        "0x7C4B), but the init script holds no memory-clock PLL record: shown, not editable",
        "  Reason code          core_clock_pll"},
       {{"reason", "core clock stored as PLL coefficients for two crystals"},
        {"reason_code", "core_clock_pll"},
        {"core_mhz", nullptr},
        {"unverified", {"version"}},
        {"pll_clocks",
         {{"editable", false},
          {"crystals_mhz", {13.5, 14.31818}},
          {"script", 0x7C00},
          {"core", tntCore},
          {"mem", nullptr}}}}},
      {"no BMP, not understood",
       Head(ValidBuilder().put(L::kCore, {0x00}).build(), 512),
       1,
       {"  Unverified           BIOS version and sign-on: read from fixed offsets of an image that is not "
        "understood"},
       {{"bmp", nullptr},
        {"signon_from", "fixed"},
        {"unverified", {"version", "signon"}},
        {"pll_clocks", nullptr}}},
      {"RIVA 128: BMP 0.1 of vendor 0x12D2, whose +0x11 is no sign-on pointer",
       testing::Riva128Image(),
       1,
       {"  BMP                  at 0x120, version 0.1 (bytes 00 01), no checksum in this version",
        "    Init scripts       script at 0x7000 (pointer at 0x12C)",
        "    Sign-on pointer    not known for version 0.1 (bytes 00 01) on this chip"},
       {{"bmp",
         {{"offset", 0x120},
          {"version", "0.1 (bytes 00 01)"},
          {"bios_version", nullptr},
          {"length", 0x0E},
          {"whole", true},
          {"checksum_ok", nullptr},
          {"init", "script"},
          {"init_offset", 0x7000},
          {"signon_pointer", nullptr},
          {"signon", nullptr},
          {"notes", json::array()}}},
        {"signon_from", nullptr},
        {"unverified", json::array()}},
       {"Sign-on pointer    0x", "bmp_signon_outside", "0x0062"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("rom.bin", c.bytes);
    const CliResult text = Run({"info", "rom.bin"});
    EXPECT_EQ(text.status, c.status);
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(Has(text.out, line + "\n")) << line << "\nin:\n" << text.out;
    }
    // The RIVA 128 case needs this: a pointer line or its note appearing in addition to the right
    // lines would get past the checks above.
    for (const std::string& words : c.absent)
      EXPECT_FALSE(Has(text.out, words)) << words << "\nin:\n" << text.out;
    const json j = json::parse(Run({"info", "--json", "rom.bin"}).out);
    // Nested objects are compared in key order as well, because ordered_json keeps its members as
    // a sequence. A case has to list them in the order in which the report writes them.
    for (const auto& [key, value] : c.expect.items()) EXPECT_EQ(j[key], value) << key;
  }
  const json m64 = json::parse(Run({"info", "--json", Write("m64.rom", testing::M64Image())}).out);
  // Here the whole object is compared, so a key added to the report's BMP part has to be added
  // here too. The numbers fit together: 0x72 + 0x20 = 0x92 is the end of the structure, so the
  // two-byte sign-on pointer at 0x90 is the last thing inside it.
  EXPECT_EQ(m64["bmp"], (json{{"offset", 0x72},
                              {"version", "5.6 (bytes 05 06)"},
                              {"bios_version", "2.05.20.02"},
                              {"length", 0x20},
                              {"whole", true},
                              {"checksum_ok", true},
                              {"init", "table"},
                              {"init_offset", 0x84},
                              {"signon_pointer", 0xBD},
                              {"signon", 0xBD},
                              {"notes", json::array()}}));
}

// The sign-on is read-only: an edit of a BMP image writes the edited bytes and the checksum,
// nothing of either sign-on.
TEST_F(CliTest, SetOnABmpImageChangesOnlyTheEditedBytes) {
  const std::vector<uint8_t> before = testing::M64Image();
  Write("m64.rom", before);
  // An ASSERT, since without the written file there is nothing to compare.
  ASSERT_EQ(Run({"set", "m64.rom", "-o", "out.rom", "--core", "150"}).status, 0);
  const std::vector<uint8_t> after = ReadBytes(Path("out.rom"));
  // The loop below indexes both buffers with one counter, so equal sizes have to be settled first.
  ASSERT_EQ(after.size(), before.size());
  std::vector<size_t> changed;
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] != before[i]) changed.push_back(i);
  }
  // The clock is a 16-bit value at 0x145, low byte first, and both of its bytes change; 0x1FF is
  // the last byte of the 512-byte image, its checksum. An exact list also shows that the bytes of
  // the sign-on are untouched.
  EXPECT_EQ(changed, (std::vector<size_t>{0x145, 0x146, 0x1FF}));
}

// The original RIVA TNT's clocks through set: what each crystal makes is said on standard
// error, the read-back check passes on the words written, and a clock the PLL cannot make is
// refused with the range it can.
TEST_F(CliTest, SetWritesTheTntClocksAsPllCoefficients) {
  Write("tnt.rom", testing::TntImage());
  const CliResult made = Run({"set", "tnt.rom", "-o", "out.rom", "--core", "100"});
  EXPECT_EQ(made.status, 0) << made.err;
  // Compared whole: a successful run still writes this one line to standard error, because neither
  // crystal gives exactly 100 MHz.
  EXPECT_EQ(made.err, "Core clock: 100.00 MHz asked; 100.02 MHz with 13.5 MHz, 100.23 MHz with 14.318 MHz\n");
  const json j = json::parse(Run({"info", "--json", "out.rom"}).out);
  // The single core_mhz is the result for the 13.5 MHz crystal, the first of the two in
  // pll_clocks. It is read back from the new file, not taken from what `set` said.
  EXPECT_EQ(j["core_mhz"], 100.02);
  EXPECT_EQ(j["pll_clocks"]["core"]["mhz"], (json{100.02, 100.23}));
  // 300 MHz is above the 255.46 MHz upper end of the range, so this is refused with status 2
  // before an output file is made.
  const CliResult refused = Run({"set", "tnt.rom", "-o", "no.rom", "--mem", "300"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(Has(refused.err, "Memory clock: 300.00 MHz cannot be made: the PLL makes 8.06 to 255.46 MHz"))
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(Path("no.rom")));
}

// The sign-on is edited where it is shown (the fixed field, or where a BMP points): the new
// lines go into the bytes the text took, its line breaks kept and the rest NUL; a text one
// character too long, a third line or a character without a code page 437 byte is refused
// and nothing is written.
TEST_F(CliTest, TheSignOnIsEditedInTheBytesItTook) {
  // The struct has a name, unlike the other tables here, so that the loop can declare its variable
  // with that type.
  const struct Fixture {
    const char* name;
    std::vector<uint8_t> bytes;
    // Together with the length of text this bounds the only bytes, apart from the checksum, that
    // an edit may change.
    std::size_t at;  // where the text shown lies
    // Written out with both of its line breaks, because their four bytes are part of the room the
    // old text took.
    std::string text;
    std::string line2;
  } fixtures[] = {
      {"the fixed field", Head(ValidImage(), 512), 0xA2, "ABC VGA BIOS\r\nVersion 1.0\r\n", "Version 1.0"},
      {"where the BMP points", testing::M64Image(), testing::BmpLayout::kM64Text,
       "RIVA TNT2 M64 VGA BIOS\r\nVersion 2.05.20.02.47\r\n", "Version 2.05.20.02.47"},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    Write("in.rom", f.bytes);
    // The fixed field's text is 12 + 2 + 11 + 2 = 27 bytes, which leaves 23 characters for the two
    // lines together; the M64 text of 47 bytes leaves 43.
    const std::size_t fit = f.text.size() - 4;  // the two line breaks stay
    // Leaves room for a second line of exactly three characters. With fit at 23 this is 20 X's:
    // "YYY" fills the room and "YYYY" makes 24, one too many.
    const std::string full(fit - 3, 'X');
    const struct {
      const char* what;
      // The argument as the command gets it. The "shorter" case passes a backslash and an n, the
      // others a real line break, and both separate the lines. The case outside code page 437 is
      // the UTF-8 form of one character followed by "BC"; its literal is split because B and C
      // would otherwise be read as more hex digits of the escape.
      std::string given;
      int status;
      // What must be found in the new file; left empty for the refused cases, which stop before
      // these are used.
      std::string line1, line2;
      std::string err;  // a part of the refusal
    } cases[] = {
        {"shorter", "NEW BIOS\\nV 2", 0, "NEW BIOS", "V 2", ""},
        {"as long as it can be", full + "\nYYY", 0, full, "YYY", ""},
        {"one too long", full + "\nYYYY", 2, "", "",
         "fit " + std::to_string(fit) + " characters together here, not " + std::to_string(fit + 1)},
        {"line 1 alone", "ONE", 0, "ONE", f.line2, ""},
        {"a third line", "A\nB\nC", 2, "", "", "holds 3 lines; the sign-on has 2"},
        {"outside code page 437",
         "\xC4\x80"
         "BC",
         2, "", "", "without a code page 437 byte"},
        {"line 2 starting blank", "A\n B", 2, "", "", "line 2 cannot start with a blank"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      // Removes what the case before wrote, so that the check that a refusal leaves no file cannot
      // be misled by an old one.
      std::filesystem::remove(Path("out.rom"));
      const CliResult r = Run({"set", "in.rom", "-o", "out.rom", "--signon", c.given});
      EXPECT_EQ(r.status, c.status) << r.err;
      if (c.status != 0) {
        EXPECT_TRUE(Has(r.err, c.err)) << r.err;
        EXPECT_FALSE(std::filesystem::exists(Path("out.rom")));
        continue;
      }
      const std::vector<uint8_t> out = ReadBytes(Path("out.rom"));
      const std::string& line2 = c.line2;
      std::string want = c.line1 + "\r\n" + line2 + "\r\n";
      // Pads with NUL to the length of the old text. For "NEW BIOS" and "V 2" that is 8 + 2 + 3 +
      // 2 = 15 bytes and 12 NULs in the 27-byte field; the longest text leaves nothing to pad.
      want.resize(f.text.size(), '\0');
      EXPECT_EQ(std::string(out.begin() + static_cast<std::ptrdiff_t>(f.at),
                            out.begin() + static_cast<std::ptrdiff_t>(f.at + f.text.size())),
                want);
      // Nothing else changed but the checksum, which is right again.
      uint8_t sum = 0;
      for (std::size_t i = 0; i < out.size(); ++i) {
        // Wraps at 256 as the ROM checksum does, so an image with a right checksum ends at 0.
        sum = static_cast<uint8_t>(sum + out[i]);
        // Skips the text's own bytes, compared above, and the last byte, the checksum, which has
        // to change with the text.
        if ((i < f.at || i >= f.at + f.text.size()) && i != out.size() - 1) {
          EXPECT_EQ(out[i], f.bytes[i]) << i;
        }
      }
      EXPECT_EQ(sum, 0);
      const json j = json::parse(Run({"info", "--json", "out.rom"}).out);
      // Reads the result back through `info`, which shows that the new lines are also found where
      // the old ones were, without the NULs after them.
      EXPECT_EQ(j["signon"], (json{c.line1, line2}));
    }
  }
}

// --- diff -----------------------------------------------------------------------------------

// A copy of NvidiaImage with another core clock and the checksum restored.
std::vector<uint8_t> FasterCore() {
  // The record counts in steps of 0.01 MHz, so 15000 is 150.00 MHz. The checksum is fixed after
  // the clock is set, and that makes it the second place where this image differs from
  // NvidiaImage.
  return Head(roms::NvidiaBuilder().record(Record::CoreClock, L::kCore, 15000).fixChecksum().build(), 512);
}

TEST_F(CliTest, DiffListsExactlyTheClockAndTheChecksum) {
  const std::vector<uint8_t> a = roms::NvidiaImage();
  const std::vector<uint8_t> b = FasterCore();
  Write("a.rom", a);
  Write("b.rom", b);
  const CliResult text = Run({"diff", "a.rom", "b.rom"});
  // `diff` returns 0 for equal files, 1 for files that differ and 2 when it cannot compare, so 1
  // with an empty standard error is the normal outcome here.
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.err, "");
  // These two are sure to differ: the old clock bytes sum to 0xED + 0x37 = 0x124, the new ones to
  // 0x98 + 0x3A = 0xD2, so the checksum byte has to rise by 0x52, modulo 256.
  const std::string sumA = Hex2(a[511]), sumB = Hex2(b[511]);
  // The whole output is compared. Each range is shown with up to four bytes on either side, so the
  // rows begin at 0x145 - 4 = 0x141 and 0x1FF - 4 = 0x1FB; the second has nothing after the
  // brackets because the file ends there.
  EXPECT_EQ(text.out,
            "--- a.rom\n"
            "+++ b.rom\n"
            "core_mhz: 143.17 MHz → 150.00 MHz\n"
            "images[0].checksum_byte: 0x" +
                sumA + " → 0x" + sumB +
                "\n"
                "bytes 0x145 to 0x146 (2 bytes):\n"
                "  - 0x141 00 05 68 00 [ED 37] 00 00 00 00\n"
                "  + 0x141 00 05 68 00 [98 3A] 00 00 00 00\n"
                "byte 0x1FF (1 byte):\n"
                "  - 0x1FB 00 00 00 00 [" +
                sumA +
                "]\n"
                "  + 0x1FB 00 00 00 00 [" +
                sumB +
                "]\n"
                "3 bytes differ in 2 ranges; both files are 512 bytes\n");

  const CliResult j = Run({"diff", "--json", "a.rom", "b.rom"});
  EXPECT_EQ(j.status, 1);
  // The same difference in JSON, where offsets are decimal, 0x145 = 325 and 0x1FF = 511. The
  // checksum field is a number, while the bytes of a range are hex digits without spaces.
  EXPECT_EQ(json::parse(j.out),
            json::parse(R"({
    "a": "a.rom", "b": "b.rom", "identical": false,
    "fields": [{"field": "core_mhz", "a": 143.17, "b": 150.0},
               {"field": "images[0].checksum_byte", "a": )" +
                        std::to_string(a[511]) + R"(, "b": )" + std::to_string(b[511]) + R"(}],
    "bytes": {"size_a": 512, "size_b": 512, "differing": 3, "range_count": 2,
              "ranges": [{"offset": 325, "length": 2, "a": "ED37", "b": "983A"},
                         {"offset": 511, "length": 1, "a": ")" +
                        sumA + R"(", "b": ")" + sumB + R"("}],
              "tail": null}})"));
}

TEST_F(CliTest, DiffStatusAndOddPairs) {
  Write("a.rom", roms::NvidiaImage());
  Write("copy.rom", roms::NvidiaImage());
  Write("chain.rom", roms::TwoImageChain());
  // An empty file is a valid input: it equals itself with status 0, though no image can be found
  // in it, and it can be compared with a real ROM.
  Write("empty.rom", {});
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    // For the longer file, 0x200 to 0x7FF is 2,048 - 512 = 1,536 bytes, reported as present in one
    // file only and not as differing.
    std::vector<std::string> says;  // in stdout, or stderr for a status 2
  } cases[] = {
      {"identical", {"a.rom", "copy.rom"}, 0, {}},
      {"identical, empty", {"empty.rom", "empty.rom"}, 0, {}},
      {"a longer file",
       {"a.rom", "chain.rom"},
       1,
       {"image_count: 1 → 2\n", "images[1].pci.code_type: (none) → 0x03\n",
        "bytes 0x200 to 0x7FF (1,536 bytes) only in chain.rom\n",
        "; a.rom is 512 bytes, chain.rom 2,048 bytes\n"}},
      {"against an empty file",
       {"empty.rom", "a.rom"},
       1,
       {"accepted: false → true\n", "reason_code: no_signature → (none)\n"}},
      {"a missing file", {"a.rom", "missing.rom"}, 2, {"missing.rom: cannot open"}},
      {"one file", {"a.rom"}, 2, {"diff needs B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"diff"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      // Equal files print nothing at all, not even the header with the two names.
      EXPECT_EQ(r.out, "");
    }
    if (c.status == 2) {
      EXPECT_TRUE(OneErrorLine(r));
    }
    for (const std::string& part : c.says) {
      EXPECT_TRUE(Has(c.status == 2 ? r.err : r.out, part)) << part << "\nin:\n" << r.out << r.err;
    }
  }
}

// --- dump -----------------------------------------------------------------------------------

// The letter marked under each byte, by offset, read back from a dump's marker lines.
std::map<size_t, char> MarkedBytes(const std::string& dump) {
  // Reads the dump line by line: a row of bytes sets the offset, and the marker line under it
  // gives the letters. Bytes without a letter get no entry, so comparing the map with an expected
  // one also finds marks that should not be there.
  std::map<size_t, char> marks;
  std::istringstream lines(dump);
  std::string line;
  size_t row = 0;
  while (std::getline(lines, line)) {
    // Byte rows begin with their offset in the first column and marker lines with blanks, which is
    // all that tells the two apart.
    if (!line.empty() && line[0] != ' ') {
      // The offset is eight hex digits and belongs to the first column of the row, even when the
      // range shown starts later in it.
      row = std::stoul(line.substr(0, 8), nullptr, 16);
      continue;
    }
    for (size_t i = 0; i < 16; ++i) {
      // Eight digits and two blanks come first, then three columns a byte, with one extra blank
      // before the ninth. Byte 7 stands at 31, byte 8 at 10 + 24 + 1 = 35 and byte 15 at 56, so
      // the field names at the right of a marker line lie beyond the columns read.
      const size_t col = 10 + 3 * i + (i >= 8 ? 1 : 0);  // where the byte's two hex digits stand
      // Marker lines may end early, so a column past the end counts as unmarked.
      if (col + 1 < line.size() && line[col] != ' ') {
        // The letter stands under both hex digits of its byte. This has to be an EXPECT, because
        // an ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(line[col], line[col + 1]) << "row " << row;
        marks[row + i] = line[col];
      }
    }
  }
  return marks;
}

TEST_F(CliTest, DumpMarksTheBytesOfEveryLocatedField) {
  Write("rom.bin", roms::NvidiaImage());
  const CliResult r = Run({"dump", "rom.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<size_t, char> expected;
  auto mark = [&](size_t at, size_t count, char letter) {
    // Overwrites a letter already there, so where fields overlap the later call wins and the order
    // of the calls below matters.
    for (size_t i = 0; i < count; ++i) expected[at + i] = letter;
  };
  mark(0x00, 2, 's');
  mark(0x02, 1, 'l');
  mark(0x18, 2, 'p');
  mark(0x38, 8, 't');
  mark(0x54, 2, 'w');
  mark(0x56, 2, 'W');
  // Has to come before the device ID: marked the other way round, these 24 bytes would cover the
  // letter at +6.
  mark(L::kPci, 0x18, 'P');
  mark(L::kPci + 6, 1, 'd');  // inside the PCI data structure, the shorter field shows
  mark(0x7C, 4, 'v');
  mark(0xA2, 120, 'o');
  mark(L::kCore, 5, 'C');
  // The clock follows the five leading bytes of its record, and the record's own letter covers
  // only those five, so the two marks do not overlap. The memory record is marked the same way.
  mark(L::kCore + 5, 2, 'c');
  mark(L::kMem, 5, 'M');
  mark(L::kMem + 5, 2, 'm');
  mark(L::kTiming, 5, 'I');
  // The timing record also has five leading bytes, but its value takes four bytes, not two.
  mark(L::kTiming + 5, 4, 'i');
  // The last byte of the 512-byte image, its checksum.
  mark(0x1FF, 1, 'k');
  EXPECT_EQ(MarkedBytes(r.out), expected);

  // Each marker line names the fields it marks, at the right.
  EXPECT_TRUE(Has(r.out, "   C core-clock record, c core clock\n")) << r.out;
  // Rows of 16, an offset column and the bytes as CP437 at the right.
  EXPECT_TRUE(Has(r.out, "00000000  55 AA 01 00 00 00 00 00  00 00 00 00 00 00 00 00  |U¬☺.............|\n"))
      << r.out;
  // The eight characters begin at 0x30 + 8 = 0x38, the bytes marked 't' above; bytes of 0x00 are
  // shown as dots.
  EXPECT_TRUE(Has(r.out, "00000030  00 00 00 00 00 00 00 00  4E 56 2D 54 45 53 54 31  |........NV-TEST1|\n"));
}

TEST_F(CliTest, DumpMarksTheHeadersOfLaterImagesWithTheirNumber) {
  Write("chain.rom", roms::TwoImageChain());
  const CliResult r = Run({"dump", "chain.rom", "--offset", "0x400", "--length", "0x20"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::map<size_t, char> marks = MarkedBytes(r.out);
  // at() throws for a byte without a mark, which fails the test too. The offsets are those of the
  // second image's header, counted from its start at 0x400: +0x00, +0x02, +0x18, and the PCI data
  // structure at +0x1C.
  EXPECT_EQ(marks.at(0x400), 's');
  EXPECT_EQ(marks.at(0x402), 'l');
  EXPECT_EQ(marks.at(0x418), 'p');
  EXPECT_EQ(marks.at(0x41C), 'P');
  EXPECT_TRUE(Has(r.out, "s image 2 signature, l image 2 length byte\n")) << r.out;
}

TEST_F(CliTest, DumpOffsetAndLength) {
  Write("rom.bin", roms::NvidiaImage());
  const struct {
    std::vector<std::string> args;
    int status;
    // Rows begin at multiples of 16, so --offset 0x13 shows the row at 0x10. The range 0x10 to
    // 0x2F takes two rows, and one that would run past 0x1FF stops at the end of the file.
    std::vector<std::string> rows;  // the offset column of each byte row, in order
  } cases[] = {
      {{}, 0, {}},  // checked by count below
      {{"--offset", "0x13", "--length", "5"}, 0, {"00000010"}},
      {{"--offset", "0x1F8", "--length", "100"}, 0, {"000001F0"}},  // cut at the end
      {{"--offset", "16", "--length", "0x20"}, 0, {"00000010", "00000020"}},
      {{"--offset", "512"}, 0, {}},  // the end: nothing to show
      {{"--offset", "513"}, 2, {}},  // past it
      {{"--offset", "-1"}, 2, {}},
      {{"--length", "lots"}, 2, {}},
  };
  for (const auto& c : cases) {
    // These cases have no name, so the arguments themselves identify the one that fails.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args{"dump", "rom.bin"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = Run(args);
    EXPECT_EQ(r.status, c.status);
    if (c.status != 0) {
      EXPECT_TRUE(OneErrorLine(r));
      continue;
    }
    std::vector<std::string> rows;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      // Takes the byte rows only; marker lines begin with a blank.
      if (!line.empty() && line[0] != ' ') rows.push_back(line.substr(0, 8));
    }
    if (c.args.empty()) {
      // The whole image without a range: 512 bytes in rows of 16.
      EXPECT_EQ(rows.size(), 32u);
    } else {
      EXPECT_EQ(rows, c.rows);
    }
  }
  // Bytes outside the range asked for are left blank in their row.
  const CliResult r = Run({"dump", "rom.bin", "--offset", "0x13", "--length", "5"});
  // The five bytes 0x13 to 0x17 keep the columns they have in a full row, in the hex part and in
  // the text part alike.
  EXPECT_TRUE(Has(r.out, "00000010           00 00 00 00 00                           |   .....        |\n"))
      << r.out;
}

// --- files past the examined bytes ----------------------------------------------------------

// A file of `size` bytes (sparse) that begins with NvidiaImage and holds `bytes` at their
// offsets, 0x00 everywhere else.
std::string LargeFile(const std::string& path, size_t size, const std::map<size_t, uint8_t>& bytes = {}) {
  // The image comes first and the file is stretched afterwards: ftruncate keeps the bytes that are
  // there and makes the rest read as 0x00, without writing 20,000,000 bytes.
  const std::vector<uint8_t> image = roms::NvidiaImage();
  WriteBytes(path, image);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  // pwrite takes an absolute offset, so the order of the bytes is of no account. Offsets should
  // stay below `size`, since a write past the end would lengthen the file.
  for (const auto& [at, value] : bytes) EXPECT_EQ(::pwrite(fd, &value, 1, static_cast<off_t>(at)), 1);
  ::close(fd);
  return path;
}

// 16,777,216 bytes, 0x1000000. Offset kBound is therefore the first byte beyond them, and kBound -
// 1 the last one inside.
constexpr size_t kBound = size_t{16} << 20;  // the bytes of an input that are examined
// Well past the bound, so that more than 3,000,000 bytes of these files lie beyond the part that
// is examined.
constexpr size_t kLarge = 20000000;

TEST_F(CliTest, DiffComparesEveryByteOfFilesPastTheExaminedBytes) {
  LargeFile(Path("big.rom"), kLarge);
  LargeFile(Path("copy.rom"), kLarge);
  LargeFile(Path("late.rom"), kLarge, {{18000000, 0x5A}});  // byte 18,000,001
  LargeFile(Path("first.rom"), kLarge, {{kBound, 0x01}});   // the first byte not examined
  // Two bytes on each side of the bound, with four different values: if the two parts were
  // compared separately this would come out as two ranges, and a shifted read would show the
  // values in the wrong places.
  LargeFile(Path("across.rom"), kLarge, {{kBound - 2, 1}, {kBound - 1, 2}, {kBound, 3}, {kBound + 1, 4}});
  LargeFile(Path("shorter.rom"), 18000000);
  LargeFile(Path("bound.rom"), kBound);
  // Differs from bound.rom only in having one more byte, the smallest step over the bound.
  LargeFile(Path("bound1.rom"), kBound + 1);
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    // 18,000,000 is 0x112A880, and the rows begin four bytes before it, at 0x112A87C. The shorter
    // file has no differing byte where both have data, yet the status is 1 because the sizes
    // differ.
    std::vector<std::string> says;
  } cases[] = {
      {"identical", {"big.rom", "copy.rom"}, 0, {}},
      {"one byte late in the files",
       {"big.rom", "late.rom"},
       1,
       {"byte 0x112A880 (1 byte):\n"
        "  - 0x112A87C 00 00 00 00 [00] 00 00 00 00\n"
        "  + 0x112A87C 00 00 00 00 [5A] 00 00 00 00\n"
        "1 byte differs in 1 range; both files are 20,000,000 bytes\n"}},
      {"the first byte not examined",
       {"big.rom", "first.rom"},
       1,
       {"byte 0x1000000 (1 byte):\n"
        "  - 0xFFFFFC 00 00 00 00 [00] 00 00 00 00\n"
        "  + 0xFFFFFC 00 00 00 00 [01] 00 00 00 00\n"}},
      {"a range across the bound",
       {"big.rom", "across.rom"},
       1,
       {"bytes 0xFFFFFE to 0x1000001 (4 bytes):\n"
        "  - 0xFFFFFA 00 00 00 00 [00 00 00 00] 00 00 00 00\n"
        "  + 0xFFFFFA 00 00 00 00 [01 02 03 04] 00 00 00 00\n"
        "4 bytes differ in 1 range;"}},
      {"a longer file",
       {"big.rom", "shorter.rom"},
       1,
       {"bytes 0x112A880 to 0x1312CFF (2,000,000 bytes) only in big.rom\n",
        "0 bytes differ in 0 ranges; big.rom is 20,000,000 bytes, shorter.rom 18,000,000 bytes\n"}},
      {"one byte past the bound",
       {"bound.rom", "bound1.rom"},
       1,
       {"byte 0x1000000 (1 byte) only in bound1.rom\n",
        "bound.rom is 16,777,216 bytes, bound1.rom 16,777,217 bytes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"diff"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Empty in all the cases: going past the bound gives no warning here, since the comparison is
    // complete.
    EXPECT_EQ(r.err, "");
    if (c.status == 0) {
      EXPECT_EQ(r.out, "");
    }
    for (const std::string& part : c.says) {
      EXPECT_TRUE(Has(r.out, part)) << part << "\nin:\n" << r.out;
    }
  }

  const CliResult j = Run({"diff", "--json", "big.rom", "late.rom"});
  EXPECT_EQ(j.status, 1);
  const json bytes = json::parse(j.out)["bytes"];
  EXPECT_EQ(bytes, json::parse(R"({"size_a": 20000000, "size_b": 20000000, "differing": 1, "range_count": 1,
                                   "ranges": [{"offset": 18000000, "length": 1, "a": "00", "b": "5A"}],
                                   "tail": null})"));

  // Standard input is read on past the bound, from the byte read there to tell it went on.
  const std::vector<uint8_t> first = ReadBytes(Path("first.rom"));
  // Each pair runs the same comparison twice, once with first.rom on standard input and once by
  // name, with the input tried on either side.
  for (const auto& [withDash, withFile] :
       std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>{
           {{"diff", "big.rom", "-"}, {"diff", "big.rom", "first.rom"}},
           {{"diff", "-", "across.rom"}, {"diff", "first.rom", "across.rom"}}}) {
    SCOPED_TRACE(withDash[1] + " " + withDash[2]);
    const CliResult dash = RunWithInput(withDash, first);
    const CliResult file = Run(withFile);
    EXPECT_EQ(dash.status, 1) << dash.err;
    std::string expected = file.out;
    // Turns the file name, nine characters long, into "-" wherever it stands. The loop ends
    // because the replacement does not contain the name again.
    for (size_t at; (at = expected.find("first.rom")) != std::string::npos;) expected.replace(at, 9, "-");
    // After that the two outputs must be equal to the last byte, ranges past the bound included.
    EXPECT_EQ(dash.out, expected);
  }
}

// A file past the 16 MiB examined has no known length: info says the bytes past the image
// are not part of it, in words and in JSON's warnings.
TEST_F(CliTest, InfoOfAFilePastTheExaminedBytesSaysItGoesOn) {
  // 100 bytes more than are examined, so the report cannot tell the size and gives null for
  // file_length, not the 16 MiB it has read.
  LargeFile(Path("huge.rom"), kBound + 100);
  const std::string warning =
      "the file goes on past the 16,777,216 bytes examined; the bytes past the image are "
      "not part of it";
  const CliResult text = Run({"info", "huge.rom"});
  EXPECT_TRUE(Has(text.out, warning)) << text.out;
  const CliResult j = Run({"info", "--json", "huge.rom"});
  const json report = json::parse(j.out);
  EXPECT_EQ(report["file_length"], nullptr);
  // Also proves that this is the only warning. json::array is spelled out so that a single string
  // surely becomes a list of one.
  EXPECT_EQ(report["warnings"], json::array({warning}));
}

// An input that never ends (/dev/zero) beside one that does: read no further than the
// other's end, its size said to be a lower bound, in every form.
TEST_F(CliTest, DiffStopsWhereTheShorterInputEnds) {
  // Filled with 0x55, so that it differs from the zeros of /dev/zero at every byte both have.
  const std::string image = Write("img.rom", std::vector<uint8_t>(32805, 0x55));
  const CliResult text = Run({"diff", "/dev/zero", image}, {}, 20000);
  // A `diff` that tried to read /dev/zero to its end would never finish, so this is checked before
  // the output is.
  EXPECT_FALSE(text.hung);
  EXPECT_EQ(text.status, 1) << text.err;
  EXPECT_TRUE(Has(text.out, "only in /dev/zero (and more: it was not read to its end)\n")) << text.out;
  // The lower bound is 16,777,216 + 1: the bytes examined and the one read to tell that the input
  // goes on.
  EXPECT_TRUE(Has(text.out, "/dev/zero is at least 16,777,217 bytes, " + image + " 32,805 bytes\n"))
      << text.out;
  const CliResult j = Run({"diff", "--json", "/dev/zero", image}, {}, 20000);
  EXPECT_FALSE(j.hung);
  EXPECT_EQ(json::parse(j.out)["bytes"]["size_a_at_least"], true);
  // The endless input is second here, so the mark has to move from size_a to size_b.
  const CliResult lines = Run({"diff", "--json-lines", image, "/dev/zero"}, {}, 20000);
  EXPECT_FALSE(lines.hung);
  EXPECT_TRUE(Has(lines.out, "\"size_b_at_least\":true")) << lines.out.substr(lines.out.size() - 200);
}

TEST_F(CliTest, DumpReadsBytesPastTheExaminedBytes) {
  // One byte at the bound, one far past it and one at the very end, each a printable character, so
  // that it also shows in the text column.
  LargeFile(Path("big.rom"), kLarge, {{kBound, 0x41}, {18000000, 0x5A}, {kLarge - 1, 0x7A}});
  const std::vector<uint8_t> big = ReadBytes(Path("big.rom"));
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    // Where the message names the input the text has the word FILE, because that name differs
    // between the two ways of running a case.
    std::string says;  // the whole output, or part of the error
  } cases[] = {
      {"a row far past the bound",
       {"--offset", "18000000", "--length", "16"},
       0,
       "0112A880  5A 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |Z...............|\n"},
      {"rows across the bound",
       {"--offset", "0xFFFFF8", "--length", "16"},
       0,
       "00FFFFF0                           00 00 00 00 00 00 00 00  |        ........|\n"
       "01000000  41 00 00 00 00 00 00 00                           |A.......        |\n"},
      {"the last bytes",
       {"--offset", "19999998"},
       0,
       "01312CF0                                             00 7A  |              .z|\n"},
      {"at the end", {"--offset", "20000000"}, 0, ""},
      {"past the end", {"--offset", "20000001"}, 2, "past the end of FILE (20,000,000 bytes)"},
      {"far past the end", {"--offset", "0x10000000"}, 2, "past the end of FILE (20,000,000 bytes)"},
  };
  // Each case runs on the named file and on the same bytes from standard input, and the rows must
  // be the same.
  for (const bool dash : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (dash ? ", standard input" : ""));
      std::vector<std::string> args{"dump", dash ? "-" : "big.rom"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const CliResult r = dash ? RunWithInput(args, big) : Run(args);
      EXPECT_EQ(r.status, c.status) << r.err;
      if (c.status == 0) {
        // Compared whole, which also shows that there are no marker lines for these ranges.
        EXPECT_EQ(r.out, c.says);
        EXPECT_EQ(r.err, "");
        continue;
      }
      EXPECT_TRUE(OneErrorLine(r));
      std::string says = c.says;
      // Puts in the name the message must use. The refused cases all hold the word, so the search
      // finds it.
      says.replace(says.find("FILE"), 4, dash ? "-" : "big.rom");
      EXPECT_TRUE(Has(r.err, says)) << r.err;
    }
  }
}

// --- capture through sysfs -------------------------------------------------------------------

// A stand-in sysfs tree: one NVIDIA adapter with a ROM, an Intel one without, a network card.
class CaptureSysfs : public CliTest {
 protected:
  void SetUp() override {
    // The base class goes first: the devices below are written under dir_, the test's own
    // directory.
    CliTest::SetUp();
    // The addresses are deliberately not in order, because the list has to sort them. A null ROM
    // pointer stands for a device without a rom file, and the network card does have one, so it
    // can only be left out of the list for its class.
    Device("0000:01:00.0", "0x030000", "0x10de", "0x0028", &rom_);
    Device("0000:00:02.0", "0x030200", "0x8086", "0x3e92", nullptr);
    Device("0000:03:00.0", "0x020000", "0x8086", "0x1533", &rom_);
  }
  void Device(const std::string& address, const std::string& cls, const std::string& vendor,
              const std::string& device, const std::vector<uint8_t>* rom) {
    WriteStandInDevice(dir_ / "sys", address, cls, vendor, device, rom);
  }
  std::vector<std::string> Env() const { return {"FERROLUNE_SYSFS=" + Path("sys")}; }
  fs::path RomFile() const { return dir_ / "sys/bus/pci/devices/0000:01:00.0/rom"; }

  // Initialised with the object, so it is already filled when SetUp passes its address on.
  std::vector<uint8_t> rom_ = roms::TwoImageChain();
};

TEST_F(CaptureSysfs, ListsTheDisplayAdapters) {
  const CliResult text = Run({"capture", "--list"}, Env());
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "address       vendor  device  class     rom\n"
            "0000:00:02.0  0x8086  0x3E92  0x030200  no\n"
            "0000:01:00.0  0x10DE  0x0028  0x030000  yes\n");
  const CliResult j = Run({"capture", "--list", "--json"}, Env());
  EXPECT_EQ(j.status, 0);
  // JSON gives the IDs as numbers, so they appear in decimal: 32902 is 0x8086, 16018 is 0x3E92,
  // 4318 is 0x10DE, and the class codes 197120 and 196608 are 0x030200 and 0x030000.
  EXPECT_EQ(json::parse(j.out), json::parse(R"([
      {"address": "0000:00:02.0", "vendor": 32902, "device": 16018, "class_code": 197120, "rom": false},
      {"address": "0000:01:00.0", "vendor": 4318, "device": 40, "class_code": 196608, "rom": true}])"));

  // With the device directory gone this has to be an error with status 2, not an empty list that
  // looks like a machine without adapters.
  fs::remove_all(dir_ / "sys/bus");
  const CliResult none = Run({"capture", "--list"}, Env());
  EXPECT_EQ(none.status, 2);
  EXPECT_TRUE(OneErrorLine(none));
  EXPECT_TRUE(Has(none.err, "cannot list PCI devices")) << none.err;
}

TEST_F(CaptureSysfs, ReadsAnAdaptersRom) {
  // Switching the ROM on and off changes none of its bytes, in the stand-in as in sysfs.
  const std::vector<uint8_t> asRead = rom_;
  const struct {
    const char* name;
    bool raw;
    // Raw keeps all 2,048 bytes of the chain. Decoded keeps the first image alone, so the EFI
    // image and the 512 bytes after it are left out.
    std::vector<uint8_t> written;
  } cases[] = {
      {"raw: every byte read", true, asRead},
      {"decoded: the image's 1,024 bytes", false, Head(asRead, 1024)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(RomFile(), rom_);
    std::vector<std::string> args{"capture", "--pci", "0000:01:00.0", "-o", Path("out.rom")};
    if (c.raw) args.push_back("--raw");
    const CliResult r = Run(args, Env());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadBytes(Path("out.rom")), c.written);
    // Switched off again afterwards: "0\n" is the last thing written, to the stand-in's switch.
    EXPECT_EQ(ReadBytes(RomFile().string() + ".switch"), (std::vector<uint8_t>{'0', '\n'}));
    EXPECT_EQ(ReadBytes(RomFile()), rom_);
  }
}

TEST_F(CaptureSysfs, RefusesWhatItCannotRead) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    // Each text names the reason, because the status is 2 throughout and could not tell a right
    // refusal from a wrong one.
    const char* says;
  } cases[] = {
      {"no rom file", {"--pci", "0000:00:02.0", "-o", "out.rom"}, 2, "has no rom file"},
      {"no such device", {"--pci", "0000:09:00.0", "-o", "out.rom"}, 2, "no PCI device 0000:09:00.0"},
      {"not an address", {"--pci", "../../../etc", "-o", "out.rom"}, 2, "is not a PCI address"},
      {"no output", {"--pci", "0000:01:00.0"}, 2, "--output is required"},
      {"list and output", {"--list", "-o", "out.rom"}, 2, "--list"},
      {"json without list", {"--json", "-o", "out.rom"}, 2, "--json requires --list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"capture"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = Run(args, Env());
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(OneErrorLine(r));
    EXPECT_TRUE(Has(r.err, c.says)) << r.err;
    // No case of the table writes this file, so one left by a refused run is found at once.
    EXPECT_FALSE(fs::exists(Path("out.rom")));
  }
  // Not understood: refused unless raw, and the adapter's ROM is still switched off.
  WriteBytes(RomFile(), roms::OtherVendor());
  const CliResult r = Run({"capture", "--pci", "0000:01:00.0", "-o", Path("out.rom")}, Env());
  // Status 1, not 2: the ROM was read, but its content is not understood, the same distinction
  // `info` makes.
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(
      Has(r.err, "the ROM of 0000:01:00.0 is not understood: no PCI data structure with vendor 0x10DE"))
      << r.err;
  EXPECT_FALSE(fs::exists(Path("out.rom")));
  // The ROM has to be switched off on the refusing path as well; the first character is enough to
  // tell '0' from '1'.
  EXPECT_EQ(ReadBytes(RomFile().string() + ".switch")[0], '0');
}

}  // namespace
}  // namespace ferrolune::testing
