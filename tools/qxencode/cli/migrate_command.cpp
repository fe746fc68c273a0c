#include "cli/migrate_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QXEncodeCli.h"
#include "cli/command_line.h"
#include "core/argon2.h"
#include "core/argon2_pool.h"
#include "core/argon2_target.h"
#include "core/keys.h"
#include "core/methods.h"
#include "db/dialects.h"
#include "db/migration.h"
#include "db/table_rules.h"

namespace qxencode {

namespace {

constexpr const char* kFooter =
    "--db: sqlite:PATH, or postgresql://[user@][host][:port][/database][?...] or libpq's\n"
    "host=... dbname=... with libpq's PG* variables, or mysql://[user@][host][:port]/database\n"
    "[?...] (or mariadb://); a password in --db is refused: use PGPASSWORD or a password file,\n"
    "MYSQL_PWD or an option file. Over TCP TLS is required (sslmode=verify-full,\n"
    "ssl-mode=VERIFY_IDENTITY) unless --db or PGSSLMODE names a mode.\n"
    "Keys: --key-env NAME or --key-file PATH (--to-key-env, --to-key-file for the new key).\n"
    "Each batch is one transaction with its progress record (table qxencode_migrations): run\n"
    "the same command again after an interruption to go on. Try --dry-run first; --verify\n"
    "after, and --catch-up for rows left in the old form.\n"
    "Exit status: 0 done or nothing to do; 1 stopped (a value refused, the source key or\n"
    "method looks wrong, a database error) or rows left in the old form; 2 with --keep-going,\n"
    "some values were refused and left unchanged; 64 the command line is wrong.";

struct Given {
  std::string db, table, column, into, keyColumn, from, to, format = "hex", toFormat;
  KeySource key, toKey;
  std::string refused;
  std::size_t batch = 10000;
  unsigned jobs = 0;
  Argon2Params argon2;
  CLI::Option* argon2Memory = nullptr;
  CLI::Option* argon2Time = nullptr;
  bool dryRun = false, keepGoing = false, status = false, binary = false, lenient = false;
  bool progress = false, noProgress = false;
};

int Usage(const std::string& message) {
  std::fprintf(stderr, "qxencode: migrate: %s\n", message.c_str());
  return kExitUsage;
}

// --- the options of the checks, catch-up, keys, schemas and live runs ----
// Kept apart, in one struct, so that they move into a shared argument layer
// as one piece.
struct MigrationExtras {
  bool verify = false, catchUp = false, online = false, finish = false;
  std::string stateSchema;
  unsigned pauseMs = 0;
  double batchSeconds = 1.0;
  double lockTimeout = 5.0;
};

void AddMigrationExtras(CLI::App& app, MigrationExtras& x) {
  app.add_flag("--verify", x.verify,
               "Classify every row by its form (new, old, ambiguous, neither, absent); write "
               "nothing; exit 0 only when none is old, ambiguous or neither");
  app.add_flag("--catch-up", x.catchUp,
               "Convert the rows in the old form wherever they are, until none is left");
  app.add_flag("--online", x.online,
               "With --into: a trigger clears the new column wherever the old one changes, and "
               "the run catches up until none is left");
  app.add_flag("--finish", x.finish, "With --into: drop the trigger of --online");
  app.add_option("--state-schema", x.stateSchema,
                 "PostgreSQL: the schema of the state table (default: the table's)");
  app.add_option("--pause", x.pauseMs, "Milliseconds to wait between batches (default 0)")
      ->check(CLI::Range(0u, 600000u));
  app.add_option("--batch-seconds", x.batchSeconds,
                 "With --to argon2id: seconds of work per batch (default 1)")
      ->check(CLI::Range(0.01, 3600.0));
  app.add_option("--lock-timeout", x.lockTimeout,
                 "Seconds to wait for a lock the application holds (default 5)")
      ->check(CLI::Range(0.001, 3600.0));
}

bool ApplyMigrationExtras(const MigrationExtras& x, const std::string& into, MigrationSettings& s,
                          OpenOptions& open, std::string& why) {
  if (int(x.verify) + int(x.catchUp) + int(x.finish) > 1) {
    why = "--verify, --catch-up and --finish exclude each other";
    return false;
  }
  if ((x.online || x.finish) && into.empty()) {
    why = std::string(x.online ? "--online" : "--finish") + " goes with --into";
    return false;
  }
  if (x.online && (x.verify || x.finish)) {
    why = "--online goes with a migration or --catch-up";
    return false;
  }
  s.mode = x.verify    ? MigrationMode::Verify
           : x.catchUp ? MigrationMode::CatchUp
           : x.finish  ? MigrationMode::Finish
                       : MigrationMode::Migrate;
  s.online = x.online;
  s.stateSchema = x.stateSchema;
  s.pauseMs = x.pauseMs;
  s.batchSeconds = x.batchSeconds;
  open.lockTimeoutMs = static_cast<int>(x.lockTimeout * 1000 + 0.5);
  return true;
}
// --- end of the options of the checks, catch-up, keys, schemas and live runs

}  // namespace

bool IsMigrateCommand(int argc, char** argv) {
  return argc > 1 && std::strcmp(argv[1], "migrate") == 0;
}

int RunMigrateCommand(int argc, char** argv) {
  CLI::App app{
      "Converts a column of a database table in place, batch by batch, crash-safe and "
      "resumable.",
      "qxencode migrate"};
  app.footer(kFooter);
  Given g;
  app.add_option("--db", g.db, "The database: sqlite:PATH, postgresql://... or mysql://...")
      ->required();
  app.add_option("--table", g.table, "The table");
  app.add_option("--column", g.column, "The column of stored values");
  app.add_option("--from", g.from, std::string("The values' method: ") + MethodList());
  app.add_option("--to", g.to, "The new method, or argon2id (one-way)");
  AddKeyOptions(app, g.key, "key,from-key", "the values' key", "--default-key,--from-default-key",
                g.refused);
  AddKeyOptions(app, g.toKey, "to-key", "the new key", "--to-default-key", g.refused);
  app.add_option("--key-column", g.keyColumn,
                 "A unique, not-null column (or columns a,b) to find rows by (default: the "
                 "primary key)");
  app.add_option("--into", g.into,
                 "Write the new form into this existing column; the old one stays as it is");
  app.add_option("--batch", g.batch, "Rows per transaction (default 10000)")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1000000}));
  app.add_option("--jobs,-j", g.jobs, "Worker threads (default: one per core)")
      ->check(CLI::Range(1u, 1024u));
  app.add_option("--format,-f", g.format,
                 "Form of raw values read (des, digest, aes): hex, "
                 "base64 or raw (a BLOB or bytea column)")
      ->check(CLI::IsMember({"hex", "base64", "raw"}));
  g.argon2Memory =
      app.add_option("--argon2-memory", g.argon2.memoryKib,
                     "With --to argon2id: memory per hash in KiB (default 19456, 19 MiB)")
          ->check(CLI::Range(kArgon2MinMemoryKib, kArgon2MaxMemoryKib));
  g.argon2Time = app.add_option("--argon2-time", g.argon2.time,
                                "With --to argon2id: passes over the memory (default 2)")
                     ->check(CLI::Range(kArgon2MinTime, kArgon2MaxTime));
  app.add_option("--to-format", g.toFormat, "Form of raw values written (default: --format)")
      ->check(CLI::IsMember({"hex", "base64", "raw"}));
  app.add_flag("--dry-run", g.dryRun, "Read, convert and prove every row; write nothing");
  app.add_flag("--keep-going,-k", g.keepGoing,
               "Leave a refused value unchanged, go on, and exit with 2");
  app.add_flag("--lenient", g.lenient,
               "Accept stored values that are not in their canonical form, as the library does");
  app.add_flag("--binary-plaintexts", g.binary,
               "The passwords are not text: do not stop when most plaintexts are not text");
  app.add_flag("--status", g.status, "List the migrations recorded in the database, and exit");
  app.add_flag("--progress", g.progress, "Show the progress line also off a terminal");
  app.add_flag("--no-progress", g.noProgress, "Never show the progress line");
  MigrationExtras extras;
  AddMigrationExtras(app, extras);

  app.allow_extras();
  try {
    // argv[1] is "migrate", which CLI11 takes for the program's name.
    app.parse(argc - 1, argv + 1);
  } catch (const CLI::Success& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;  // --help
  } catch (const CLI::ParseError& e) {
    // A key on the command line is reported as such, whatever else is wrong.
    if (g.refused.empty()) return Usage(ParseErrorMessage(e, app, argc, argv));
  }
  const std::vector<std::string> stray = app.remaining(true);
  if (g.refused.empty() && !stray.empty()) {
    return Usage(UnexpectedArgumentsMessage(stray, argc, argv));
  }
  if (!g.refused.empty()) return Usage(RefusedKeyMessage(g.refused));
  if (g.progress && g.noProgress) return Usage("--progress and --no-progress exclude each other");

  MigrationSettings s;
  OpenOptions open;
  Argon2Pool pool;
  std::unique_ptr<TargetForm> target;
  Key key, toKey;
  std::string why;
  if (!ApplyMigrationExtras(extras, g.into, s, open, why)) return Usage(why);
  if (!g.keyColumn.empty() && !SplitKeyColumns(g.keyColumn, s.request.keyColumns)) {
    return Usage("--key-column takes a column, or columns separated by commas (a,b)");
  }
  s.request.table = g.table;
  s.request.column = g.column;
  s.request.into = g.into;
  if (extras.finish && !g.status) {
    if (g.table.empty() || g.column.empty()) return Usage("--finish needs --table and --column");
  } else if (!g.status) {
    if (g.table.empty() || g.column.empty() || g.from.empty() || g.to.empty()) {
      return Usage("--table, --column, --from and --to are required (or --status)");
    }
    if (IsArgon2idName(g.from)) return Usage(Argon2idOneWay("--from", "migrate"));
    const auto from = ParseMethod(g.from);
    const bool toArgon2id = IsArgon2idName(g.to);
    const auto to = toArgon2id ? std::optional<std::int32_t>(kMethodArgon2id) : ParseMethod(g.to);
    if (!from) return Usage("unknown method for --from; use one of " + std::string(MethodList()));
    if (!to) return Usage("unknown method for --to; use one of " + std::string(MethodList()));
    if (*from == MethodDigest) {
      return Usage("a digest cannot be decoded, so it cannot be migrated to another form");
    }
    if (NeedsKey(*from) && !g.key.Given()) {
      return Usage(std::string("method ") + MethodName(*from) +
                   " needs a key: --key-env NAME, --key-file PATH or --default-key");
    }
    if (NeedsKey(*to) && !g.toKey.Given()) {
      return Usage(std::string("method ") + MethodName(*to) +
                   " needs a key: --to-key-env NAME, --to-key-file PATH or --to-default-key");
    }
    if (toArgon2id && g.toKey.Given()) {
      return Usage(
          "argon2id takes no key: --to-key-env, --to-key-file and --to-default-key are not used");
    }
    if (!toArgon2id && (g.argon2Memory->count() > 0 || g.argon2Time->count() > 0)) {
      return Usage("--argon2-memory and --argon2-time go with --to argon2id");
    }
    if (g.jobs == 0) {
      const unsigned cores = std::thread::hardware_concurrency();
      g.jobs = cores == 0 ? 1 : cores;
    }
    std::string error;
    // Before the keys are loaded, the database opened and any thread
    // started: see argon2_pool.h.
    if (toArgon2id && !pool.Start(g.jobs, error)) {
      std::fprintf(stderr, "qxencode: %s\n", error.c_str());
      return kExitFailed;
    }
    if (const int status = KeyExit(LoadKeyPair(g.key, g.toKey, key, toKey, error), error))
      return status;
    for (const std::string& warning : {KeyLengthWarning(*from, key, g.key.Option()),
                                       KeyLengthWarning(*to, toKey, g.toKey.Option())}) {
      if (!warning.empty()) std::fprintf(stderr, "qxencode: %s\n", warning.c_str());
    }
    const Format fromFormat = *ParseFormat(g.format);
    const Format toFormat = g.toFormat.empty() ? fromFormat : *ParseFormat(g.toFormat);
    target = toArgon2id ? Argon2idTarget(g.argon2, &pool)
                        : LibraryTarget(*to, toFormat, toKey.present ? &toKey : nullptr);
    s.request.rawSource = IsRawForm(*from) && fromFormat == Format::Raw;
    s.request.rawTarget = target->RawForm() && toFormat == Format::Raw;
    s.forms.from = *from;
    s.forms.fromFormat = fromFormat;
    s.forms.fromKey = key.present ? &key : nullptr;
    s.forms.lenient = g.lenient;
    s.forms.to = *to;
    s.forms.toFormat = toFormat;
    s.forms.toKey = toKey.present ? &toKey : nullptr;
    s.forms.argon2 = g.argon2;
    s.forms.target = target.get();
    s.batchByTime = toArgon2id;
    s.fromForm = FormName(*from, fromFormat);
    // The strings record their parameters: a run resumed with others goes on.
    s.toForm = toArgon2id ? "argon2id" : FormName(*to, toFormat);
    s.batch = g.batch;
    s.jobs = g.jobs;
    s.dryRun = g.dryRun;
    s.keepGoing = g.keepGoing;
    s.binaryPlaintexts = g.binary;
    s.showProgress = g.progress || (!g.noProgress && isatty(fileno(stderr)) != 0);
  }

  std::unique_ptr<Dialect> db;
  switch (OpenDatabase(g.db, open, db, why)) {
    case OpenStatus::Usage:
      return Usage(why);
    case OpenStatus::Failed:
      std::fprintf(stderr, "qxencode: %s\n", why.c_str());
      return kExitFailed;
    case OpenStatus::Ok:
      break;
  }
  if (g.status) return ShowMigrations(*db, extras.stateSchema, stdout);
  return RunMigration(*db, s, stdout);
}

}  // namespace qxencode
