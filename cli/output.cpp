// SPDX-License-Identifier: MIT
#include "cli/output.h"

#include <langinfo.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/rom_text.h"
#include "os/files.h"

namespace ferrolune::cli {

namespace {

// The innermost run alive on this thread.
thread_local RunOutput* innermost = nullptr;

// The errno of a failed stdio call, EIO when the library left none.
int LastError() { return errno != 0 ? errno : EIO; }

}  // namespace

RunOutput::RunOutput() : previous_(innermost) { innermost = this; }

RunOutput::~RunOutput() {
  if (installed_) innermost = previous_;
}

RunOutput& RunOutput::Current() {
  if (innermost != nullptr) return *innermost;
  static thread_local RunOutput outside{Outside{}};
  return outside;
}

void StdoutFailed(int err) {
  if (err == EPIPE) {
    // The reader has gone: end as the signal would have ended the program had it not been
    // ignored or blocked, with no word (the reader has no more use for any).
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
    std::raise(SIGPIPE);
  }
  RunOutput::Current().stdoutFailed = true;
  throw CliError{kExitUsage, "cannot write to standard output: " + os::ErrorText(err)};
}

void Print(std::FILE* stream, std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() && stream == stdout &&
      !RunOutput::Current().stdoutFailed) {
    StdoutFailed(LastError());
  }
}

void Flush(std::FILE* stream) {
  errno = 0;
  if (std::fflush(stream) != 0 && stream == stdout && !RunOutput::Current().stdoutFailed)
    StdoutFailed(LastError());
}

void FinishStdout() {
  if (RunOutput::Current().stdoutFailed) return;
  Flush(stdout);
  // A failure no call reported (an error flag set outside Print and Flush).
  if (std::ferror(stdout)) StdoutFailed(EIO);
}

void FinishStdoutQuietly() {
  if (std::fflush(stdout) != 0) RunOutput::Current().stdoutFailed = true;
}

std::string ShowControls(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if ((c < 0x20 && c != '\n') || c == 0x7F || c1) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c1 ? static_cast<unsigned char>(text[++i]) : c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

void PrintError(std::FILE* err, std::string_view message) {
  std::string line = "ferrolune-cli: ";
  line += ShowControls(message);
  std::replace(line.begin(), line.end(), '\n', ' ');
  line += '\n';
  Print(err, line);
}

std::optional<bool> LocaleNameSaysUtf8(std::string_view name) {
  if (name.empty() || name == "C" || name == "POSIX") return false;
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;  // the locale's own default
  std::string_view codeset = name.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  std::string folded;
  for (const char c : codeset) {
    if (c != '-' && c != '_') folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return folded == "utf8";
}

bool LocaleIsUtf8() {
  // The variable that decides the character type, as setlocale reads them.
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name != nullptr && name[0] != '\0') break;
  }
  // Most names say their character set; reading the locale's files would cost more than
  // the rest of a short run.
  if (const std::optional<bool> said = LocaleNameSaysUtf8(name != nullptr ? name : "")) return *said;
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;  // an unknown locale: "C"
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

std::string ShowCp437(const Streams& streams, std::string_view bytes) {
  return TextStyle{.utf8 = streams.utf8}.cp437(bytes);
}

std::string ShowWords(const Streams& streams, std::string_view utf8) {
  return TextStyle{.utf8 = streams.utf8}.words(utf8);
}

void WriteStdout(std::span<const uint8_t> bytes) {
  Print(stdout, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace ferrolune::cli
