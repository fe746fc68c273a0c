// qxencode verify: whether each row's stored value is the form of its
// password, for checks before and after a migration. Rows that do not match
// are named by number (and id column), never by a value.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

#include "core/keys.h"

namespace qxencode {

class VerifyCommand {
 public:
  // Adds the subcommand to app; a key option on its command line (--key and
  // the like) is named in refused, for the caller to refuse as for the others.
  void Register(CLI::App& app, std::string& refused);
  // Whether the command line chose it; then Run gives the exit status.
  bool Chosen() const { return chosen_; }
  int Run();

 private:
  std::string method_, delimiter_ = ",", format_ = "hex", input_;
  // Numbers are read as text: CLI11 takes "-1" for the largest unsigned value.
  std::string passwordColumn_, storedColumn_, idColumn_, jobs_;
  KeySource key_, hsKey_;
  bool csv_ = false, header_ = false, chosen_ = false;
};

}  // namespace qxencode
