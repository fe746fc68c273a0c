// qxencode: the library's operations for operators, one value per line or
// one column of a CSV file, on all cores.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "cli/command_line.h"
#include "cli/migrate_command.h"
#include "cli/progress.h"
#include "core/argon2_pool.h"
#include "core/keys.h"
#include "stream/csv_reader.h"
#include "stream/line_reader.h"
#include "stream/pipeline.h"

namespace {

using namespace qxencode;

// The size of a regular file, 0 for a pipe or a terminal.
std::uint64_t SizeOf(std::FILE* f) {
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

int Run(Options& o) {
  if (o.listMethods) {
    std::fputs(MethodTable().c_str(), stdout);
    return kExitOk;
  }
  std::string error;
  // Before the keys are loaded and any thread starts: see argon2_pool.h.
  Argon2Pool pool;
  const bool toArgon2id = o.job.toMethod == kMethodArgon2id;
  if (toArgon2id) {
    if (!pool.Start(o.jobs, error)) return Fail(error);
    o.job.argon2Pool = &pool;
  }
  Key key, toKey;
  HsKey hsKey;
  if (const int status = KeyExit(LoadKeyPair(o.key, o.toKey, key, toKey, error), error))
    return status;
  if (o.useHsKey) {
    if (const int status = KeyExit(LoadHsKey(o.hsKey, hsKey.words, error), error)) return status;
  }
  // Once per key: a key longer than its method reads.
  const bool reencode = o.job.operation == Operation::ReEncode;
  for (const std::string& warning :
       {KeyLengthWarning(o.job.method, key, o.key.Option()),
        reencode ? KeyLengthWarning(o.job.toMethod, toKey, o.toKey.Option()) : std::string()}) {
    if (!warning.empty()) std::fprintf(stderr, "qxencode: %s\n", warning.c_str());
  }
  o.job.key = &key;
  o.job.toKey = &toKey;
  o.job.hsKey = o.useHsKey ? hsKey.words : nullptr;

  std::FILE* in = stdin;
  if (!o.input.empty() && o.input != "-") {
    in = std::fopen(o.input.c_str(), "rb");
    if (in == nullptr)
      return Fail(std::string("--input: cannot open the file: ") + std::strerror(errno));
  }
  // An Argon2id hash costs milliseconds: batches of a few rows share it out,
  // where a batch of a thousand would keep one worker busy for half a minute
  // and the others idle.
  constexpr std::size_t kArgon2idBatch = 8;
  const std::size_t batchRecords = toArgon2id ? kArgon2idBatch : kBatchRecords;
  std::unique_ptr<Reader> reader;
  if (o.csv) {
    reader = std::make_unique<CsvReader>(in, o.delimiter, batchRecords);
  } else {
    reader = std::make_unique<LineReader>(in, batchRecords);
  }

  ProcessSettings settings;
  settings.job = o.job;
  settings.csv = o.csv;
  settings.column = o.column - 1;
  settings.delimiter = o.delimiter;
  settings.header = o.header;
  settings.keepGoing = o.keepGoing;
  settings.binaryPlaintexts = o.binaryPlaintexts;

  const bool show = o.progress == ProgressMode::Always ||
                    (o.progress == ProgressMode::Auto && isatty(fileno(stderr)) != 0);
  Progress progress(stderr, show, SizeOf(in));
  const RunSummary summary = RunPipeline(*reader, settings, o.jobs, stdout, progress);
  progress.Finish();
  reader.reset();
  if (in != stdin) std::fclose(in);

  if (!summary.fatal.empty()) return Fail(summary.fatal);
  if (summary.failures > 0 && !o.keepGoing) return kExitFailed;
  if (summary.failures > 0 || summary.absent > 0) {
    std::fprintf(stderr, "qxencode: %llu converted, %llu absent",
                 static_cast<unsigned long long>(summary.converted),
                 static_cast<unsigned long long>(summary.absent));
    if (summary.failures > 0) {
      std::fprintf(stderr, "; %llu of %llu values refused; their fields are left empty",
                   static_cast<unsigned long long>(summary.failures),
                   static_cast<unsigned long long>(summary.records));
    }
    std::fputc('\n', stderr);
  }
  return summary.failures > 0 ? kExitSomeFailed : kExitOk;
}

// Keys and plaintexts are in this process's memory: no core file, and no
// other process of the same user may attach to it or read its memory.
void KeepMemoryPrivate() {
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const struct rlimit none {};
  setrlimit(RLIMIT_CORE, &none);
}

}  // namespace

int main(int argc, char** argv) {
  KeepMemoryPrivate();
  // What is left when threads or memory run out: the stack is unwound, so
  // every buffer is wiped as it is released.
  try {
    if (IsMigrateCommand(argc, argv)) return RunMigrateCommand(argc, argv);
    Options options;
    if (auto status = ParseCommandLine(argc, argv, options)) return *status;
    return Run(options);
  } catch (const std::bad_alloc&) {
    std::fputs("qxencode: out of memory\n", stderr);
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "qxencode: %s\n", e.what());
  }
  return kExitFailed;
}
