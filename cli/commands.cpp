// SPDX-License-Identifier: MIT
#include "cli/commands.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <string_view>

#include "cli/edits.h"
#include "cli/file_errors.h"
#include "cli/json_writer.h"
#include "cli/output.h"
#include "cli/rom_report.h"
#include "core/codec.h"
#include "core/cp437.h"
#include "core/image_files.h"
#include "core/rom_text.h"
#include "core/scan.h"
#include "core/session.h"
#include "os/files.h"
#include "os/physmem.h"
#include "os/plain_words.h"

namespace ferrolune::cli {
namespace {

uint32_t TimingWord(const uint8_t* buff, int at) {
  return static_cast<uint32_t>(buff[at]) | static_cast<uint32_t>(buff[at + 1]) << 8 |
         static_cast<uint32_t>(buff[at + 2]) << 16 | static_cast<uint32_t>(buff[at + 3]) << 24;
}

// --- info ----------------------------------------------------------------------------

// What `info` learnt about one file. `image` is empty when the file could not be read.
struct FileReport {
  std::string path;
  std::optional<ExaminedImage> image;
  std::string ioError;
};

// Fields are null where the decoder did not reach them (or did not run: no signature).
void WriteReport(JsonWriter& w, const FileReport& report) {
  const ExaminedImage* image = report.image ? &*report.image : nullptr;
  const bool ran = image != nullptr && image->signature;
  const Decoded& d = ran ? image->decoded : Decoded{};
  auto passed = [&](DecodeStep step) { return ran && d.passed(step); };
  const bool sized = passed(DecodeStep::Length);
  const bool located = passed(DecodeStep::PciData);
  const bool accepted = ran && d.accepted();
  const ImageFields& f = d.fields;
  // A field whose value means something only when `known`.
  auto maybe = [&]<std::size_t N>(const char(&name)[N], bool known, const auto& value) {
    w.key(name);
    if (known)
      w.value(value);
    else
      w.null();
  };

  w.beginObject();
  w.field("file", report.path);
  w.field("accepted", accepted);
  const std::string reason = accepted ? "" : image != nullptr ? BriefReason(*image) : report.ioError;
  maybe("reason", !accepted, reason);
  maybe("length", sized, d.at.bufsize);
  const std::optional<bool> checksum = sized ? image->checksumVerdict() : std::nullopt;
  maybe("checksum_ok", checksum.has_value(), checksum.value_or(false));
  // The table's fields; rows of one key (the sign-on's lines, the timing's parts) are
  // one array.
  for (const FieldRow& row : kFields) {
    if (!row.firstOfKey()) continue;
    w.key(row.jsonKey);
    if (!passed(row.step)) {
      w.null();
      continue;
    }
    const bool array = row.keyIndex() >= 0;
    if (array) w.beginArray();
    for (const FieldRow& each : kFields) {
      if (std::string_view(each.jsonKey) != row.jsonKey) continue;
      if (each.type == FieldType::Text) {
        w.value(Cp437ToUtf8(ShownText(image->signOn, f, each)));
      } else if (each.type == FieldType::Mhz) {
        w.value(each.number(f));
      } else {
        w.value(static_cast<unsigned>(each.number(f)));
      }
    }
    if (array) w.endArray();
  }
  w.key("offsets");
  w.beginObject();
  maybe("device", located, d.at.tntDevice);
  maybe("signon", located, located ? image->signOn.offset : 0);
  maybe("core", passed(DecodeStep::CoreClock), d.at.coreClock);
  maybe("mem", passed(DecodeStep::MemClock), d.at.memClock);
  maybe("timing", passed(DecodeStep::Timing), d.at.biosTiming);
  w.endObject();
  const long long fileLength = image != nullptr ? FileLength(*image) : -1;
  maybe("file_length", fileLength >= 0, fileLength);
  w.key("warnings");
  w.beginArray();
  if (image != nullptr) {
    for (const std::string& warning : LengthWarnings(*image)) w.value(warning);
  }
  w.endArray();
  WriteRomJson(w, image, report.ioError);
  WriteBiosStructureJson(w, image);
  w.endObject();
}

// The fields under the window's captions; lines the decoder did not reach are left out.
std::string DecodedText(const FileReport& report, const Streams& streams) {
  const ExaminedImage& image = *report.image;
  const Decoded& d = image.decoded;
  const ImageFields& f = d.fields;
  // A name shown on a terminal shows its control characters, never runs them.
  std::string text = (::isatty(::fileno(streams.out)) != 0 ? ShowControls(report.path) : report.path) + "\n";
  auto line = [&text](std::string_view caption, const std::string& value) {
    text += CaptionLine(caption, value);
  };

  line("Status", image.understood() ? "accepted" : "not understood: " + BriefReason(image));
  if (!image.signature || !d.passed(DecodeStep::Length)) return text;
  const uint8_t sum = image.imageSum;
  line("Length", std::to_string(d.at.bufsize) + " bytes");
  if (FileLength(image) >= 0) line("File length", std::to_string(FileLength(image)) + " bytes");
  if (d.at.bufsize == 0) {
    line("Checksum", "not judged: the length byte gives no length");
  } else if (!image.checksumVerdict()) {
    line("Checksum", "not judged: the file holds " + words::Count(image.fileSize) + " of the image's " +
                         words::Bytes(static_cast<uint64_t>(d.at.bufsize)));
  } else {
    line("Checksum", sum == 0 ? "correct" : Format("wrong (the bytes sum to 0x%02x)", sum));
  }
  // The table's fields by the window's groups: image, identity, clocks, timing; each
  // shown once the decode has passed its step.
  const bool located = d.passed(DecodeStep::PciData);
  for (const FieldGroup group :
       {FieldGroup::Image, FieldGroup::Identity, FieldGroup::Clocks, FieldGroup::Timing}) {
    for (const FieldRow& row : kFields) {
      if (row.group != group || !d.passed(row.step)) continue;
      switch (row.type) {
        case FieldType::Text: line(row.caption, ShowCp437(streams, ShownText(image.signOn, f, row))); break;
        case FieldType::U8: line(row.caption, Format("0x%02x (%u)", f.*row.u8, f.*row.u8)); break;
        case FieldType::U16: line(row.caption, Format("%u (0x%04x)", f.*row.u16, f.*row.u16)); break;
        case FieldType::Mhz: line(row.caption, Format("%.2f MHz", f.*row.mhz)); break;
        case FieldType::Timing: {
          if (row.part != 0) break;
          std::string timing;
          for (uint8_t field : f.timing) timing += std::to_string(field) + ' ';
          timing += Format("(word 0x%08" PRIx32 ")", TimingWord(image.buffer().data(), d.at.biosTiming));
          line(row.name, timing);
          break;
        }
      }
    }
    if (group == FieldGroup::Image && located) {
      if (const std::string unverified = UnverifiedText(image); !unverified.empty())
        line("Unverified", unverified);
    }
  }
  if (!located) return text;
  if (image.pllClocks) {
    const PllClocks& pll = *image.pllClocks;
    line("Core clock", PllClockText(pll.core));
    if (pll.mem) line("Memory clock", PllClockText(*pll.mem));
  }
  std::string offsets = Format("device 0x%x, sign-on 0x%x", d.at.tntDevice, image.signOn.offset);
  if (image.signOn.fromBmp) offsets += " (from the BMP)";
  if (d.passed(DecodeStep::CoreClock)) offsets += Format(", core 0x%x", d.at.coreClock);
  if (d.passed(DecodeStep::MemClock)) offsets += Format(", memory 0x%x", d.at.memClock);
  if (d.passed(DecodeStep::Timing)) offsets += Format(", timing 0x%x", d.at.biosTiming);
  line("Offsets", offsets);
  for (const std::string& warning : LengthWarnings(image)) line("Warning", warning);
  return text;
}

// The decoded fields, then the image's own header and chain.
std::string ReportText(const FileReport& report, const Streams& streams) {
  return DecodedText(report, streams) + RomText(*report.image, streams);
}

// --- flasher and capture helpers ---------------------------------------------------------

}  // namespace

// --- the subcommands -------------------------------------------------------------------

int RunInfo(const InfoOptions& options, const Streams& streams) {
  CheckStdinOnce(options.files);
  int status = kExitOk;
  // Each report is written once it is made and then forgotten, so a check of thousands of
  // files holds one file at a time.
  const bool array = options.json && options.files.size() != 1;
  // Reports for a file or a pipe go out in large writes, not one a page (nothing has been
  // written to the stream yet); a terminal keeps its lines, and --json-lines flushes its own.
  // The JSON array is gathered here up to one such write and handed to the stream, which
  // then writes it as it is, with no copy into a buffer of its own.
  constexpr std::size_t kLargeWrite = 1 << 16;
  static char outBuffer[kLargeWrite];
  const bool largeWrites =
      options.files.size() > 1 && !options.jsonLines && ::isatty(::fileno(streams.out)) == 0;
  const std::size_t gather = largeWrites && options.json ? kLargeWrite : 0;
  if (gather > 0) {
    std::setvbuf(streams.out, nullptr, _IONBF, 0);
  } else if (largeWrites) {
    std::setvbuf(streams.out, outBuffer, _IOFBF, sizeof outBuffer);
  }
  const char* separator = array ? "[\n" : "";
  std::string text;  // one report's JSON, or the array's gathered; its room kept
  if (gather > 0) text.reserve(gather + (1 << 12));
  const auto printJson = [&](bool last) {
    if (text.size() < gather && !last) return;
    Print(streams.out, text);
    text.clear();
  };
  // One file's bytes: the storage of the file examined last is read into for the next, so
  // the pages are touched once, not once a file.
  std::vector<uint8_t> room;
  for (const std::string& path : options.files) {
    FileReport report{path, std::nullopt, {}};
    try {
      report.image = ExamineImageFile(path, std::move(room));
    } catch (const CliError& e) {
      const std::string prefix = path + ": ";
      report.ioError = e.message.starts_with(prefix) ? e.message.substr(prefix.size()) : e.message;
      PrintError(streams.err, e.message);
      status = std::max(status, e.status);
    }
    if (report.image && !report.image->understood()) {
      PrintError(streams.err, path + ": not understood: " + BriefReason(*report.image));
      status = std::max(status, kExitNotUnderstood);
    }
    if (report.image && options.check) {
      if (const std::optional<std::string> problem = ChecksumProblem(*report.image)) {
        PrintError(streams.err, path + ": wrong checksum: " + *problem);
        status = std::max(status, kExitNotUnderstood);
      }
    }
    if (options.jsonLines) {
      // Compact, one a line, flushed: for a pipe that reads as the files are checked.
      text.clear();
      JsonWriter w(text, -1);
      WriteReport(w, report);
      text += '\n';
      Print(streams.out, text);
      Flush(streams.out);
      text.clear();
    } else if (options.json) {
      // As an element of the array, every line two spaces further in.
      text += separator;
      if (array) text += "  ";
      JsonWriter w(text, 2, array ? 1 : 0);
      WriteReport(w, report);
      if (!array) text += '\n';
      printJson(false);
      separator = ",\n";
    } else if (report.image) {
      Print(streams.out, separator);
      Print(streams.out, ReportText(report, streams));
      separator = "\n";
    }
    if (report.image) room = std::move(report.image->storage);
  }
  if (array) text += "\n]\n";
  if (!text.empty()) printJson(true);
  return status;
}

int RunSet(const SetOptions& options) {
  const Edits edits = ParseEdits(options);  // every value is checked before any file is read
  // FILE and OUT are compared as files, not as names. Standard input that is OUT itself is
  // `set OUT -o OUT`: read by its name under the lock, its bytes past the image kept.
  std::string input = options.file;
  if (OneFile(options.file, options.out)) {
    if (WritesToDescriptor(options.out)) {
      throw CliError{kExitUsage, options.out + ": refused: it is standard output, and standard output is " +
                                     options.file + " itself; nothing written (-o " +
                                     (options.file == kStdio ? std::string("FILE") : options.file) +
                                     " writes the image back over it)"};
    }
    if (options.file == kStdio) {
      if (::lseek(STDIN_FILENO, 0, SEEK_CUR) != 0) {
        throw CliError{kExitUsage, options.out + ": refused: it is standard input itself, read from " +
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
  LoadUnderstoodImage(session, input);
  CheckBeforeWriting(input, session, options.allowShort);
  ImageFields values = session.values();
  ApplyEdits(edits, values);
  session.Edit(values);
  SaveRequest request;
  request.path = options.out;
  request.lockHeld = true;
  request.allowShort = true;        // refused above unless allowed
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
  switch (r.outcome) {
    case Outcome::Saved: break;
    case Outcome::Unreadable:
      throw CliError{kExitNotUnderstood, options.file + ": refused: " +
                                             (r.stillDecodes ? r.problem : std::string(kUnreadableEdit)) +
                                             "; nothing written"};
    case Outcome::ReadOnly:
      throw CliError{kExitNotUnderstood,
                     options.out + ": refused: the file is read-only; nothing written (--force replaces it)"};
    case Outcome::LongerFile:
      throw CliError{kExitNotUnderstood,
                     options.out + ": refused: it holds " +
                         words::Bytes(static_cast<uint64_t>(r.pastInFile)) + " after the image's " +
                         words::Bytes(static_cast<uint64_t>(session.image.at.bufsize)) +
                         "; nothing written (--keep-tail keeps them after the image, --drop-tail "
                         "replaces the whole file)"};
    case Outcome::Failed:
      switch (r.step) {
        case SaveOutcome::Step::Lock: LockFailed(options.out, r.error, options.wait);
        case SaveOutcome::Step::LookUp: IoError(options.out, "cannot look up", r.error);
        case SaveOutcome::Step::Read: IoError(options.file, "cannot read", r.error);
        case SaveOutcome::Step::TooLarge: IoError(options.file, "cannot rewrite", r.error);
        case SaveOutcome::Step::Write: WriteFailed(options.out, r.write); break;
      }
      break;
    case Outcome::NothingToSave:
    case Outcome::IsItsFlasher:
    case Outcome::CutShort:
    case Outcome::ChangedOnDisk:
      throw CliError{kExitNotUnderstood, options.file + ": refused: " + r.problem + "; nothing written"};
  }
  WriteFailed(options.out, r.write);  // written, but the folder could not be flushed
  return kExitOk;
}

int RunScan(const ScanOptions& options, const Streams& streams) {
  // Of each slot only what the list shows: the length byte and the label.
  const LoadedFlasher flasher = LoadFlasher(options.flasher, kLabelOffset + kLabelMax);
  Json images = Json::array();
  std::string text;
  for (int i = 0; i < flasher.marks().count; ++i) {
    const int pos = flasher.marks().pos[static_cast<size_t>(i)];
    const int length = MarkedImageLength(flasher.slot(pos), 0);
    const std::string label = ImageLabel(flasher.slot(pos), 0);
    if (options.json || options.jsonLines) {
      Json image;
      image["index"] = i + 1;
      image["offset"] = pos;
      image["length"] = length;
      image["label"] = Cp437ToUtf8(label);
      if (options.jsonLines)
        text += image.dump() + "\n";
      else
        images.push_back(std::move(image));
    } else {
      const std::string offset = Format("0x%06x (%d)", pos, pos);
      text += Format("%-5d  %-18s  %6d  ", i + 1, offset.c_str(), length) + ShowCp437(streams, label) + "\n";
    }
  }
  if (options.json)
    text = images.dump(2) + "\n";
  else if (!options.jsonLines)
    text = "image  offset              length  label\n" + text;
  Print(streams.out, text);
  return kExitOk;
}

int RunExtract(const ExtractOptions& options) {
  // One image written over its own flasher would take the place of the whole program.
  if (OneFile(options.flasher, options.out)) {
    throw CliError{kExitUsage, options.out + ": refused: it is " + options.flasher +
                                   " itself, which the image would replace; nothing written"};
  }
  const LoadedFlasher flasher = LoadFlasher(options.flasher, kBuffSize);
  const int pos = ChooseImage(flasher.marks(), options.flasher, options.image);
  // The whole slot, as the window copies it: the record search may read past the image.
  const ImageBytes slot(flasher.slot(pos).data(), kBuffSize);
  if (options.raw) {
    WriteReplacing(options.out, slot, options.force);
    return kExitOk;
  }
  const Decoded decoded = DecodeImage(slot);
  if (!decoded.accepted()) {
    throw CliError{kExitNotUnderstood,
                   Format("%s: image at offset 0x%x not understood: ", options.flasher.c_str(), pos) +
                       DecodeReasonText(decoded.result) + " (--raw writes the slot as it is)"};
  }
  const std::span<const uint8_t> image = slot.first(static_cast<size_t>(decoded.at.bufsize));
  CheckReadBack(Format("%s: image at offset 0x%x", options.flasher.c_str(), pos), image, decoded.at,
                decoded.fields, " (--raw writes the slot as it is)");
  WriteReplacing(options.out, image, options.force);
  return kExitOk;
}

int RunInsert(const InsertOptions& options, const Streams& streams) {
  const os::LockWaiting waiting = LockWaitingFor(options.flasher, options.wait);
  const CliError oneFile{
      kExitUsage, "refused: " + options.image + " and " + options.flasher + " are one file; nothing written"};
  // Standard input too: the session knows only an image file by its name.
  if (OneFile(options.image, options.flasher)) throw oneFile;
  EditSession session;
  LoadUnderstoodImage(session, options.image);
  CheckBeforeWriting(options.image, session, options.allowShort);
  // Re-encoding the decoded values changes nothing but a wrong checksum byte.
  session.Edit(session.values());
  const int bufsize = session.image.at.bufsize;
  if (session.CheckInsert() == EditSession::InsertCheck::NotMarked) {
    throw CliError{kExitNotUnderstood,
                   "refused: " + options.image +
                       " has no 0x55 0xAA at its start with \"VIDEO\" 14 bytes on, so the "
                       "flasher would no longer find it; nothing written"};
  }

  if (!session.OpenFlasher(options.flasher))
    IoError(options.flasher, "cannot open", session.flasher.load.read.error);
  CheckFlasher(options.flasher, session.flasher.load, session.flasher.read());
  const int pos = ChooseImage(session.flasher.marks, options.flasher, options.index);
  ferrolune::InsertChoices insert;
  insert.whileLocked = waiting;
  insert.keepBackup = options.backup;
  insert.replaceReadOnly = options.force;
  const InsertResult r = session.Insert(options.flasher, pos, options.index.value_or(0), insert);
  // Where the untouched flasher is, whenever there is a copy: also when what follows failed.
  if (const std::string words = BackupWords(r); !words.empty()) {
    Print(streams.err, "ferrolune-cli: " + ShowControls(words) + "\n");
  }
  using Outcome = InsertResult::Outcome;
  switch (r.outcome) {
    case Outcome::Written: break;
    case Outcome::FlasherUnreadable:
      if (r.error == os::kErrLockGivenUp) LockFailed(options.flasher, r.error, options.wait);
      IoError(options.flasher, "cannot read", r.error);
    case Outcome::FlasherChanged:
      throw CliError{kExitNotUnderstood, options.flasher +
                                             ": changed while it was being read (no marked image at "
                                             "offset " +
                                             std::to_string(pos) + " any more); nothing written"};
    case Outcome::ReadOnly:
      throw CliError{
          kExitNotUnderstood,
          options.flasher + ": refused: the file is read-only; nothing written (--force writes it)"};
    case Outcome::TooLarge:
      throw CliError{kExitNotUnderstood,
                     Format("refused: the edited image (%d bytes) is larger than the one it "
                            "would replace (%d bytes at offset 0x%x of ",
                            bufsize, r.room, pos) +
                         options.flasher + "); nothing written"};
    case Outcome::Overlaps:
      throw CliError{kExitNotUnderstood,
                     Format("refused: the image (%d bytes at offset 0x%x) would run into the image marked at "
                            "offset 0x%x of ",
                            bufsize, pos, r.otherImage) +
                         options.flasher + "; nothing written"};
    case Outcome::Unreadable:
      throw CliError{kExitNotUnderstood, options.image + ": refused: " + r.problem + "; nothing written"};
    case Outcome::BackupFailed:
      throw CliError{kExitUsage, options.flasher + ": cannot keep the untouched flasher as " + r.backupTried +
                                     ": " + os::ErrorText(r.error) +
                                     "; nothing written (--no-backup writes without a copy)"};
    case Outcome::WriteFailed:
      if (r.backupLeft) {
        Print(streams.err, "ferrolune-cli: " + ShowControls(r.backup) +
                               " could not be removed again: it is a copy of the untouched flasher\n");
      }
      // In the words a failed `set` uses: which step failed, and what to do about a file
      // that cannot be replaced.
      WriteFailed(options.flasher, r.write);
      IoError(options.flasher, "cannot write", r.error);
    case Outcome::NotAsWritten:
      if (r.error != 0) {
        throw CliError{kExitUsage, options.flasher + ": written, but it could not be read back to compare: " +
                                       os::ErrorText(r.error)};
      }
      throw CliError{kExitUsage,
                     options.flasher + ": read back after writing, it does not hold the new image"};
    case Outcome::ImageNotMarked:
      throw CliError{kExitNotUnderstood,
                     "refused: " + options.image + " is not a marked image; nothing written"};
    case Outcome::ImageIsFlasher: throw oneFile;
  }
  if (r.flushError != 0) {
    os::WriteResult flush{r.flushError, os::WriteResult::Step::FlushFolder};
    throw CliError{kExitUsage, options.flasher + ": written, but " + os::WriteFailureText(flush)};
  }
  return kExitOk;
}

int RunCapture(const CaptureOptions& options, const Streams& streams) {
  std::vector<uint8_t> buff(kBuffSize);
  const MutableImageBytes bytes(buff.data(), kBuffSize);
  const os::PhysicalRead read = ReadAdapterRom(bytes);
  if (read.count <= 0) {
    throw CliError{kExitUsage,
                   "cannot read the adapter ROM: " + os::PhysicalMemoryFailure(read, kAdapterRomAddress)};
  }
  if (const std::string warning = CaptureWarning(read.count); !warning.empty()) {
    Print(streams.err, "ferrolune-cli: adapter ROM: " + warning + "\n");
  }
  // No signature test: the adapter's ROM is decoded as it is.
  if (options.raw) {
    WriteReplacing(options.out, bytes, options.force);
    return kExitOk;
  }
  const Decoded decoded = DecodeImage(bytes);
  if (!decoded.accepted()) {
    throw CliError{kExitNotUnderstood, std::string("the adapter ROM is not understood: ") +
                                           DecodeReasonText(decoded.result) +
                                           " (--raw writes all 65,536 bytes as read)"};
  }
  const std::span<const uint8_t> image = bytes.first(static_cast<size_t>(decoded.at.bufsize));
  CheckReadBack("the adapter ROM", image, decoded.at, decoded.fields,
                " (--raw writes all 65,536 bytes as read)", false);
  WriteReplacing(options.out, image, options.force);
  return kExitOk;
}

void ReportError(const CliError& error, std::FILE* err) { PrintError(err, error.message); }

}  // namespace ferrolune::cli
