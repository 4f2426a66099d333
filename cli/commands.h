// SPDX-License-Identifier: MIT
// The subcommands of ferrolune-cli. Each reads its options, does its work through the same
// core functions the window uses, and returns the process's exit status.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ferrolune::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNotUnderstood = 1;  // an image or file not understood, a write refused
inline constexpr int kExitUsage = 2;          // a usage or I/O error

// A failure that ends a command: its exit status and the one line shown on stderr.
struct CliError {
  int status;
  std::string message;
};

// Where a command writes: standard output and standard error, and whether text output may
// use UTF-8 (else code page 437 texts and the words are shown in ASCII; JSON is always UTF-8).
struct Streams {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool utf8 = true;
};

// Options as given on the command line; number texts are checked by the command itself.
struct InfoOptions {
  std::vector<std::string> files;
  bool json = false;
  bool jsonLines = false;  // one compact object a line, written as each file is reported
  bool check = false;      // a wrong checksum is a failure too
};

struct SetOptions {
  std::string file;
  std::string out;
  // The values given for fields, by the option the table of fields names ("--core" ->
  // "100.5"; "--timing" -> "1,2,3,4,5,6,7,8,9"), checked by ParseEdits.
  std::map<std::string, std::string> fields;
  // Each --byte OFFSET=BYTE[,BYTE...] as given, in order; checked by ParseByteEdits.
  std::vector<std::string> bytes;
  bool force = false;       // replace OUT even if it is read-only
  bool allowShort = false;  // write an image whose file is cut short of its length
  // An OUT other than FILE that holds bytes past the image's length: keep them after the
  // image, or replace the whole file; with neither it is refused.
  bool keepTail = false;
  bool dropTail = false;
  std::optional<std::string> wait;  // seconds to wait for another program's lock on OUT
};

struct ScanOptions {
  std::string flasher;
  bool json = false;
  bool jsonLines = false;
};

struct DiffOptions {
  std::string a;
  std::string b;
  bool json = false;
  bool jsonLines = false;
};

struct DumpOptions {
  std::string file;
  std::optional<std::string> offset;
  std::optional<std::string> length;
};

struct ExtractOptions {
  std::string flasher;
  std::optional<int> image;  // 1 or 2
  std::string out;
  bool raw = false;
  bool force = false;  // replace OUT even if it is read-only
};

struct InsertOptions {
  std::string flasher;
  std::string image;
  std::optional<int> index;         // 1 or 2
  bool backup = true;               // keep the untouched flasher as FLASHER.bak the first time
  bool force = false;               // write into a read-only flasher
  bool allowShort = false;          // insert an image whose file is cut short of its length
  std::optional<std::string> wait;  // seconds to wait for another program's lock on FLASHER
};

struct CaptureOptions {
  std::string out;
  bool raw = false;
  bool list = false;               // list the display adapters instead
  bool json = false;               // with list
  std::optional<std::string> pci;  // read this adapter's ROM through sysfs
  bool force = false;              // replace OUT even if it is read-only
};

// `info` reports every file and returns the worst status among them; the others throw
// CliError for the failure that ends them.
int RunInfo(const InfoOptions& options, const Streams& streams);
int RunSet(const SetOptions& options, const Streams& streams);
int RunScan(const ScanOptions& options, const Streams& streams);
int RunExtract(const ExtractOptions& options);
int RunInsert(const InsertOptions& options, const Streams& streams);
int RunCapture(const CaptureOptions& options, const Streams& streams);
int RunCaptureList(const CaptureOptions& options, const Streams& streams);
int RunCapturePci(const CaptureOptions& options, const Streams& streams);
int RunDiff(const DiffOptions& options, const Streams& streams);
int RunDump(const DumpOptions& options, const Streams& streams);

// The letters `dump` marks fields with, for its --help: "s signature, l length_byte, ...".
std::string DumpMarkerLegend();

// Shows a failure as the one line "ferrolune-cli: <message>".
void ReportError(const CliError& error, std::FILE* err);

// The name that stands for standard input (as an input) and standard output (as -o).
inline constexpr const char* kStdio = "-";

// Refuses standard input named more than once among `paths`: it can be read only once.
void CheckStdinOnce(const std::vector<std::string>& paths);

}  // namespace ferrolune::cli
