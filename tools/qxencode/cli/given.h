// The command line as given, before anything is checked: each option's
// values and how often it came, and where the arguments that no option took
// stand. CLI11 reads it; no value is trusted or converted here.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"

namespace qxencode {

struct Given {
  const Command* command = nullptr;
  std::array<std::vector<std::string>, kOptions> values;
  std::array<std::size_t, kOptions> counts{};
  std::vector<int> stray;  // positions in argv of arguments no option took
  std::string error;       // what CLI11 could not read, in words that show no value

  bool Has(Opt o) const { return counts[static_cast<std::size_t>(o)] > 0; }
  // The value of an option given once.
  const std::string& Value(Opt o) const { return values[static_cast<std::size_t>(o)].front(); }
};

// Reads argv[2..] for the command in argv[1]. Returns the status to exit
// with when the command line asked for help (written here), else fills given.
std::optional<int> ParseGiven(const Command& command, int argc, char** argv, Given& given);

// The help of a command, and of the tool.
std::string CommandHelp(const Command& command);
std::string ToolHelp();

}  // namespace qxencode
