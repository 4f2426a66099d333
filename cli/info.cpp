// SPDX-License-Identifier: MIT
// `ferrolune-cli info`: each file's report, as text or JSON.
#include "cli/commands.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <string_view>

#include "cli/json_writer.h"
#include "cli/output.h"
#include "cli/rom_report.h"
#include "core/codec.h"
#include "core/cp437.h"
#include "core/image_files.h"
#include "core/rom_text.h"
#include "os/files.h"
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

// Fields are null where the decoder did not reach them (or did not run: no signature), or
// where their bytes lie past the file's end.
void WriteReport(JsonWriter& w, const FileReport& report) {
  const ExaminedImage* image = report.image ? &*report.image : nullptr;
  const bool ran = image != nullptr && image->signature;
  const Decoded& d = ran ? image->decoded : Decoded{};
  auto passed = [&](DecodeStep step) { return ran && d.passed(step); };
  const bool sized = passed(DecodeStep::Length);
  const bool located = passed(DecodeStep::PciData);
  const bool understood = ran && d.understood();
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
  w.field("accepted", understood);
  const std::string reason = understood ? "" : image != nullptr ? BriefReason(*image) : report.ioError;
  maybe("reason", !understood, reason);
  maybe("length", sized, d.at.bufsize);
  const std::optional<bool> checksum = sized ? image->checksumVerdict() : std::nullopt;
  maybe("checksum_ok", checksum.has_value(), checksum.value_or(false));
  // The table's fields; rows of one key (the sign-on's lines, the timing's parts) are
  // one array.
  for (const FieldRow& row : kFields) {
    if (!row.firstOfKey()) continue;
    w.key(row.jsonKey);
    if (!ran || !image->shows(row)) {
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
  maybe("device", located, d.at.deviceOffset);
  maybe("signon", located, located ? image->signOn.offset : 0);
  maybe("core", passed(DecodeStep::CoreClock), d.at.coreClockOffset);
  maybe("mem", passed(DecodeStep::MemClock), d.at.memClockOffset);
  maybe("timing", passed(DecodeStep::Timing), d.at.timingOffset);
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

// The fields under the window's captions; lines the decoder did not reach, and fields whose
// bytes lie past the file's end, are left out.
std::string DecodedText(const FileReport& report, const Streams& streams) {
  const ExaminedImage& image = *report.image;
  const Decoded& d = image.decoded;
  const ImageFields& f = d.fields;
  // A name shown on a terminal shows its control characters, never runs them.
  std::string text = (::isatty(::fileno(streams.out)) != 0 ? ShowControls(report.path) : report.path) + "\n";
  auto line = [&text](std::string_view caption, const std::string& value) {
    text += CaptionLine(caption, value);
  };

  line("Status", image.understood() ? "understood" : "not understood: " + BriefReason(image));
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
    line("Checksum", sum == 0 ? "correct" : Format("wrong (the bytes sum to 0x%02X)", sum));
  }
  // The table's fields by the window's groups: image, identity, clocks, timing; each
  // shown once the decode has passed its step.
  const bool located = d.passed(DecodeStep::PciData);
  for (const FieldGroup group :
       {FieldGroup::Image, FieldGroup::Identity, FieldGroup::Clocks, FieldGroup::Timing}) {
    for (const FieldRow& row : kFields) {
      if (row.group != group || !image.shows(row)) continue;
      switch (row.type) {
        case FieldType::Text: line(row.caption, ShowCp437(streams, ShownText(image.signOn, f, row))); break;
        case FieldType::U8: line(row.caption, Format("0x%02X (%u)", f.*row.u8, f.*row.u8)); break;
        case FieldType::U16: line(row.caption, Format("%u (0x%04X)", f.*row.u16, f.*row.u16)); break;
        case FieldType::Mhz:
          // The original RIVA TNT's clocks: both crystals' clocks and coefficients.
          if (d.at.pllClocks && image.pllClocks) {
            const std::optional<PllRecord> record = row.mhz == &ImageFields::coreMhz
                                                        ? std::optional<PllRecord>(image.pllClocks->core)
                                                        : image.pllClocks->mem;
            if (record) {
              line(row.caption, PllClockText(*record, true));
              break;
            }
          }
          line(row.caption, Format("%.2f MHz", f.*row.mhz));
          break;
        case FieldType::Timing: {
          if (row.part != 0) break;
          std::string timing;
          for (uint8_t field : f.timing) timing += std::to_string(field) + ' ';
          timing += Format("(word 0x%08" PRIX32 ")", TimingWord(image.buffer().data(), d.at.timingOffset));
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
  if (image.pllClocks && !image.understood()) {
    const PllClocks& pll = *image.pllClocks;
    line("Core clock", PllClockText(pll.core, false));
    if (pll.mem) line("Memory clock", PllClockText(*pll.mem, false));
  }
  std::string offsets = Format("device 0x%X, sign-on 0x%X", d.at.deviceOffset, image.signOn.offset);
  if (image.signOn.fromBmp) offsets += " (from the BMP)";
  if (d.passed(DecodeStep::CoreClock)) offsets += Format(", core 0x%X", d.at.coreClockOffset);
  if (d.passed(DecodeStep::MemClock)) offsets += Format(", memory 0x%X", d.at.memClockOffset);
  if (d.passed(DecodeStep::Timing)) offsets += Format(", timing 0x%X", d.at.timingOffset);
  line("Offsets", offsets);
  for (const std::string& warning : LengthWarnings(image)) line("Warning", warning);
  return text;
}

// The decoded fields, then the image's own header and chain.
std::string ReportText(const FileReport& report, const Streams& streams) {
  return DecodedText(report, streams) + RomText(*report.image, streams);
}

}  // namespace

int RunInfo(const InfoOptions& options, const Streams& streams) {
  CheckStdinOnce(options.files);
  int status = kExitOk;
  // Each report is written once it is made and then forgotten, so a check of thousands of
  // files holds one file at a time.
  const bool array = options.json && options.files.size() != 1;
  // Reports for a file or a pipe go out in large writes, not one a page; a terminal keeps
  // its lines, and --json-lines flushes its own. They are gathered here up to one such write
  // and handed to the stream unbuffered (nothing has been written to it yet), which then
  // writes them as they are, with no copy into a buffer of its own.
  constexpr std::size_t kLargeWrite = 1 << 16;
  const bool largeWrites =
      options.files.size() > 1 && !options.jsonLines && ::isatty(::fileno(streams.out)) == 0;
  const std::size_t gather = largeWrites ? kLargeWrite : 0;
  if (gather > 0) std::setvbuf(streams.out, nullptr, _IONBF, 0);
  const char* separator = array ? "[\n" : "";
  std::string text;  // one report, or the reports gathered; its room kept
  if (gather > 0) text.reserve(gather + (1 << 12));
  const auto printGathered = [&](bool last) {
    if (text.size() < gather && !last) return;
    Print(streams.out, text);
    text.clear();
  };
  // One file's bytes: the storage of the file examined last is read into for the next, so
  // the pages are touched once, not once a file.
  std::vector<uint8_t> room;
  os::PipeReads pipes;  // each read once
  for (const std::string& path : options.files) {
    FileReport report{path, std::nullopt, {}};
    try {
      report.image = ExamineImageFile(path, pipes, std::move(room));
    } catch (const CliError& e) {
      const std::string prefix = words::Quoted(path) + ": ";
      report.ioError = e.message.starts_with(prefix) ? e.message.substr(prefix.size()) : e.message;
      PrintError(streams.err, e.message);
      status = std::max(status, e.status);
    }
    if (report.image && !report.image->understood()) {
      PrintError(streams.err, words::Quoted(path) + ": not understood: " + BriefReason(*report.image));
      status = std::max(status, kExitNotUnderstood);
    }
    if (report.image && options.check) {
      if (const std::optional<std::string> problem = ChecksumProblem(*report.image)) {
        PrintError(streams.err, words::Quoted(path) + ": wrong checksum: " + *problem);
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
      printGathered(false);
      separator = ",\n";
    } else if (report.image) {
      text += separator;
      text += ReportText(report, streams);
      printGathered(false);
      separator = "\n";
    }
    if (report.image) room = std::move(report.image->storage);
  }
  if (array) text += "\n]\n";
  if (!text.empty()) printGathered(true);
  return status;
}

}  // namespace ferrolune::cli
