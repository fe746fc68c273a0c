#include "cli/commands.h"

#include <cstring>

#include "cli/settings.h"
#include "forms/registry.h"
#include "report/output.h"

namespace qxencode {

namespace {

constexpr const char* kFooter =
    "Keys: --key-env NAME or --key-file PATH (a file's trailing newline is not part of the\n"
    "key); --default-key for the library's built-in key. An empty key is refused, and so\n"
    "is a key given on the command line itself.\n"
    "Raw values of des, digest and aes are read and written in --format (hex by default);\n"
    "passwords and the texts of base64, letters and cbc are read and written as they are.\n"
    "Line mode takes one value a line: a value holds no line break (CR or LF), and\n"
    "--format raw, whose bytes may hold one, needs --csv. A value holds at most 16 MiB, a\n"
    "line as much, a CSV row 64 MiB and 65536 fields.\n"
    "Exit status: 0 done; 1 a value was refused, or the input, the output or a key failed;\n"
    "2 with --keep-going, some values were refused; 64 the command line is wrong.";

constexpr const char* kVerifyFooter =
    "Prints each row whose stored value is not the form of its password, or that lacks the\n"
    "password or the stored column, by row number and --id-column, never a value, and a\n"
    "last line \"N matched, M did not match, K absent\" (absent: the stored field is empty).\n"
    "A password the form cannot tell apart from another (one that encode refuses) does not\n"
    "match. An Argon2id string may ask a check for 256 MiB and 10 passes unless\n"
    "--argon2-max-memory and --argon2-max-time allow more.\n"
    "Exit status: 0 every row matched but the absent ones; 1 some did not, or the input or a\n"
    "key failed; 64 the command line is wrong.";

constexpr const char* kMigrateFooter =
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

using O = Opt;

std::vector<Opt> With(std::vector<Opt> options, const std::vector<Opt>& more) {
  options.insert(options.end(), more.begin(), more.end());
  // A key on the command line is refused by every command, not taken for an
  // unknown option whose value a message might show.
  for (Opt o : {O::RefusedKey, O::RefusedFromKey, O::RefusedToKey, O::RefusedHsKey})
    options.push_back(o);
  return options;
}

const std::vector<Opt> kKey = {O::KeyEnv, O::KeyFile, O::DefaultKey};
const std::vector<Opt> kPairKeys = {O::FromKeyEnv, O::FromKeyFile, O::FromDefaultKey,
                                    O::ToKeyEnv,   O::ToKeyFile,   O::ToDefaultKey,
                                    O::HsKeyEnv,   O::HsKeyFile};
const std::vector<Opt> kStream = {O::Input, O::Csv,       O::Column,   O::Delimiter, O::Header,
                                  O::Jobs,  O::KeepGoing, O::Progress, O::NoProgress};
const std::vector<Opt> kReading = {O::Lenient, O::BinaryPlaintexts};
const std::vector<Opt> kArgon2 = {O::Argon2Memory, O::Argon2Time, O::Argon2TotalMemory};

std::vector<Command> MakeTable() {
  const auto all = [](std::initializer_list<std::vector<Opt>> parts) {
    std::vector<Opt> options;
    for (const std::vector<Opt>& p : parts) options.insert(options.end(), p.begin(), p.end());
    return With(options, {});
  };
  return {
      {"encode", "Encode plaintexts with a method (QXEncode)", kFooter,
       all({{O::Method, O::Format}, kKey, kStream}), Role::None, Role::Method, Calls::Encode, true,
       RunConvert},
      {"decrypt",
       "Decode stored values back to plaintexts (QXDecrypt; digest and cbc through QXReEncode)",
       kFooter, all({{O::Method, O::Format}, kKey, kReading, kStream}), Role::Method, Role::None,
       Calls::Encode, true, RunConvert},
      {"encrypt", "Encrypt plaintexts with des, aes, base64 or letters (QXEncrypt)", kFooter,
       all({{O::Method, O::Format}, kKey, kStream}), Role::None, Role::Method, Calls::Encrypt, true,
       RunConvert},
      {"encrypt-text", "Encrypt into text, des and aes as Base64 (QXEncryptText)", kFooter,
       all({{O::Method}, kKey, kStream}), Role::None, Role::Method, Calls::Text, true, RunConvert},
      {"decrypt-text", "Decrypt what encrypt-text wrote (QXDecryptText)", kFooter,
       all({{O::Method}, kKey, kReading, kStream}), Role::Method, Role::None, Calls::Text, true,
       RunConvert},
      {"hs", "Convert stored passwords into the 24-digit Hs form (QX2HsReEncode)", kFooter,
       all({{O::Method, O::Plain, O::Format, O::HsKeyEnv, O::HsKeyFile}, kKey, kReading, kStream}),
       Role::Method, Role::Hs, Calls::Encode, true, RunConvert},
      {"reencode", "Re-encode stored values to another form and key (QXReEncode)", kFooter,
       all({{O::From, O::To, O::Format, O::ToFormat}, kPairKeys, kReading, kArgon2, kStream}),
       Role::From, Role::To, Calls::Encode, false, RunConvert},
      {"verify", "Check whether stored values are the forms of their passwords", kVerifyFooter,
       all({{O::Method, O::HsKeyEnv, O::HsKeyFile, O::Csv, O::PasswordColumn, O::StoredColumn,
             O::IdColumn, O::Delimiter, O::Header, O::Input, O::Format, O::Jobs, O::Argon2MaxMemory,
             O::Argon2MaxTime, O::Argon2TotalMemory},
            kKey}),
       Role::None, Role::Method, Calls::Encode, false, RunVerify},
      {"migrate",
       "Convert a column of a SQLite, PostgreSQL, MariaDB or MySQL table in place, crash-safe and "
       "resumable",
       kMigrateFooter,
       all({{O::Db,          O::Table,      O::ColumnName,   O::From,       O::To,
             O::KeyColumn,   O::Into,       O::Batch,        O::Jobs,       O::Format,
             O::ToFormat,    O::DryRun,     O::KeepGoing,    O::Status,     O::Progress,
             O::NoProgress,  O::VerifyRows, O::CatchUp,      O::Online,     O::Finish,
             O::StateSchema, O::Pause,      O::BatchSeconds, O::LockTimeout},
            kPairKeys,
            kReading,
            kArgon2}),
       Role::From, Role::To, Calls::Encode, false, RunMigrate},
      {"methods", "List the methods and forms, their codes and values", "", all({}), Role::None,
       Role::None, Calls::Encode, false, RunMethods},
  };
}

}  // namespace

const std::vector<Command>& Commands() {
  static const std::vector<Command> table = MakeTable();
  return table;
}

const Command* FindCommand(const char* name) {
  for (const Command& c : Commands()) {
    if (std::strcmp(c.name, name) == 0) return &c;
  }
  return nullptr;
}

int RunMethods(const Settings&) { return WriteOut(FormTable()) ? 0 : 1; }

}  // namespace qxencode
