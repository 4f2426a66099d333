// SPDX-License-Identifier: MIT
// `capture --list` and `capture --pci ADDRESS`: display adapters and their ROMs through
// sysfs (os/pci_rom.h), the way Linux offers an adapter's ROM today.
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/file_errors.h"
#include "cli/json_writer.h"
#include "cli/output.h"
#include "cli/rom_report.h"
#include "core/image_examine.h"
#include "os/pci_rom.h"
#include "os/plain_words.h"

namespace ferrolune::cli {

// Both forms of output are built whole in memory and printed in one call. A failed listing throws
// before anything is printed. A listing that worked but found no adapter is a success: JSON gives
// an empty array, text gives a single sentence.
int RunCaptureList(const CaptureOptions& options, const Streams& streams) {
  const PciAdapterList list = ListDisplayAdapters();
  if (!list.ok()) throw CliError{kExitUsage, list.error};
  if (options.json) {
    std::string text;
    JsonWriter w(text);
    w.beginArray();
    for (const PciDisplayAdapter& a : list.adapters) {
      w.beginObject();
      w.field("address", a.address);
      w.field("vendor", a.vendor);
      w.field("device", a.device);
      w.field("class_code", a.classCode);
      w.field("rom", a.hasRom);
      w.endObject();
    }
    w.endArray();
    Print(streams.out, text + "\n");
    return kExitOk;
  }
  if (list.adapters.empty()) {
    Print(streams.out, "no display adapters under " + SysfsRoot() + "/bus/pci/devices\n");
    return kExitOk;
  }
  std::string text = "address       vendor  device  class     rom\n";
  for (const PciDisplayAdapter& a : list.adapters) {
    // The widths match the header line: an address such as 0000:01:00.0 is exactly 12 characters,
    // and two spaces part the columns. A change to one needs the same change to the other.
    text += Format("%-12s  0x%04X  0x%04X  0x%06X  %s\n", a.address.c_str(), a.vendor, a.device, a.classCode,
                   a.hasRom ? "yes" : "no");
  }
  Print(streams.out, text);
  return kExitOk;
}

// Nothing is written to the output until the ROM has been read and, without --raw, until it has
// also decoded and passed CheckReadBack.
int RunCapturePci(const CaptureOptions& options, const Streams& streams) {
  const PciRomRead read = ReadPciRom(*options.pci);
  if (!read.ok()) {
    std::string message = read.error;
    // Both failures go into one message, because the throw leaves room for only one error line.
    if (!read.disableError.empty()) message += "; " + read.disableError;
    throw CliError{kExitUsage, message};
  }
  // The bytes are good; what went wrong around them is said, and the write goes on.
  if (!read.disableError.empty()) PrintError(streams.err, "warning: " + read.disableError);
  if (read.cut) {
    PrintError(streams.err, "warning: the ROM of " + *options.pci + " holds more than " +
                                words::Bytes(kMaxPciRomBytes) + "; only those were read");
  }
  // Leaves before the decoding, so --raw can save a ROM that the decoder does not understand.
  if (options.raw) {
    WriteReplacing(options.out, read.bytes, options.force);
    return kExitOk;
  }
  // Decoded as the adapter capture decodes: no signature test, 0xFF beyond what was read.
  std::vector<uint8_t> buff(kBuffSize);
  FillOpenBuffer(read.bytes, MutableImageBytes(buff.data(), kBuffSize));
  const Decoded decoded = DecodeImage(ImageBytes(buff.data(), kBuffSize));
  if (!decoded.understood()) {
    throw CliError{kExitNotUnderstood,
                   "the ROM of " + *options.pci + " is not understood: " + DecodeReasonText(decoded.result) +
                       " (--raw writes all " + words::Bytes(read.bytes.size()) + " as read)"};
  }
  // Only the size the decode settled on is written, not the whole padded buffer. That size may be
  // used only after the understood() test above, and the span points into buff.
  const std::span<const uint8_t> image(buff.data(), static_cast<size_t>(decoded.at.bufsize));
  CheckReadBack("the ROM of " + *options.pci, image, decoded.at, decoded.fields,
                " (--raw writes the ROM as read)", false);
  WriteReplacing(options.out, image, options.force);
  return kExitOk;
}

}  // namespace ferrolune::cli
