// The input, the Argon2id costs and limits, and the options of verify and
// migrate: read once, for every command that takes them.
#include <algorithm>

#include "cli/settings.h"
#include "db/table_rules.h"
#include "forms/registry.h"

namespace qxencode {

namespace {

// The largest number of nine digits, which is as many as CountOf reads; a higher bound here could
// not be reached.
constexpr std::size_t kNoMaximum = 999999999;

bool Takes(const Command& c, Opt o) {
  return std::find(c.options.begin(), c.options.end(), o) != c.options.end();
}

// Takes the word tab, or a backslash followed by t as a shell passes it on unexpanded. The size is
// counted in bytes, so an empty text and a character of several UTF-8 bytes are both refused.
char DelimiterOf(const std::string& text) {
  if (text == "tab" || text == "\\t") return '\t';
  if (text.size() != 1 || text[0] == '"' || text[0] == '\n' || text[0] == '\r') {
    throw UsageError{"the delimiter is one character, not a quote or a line break, or \"tab\""};
  }
  return text[0];
}

// Raw bytes read or written as they are.
bool RawBytes(const FormChoice& f, Calls calls) {
  // The format matters only for a form whose row is raw; for other forms Format::Raw has no effect
  // here. Commands with Text calls are left out as well.
  return f.row != nullptr && f.row->raw && calls != Calls::Text && f.format == Format::Raw;
}

// The null test matters: FindForm gives null for an unknown name, and a plaintext choice would
// otherwise compare equal to it.
bool Is(const FormChoice& f, const char* name) {
  return f.row != nullptr && f.row == FindForm(name);
}

// What the run does: migrate, or --verify, --catch-up or --finish alone.
void ChooseMigrateMode(const Given& g, Settings& s) {
  s.verifyRows = g.Has(Opt::VerifyRows);
  s.catchUp = g.Has(Opt::CatchUp);
  s.finish = g.Has(Opt::Finish);
  s.online = g.Has(Opt::Online);
  // A sum of 0 is allowed and means the migration itself.
  if (int(s.verifyRows) + int(s.catchUp) + int(s.finish) > 1)
    throw UsageError{"--verify, --catch-up and --finish exclude each other"};
  if (s.online && (s.verifyRows || s.finish))
    throw UsageError{"--online goes with a migration or --catch-up"};
}

}  // namespace

// Runs after ChooseForms, as the raw check at the end reads the formats chosen there. A command
// without --input keeps the defaults.
void ChooseInput(const Given& g, Settings& s) {
  const Command& c = *g.command;
  if (!Takes(c, Opt::Input)) return;
  if (g.Has(Opt::Input)) s.input = g.Value(Opt::Input);
  s.csv = g.Has(Opt::Csv);
  s.header = g.Has(Opt::Header);
  if (g.Has(Opt::Delimiter)) s.delimiter = DelimiterOf(g.Value(Opt::Delimiter));
  // verify names its columns with options of its own, which ChooseVerify reads, so it leaves
  // before the --column rules. The header flag and the delimiter have been read by then.
  if (c.run == RunVerify) {
    if (!s.csv) throw UsageError{"verify reads a CSV table: give --csv"};
    return;
  }
  if (!s.csv && (g.Has(Opt::Column) || g.Has(Opt::Delimiter)))
    throw UsageError{"--column and --delimiter go with --csv"};
  if (s.csv && !g.Has(Opt::Column))
    throw UsageError{"--csv needs --column N, the column to convert (from 1)"};
  // Columns count from 1 on the command line and from 0 inside: --column 3 becomes 2, and the
  // fallback of 1 becomes 0.
  s.column = CountOf(g, Opt::Column, 1, kNoMaximum, 1) - 1;
  // A line holds no line break; raw bytes may hold one, and a CR before the
  // end of a line would be taken for its terminator.
  if (!s.csv && (RawBytes(s.source, c.calls) || RawBytes(s.target, c.calls))) {
    throw UsageError{
        "--format raw needs --csv: in line mode a raw value that holds a line break would "
        "be cut (use --csv, or hex or base64)"};
  }
}

void ChooseArgon2(const Given& g, Settings& s) {
  // In verify the target is the form of the stored values, so an argon2id target means checking
  // strings there and making them everywhere else. The cost options and the limit options thus
  // never apply to the same run.
  const bool verify = g.command->run == RunVerify;
  const bool making = !verify && Is(s.target, "argon2id");
  const bool checking = verify && Is(s.target, "argon2id");
  if (g.Has(Opt::Argon2Memory) || g.Has(Opt::Argon2Time)) {
    if (!making) throw UsageError{"--argon2-memory and --argon2-time go with --to argon2id"};
    // Giving either option sets both costs: with --argon2-time 3 alone, the memory becomes 19456
    // KiB. CountOf returns at most nine digits, so the casts to 32 bits lose nothing.
    s.argon2.memoryKib = static_cast<std::uint32_t>(
        CountOf(g, Opt::Argon2Memory, kArgon2MinMemoryKib, kArgon2MaxMemoryKib, 19456));
    s.argon2.time =
        static_cast<std::uint32_t>(CountOf(g, Opt::Argon2Time, kArgon2MinTime, kArgon2MaxTime, 2));
  }
  if (g.Has(Opt::Argon2MaxMemory) || g.Has(Opt::Argon2MaxTime)) {
    if (!checking) {
      throw UsageError{"--argon2-max-memory and --argon2-max-time go with --method argon2id"};
    }
    // The fallback is the limit already in place, so giving one option leaves the other limit as
    // it was.
    s.limits.maxMemoryKib = static_cast<std::uint32_t>(CountOf(
        g, Opt::Argon2MaxMemory, kArgon2MinMemoryKib, kArgon2MaxMemoryKib, s.limits.maxMemoryKib));
    s.limits.maxTime = static_cast<std::uint32_t>(
        CountOf(g, Opt::Argon2MaxTime, kArgon2MinTime, kArgon2MaxTime, s.limits.maxTime));
  }
  if (g.Has(Opt::Argon2TotalMemory)) {
    if (!s.UsesArgon2id()) throw UsageError{"--argon2-total-memory goes with argon2id"};
    // The fallback of 0 is never used, since the option is known to be present.
    s.argon2TotalKib = CountOf(g, Opt::Argon2TotalMemory, kArgon2MinMemoryKib, kNoMaximum, 0);
  }
}

void ChooseVerify(const Given& g, Settings& s) {
  if (g.command->run != RunVerify) return;
  if (!g.Has(Opt::PasswordColumn) || !g.Has(Opt::StoredColumn))
    throw UsageError{"verify needs --password-column and --stored-column"};
  s.passwordColumn = CountOf(g, Opt::PasswordColumn, 1, kNoMaximum, 1) - 1;
  s.storedColumn = CountOf(g, Opt::StoredColumn, 1, kNoMaximum, 1) - 1;
  s.hasId = g.Has(Opt::IdColumn);
  // Without --id-column this is 0, the same as a real first column, so hasId has to be tested
  // before idColumn is used. With --password-column 1 and no id, both are 0 and the check below
  // must not fire.
  s.idColumn = CountOf(g, Opt::IdColumn, 1, kNoMaximum, 1) - 1;
  if (s.passwordColumn == s.storedColumn)
    throw UsageError{"--password-column and --stored-column name the same column"};
  // The id is printed; passwords and stored values never are.
  if (s.hasId && s.idColumn == s.passwordColumn)
    throw UsageError{"--id-column names the password column, and passwords are never printed"};
  if (s.hasId && s.idColumn == s.storedColumn)
    throw UsageError{"--id-column names the stored column, and stored values are never printed"};
}

// Each mode returns as soon as it has what it needs: --status after the database and state schema,
// --finish after the table and column. Fields past that point keep their defaults.
void ChooseMigrate(const Given& g, Settings& s) {
  if (g.command->run != RunMigrate) return;
  if (!g.Has(Opt::Db)) throw UsageError{"--db is required"};
  s.db = g.Value(Opt::Db);
  if (g.Has(Opt::StateSchema)) s.stateSchema = g.Value(Opt::StateSchema);
  s.status = g.Has(Opt::Status);
  if (s.status) return;
  ChooseMigrateMode(g, s);
  if (g.Has(Opt::Into)) s.into = g.Value(Opt::Into);
  // An empty value for --into counts as not given.
  if ((s.online || s.finish) && s.into.empty())
    throw UsageError{std::string(s.online ? "--online" : "--finish") + " goes with --into"};
  if (!g.Has(Opt::Table) || !g.Has(Opt::ColumnName)) {
    throw UsageError{s.finish ? "--finish needs --table and --column"
                              : "--table, --column, --from and --to are required (or --status)"};
  }
  s.table = g.Value(Opt::Table);
  s.columnName = g.Value(Opt::ColumnName);
  if (s.finish) return;
  if (!g.Has(Opt::From) || !g.Has(Opt::To))
    throw UsageError{"--table, --column, --from and --to are required (or --status)"};
  // Without the option keyColumns stays empty, which stands for the primary key.
  if (g.Has(Opt::KeyColumn) && !SplitKeyColumns(g.Value(Opt::KeyColumn), s.keyColumns))
    throw UsageError{"--key-column takes a column, or columns separated by commas (a,b)"};
  s.batch = CountOf(g, Opt::Batch, 1, 1000000, 10000);
  s.dryRun = g.Has(Opt::DryRun);
  s.pauseMs = static_cast<unsigned>(CountOf(g, Opt::Pause, 0, 600000, 0));
  s.batchSeconds = SecondsOf(g, Opt::BatchSeconds, 0.01, 3600, 1);
  // Seconds become milliseconds, and adding 0.5 before the cast rounds to the nearest: 0.0026
  // gives 2.6 + 0.5 = 3.1, so 3. The lower bound of 0.001 gives 1, never 0, and the upper bound of
  // 3600 gives 3600000, which fits an int.
  s.lockTimeoutMs = static_cast<int>(SecondsOf(g, Opt::LockTimeout, 0.001, 3600, 5) * 1000 + 0.5);
}

}  // namespace qxencode
