// SPDX-License-Identifier: MIT
// What every subcommand prints with: plain writes, printf-style formatting, the one-line
// error, and the rendering of texts for the terminal's character set.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/commands.h"

namespace ferrolune::cli {

// What one run of the tool knows of its standard output: whether a write to it has failed
// already, so that the error is on its way and later failures are the same one. A run
// (RunCli, RunCommand) makes one, and Print, Flush, StdoutFailed and the Finish calls below
// answer to the innermost one alive; outside any run, to one of their own. Tests run many
// commands in one process: each starts with standard output not failed.
class RunOutput {
 public:
  RunOutput();
  ~RunOutput();
  RunOutput(const RunOutput&) = delete;
  RunOutput& operator=(const RunOutput&) = delete;
  // The innermost run's.
  static RunOutput& Current();

  bool stdoutFailed = false;

 private:
  struct Outside {};
  explicit RunOutput(Outside) : previous_(nullptr), installed_(false) {}
  RunOutput* previous_;
  bool installed_ = true;
};

// Writes `text` to the stream. A failed write to standard output ends the command (see
// StdoutFailed); to another stream (standard error) it is let go, there being nowhere to say it.
void Print(std::FILE* stream, std::string_view text);

// Sends what the stream holds on its way now, with the same rule for standard output.
void Flush(std::FILE* stream);

// The one answer to a failed write to standard output, given once, however many writes fail:
// a closed pipe (EPIPE) ends the program quietly by SIGPIPE, as other filters end, also when
// SIGPIPE was ignored by whoever started it; any other failure throws CliError "cannot write
// to standard output: REASON" (status 2).
[[noreturn]] void StdoutFailed(int err);

// Flushes standard output at the end of a run: what StdoutFailed does when that fails.
void FinishStdout();

// Flushes standard output when the run already ends in an error of its own: a failure here
// is not reported as a second error.
void FinishStdoutQuietly();

// The error line every failure ends with: "ferrolune-cli: <message>", newlines made spaces.
void PrintError(std::FILE* err, std::string_view message);
// `text` with every control character (C0 but the line break, DEL, and C1 as UTF-8) shown
// as \xHH, so that a file name or a value cannot move the cursor, clear the screen or
// change a terminal's title when it is echoed (as ls and git quote names).
std::string ShowControls(std::string_view text);

std::string Format(const char* format, auto... args) {
  std::string text(static_cast<size_t>(std::snprintf(nullptr, 0, format, args...)), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

// True when the locale the environment names (LC_ALL, LC_CTYPE, LANG) uses UTF-8. A name
// that says its character set ("de_DE.UTF-8", "C.utf8", "en_US.ISO-8859-1") or is "C" or
// "POSIX" decides alone; for any other the program's character-type locale is set from the
// environment and asked.
bool LocaleIsUtf8();

// What a locale name alone says: true or false, or nothing when it does not say
// ("de_DE", whose character set is the installed locale's own).
std::optional<bool> LocaleNameSaysUtf8(std::string_view name);

// Text of the image (code page 437 bytes) for text output: UTF-8, or ASCII (see
// core/cp437_ascii.h) when the streams are not UTF-8, as TextStyle shows it.
std::string ShowCp437(const Streams& streams, std::string_view bytes);

// Words made in UTF-8 (reasons and notes, which may hold a dash such as "0x80–0x3FF") for
// text output: as they are, or in ASCII.
std::string ShowWords(const Streams& streams, std::string_view utf8);

// Writes the bytes to standard output (for `-o -`); a failed write is StdoutFailed's.
void WriteStdout(std::span<const uint8_t> bytes);

}  // namespace ferrolune::cli
