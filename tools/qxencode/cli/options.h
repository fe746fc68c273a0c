// Every option of every command, in one table: its names, the name of its
// value (none for a flag) and its help. Commands list the options they take
// (cli/commands.cpp); what an option means is decided once, in
// cli/settings.cpp, for all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qxencode {

enum class Opt : std::uint8_t {
  Method,
  From,
  To,
  KeyEnv,
  KeyFile,
  DefaultKey,
  FromKeyEnv,  // reencode and migrate: --key-env and --from-key-env name the values' key
  FromKeyFile,
  FromDefaultKey,
  ToKeyEnv,
  ToKeyFile,
  ToDefaultKey,
  HsKeyEnv,
  HsKeyFile,
  RefusedKey,  // keys on the command line: taken only to be refused
  RefusedFromKey,
  RefusedToKey,
  RefusedHsKey,
  Plain,
  Input,
  Csv,
  Column,
  Delimiter,
  Header,
  Format,
  ToFormat,
  Jobs,
  KeepGoing,
  Lenient,
  BinaryPlaintexts,
  Progress,
  NoProgress,
  Argon2Memory,
  Argon2Time,
  Argon2MaxMemory,
  Argon2MaxTime,
  Argon2TotalMemory,
  PasswordColumn,
  StoredColumn,
  IdColumn,
  Db,
  Table,
  ColumnName,
  Into,
  KeyColumn,
  Batch,
  DryRun,
  Status,
  VerifyRows,  // migrate --verify
  CatchUp,
  Online,
  Finish,
  StateSchema,
  Pause,
  BatchSeconds,
  LockTimeout,
  Count
};
constexpr std::size_t kOptions = static_cast<std::size_t>(Opt::Count);

struct OptionRow {
  Opt id;
  const char* names;  // CLI11's form: "--method,-m"
  const char* value;  // the value's name in the help; null for a flag
  const char* help;
};

const OptionRow& OptionOf(Opt id);

// "--method": the name messages give an option.
std::string OptionName(Opt id);

}  // namespace qxencode
