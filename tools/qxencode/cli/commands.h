// The table of commands: each its name, its help, the options it takes,
// the forms it reads and writes, and the function that runs it. The entry
// point picks one by its name; everything else is shared.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/options.h"
#include "forms/form.h"

namespace qxencode {

struct Settings;

// Where a command's forms come from.
enum class Role : std::uint8_t {
  None,    // plaintexts (or nothing: methods)
  Method,  // --method
  From,    // --from
  To,      // --to
  Hs,      // the Hs form
};

struct Command {
  const char* name;
  const char* help;
  const char* footer;
  std::vector<Opt> options;
  Role source, target;  // what is read and what is written (verify: the stored form)
  Calls calls;          // the library's operation
  bool methodsOnly;     // one operation of the library: its --method is one of the six
  int (*run)(const Settings& settings);
};

// The command of that name; null for any other.
const Command* FindCommand(const char* name);
const std::vector<Command>& Commands();

// The run functions of the table, one file each.
int RunConvert(const Settings& settings);
int RunVerify(const Settings& settings);
int RunMigrate(const Settings& settings);
int RunMethods(const Settings& settings);

}  // namespace qxencode
