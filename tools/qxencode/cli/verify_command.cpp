// verify: whether each row's stored value is the form of its password, for
// checks before and after a migration. Rows that do not match are named by
// number (and id column), never by a value. Rows are checked on the workers
// and reported in input order.
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cli/prepare.h"
#include "core/exit_status.h"
#include "report/messages.h"
#include "report/output.h"
#include "stream/process.h"
#include "work/ordered_map.h"

namespace qxencode {

namespace {

enum class RowOutcome : unsigned char { Skipped, Matched, NotMatched, Absent };

struct Checked {
  std::unique_ptr<Batch> batch;
  std::vector<RowOutcome> outcomes;
  std::vector<std::string> why;  // of the rows that do not match
  std::string lost;              // a Fatal result: the run stops here
};

struct Columns {
  std::size_t password, stored, id;
  bool hasId;
};

constexpr std::size_t kSlotsPerWorker = 4;
constexpr std::size_t kInFlightBytes = std::size_t{64} << 20;

std::string Lacks(const Record& r, const char* what, std::size_t column) {
  return "the row has " + std::to_string(r.fieldCount) + " field" + (r.fieldCount == 1 ? "" : "s") +
         ", no " + what + " column " + std::to_string(column + 1);
}

void CheckRows(const Form& form, const Columns& c, Checked& item, Scratch& scratch) {
  const Batch& b = *item.batch;
  item.outcomes.assign(b.records.size(), RowOutcome::Skipped);
  item.why.assign(b.records.size(), std::string());
  for (std::size_t i = 0; i < b.records.size(); ++i) {
    const Record& r = b.records[i];
    if (r.fieldCount == 0 || r.header || r.beforeHeader) continue;
    // A row too short for a column checked nothing: it does not match, or a
    // table read with the wrong column would pass as all absent.
    item.outcomes[i] = RowOutcome::NotMatched;
    if (r.fieldCount <= c.stored) {
      item.why[i] = Lacks(r, "stored", c.stored);
      continue;
    }
    const FieldRef& stored = b.fields[r.firstField + c.stored];
    if (stored.length == 0) {
      item.outcomes[i] = RowOutcome::Absent;
      continue;
    }
    if (r.fieldCount <= c.password) {
      item.why[i] = Lacks(r, "password", c.password);
      continue;
    }
    const FieldRef& password = b.fields[r.firstField + c.password];
    const Result match = form.Matches(b.data.data() + password.offset, password.length,
                                      b.data.data() + stored.offset, stored.length, scratch);
    if (match.fatal()) {
      item.lost = match.reason();
      return;
    }
    if (match.ok()) item.outcomes[i] = RowOutcome::Matched;
    item.why[i] = match.reason();
  }
  Release(scratch);
}

std::string Where(const Batch& b, std::size_t i, const Columns& c) {
  const Record& r = b.records[i];
  std::string where =
      "row " + std::to_string(b.firstRecord + i) + " (line " + std::to_string(r.line) + ")";
  if (c.hasId && r.fieldCount > c.id) {
    const FieldRef& f = b.fields[r.firstField + c.id];
    // An id column is no secret, but it came from outside.
    where += ", id " + Printable(std::string_view(b.data.data() + f.offset, f.length), 64);
  }
  return where;
}

struct Counts {
  std::uint64_t matched = 0, notMatched = 0, absent = 0;
};

void Report(const Checked& item, const Columns& c, Counts& n) {
  std::string text;
  for (std::size_t i = 0; i < item.outcomes.size(); ++i) {
    n.matched += item.outcomes[i] == RowOutcome::Matched;
    n.absent += item.outcomes[i] == RowOutcome::Absent;
    if (item.outcomes[i] != RowOutcome::NotMatched) continue;
    ++n.notMatched;
    text += Where(*item.batch, i, c) + ": " + item.why[i] + "\n";
  }
  WriteOut(text);
}

std::size_t Footprint(const Checked& item) {
  const Batch& b = *item.batch;
  return b.data.capacity() + b.fields.capacity() * sizeof(FieldRef) +
         b.records.capacity() * sizeof(Record);
}

using CheckMap = OrderedMap<Checked, Scratch>;

// The report's writer takes the batches in order on a thread of its own,
// started before the workers, while this thread reads.
class VerifyRun {
 public:
  VerifyRun(const Settings& s, const Form& form)
      : s_(s),
        columns_{s.passwordColumn, s.storedColumn, s.idColumn, s.hasId},
        map_(
            s.jobs, {kSlotsPerWorker * s.jobs + 2, kInFlightBytes},
            [this, &form](Checked& item, Scratch& scratch) {
              CheckRows(form, columns_, item, scratch);
            },
            Footprint) {}

  int Run(Reader& reader) {
    std::thread writer([this] { Write(); });
    std::string why;
    const unsigned started = map_.Start(why);
    if (started < s_.jobs && started > 0) {
      Say(std::to_string(started) + " of " + std::to_string(s_.jobs) +
          " workers could be started (" + why + "); going on with those");
    }
    if (started == 0) {
      map_.Stop();
      fatal_ = "cannot start the threads of the run";
    }
    Read(reader);
    map_.Close();
    writer.join();
    if (map_.OutOfMemory()) throw std::bad_alloc();
    WriteOut(std::to_string(counts_.matched) + " matched, " + std::to_string(counts_.notMatched) +
             " did not match, " + std::to_string(counts_.absent) + " absent\n");
    if (!fatal_.empty()) {
      Say(fatal_);
      return kExitFailed;
    }
    return counts_.notMatched == 0 ? kExitOk : kExitFailed;
  }

 private:
  void Read(Reader& reader) {
    bool headerFound = false;
    while (std::unique_ptr<Batch> batch = reader.Next()) {
      if (s_.header) MarkHeader(*batch, headerFound);
      auto item = std::make_unique<Checked>();
      const bool last = !batch->fatal.empty();
      item->batch = std::move(batch);
      if (!map_.Put(std::move(item)) || last) break;
    }
  }

  void Write() {
    while (std::unique_ptr<Checked> item = map_.Take()) {
      if (!item->lost.empty()) {
        fatal_ = item->lost;  // not a mismatch: the run stops
        map_.Stop();
        return;
      }
      Report(*item, columns_, counts_);
      if (!item->batch->fatal.empty()) fatal_ = item->batch->fatal;
    }
  }

  const Settings& s_;
  const Columns columns_;
  CheckMap map_;
  std::string fatal_;  // the writer's, read once it is done
  Counts counts_;
};

}  // namespace

int RunVerify(const Settings& s) {
  Prepared p;
  if (const int status = PrepareReading(s, p)) return status;
  VerifyRun run(s, *p.target);
  return run.Run(*p.reader);
}

}  // namespace qxencode
