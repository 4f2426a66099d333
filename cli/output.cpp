// SPDX-License-Identifier: MIT
#include "cli/output.h"

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstring>

#include "core/cp437.h"
#include "core/cp437_ascii.h"

namespace ferrolune::cli {

void Print(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

void PrintError(std::FILE* err, std::string_view message) {
  std::string line = "ferrolune-cli: ";
  line += message;
  std::replace(line.begin(), line.end(), '\n', ' ');
  line += '\n';
  Print(err, line);
}

bool LocaleIsUtf8() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;  // an unknown locale: "C"
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

std::string ShowCp437(const Streams& streams, std::string_view bytes) {
  return streams.utf8 ? Cp437ToUtf8(bytes) : Cp437ToAscii(bytes);
}

std::string ShowWords(const Streams& streams, std::string_view utf8) {
  return streams.utf8 ? std::string(utf8) : Utf8ToAscii(utf8);
}

void WriteStdout(std::span<const uint8_t> bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
    throw CliError{kExitUsage, "cannot write to standard output"};
  }
}

}  // namespace ferrolune::cli
