/*
 * Holds the constant table that describes the command-line options and looks rows up in it by Opt.
 * The enum value is itself the index, so OptionOf finds a row without searching, and two
 * compile-time checks keep the table and the enum in step. ParseGiven registers with CLI11 the
 * rows that a command lists, and the same names return in help and error texts through OptionName.
 * Nothing here changes at run time, so the table can be read from several threads at once.
 */
#include "cli/options.h"

namespace qxencode {

namespace {

// A new option needs an enumerator in Opt and a row at the same place here. A null value makes
// Build register a flag, which takes no value; any other string makes an option that takes one.
// Some rows share a name, such as --column in Column and ColumnName or --key-env in KeyEnv and
// FromKeyEnv. CLI11 rejects a name added twice to one app, so a command may list only one of such
// a pair. Ranges in the help are plain text: the 1 to 1024 of --jobs is repeated in Validate, and
// both must change together.
constexpr OptionRow kOptionRows[] = {
    {Opt::Method, "--method,-m", "M",
     "The form: a method by name or number (see qxencode methods)"},
    {Opt::From, "--from", "M", "The stored values' method"},
    {Opt::To, "--to", "M", "The new form: a method, hs or argon2id"},
    {Opt::KeyEnv, "--key-env", "NAME", "Environment variable holding the key"},
    {Opt::KeyFile, "--key-file", "PATH", "File holding the key"},
    {Opt::DefaultKey, "--default-key", nullptr, "The library's built-in key"},
    {Opt::FromKeyEnv, "--key-env,--from-key-env", "NAME",
     "Environment variable holding the values' key"},
    {Opt::FromKeyFile, "--key-file,--from-key-file", "PATH", "File holding the values' key"},
    {Opt::FromDefaultKey, "--default-key,--from-default-key", nullptr,
     "The library's built-in key for the values"},
    {Opt::ToKeyEnv, "--to-key-env", "NAME", "Environment variable holding the new key"},
    {Opt::ToKeyFile, "--to-key-file", "PATH", "File holding the new key"},
    {Opt::ToDefaultKey, "--to-default-key", nullptr, "The library's built-in key for --to"},
    {Opt::HsKeyEnv, "--hs-key-env", "NAME",
     "Environment variable holding the Hs key pair, two hex words first:second"},
    {Opt::HsKeyFile, "--hs-key-file", "PATH", "File holding the Hs key pair"},
    {Opt::RefusedKey, "--key", "KEY", "Refused: use --key-env or --key-file"},
    {Opt::RefusedFromKey, "--from-key", "KEY", "Refused: use --from-key-env or --from-key-file"},
    {Opt::RefusedToKey, "--to-key", "KEY", "Refused: use --to-key-env or --to-key-file"},
    {Opt::RefusedHsKey, "--hs-key", "KEY", "Refused: use --hs-key-env or --hs-key-file"},
    {Opt::Plain, "--plain", nullptr,
     "The values are plaintext passwords, not stored values (no --method)"},
    {Opt::Input, "--input,-i", "PATH", "Read this file instead of standard input (- for it)"},
    {Opt::Csv, "--csv", nullptr, "The input is CSV: convert one column, pass the rest on as is"},
    {Opt::Column, "--column,-c", "N", "With --csv: the column to convert, from 1"},
    {Opt::Delimiter, "--delimiter,-d", "C", "The field delimiter, one character or \"tab\""},
    {Opt::Header, "--header", nullptr, "Pass the first row that is not blank on unchanged"},
    {Opt::Format, "--format,-f", "F",
     "Raw values (des, digest, aes) as hex (default), base64 or raw (raw needs --csv)"},
    {Opt::ToFormat, "--to-format", "F",
     "Raw values written: hex, base64 or raw (default: --format)"},
    {Opt::Jobs, "--jobs,-j", "N", "Worker threads, 1 to 1024 (default: one per core)"},
    {Opt::KeepGoing, "--keep-going,-k", nullptr,
     "Count a refused value and go on (its field left empty, or its row unchanged); exit 2"},
    {Opt::Lenient, "--lenient", nullptr,
     "Read stored values as the library does, also those not in their canonical form"},
    {Opt::BinaryPlaintexts, "--binary-plaintexts", nullptr,
     "The passwords are not text: do not stop when most plaintexts decoded are not text"},
    {Opt::Progress, "--progress", nullptr, "Show the progress line also off a terminal"},
    {Opt::NoProgress, "--no-progress", nullptr, "Never show the progress line"},
    {Opt::Argon2Memory, "--argon2-memory", "KIB",
     "With --to argon2id: memory per hash in KiB (default 19456, 19 MiB)"},
    {Opt::Argon2Time, "--argon2-time", "N",
     "With --to argon2id: passes over the memory (default 2)"},
    {Opt::Argon2MaxMemory, "--argon2-max-memory", "KIB",
     "The most memory a stored Argon2id string may ask of a check (default 262144, 256 MiB)"},
    {Opt::Argon2MaxTime, "--argon2-max-time", "N",
     "The most passes a stored Argon2id string may ask of a check (default 10)"},
    {Opt::Argon2TotalMemory, "--argon2-total-memory", "KIB",
     "The most memory all Argon2id workers take at once (default 1048576, 1 GiB)"},
    {Opt::PasswordColumn, "--password-column", "N", "The plaintext passwords' column, from 1"},
    {Opt::StoredColumn, "--stored-column", "N", "The stored values' column, from 1"},
    {Opt::IdColumn, "--id-column", "N", "A column that names the row in the report, from 1"},
    {Opt::Db, "--db", "URL", "The database: sqlite:PATH, postgresql://... or mysql://..."},
    {Opt::Table, "--table", "NAME", "The table"},
    {Opt::ColumnName, "--column", "NAME", "The column of stored values"},
    {Opt::Into, "--into", "NAME",
     "Write the new form into this existing column; the old one stays as it is"},
    {Opt::KeyColumn, "--key-column", "NAME",
     "A unique, not-null column (or columns a,b) to find rows by (default: the primary key)"},
    {Opt::Batch, "--batch", "N", "Rows per transaction, 1 to 1000000 (default 10000)"},
    {Opt::DryRun, "--dry-run", nullptr, "Read, convert and prove every row; write nothing"},
    {Opt::Status, "--status", nullptr, "List the migrations recorded in the database, and exit"},
    {Opt::VerifyRows, "--verify", nullptr,
     "Classify every row by its form (new, old, ambiguous, neither, absent); write nothing; exit "
     "0 only when none is old, ambiguous or neither"},
    {Opt::CatchUp, "--catch-up", nullptr,
     "Convert the rows in the old form wherever they are, until none is left"},
    {Opt::Online, "--online", nullptr,
     "With --into: a trigger clears the new column wherever the old one changes, and the run "
     "catches up until none is left"},
    {Opt::Finish, "--finish", nullptr, "With --into: drop the trigger of --online"},
    {Opt::StateSchema, "--state-schema", "NAME",
     "PostgreSQL: the schema of the state table (default: the table's)"},
    {Opt::Pause, "--pause", "MS", "Milliseconds to wait between batches, 0 to 600000 (default 0)"},
    {Opt::BatchSeconds, "--batch-seconds", "S",
     "With --to argon2id: seconds of work per batch, 0.01 to 3600 (default 1)"},
    {Opt::LockTimeout, "--lock-timeout", "S",
     "Seconds to wait for a lock the application holds, 0.001 to 3600 (default 5)"},
};
// The array takes its size from its rows, so a forgotten or surplus row shows up here. InOrder
// looks only at the first kOptions rows and would not notice one too many at the end.
static_assert(sizeof kOptionRows / sizeof kOptionRows[0] == kOptions, "one row per option");

// Runs at compile time and checks that row i carries the enumerator whose value is i. Method is 0,
// From is 1 and To is 2; with the rows of From and To swapped, row 1 would hold id 2 and the
// result would be false.
constexpr bool InOrder() {
  for (std::size_t i = 0; i < kOptions; ++i) {
    if (static_cast<std::size_t>(kOptionRows[i].id) != i) return false;
  }
  return true;
}
// Without this, two swapped rows would still compile, and OptionOf would hand out the names, value
// and help of the wrong option.
static_assert(InOrder(), "the rows in the order of Opt");

}  // namespace

// Precondition: id is a real option, not Opt::Count, which is one past the last row; the index is
// not checked. The reference points into static storage and stays valid for the whole run.
const OptionRow& OptionOf(Opt id) { return kOptionRows[static_cast<std::size_t>(id)]; }

// Gives the first name in the row, whichever one was typed: FromKeyEnv is reported as --key-env
// even when --from-key-env was given. The long name therefore has to stand first in each row.
std::string OptionName(Opt id) {
  const std::string names = OptionOf(id).names;
  // For "--method,-m" the comma is at 8, so the first eight characters, "--method", are returned.
  // A row with a single name, such as "--db", has no comma: find gives npos and substr keeps the
  // whole string.
  return names.substr(0, names.find(','));
}

}  // namespace qxencode
