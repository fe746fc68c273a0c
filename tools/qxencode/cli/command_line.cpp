#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <thread>

#include "QXEncodeCli.h"
#include "cli/migrate_command.h"
#include "core/methods.h"

namespace qxencode {

namespace {

constexpr const char* kFooter =
    "Keys: --key-env NAME or --key-file PATH (a file's trailing newline is not part of the\n"
    "key); a key given on the command line itself is refused.\n"
    "Raw values of des, digest and aes are read and written in --format (hex by default);\n"
    "passwords and the texts of base64, letters and cbc are read and written as they are.\n"
    "Exit status: 0 done; 1 a value was refused, or the input, the output or a key failed;\n"
    "2 with --keep-going, some values were refused; 64 the command line is wrong.";

// What the command line gives before it is checked and turned into Options.
struct Given {
  std::string command;
  std::string method, from, to, format = "hex", delimiter = ",";
  std::string refused;  // the name of a refused key option; its value is never kept
  std::size_t column = 1;
  unsigned jobs = 0;
  bool progress = false, noProgress = false;
};

struct UsageError {
  std::string message;
};

// Options whose value would be a key are refused, so they exist only to say
// so; the value is dropped at once.
void AddRefused(CLI::App* sub, const std::string& names, Given& given) {
  for (std::size_t start = 0; start <= names.size();) {
    const std::size_t comma = std::min(names.find(',', start), names.size());
    const std::string name = names.substr(start, comma - start);
    sub->add_option_function<std::string>(
           name, [&given, name](const std::string&) { given.refused = name; },
           "Refused: use " + name + "-env or " + name + "-file")
        ->group("Refused");
    start = comma + 1;
  }
}

// --NAME-env and --NAME-file for one key (for each NAME of the comma-separated
// list), and the refused --NAME.
void AddKeyOptions(CLI::App* sub, KeySource& source, const std::string& names,
                   const std::string& what, Given& given) {
  std::string env, file, refused;
  for (std::size_t start = 0; start <= names.size();) {
    const std::size_t comma = std::min(names.find(',', start), names.size());
    const std::string name = names.substr(start, comma - start);
    env += (env.empty() ? "--" : ",--") + name + "-env";
    file += (file.empty() ? "--" : ",--") + name + "-file";
    refused += (refused.empty() ? "--" : ",--") + name;
    start = comma + 1;
  }
  CLI::Option* byEnv = sub->add_option(env, source.env, "Environment variable holding " + what);
  CLI::Option* byFile = sub->add_option(file, source.file, "File holding " + what);
  byEnv->excludes(byFile);
  AddRefused(sub, refused, given);
}

void AddCommonOptions(CLI::App* sub, Options& o, Given& given, bool rawForms) {
  sub->add_option("--input,-i", o.input, "Read this file instead of standard input (- for it)");
  sub->add_flag("--csv", o.csv, "The input is CSV: convert one column, pass the rest on as is");
  sub->add_option("--column,-c", given.column, "With --csv: the column to convert, from 1");
  sub->add_option("--delimiter,-d", given.delimiter,
                  "With --csv: the field delimiter, one character or \"tab\"");
  sub->add_flag("--header", o.header, "Pass the first row on unchanged");
  if (rawForms) {
    sub->add_option("--format,-f", given.format,
                    "Form of raw values (des, digest, aes): hex, base64 or raw")
        ->check(CLI::IsMember({"hex", "base64", "raw"}));
  }
  sub->add_option("--jobs,-j", given.jobs, "Worker threads (default: one per core)")
      ->check(CLI::Range(1u, 1024u));
  sub->add_flag("--keep-going,-k", o.keepGoing,
                "On a refused value write an empty field, go on, and exit with 2");
  sub->add_flag("--progress", given.progress, "Show the progress line also off a terminal");
  sub->add_flag("--no-progress", given.noProgress, "Never show the progress line");
}

std::int32_t MethodOf(const std::string& text, const char* option) {
  if (auto m = ParseMethod(text)) return *m;
  throw UsageError{"unknown method '" + text + "' for " + option + "; use one of " + MethodList()};
}

void RequireKey(std::int32_t method, const KeySource& source, const std::string& prefix) {
  if (NeedsKey(method) && !source.Given()) {
    throw UsageError{std::string("method ") + MethodName(method) + " needs a key: --" + prefix +
                     "key-env NAME or --" + prefix + "key-file PATH"};
  }
}

// QXEncrypt and the text pair offer the reversible methods 1, 3, 4 and 5.
void RequireReversible(std::int32_t method, const std::string& command) {
  if (method == MethodDigest || method == MethodKeyedCbc) {
    throw UsageError{command + " offers des, aes, base64 and letters; for " + MethodName(method) +
                     " use encode" + (method == MethodKeyedCbc ? " and decrypt" : "")};
  }
}

char DelimiterOf(const std::string& text) {
  if (text == "tab" || text == "\\t") return '\t';
  if (text.size() != 1 || text[0] == '"' || text[0] == '\n' || text[0] == '\r') {
    throw UsageError{"the delimiter is one character, not a quote or a line break, or \"tab\""};
  }
  return text[0];
}

Operation OperationOf(const std::string& command) {
  if (command == "encode") return Operation::Encode;
  if (command == "encrypt") return Operation::Encrypt;
  if (command == "decrypt") return Operation::Decrypt;
  if (command == "encrypt-text") return Operation::EncryptText;
  if (command == "decrypt-text") return Operation::DecryptText;
  if (command == "hs") return Operation::Hs;
  return Operation::ReEncode;
}

void Check(Options& o, Given& given) {
  if (!given.refused.empty()) {
    throw UsageError{given.refused +
                     " is refused: a key on the command line can be read by every user of the "
                     "machine in the process list. Put it in an environment variable (" +
                     given.refused + "-env NAME) or in a file only you can read (" + given.refused +
                     "-file PATH)"};
  }
  Job& job = o.job;
  job.operation = OperationOf(given.command);
  if (job.operation == Operation::ReEncode) {
    job.method = MethodOf(given.from, "--from");
    job.toMethod = MethodOf(given.to, "--to");
    RequireKey(job.method, o.key, "");
    RequireKey(job.toMethod, o.toKey, "to-");
  } else {
    job.method = MethodOf(given.method, "--method");
    RequireKey(job.method, o.key, "");
    if (job.operation == Operation::Encrypt || job.operation == Operation::EncryptText ||
        job.operation == Operation::DecryptText) {
      RequireReversible(job.method, given.command);
    }
  }
  o.useHsKey = o.hsKey.Given();
  job.format = *ParseFormat(given.format);
  if (!o.csv && (given.column != 1 || given.delimiter != ",")) {
    throw UsageError{"--column and --delimiter go with --csv"};
  }
  if (given.column < 1) throw UsageError{"--column counts from 1, as in cut"};
  o.column = given.column;
  o.delimiter = DelimiterOf(given.delimiter);
  if (given.jobs == 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    given.jobs = cores == 0 ? 1 : cores;
  }
  o.jobs = given.jobs;
  if (given.progress && given.noProgress) {
    throw UsageError{"--progress and --no-progress exclude each other"};
  }
  o.progress = given.progress     ? ProgressMode::Always
               : given.noProgress ? ProgressMode::Never
                                  : ProgressMode::Auto;
}

}  // namespace

std::string MethodTable() {
  return "method   code  key  value\n"
         "des      1     yes  ciphertext as long as the plaintext, raw bytes (--format)\n"
         "digest   2     no   16-byte digest, raw bytes (--format); cannot be decoded\n"
         "aes      3     yes  ciphertext as long as the plaintext, raw bytes (--format)\n"
         "base64   4     no   Base64 text\n"
         "letters  5     yes  20 letters A to P per 10 characters\n"
         "cbc      6     yes  Base64 text\n";
}

std::optional<int> ParseCommandLine(int argc, char** argv, Options& o) {
  CLI::App app{"Checks, converts and migrates stored values with the QXEncodeCli library.",
               "qxencode"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "qxencode 1.0.0");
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
    const std::string name = c.name;
    if (name == "reencode") {
      sub->add_option("--from", given.from, std::string("The values' method: ") + MethodList())
          ->required();
      sub->add_option("--to", given.to, "The new method")->required();
      AddKeyOptions(sub, o.key, "key,from-key", "the values' key", given);
      AddKeyOptions(sub, o.toKey, "to-key", "the new key", given);
      sub->add_flag("--binary-plaintexts", o.binaryPlaintexts,
                    "The plaintexts are not text: do not stop when most of a batch is not text");
    } else {
      sub->add_option("--method,-m", given.method, std::string("The method: ") + MethodList())
          ->required();
      AddKeyOptions(sub, o.key, "key", "the key", given);
    }
    if (name == "hs") {
      AddKeyOptions(sub, o.hsKey, "hs-key",
                    "the Hs key pair, two hex words first:second (default: the built-in pair)",
                    given);
    }
    AddCommonOptions(sub, o, given, c.rawForms);
    sub->footer(kFooter);
    sub->final_callback([&given, name] { given.command = name; });
  }
  app.add_subcommand("migrate", kMigrateHelp);  // parsed by RunMigrateCommand
  CLI::App* methods = app.add_subcommand("methods", "List the methods, their codes and values");
  methods->final_callback([&given] { given.command = "methods"; });
  // A key before the subcommand is refused as well, rather than echoed back
  // in a message about an unexpected argument.
  AddRefused(&app, "--key,--to-key,--from-key,--hs-key", given);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A key on the command line is reported as such, whatever else is wrong.
    if (given.refused.empty()) {
      const int status = app.exit(e);
      return status == 0 ? kExitOk : kExitUsage;
    }
  }
  if (given.command == "methods" && given.refused.empty()) {
    o.listMethods = true;
    return std::nullopt;
  }
  try {
    Check(o, given);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "qxencode: %s\n", e.message.c_str());
    return kExitUsage;
  }
  return std::nullopt;
}

}  // namespace qxencode
