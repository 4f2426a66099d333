// SPDX-License-Identifier: MIT
// `ferrolune-cli set`: the edits applied, read back and written.
#include "cli/commands.h"

#include <string_view>

#include "cli/edits.h"
#include "cli/file_errors.h"
#include "cli/output.h"
#include "core/image_files.h"
#include "core/session.h"
#include "os/files.h"
#include "os/plain_words.h"

namespace ferrolune::cli {

int RunSet(const SetOptions& options, const Streams& streams) {
  // Every value is checked before any file is read.
  const Edits edits = ParseEdits(options);
  const ByteEdits byteEdits = ParseByteEdits(options);
  // FILE and OUT are compared as files, not as names. Standard input that is OUT itself is
  // `set OUT -o OUT`: read by its name under the lock, its bytes past the image kept.
  std::string input = options.file;
  CheckImageOutput(options.out);
  CheckNotThePipeRead(options.file, options.out);
  if (OneFile(options.file, options.out)) {
    if (WritesToDescriptor(options.out)) {
      throw CliError{kExitUsage,
                     words::Quoted(options.out) +
                         ": refused: it is standard output, and standard output is " +
                         words::Quoted(options.file) + " itself; nothing written (-o " +
                         (options.file == kStdio ? std::string("FILE") : words::Quoted(options.file)) +
                         " writes the image back over it)"};
    }
    if (options.file == kStdio) {
      if (::lseek(STDIN_FILENO, 0, SEEK_CUR) != 0) {
        throw CliError{kExitUsage, words::Quoted(options.out) +
                                       ": refused: it is standard input itself, read from " +
                                       "past its start; nothing written"};
      }
      input = options.out;
    }
  }
  // The output is locked from before the read to after its replacement, so a concurrent
  // edit of the same file waits for this one and builds on it. Standard output (-o -) is no
  // file to lock, whatever a file named "-" in the working folder is.
  const os::LockWaiting waiting = LockWaitingFor(options.out, options.wait);
  int lockError = 0;
  const os::FileLock lock = options.out == kStdio
                                ? os::FileLock()
                                : os::FileLock::Acquire(options.out.c_str(), &lockError, waiting);
  if (lockError != 0) LockFailed(options.out, lockError, options.wait);
  EditSession session;
  os::PipeReads pipes;
  LoadUnderstoodImage(session, input, pipes);
  ImageFields values = session.values();
  ApplyEdits(edits, values);
  if (const std::string problem = session.EditProblem(values); !problem.empty())
    throw CliError{kExitUsage, words::Quoted(options.file) + ": refused: " + problem + "; nothing written"};
  session.Edit(values);
  // The bytes after the fields, in the order given, each under the rules of every edit.
  for (const ByteEdits::Given& b : byteEdits.given) {
    const EditSession::ByteEdit r = session.EditBytes(b.offset, b.bytes);
    if (r.done()) continue;
    const int status =
        r.outcome == EditSession::ByteEdit::Outcome::Unreadable ? kExitNotUnderstood : kExitUsage;
    throw CliError{status, options.file + ": refused: " + b.option + ": " + r.problem + "; nothing written"};
  }
  // What the crystals make of a clock asked of the original RIVA TNT's PLL records.
  if (!session.clockNote().empty()) Print(streams.err, session.clockNote() + "\n");
  SaveRequest request;
  request.path = options.out;
  request.lockHeld = true;
  request.allowShort = options.allowShort;
  request.overwriteChanged = true;  // locked since before it was read
  request.replaceReadOnly = options.force;
  request.pastImage = options.keepTail   ? SaveRequest::PastImage::Keep
                      : options.dropTail ? SaveRequest::PastImage::Drop
                                         : SaveRequest::PastImage::Ask;
  if (options.out == kStdio)
    request.writeElsewhere = [](std::span<const uint8_t> bytes) { WriteStdout(bytes); };
  // Written back over itself, the file keeps every byte past the image: only the edited
  // bytes and the checksum change. What goes out must read back, as Open reads it, with
  // every field as edited.
  const SaveOutcome r = session.Save(request);
  using Outcome = SaveOutcome::Outcome;
  const std::string words = SaveRefusalWords(r, session.image().at.bufsize);
  const auto refused = [&words](const std::string& path, const char* hint) {
    return CliError{kExitNotUnderstood,
                    words::Quoted(path) + ": refused: " + words + "; nothing written" + hint};
  };
  switch (r.outcome) {
    case Outcome::Saved: break;
    case Outcome::CutShort: throw CutShortError(input, r.problem);
    case Outcome::Unreadable: throw refused(options.file, "");
    case Outcome::ReadOnly: throw refused(options.out, " (--force replaces it)");
    case Outcome::LongerFile:
      throw refused(options.out,
                    " (--keep-tail keeps them after the image, --drop-tail replaces the whole file)");
    case Outcome::NothingToSave: throw refused(options.file, "");
    case Outcome::IsItsFlasher:
    case Outcome::ChangedOnDisk: throw refused(options.out, "");
    case Outcome::Failed:
      switch (r.step) {
        case SaveOutcome::Step::Lock: LockFailed(options.out, r.error, options.wait);
        case SaveOutcome::Step::Write: WriteFailed(options.out, r.write); break;
        case SaveOutcome::Step::LookUp:
        case SaveOutcome::Step::Read:
        case SaveOutcome::Step::TooLarge:
          throw CliError{kExitUsage, words::Quoted(options.out) + ": " + words};
      }
      break;
  }
  WriteFailed(options.out, r.write);  // written, but the folder could not be flushed
  return kExitOk;
}

}  // namespace ferrolune::cli
