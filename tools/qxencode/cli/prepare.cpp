#include "cli/prepare.h"

#include "core/exit_status.h"
#include "forms/key_use.h"
#include "forms/registry.h"
#include "report/messages.h"
#include "stream/csv_reader.h"
#include "stream/line_reader.h"

namespace qxencode {

namespace {

// An Argon2id hash or check costs milliseconds: batches of a few rows share
// it out, where a batch of a thousand would keep one worker busy for half a
// minute and the others idle.
constexpr std::size_t kArgon2idBatch = 8;

int KeyExit(KeyStatus status, const std::string& error) {
  if (status == KeyStatus::Loaded) return kExitOk;
  Say(error);
  return status == KeyStatus::Usage ? kExitUsage : kExitFailed;
}

std::unique_ptr<Form> Made(const Settings& s, const FormChoice& choice, Prepared& p) {
  if (choice.row == nullptr) return nullptr;
  FormSetup setup;
  setup.format = choice.format;
  setup.calls = s.command->calls;
  const Key& key = choice.toKey ? p.toKey : p.key;
  if (key.present) setup.key = &key;
  if (s.hsKey.Given()) setup.hsKey = p.hsKey.words;
  setup.argon2 = s.argon2;
  setup.limits = s.limits;
  if (s.UsesArgon2id()) setup.pool = &p.pool;
  return MakeForm(*choice.row, setup);
}

}  // namespace

int PrepareReading(const Settings& s, Prepared& p) {
  if (const int status = Prepare(s, p)) return status;
  std::string error;
  if (!p.input.Open(s.input, error)) {
    Say(error);
    return kExitFailed;
  }
  ReaderOptions options;
  options.recordsPerBatch = s.UsesArgon2id() ? kArgon2idBatch : kBatchRecords;
  options.byteOrderMark = !ReadsRawBytes(s);
  if (s.csv) {
    p.reader = std::make_unique<CsvReader>(p.input.fd(), s.delimiter, options);
  } else {
    p.reader = std::make_unique<LineReader>(p.input.fd(), options);
  }
  return kExitOk;
}

bool ReadsRawBytes(const Settings& s) {
  // verify reads the stored values of its form.
  const FormChoice& read = s.command->run == RunVerify ? s.target : s.source;
  return read.row != nullptr && read.row->raw && s.command->calls != Calls::Text &&
         read.format == Format::Raw;
}

int Prepare(const Settings& s, Prepared& p) {
  std::string error;
  if (s.UsesArgon2id() && !p.pool.Start(s.jobs, s.argon2TotalKib, error)) {
    Say(error);
    return kExitFailed;
  }
  if (const int status = KeyExit(LoadKeyPair(s.key, s.toKey, p.key, p.toKey, error), error))
    return status;
  if (s.hsKey.Given()) {
    if (const int status = KeyExit(LoadHsKey(s.hsKey, p.hsKey.words, error), error)) return status;
  }
  // Once per key: a key longer than its form reads.
  for (const FormChoice* f : {&s.source, &s.target}) {
    if (f->row == nullptr) continue;
    const std::string warning = f->toKey ? KeyLengthWarning(*f->row, p.toKey, s.toKey.Option())
                                         : KeyLengthWarning(*f->row, p.key, s.key.Option());
    if (!warning.empty()) Say(warning);
  }
  p.source = Made(s, s.source, p);
  p.target = Made(s, s.target, p);
  p.conversion.source = p.source.get();
  p.conversion.target = p.target.get();
  p.conversion.lenient = s.lenient;
  p.conversion.binaryPlaintexts = s.binaryPlaintexts;
  return kExitOk;
}

}  // namespace qxencode
