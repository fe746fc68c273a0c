// The command line: one subcommand per library operation, methods by name or
// number, keys only by environment variable or file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/exit_status.h"
#include "core/keys.h"

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace qxencode {

enum class ProgressMode { Auto, Always, Never };

struct Options {
  Job job;  // its key pointers are set once the keys are loaded
  KeySource key, toKey, hsKey;
  bool useHsKey = false;
  std::string input;  // empty: standard input
  bool csv = false;
  std::size_t column = 1;  // from 1, as in cut
  char delimiter = ',';
  bool header = false;
  bool keepGoing = false;
  bool binaryPlaintexts = false;  // reencode: binary plaintexts are no sign of a wrong key
  unsigned jobs = 1;
  ProgressMode progress = ProgressMode::Auto;
  bool listMethods = false;  // the "methods" subcommand: print the table
};

// 0 for a key loaded; else prints the error and gives the status to exit
// with: an empty key is a wrong command line, any other failure a failure.
int KeyExit(KeyStatus status, const std::string& error);

// Print "qxencode: message" and give the status to exit with.
int Fail(const std::string& message);       // kExitFailed
int FailUsage(const std::string& message);  // kExitUsage

// Shared by the subcommands that parse their own command line (verify,
// migrate). The checks throw UsageError, whose message names options but
// never shows a value from the command line.
struct UsageError {
  std::string message;
};

// --NAME-env and --NAME-file for one key (for each NAME of the comma-separated
// list), DEFAULTS (such as "--default-key") for the library's built-in key
// when not empty, and the refused --NAME: its option name lands in refused.
void AddKeyOptions(CLI::App& sub, KeySource& source, const std::string& names,
                   const std::string& what, const std::string& defaults, std::string& refused);
// Options whose value would be a key (comma-separated, such as
// "--from-key,--to-key"): they exist only to be refused; the value is dropped.
void AddRefused(CLI::App& sub, const std::string& names, std::string& refused);
// "--key is refused: ...", with where the key goes instead.
std::string RefusedKeyMessage(const std::string& name);

// A whole number of at most nine decimal digits within [low, high].
std::optional<std::size_t> ParseCount(const std::string& text, std::size_t low, std::size_t high);
// The same, or UsageError "OPTION takes a whole number from LOW to HIGH".
std::size_t CountOf(const std::string& text, const char* option, std::size_t low, std::size_t high);
// --jobs: 1 to 1024, or one per core when empty.
unsigned JobsOf(const std::string& text);
unsigned DefaultJobs();
// --delimiter: one character, or "tab".
char DelimiterOf(const std::string& text);
// --format: hex, base64 or raw.
Format FormatOf(const std::string& text);
// UsageError when method needs a key and source gives none; prefix names
// the options, such as "to-" for --to-key-env.
void RequireKey(std::int32_t method, const KeySource& source, const std::string& prefix);

// Fills options, or returns the status to exit with at once (after --help,
// --version or a usage error, whose message is printed here).
std::optional<int> ParseCommandLine(int argc, char** argv, Options& options);

// Messages about a wrong command line that name options and positions but
// never show an argument (it may be a key typed in the wrong place); for
// subcommands parsed on their own, such as migrate.
std::string ParseErrorMessage(const CLI::ParseError& e, const CLI::App& app, int argc, char** argv);
std::string UnexpectedArgumentsMessage(const std::vector<std::string>& extras, int argc,
                                       char** argv);

// The table printed by "qxencode methods".
std::string MethodTable();

}  // namespace qxencode
