// SPDX-License-Identifier: MIT
#include "cli/output.h"

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>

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
