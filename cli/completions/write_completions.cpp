// SPDX-License-Identifier: MIT
// Writes a shell-completion file from its template with set's field options filled in from
// the table of fields, so the completions offer exactly the options `set` takes:
//   write_completions TEMPLATE OUT
//   @FIELD_OPTIONS@         the options, separated by spaces
//   @FIELD_OPTION_PATTERN@  the options as a bash case pattern ("--text38 | --word54 | ...")
//   @ZSH_FIELD_OPTIONS@     zsh _arguments specs, one line each, every line continued
// OUT is rewritten only when its text changes.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/fields.h"

namespace {

using ferrolune::FieldRow;
using ferrolune::FieldType;

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// "Core clock" -> "core clock"; "Device ID, low byte" keeps its "ID".
std::string Described(const FieldRow& row) {
  std::string words = row.type == FieldType::Timing ? row.name : row.caption;
  if (words.size() > 1 && !std::isupper(static_cast<unsigned char>(words[1])))
    words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return words;
}

const char* ValueWord(const FieldRow& row) {
  switch (row.type) {
    case FieldType::Mhz: return "MHz";
    case FieldType::Text: return "text";
    case FieldType::Timing: return "a,b,c,d,e,f,g,h,i";
    case FieldType::U8:
    case FieldType::U16: break;
  }
  return "number";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_completions TEMPLATE OUT\n");
    return 2;
  }
  std::string text = ReadAll(argv[1]);
  if (text.empty()) {
    std::fprintf(stderr, "write_completions: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string options;
  std::string pattern;
  std::string zsh;
  std::vector<std::string> seen;
  for (const FieldRow& row : ferrolune::kFields) {
    if (row.cliOption == nullptr || std::find(seen.begin(), seen.end(), row.cliOption) != seen.end())
      continue;
    seen.emplace_back(row.cliOption);
    const std::string option = row.cliOption;
    options += (options.empty() ? "" : " ") + option;
    pattern += (pattern.empty() ? "" : " | ") + option;
    zsh += (zsh.empty() ? "" : "\n            ") +
           ("'" + option + "[" + Described(row) + "]:" + ValueWord(row) + ":' \\");
  }
  ReplaceAll(text, "@FIELD_OPTIONS@", options);
  ReplaceAll(text, "@FIELD_OPTION_PATTERN@", pattern);
  ReplaceAll(text, "@ZSH_FIELD_OPTIONS@", zsh);
  if (ReadAll(argv[2]) == text) return 0;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "write_completions: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
