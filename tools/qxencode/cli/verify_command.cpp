#include "cli/verify_command.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "core/argon2_pool.h"
#include "core/methods.h"
#include "core/verify.h"
#include "stream/csv_reader.h"
#include "stream/process.h"

namespace qxencode {

namespace {

enum class RowOutcome { Skipped, Matched, NotMatched, Absent };

struct RowResult {
  RowOutcome outcome = RowOutcome::Skipped;
  std::string why;
};

struct Columns {
  std::size_t password = 0, stored = 0, id = 0;  // from 0; id only when hasId
  bool hasId = false;
  bool header = false;
};

int Usage(const std::string& message) {
  std::fprintf(stderr, "qxencode: %s\n", message.c_str());
  return kExitUsage;
}

// A whole number of decimal digits within [low, high]; 0 when it is not one.
std::size_t CountOf(const std::string& text, std::size_t low, std::size_t high) {
  std::size_t n = 0;
  if (text.empty() || text.size() > 9) return 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n < low || n > high ? 0 : n;
}

std::string FieldText(const Batch& b, const Record& r, std::size_t column) {
  const FieldRef& f = b.fields[r.firstField + column];
  return std::string(b.data.data() + f.offset, f.length);
}

// An id as printed: a key column, not a secret, but a terminal is not
// handed control characters from a file.
std::string Printable(std::string text) {
  constexpr std::size_t kLongest = 64;
  if (text.size() > kLongest) text = text.substr(0, kLongest) + "...";
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return text;
}

RowResult CheckRow(const VerifyJob& job, const Columns& c, const Batch& b, std::size_t index,
                   VerifyScratch& scratch) {
  const Record& r = b.records[index];
  RowResult result;
  if (r.fieldCount == 0 || r.header) return result;
  if (r.fieldCount <= c.stored) {
    result.outcome = RowOutcome::Absent;
    return result;
  }
  const FieldRef& stored = b.fields[r.firstField + c.stored];
  if (stored.length == 0) {
    result.outcome = RowOutcome::Absent;
    return result;
  }
  if (r.fieldCount <= c.password) {
    result.outcome = RowOutcome::NotMatched;
    result.why = "the row has " + std::to_string(r.fieldCount) + " field" +
                 (r.fieldCount == 1 ? "" : "s") + ", no password column " +
                 std::to_string(c.password + 1);
    return result;
  }
  const FieldRef& password = b.fields[r.firstField + c.password];
  const bool match = VerifyValue(job, b.data.data() + password.offset, password.length,
                                 b.data.data() + stored.offset, stored.length, scratch, result.why);
  result.outcome = match ? RowOutcome::Matched : RowOutcome::NotMatched;
  if (match) result.why.clear();
  return result;
}

// The rows of one batch, spread over the workers: an Argon2id check costs
// tens of milliseconds, so even a small table is worth sharing out.
std::vector<RowResult> CheckBatch(const VerifyJob& job, const Columns& c, const Batch& b,
                                  unsigned jobs) {
  std::vector<RowResult> results(b.records.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    VerifyScratch scratch;
    for (std::size_t i = next++; i < results.size(); i = next++) {
      results[i] = CheckRow(job, c, b, i, scratch);
    }
  };
  const std::size_t threads = std::min<std::size_t>(jobs, results.size());
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  return results;
}

}  // namespace

void VerifyCommand::Register(CLI::App& app, std::string& refused) {
  CLI::App* sub =
      app.add_subcommand("verify", "Check whether stored values are the forms of their passwords");
  sub->add_option("--method,-m", method_,
                  std::string("The stored form: ") + MethodList() + ", hs, argon2id")
      ->required();
  CLI::Option* keyEnv =
      sub->add_option("--key-env", key_.env, "Environment variable holding the key");
  CLI::Option* keyFile = sub->add_option("--key-file", key_.file, "File holding the key");
  keyEnv->excludes(keyFile);
  sub->add_flag("--default-key", key_.builtIn, "The library's built-in key in place of the key")
      ->excludes(keyEnv)
      ->excludes(keyFile);
  hsKey_.envOption = "--hs-key-env";
  hsKey_.fileOption = "--hs-key-file";
  CLI::Option* hsEnv = sub->add_option("--hs-key-env", hsKey_.env,
                                       "Environment variable holding the Hs key pair first:second "
                                       "(default: the built-in pair)");
  sub->add_option("--hs-key-file", hsKey_.file, "File holding the Hs key pair")->excludes(hsEnv);
  for (const char* name : {"--key", "--hs-key", "--from-key", "--to-key"}) {
    const std::string option = name;
    sub->add_option_function<std::string>(
           option, [&refused, option](const std::string&) { refused = option; },
           "Refused: use " + option + "-env or " + option + "-file")
        ->group("Refused");
  }
  sub->add_flag("--csv", csv_, "The input is CSV (required: a password and a stored column)");
  sub->add_option("--password-column", passwordColumn_, "The plaintext passwords' column, from 1")
      ->type_name("N")
      ->required();
  sub->add_option("--stored-column", storedColumn_, "The stored values' column, from 1")
      ->type_name("N")
      ->required();
  sub->add_option("--id-column", idColumn_, "A column that names the row in the report, from 1")
      ->type_name("N");
  sub->add_option("--delimiter,-d", delimiter_, "The field delimiter, one character or \"tab\"");
  sub->add_flag("--header", header_, "The first row is a header and is not checked");
  sub->add_option("--input,-i", input_, "Read this file instead of standard input (- for it)");
  sub->add_option("--format,-f", format_,
                  "Form of stored raw values (des, digest, aes): hex, base64 or raw");
  sub->add_option("--jobs,-j", jobs_, "Worker threads, 1 to 1024 (default: one per core)")
      ->type_name("N");
  sub->allow_extras();
  sub->footer(
      "Prints each row whose stored value is not the form of its password, by row number and\n"
      "--id-column, never a value, and a last line \"N matched, M did not match, K absent\"\n"
      "(absent: the stored value is empty or missing).\n"
      "Exit status: 0 every present row matched; 1 some did not, or the input or a key failed;\n"
      "64 the command line is wrong.");
  sub->final_callback([this] { chosen_ = true; });
}

int VerifyCommand::Run() {
  std::optional<VerifyJob> parsed = ParseVerifyMethod(method_);
  if (!parsed) {
    return Usage("--method: not a method; use one of " + MethodList() + ", hs, argon2id");
  }
  VerifyJob job = *parsed;
  if (!csv_) return Usage("verify reads a CSV table: give --csv");
  const std::size_t password = CountOf(passwordColumn_, 1, SIZE_MAX);
  const std::size_t stored = CountOf(storedColumn_, 1, SIZE_MAX);
  const bool hasId = !idColumn_.empty();
  const std::size_t id = hasId ? CountOf(idColumn_, 1, SIZE_MAX) : 1;
  if (password == 0 || stored == 0 || id == 0) {
    return Usage("--password-column, --stored-column and --id-column take a whole number from 1");
  }
  if (password == stored) {
    return Usage("--password-column and --stored-column name the same column");
  }
  unsigned jobs = 0;
  if (jobs_.empty()) {
    const unsigned cores = std::thread::hardware_concurrency();
    jobs = cores == 0 ? 1 : cores;
  } else {
    jobs = static_cast<unsigned>(CountOf(jobs_, 1, 1024));
    if (jobs == 0) return Usage("--jobs takes a whole number from 1 to 1024");
  }
  char delimiter = ',';
  if (delimiter_ == "tab" || delimiter_ == "\\t") {
    delimiter = '\t';
  } else if (delimiter_.size() != 1 || delimiter_[0] == '"' || delimiter_[0] == '\n' ||
             delimiter_[0] == '\r') {
    return Usage("the delimiter is one character, not a quote or a line break, or \"tab\"");
  } else {
    delimiter = delimiter_[0];
  }
  const bool needsKey = job.kind == VerifyKind::Method && NeedsKey(job.method);
  if (needsKey && !key_.Given()) {
    return Usage(std::string("method ") + MethodName(job.method) +
                 " needs a key: --key-env NAME or --key-file PATH (--default-key for the "
                 "library's built-in key)");
  }
  if (!needsKey && key_.Given()) {
    return Usage("method " + method_ +
                 " takes no key; --key-env, --key-file and --default-key are not used");
  }
  if (job.kind != VerifyKind::Hs && hsKey_.Given()) {
    return Usage("--hs-key-env and --hs-key-file go with --method hs");
  }
  const std::optional<Format> format = ParseFormat(format_);
  if (!format) return Usage("--format is hex, base64 or raw");
  job.format = *format;
  Columns columns;
  columns.password = password - 1;
  columns.stored = stored - 1;
  columns.hasId = hasId;
  columns.id = id - 1;
  columns.header = header_;

  std::string error;
  auto fail = [](const std::string& message) {
    std::fprintf(stderr, "qxencode: %s\n", message.c_str());
    return kExitFailed;
  };
  // Before the keys are loaded and any thread starts: see argon2_pool.h.
  Argon2Pool pool;
  if (job.kind == VerifyKind::Argon2id) {
    if (!pool.Start(jobs, error)) return fail(error);
    job.argon2Pool = &pool;
  }
  Key key;
  HsKey hsKey;
  if (key_.Given()) {
    if (const int status = KeyExit(LoadKey(key_, key, error), error)) return status;
  }
  if (hsKey_.Given()) {
    if (const int status = KeyExit(LoadHsKey(hsKey_, hsKey.words, error), error)) return status;
    job.hsKey = hsKey.words;
  }
  job.key = &key;

  std::FILE* in = stdin;
  if (!input_.empty() && input_ != "-") {
    in = std::fopen(input_.c_str(), "rb");
    if (in == nullptr) return fail("cannot open " + input_ + ": " + std::strerror(errno));
  }
  std::uint64_t matched = 0, notMatched = 0, absent = 0;
  std::string fatal;
  {
    CsvReader reader(in, delimiter);
    bool headerFound = false;
    while (std::unique_ptr<Batch> batch = reader.Next()) {
      if (columns.header) MarkHeader(*batch, headerFound);
      const std::vector<RowResult> results = CheckBatch(job, columns, *batch, jobs);
      if (job.argon2Pool != nullptr && job.argon2Pool->Lost(fatal)) break;  // not a mismatch
      for (std::size_t i = 0; i < results.size(); ++i) {
        const RowResult& r = results[i];
        if (r.outcome == RowOutcome::Matched) ++matched;
        if (r.outcome == RowOutcome::Absent) ++absent;
        if (r.outcome != RowOutcome::NotMatched) continue;
        ++notMatched;
        const Record& rec = batch->records[i];
        std::string where = "row " + std::to_string(batch->firstRecord + i) + " (line " +
                            std::to_string(rec.line) + ")";
        if (columns.hasId && rec.fieldCount > columns.id) {
          where += ", id " + Printable(FieldText(*batch, rec, columns.id));
        }
        std::printf("%s: %s\n", where.c_str(), r.why.c_str());
      }
      if (!batch->fatal.empty()) {
        fatal = batch->fatal;
        break;
      }
    }
  }
  if (in != stdin) std::fclose(in);
  std::printf("%llu matched, %llu did not match, %llu absent\n",
              static_cast<unsigned long long>(matched), static_cast<unsigned long long>(notMatched),
              static_cast<unsigned long long>(absent));
  if (std::fflush(stdout) != 0) return fail(std::string("cannot write: ") + std::strerror(errno));
  if (!fatal.empty()) return fail(fatal);
  return notMatched == 0 ? kExitOk : kExitFailed;
}

}  // namespace qxencode
