/*
 * Checks the stored values of a CSV table against the passwords beside them. Run turns the option
 * texts into a VerifyJob and columns counted from 0, then takes batches from a CsvReader;
 * CheckBatch shares a batch's rows among threads, and CheckRow judges one row. Run alone counts
 * and prints, so the report keeps the table's order. Register and the parsing of the command line
 * come first, since they fill the members Run reads.
 */
#include "cli/verify_command.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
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

// Of the four, only NotMatched is printed and fails the run; Absent is counted apart, and Skipped
// (a blank or header row) enters none of the totals.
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

// The fields of a batch's records lie in one array, a record's from firstField on: with firstField
// 6, column 2 is fields[8]. The column must be below r.fieldCount, which the caller checks.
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
    // As a signed char, a byte from 0x80 up would be negative and count as below 0x20; the cast
    // lets it pass, so UTF-8 text stays readable.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return text;
}

// Runs the cheap tests first and calls VerifyValue only when both fields exist and the stored one
// is not empty. Threads share the batch, but each brings its own scratch.
RowResult CheckRow(const VerifyJob& job, const Columns& c, const Batch& b, std::size_t index,
                   VerifyScratch& scratch) {
  const Record& r = b.records[index];
  RowResult result;
  if (r.fieldCount == 0 || r.header) return result;
  // A row too short for a column checked nothing: it does not match, or a
  // table read with the wrong column would pass as all absent.
  const auto lacks = [&](const char* what, std::size_t column) {
    result.outcome = RowOutcome::NotMatched;
    result.why = "the row has " + std::to_string(r.fieldCount) + " field" +
                 (r.fieldCount == 1 ? "" : "s") + ", no " + what + " column " +
                 std::to_string(column + 1);
    return result;
  };
  if (r.fieldCount <= c.stored) return lacks("stored", c.stored);
  const FieldRef& stored = b.fields[r.firstField + c.stored];
  // Tested before the password column, so a row with an empty stored field is absent even when it
  // is too short to hold a password.
  if (stored.length == 0) {
    result.outcome = RowOutcome::Absent;
    return result;
  }
  if (r.fieldCount <= c.password) return lacks("password", c.password);
  const FieldRef& password = b.fields[r.firstField + c.password];
  const bool match = VerifyValue(job, b.data.data() + password.offset, password.length,
                                 b.data.data() + stored.offset, stored.length, scratch, result.why);
  result.outcome = match ? RowOutcome::Matched : RowOutcome::NotMatched;
  if (match) result.why.clear();
  return result;
}

// The rows of one batch, spread over the workers: an Argon2id check costs
// tens of milliseconds, so even a small table is worth sharing out. The
// calling thread is one of them, so when threads run out the batch is still
// checked, by those that started: said once, and later batches ask for no
// more. Out of memory in any worker ends the run as it does elsewhere.
std::vector<RowResult> CheckBatch(const VerifyJob& job, const Columns& c, const Batch& b,
                                  unsigned& jobs, bool& fewerSaid) {
  // Sized before any thread starts: each row has its own element, so workers write without a lock,
  // and results[i] stays the answer for records[i].
  std::vector<RowResult> results(b.records.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> outOfMemory{false};
  auto work = [&] {
    try {
      VerifyScratch scratch;
      // The atomic increment gives each index to one worker, and a worker done early takes the
      // next row, so slow rows do not hold up a fixed share.
      for (std::size_t i = next++; i < results.size(); i = next++) {
        results[i] = CheckRow(job, c, b, i, scratch);
      }
    } catch (const std::bad_alloc&) {
      // An exception that left a thread's function would end the process, so it is kept as a flag.
      // Moving next to the end stops the other workers at their next claim.
      outOfMemory = true;
      next = results.size();
    }
  };
  // No more workers than rows: 3 rows and 8 jobs make 3, of which 2 are new threads. An empty
  // batch makes 0, and work returns at once.
  const std::size_t threads = std::min<std::size_t>(jobs, results.size());
  std::vector<std::thread> pool;
  // Said where the reason is at hand, with nothing to allocate: a throw here
  // would leave the started threads joinable.
  auto fewer = [&](const char* why) {
    if (!fewerSaid) {
      std::fprintf(stderr,
                   "qxencode: %zu of %zu workers could be started (%s); going on with those\n",
                   pool.size() + 1, threads, why);
    }
    fewerSaid = true;
    // jobs is Run's own variable, so the lower count holds for later batches: with 4 threads
    // started it becomes 5.
    jobs = static_cast<unsigned>(pool.size() + 1);
  };
  try {
    pool.reserve(threads);
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::system_error& e) {
    fewer(e.what());
  } catch (const std::bad_alloc&) {
    fewer("out of memory");
  }
  work();
  for (std::thread& t : pool) t.join();
  // Thrown only after the joins, as destroying a thread that is still joinable ends the process.
  if (outOfMemory) throw std::bad_alloc();
  return results;
}

}  // namespace

