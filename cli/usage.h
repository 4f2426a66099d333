// SPDX-License-Identifier: MIT
// What ferrolune-cli says about its own command line: the --help texts, wrapped at 80
// columns in plain words, and usage errors that name the word at fault and, where one is
// close, the word that was probably meant.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

namespace ferrolune::cli {

// The width every help text is wrapped to.
inline constexpr size_t kHelpWidth = 80;

// `text` broken between words into lines of at most `width` columns (a longer word keeps
// its own line), every line after the first starting with `indent` spaces; `used` columns
// of the first line are taken already. A newline in `text` starts a new line.
std::string WrapText(std::string_view text, size_t width, size_t indent, size_t used = 0);

// The word among `candidates` that `word` was most likely meant to be: one a letter or two
// away (a letter left out, added, changed or two swapped, case aside), or one that `word`
// begins; nothing when none is that close.
std::optional<std::string> NearestWord(std::string_view word, const std::vector<std::string>& candidates);

// The formatter of every --help: usage line, description, arguments, options, then the
// footer, all wrapped at kHelpWidth, without the parser's own annotations.
std::shared_ptr<CLI::FormatterBase> MakeHelpFormatter();

// Reads the options on the command line as `app` and its subcommands describe them, before
// the parser does, and returns the message of the first usage error it finds: an unknown
// option (with the nearest one), a value option given more than once, an option without
// its value. The words after "--" are arguments, as for the parser.
std::optional<std::string> CheckOptions(const CLI::App& app, int argc, char** argv);

// Whether the parser takes `word` as an argument rather than an option: "-", a word without
// a dash (an empty one too), or a dash and a digit, as a negative number would be.
bool IsArgumentWord(std::string_view word);

// An error of the parser, in the program's words.
std::string PlainParseError(const CLI::ParseError& e);

}  // namespace ferrolune::cli
