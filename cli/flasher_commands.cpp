// SPDX-License-Identifier: MIT
// `ferrolune-cli scan`, `extract` and `insert`: the images inside the flashing utility.
#include "cli/commands.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "cli/file_errors.h"
#include "cli/json_writer.h"
#include "cli/output.h"
#include "core/codec.h"
#include "core/cp437.h"
#include "core/image_examine.h"
#include "core/image_files.h"
#include "core/scan.h"
#include "core/session.h"
#include "os/files.h"
#include "os/plain_words.h"

namespace ferrolune::cli {

int RunScan(const ScanOptions& options, const Streams& streams) {
  // Each slot as the window loads it: the label is the sign-on the window shows for it.
  os::PipeReads pipes;
  const LoadedFlasher flasher = [&] {
    try {
      return LoadFlasher(options.flasher, kBuffSize, pipes);
    } catch (const CliError& e) {
      // No image in a file read: still the array, empty, for a script that reads it.
      if (options.json && e.status == kExitNotUnderstood) Print(streams.out, "[]\n");
      throw;
    }
  }();
  std::string text;
  // --json writes one array of the images, --json-lines an object a line.
  std::optional<JsonWriter> images;
  if (options.json) {
    images.emplace(text);
    images->beginArray();
  }
  for (int i = 0; i < flasher.marks().count; ++i) {
    const int pos = flasher.marks().pos[static_cast<size_t>(i)];
    const int length = MarkedImageLength(flasher.slot(pos), 0);
    const std::string label = ShownLabel(flasher.slot(pos));
    if (options.json || options.jsonLines) {
      std::optional<JsonWriter> line;
      JsonWriter& w = images ? *images : line.emplace(text, -1);
      w.beginObject();
      w.field("index", i + 1);
      w.field("offset", pos);
      w.field("length", length);
      w.field("label", Cp437ToUtf8(label));
      w.endObject();
      if (options.jsonLines) text += '\n';
    } else {
      const std::string offset = Format("0x%06X (%d)", pos, pos);
      text += Format("%-5d  %-18s  %6d  ", i + 1, offset.c_str(), length) + ShowCp437(streams, label) + "\n";
    }
  }
  if (images) {
    images->endArray();
    text += '\n';
  } else if (!options.jsonLines) {
    text = "image  offset              length  label\n" + text;
  }
  Print(streams.out, text);
  return kExitOk;
}

int RunExtract(const ExtractOptions& options) {
  // One image written over its own flasher would take the place of the whole program.
  if (OneFile(options.flasher, options.out)) {
    throw CliError{kExitUsage, words::Quoted(options.out) + ": refused: it is " +
                                   words::Quoted(options.flasher) +
                                   " itself, which the image would replace; nothing written"};
  }
  CheckImageOutput(options.out);
  CheckNotThePipeRead(options.flasher, options.out);
  os::PipeReads pipes;
  const LoadedFlasher flasher = LoadFlasher(options.flasher, kBuffSize, pipes);
  const int pos = ChooseImage(flasher.marks(), options.flasher, options.image);
  // The whole slot, as the window copies it: the record search may read past the image.
  const ImageBytes slot(flasher.slot(pos).data(), kBuffSize);
  if (options.raw) {
    WriteReplacing(options.out, slot, options.force);
    return kExitOk;
  }
  const Decoded decoded = DecodeImage(slot);
  if (!decoded.understood()) {
    throw CliError{
        kExitNotUnderstood,
        Format("%s: image at offset 0x%X not understood: ", words::Quoted(options.flasher).c_str(), pos) +
            DecodeReasonText(decoded.result) + " (--raw writes the slot as it is)"};
  }
  const std::span<const uint8_t> image = slot.first(static_cast<size_t>(decoded.at.bufsize));
  CheckReadBack(Format("%s: image at offset 0x%X", words::Quoted(options.flasher).c_str(), pos), image,
                decoded.at, decoded.fields, " (--raw writes the slot as it is)");
  WriteReplacing(options.out, image, options.force);
  return kExitOk;
}

int RunInsert(const InsertOptions& options, const Streams& streams) {
  const os::LockWaiting waiting = LockWaitingFor(options.flasher, options.wait);
  const CliError oneFile{kExitUsage, "refused: " + words::Quoted(options.image) + " and " +
                                         words::Quoted(options.flasher) + " are one file; nothing written"};
  // Standard input too: the session knows only an image file by its name.
  if (OneFile(options.image, options.flasher)) throw oneFile;
  CheckNotThePipeRead(options.image, options.flasher);
  EditSession session;
  os::PipeReads pipes;
  LoadUnderstoodImage(session, options.image, pipes);
  // Re-encoding the decoded values changes nothing but a wrong checksum byte.
  session.Edit(session.values());
  const int bufsize = session.image().at.bufsize;
  const CliError notMarked{kExitNotUnderstood,
                           "refused: " + words::Quoted(options.image) +
                               " has no 0x55 0xAA at its start with \"VIDEO\" 14 bytes on, so the "
                               "flasher would no longer find it; nothing written"};
  switch (session.CheckInsert(options.allowShort)) {
    case EditSession::InsertCheck::NothingToInsert:  // loaded understood above
    case EditSession::InsertCheck::NotMarked: throw notMarked;
    case EditSession::InsertCheck::CutShort: throw CutShortError(options.image, session.ShortProblem());
    case EditSession::InsertCheck::Ok: break;
  }

  // The flasher is read once, under its lock: the image to replace is chosen from that read.
  ferrolune::InsertChoices insert;
  insert.choose = [&options](const FlasherLoad& load, std::span<const uint8_t> bytes) {
    CheckFlasher(options.flasher, load, bytes);
    return ChooseImage(load.marks, options.flasher, options.index);
  };
  insert.whileLocked = waiting;
  insert.keepBackup = options.backup;
  insert.replaceReadOnly = options.force;
  insert.allowShort = options.allowShort;
  const InsertResult r = session.Insert(options.flasher, -1, options.index.value_or(0), insert);
  // Where the untouched flasher is, whenever there is a copy: also when what follows failed.
  if (const std::string words = BackupWords(r); !words.empty()) {
    Print(streams.err, "ferrolune-cli: " + ShowControls(words) + "\n");
  }
  using Outcome = InsertResult::Outcome;
  switch (r.outcome) {
    case Outcome::Written: break;
    case Outcome::FlasherUnreadable:
      if (r.error == os::kErrLockGivenUp) LockFailed(options.flasher, r.error, options.wait);
      IoError(options.flasher, r.opened ? "cannot read" : "cannot open", r.error);
    case Outcome::FlasherChanged:
    case Outcome::ReadOnly:
    case Outcome::TooLarge:
    case Outcome::Overlaps:
    case Outcome::BackupFailed: {
      // In the window's words, with the option that writes anyway where there is one.
      const char* way = r.outcome == Outcome::ReadOnly       ? " (--force writes it)"
                        : r.outcome == Outcome::BackupFailed ? " (--no-backup writes without a copy)"
                                                             : "";
      throw CliError{r.outcome == Outcome::BackupFailed ? kExitUsage : kExitNotUnderstood,
                     words::Quoted(options.flasher) + ": refused: " + InsertRefusalWords(r, bufsize) +
                         "; nothing written" + way};
    }
    case Outcome::Unreadable:
      throw CliError{kExitNotUnderstood, words::Quoted(options.image) + ": refused: " +
                                             InsertRefusalWords(r, bufsize) + "; nothing written"};
    case Outcome::CutShort: throw CutShortError(options.image, r.problem);
    case Outcome::WriteFailed:
      if (r.backupLeft) {
        Print(streams.err, "ferrolune-cli: " + ShowControls(words::Quoted(r.backup)) +
                               " could not be removed again: it is a copy of the untouched flasher\n");
      }
      // In the words a failed `set` uses: which step failed, and what to do about a file
      // that cannot be replaced.
      WriteFailed(options.flasher, r.write);
      IoError(options.flasher, "cannot write", r.error);
    case Outcome::NotAsWritten:
      if (r.error != 0) {
        throw CliError{kExitUsage,
                       words::Quoted(options.flasher) +
                           ": written, but it could not be read back to compare: " + os::ErrorText(r.error)};
      }
      throw CliError{kExitUsage, words::Quoted(options.flasher) +
                                     ": read back after writing, it does not hold the new image"};
    case Outcome::ImageNotMarked:
      throw CliError{kExitNotUnderstood,
                     "refused: " + words::Quoted(options.image) + " is not a marked image; nothing written"};
    case Outcome::ImageIsFlasher: throw oneFile;
  }
  if (r.flushError != 0) {
    os::WriteResult flush{r.flushError, os::WriteResult::Step::FlushFolder};
    throw CliError{kExitUsage,
                   words::Quoted(options.flasher) + ": written, but " + os::WriteFailureText(flush)};
  }
  return kExitOk;
}

}  // namespace ferrolune::cli
