// SPDX-License-Identifier: MIT
// Writes the seed corpora of the four fuzzers: make_seeds DIR fills DIR/decode,
// DIR/signon, DIR/scan and DIR/session (created when missing) with a few inputs each.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan.h"
#include "fuzz/session_input.h"
#include "support/image_builder.h"

namespace {

namespace fs = std::filesystem;
using ferrolune::Record;
using ferrolune::testing::ImageBuilder;
using ferrolune::testing::ValidBuilder;
using Bytes = std::vector<uint8_t>;

void Write(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + (dir / name).string());
}

Bytes Head(const ImageBuilder& b, int size) {
  const auto& all = b.bytes();
  return Bytes(all.begin(), all.begin() + std::min<size_t>(static_cast<size_t>(size), all.size()));
}

// The decode fuzzer fills the buffer beyond its input with 0xFF, as the builder does, so
// an image seed needs only its own bytes and, for a short image, the record window.
Bytes ImageSeed(const ImageBuilder& b) { return Head(b, std::max(b.length(), 0x408)); }

void DecodeSeeds(const fs::path& dir) {
  for (uint8_t lengthByte : {0x01, 0x40, 0x80}) {
    char name[32];
    std::snprintf(name, sizeof name, "valid_%02x", lengthByte);
    Write(dir, name, ImageSeed(ValidBuilder(lengthByte).fixChecksum()));
  }
  // RIVA TNT: the 160-byte sign-on text at 0x9E.
  Write(dir, "tnt",
        ImageSeed(ValidBuilder()
                      .pci(0x60, 0x0020)
                      .signOn("RIVA TNT VGA BIOS\r\nVersion 2.04.01\r\n(C) 1998\r\n", 0x9E)
                      .fixChecksum()));
  // Records at both ends of the window; the timing word at 0x404..0x407.
  const auto edges = [](uint8_t lengthByte) {
    return ferrolune::testing::EdgeRecordsBuilder(lengthByte).fixChecksum();
  };
  Write(dir, "records_edges_1536", ImageSeed(edges(0x03)));
  Write(dir, "records_edges_beyond_512", ImageSeed(edges(0x01)));  // records past the image end
  // Another vendor's structure first, then the NVIDIA one.
  Write(dir, "pci_other_vendor_first", ImageSeed(ValidBuilder().pci(0x20, 0x0028, 0x1002).fixChecksum()));
  // The structure at the last start a 512-byte image allows (255).
  Write(dir, "pci_last_start", ImageSeed(ValidBuilder().put(0x60, "PCIX").pci(0xFF, 0x0028).fixChecksum()));
  // The checksum byte inside the timing word.
  Write(
      dir, "checksum_in_timing",
      ImageSeed(ValidBuilder().put(0x160, "-----").record(Record::Timing, 0x1FA, 0x12345678).fixChecksum()));
  // Rejected: length too large; no timing record.
  Write(dir, "length_81", Head(ValidBuilder(0x81), 0x408));
  Write(dir, "no_timing", ImageSeed(ValidBuilder().put(0x160, "-----").fixChecksum()));
}

void SignOnSeeds(const fs::path& dir) {
  using namespace std::string_literals;
  // First byte: 0 = 120-byte field, 1 = 160-byte field, 2 = as long as the rest.
  const struct {
    const char* name;
    std::string bytes;
  } seeds[] = {
      {"two_lines", "\x00"s + "ABC VGA BIOS\r\nVersion 1.0\r\n"},
      {"no_cr", "\x00"s + std::string(100, 'A')},
      {"cr_first", "\x00\r  \x01\xA9Hello\r\n"s},
      {"high_bytes", "\x00"s + "ABC\r\n\xA9Second\xA9tail"},
      {"nul_then_cr", "\x00"s + "ABCDE\x00"s + std::string(24, 'F') + "\r\nNext line"},
      {"cr_at_80", "\x00"s + std::string(80, 'B') + "\r\n\tLine two"},
      {"blank_second", "\x00"s + "0123456789\r      \x00\x00  "s},
      {"tnt_160", "\x01"s + "RIVA TNT VGA BIOS\r\nVersion 2.04.01.10 " + std::string(100, 'x')},
      {"short_field", "\x02Hi\rthere"s},
      {"empty_field", "\x02"s},
  };
  for (const auto& s : seeds) Write(dir, s.name, Bytes(s.bytes.begin(), s.bytes.end()));
}

