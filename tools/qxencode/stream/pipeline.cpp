#include "stream/pipeline.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/argon2_pool.h"

namespace qxencode {

namespace {

enum class State { Pending, Working, Done };

struct Slot {
  std::unique_ptr<Batch> batch;
  State state = State::Pending;
  std::size_t footprint = 0;  // counted in Pipeline::inFlight_
};

// Keyed-method conversions cost microseconds; a few batches per worker keep
// all of them busy while the reader and the writer work ahead and behind.
constexpr std::size_t kSlotsPerWorker = 4;

// The memory of the batches read ahead and not yet written, their outputs
// included, whatever the number of workers: some 27 MB of input converted
// into Base64, in batches of up to 1 MB.
constexpr std::size_t kReadAheadBytes = std::size_t{64} << 20;

std::size_t Footprint(const Batch& b) {
  return b.data.capacity() + b.output.capacity() + b.fields.capacity() * sizeof(FieldRef) +
         b.records.capacity() * sizeof(Record) + b.recordEnds.capacity() * sizeof(std::size_t);
}

// Writes all of it straight from the batch, which is wiped when released: no
// stdio buffer keeps the last values after they are written.
bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// Scratch keeps the last value it held until it is reused: released and
// wiped between batches instead.
void Release(Scratch& scratch) { scratch = Scratch(); }

// Workers allocate the outputs and the writer releases them. With an arena
// per thread, as glibc gives up to 8 per core, what is released stays in
// arenas that seldom reuse it, and a run with many more workers than cores
// grows with its input (550 MB over 120 MB with 1024 workers). One arena per
// core keeps it bounded, and is what a run with a worker per core has anyway.
int MallocArenas() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min(cores, 64u));
}

// Failures shown one by one with keepGoing; the count covers them all.
constexpr std::uint64_t kShownFailures = 100;

class Pipeline {
 public:
  Pipeline(Reader& reader, const ProcessSettings& settings, unsigned jobs, std::FILE* out,
           Progress& progress)
      : reader_(reader),
        settings_(settings),
        jobs_(jobs),
        fd_(fileno(out)),
        progress_(progress),
        pool_(settings.job.argon2Pool),
        maxSlots_(kSlotsPerWorker * jobs + 2) {}

  RunSummary Run() {
    std::thread writer;
    std::vector<std::thread> workers;
    try {
      writer = std::thread([this] { Write(); });
      workers.reserve(jobs_);
      for (unsigned i = 0; i < jobs_; ++i) workers.emplace_back([this] { Work(); });
    } catch (const std::system_error& e) {
      StartFailed(workers.size(), e.what());
    } catch (const std::bad_alloc&) {
      StartFailed(workers.size(), "out of memory");
    }
    if (!workers.empty()) Read();
    Finish();
    for (std::thread& t : workers) t.join();
    if (writer.joinable()) writer.join();
    if (aborted_ != nullptr) summary_.fatal = aborted_;
    // A lost worker is why the run stopped, whatever else failed after it.
    if (pool_ != nullptr) pool_->Lost(summary_.fatal);
    return summary_;
  }

 private:
  // Fewer workers than asked are said once; with none, or without the
  // writer, the run stops before it reads.
  void StartFailed(std::size_t started, const char* why) {
    if (started == 0) {
      Abort("cannot start the threads of the run");
      return;
    }
    try {
      progress_.Print("qxencode: " + std::to_string(started) + " of " + std::to_string(jobs_) +
                      " workers could be started (" + why + "); going on with those");
    } catch (const std::bad_alloc&) {
      Abort("out of memory");
    }
  }

