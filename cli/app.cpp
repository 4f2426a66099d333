// SPDX-License-Identifier: MIT
#include "cli/app.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/file_errors.h"
#include "cli/output.h"
#include "cli/usage.h"
#include "core/fields.h"
#include "core/layout.h"
#include "os/plain_words.h"

#ifndef FERROLUNE_VERSION
#define FERROLUNE_VERSION "unknown"
#endif

namespace ferrolune::cli {
namespace {

constexpr const char* kExitStatusNote =
    "Exit status: 0 success; 1 an image or file not understood, a write refused, or (diff) "
    "two files that differ; 2 a usage or I/O error. Each command's --help says what its own "
    "statuses mean.";

// An option whose value is kept as given, for the command to check against the field.
template <typename T>
CLI::Option* AddOptional(CLI::App* app, const std::string& name, std::optional<T>& target,
                         const std::string& description) {
  return app->add_option_function<T>(
      name, [&target](const T& value) { target = value; }, description);
}

// What `set --help` says of a field's option, from its row: its caption and range.
std::string OptionHelp(const FieldRow& row) {
  const auto max = static_cast<unsigned>(row.max);
  switch (row.type) {
    case FieldType::Mhz: return std::string(row.caption) + ", " + kMhzRange;
    case FieldType::U8:
    case FieldType::U16:
      return std::string(row.caption) + ", 0 to " + std::to_string(max) + " or 0x" +
             std::string(row.type == FieldType::U8 ? 2 : 4, '0') + " to " +
             words::Hex(max, row.type == FieldType::U8 ? 2 : 4);
    case FieldType::Text:
      if (row.part >= 0) {
        return "The sign-on's lines, \\n between them (one line given changes line 1 only); together "
               "no longer than the text they replace";
      }
      return std::string(row.caption) + ", at most " + std::to_string(max) + " characters";
    case FieldType::Timing: break;
  }
  // The timing's parts, named by letter from bit 31 down.
  std::string parts;
  for (const FieldRow& part : kFields) {
    if (part.type != FieldType::Timing) continue;
    parts += std::string(parts.empty() ? "" : ", ") + static_cast<char>('a' + part.part) + " 0 to " +
             std::to_string(static_cast<unsigned>(part.max));
  }
  return "The nine memory-timing fields, a (bit 31) first: " + parts;
}

std::string OptionValueName(const FieldRow& row) {
  switch (row.type) {
    case FieldType::Mhz: return "MHZ";
    case FieldType::Text: return "TEXT";
    case FieldType::Timing: return "a,b,c,d,e,f,g,h,i";
    case FieldType::U8:
    case FieldType::U16: break;
  }
  return "N";
}

constexpr std::string_view kCommandNames[] = {"info", "set",     "scan",   "diff",
                                              "dump", "extract", "insert", "capture"};

// The word that names the subcommand: the first argument that is not an option (the
// program's own options take no values).
std::optional<std::string> FirstWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::string_view(argv[i]).starts_with("-")) return std::string(argv[i]);
  }
  return std::nullopt;
}

bool IsCommandName(std::string_view word) {
  return std::find(std::begin(kCommandNames), std::end(kCommandNames), word) != std::end(kCommandNames);
}

// The files of an `info` line, read here rather than by the parser, which checks each word
// it is given against every option and keeps copies of it: a folder's worth of names cost
// more than their files' reading. A file is what the parser takes as one: a word after
// "--", or an argument word (IsArgumentWord). The options are flags that take no value, so
// no file is an option's value. The parser is given the line with the first file only
// (after "--" when it came after one), and the files are all of them in their order. That
// also keeps files on both sides of "--": the parser, given them all, refused those after
// it.
// Nothing (the parser reads the line whole) when the line is another command's, names one
// file and no "--", or names a command among its files.
std::optional<std::vector<std::string>> SplitInfoFiles(int argc, char** argv, std::vector<char*>& given) {
  static char dashes[] = "--";
  std::vector<std::string> files;
  given.clear();
  given.reserve(16);
  bool commandSeen = false;
  bool afterDashes = false;
  bool dashesSeen = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view word = argv[i];
    bool file = false;
    if (i == 0) {
      // the program's name
    } else if (!commandSeen) {
      if (!word.starts_with("-")) {
        if (word != "info") return std::nullopt;
        commandSeen = true;
      } else if (word == "--") {
        return std::nullopt;
      }
    } else if (afterDashes) {
      file = true;
    } else if (word == "--") {
      afterDashes = dashesSeen = true;
      continue;
    } else {
      file = IsArgumentWord(word);
      if (file && IsCommandName(word)) return std::nullopt;
    }
    if (file) {
      if (files.empty()) files.reserve(static_cast<std::size_t>(argc - i));
      files.emplace_back(word);
      if (files.size() > 1) continue;
      if (afterDashes) given.push_back(dashes);
    }
    given.push_back(argv[i]);
  }
  if (files.size() < 2 && !dashesSeen) return std::nullopt;
  given.push_back(nullptr);
  return files;
}