void PlaceImage(Bytes& buf, size_t at, std::string_view label) {
  buf[at] = 0x55;
  buf[at + 1] = 0xAA;
  buf[at + 2] = 0x80;
  std::copy(std::begin("VIDEO"), std::end("VIDEO") - 1, buf.begin() + static_cast<long>(at + 14));
  std::copy(label.begin(), label.end(), buf.begin() + static_cast<long>(at + 0xA2));
}

void ScanSeeds(const fs::path& dir) {
  // Two images at odd offsets, the second inside the first one's slot and right after a
  // lone 0x55.
  Bytes two(70000, 0);
  PlaceImage(two, 0x101, "ASUS V3800 TNT2 Ultra");
  two[0x1000] = 0x55;
  PlaceImage(two, 0x1001, "ASUS V3800 Deluxe");
  Write(dir, "two_images_70000", two);

  // A full flasher buffer: near misses, a run of 0x55, the last offset that can hold an
  // image, and a label that ends at the buffer end without a NUL.
  Bytes full(ferrolune::kFlasherBufferSize, 0);
  full[1000] = 0x55, full[1001] = 0xAA;
  std::copy_n("video", 5, full.begin() + 1014);
  std::fill_n(full.begin() + 500000, 4096, 0x55);
  PlaceImage(full, 934464, std::string(120, 'L'));
  Write(dir, "last_offset_1000000", full);

  // Short inputs, mapped by the fuzzer: window last W (2 bytes), placement offset (2
  // bytes), then the bytes placed. Two images 0x30 apart, the second at W or at W + 1.
  for (int past : {0, 1}) {
    const int placeAt = 100;
    const int windowLast = placeAt + 0x30 - past;
    Bytes in = {static_cast<uint8_t>(windowLast), static_cast<uint8_t>(windowLast >> 8),
                static_cast<uint8_t>(placeAt), static_cast<uint8_t>(placeAt >> 8)};
    Bytes payload(0x30 + 0xA2 + 16, 0);
    PlaceImage(payload, 0, "first");
    payload[0x2F] = 0x55;
    PlaceImage(payload, 0x30, "second label");
    in.insert(in.end(), payload.begin(), payload.end());
    Write(dir, past ? "mapped_second_past_window" : "mapped_second_at_window_end", in);
  }
}

// Runs of verbs for the session fuzzer (fuzz/session_input.h), one verb to a row: each
// reaches outcomes the others do not.
void SessionSeed(const fs::path& dir, const std::string& name, std::initializer_list<Bytes> verbs) {
  Bytes bytes;
  for (const Bytes& verb : verbs) bytes.insert(bytes.end(), verb.begin(), verb.end());
  Write(dir, name, bytes);
}

