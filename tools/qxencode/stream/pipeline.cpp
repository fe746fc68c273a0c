#include "stream/pipeline.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "report/messages.h"
#include "report/output.h"
#include "work/ordered_map.h"

namespace qxencode {

namespace {

// Keyed-method conversions cost microseconds; a few batches per worker keep
// all of them busy while the reader and the writer work ahead and behind.
constexpr std::size_t kSlotsPerWorker = 4;

// The memory of the batches read ahead and not yet written, their outputs
// included, whatever the number of workers: some 27 MB of input converted
// into Base64, in batches of up to 1 MB.
constexpr std::size_t kReadAheadBytes = std::size_t{64} << 20;

// Failures shown one by one with keepGoing; the count covers them all.
constexpr std::uint64_t kShownFailures = 100;

std::size_t Footprint(const Batch& b) {
  return b.data.capacity() + b.output.capacity() + b.fields.capacity() * sizeof(FieldRef) +
         b.records.capacity() * sizeof(Record) + b.recordEnds.capacity() * sizeof(std::size_t);
}

// Workers allocate the outputs and the writer releases them. With an arena
// per thread, as glibc gives up to 8 per core, what is released stays in
// arenas that seldom reuse it, and a run with many more workers than cores
// grows with its input (550 MB over 120 MB with 1024 workers). One arena per
// core keeps it bounded, and is what a run with a worker per core has anyway.
int MallocArenas() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min(cores, 64u));
}

using BatchMap = OrderedMap<Batch, Scratch>;

class Pipeline {
 public:
  Pipeline(Reader& reader, const ProcessSettings& settings, unsigned jobs, int fd,
           Progress& progress)
      : reader_(reader),
        settings_(settings),
        jobs_(jobs),
        fd_(fd),
        progress_(progress),
        map_(
            jobs, {kSlotsPerWorker * jobs + 2, kReadAheadBytes},
            [this](Batch& batch, Scratch& scratch) {
              ProcessBatch(settings_, batch, scratch);
              Release(scratch);
            },
            Footprint) {}

  RunSummary Run() {
    // The writer first: workers that start take what is left to start.
    std::thread writer;
    try {
      writer = std::thread([this] { Write(); });
    } catch (const std::system_error&) {
      summary_.fatal = "cannot start the threads of the run";
      return summary_;
    }
    std::string why;
    const unsigned started = map_.Start(why);
    if (started == 0) {
      map_.Stop();
      writer.join();
      summary_.fatal = "cannot start the threads of the run";
      return summary_;
    }
    if (started < jobs_) {
      Say(std::to_string(started) + " of " + std::to_string(jobs_) + " workers could be started (" +
          why + "); going on with those");
    }
    Read();
    map_.Close();
    writer.join();
    if (map_.OutOfMemory() || outOfMemory_) summary_.fatal = "out of memory";
    return summary_;
  }

 private:
  void Read() {
    try {
      bool headerFound = false;
      while (std::unique_ptr<Batch> batch = reader_.Next()) {
        if (settings_.header) MarkHeader(*batch, headerFound);
        const bool last = !batch->fatal.empty();
        if (!map_.Put(std::move(batch)) || last) break;
      }
    } catch (const std::bad_alloc&) {
      outOfMemory_ = true;
      map_.Stop();
    }
  }

  void Write() {
    try {
      while (std::unique_ptr<Batch> batch = map_.Take()) {
        if (!batch->lost.empty()) {
          summary_.fatal = batch->lost;  // its values were not refused: nothing is written
          Stop();
          break;
        }
        Take(std::move(batch));
        if (stopped_) break;
      }
      // The end of the input: what is held is all the evidence there is.
      if (!held_.empty() && !map_.Stopped()) WriteHeld();
    } catch (const std::bad_alloc&) {
      outOfMemory_ = true;
      Stop();
    }
    while (!held_.empty()) DropFirstHeld();
  }

  // Where the plaintexts are judged, a batch is judged with the latest
  // others before it is written, and the first ones are held back until
  // there is enough to judge on: the end of the input, or of the run at a
  // failure, or as much as the read-ahead may hold, if that comes first.
  void Take(std::unique_ptr<Batch> batch) {
    if (!settings_.conversion.ChecksText()) {
      Emit(*batch);
      return;
    }
    const bool last = !batch->fatal.empty() || (!settings_.keepGoing && !batch->failures.empty());
    window_.Add(batch->text);
    const std::size_t footprint = Footprint(*batch);
    held_.push_back(Held{std::move(batch), footprint});
    heldBytes_ += footprint;
    heldRecords_ += held_.back().batch->records.size();
    map_.Hold(static_cast<std::ptrdiff_t>(footprint));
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
    map_.Hold(-static_cast<std::ptrdiff_t>(held_.front().footprint));
    held_.pop_front();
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
        Say(f.message);
        stop = true;
        break;
      }
      if (summary_.failures <= kShownFailures) Say(f.message);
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
    map_.Stop();
  }

  Reader& reader_;
  const ProcessSettings& settings_;
  const unsigned jobs_;
  const int fd_;
  Progress& progress_;
  BatchMap map_;
  std::atomic<bool> outOfMemory_{false};  // set by the reader or the writer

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

RunSummary RunPipeline(Reader& reader, const ProcessSettings& settings, unsigned jobs, int outFd,
                       Progress& progress) {
  mallopt(M_ARENA_MAX, MallocArenas());
  Pipeline pipeline(reader, settings, jobs, outFd, progress);
  return pipeline.Run();
}

}  // namespace qxencode