// Flushes standard output; a failed write (a full disk) is an I/O error, reported once. A
// closed pipe ends the program by SIGPIPE (see StdoutFailed).
int FinishOutput(int status, const Streams& streams) {
  try {
    FinishStdout();
  } catch (const CliError& e) {
    ReportError(e, streams.err);
    return e.status;
  }
  return status;
}

// `capture`: the adapter list, an adapter's ROM through sysfs, or the physical read.
int RunCaptureCommand(const CaptureOptions& capture, const Streams& streams) {
  if (capture.list) return RunCaptureList(capture, streams);
  if (capture.out.empty()) {
    throw CliError{kExitUsage, "--output is required (or --list) (see --help)"};
  }
  CheckImageOutput(capture.out);
  if (capture.pci) return RunCapturePci(capture, streams);
  return RunCapture(capture, streams);
}

// Each subcommand with its options, bound to the fields its command reads.
CLI::App* AddInfo(CLI::App& app, InfoOptions& info) {
  CLI::App* cmd =
      app.add_subcommand("info", "Decode image files as the window's Open does and show every field.");
  cmd->add_option("FILE", info.files, "Image files (*.bin, *.rom); - reads standard input")->required();
  CLI::Option* infoJson =
      cmd->add_flag("--json", info.json, "One JSON object (for one file) or an array (for several)");
  cmd->add_flag("--json-lines", info.jsonLines,
                "One compact JSON object a line, each written as soon as its file is read")
      ->excludes(infoJson);
  cmd->add_flag("--check", info.check,
                "Exit 1 also when a checksum is wrong: the decoded image's, or that of any "
                "image of the ROM's chain");
  cmd->footer(
      "Besides the decoded fields, every file shows its option-ROM header: each image of the "
      "chain with its length, PCI data structure, checksum and notes, and for an image not "
      "understood the precise reason and its code.\n"
      "Exit status: 0 every file understood (with --check, every checksum correct too); 1 a "
      "file not understood, or with --check a wrong checksum; 2 a usage error or a file that "
      "cannot be read. Every file is reported, and the status is the worst of them.");
  return cmd;
}

CLI::App* AddSet(CLI::App& app, SetOptions& set) {
  CLI::App* cmd =
      app.add_subcommand("set", "Change fields of an image, restore its checksum and write it out.");
  cmd->add_option("FILE", set.file, "Image file to read; - reads standard input")->required();
  cmd->add_option("-o,--output", set.out, "File to write (may be FILE itself); - writes to standard output")
      ->type_name("OUT")
      ->required();
  // An option for each field the table gives one (the timing's nine parts share one, and
  // the sign-on's two lines).
  for (const FieldRow& row : kFields) {
    if (row.cliOption == nullptr || row.part > 0) continue;
    const std::string option = row.cliOption;
    cmd->add_option_function<std::string>(
           option, [&set, option](const std::string& value) { set.fields[option] = value; }, OptionHelp(row))
        ->type_name(OptionValueName(row));
  }
  cmd->add_option("--byte", set.bytes,
                  "Set bytes from OFFSET: one or more after '=', separated by commas, each decimal or 0x "
                  "hexadecimal (--byte 0x1234=0x41,0x42); repeatable, applied in order after the fields")
      ->type_name("OFFSET=BYTES")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cmd->add_flag("--force", set.force, "Replace OUT even if it is read-only");
  cmd->add_flag("--allow-short", set.allowShort,
                "Write an image whose file is shorter than its length byte says (0xFF in the missing bytes)");
  AddOptional(cmd, "--wait", set.wait,
              "Seconds to wait while another program holds OUT (default 30; 0 does not wait)")
      ->type_name("SECONDS");
  CLI::Option* keepTail = cmd->add_flag("--keep-tail", set.keepTail,
                                        "Over an OUT longer than the image: keep its bytes after the image");
  cmd->add_flag("--drop-tail", set.dropTail,
                "Over an OUT longer than the image: replace the whole file with the image")
      ->excludes(keepTail);
  cmd->footer(
      "With no field or --byte option only the checksum is restored. The checksum byte is not "
      "set by --byte (it is restored after every edit); bytes that would leave the image not "
      "understood, or move a field or its length, are refused.\n"
      "Exit status: 0 the image written; 1 the image not understood, an edit that would "
      "make it unreadable or would not read back as edited, a read-only OUT without --force, "
      "an image cut short without --allow-short, or an OUT longer than the image without "
      "--keep-tail or --drop-tail, and nothing written; 2 a usage error, a "
      "value its field cannot hold, or an I/O error (also a written file whose folder could "
      "not be flushed).");
  return cmd;
}