void SessionSeeds(const fs::path& dir) {
  using namespace ferrolune::fuzz_session;
  const Bytes coreUp = {kEdit, kCoreClock | kStepped, 3, 1};  // an arrow step: 0.01 MHz up
  // Arrow steps of one field in a row, a typed value of it and of another field, undo,
  // redo, revert; saved over its own file.
  SessionSeed(dir, "edit_undo_save_own",
              {
                  {kLoadFile, kPlain512, 0},
                  coreUp,
                  coreUp,
                  {kEdit, kCoreClock, 3, 1},
                  {kEdit, kMemClock, 0, 0xE0, 0x2E},
                  {kUndo},
                  {kRedo},
                  {kRevert},
                  {kUndo},
                  {kSave, kOwnFile, 0},
                  {kRoundTrip},
              });
  // A flasher's second image edited and inserted with a backup, the flasher opened again,
  // then saved over the flasher (refused) and to a new file.
  SessionSeed(dir, "flasher_insert",
              {
                  {kFlasher, 0, kTwoImages, 1},
                  coreUp,
                  {kInsert, 1, 5},
                  {kFlasher, 1, 0, 1},
                  {kSave, kOwnFile, 0},
                  {kSave, kNewFile, 0},
              });
  // Records past the image's end: saved over its own file, to a new one, and over a longer
  // file, which asks what becomes of its bytes past the image.
  SessionSeed(dir, "records_past_the_image",
              {
                  {kLoadFile, kPast4096, 1},
                  {kLoadFile, kRecordsPast512, 0},
                  {kEdit, kMemClock, 0, 0x10, 0x27},
                  {kSave, kOwnFile, 0},
                  {kSave, kNewFile, 0},
                  {kEdit, kTiming0 + 3, 9},
                  {kSave, kFileB, 0},
              });
  // Cut short: refused, then allowed.
  SessionSeed(dir, "cut_short",
              {
                  {kLoadFile, kCutShort2048, 2},
                  {kEdit, kWord54, 0x34, 0x12},
                  {kSave, kOwnFile, 0},
                  {kSave, kOwnFile, kAllowShort},
              });
  // Bytes set by offset: taken, the checksum byte and the signature refused, undone and saved.
  SessionSeed(dir, "bytes",
              {
                  {kLoadFile, kPlain512, 0},
                  {kSetBytes, 0x30, 0x00, 1, 0x41, 0x42},
                  {kSetBytes, 0xFF, 0x01, 0, 0x00},
                  {kSetBytes, 0x00, 0x00, 0, 0x00},
                  {kSetBytes, 0x54, 0x00, 0, 0x78},
                  {kUndo},
                  {kRoundTrip},
                  {kSave, kOwnFile, 0},
              });
  // Its own file changed on disk: refused, then overwritten when allowed.
  SessionSeed(dir, "changed_on_disk",
              {
                  {kLoadFile, kPast512, 0},
                  {kEdit, kDevice, 0x29},
                  {kDisturb, 0, 0, 0x40, 0x01},
                  {kSave, kOwnFile, 0},
                  {kSave, kOwnFile, kOverwriteChanged},
              });
  // A read-only file and a read-only flasher: refused, then replaced when allowed.
  SessionSeed(dir, "read_only",
              {
                  {kLoadFile, kPlain512, 0},
                  coreUp,
                  {kDisturb, 0, 4, 0, 0},
                  {kSave, kOwnFile, 0},
                  {kSave, kOwnFile, kReplaceReadOnly},
                  {kFlasher, 0, kTwoImages, 0},
                  {kDisturb, 3, 4, 0, 0},
                  {kLoadFile, kMarked512, 1},
                  {kInsert, 0, 0},
                  {kInsert, 0, 8},
              });
  // The device byte inside the text at 0x38; two timing parts in one edit; refused loads.
  SessionSeed(dir, "shared_bytes",
              {
                  {kLoadFile, kDeviceInText38, 1},
                  {kEdit, kText38, 2, 'A', 'B'},
                  {kEdit, kDevice, 0x20},
                  {kSave, kElsewhere, 0},
                  {kEditTwo, kTiming0, 1, kTiming0 + 8, 15},
                  {kRefused, 0},
                  {kRefused, 2},
                  {kRoundTrip},
              });
  // Inserts refused for overlapping and too large an image, then one that fits, twice.
  SessionSeed(dir, "insert_refusals",
              {
                  {kFlasher, 0, kOverlapping, 0},
                  {kInsert, 0, 0},
                  {kLoadFile, kMarked1024, 1},
                  {kInsert, 1, 0},
                  {kFlasher, 0, kOneImage, 0},
                  {kLoadFile, kMarked1024, 1},
                  {kInsert, 0, 1},
                  {kLoadFile, kMarked512, 1},
                  {kEdit, kWord56, 1, 2},
                  {kInsert, 0, 1},
                  {kInsert, 0, 1},
              });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  try {
    const fs::path root = argv[1];
    DecodeSeeds(root / "decode");
    SignOnSeeds(root / "signon");
    ScanSeeds(root / "scan");
    SessionSeeds(root / "session");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
