// A parallel map in input order: items put in by one thread are mapped on
// worker threads, in any order, and taken out by one thread in the order
// they were put in. The items in flight are bounded in number and in bytes
// (their footprint, output included), whatever the number of workers; the
// stream pipeline, the migration and verify all run on it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace qxencode {

// Local is each worker's own state (its scratch buffers), made once per
// worker and handed to every call of the map on that worker.
template <typename Item, typename Local>
class OrderedMap {
 public:
  struct Limits {
    std::size_t items = SIZE_MAX;
    std::size_t bytes = SIZE_MAX;  // of the footprints; one item always fits
  };
  using Map = std::function<void(Item&, Local&)>;
  using Footprint = std::function<std::size_t(const Item&)>;

  OrderedMap(unsigned jobs, Limits limits, Map map, Footprint footprint)
      : jobs_(jobs), limits_(limits), map_(std::move(map)), footprint_(std::move(footprint)) {}
  ~OrderedMap() {
    Stop();
    for (std::thread& t : workers_) t.join();
  }
  OrderedMap(const OrderedMap&) = delete;
  OrderedMap& operator=(const OrderedMap&) = delete;

  // Starts the workers; returns how many could be, with why when fewer.
  unsigned Start(std::string& why) {
    try {
      workers_.reserve(jobs_);
      for (unsigned i = 0; i < jobs_; ++i) workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error& e) {
      why = e.what();
    } catch (const std::bad_alloc&) {
      why = "out of memory";
    }
    return static_cast<unsigned>(workers_.size());
  }

  // Blocks while the items in flight are at a limit; false once stopped.
  bool Put(std::unique_ptr<Item> item) {
    const std::size_t size = footprint_(*item);
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] {
      return stop_ || slots_.empty() || (slots_.size() < limits_.items && bytes_ < limits_.bytes);
    });
    if (stop_) return false;
    bytes_ += size;
    slots_.push_back(Slot{std::move(item), State::Pending, size});
    lock.unlock();
    pending_.notify_one();
    return true;
  }

  // No more items will be put in.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    pending_.notify_all();
    done_.notify_all();
  }

  // The next item in input order once mapped; null at the end or once stopped.
  std::unique_ptr<Item> Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] {
      return stop_ || (!slots_.empty() && slots_.front().state == State::Done) ||
             (closed_ && slots_.empty());
    });
    if (stop_ || slots_.empty()) return nullptr;
    std::unique_ptr<Item> item = std::move(slots_.front().item);
    bytes_ -= slots_.front().size;
    slots_.pop_front();
    --claimed_;
    lock.unlock();
    room_.notify_one();
    return item;
  }

  // Bytes the taker holds on to count against the bytes limit (negative to
  // give them back).
  void Hold(std::ptrdiff_t bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_ = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(bytes_) + bytes);
    }
    if (bytes < 0) room_.notify_all();
  }

  // Nothing more is mapped or handed out; items in flight are dropped.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    pending_.notify_all();
    done_.notify_all();
  }

  bool Stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
  }

  // Why the map stopped itself: a worker ran out of memory.
  bool OutOfMemory() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outOfMemory_;
  }

 private:
  enum class State { Pending, Working, Done };
  struct Slot {
    std::unique_ptr<Item> item;
    State state = State::Pending;
    std::size_t size = 0;  // counted in bytes_
  };

  void Work() {
    Local local;
    for (;;) {
      Item* item = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        pending_.wait(lock, [this] { return stop_ || claimed_ < slots_.size() || closed_; });
        if (stop_ || claimed_ == slots_.size()) return;
        Slot& slot = slots_[claimed_++];
        slot.state = State::Working;
        item = slot.item.get();
      }
      // A slot is taken out only once Done, so item stays valid; indices
      // move as slots are taken, hence the search by address below.
      try {
        map_(*item, local);
      } catch (const std::bad_alloc&) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          outOfMemory_ = true;
        }
        Stop();
        return;
      }
      const std::size_t size = footprint_(*item);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Slot& slot : slots_) {
          if (slot.item.get() != item) continue;
          slot.state = State::Done;
          bytes_ = bytes_ - slot.size + size;
          slot.size = size;
          break;
        }
      }
      done_.notify_one();
    }
  }

  const unsigned jobs_;
  const Limits limits_;
  const Map map_;
  const Footprint footprint_;
  std::vector<std::thread> workers_;

  mutable std::mutex mutex_;
  std::condition_variable pending_;  // workers wait for an item
  std::condition_variable done_;     // the taker waits for the first item
  std::condition_variable room_;     // the putter waits for room
  std::deque<Slot> slots_;           // in input order
  std::size_t claimed_ = 0;          // slots_[0, claimed_) are Working or Done
  std::size_t bytes_ = 0;
  bool closed_ = false;
  bool stop_ = false;
  bool outOfMemory_ = false;
};

}  // namespace qxencode
