/*
 * Turns the command line into a checked Options, or into an exit status when there is nothing
 * further to run. ParseCommandLine registers the subcommands, lets CLI11 fill Options and a
 * scratch Given, and then Check converts the texts in Given, tests which options go together and
 * fills the job. A key typed as an option value is recorded by option name only, and that refusal
 * is reported ahead of other errors. Error texts built here name options and argument positions
 * rather than repeat what was typed. The functions outside the unnamed namespace are the building
 * blocks that other commands can share.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include "QXEncodeCli.h"
#include "cli/migrate_command.h"
#include "cli/verify_command.h"
#include "core/argon2.h"
#include "core/methods.h"

namespace qxencode {

namespace {

#ifndef QXENCODE_VERSION
#  error "QXENCODE_VERSION is set by the build from the project's version"
#endif

// Written by hand and shown under the main help and under each command of the table in
// ParseCommandLine. The statuses here are not derived from the kExit constants, so a change to one
// needs the same change in the other.
constexpr const char* kFooter =
    "Keys: --key-env NAME or --key-file PATH (a file's trailing newline is not part of the\n"
    "key); --default-key for the library's built-in key. An empty key is refused, and so\n"
    "is a key given on the command line itself.\n"
    "Raw values of des, digest and aes are read and written in --format (hex by default);\n"
    "passwords and the texts of base64, letters and cbc are read and written as they are.\n"
    "Exit status: 0 done; 1 a value was refused, or the input, the output or a key failed;\n"
    "2 with --keep-going, some values were refused; 64 the command line is wrong.";

// What the command line gives before it is checked and turned into Options.
struct Given {
  // Set by the chosen subcommand's final callback, so it stays empty when parsing fails before
  // that callback runs.
  std::string command;
  // The defaults of format and delimiter stand when the option is not typed, while an empty
  // method, from or to means it was not given.
  std::string method, from, to, format = "hex", delimiter = ",";
  std::string refused;  // the name of a refused key option; its value is never kept
  // Numbers are read here rather than by CLI11, which takes "-1" for the
  // largest unsigned value and quotes what it cannot read.
  std::string column, jobs, argon2Memory, argon2Time;
  // Kept as two flags rather than one mode, so that Check can see that both were typed and refuse
  // the pair.
  bool progress = false, noProgress = false;
};

// Binds plain switches and the input path straight to Options, and whatever needs converting or
// cross-checking to Given. CLI11 keeps references to both, so they must outlive the parse.
// Commands with rawForms false get no --format, and Check then converts the default hex for them.
void AddCommonOptions(CLI::App* sub, Options& o, Given& given, bool rawForms) {
  sub->add_option("--input,-i", o.input, "Read this file instead of standard input (- for it)");
  sub->add_flag("--csv", o.csv, "The input is CSV: convert one column, pass the rest on as is");
  sub->add_option("--column,-c", given.column, "With --csv: the column to convert, from 1")
      ->type_name("N");
  sub->add_option("--delimiter,-d", given.delimiter,
                  "With --csv: the field delimiter, one character or \"tab\"");
  sub->add_flag("--header", o.header, "Pass the first row on unchanged");
  if (rawForms) {
    sub->add_option("--format,-f", given.format,
                    "Form of raw values (des, digest, aes): hex, base64 or raw");
  }
  sub->add_option("--jobs,-j", given.jobs, "Worker threads, 1 to 1024 (default: one per core)")
      ->type_name("N");
  sub->add_flag("--keep-going,-k", o.keepGoing,
                "On a refused value write an empty field, go on, and exit with 2");
  sub->add_flag("--progress", given.progress, "Show the progress line also off a terminal");
  sub->add_flag("--no-progress", given.noProgress, "Never show the progress line");
  sub->add_flag("--lenient", o.job.lenient,
                "Read stored values as the library does, also those not in their canonical form");
}

// Resolves a method name for one option. Argon2id gets its own message, since it is a known name
// that cannot be used in this place; the general message lists the methods but does not repeat the
// text.
std::int32_t MethodOf(const std::string& text, const char* option,
                      const std::string& command = "") {
  if (auto m = ParseMethod(text)) return *m;
  if (IsArgon2idName(text)) throw UsageError{Argon2idOneWay(option, command)};
  throw UsageError{std::string(option) + ": not a method; use one of " + MethodList()};
}

// QXEncrypt and the text pair offer the reversible methods 1, 3, 4 and 5.
void RequireReversible(std::int32_t method, const std::string& command) {
  // A method that FindMethod does not know passes here. For a refused one the hint depends on
  // oneWay: a one-way method is pointed to encode alone, another to encode and decrypt.
  const MethodFacts* f = FindMethod(method);
  if (f != nullptr && !f->reversiblePair) {
    throw UsageError{command + " offers des, aes, base64 and letters; for " + f->name +
                     " use encode" + (f->oneWay ? "" : " and decrypt")};
  }
}

// The names must match those in ParseCommandLine's table. A name not compared here comes out as
// ReEncode, so a new command without a line of its own would run as a re-encoding.
Operation OperationOf(const std::string& command) {
  if (command == "encode") return Operation::Encode;
  if (command == "encrypt") return Operation::Encrypt;
  if (command == "decrypt") return Operation::Decrypt;
  if (command == "encrypt-text") return Operation::EncryptText;
  if (command == "decrypt-text") return Operation::DecryptText;
  if (command == "hs") return Operation::Hs;
  return Operation::ReEncode;
}

// Throws UsageError at the first rule broken, so the order of the tests decides which message the
// user sees. The fields of o are filled along the way, and after a throw they are only partly set.
void Check(Options& o, Given& given) {
  // This must come first: ParseCommandLine swallows a parse error when a key was refused, so the
  // command and the other fields may be missing by now.
  if (!given.refused.empty()) {
    throw UsageError{RefusedKeyMessage(given.refused)};
  }
  Job& job = o.job;
  job.operation = OperationOf(given.command);
  if (job.operation == Operation::ReEncode) {
    // The source goes through MethodOf, which refuses argon2id because it cannot be decoded. Only
    // the target below may be argon2id.
    job.method = MethodOf(given.from, "--from", given.command);
    const bool toArgon2id = IsArgon2idName(given.to);
    job.toMethod = toArgon2id ? kMethodArgon2id : MethodOf(given.to, "--to", given.command);
    RequireKey(job.method, o.key, "");
    if (!toArgon2id) {
      // With the prefix "to-" the message names --to-key-env, --to-key-file and --to-default-key,
      // so the user can tell which of the two keys is lacking.
      RequireKey(job.toMethod, o.toKey, "to-");
    } else if (o.toKey.Given()) {
      throw UsageError{
          "argon2id takes no key: --to-key-env, --to-key-file and --to-default-key "
          "are not used"};
    }
    if (toArgon2id) {
      if (!given.argon2Memory.empty()) {
        // The narrowing cast loses nothing: ParseCount accepts at most nine digits, and 999999999
        // fits in 32 bits. When the option is absent, the value already in job.argon2 stays.
        job.argon2.memoryKib = static_cast<std::uint32_t>(CountOf(
            given.argon2Memory, "--argon2-memory", kArgon2MinMemoryKib, kArgon2MaxMemoryKib));
      }
      if (!given.argon2Time.empty()) {
        job.argon2.time = static_cast<std::uint32_t>(
            CountOf(given.argon2Time, "--argon2-time", kArgon2MinTime, kArgon2MaxTime));
      }
    } else if (!given.argon2Memory.empty() || !given.argon2Time.empty()) {
      throw UsageError{"--argon2-memory and --argon2-time go with --to argon2id"};
    }
  } else if (job.plain) {
    // --plain is registered for hs alone, so this branch is reached only from that command.
    if (!given.method.empty() || o.key.Given()) {
      throw UsageError{"--plain reads plaintexts: it takes no --method and no key"};
    }
    // The job still gets a method although none was typed, and this path makes no RequireKey call.
    job.method = MethodBase64;
  } else {
    // Tested here because CLI11 cannot require --method for hs, where --plain takes its place.
    if (given.method.empty()) throw UsageError{"--method is required"};
    job.method = MethodOf(given.method, "--method", given.command);
    RequireKey(job.method, o.key, "");
    if (job.operation == Operation::Encrypt || job.operation == Operation::EncryptText ||
        job.operation == Operation::DecryptText) {
      RequireReversible(job.method, given.command);
    }
  }
  // Only hs registers the options behind hsKey, so this stays false for the other commands.
  o.useHsKey = o.hsKey.Given();
  job.format = FormatOf(given.format);
  // The delimiter is compared with its default, so typing "-d ," without --csv passes as if
  // nothing had been given.
  if (!o.csv && (!given.column.empty() || given.delimiter != ",")) {
    throw UsageError{"--column and --delimiter go with --csv"};
  }
  // Columns count from 1, and 1 is the default. SIZE_MAX sets no limit of its own, which leaves
  // ParseCount's nine digits as the bound.
  o.column = given.column.empty() ? 1 : CountOf(given.column, "--column", 1, SIZE_MAX);
  o.delimiter = DelimiterOf(given.delimiter);
  o.jobs = JobsOf(given.jobs);
  if (given.progress && given.noProgress) {
    throw UsageError{"--progress and --no-progress exclude each other"};
  }
  o.progress = given.progress     ? ProgressMode::Always
               : given.noProgress ? ProgressMode::Never
                                  : ProgressMode::Auto;
}

// The option names of an app and its subcommands, for messages that may
// name options but nothing else the command line holds.
void CollectNames(const CLI::App* app, std::vector<std::string>& names) {
  // Long and short names come back from CLI11 without dashes. They are put back so that the names
  // compare equal to what is typed and to what messages show.
  for (const CLI::Option* option : app->get_options()) {
    for (const std::string& n : option->get_lnames()) names.push_back("--" + n);
    for (const std::string& n : option->get_snames()) names.push_back("-" + n);
  }
  // The empty filter selects all registered subcommands; the overload without an argument would
  // give only those that were parsed.
  for (const CLI::App* sub : app->get_subcommands({})) CollectNames(sub, names);
}

// Where the arguments that no option took stand on the command line, by
// position: their text may be a secret typed in the wrong place.
std::string ExtrasMessage(const std::vector<std::string>& extras, int argc, char** argv) {
  // Marks positions already claimed, so an argument typed twice is reported at two positions
  // rather than twice at the first. With "encode foo foo" and both foo left over, the result is
  // "arguments 2, 3 were not expected".
  std::vector<bool> used(static_cast<std::size_t>(argc), false);
  std::string positions;
  std::size_t found = 0;
  for (const std::string& extra : extras) {
    for (int i = 1; i < argc; ++i) {
      const char* arg = argv[i];
      const std::size_t n = extra.size();
      // An extra also matches an argument that continues with '=', so an unknown --name=value is
      // found if only --name was left over. Reading arg[n] stays within the string because strncmp
      // has already matched n characters.
      if (used[static_cast<std::size_t>(i)] ||
          !(std::strcmp(arg, extra.c_str()) == 0 ||
            (std::strncmp(arg, extra.c_str(), n) == 0 && arg[n] == '='))) {
        continue;
      }
      used[static_cast<std::size_t>(i)] = true;
      positions += (found == 0 ? "" : ", ") + std::to_string(i);
      ++found;
      break;
    }
  }
  // No position could be matched, so the message keeps to the number of extras and does not show
  // their text.
  if (found == 0) {
    return extras.size() == 1 ? "an argument was not expected" : "arguments were not expected";
  }
  return (found == 1 ? "argument " : "arguments ") + positions + (found == 1 ? " was" : " were") +
         " not expected: an unknown option, or a value that no option takes";
}

// Whether text holds word with no letter, digit, '-' or '_' next to it.
bool HoldsWord(const std::string& text, const std::string& word) {
  const auto inWord = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
  };
  // The search resumes one character on, since a later occurrence may stand alone where an earlier
  // one did not. For "--key" in "--key-env: bad" the match ends before '-', which counts as part
  // of a word, so the answer is false.
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !inWord(text[at - 1])) && (end == text.size() || !inWord(text[end])))
      return true;
  }
  return false;
}

// CLI11's message with the tool's name, unless it might hold a value from the
// command line: only option names and CLI11's own words may show.
std::string ParseMessage(const CLI::ParseError& e, const CLI::App& app, int argc, char** argv) {
  std::vector<std::string> names;
  CollectNames(&app, names);
  const std::string text = e.what();
  bool quotesArgument = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
    // Each argument is tested whole and, if it holds '=', also by the part after the first one:
    // --input=a.txt gives "--input=a.txt" and "a.txt".
    for (const std::string& part :
         {arg, eq == std::string::npos ? std::string() : arg.substr(eq + 1)}) {
      // An argument that is itself an option name may appear in the message, so it does not count
      // as a quoted value.
      bool isName = false;
      for (const std::string& n : names) isName = isName || part == n;
      if (!isName && !part.empty() && HoldsWord(text, part)) quotesArgument = true;
    }
  }
  const std::string type = e.get_name();
  // These kinds of CLI11 error speak of options and counts. Text of any other kind is replaced
  // below, even when no argument was recognized in it.
  const bool namesOnly = type == "RequiredError" || type == "RequiresError" ||
                         type == "ExcludesError" || type == "ArgumentMismatch";
  if (namesOnly && !quotesArgument) return text;
  std::string named;
  for (const std::string& n : names) {
    // Keeps the longest name found as a whole word. The names come from the registered options, so
    // the replacement message cannot carry a typed value.
    if (n.size() > named.size() && HoldsWord(text, n)) named = n;
  }
  return named.empty() ? "the command line is wrong" : named + ": the value is not valid";
}

}  // namespace

// Gives code outside this unnamed namespace the same filtered message. The app passed in must be
// the one that was parsed, as its option names decide what may show.
std::string ParseErrorMessage(const CLI::ParseError& e, const CLI::App& app, int argc,
                              char** argv) {
  return ParseMessage(e, app, argc, argv);
}

// The positions count from 1 after the program name, so argv must be the same array that produced
// the extras.
std::string UnexpectedArgumentsMessage(const std::vector<std::string>& extras, int argc,
                                       char** argv) {
  return ExtrasMessage(extras, argc, argv);
}

// For failures of the input, the output or a key; a wrong command line goes through FailUsage,
// which returns a different status.
int Fail(const std::string& message) {
  std::fprintf(stderr, "qxencode: %s\n", message.c_str());
  return kExitFailed;
}

int FailUsage(const std::string& message) {
  std::fprintf(stderr, "qxencode: %s\n", message.c_str());
  return kExitUsage;
}

// The name includes its dashes, so "--key" yields the advice "--key-env NAME" and "--key-file
// PATH".
std::string RefusedKeyMessage(const std::string& name) {
  return name +
         " is refused: a key on the command line can be read by every user of the machine in the "
         "process list. Put it in an environment variable (" +
         name + "-env NAME) or in a file only you can read (" + name + "-file PATH)";
}

// Registers the forbidden options as real ones, so that CLI11 takes the value along with the name
// and it does not end up among the unexpected arguments. The callback drops the value and records
// the name. It holds refused by reference, so that string must live until the parse is over.
void AddRefused(CLI::App& sub, const std::string& names, std::string& refused) {
  for (std::size_t start = 0; start <= names.size();) {
    // At the last name find gives npos, which min turns into the size; start then becomes size + 1
    // and ends the loop.
    const std::size_t comma = std::min(names.find(',', start), names.size());
    const std::string name = names.substr(start, comma - start);
    sub.add_option_function<std::string>(
           name, [&refused, name](const std::string&) { refused = name; },
           "Refused: use " + name + "-env or " + name + "-file")
        ->group("Refused");
    start = comma + 1;
  }
}

// Builds three option sets from bare names. "key,from-key" gives --key-env,--from-key-env as
// aliases of one option, the same with -file, and --key,--from-key as refused. CLI11 writes into
// source during the parse, so source must outlive it.
void AddKeyOptions(CLI::App& sub, KeySource& source, const std::string& names,
                   const std::string& what, const std::string& defaults, std::string& refused) {
  std::string env, file, refusedNames;
  for (std::size_t start = 0; start <= names.size();) {
    const std::size_t comma = std::min(names.find(',', start), names.size());
    const std::string name = names.substr(start, comma - start);
    env += (env.empty() ? "--" : ",--") + name + "-env";
    file += (file.empty() ? "--" : ",--") + name + "-file";
    refusedNames += (refusedNames.empty() ? "--" : ",--") + name;
    start = comma + 1;
  }
  // The first alias stands for the option in source, here --key-env for "key,from-key".
  source.envOption = env.substr(0, env.find(','));
  source.fileOption = file.substr(0, file.find(','));
  CLI::Option* byEnv = sub.add_option(env, source.env, "Environment variable holding " + what);
  CLI::Option* byFile = sub.add_option(file, source.file, "File holding " + what);
  // The ways of giving one key exclude each other, so CLI11 reports a pair of them as an error and
  // no order of preference is needed.
  byEnv->excludes(byFile);
  if (!defaults.empty()) {
    CLI::Option* byName =
        sub.add_flag(defaults, source.builtIn, "The library's built-in key in place of " + what);
    byName->excludes(byEnv)->excludes(byFile);
  }
  AddRefused(sub, refusedNames, refused);
}

// Accepts digits alone, so "-1", "+5" and " 7" give nullopt. The limit of nine characters, leading
// zeros included, keeps n at 999999999 or less, so the sum cannot overflow even a 32-bit size_t.
// "42" goes 0, 4, 42 and is then held against low and high.
std::optional<std::size_t> ParseCount(const std::string& text, std::size_t low, std::size_t high) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  if (n < low || n > high) return std::nullopt;
  return n;
}

std::size_t CountOf(const std::string& text, const char* option, std::size_t low,
                    std::size_t high) {
  if (const std::optional<std::size_t> n = ParseCount(text, low, high)) return *n;
  // A high bound of ten digits or more is worded as open: --column 0 gives "--column takes a whole
  // number from 1 on".
  throw UsageError{std::string(option) + " takes a whole number from " + std::to_string(low) +
                   (high < 1000000000 ? " to " + std::to_string(high) : std::string(" on"))};
}

unsigned DefaultJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  // The standard lets hardware_concurrency return 0 when the number is not known, and at least one
  // worker is needed.
  return cores == 0 ? 1 : cores;
}

unsigned JobsOf(const std::string& text) {
  // An empty text means the option was not given. The limit of 1024 applies to a typed number, not
  // to the count of cores.
  if (text.empty()) return DefaultJobs();
  return static_cast<unsigned>(CountOf(text, "--jobs", 1, 1024));
}

char DelimiterOf(const std::string& text) {
  // Takes the word tab or the two characters backslash and t, as a shell passes them on; a real
  // tab character passes as a single character below.
  if (text == "tab" || text == "\\t") return '\t';
  // The size is in bytes, so a character that UTF-8 writes in several bytes is refused. Quotes and
  // line breaks are ruled out because CSV gives them their own meaning.
  if (text.size() != 1 || text[0] == '"' || text[0] == '\n' || text[0] == '\r') {
    throw UsageError{"the delimiter is one character, not a quote or a line break, or \"tab\""};
  }
  return text[0];
}

Format FormatOf(const std::string& text) {
  const std::optional<Format> format = ParseFormat(text);
  if (!format) throw UsageError{"--format is hex, base64 or raw"};
  return *format;
}

// Checks only that a needed key has a source; reading it comes later. A key given for a method
// that needs none is not refused here.
void RequireKey(std::int32_t method, const KeySource& source, const std::string& prefix) {
  if (NeedsKey(method) && !source.Given()) {
    throw UsageError{std::string("method ") + MethodName(method) + " needs a key: --" + prefix +
                     "key-env NAME or --" + prefix + "key-file PATH (--" + prefix +
                     "default-key for the library's built-in key)"};
  }
}

// Returns kExitOk without printing when the key is loaded. An empty key counts as a wrong command
// line, any other failure as a failed run.
int KeyExit(KeyStatus status, const std::string& error) {
  if (status == KeyStatus::Loaded) return kExitOk;
  std::fprintf(stderr, "qxencode: %s\n", error.c_str());
  return status == KeyStatus::Empty ? kExitUsage : kExitFailed;
}

// Adds the argon2id row by hand, with a dash where the other methods have their code. Its spacing
// has to follow the columns of MethodListing.
std::string MethodTable() {
  return MethodListing() +
         "argon2id -     no   Argon2id string: a target of reencode and a form for verify only;\n"
         "                    it cannot be decoded\n";
}

// Returns nullopt when the caller should go on with o, or the exit status when the run is over:
// after help, after an error, or after verify has done its work.
std::optional<int> ParseCommandLine(int argc, char** argv, Options& o) {
  CLI::App app{"Checks, converts and migrates stored values with the QXEncodeCli library.",
               "qxencode"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "qxencode " QXENCODE_VERSION);
  // Without this CLI11 would fail on unknown arguments with an error that quotes them. Here they
  // are collected and reported by position after the parse; each subcommand in the loop needs the
  // same setting.
  app.allow_extras();
  app.footer(kFooter);
  Given given;

  struct Command {
    const char* name;
    const char* help;
    bool rawForms;
  };
  static const Command kCommands[] = {
      {"encode", "Encode plaintexts with a method (QXEncode)", true},
      {"decrypt",
       "Decode stored values back to plaintexts (QXDecrypt; digest and cbc through QXReEncode)",
       true},
      {"encrypt", "Encrypt plaintexts with des, aes, base64 or letters (QXEncrypt)", true},
      {"encrypt-text", "Encrypt into text, des and aes as Base64 (QXEncryptText)", false},
      {"decrypt-text", "Decrypt what encrypt-text wrote (QXDecryptText)", false},
      {"hs", "Convert stored passwords into the 24-digit Hs form (QX2HsReEncode)", true},
      {"reencode", "Re-encode stored values to another method and key (QXReEncode)", true},
  };
  for (const Command& c : kCommands) {
    CLI::App* sub = app.add_subcommand(c.name, c.help);
    // A copy for the callback below, which captures it by value because this string ends with the
    // loop pass.
    const std::string name = c.name;
    if (name == "reencode") {
      sub->add_option("--from", given.from, std::string("The values' method: ") + MethodList())
          ->required();
      sub->add_option("--to", given.to, "The new method, or argon2id (one-way)")->required();
      AddKeyOptions(*sub, o.key, "key,from-key", "the values' key",
                    "--default-key,--from-default-key", given.refused);
      AddKeyOptions(*sub, o.toKey, "to-key", "the new key", "--to-default-key", given.refused);
      AddRefused(*sub, "--hs-key", given.refused);
      sub->add_option("--argon2-memory", given.argon2Memory,
                      "With --to argon2id: memory per hash in KiB (default 19456, 19 MiB)")
          ->type_name("KIB");
      sub->add_option("--argon2-time", given.argon2Time,
                      "With --to argon2id: passes over the memory (default 2)")
          ->type_name("N");
      sub->add_flag("--binary-plaintexts", o.binaryPlaintexts,
                    "The plaintexts are not text: do not stop when most of a batch is not text");
    } else {
      CLI::Option* method =
          sub->add_option("--method,-m", given.method, std::string("The method: ") + MethodList());
      // For hs the option may be missing because of --plain, and Check decides whether it was
      // needed.
      if (name != "hs") method->required();
      AddKeyOptions(*sub, o.key, "key", "the key", "--default-key", given.refused);
      AddRefused(*sub, "--from-key,--to-key", given.refused);
    }
    if (name == "hs") {
      AddKeyOptions(*sub, o.hsKey, "hs-key",
                    "the Hs key pair, two hex words first:second (default: the built-in pair)", "",
                    given.refused);
      sub->add_flag("--plain", o.job.plain,
                    "The values are plaintext passwords, not stored values (no --method)");
    } else if (name != "reencode") {
      // The hs command has a real Hs key source and reencode refuses --hs-key in its own branch,
      // so this covers the rest without registering a name twice.
      AddRefused(*sub, "--hs-key", given.refused);
    }
    sub->allow_extras();
    AddCommonOptions(sub, o, given, c.rawForms);
    sub->footer(kFooter);
    sub->final_callback([&given, name] { given.command = name; });
  }
  app.add_subcommand("migrate", kMigrateHelp);  // parsed by RunMigrateCommand
  VerifyCommand verify;
  // Registration ties CLI11 to this object, so it is declared here to last through the parse and
  // the later Run.
  verify.Register(app, given.refused);
  CLI::App* methods = app.add_subcommand("methods", "List the methods, their codes and values");
  methods->allow_extras();
  methods->final_callback([&given] { given.command = "methods"; });
  // A key before the subcommand is refused as well, rather than echoed back
  // in a message about an unexpected argument.
  AddRefused(app, "--key,--to-key,--from-key,--hs-key", given.refused);

  try {
    // Success, which CLI11 throws for help and version, derives from ParseError and so has to be
    // caught first.
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;  // --help, --version
  } catch (const CLI::ParseError& e) {
    // A key on the command line is reported as such, whatever else is wrong.
    if (given.refused.empty()) {
      std::fprintf(stderr, "qxencode: %s; see qxencode --help\n",
                   ParseMessage(e, app, argc, argv).c_str());
      return kExitUsage;
    }
  }
  // The argument true also collects what the subcommands left over; without it only the main app's
  // own extras would be seen.
  const std::vector<std::string> extras = app.remaining(true);
  // With a refused key the extras are passed over, so that Check reports the key instead.
  if (given.refused.empty() && !extras.empty()) {
    std::fprintf(stderr, "qxencode: %s; see qxencode --help\n",
                 ExtrasMessage(extras, argc, argv).c_str());
    return kExitUsage;
  }
  // verify runs here, once nothing on its command line is refused.
  if (verify.Chosen() && given.refused.empty()) return verify.Run();
  // Returns before Check, where OperationOf would take this command's name for a re-encoding and
  // ask for its options.
  if (given.command == "methods" && given.refused.empty()) {
    o.listMethods = true;
    return std::nullopt;
  }
  try {
    Check(o, given);
  } catch (const UsageError& e) {
    return FailUsage(e.message);
  }
  return std::nullopt;
}

}  // namespace qxencode
