// What every command does before it reads a value, in this order: the
// Argon2id worker processes forked (before a key is in memory, before any
// thread starts), the keys loaded, the forms made from the registry.
#pragma once

#include <memory>

#include "cli/settings.h"
#include "core/argon2_pool.h"
#include "core/keys.h"
#include "forms/conversion.h"
#include "forms/form.h"
#include "stream/batch.h"
#include "stream/input.h"

namespace qxencode {

struct Prepared {
  Argon2Pool pool;
  Key key, toKey;
  HsKey hsKey;
  std::unique_ptr<Form> source, target;  // null: plaintexts
  Conversion conversion;
  Input input;                     // the commands that read a stream of values
  std::unique_ptr<Reader> reader;  // of input: CSV, or lines
};

// 0, or the status to exit with once the reason is said.
int Prepare(const Settings& settings, Prepared& prepared);

// Prepare, then the input opened and its reader made: 0, or the status to
// exit with once the reason is said.
int PrepareReading(const Settings& settings, Prepared& prepared);

// Whether a raw form's bytes are read as they are: a byte-order mark is then
// part of the first value.
bool ReadsRawBytes(const Settings& settings);

// Whether the progress line is drawn; mixes: standard input or output is a
// terminal, where the line would run into what is typed or written.
bool ShowProgress(ProgressMode mode, bool mixes);

}  // namespace qxencode
