// The command line validated and derived, once, for every command (the
// second of the two steps after cli/given.h): the forms read and written,
// their keys and formats, the input, the workers, the limits. The same wrong
// input gets the same message and exit status (64) in every command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/given.h"
#include "core/argon2.h"
#include "core/formats.h"
#include "core/keys.h"
#include "forms/form.h"

namespace qxencode {

// Thrown by the checks; the message names options, never a value.
struct UsageError {
  std::string message;
};

enum class ProgressMode { Auto, Always, Never };

struct FormChoice {
  const FormRow* row = nullptr;  // null: plaintexts
  Format format = Format::Hex;   // of a raw form
  bool toKey = false;            // its key is --to-key-* (else --key-*)
};

struct Settings {
  const Command* command = nullptr;
  FormChoice source, target;  // verify: target is the stored values' form
  KeySource key, toKey, hsKey;
  bool lenient = false, binaryPlaintexts = false, keepGoing = false;
  // The input of the stream commands and of verify.
  std::string input;
  bool csv = false, header = false;
  std::size_t column = 0;  // from 0
  char delimiter = ',';
  unsigned jobs = 1;
  ProgressMode progress = ProgressMode::Auto;
  // Argon2id: the cost of new strings, the limits of a check, the total.
  Argon2Params argon2;
  Argon2Limits limits;
  std::uint64_t argon2TotalKib = kArgon2DefaultTotalKib;
  // verify
  std::size_t passwordColumn = 0, storedColumn = 0, idColumn = 0;  // from 0
  bool hasId = false;
  // migrate
  std::string db, table, columnName, into, stateSchema;
  std::vector<std::string> keyColumns;  // empty: the primary key
  std::size_t batch = 10000;
  bool dryRun = false, status = false;
  bool verifyRows = false, catchUp = false, online = false, finish = false;
  unsigned pauseMs = 0;
  double batchSeconds = 1.0;
  int lockTimeoutMs = 5000;

  // Whether a form in use is Argon2id: its worker processes are started.
  bool UsesArgon2id() const;
};

// Throws UsageError.
Settings Validate(const Given& given);

// The checks below are shared by Validate's parts (cli/settings_*.cpp).

// A whole number of at most nine decimal digits within [low, high];
// otherwise UsageError "OPTION takes a whole number from LOW to HIGH".
std::size_t CountOf(const Given& given, Opt option, std::size_t low, std::size_t high,
                    std::size_t otherwise);
// A number of seconds, digits with at most one point (no sign, exponent or
// blank), within [low, high]; otherwise UsageError "OPTION takes a number of
// seconds from LOW to HIGH".
double SecondsOf(const Given& given, Opt option, double low, double high, double otherwise);
unsigned DefaultJobs();

void ChooseForms(const Given& given, Settings& settings);
void ChooseKeys(const Given& given, Settings& settings);
void ChooseInput(const Given& given, Settings& settings);
void ChooseArgon2(const Given& given, Settings& settings);
void ChooseVerify(const Given& given, Settings& settings);
void ChooseMigrate(const Given& given, Settings& settings);

}  // namespace qxencode
