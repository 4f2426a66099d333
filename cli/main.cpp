// ferrolune-cli: Ferrolune's image rules for scripts, batch checks and machines without a
// desktop. It links only the Qt-free core and the file layer; nothing of the window.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/commands.h"

#ifndef FERROLUNE_VERSION
#define FERROLUNE_VERSION "unknown"
#endif

using namespace ferrolune::cli;

namespace {

constexpr const char* kExitStatusNote =
    "Exit status: 0 success; 1 an image or file not understood, or a write refused; "
    "2 a usage or I/O error.";

// An option whose value is kept as given, for the command to check against the field.
template <typename T>
CLI::Option* AddOptional(CLI::App* app, const std::string& name, std::optional<T>& target,
                         const std::string& description) {
  return app->add_option_function<T>(
      name, [&target](const T& value) { target = value; }, description);
}

// Flushes standard output; a failed write (a full disk, a closed pipe) is an I/O error.
int FinishOutput(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    ReportError(CliError{kExitUsage, "cannot write to standard output"}, stderr);
    return kExitUsage;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Reads, checks and edits NVIDIA video BIOS images and the images inside the "
               "ASUS flashing utility.",
               "ferrolune-cli"};
  app.footer(kExitStatusNote);
  app.set_version_flag("--version", "ferrolune-cli " FERROLUNE_VERSION);
  app.require_subcommand(1);

  InfoOptions info;
  CLI::App* infoCmd = app.add_subcommand(
      "info", "Decode image files as the window's Open does and show every field.");
  infoCmd->add_option("FILE", info.files, "Image files (*.bin, *.rom)")->required();
  infoCmd->add_flag("--json", info.json,
                    "One JSON object (for one file) or an array (for several)");
  infoCmd->footer(kExitStatusNote);

  SetOptions set;
  CLI::App* setCmd = app.add_subcommand(
      "set", "Change fields of an image, restore its checksum and write it out.");
  setCmd->add_option("FILE", set.file, "Image file to read")->required();
  setCmd->add_option("-o,--output", set.out, "File to write (may be FILE itself)")
      ->type_name("OUT")
      ->required();
  AddOptional(setCmd, "--core", set.core, "Core clock, 0.00 to 655.35 MHz")->type_name("MHZ");
  AddOptional(setCmd, "--mem", set.mem, "Memory clock, 0.00 to 655.35 MHz")->type_name("MHZ");
  AddOptional(setCmd, "--device", set.device, "Device ID low byte, 0 to 255 (or 0x..)")
      ->type_name("N");
  AddOptional(setCmd, "--word54", set.word54, "Word at 0x54, 0 to 65535 (or 0x..)")->type_name("N");
  AddOptional(setCmd, "--word56", set.word56, "Word at 0x56, 0 to 65535 (or 0x..)")->type_name("N");
  AddOptional(setCmd, "--text38", set.text38, "Text at 0x38, at most 8 characters")
      ->type_name("TEXT");
  AddOptional(setCmd, "--timing", set.timing,
              "Nine timing fields a,b,c,d,e,f,g,h,i, bit 31 first: 0-1, 0-7, then 0-15")
      ->type_name("a,b,c,d,e,f,g,h,i")
      ->delimiter(',')
      ->allow_extra_args(false);
  setCmd->footer(std::string("With no field option only the checksum is restored.\n") +
                 kExitStatusNote);

  ScanOptions scan;
  CLI::App* scanCmd = app.add_subcommand(
      "scan", "List the adapter images inside the flashing utility.");
  scanCmd->add_option("FLASHER", scan.flasher, "The flashing utility (winFLASH.exe)")->required();
  scanCmd->add_flag("--json", scan.json, "A JSON array of {index, offset, length, label}");
  scanCmd->footer(kExitStatusNote);

  const auto imageIndex = CLI::Range(1, 2);
  ExtractOptions extract;
  CLI::App* extractCmd = app.add_subcommand(
      "extract", "Copy one image out of the flashing utility into a file.");
  extractCmd->add_option("FLASHER", extract.flasher, "The flashing utility")->required();
  AddOptional(extractCmd, "--image", extract.image,
              "1 or 2: which image; required when the file holds two")
      ->type_name("1|2")
      ->check(imageIndex);
  extractCmd->add_option("-o,--output", extract.out, "File to write")->type_name("OUT")->required();
  extractCmd->add_flag("--raw", extract.raw,
                       "Write the whole 65,536-byte slot, even an image that is not understood");
  extractCmd->footer(kExitStatusNote);

  InsertOptions insert;
  CLI::App* insertCmd = app.add_subcommand(
      "insert", "Write an image file over one image inside the flashing utility, in place.");
  insertCmd->add_option("FLASHER", insert.flasher, "The flashing utility, changed in place")
      ->required();
  insertCmd->add_option("IMAGE", insert.image, "Image file to write (checksum restored)")
      ->required();
  AddOptional(insertCmd, "--image", insert.index,
              "1 or 2: which image to replace; required when the file holds two")
      ->type_name("1|2")
      ->check(imageIndex);
  bool noBackup = false;
  insertCmd->add_flag("--no-backup", noBackup,
                      "Do not keep the untouched flasher as FLASHER.bak (the first insert does)");
  insertCmd->footer(kExitStatusNote);

  CaptureOptions capture;
  CLI::App* captureCmd = app.add_subcommand(
      "capture",
      "Read the adapter ROM at physical address 0xC0000 (/dev/mem, or the file named by "
      "FERROLUNE_PHYSMEM) and write it to a file.");
  captureCmd->add_option("-o,--output", capture.out, "File to write")->type_name("OUT")->required();
  captureCmd->add_flag("--raw", capture.raw,
                       "Write all 65,536 bytes read, even when they are not understood");
  captureCmd->footer(kExitStatusNote);

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return FinishOutput(app.exit(e));  // --help, --version
  } catch (const CLI::ParseError& e) {
    ReportError(CliError{kExitUsage, std::string(e.what()) + " (see --help)"}, stderr);
    return kExitUsage;
  }

  // A value option given twice is a mistake to say, not two values to join or one to drop.
  for (CLI::App* command : app.get_subcommands()) {
    for (const CLI::Option* option : command->get_options()) {
      if (option->get_items_expected_min() == 0 || option->get_positional()) continue;
      int given = 0;
      for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        for (const std::string& name : option->get_lnames()) {
          const std::string flag = "--" + name;
          if (arg == flag || arg.rfind(flag + "=", 0) == 0) ++given;
        }
        for (const std::string& name : option->get_snames()) {
          if (arg.rfind("-" + name, 0) == 0 && arg.rfind("--", 0) != 0) ++given;
        }
      }
      if (given > 1) {
        ReportError(CliError{kExitUsage, option->get_name(false, true) + " given more than once (see --help)"}, stderr);
        return kExitUsage;
      }
    }
  }
  try {
    int status = kExitOk;
    if (*infoCmd) status = RunInfo(info, Streams{});
    else if (*setCmd) status = RunSet(set);
    else if (*scanCmd) status = RunScan(scan, Streams{});
    else if (*extractCmd) status = RunExtract(extract);
    else if (*insertCmd) {
      insert.backup = !noBackup;
      status = RunInsert(insert, Streams{});
    } else if (*captureCmd) {
      status = RunCapture(capture, Streams{});
    }
    return FinishOutput(status);
  } catch (const CliError& e) {
    ReportError(e, stderr);
    return FinishOutput(e.status);
  }
}