  // Stops the run on a resource failure: nothing more is read or written.
  // The reason is a literal, so that saying it needs no memory.
  void Abort(const char* why) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (aborted_ == nullptr) aborted_ = why;
      stop_ = true;
    }
    slotFree_.notify_all();
    workReady_.notify_all();
    frontDone_.notify_all();
  }

  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      readerDone_ = true;
    }
    workReady_.notify_all();
    frontDone_.notify_all();
  }

  void Read() {
    try {
      bool headerFound = false;
      for (;;) {
        {
          std::unique_lock<std::mutex> lock(mutex_);
          slotFree_.wait(lock, [this] {
            return stop_ ||
                   (slots_.size() < maxSlots_ && (slots_.empty() || inFlight_ < kReadAheadBytes));
          });
          if (stop_) break;
        }
        std::unique_ptr<Batch> batch = reader_.Next();
        if (batch == nullptr) break;
        if (settings_.header) MarkHeader(*batch, headerFound);
        const bool last = !batch->fatal.empty();
        const std::size_t footprint = Footprint(*batch);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          inFlight_ += footprint;
          slots_.push_back(Slot{std::move(batch), State::Pending, footprint});
        }
        workReady_.notify_one();
        if (last) break;
      }
    } catch (const std::bad_alloc&) {
      Abort("out of memory");
    }
  }

  void Work() {
    Scratch scratch;
    for (;;) {
      Batch* batch = nullptr;
      std::size_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        workReady_.wait(lock, [this] { return stop_ || claimed_ < slots_.size() || readerDone_; });
        if (stop_ || claimed_ == slots_.size()) return;
        index = claimed_++;
        slots_[index].state = State::Working;
        batch = slots_[index].batch.get();
      }
      // The writer pops a slot only once it is Done, so batch stays valid;
      // indices move when it pops, hence the search by address below.
      try {
        ProcessBatch(settings_, *batch, scratch);
      } catch (const std::bad_alloc&) {
        Abort("out of memory");
      }
      // Values refused for a lost worker are never written: the run fails.
      std::string lost;
      if (pool_ != nullptr && pool_->Lost(lost)) Abort("an Argon2id worker process was lost");
      Release(scratch);
      const std::size_t footprint = Footprint(*batch);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Slot& slot : slots_) {
          if (slot.batch.get() == batch) {
            slot.state = State::Done;
            inFlight_ = inFlight_ - slot.footprint + footprint;
            slot.footprint = footprint;
            break;
          }
        }
      }
      frontDone_.notify_one();
    }
  }

  void Write() {
    bool aborted = false;
    for (;;) {
      std::unique_ptr<Batch> batch;
      std::size_t footprint = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        frontDone_.wait(lock, [this] {
          return (!slots_.empty() && (slots_.front().state == State::Done ||
                                      (stop_ && slots_.front().state == State::Pending))) ||
                 (readerDone_ && slots_.empty());
        });
        aborted = aborted_ != nullptr;
        if (slots_.empty()) break;
        const bool done = slots_.front().state == State::Done;
        batch = std::move(slots_.front().batch);
        footprint = slots_.front().footprint;
        inFlight_ -= footprint;
        slots_.pop_front();
        if (claimed_ > 0 && done) --claimed_;
        if (!done) batch.reset();  // dropped after a stop
      }
      slotFree_.notify_one();
      if (batch == nullptr || stopped_ || aborted) continue;
      try {
        Take(std::move(batch), footprint);
      } catch (const std::bad_alloc&) {
        stopped_ = true;
        Abort("out of memory");
      }
    }
    // The end of the input: what is held is all the evidence there is.
    try {
      if (!held_.empty() && !stopped_ && !aborted) WriteHeld();
    } catch (const std::bad_alloc&) {
      Abort("out of memory");
    }
    while (!held_.empty()) DropFirstHeld();
  }

  // Where the plaintexts are checked, a batch is judged with the latest
  // others before it is written, and the first ones are held back until
  // there is enough to judge on: the end of the input, or of the run at a
  // failure, or as much as the read-ahead may hold, if that comes first.
  void Take(std::unique_ptr<Batch> batch, std::size_t footprint) {
    if (!ChecksText(settings_)) {
      Emit(*batch);
      return;
    }
    const bool last = !batch->fatal.empty() || (!settings_.keepGoing && !batch->failures.empty());
    window_.Add(batch->text);
    held_.push_back(Held{std::move(batch), footprint});
    heldBytes_ += footprint;
    heldRecords_ += held_.back().batch->records.size();
    {
      // Counted as read ahead until written.
      std::lock_guard<std::mutex> lock(mutex_);
      inFlight_ += footprint;
    }
    progress_.Update(summary_.records + heldRecords_, held_.back().batch->inputEnd);
    if (window_.Enough() || last || heldBytes_ >= kReadAheadBytes) WriteHeld();
  }

  // Writes the batches held, or none of them when the plaintexts are mostly
  // not text.
  void WriteHeld() {
    const TextCount& seen = window_.Count();
    if (seen.total > 0 && MostlyNotText(seen)) {
      const Batch& first = *held_.front().batch;
      summary_.fatal = WrongSourceMessage(seen) + " (from line " +
                       std::to_string(first.records.empty() ? 0 : first.records[0].line) +
                       " on, nothing of it written; if the passwords are binary, "
                       "--binary-plaintexts)";
      progress_.Update(summary_.records, first.inputEnd);
      Stop();
      return;
    }
    while (!held_.empty() && !stopped_) {
      heldRecords_ -= held_.front().batch->records.size();
      Emit(*held_.front().batch);
      DropFirstHeld();
    }
  }

  // Releases the first batch held, which the allocator wipes.
  void DropFirstHeld() {
    heldBytes_ -= held_.front().footprint;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      inFlight_ -= held_.front().footprint;
    }
    held_.pop_front();
    slotFree_.notify_one();
  }

  // Puts out one converted batch; with a failure and no keepGoing, only the
  // records before it, and the run stops.
  void Emit(const Batch& batch) {
    std::size_t end = batch.output.size();
    std::size_t records = batch.recordEnds.size();
    bool stop = false;
    for (const Failure& f : batch.failures) {
      ++summary_.failures;
      if (!settings_.keepGoing) {
        records = f.record;
        end = records == 0 ? 0 : batch.recordEnds[records - 1];
        progress_.Print("qxencode: " + f.message);
        stop = true;
        break;
      }
      if (summary_.failures <= kShownFailures) progress_.Print("qxencode: " + f.message);
    }
    if ((!batch.lead.empty() && !WriteAll(fd_, batch.lead.data(), batch.lead.size())) ||
        (end > 0 && !WriteAll(fd_, batch.output.data(), end))) {
      summary_.fatal = std::string("cannot write the output: ") + std::strerror(errno);
      stop = true;
    }
    summary_.records += records;
    for (std::size_t k = 0; k < records; ++k) {
      const Outcome outcome = batch.records[k].outcome;
      summary_.converted += outcome == Outcome::Converted;
      summary_.absent += outcome == Outcome::Absent;
    }
    if (!stop && !batch.fatal.empty()) {
      summary_.fatal = batch.fatal;
      stop = true;
    }
    progress_.Update(summary_.records + heldRecords_, batch.inputEnd);
    if (stop) Stop();
  }

  // The writer's stop: nothing more is read, converted or written.
  void Stop() {
    stopped_ = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    slotFree_.notify_all();
    workReady_.notify_all();
  }

  Reader& reader_;
  const ProcessSettings& settings_;
  const unsigned jobs_;
  const int fd_;
  Progress& progress_;
  const Argon2Pool* const pool_;  // null unless the target is Argon2id
  const std::size_t maxSlots_;

  std::mutex mutex_;
  std::condition_variable workReady_;  // workers wait for a Pending slot
  std::condition_variable frontDone_;  // the writer waits for the first slot
  std::condition_variable slotFree_;   // the reader waits for room
  std::deque<Slot> slots_;             // in input order
  std::size_t claimed_ = 0;            // slots_[0 .. claimed_) are Working or Done
  bool readerDone_ = false;
  bool stop_ = false;
  std::size_t inFlight_ = 0;       // the footprints of slots_
  const char* aborted_ = nullptr;  // why the run was stopped short

  // The writer's own.
  bool stopped_ = false;
  RunSummary summary_;
  struct Held {
    std::unique_ptr<Batch> batch;
    std::size_t footprint = 0;
  };
  std::deque<Held> held_;  // converted, in input order, not yet judged
  std::size_t heldBytes_ = 0;
  std::uint64_t heldRecords_ = 0;  // of the batches held and not being written
  TextWindow window_;
};

}  // namespace

RunSummary RunPipeline(Reader& reader, const ProcessSettings& settings, unsigned jobs,
                       std::FILE* out, Progress& progress) {
  // Whatever stdio holds would come out after the batches, written directly.
  if (std::fflush(out) != 0) {
    RunSummary failed;
    failed.fatal = std::string("cannot write the output: ") + std::strerror(errno);
    return failed;
  }
  mallopt(M_ARENA_MAX, MallocArenas());
  Pipeline pipeline(reader, settings, jobs, out, progress);
  return pipeline.Run();
}

}  // namespace qxencode