CLI::App* AddScan(CLI::App& app, ScanOptions& scan) {
  CLI::App* cmd = app.add_subcommand("scan", "List the adapter images inside the flashing utility.");
  cmd->add_option("FLASHER", scan.flasher, "The flashing utility (winFLASH.exe)")->required();
  CLI::Option* scanJson =
      cmd->add_flag("--json", scan.json, "A JSON array of {index, offset, length, label}");
  cmd->add_flag("--json-lines", scan.jsonLines, "One compact JSON object a line, one an image")
      ->excludes(scanJson);
  cmd->footer(
      "Exit status: 0 the images listed; 1 no marked image found, or one cut off by the end of "
      "the file; 2 a usage or I/O error.");
  return cmd;
}

CLI::App* AddDiff(CLI::App& app, DiffOptions& diff) {
  CLI::App* cmd = app.add_subcommand("diff", "Compare two image files field by field, then byte by byte.");
  cmd->add_option("A", diff.a, "First image file; - reads standard input")->required();
  cmd->add_option("B", diff.b, "Second image file; - reads standard input")->required();
  CLI::Option* diffJson =
      cmd->add_flag("--json", diff.json, "One JSON object: {a, b, identical, fields, bytes}");
  cmd->add_flag("--json-lines", diff.jsonLines,
                "One compact JSON object a difference: kind \"field\", \"bytes\" or \"size\"")
      ->excludes(diffJson);
  cmd->footer(
      "Fields are named as info --json names them (core_mhz, images[0].pci.vendor). Each byte "
      "range is shown with four bytes either side, the differing bytes in brackets: - lines "
      "are A, + lines B.\nExit status: 0 the files are identical; 1 they differ; 2 a usage or "
      "I/O error.");
  return cmd;
}

CLI::App* AddDump(CLI::App& app, DumpOptions& dump) {
  CLI::App* cmd =
      app.add_subcommand("dump", "Show an image file in hex and code page 437, the located fields marked.");
  cmd->add_option("FILE", dump.file, "Image file; - reads standard input")->required();
  AddOptional(cmd, "--offset", dump.offset,
              "First byte to show, in decimal or after 0x in hexadecimal; default 0")
      ->type_name("N");
  AddOptional(cmd, "--length", dump.length,
              "How many bytes to show, in decimal or after 0x in hexadecimal; default all")
      ->type_name("N");
  cmd->footer(
      "Under a row that holds a located field, a marker line puts the field's letter twice "
      "under each of its bytes and names the fields at the right; where fields overlap the "
      "shorter one is marked. Letters: " +
      DumpMarkerLegend() +
      ". Header fields of a second or later ROM image are named with the image's number. The "
      "right-hand column shows 0x00 and 0xFF as a dot.\n"
      "Exit status: 0 the bytes shown, whether or not the image is understood; 2 a usage or "
      "I/O error, or an offset past the end of the file.");
  return cmd;
}

CLI::App* AddExtract(CLI::App& app, ExtractOptions& extract) {
  CLI::App* cmd = app.add_subcommand("extract", "Copy one image out of the flashing utility into a file.");
  cmd->add_option("FLASHER", extract.flasher, "The flashing utility")->required();
  AddOptional(cmd, "--image", extract.image, "1 or 2: which image; required when the file holds two")
      ->type_name("1|2");
  cmd->add_option("-o,--output", extract.out, "File to write")->type_name("OUT")->required();
  cmd->add_flag("--raw", extract.raw,
                "Write the whole 65,536-byte slot, even an image that is not understood");
  cmd->add_flag("--force", extract.force, "Replace OUT even if it is read-only");
  cmd->footer(
      "Exit status: 0 the image written; 1 no marked image in the flasher, (without --raw) "
      "the chosen image not understood or not readable back from its own bytes, or a "
      "read-only OUT without --force, and nothing written; 2 a usage or I/O error, or "
      "--image missing where the flasher holds two images or given where it holds one.");
  return cmd;
}

