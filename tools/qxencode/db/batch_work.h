// One batch of a migration: its rows read in key order, each classified
// (and converted, where the pass converts) chunk by chunk on the shared
// parallel map (work/ordered_map.h) as the rows arrive, and the converted
// ones written in order with their read-back, so that reading, converting
// and writing overlap. The map's workers serve every batch of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/scratch.h"
#include "core/text_check.h"
#include "db/dialect.h"
#include "db/row_forms.h"

namespace qxencode {

template <typename Item, typename Local>
class OrderedMap;

enum class Outcome : std::uint8_t {
  Converted,
  Absent,
  Refused,
  New,        // already in the new form
  Old,        // in the old form only (counted by a verification)
  Ambiguous,  // decodes as either: never converted
  Neither,
};

enum class Pass : std::uint8_t {
  Migrate,  // rows after the cursor, which the record says are old
  CatchUp,  // every row, converted only where the data is old and not new
  Verify,   // every row classified, nothing written
  Old,      // only the rows in the old form told apart, nothing written
};

// The rows a worker takes at a time from a batch of limit rows: at most 256,
// and few enough that every worker has some (an Argon2id batch sized by
// time holds tens of rows, each of which takes milliseconds).
std::size_t ChunkRows(std::size_t limit, unsigned jobs);

class BatchWork {
 public:
  BatchWork(Dialect& db, const RowForms& forms, const TablePlan& plan, unsigned jobs);
  ~BatchWork();
  BatchWork(const BatchWork&) = delete;
  BatchWork& operator=(const BatchWork&) = delete;

  // Reads up to limit rows after the key (from the start when null) and
  // classifies them; with write, writes the converted ones. False on a
  // database error, a read-back that differs, or a Fatal result such as a
  // lost worker (the reason in why); a refused value (unless keepGoing)
  // stops the writing and sets Refused(), since the batch must not be
  // committed then either.
  bool Run(Pass pass, const RowKey* after, std::size_t limit, bool write, bool keepGoing,
           std::size_t& count, std::string& why);

  // The next up to limit rows of a read of every row in any order
  // (Dialect::ScanNext), classified; nothing is written.
  bool Scan(Pass pass, std::size_t limit, std::size_t& count, std::string& why);

  const Row& RowAt(std::size_t i) const { return rows_[i]; }
  Outcome OutcomeAt(std::size_t i) const { return outcome_[i]; }
  const std::string& ReasonAt(std::size_t i) const { return reason_[i]; }
  // The plaintexts that this batch converted, for the wrong-key check.
  TextCount TakeText();
  const std::string& KeyName() const { return keyName_; }
  bool Refused() const { return refused_; }
  // "id 5: not a hex value; the batch was rolled back"
  std::string RefusedMessage() const;

  // Rows [begin, end) of a batch, classified by one worker.
  struct Chunk {
    Pass pass = Pass::Verify;
    std::size_t begin = 0, end = 0;
    TextCount text;    // the plaintexts converted
    std::string lost;  // a Fatal result: the run stops
  };
  // A worker's own buffers, kept across its chunks.
  struct Local {
    Scratch scratch;
    SecretBytes plain, other;
  };

 private:
  void ClassifyRange(Pass pass, Local& w, Chunk& chunk);
  Outcome Classify(Pass pass, Local& w, Row& row, Result& why);
  Outcome ClassifyAbsent(Pass pass, Local& w, const Row& row) const;
  Outcome MigrateRow(Local& w, Row& row, TextCount& text, Result& why) const;
  using Map = OrderedMap<Chunk, Local>;
  // Reads rows into rows_, calling onRows(n) as they come.
  using Read = std::function<bool(std::size_t& count, std::string& why,
                                  const std::function<void(std::size_t)>& onRows)>;
  bool RunWith(Pass pass, std::size_t limit, bool write, bool keepGoing, std::size_t& count,
               std::string& why, const Read& read);
  bool StartWorkers(std::string& why);
  bool WriteInOrder(std::size_t chunks, std::size_t& taken, std::size_t count, bool write,
                    bool keepGoing, std::string& why);
  bool WriteRange(std::size_t begin, std::size_t end, std::string& why);

  Dialect& db_;
  const RowForms& forms_;
  const TablePlan& plan_;
  const bool inPlace_;
  const std::string keyName_;
  const unsigned jobs_;
  std::vector<Row> rows_;
  std::vector<Outcome> outcome_;
  std::vector<std::string> reason_;
  std::vector<WrittenRow> back_;
  TextCount text_;
  bool refused_ = false;
  std::unique_ptr<Map> map_;  // started at the first batch, stopped with the run
};

}  // namespace qxencode
