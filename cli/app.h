// SPDX-License-Identifier: MIT
// The whole of ferrolune-cli but its main(): the command line read into the options of one
// command, and the command run with the streams and exit status of the process.
#pragma once

#include <optional>

#include "cli/commands.h"

namespace ferrolune::cli {

enum class Command { Info, Set, Scan, Diff, Dump, Extract, Insert, Capture };

// What the command line asks for, kept after the parser that read it is gone.
struct CommandLine {
  Command command = Command::Info;
  InfoOptions info;
  SetOptions set;
  ScanOptions scan;
  DiffOptions diff;
  DumpOptions dump;
  ExtractOptions extract;
  InsertOptions insert;
  CaptureOptions capture;
  bool noBackup = false;
};

// Reads the command line into `line`. Returns the exit status when the run ends here: help
// or the version (written to `streams.out`), or a usage error (its one line written to
// `streams.err`). Nothing when the command in `line` is to run.
std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& line, const Streams& streams);

// Runs the command `line` names and returns the exit status: a failure that ends it is
// reported on `streams.err`, after what it wrote to standard output has gone out.
int RunCommand(const CommandLine& line, const Streams& streams);

// The program: the command line read, the character set of text output chosen from the
// locale (LocaleIsUtf8), the command run on standard output and standard error.
int RunCli(int argc, char** argv);

}  // namespace ferrolune::cli
