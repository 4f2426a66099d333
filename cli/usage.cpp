// SPDX-License-Identifier: MIT
#include "cli/usage.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <numeric>

namespace ferrolune::cli {
namespace {

// Columns a UTF-8 text takes: one a character.
size_t Columns(std::string_view text) {
  // UTF-8 continuation bytes have 10 as their top two bits, so masking with 0xC0 and skipping 0x80
  // counts only the byte that starts each character: "é" is 0xC3 0xA9, and only 0xC3 counts. A
  // double-width or combining character still counts as one.
  return static_cast<size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The cast to unsigned char is needed: std::tolower is undefined for a negative char, which a
  // UTF-8 byte is where char is signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Letters to add, remove or change, or neighbours to swap, to make `a` into `b`.
size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the cost of turning the first i bytes of `a` into the first j of `b`. The extra row
  // and column stand for the empty prefix, so either text may be empty.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Two neighbours swapped cost one step, not two changes. For "on" and "no" the three cases
      // above give d[2][2] = 2, and this one gives d[0][0] + 1 = 1. The i > 1 and j > 1 tests keep
      // the indexes from going below zero.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// An option's names as written: "-o, --output".
std::string OptionNames(const CLI::Option* opt) {
  std::string names;
  for (const std::string& s : opt->get_snames()) names += (names.empty() ? "-" : ", -") + s;
  for (const std::string& l : opt->get_lnames()) names += (names.empty() ? "--" : ", --") + l;
  return names;
}

// The name an error calls an option by: its long name, else its short one.
std::string OptionName(const CLI::Option* opt) {
  // Needs an option with at least one dashed name, since front() of an empty list is undefined.
  // The callers here pass options from lists filtered to leave positionals out.
  if (!opt->get_lnames().empty()) return "--" + opt->get_lnames().front();
  return "-" + opt->get_snames().front();
}

// The name a usage line gives an option: its short name, else its long one.
std::string UsageName(const CLI::Option* opt) {
  if (!opt->get_snames().empty()) return "-" + opt->get_snames().front();
  return "--" + opt->get_lnames().front();
}

// Judged by the fewest values an option expects, so a flag, which expects none, gives false. Both
// the help text and CheckOptions rely on this one test to tell flags from value options.
bool TakesValue(const CLI::Option* opt) { return opt->get_items_expected_min() > 0; }

// A positional argument as usage and help show it: FILE, or FILE... when it takes several.
std::string PositionalName(const CLI::Option* opt) {
  return opt->get_name() + (opt->get_items_expected_max() > 1 ? "..." : "");
}

// Two columns: the names, then the description from column 24 (or on the next line when
// the names are longer), both wrapped.
std::string Entry(const std::string& names, const std::string& description) {
  constexpr size_t kColumn = 24;
  std::string line = "  " + names;
  if (description.empty()) return line + "\n";
  // The 2 keeps at least two spaces between the columns. Names 20 columns wide make a line of 22,
  // and 22 + 2 fits in 24; names of 21 push the description onto the next line.
  if (Columns(line) + 2 > kColumn) {
    line += "\n" + std::string(kColumn, ' ');
  } else {
    line.append(kColumn - Columns(line), ' ');
  }
  // The description starts at column 24 in either case, so that much of its first line is passed
  // as used already.
  return line + WrapText(description, kHelpWidth, kColumn, kColumn) + "\n";
}

// Builds the whole help text in make_help, so the mode is ignored. An app with subcommands gets
// the command list; one without gets its positionals and required options in the usage line.
class HelpFormatter : public CLI::FormatterBase {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode /*mode*/) const override {
    const auto options = app->get_options([](const CLI::Option* o) { return !o->get_positional(); });
    const auto positionals = app->get_options([](const CLI::Option* o) { return o->get_positional(); });
    // With a filter, get_subcommands goes through the declared subcommands; without one it would
    // return only those already parsed.
    const auto commands = app->get_subcommands([](const CLI::App*) { return true; });

    std::string usage = "Usage: " + name;
    if (!commands.empty()) {
      usage += " COMMAND [options] [arguments]\n       " + name + " --help | --version";
    } else {
      for (const CLI::Option* p : positionals) usage += " " + PositionalName(p);
      for (const CLI::Option* o : options) {
        // A required option is spelled out with its value's type name, so the usage line shows the
        // shortest call that works; the rest fall under [options].
        if (o->get_required()) usage += " " + UsageName(o) + " " + o->get_type_name();
      }
      usage += " [options]";
    }
    std::string text = usage + "\n\n" + WrapText(app->get_description(), kHelpWidth, 0) + "\n";
    if (!commands.empty()) {
      text += "\nCommands:\n";
      for (const CLI::App* sub : commands) text += Entry(sub->get_name(), sub->get_description());
    }
    if (!positionals.empty()) {
      text += "\nArguments:\n";
      for (const CLI::Option* p : positionals) text += Entry(PositionalName(p), p->get_description());
    }
    text += "\nOptions:\n";
    for (const CLI::Option* o : options) {
      std::string names = OptionNames(o);
      if (TakesValue(o)) names += " " + o->get_type_name();
      text += Entry(names, o->get_description());
    }
    const std::string footer = app->get_footer();
    if (!footer.empty()) {
      std::string wrapped;
      size_t from = 0;
      // Each paragraph (a line of the footer) wrapped on its own, a blank line between.
      while (from <= footer.size()) {
        // The last paragraph has no newline after it, so npos is brought down to the footer's
        // size. `from` then becomes size + 1, which ends the loop.
        const size_t end = std::min(footer.find('\n', from), footer.size());
        wrapped += "\n" + WrapText(std::string_view(footer).substr(from, end - from), kHelpWidth, 0) + "\n";
        from = end + 1;
      }
      text += wrapped;
    }
    return text;
  }
};

}  // namespace

std::string WrapText(std::string_view text, size_t width, size_t indent, size_t used) {
  std::string out;
  size_t column = used;
  // While this is true no space and no line break is put before a word, so a word wider than the
  // line is written as it is instead of breaking again and again.
  bool lineEmpty = true;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '\n') {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      lineEmpty = true;
      ++at;
      continue;
    }
    // Spaces are dropped here and one is written back just before a following word, so runs of
    // spaces collapse and no line ends in one.
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    const std::string_view word = text.substr(at, end - at);
    const size_t wide = Columns(word);
    // The 1 is the space before the word. At width 80, a two-column word after column 77 ends at
    // 80 and stays; after column 78 it would end at 81 and moves down.
    if (!lineEmpty && column + 1 + wide > width) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += wide;
    lineEmpty = false;
    at = end;
  }
  return out;
}

