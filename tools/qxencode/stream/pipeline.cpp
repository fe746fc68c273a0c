#include "stream/pipeline.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qxencode {

namespace {

enum class State { Pending, Working, Done };

struct Slot {
  std::unique_ptr<Batch> batch;
  State state = State::Pending;
};

// Keyed-method conversions cost microseconds; a few batches per worker keep
// all of them busy while the reader and the writer work ahead and behind.
constexpr std::size_t kSlotsPerWorker = 4;

// Failures shown one by one with keepGoing; the count covers them all.
constexpr std::uint64_t kShownFailures = 100;

class Pipeline {
 public:
  Pipeline(Reader& reader, const ProcessSettings& settings, unsigned jobs, std::FILE* out,
           Progress& progress)
      : reader_(reader),
        settings_(settings),
        jobs_(jobs),
        out_(out),
        progress_(progress),
        maxSlots_(kSlotsPerWorker * jobs + 2) {}

  RunSummary Run() {
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < jobs_; ++i) workers.emplace_back([this] { Work(); });
    std::thread writer([this] { Write(); });
    Read();
    for (std::thread& t : workers) t.join();
    writer.join();
    return summary_;
  }

 private:
  void Read() {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        slotFree_.wait(lock, [this] { return stop_ || slots_.size() < maxSlots_; });
        if (stop_) break;
      }
      std::unique_ptr<Batch> batch = reader_.Next();
      if (batch == nullptr) break;
      const bool last = !batch->fatal.empty();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_.push_back(Slot{std::move(batch), State::Pending});
      }
      workReady_.notify_one();
      if (last) break;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      readerDone_ = true;
    }
    workReady_.notify_all();
    frontDone_.notify_all();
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
      ProcessBatch(settings_, *batch, scratch);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Slot& slot : slots_) {
          if (slot.batch.get() == batch) {
            slot.state = State::Done;
            break;
          }
        }
      }
      frontDone_.notify_one();
    }
  }

  void Write() {
    for (;;) {
      std::unique_ptr<Batch> batch;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        frontDone_.wait(lock, [this] {
          return (!slots_.empty() && (slots_.front().state == State::Done ||
                                      (stop_ && slots_.front().state == State::Pending))) ||
                 (readerDone_ && slots_.empty());
        });
        if (slots_.empty()) return;
        const bool done = slots_.front().state == State::Done;
        batch = std::move(slots_.front().batch);
        slots_.pop_front();
        if (claimed_ > 0 && done) --claimed_;
        if (!done) batch.reset();  // dropped after a stop
      }
      slotFree_.notify_one();
      if (batch != nullptr && !stopped_) Emit(*batch);
    }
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
    if (end > 0 && std::fwrite(batch.output.data(), 1, end, out_) != end) {
      summary_.fatal = std::string("cannot write the output: ") + std::strerror(errno);
      stop = true;
    }
    summary_.records += records;
    if (!stop && !batch.fatal.empty()) {
      summary_.fatal = batch.fatal;
      stop = true;
    }
    progress_.Update(summary_.records, batch.inputEnd);
    if (stop) {
      stopped_ = true;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
      }
      slotFree_.notify_all();
      workReady_.notify_all();
    }
  }

  Reader& reader_;
  const ProcessSettings& settings_;
  const unsigned jobs_;
  std::FILE* out_;
  Progress& progress_;
  const std::size_t maxSlots_;

  std::mutex mutex_;
  std::condition_variable workReady_;  // workers wait for a Pending slot
  std::condition_variable frontDone_;  // the writer waits for the first slot
  std::condition_variable slotFree_;   // the reader waits for room
  std::deque<Slot> slots_;             // in input order
  std::size_t claimed_ = 0;            // slots_[0 .. claimed_) are Working or Done
  bool readerDone_ = false;
  bool stop_ = false;

  // The writer's own.
  bool stopped_ = false;
  RunSummary summary_;
};

}  // namespace

RunSummary RunPipeline(Reader& reader, const ProcessSettings& settings, unsigned jobs,
                       std::FILE* out, Progress& progress) {
  Pipeline pipeline(reader, settings, jobs, out, progress);
  RunSummary summary = pipeline.Run();
  if (summary.fatal.empty() && std::fflush(out) != 0) {
    summary.fatal = std::string("cannot write the output: ") + std::strerror(errno);
  }
  return summary;
}

}  // namespace qxencode
