// SPDX-License-Identifier: MIT
// The shared file sequences of core/ and os/, with their failures turned into the
// command-line tool's errors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "core/image_examine.h"
#include "core/image_files.h"
#include "core/session.h"

namespace ferrolune::cli {

// The file's whole length (-1 when it went on past what was read), and what to know about
// it beside an image whose length was read: shorter or longer than the image.
long long FileLength(const ExaminedImage& image);
std::vector<std::string> LengthWarnings(const ExaminedImage& image);
// An image file read as the window's Open reads it and examined (see core/image_examine.h):
// decoded when the signature is there, with every byte of the file kept for the header
// chain. "-" reads standard input; a pipe is read to its end within the same bound, once a
// command line (`pipes`, see os::PipeReads). An unopenable or unreadable file throws
// CliError (usage or I/O error). `room`, when given, is storage to read into (the storage
// of the file examined before, handed on so that a check of many files allocates once).
ExaminedImage ExamineImageFile(const std::string& path, os::PipeReads& pipes, std::vector<uint8_t> room = {});

// The same, or a CliError "not understood" naming the file and the reason.
ExaminedImage LoadUnderstoodImage(const std::string& path, os::PipeReads& pipes);
// The same into an editing session.
void LoadUnderstoodImage(EditSession& session, const std::string& path, os::PipeReads& pipes);

// A flasher's first kFlasherBufferSize bytes scanned for marked images, with the first
// `keep` bytes of each image's slot (ScanFlasherFile). Fewer than kBuffSize bytes, or no
// marked image, is a CliError "not understood".
struct LoadedFlasher {
  FlasherLoad load;
  std::array<std::vector<uint8_t>, 2> slotBytes;
  const MarkedImages& marks() const { return load.marks; }
  // The kept bytes of the slot of the image at `pos` (one of marks()).
  std::span<const uint8_t> slot(int pos) const {
    return slotBytes[load.marks.count == 2 && pos == load.marks.pos[1] ? 1 : 0];
  }
};
LoadedFlasher LoadFlasher(const std::string& path, std::size_t keep, os::PipeReads& pipes);
// The errors of a flasher's load (`read` holds the bytes it read), as CliError.
void CheckFlasher(const std::string& path, const FlasherLoad& load, std::span<const uint8_t> read);

// The offset of the image a command works on; `--image` (1 or 2) is required when the
// flasher holds two images and refused when it holds one.
int ChooseImage(const MarkedImages& marks, const std::string& path, std::optional<int> image);

// os::WriteReplacing, throwing CliError on failure; "-" writes to standard output. A file
// the user may not write is refused unless `force`. A write whose folder could not be
// flushed after the rename is an I/O error that says the file was written.
void WriteReplacing(const std::string& path, std::span<const uint8_t> bytes, bool force = false);
// The same errors for a write that ended as `result` (nothing when it went well).
void WriteFailed(const std::string& path, const os::WriteResult& result);

// The refusal (status 1, nothing written) of an image from `path` that arrived cut short:
// `problem` says what is missing.
CliError CutShortError(const std::string& path, const std::string& problem);
// Refuses (CliError, nothing written) bytes that would not read back as the image with
// `values` at `at`.
void CheckReadBack(const std::string& what, std::span<const uint8_t> written, const ImageLayout& at,
                   const ImageFields& values, const std::string& way, bool signature = true);

// True when the input `in` ("-": standard input) and the output `out` ("-": standard
// output) are one regular file, by device and inode, whatever their names.
bool OneFile(const std::string& in, const std::string& out);
// Refuses (usage error, nothing read) standard output (-o -) on a terminal: an image's
// bytes are no text to show.
void CheckImageOutput(const std::string& out);
// True when the input `in` and the output `out` ("-": standard input and output) are one
// pipe, by device and inode, whatever their names.
bool OnePipe(const std::string& in, const std::string& out);
// Refuses (usage error, nothing read) an output `out` that is the pipe the input `in` is
// read from: a pipe is read once, and what is written to it is no file.
void CheckNotThePipeRead(const std::string& in, const std::string& out);
// True when a write to `out` goes to a descriptor where it is open ("-", /dev/stdout, any
// name of the file standard output is) rather than replacing a file.
bool WritesToDescriptor(const std::string& out);

// How long a command waits while another program holds the lock on `path`: `wait` seconds
// as given (--wait), else kLockWaitSeconds. Standard error says at once whom it waits for.
// A value that is no number of seconds is a usage error.
inline constexpr int kLockWaitSeconds = 30;
os::LockWaiting LockWaitingFor(const std::string& path, const std::optional<std::string>& wait);
// The error of a lock given up on, or of another failure to lock `path`.
[[noreturn]] void LockFailed(const std::string& path, int err, const std::optional<std::string>& wait);

// Plain words for an I/O failure: "PATH: WHAT: REASON".
[[noreturn]] void IoError(const std::string& path, std::string_view what, int err);

}  // namespace ferrolune::cli