std::optional<std::string> NearestWord(std::string_view word, const std::vector<std::string>& candidates) {
  const std::string typed = Lower(word);
  std::optional<std::string> best;
  size_t bestDistance = 0;
  for (const std::string& candidate : candidates) {
    const std::string lower = Lower(candidate);
    const size_t distance = EditDistance(typed, lower);
    // A short word gets less slack, as two changes in four letters or fewer would match nearly
    // anything.
    const size_t near = typed.size() <= 4 ? 1 : 2;
    // A beginning counts however far its distance is: "vers" is 3 away from "version", past the
    // limit of 1, yet is accepted. One letter alone is too little to go by.
    const bool begins = typed.size() >= 2 && lower.starts_with(typed);
    if (distance > near && !begins) continue;
    // Strictly less, so the earlier candidate wins a tie. `bestDistance` means nothing until
    // `best` is set.
    if (!best || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

std::shared_ptr<CLI::FormatterBase> MakeHelpFormatter() { return std::make_shared<HelpFormatter>(); }

bool IsArgumentWord(std::string_view word) {
  return word == "-" || !word.starts_with("-") ||
         (word.size() > 1 && std::isdigit(static_cast<unsigned char>(word[1])));
}

std::optional<std::string> CheckOptions(const CLI::App& app, int argc, char** argv) {
  // Options are looked up here: in the app until the command word is met, then in that command
  // alone.
  const CLI::App* current = &app;
  const CLI::App* command = nullptr;
  std::map<const CLI::Option*, int> given;
  std::vector<std::string_view> arguments;            // the command's own, in order
  arguments.reserve(static_cast<std::size_t>(argc));  // a folder's worth of files: one allocation
  bool argumentsOnly = false;
  // Held back until all words are read, so that an unknown option further on is reported first and
  // a later --help still wins.
  std::optional<std::string> missingValue;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (argumentsOnly || IsArgumentWord(arg)) {
      if (command == nullptr) {
        // The command word; an unknown one is the caller's to report.
        for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
          if (sub->get_name() == arg) command = sub;
        }
        // No error from here does not mean the line is right, only that the caller and the parser
        // deal with the rest.
        if (command == nullptr) return std::nullopt;
        current = command;
      } else {
        arguments.push_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      argumentsOnly = true;
      continue;
    }
    const auto options = current->get_options([](const CLI::Option* o) { return !o->get_positional(); });
    const CLI::Option* found = nullptr;
    bool valueAttached = false;
    std::string value;
    if (arg.starts_with("--")) {
      const size_t equals = arg.find('=');
      const std::string_view name =
          arg.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
      for (const CLI::Option* o : options) {
        const auto& l = o->get_lnames();
        if (std::find(l.begin(), l.end(), name) != l.end()) found = o;
      }
      if (equals != std::string_view::npos) {
        valueAttached = true;
        value = arg.substr(equals + 1);
      }
    } else {
      // A lone "-" was taken as an argument above, so there is a letter at index 1.
      const std::string letter(arg.substr(1, 1));
      for (const CLI::Option* o : options) {
        const auto& s = o->get_snames();
        if (std::find(s.begin(), s.end(), letter) != s.end()) found = o;
      }
      // The rest of the word is the value: "-oFILE" gives -o the value "FILE".
      if (found != nullptr && arg.size() > 2) {
        if (TakesValue(found)) {
          valueAttached = true;
          value = arg.substr(2);
        } else {
          found = nullptr;  // "-hx" is no option of this program
        }
      }
    }
    if (found == nullptr) {
      const std::string where = command == nullptr ? "" : " for " + command->get_name();
      std::vector<std::string> names;  // long names, without their dashes
      for (const CLI::Option* o : options) {
        for (const std::string& l : o->get_lnames()) names.push_back(l);
      }
      std::optional<std::string> meant;
      if (arg.size() == 2) {
        // A single letter: the long option it most likely stands for (-v: --version).
        for (const std::string& n : names) {
          if (std::tolower(static_cast<unsigned char>(n[0])) ==
                  std::tolower(static_cast<unsigned char>(arg[1])) &&
              (!meant || n.size() < meant->size())) {
            meant = n;
          }
        }
      } else {
        // Cut at "=" and stripped of its dashes, so that "--ouput=x" is compared as "ouput" with
        // names that carry no dashes either.
        std::string_view bare = arg.substr(0, arg.find('='));
        bare.remove_prefix(bare.starts_with("--") ? 2 : 1);
        meant = NearestWord(bare, names);
      }
      std::string message = "unknown option '" + std::string(arg) + "'" + where;
      if (meant) {
        message += "; did you mean --" + *meant + "?";
      } else if (!arg.starts_with("--") && arg.size() > 2) {
        message += "; a file whose name starts with - is named ./" + std::string(arg);
      }
      return message + " (see --help)";
    }
    // A flag takes no value, also after "=": the parser would read "--check=no" as the flag off
    // and "--help=x" as the help.
    if (valueAttached && !TakesValue(found)) {
      return "option '" + std::string(arg.substr(0, arg.find('='))) + "' takes no value (see --help)";
    }
    // Errors in earlier words have been returned by now, so "--bogus --help" reports --bogus while
    // "--help --bogus" shows the help.
    if (found == app.get_help_ptr() || found->get_name() == "--version" ||
        (command != nullptr && found == command->get_help_ptr())) {
      return std::nullopt;  // the parser shows the help or the version, whatever else is there
    }
    // Every option, a flag too, is given once; one that gathers its values (set --byte) as often
    // as wanted.
    if (++given[found] > 1 && found->get_multi_option_policy() != CLI::MultiOptionPolicy::TakeAll) {
      return std::string(arg.substr(0, arg.starts_with("--") ? arg.find('=') : 2)) +
             " given more than once (see --help)";
    }
    if (!TakesValue(found)) continue;
    if (!valueAttached) {
      // The parser takes no word that looks like an option as a value (a negative number
      // aside).
      const std::string_view next = i + 1 < argc ? argv[i + 1] : "";
      const bool optionLike =
          next.size() > 1 && next[0] == '-' && !std::isdigit(static_cast<unsigned char>(next[1]));
      // The next word is not consumed when it looks like an option, so the loop still checks it as
      // one. A lone "-" is a value, while "--" is not.
      if (i + 1 >= argc || optionLike) {
        if (!missingValue) missingValue = std::string(arg) + " needs a value, " + found->get_type_name();
        continue;
      }
      // Moving `i` on keeps the value from being read again as an argument or as the command word.
      value = argv[++i];
    }
    // A value from a short list ("1|2") is checked here, in these words.
    const std::string& type = found->get_type_name();
    // The option is recognised by its type name, the same text the help shows, so renaming the
    // type there would turn this check off.
    if (type == "OUT" && value.empty()) {
      return std::string(arg.substr(0, arg.find('='))) + " '': the empty name names no file (see --help)";
    }
    if (type.find('|') != std::string::npos) {
      bool listed = false;
      for (size_t from = 0; from <= type.size();) {
        const size_t end = std::min(type.find('|', from), type.size());
        listed = listed || type.compare(from, end - from, value) == 0;
        from = end + 1;
      }
      if (!listed) {
        std::string choices = type;
        // "1|2|4" becomes "1 2 4", then the last space is replaced to give "1 2 or 4". The type
        // holds at least one "|", so rfind finds a space.
        std::replace(choices.begin(), choices.end(), '|', ' ');
        const size_t space = choices.rfind(' ');
        choices.replace(space, 1, " or ");
        return OptionName(found) + " '" + value + "': not " + choices + " (see --help)";
      }
    }
  }
  // Comes before the argument counts.
  if (missingValue) return *missingValue + " (see --help)";
  if (command == nullptr) return std::nullopt;
  // Arguments the command does not take, and those it needs.
  const auto wanted = command->get_options([](const CLI::Option* o) { return o->get_positional(); });
  const size_t room =
      std::accumulate(wanted.begin(), wanted.end(), size_t{0}, [](size_t n, const CLI::Option* o) {
        return n + static_cast<size_t>(std::max(o->get_items_expected_max(), 0));
      });
  // With room for `room` arguments, the one at that index is the first too many.
  if (arguments.size() > room) {
    return "unexpected argument '" + std::string(arguments[room]) + "': " + command->get_name() + " takes " +
           std::to_string(room) + (room == 1 ? " file" : " files") + " (see --help)";
  }
  // Arguments are dealt out in order, each positional taking as many as it can. With two that take
  // one each and a single argument, the first leaves `have` at 0 and the second is named as
  // needed.
  size_t have = arguments.size();
  for (const CLI::Option* p : wanted) {
    const auto need = static_cast<size_t>(std::max(p->get_items_expected_min(), 0));
    if (have < need) return command->get_name() + " needs " + PositionalName(p) + " (see --help)";
    have -= std::min(have, static_cast<size_t>(std::max(p->get_items_expected_max(), 0)));
  }
  for (const CLI::Option* o :
       command->get_options([](const CLI::Option* x) { return !x->get_positional(); })) {
    // An option that was not given is missing from the map, and given[o] then adds it with a count
    // of 0.
    if (o->get_required() && given[o] == 0) {
      return command->get_name() + " needs " + UsageName(o) + " " + o->get_type_name() + " (see --help)";
    }
  }
  return std::nullopt;
}

std::string PlainParseError(const CLI::ParseError& e) {
  std::string message = e.what();
  if (dynamic_cast<const CLI::ExcludesError*>(&e) != nullptr) {
    // The text is cut around " excludes ", whose length is the 10 below: "--a excludes --b"
    // becomes "--a and --b cannot be given together". A message without it passes through
    // unchanged.
    const size_t at = message.find(" excludes ");
    if (at != std::string::npos) {
      message = message.substr(0, at) + " and " + message.substr(at + 10) + " cannot be given together";
    }
  }
  // Matched against the parser's exact wording; any other text is kept as it is. The commands are
  // listed by hand, so a new command has to be added here too.
  if (message == "A subcommand is required") {
    message = "a command is required: info, set, scan, diff, dump, extract, insert or capture";
  }
  return message + " (see --help)";
}

}  // namespace ferrolune::cli