CLI::App* AddInsert(CLI::App& app, CommandLine& line) {
  InsertOptions& insert = line.insert;
  CLI::App* cmd =
      app.add_subcommand("insert",
                         "Put an image file over one image of the flashing utility: a new flasher "
                         "replaces the old, which the first insert keeps as FLASHER.bak.");
  cmd->add_option("FLASHER", insert.flasher,
                  "The flashing utility; a new file with the image in it replaces it")
      ->required();
  cmd->add_option("IMAGE", insert.image, "Image file to write (checksum restored)")->required();
  AddOptional(cmd, "--image", insert.index,
              "1 or 2: which image to replace; required when the file holds two")
      ->type_name("1|2");
  cmd->add_flag("--no-backup", line.noBackup,
                "Do not keep the untouched flasher as FLASHER.bak (the first insert does)");
  cmd->add_flag("--force", insert.force, "Replace FLASHER even if it is read-only");
  AddOptional(cmd, "--wait", insert.wait,
              "Seconds to wait while another program holds FLASHER (default 30; 0 does not wait)")
      ->type_name("SECONDS");
  cmd->add_flag(
      "--allow-short", insert.allowShort,
      "Insert an image whose file is shorter than its length byte says (0xFF in the missing bytes)");
  cmd->footer(
      "Every byte of the flasher but the image's is kept, and the new file is read back. "
      "Standard error says where the untouched flasher is kept.\n"
      "Exit status: 0 the image written; 1 refused and nothing written: the image not "
      "understood, without the marker, cut short, larger than the one it would replace or "
      "running into the other image, a read-only flasher, or the flasher without a marked "
      "image or changed while it was read; 2 a usage or I/O error, --image missing or not "
      "wanted, no backup possible, or a flasher that does not read back as written.");
  return cmd;
}

CLI::App* AddCapture(CLI::App& app, CaptureOptions& capture) {
  CLI::App* cmd = app.add_subcommand(
      "capture", "Read the adapter ROM at 0xC0000, or an adapter's ROM through sysfs, into a file.");
  CLI::Option* captureOut =
      cmd->add_option("-o,--output", capture.out, "File to write; - writes to standard output")
          ->type_name("OUT");
  CLI::Option* captureRaw =
      cmd->add_flag("--raw", capture.raw,
                    "Write every byte read (65,536 at 0xC0000, the whole ROM with --pci), even when they are "
                    "not understood");
  CLI::Option* captureList =
      cmd->add_flag("--list", capture.list,
                    "List the display adapters under /sys/bus/pci/devices (or FERROLUNE_SYSFS): address, "
                    "vendor, device, class and whether a rom file is there to read");
  CLI::Option* capturePci =
      AddOptional(cmd, "--pci", capture.pci, "Read this adapter's ROM through its sysfs rom file")
          ->type_name("ADDRESS");
  cmd->add_flag("--json", capture.json, "With --list: a JSON array of adapters")->needs(captureList);
  cmd->add_flag("--force", capture.force, "Replace OUT even if it is read-only")->excludes(captureList);
  captureList->excludes(captureOut)->excludes(captureRaw)->excludes(capturePci);
  cmd->footer(
      "ADDRESS is the adapter's PCI address as --list shows it, for example 0000:01:00.0.\n"
      "Exit status: 0 the ROM written, or the adapters listed; 1 the ROM read not understood "
      "(without --raw), or a read-only OUT without --force, and nothing written; 2 a usage or "
      "I/O error (reading /dev/mem or a rom file needs root).");
  return cmd;
}

}  // namespace