// CLI11 writes the options into this object's members during parsing, and the callback holds this,
// so the object must stay in place until parsing is done.
void VerifyCommand::Register(CLI::App& app, std::string& refused) {
  CLI::App* sub =
      app.add_subcommand("verify", "Check whether stored values are the forms of their passwords");
  sub->add_option("--method,-m", method_,
                  std::string("The stored form: ") + MethodList() + ", hs, argon2id")
      ->required();
  AddKeyOptions(*sub, key_, "key", "the key", "--default-key", refused);
  AddKeyOptions(*sub, hsKey_, "hs-key",
                "the Hs key pair, two hex words first:second (default: the built-in pair)", "",
                refused);
  AddRefused(*sub, "--from-key,--to-key", refused);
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
      "Prints each row whose stored value is not the form of its password, or that lacks the\n"
      "password or the stored column, by row number and --id-column, never a value, and a\n"
      "last line \"N matched, M did not match, K absent\" (absent: the stored field is empty).\n"
      "Exit status: 0 every row matched but the absent ones; 1 some did not, or the input or a\n"
      "key failed; 64 the command line is wrong.");
  sub->final_callback([this] { chosen_ = true; });
}

int VerifyCommand::Run() {
  std::optional<VerifyJob> parsed = ParseVerifyMethod(method_);
  if (!parsed) {
    return FailUsage("--method: not a method; use one of " + MethodList() + ", hs, argon2id");
  }
  VerifyJob job = *parsed;
  if (!csv_) return FailUsage("verify reads a CSV table: give --csv");
  const std::optional<std::size_t> password = ParseCount(passwordColumn_, 1, SIZE_MAX);
  const std::optional<std::size_t> stored = ParseCount(storedColumn_, 1, SIZE_MAX);
  const bool hasId = !idColumn_.empty();
  // Without --id-column the 1 is a filler: it passes the check below and becomes index 0, which
  // hasId keeps from being read.
  const std::optional<std::size_t> id = hasId ? ParseCount(idColumn_, 1, SIZE_MAX) : std::size_t{1};
  if (!password || !stored || !id) {
    return FailUsage(
        "--password-column, --stored-column and --id-column take a whole number from 1");
  }
  if (*password == *stored) {
    return FailUsage("--password-column and --stored-column name the same column");
  }
  unsigned jobs = 0;
  char delimiter = ',';
  try {
    jobs = JobsOf(jobs_);
    delimiter = DelimiterOf(delimiter_);
    const bool needsKey = job.kind == VerifyKind::Method && NeedsKey(job.method);
    if (needsKey) RequireKey(job.method, key_, "");
    if (!needsKey && key_.Given()) {
      throw UsageError{"method " + method_ +
                       " takes no key; --key-env, --key-file and --default-key are not used"};
    }
    if (job.kind != VerifyKind::Hs && hsKey_.Given()) {
      throw UsageError{"--hs-key-env and --hs-key-file go with --method hs"};
    }
    job.format = FormatOf(format_);
  } catch (const UsageError& e) {
    return FailUsage(e.message);
  }
  Columns columns;
  columns.password = *password - 1;
  columns.stored = *stored - 1;
  columns.hasId = hasId;
  columns.id = *id - 1;
  columns.header = header_;

  std::string error;
  // Before the keys are loaded and any thread starts: see argon2_pool.h.
  Argon2Pool pool;
  if (job.kind == VerifyKind::Argon2id) {
    // One process for each checking thread, so a thread need not wait for another's. If a start
    // fails, the pool's destructor closes and waits for the processes already running.
    if (!pool.Start(jobs, error)) return Fail(error);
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
    if (in == nullptr) return Fail("cannot open " + input_ + ": " + std::strerror(errno));
  }
  std::uint64_t matched = 0, notMatched = 0, absent = 0;
  std::string fatal;
  {
    // The inner scope destroys the reader before its FILE is closed.
    CsvReader reader(in, delimiter);
    bool headerFound = false, fewerSaid = false;
    while (std::unique_ptr<Batch> batch = reader.Next()) {
      if (columns.header) MarkHeader(*batch, headerFound);
      const std::vector<RowResult> results = CheckBatch(job, columns, *batch, jobs, fewerSaid);
      // A lost process makes its rows look like mismatches, so this comes before any counting: the
      // whole batch is left out, and fatal carries the reason to the end.
      if (job.argon2Pool != nullptr && job.argon2Pool->Lost(fatal)) break;  // not a mismatch
      for (std::size_t i = 0; i < results.size(); ++i) {
        const RowResult& r = results[i];
        if (r.outcome == RowOutcome::Matched) ++matched;
        if (r.outcome == RowOutcome::Absent) ++absent;
        if (r.outcome != RowOutcome::NotMatched) continue;
        ++notMatched;
        const Record& rec = batch->records[i];
        // Row numbers run on across batches: firstRecord 1001 and i 4 give row 1005. The line can
        // differ, as a quoted CSV field may hold line breaks.
        std::string where = "row " + std::to_string(batch->firstRecord + i) + " (line " +
                            std::to_string(rec.line) + ")";
        if (columns.hasId && rec.fieldCount > columns.id) {
          where += ", id " + Printable(FieldText(*batch, rec, columns.id));
        }
        std::printf("%s: %s\n", where.c_str(), r.why.c_str());
      }
      // Looked at after the rows, so those read before the failure are still reported and counted.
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
  // Output is buffered, so a full disk may show only at the flush; without this test a cut report
  // could end with status 0.
  if (std::fflush(stdout) != 0) return Fail(std::string("cannot write: ") + std::strerror(errno));
  if (!fatal.empty()) return Fail(fatal);
  return notMatched == 0 ? kExitOk : kExitFailed;
}

}  // namespace qxencode
