#include "cli/given.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstring>

#include "report/output.h"

namespace qxencode {

namespace {

// Every argument that is not an option is handed to CLI11 as a tag of its
// position: CLI11's messages then cannot show it (it may be a secret typed in
// the wrong place), and an argument left over is found by its position,
// never by its text.
constexpr char kTag = '\x1f';

std::string TagOf(int i) { return std::string(1, kTag) + std::to_string(i); }

int PositionOfTag(const std::string& s) {
  if (s.size() < 2 || s[0] != kTag) return -1;
  return std::atoi(s.c_str() + 1);
}

void Build(CLI::App& app, const Command& c, std::vector<CLI::Option*>& added) {
  app.allow_extras();
  app.footer(c.footer);
  for (Opt o : c.options) {
    const OptionRow& row = OptionOf(o);
    CLI::Option* option = row.value == nullptr
                              ? app.add_flag(row.names, row.help)
                              : app.add_option(row.names, row.help)->type_name(row.value);
    if (row.value != nullptr) option->take_all();
    if (o >= Opt::RefusedKey && o <= Opt::RefusedHsKey) option->group("Refused");
    added.push_back(option);
  }
}

// Whether text holds word with no letter, digit, '-' or '_' next to it.
bool HoldsWord(const std::string& text, const std::string& word) {
  const auto inWord = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
  };
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !inWord(text[at - 1])) && (end == text.size() || !inWord(text[end])))
      return true;
  }
  return false;
}

// What CLI11 could not read, named by the option it names; its own text may
// quote an argument that starts with '-', so it is never shown.
std::string SafeMessage(const CLI::ParseError& e, const Command& c) {
  const std::string text = e.what();
  std::string named;
  for (Opt o : c.options) {
    std::string names = OptionOf(o).names;
    for (std::size_t start = 0; start < names.size();) {
      const std::size_t comma = std::min(names.find(',', start), names.size());
      const std::string name = names.substr(start, comma - start);
      if (name.size() > named.size() && HoldsWord(text, name)) named = OptionName(o);
      start = comma + 1;
    }
  }
  if (named.empty()) return "the command line is wrong";
  if (e.get_name() == "ArgumentMismatch") return named + " needs a value";
  return named + ": the value is not valid";
}

// The positions of the arguments left over, in order, each once.
std::vector<int> Positions(const std::vector<std::string>& extras, int argc, char** argv) {
  std::vector<bool> used(static_cast<std::size_t>(argc), false);
  std::vector<int> positions;
  for (const std::string& extra : extras) {
    int at = PositionOfTag(extra);
    for (int i = 2; at < 0 && i < argc; ++i) {
      const char* arg = argv[i];
      const std::size_t n = extra.size();
      if (!used[static_cast<std::size_t>(i)] && arg[0] == '-' &&
          (std::strcmp(arg, extra.c_str()) == 0 ||
           (std::strncmp(arg, extra.c_str(), n) == 0 && arg[n] == '='))) {
        at = i;
      }
    }
    // What CLI11 split off an argument ("-kX" gives "-X", "--name=X" gives
    // "X") stands where that argument does.
    const std::string part = extra.substr(
        extra.find_first_not_of('-') == std::string::npos ? 0 : extra.find_first_not_of('-'));
    for (int i = 2; at < 0 && !part.empty() && i < argc; ++i) {
      if (argv[i][0] == '-' && std::strstr(argv[i], part.c_str()) != nullptr) at = i;
    }
    if (at < 2 || at >= argc || used[static_cast<std::size_t>(at)]) continue;
    used[static_cast<std::size_t>(at)] = true;
    positions.push_back(at);
  }
  return positions;
}

}  // namespace

std::optional<int> ParseGiven(const Command& c, int argc, char** argv, Given& given) {
  given.command = &c;
  CLI::App app{c.help, std::string("qxencode ") + c.name};
  std::vector<CLI::Option*> added;
  Build(app, c, added);
  std::vector<std::string> tagged;
  tagged.reserve(static_cast<std::size_t>(argc));
  tagged.push_back(std::string("qxencode ") + c.name);
  for (int i = 2; i < argc; ++i) tagged.push_back(argv[i][0] == '-' ? argv[i] : TagOf(i));
  std::vector<const char*> args;
  for (const std::string& t : tagged) args.push_back(t.c_str());
  try {
    app.parse(static_cast<int>(args.size()), args.data());
  } catch (const CLI::CallForHelp&) {
    return WriteOut(app.help()) ? 0 : 1;
  } catch (const CLI::ParseError& e) {
    given.error = SafeMessage(e, c);
  }
  for (std::size_t k = 0; k < added.size(); ++k) {
    const auto o = static_cast<std::size_t>(c.options[k]);
    given.counts[o] = added[k]->count();
    // A flag takes no value ("--csv=x"); CLI11 would take it for one.
    if (OptionOf(c.options[k]).value == nullptr && given.error.empty()) {
      for (const std::string& v : added[k]->results()) {
        if (v != "true") given.error = OptionName(c.options[k]) + " takes no value";
      }
      continue;
    }
    for (const std::string& v : added[k]->results()) {
      const int at = PositionOfTag(v);
      given.values[o].push_back(at >= 2 && at < argc ? std::string(argv[at]) : v);
    }
  }
  given.stray = Positions(app.remaining(true), argc, argv);
  return std::nullopt;
}

std::string CommandHelp(const Command& c) {
  CLI::App app{c.help, std::string("qxencode ") + c.name};
  std::vector<CLI::Option*> added;
  Build(app, c, added);
  return app.help();
}

std::string ToolHelp() {
  std::string text =
      "Checks, converts and migrates stored values with the QXEncodeCli library.\n"
      "Usage: qxencode COMMAND [OPTIONS]   (qxencode COMMAND --help for its options)\n\n"
      "Commands:\n";
  for (const Command& c : Commands()) {
    std::string line = std::string("  ") + c.name;
    line.resize(16, ' ');
    text += line + c.help + "\n";
  }
  return text +
         "\nOptions:\n  -h,--help       Print this help and exit\n"
         "  --version       Print the version and exit\n";
}

}  // namespace qxencode
