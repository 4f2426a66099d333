// SPDX-License-Identifier: MIT
#include "cli/file_errors.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "cli/commands.h"
#include "cli/output.h"
#include "os/files.h"
#include "os/plain_words.h"
#include "os/whole_file.h"

namespace ferrolune::cli {
namespace {

[[noreturn]] void NotUnderstood(const std::string& path, const std::string& reason) {
  throw CliError{kExitNotUnderstood, words::Quoted(path) + ": not understood: " + reason};
}

void CheckRead(const std::string& path, const os::ReadResult& read) {
  if (read.ok()) return;
  IoError(path, read.opened ? "cannot read" : "cannot open", read.error);
}

// An image input read whole, as far as is examined: "-" is standard input. A failure throws.
os::WholeRead ReadInput(const std::string& path, os::PipeReads& pipes, std::vector<uint8_t> room = {}) {
  os::WholeRead read = path == kStdio
                           ? os::ReadWholeDescriptor(STDIN_FILENO, kMaxExaminedBytes, &pipes)
                           : os::ReadWhole(path.c_str(), kMaxExaminedBytes, std::move(room), &pipes);
  CheckRead(path, read.read);
  return read;
}

}  // namespace

void IoError(const std::string& path, std::string_view what, int err) {
  throw CliError{kExitUsage, words::Quoted(path) + ": " + std::string(what) + ": " + os::ErrorText(err)};
}

// False when either side has no identity to compare. Requiring a regular file keeps a terminal or
// pipe that serves as both input and output from counting as one file.
bool OneFile(const std::string& in, const std::string& out) {
  const std::optional<os::FileId> input =
      in == kStdio ? os::IdOfDescriptor(STDIN_FILENO) : os::IdOfPath(in.c_str());
  const std::optional<os::FileId> output =
      out == kStdio ? os::IdOfDescriptor(STDOUT_FILENO) : os::IdOfPath(out.c_str());
  return input && output && input->regular && *input == *output;
}

void CheckImageOutput(const std::string& out) {
  if (out == kStdio && ::isatty(STDOUT_FILENO) != 0) {
    throw CliError{kExitUsage,
                   "-o -: refused: standard output is a terminal, and the image is bytes, not text; nothing "
                   "written (redirect it to a file or a program, or -o FILE)"};
  }
}

bool OnePipe(const std::string& in, const std::string& out) {
  const std::optional<os::FileId> input =
      in == kStdio ? os::IdOfDescriptor(STDIN_FILENO) : os::IdOfPath(in.c_str());
  const std::optional<os::FileId> output =
      out == kStdio ? os::IdOfDescriptor(STDOUT_FILENO) : os::IdOfPath(out.c_str());
  return input && output && input->pipe && *input == *output;
}

void CheckNotThePipeRead(const std::string& in, const std::string& out) {
  if (!OnePipe(in, out)) return;
  throw CliError{kExitUsage, words::Quoted(out) + ": refused: it is the pipe " + words::Quoted(in) +
                                 " is read from; a pipe is read only once, and is no file to write; "
                                 "nothing read or written"};
}

namespace {

double WaitSeconds(const std::optional<std::string>& wait) {
  if (!wait) return kLockWaitSeconds;
  char* end = nullptr;
  const double seconds = std::strtod(wait->c_str(), &end);
  // An empty value needs its own test: strtod stops at its start, where the terminator already
  // stands, so the `*end` test passes. Writing `!(seconds >= 0)` rather than `seconds < 0` also
  // refuses NaN, and the upper bound of 31,536,000 refuses infinity.
  if (wait->empty() || end == nullptr || *end != '\0' || !(seconds >= 0) || seconds > 86400 * 365) {
    throw CliError{kExitUsage, "--wait takes a number of seconds (0 or more), got '" + *wait + "'"};
  }
  return seconds;
}

}  // namespace

os::LockWaiting LockWaitingFor(const std::string& path, const std::optional<std::string>& wait) {
  const double seconds = WaitSeconds(wait);
  return [path, seconds, told = false](long long waitedMs) mutable {
    if (waitedMs >= seconds * 1000) return false;
    if (!told) {
      told = true;
      Print(stderr, Format("ferrolune-cli: waiting for another program to finish with %s (giving up after "
                           "%g s; --wait SECONDS)\n",
                           words::Quoted(path).c_str(), seconds));
      Flush(stderr);
    }
    return true;
  };
}

void LockFailed(const std::string& path, int err, const std::optional<std::string>& wait) {
  if (err == os::kErrLockGivenUp) {
    throw CliError{kExitUsage, Format("%s: another program still holds it after %g s; nothing written "
                                      "(--wait SECONDS waits longer)",
                                      words::Quoted(path).c_str(), WaitSeconds(wait))};
  }
  IoError(path, "cannot lock", err);
}

bool WritesToDescriptor(const std::string& out) {
  return out == kStdio || os::WrittenDescriptor(out.c_str()) >= 0;
}

// RunInfo calls this before it reads any file, so the refusal comes ahead of all reports.
void CheckStdinOnce(const std::vector<std::string>& paths) {
  if (std::count(paths.begin(), paths.end(), kStdio) > 1) {
    throw CliError{kExitUsage, "standard input ('-') is named more than once; it can be read only once"};
  }
}

ExaminedImage ExamineImageFile(const std::string& path, os::PipeReads& pipes, std::vector<uint8_t> room) {
  // Any count is fine: what was not read stays 0xFF in the buffer and the length comes from
  // the header.
  os::WholeRead read = ReadInput(path, pipes, std::move(room));
  return ExamineImage(std::move(read.bytes), read.cut);
}

void LoadUnderstoodImage(EditSession& session, const std::string& path, os::PipeReads& pipes) {
  os::WholeRead read = ReadInput(path, pipes);
  // A pipe, as standard input, is no file to compare a save with.
  const bool stream = path == kStdio || read.read.pipe;
  const LoadOutcome loaded = session.LoadRead(path, std::move(read), stream);
  if (!loaded.understood) NotUnderstood(path, loaded.reason);
}

long long FileLength(const ExaminedImage& image) {
  return image.cut ? -1 : static_cast<long long>(image.fileSize);
}

std::vector<std::string> LengthWarnings(const ExaminedImage& image) {
  // Without the signature and a passed Length step, `bufsize` is no length to compare with.
  if (!image.signature || !image.decoded.passed(DecodeStep::Length)) return {};
  if (image.cut) {
    // Its length is not known: it goes on past what is examined.
    return {"the file goes on past the " + words::Bytes(kMaxExaminedBytes) +
            " examined; the bytes past the image are not part of it"};
  }
  // The qualifier is needed: the one-argument function of this name hides the outer one.
  // FileLength cannot give -1 here, as a cut image has returned above.
  return ferrolune::LengthWarnings(FileLength(image), image.decoded.at.bufsize);
}

ExaminedImage LoadUnderstoodImage(const std::string& path, os::PipeReads& pipes) {
  ExaminedImage image = ExamineImageFile(path, pipes);
  if (!image.understood()) NotUnderstood(path, BriefReason(image));
  return image;
}

namespace {

// `cutOff`: when no image is marked, the marked image whose slot runs past the bytes read.
void CheckFlasher(const std::string& path, const FlasherLoad& load, int cutOff) {
  CheckRead(path, load.read);
  // With an image marked at 100,000 and 150,000 bytes read, the slot would end at 165,536, so the
  // message says 15,536 bytes past.
  if (load.outcome == FlasherLoad::Outcome::NoImage && cutOff >= 0) {
    // An image whose slot runs past the end is not the same as no image at all.
    NotUnderstood(path, "the image marked at offset " + std::to_string(cutOff) +
                            " is cut off: its 65,536-byte slot ends " +
                            std::to_string(cutOff + kBuffSize - load.size()) + " bytes past the bytes read");
  }
  if (load.outcome != FlasherLoad::Outcome::Found) NotUnderstood(path, load.reason());
}

}  // namespace

// The bytes are searched for a cut-off image only when none was found; otherwise -1 leaves the
// reason to the load itself. The int argument selects the overload above.
void CheckFlasher(const std::string& path, const FlasherLoad& load, std::span<const uint8_t> read) {
  CheckFlasher(path, load, load.outcome == FlasherLoad::Outcome::NoImage ? MarkedImageCutOff(read) : -1);
}

LoadedFlasher LoadFlasher(const std::string& path, std::size_t keep, os::PipeReads& pipes) {
  ScannedFlasher scanned = ScanFlasherFile(path.c_str(), keep, kFlasherChunk, &pipes);
  CheckFlasher(path, scanned.load, scanned.cutOff);
  return LoadedFlasher{scanned.load, std::move(scanned.slotBytes)};
}

int ChooseImage(const MarkedImages& marks, const std::string& path, std::optional<int> image) {
  const ImageChoice choice = ferrolune::ChooseImage(marks, image);
  switch (choice.outcome) {
    case ImageChoice::Outcome::NeedsIndex:
      throw CliError{kExitUsage,
                     words::Quoted(path) + " holds two images: choose one with --image 1 or --image 2"};
    case ImageChoice::Outcome::IndexNotWanted:
      throw CliError{kExitUsage,
                     words::Quoted(path) + " holds one image: --image is only for a file with two"};
    case ImageChoice::Outcome::Chosen: break;
  }
  return choice.pos;
}

void WriteReplacing(const std::string& path, std::span<const uint8_t> bytes, bool force) {
  if (path == kStdio) {
    WriteStdout(bytes);
    return;
  }
  // WriteFailed returns quietly when the write went well, so its result needs no test here.
  WriteFailed(path, os::WriteReplacing(path.c_str(), bytes, {.replaceReadOnly = force}));
}

void WriteFailed(const std::string& path, const os::WriteResult& r) {
  if (r.ok()) return;
  if (r.error == os::kErrReadOnly) {
    throw CliError{
        kExitNotUnderstood,
        words::Quoted(path) + ": refused: the file is read-only; nothing written (--force replaces it)"};
  }
  if (r.step == os::WriteResult::Step::FlushFolder || r.step == os::WriteResult::Step::FlushData) {
    throw CliError{kExitUsage, words::Quoted(path) + ": written, but " + os::WriteFailureText(r)};
  }
  throw CliError{kExitUsage,
                 words::Quoted(path) + ": " +
                     (r.step == os::WriteResult::Step::Replace ? "cannot replace" : "cannot write") + ": " +
                     os::WriteFailureText(r)};
}

CliError CutShortError(const std::string& path, const std::string& problem) {
  return CliError{kExitNotUnderstood,
                  words::Quoted(path) + ": refused: " + problem +
                      "; nothing written (--allow-short writes it with 0xFF in their place)"};
}

// Must run before the write, since its message says nothing was written. `way` is appended
// directly, so it brings its own leading space, as in " (--raw writes the slot as it is)".
void CheckReadBack(const std::string& what, std::span<const uint8_t> written, const ImageLayout& at,
                   const ImageFields& values, const std::string& way, bool signature) {
  const std::string problem = ReadBackProblem(written, at, values, signature);
  if (problem.empty()) return;
  throw CliError{kExitNotUnderstood, what + ": refused: " + problem + "; nothing written" + way};
}

}  // namespace ferrolune::cli
