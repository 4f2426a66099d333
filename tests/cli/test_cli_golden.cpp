// SPDX-License-Identifier: MIT
// ferrolune-cli's output, text and JSON, on a fixed set of inputs: accepted images, each
// reason an image is not understood, flasher scans and usage errors. The expected output
// lives in golden/ and was made by an earlier build; any change to what the tool prints
// shows up here. To write the files anew (after a deliberate change), run the test with
// FERROLUNE_GOLDEN_UPDATE=1 and review the difference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/bmp_builder.h"
#include "support/cli_runner.h"
#include "support/flasher_builder.h"
#include "support/image_builder.h"
#include "support/rom_fixtures.h"

namespace ferrolune::testing {
namespace {

using L = ValidLayout;

// The inputs, each with the name it is written under.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Inputs() {
  // Runs() refers to these files by the same names, so renaming one here means renaming it there.
  // Their bytes must be the same on each run, since the recorded output depends on them.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> in;
  in.push_back({"valid.rom", Head(ValidImage(), 512)});
  // A length byte of 0x80 is 128 blocks of 512 bytes, 65,536 in all, the largest length that is
  // accepted.
  in.push_back({"valid64k.rom", Head(ValidImage(0x80), 65536)});
  // The builder's bytes without a call to fixChecksum, so the report on the checksum can be seen
  // on an image that otherwise decodes.
  in.push_back({"badsum.rom", Head(ValidBuilder().build(), 512)});
  // Built up from an empty builder with just the parts a decode needs. The sign-on sits at 0x9E
  // here, not at 0xA2, and has a line break in it.
  in.push_back({"tnt.rom", Head(ImageBuilder(0x01)
                                    .signature()
                                    .pci(0x60, 0x0020)
                                    .signOn("TNT\r\nline two", 0x9E)
                                    .record(Record::CoreClock, 0x140, 9000)
                                    .record(Record::MemClock, 0x150, 11000)
                                    .record(Record::Timing, 0x160, 0x12345678)
                                    .fixChecksum()
                                    .build(),
                                512)});
  in.push_back({"nosig.rom", std::vector<uint8_t>(600, 0x41)});
  // 0x81 blocks are 66,048 bytes, one block more than the 64 KiB limit.
  in.push_back({"toolong.rom", Head(ImageBuilder(0x81).signature().build(), 1024)});
  // From here to notiming.rom the images get further through the decoder one step at a time: no
  // PCI data, another vendor's ID, no core clock, no memory clock, no timing. Adding a part to one
  // of them would move it to a later reason.
  in.push_back({"nopci.rom", Head(ImageBuilder(0x01).signature().word54(7).build(), 512)});
  in.push_back({"vendor.rom", Head(ImageBuilder(0x01).signature().pci(0x60, 0x0028, 0x1002).build(), 512)});
  in.push_back(
      {"nocore.rom", Head(ImageBuilder(0x01).signature().pci(0x60, 0x0028).text38("ABCDEFGH").build(), 512)});
  in.push_back(
      {"nomem.rom",
       Head(ImageBuilder(0x01).signature().pci(0x60, 0x0028).record(Record::CoreClock, 0x140, 1).build(),
            512)});
  in.push_back({"notiming.rom", Head(ImageBuilder(0x01)
                                         .signature()
                                         .pci(0x60, 0x0028)
                                         .record(Record::CoreClock, 0x140, 1)
                                         .record(Record::MemClock, 0x150, 2)
                                         .build(),
                                     512)});
  in.push_back({"empty.rom", {}});
  // The signature and nothing else: the file ends before the length byte at offset 2.
  in.push_back({"twobytes.rom", {0x55, 0xAA}});
  // Declares 4 blocks, 2,048 bytes, of which the file has the first 1,000.
  in.push_back({"cut.rom", Head(ValidBuilder(0x04).fixChecksum().build(), 1000)});
  // The opposite case: one block declared and 100 bytes more in the file.
  in.push_back({"long.rom", Head(ValidBuilder(0x01).fixChecksum().build(), 612)});
  in.push_back({"marked64k.rom", Head(MarkedValidImage(0x80, "BIG"), 65536)});
  // The first image is at an odd offset, so the scan cannot rely on alignment, and the second has
  // a label of 130 characters to show how a long one is printed.
  in.push_back({"two.exe", FlasherBytes(200000, {{0x1001, MarkedValidImage(0x01, "FIRST \x82")},
                                                 {0x20000, MarkedValidImage(0x02, std::string(130, 'L'))}})});
  in.push_back({"one.exe", FlasherBytes(100000, {{0x800, MarkedValidImage(0x01, "ONLY")}})});
  in.push_back({"none.exe", FlasherBytes(100000)});
  // A marked image stands at offset 0, yet the file is one byte short of 65,536 and is refused for
  // its size.
  in.push_back({"short.exe", FlasherBytes(65535, {{0, MarkedValidImage(0x01, "X")}})});
  // Option ROMs as a collection holds them.
  in.push_back({"nvidia.rom", roms::NvidiaImage()});
  // Made like nvidia.rom but with another core clock and a checksum to match, as the second file
  // of the diff runs.
  in.push_back(
      {"faster.rom",
       Head(roms::NvidiaBuilder().record(Record::CoreClock, L::kCore, 15000).fixChecksum().build(), 512)});
  in.push_back({"chain.rom", roms::TwoImageChain()});
  in.push_back({"vendor12d2.rom", roms::OtherVendor()});
  in.push_back({"pastend.rom", roms::PointerPastTheEnd()});
  in.push_back({"tnt32k.rom", roms::TntRecordsPast0x3FF()});
  // The BIOS's own structure, and the checksum verdicts of a cut-off dump and of a length
  // byte that says more than the PCI data structure.
  in.push_back({"m64.rom", M64Image()});
  in.push_back({"vanta.rom", VantaImage()});
  in.push_back({"tnt-bmp.rom", TntImage()});
  // One byte of the core PLL data differs from tnt-bmp.rom, along with what the checksum needs to
  // stay right; diff-pll compares the two.
  in.push_back({"tnt-bmp-faster.rom",
                Head(TntBuilder().put(BmpLayout::kCorePll + 6, {0xA0}).fixChecksum().build(), 32768)});
  // The length byte promises 65,536 bytes and the file has half of them, so the sum over the full
  // image cannot be taken.
  in.push_back({"cut32k.rom", Head(roms::NvidiaImage(0x80), 32768)});
  // The length byte 0x44 says 68 blocks, 34,816 bytes, while the image length at 0x10 in the PCI
  // data structure says 0x40, 64 blocks or 32,768 bytes.
  in.push_back({"lengthbyte.rom",
                Head(roms::NvidiaBuilder(0x44).u16(L::kPci + 0x10, 0x40).fixChecksum().build(), 34816)});
  return in;
}

// One call of the tool. The name is also the stem of the file with the recorded output, so it must
// be unique and usable as a file name.
struct Invocation {
  const char* name;
  std::vector<std::string> args;
};

const std::vector<Invocation>& Runs() {
  // Built once and returned by reference. The runs share one folder and one set of inputs, so an
  // entry that altered an input would change what later entries print; the insert runs here are
  // ones the tool refuses. The names missing.rom and nofolder are deliberately not among the
  // inputs.
  static const std::vector<Invocation> runs = {
      {"info-text",
       {"info", "valid.rom", "valid64k.rom", "badsum.rom", "tnt.rom", "nosig.rom", "toolong.rom", "nopci.rom",
        "vendor.rom", "nocore.rom", "nomem.rom", "notiming.rom", "empty.rom", "twobytes.rom", "cut.rom",
        "long.rom", "missing.rom"}},
      {"info-json",
       {"info", "--json", "valid.rom", "badsum.rom", "tnt.rom", "nosig.rom", "toolong.rom", "nopci.rom",
        "vendor.rom", "nocore.rom", "nomem.rom", "notiming.rom", "missing.rom"}},
      {"info-json-one", {"info", "--json", "valid.rom"}},
      {"scan-two", {"scan", "two.exe"}},
      {"scan-two-json", {"scan", "--json", "two.exe"}},
      {"scan-two-json-lines", {"scan", "--json-lines", "two.exe"}},
      {"scan-one", {"scan", "one.exe"}},
      {"scan-none", {"scan", "none.exe"}},
      {"scan-short", {"scan", "short.exe"}},
      {"extract-needs-index", {"extract", "two.exe", "-o", "out.rom"}},
      {"extract-unwanted-index", {"extract", "one.exe", "--image", "2", "-o", "out.rom"}},
      {"set-bad-value", {"set", "valid.rom", "-o", "out.rom", "--core", "abc"}},
      {"set-not-understood", {"set", "nopci.rom", "-o", "out.rom", "--core", "100"}},
      {"insert-too-long", {"insert", "one.exe", "marked64k.rom"}},
      {"insert-unmarked", {"insert", "one.exe", "valid.rom"}},
      {"set-option-twice",
       {"set", "valid.rom", "-o", "out.rom", "--timing", "1,2,3", "--timing", "4,5,6,7,8,9"}},
      {"info-json-cut", {"info", "--json", "cut.rom"}},
      {"no-command", {}},
      {"set-into-missing-folder", {"set", "valid.rom", "-o", "nofolder/out.rom", "--mem", "100"}},
      {"info-on-a-folder", {"info", "."}},
      {"info-roms-text", {"info", "chain.rom", "vendor12d2.rom", "pastend.rom", "tnt32k.rom"}},
      {"info-roms-json", {"info", "--json", "chain.rom", "vendor12d2.rom", "pastend.rom", "tnt32k.rom"}},
      {"info-json-lines", {"info", "--json-lines", "nvidia.rom", "empty.rom", "missing.rom"}},
      {"info-check", {"info", "--check", "valid.rom", "badsum.rom", "nopci.rom"}},
      {"diff-clock", {"diff", "nvidia.rom", "faster.rom"}},
      {"diff-clock-json", {"diff", "--json", "nvidia.rom", "faster.rom"}},
      {"diff-chain", {"diff", "nvidia.rom", "chain.rom"}},
      {"diff-chain-json-lines", {"diff", "--json-lines", "nvidia.rom", "chain.rom"}},
      {"dump-nvidia", {"dump", "nvidia.rom", "--length", "0x180"}},
      {"dump-chain-second", {"dump", "chain.rom", "--offset", "0x3F0", "--length", "0x50"}},
      {"unknown-command", {"bogus", "nvidia.rom"}},
      {"info-bios-text", {"info", "m64.rom", "vanta.rom", "tnt-bmp.rom"}},
      {"info-bios-json", {"info", "--json", "m64.rom", "tnt-bmp.rom"}},
      {"diff-pll", {"diff", "tnt-bmp.rom", "tnt-bmp-faster.rom"}},
      {"diff-pll-json", {"diff", "--json", "tnt-bmp.rom", "tnt-bmp-faster.rom"}},
      {"dump-bmp", {"dump", "m64.rom", "--offset", "0x70", "--length", "0x60"}},
      {"dump-tnt-pll", {"dump", "tnt-bmp.rom", "--offset", "0x7C40", "--length", "0x30"}},
      {"info-verdicts", {"info", "--check", "cut32k.rom", "lengthbyte.rom"}},
      {"info-verdicts-json", {"info", "--json-lines", "cut32k.rom", "lengthbyte.rom"}},
  };
  return runs;
}

// Adds nothing to CliTest; it gives the recorded-output test a suite name of its own to filter by.
class Golden : public CliTest {};

TEST_F(Golden, OutputMatchesTheRecordedOutput) {
  // All inputs have to be on disk before the first run, since a single run may name many of them.
  for (const auto& [name, bytes] : Inputs()) Write(name, bytes);
  // The fixtures for trying the command line by hand, written where this names.
  if (const char* dir = std::getenv("FERROLUNE_GOLDEN_INPUTS")) {
    for (const auto& [name, bytes] : Inputs()) WriteBytes(std::filesystem::path(dir) / name, bytes);
  }
  // Being set is enough, whatever the value: FERROLUNE_GOLDEN_UPDATE=0 also rewrites the files.
  const bool update = std::getenv("FERROLUNE_GOLDEN_UPDATE") != nullptr;
  for (const Invocation& run : Runs()) {
    SCOPED_TRACE(run.name);
    // The arguments are plain relative names, so no path of a temporary folder gets into the
    // recorded text.
    const CliResult r = Run(run.args);
    std::ostringstream got;
    // Status, standard output and standard error go into one text, so a message that moves from
    // one stream to the other is a difference too.
    got << "status " << r.status << "\n--- stdout\n" << r.out << "--- stderr\n" << r.err;
    const std::filesystem::path file =
        std::filesystem::path(FERROLUNE_GOLDEN_DIR) / (std::string(run.name) + ".txt");
    if (update) {
      // Binary mode keeps the line ends as the tool wrote them. Nothing is compared in this mode,
      // so a passing run says nothing about the output.
      std::ofstream(file, std::ios::binary) << got.str();
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    // A run without a recorded file ends the whole test here, whereas a difference in the text
    // below is reported and the loop goes on. A new entry in Runs() therefore needs its file made
    // first.
    ASSERT_TRUE(in) << "no recorded output " << file;
    std::ostringstream want;
    want << in.rdbuf();
    EXPECT_EQ(got.str(), want.str());
  }
}

}  // namespace
}  // namespace ferrolune::testing
