// SPDX-License-Identifier: MIT
// `ferrolune-cli capture` of the adapter ROM at 0xC0000, and the one way errors are reported.
#include "cli/commands.h"

#include <string>
#include <vector>

#include "cli/file_errors.h"
#include "cli/output.h"
#include "core/codec.h"
#include "core/image_files.h"
#include "os/files.h"
#include "os/physmem.h"

namespace ferrolune::cli {

// Of the options only `out`, `raw` and `force` are used here. OUT is not touched until the ROM has
// been read and, without `raw`, decoded.
int RunCapture(const CaptureOptions& options, const Streams& streams) {
  std::vector<uint8_t> buff(kBuffSize);
  const MutableImageBytes bytes(buff.data(), kBuffSize);
  const os::PhysicalRead read = ReadAdapterRom(bytes);
  // A count of zero fails like a negative one. A positive count goes on, however small, and
  // decides only the warning below, which leaves the exit status alone.
  if (read.count <= 0) {
    throw CliError{kExitUsage,
                   "cannot read the adapter ROM: " + os::PhysicalMemoryFailure(read, kAdapterRomAddress)};
  }
  if (const std::string warning = CaptureWarning(read.count); !warning.empty()) {
    Print(streams.err, "ferrolune-cli: adapter ROM: " + warning + "\n");
  }
  // No signature test: the adapter's ROM is decoded as it is.
  if (options.raw) {
    // Comes before decoding, so a ROM that can't be understood can still be saved, as the whole
    // buffer.
    WriteReplacing(options.out, bytes, options.force);
    return kExitOk;
  }
  const Decoded decoded = DecodeImage(bytes);
  if (!decoded.understood()) {
    throw CliError{kExitNotUnderstood, std::string("the adapter ROM is not understood: ") +
                                           DecodeReasonText(decoded.result) +
                                           " (--raw writes all 65,536 bytes as read)"};
  }
  // A view into `buff`, not a copy: a `bufsize` of 32,768 keeps the first half of the 65,536
  // bytes. `first` needs a length no greater than the buffer's.
  const std::span<const uint8_t> image = bytes.first(static_cast<size_t>(decoded.at.bufsize));
  CheckReadBack("the adapter ROM", image, decoded.at, decoded.fields,
                " (--raw writes all 65,536 bytes as read)", false);
  WriteReplacing(options.out, image, options.force);
  return kExitOk;
}

// Prints the message only; `error.status` is left to the caller.
void ReportError(const CliError& error, std::FILE* err) { PrintError(err, error.message); }

}  // namespace ferrolune::cli