std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& line, const Streams& streams) {
  CLI::App app{
      "Reads, checks and edits NVIDIA video BIOS images and the images inside the "
      "ASUS flashing utility.",
      "ferrolune-cli"};
  app.formatter(MakeHelpFormatter());
  app.set_help_flag("-h,--help", "Show this help and exit");
  app.set_version_flag("--version", "ferrolune-cli " FERROLUNE_VERSION, "Show the version and exit");
  app.footer(std::string("Each command takes --help; man ferrolune-cli describes them all.\n") +
             kExitStatusNote);
  app.require_subcommand(1);

  // Only the subcommand the line names is described to the parser, or all of them for the
  // program's own --help and for a word that names none: describing all eight would cost a
  // short run more memory than its command uses.
  const std::optional<std::string> named = FirstWord(argc, argv);
  const auto wanted = [&](std::string_view name) {
    return !named || !IsCommandName(*named) || *named == name;
  };
  CLI::App* infoCmd = wanted("info") ? AddInfo(app, line.info) : nullptr;
  CLI::App* setCmd = wanted("set") ? AddSet(app, line.set) : nullptr;
  CLI::App* scanCmd = wanted("scan") ? AddScan(app, line.scan) : nullptr;
  CLI::App* diffCmd = wanted("diff") ? AddDiff(app, line.diff) : nullptr;
  CLI::App* dumpCmd = wanted("dump") ? AddDump(app, line.dump) : nullptr;
  CLI::App* extractCmd = wanted("extract") ? AddExtract(app, line.extract) : nullptr;
  CLI::App* insertCmd = wanted("insert") ? AddInsert(app, line) : nullptr;
  CLI::App* captureCmd = wanted("capture") ? AddCapture(app, line.capture) : nullptr;

  if (named && !IsCommandName(*named)) {
    std::optional<std::string> meant =
        NearestWord(*named, std::vector<std::string>(std::begin(kCommandNames), std::end(kCommandNames)));
    if (meant) meant = "'" + *meant + "'";
    if (*named == "help") {
      // `help` and `help info`, as other programs take them: the option that gives it.
      const auto at =
          std::find_if(argv + 1, argv + argc, [](const char* a) { return a == std::string_view("help"); });
      meant = at + 1 < argv + argc && IsCommandName(at[1]) ? "'" + std::string(at[1]) + " --help'" : "--help";
    }
    ReportError(CliError{kExitUsage, "unknown command '" + *named + "'" +
                                         (meant ? "; did you mean " + *meant + "?" : "") + " (see --help)"},
                streams.err);
    return kExitUsage;
  }
  if (const std::optional<std::string> error = CheckOptions(app, argc, argv)) {
    ReportError(CliError{kExitUsage, *error}, streams.err);
    return kExitUsage;
  }
  std::vector<char*> given;
  std::optional<std::vector<std::string>> infoFiles = SplitInfoFiles(argc, argv, given);
  try {
    if (infoFiles) {
      app.parse(static_cast<int>(given.size()) - 1, given.data());
    } else {
      app.parse(argc, argv);
    }
  } catch (const CLI::Success& e) {
    // --help or --version: the parser's text goes out through the same writes as the
    // commands' output.
    std::ostringstream text;
    const int status = app.exit(e, text, text);
    try {
      Print(streams.out, text.str());
    } catch (const CliError& error) {
      ReportError(error, streams.err);
      return error.status;
    }
    return FinishOutput(status, streams);
  } catch (const CLI::ParseError& e) {
    ReportError(CliError{kExitUsage, PlainParseError(e)}, streams.err);
    return kExitUsage;
  }

  if (infoFiles) line.info.files = std::move(*infoFiles);
  line.insert.backup = !line.noBackup;
  const std::pair<CLI::App*, Command> commands[] = {
      {infoCmd, Command::Info},     {setCmd, Command::Set},        {scanCmd, Command::Scan},
      {diffCmd, Command::Diff},     {dumpCmd, Command::Dump},      {extractCmd, Command::Extract},
      {insertCmd, Command::Insert}, {captureCmd, Command::Capture}};
  for (const auto& [sub, command] : commands) {
    if (sub != nullptr && *sub) line.command = command;
  }
  return std::nullopt;
}

int RunCommand(const CommandLine& line, const Streams& streams) {
  RunOutput output;  // this run's standard output
  try {
    int status = kExitOk;
    switch (line.command) {
      case Command::Info: status = RunInfo(line.info, streams); break;
      case Command::Set: status = RunSet(line.set, streams); break;
      case Command::Scan: status = RunScan(line.scan, streams); break;
      case Command::Diff: status = RunDiff(line.diff, streams); break;
      case Command::Dump: status = RunDump(line.dump, streams); break;
      case Command::Extract: status = RunExtract(line.extract); break;
      case Command::Insert: status = RunInsert(line.insert, streams); break;
      case Command::Capture: status = RunCaptureCommand(line.capture, streams); break;
    }
    return FinishOutput(status, streams);
  } catch (const CliError& e) {
    // What the command wrote goes out before its error, which is the one error reported.
    FinishStdoutQuietly();
    ReportError(e, streams.err);
    return e.status;
  }
}

int RunCli(int argc, char** argv) {
  RunOutput output;  // this run's standard output
  CommandLine line;
  Streams streams;
  // The parser is gone before the command runs, so the memory it held (over 100 KiB of
  // option descriptions) serves the command instead of fresh pages.
  if (const std::optional<int> status = ParseCommandLine(argc, argv, line, streams)) return *status;
  // The locale is asked only when a command runs; help, the version and usage errors do
  // not depend on it.
  streams.utf8 = LocaleIsUtf8();
  return RunCommand(line, streams);
}

}  // namespace ferrolune::cli
