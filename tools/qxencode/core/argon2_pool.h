// Argon2id in worker processes of our own. libsodium maps the memory of each
// hash (19 MiB at the defaults) and unmaps it after; among the threads of one
// process every unmapping stalls the others (the address space's lock, TLB
// shootdowns), and fifteen threads hash barely twice as fast as one. Worker
// processes share no address space, so they do not stall each other.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/argon2.h"

namespace qxencode {

class Argon2Pool {
 public:
  Argon2Pool() = default;
  ~Argon2Pool();  // the connections close, and each process ends
  Argon2Pool(const Argon2Pool&) = delete;
  Argon2Pool& operator=(const Argon2Pool&) = delete;

  // Forks n processes. Call it before any other thread starts, and before
  // keys are loaded: a process gets a copy of the memory at this moment.
  // totalKib bounds the memory of the hashes and checks running at once,
  // whatever their number: a request that would pass it waits (one alone
  // always runs).
  bool Start(unsigned n, std::uint64_t totalKib, std::string& error);

  // Work comes through Argon2Hash, Argon2Verify and Argon2Prove given the
  // pool (argon2.h): any number of threads may call at once, each waits for
  // a free process. A worker process lost (killed, as when memory runs out,
  // or its connection failed) fails the run, not the value: that call, and
  // every one after it, is Fatal.

 private:
  friend Result Argon2Hash(const Argon2Params& params, const Argon2Pool* pool, const char* password,
                           std::size_t n, std::string& out);
  friend Result Argon2Verify(const char* stored, std::size_t storedLength,
                             const Argon2Limits& limits, const Argon2Pool* pool,
                             const char* password, std::size_t n);
  // The two requests a worker serves; cost is what the string names.
  Result Hash(const Argon2Params& params, const char* password, std::size_t n,
              std::string& out) const;
  Result Verify(const char* stored, std::size_t storedLength, const Argon2Params& cost,
                const char* password, std::size_t n) const;
  Result Call(char op, const Argon2Params& params, const char* first, std::size_t firstLength,
              const char* second, std::size_t secondLength, std::string& reply) const;
  int Acquire(std::uint32_t costKib, std::string& lost) const;
  void Give(int fd, std::uint32_t costKib, bool failed, const std::string& lost) const;

  struct Worker {
    int fd = -1;
    pid_t pid = -1;
    mutable bool reaped = false;  // waited for once its connection failed
  };
  std::vector<Worker> workers_;
  mutable std::mutex mutex_;
  mutable std::condition_variable freed_;
  mutable std::vector<int> idle_;  // connections not in use
  mutable std::size_t live_ = 0;   // connections that have not failed
  mutable std::string lost_;       // why the run failed, once a worker is lost
  std::uint64_t totalKib_ = kArgon2DefaultTotalKib;
  mutable std::uint64_t inUseKib_ = 0;  // of the requests being served
};

}  // namespace qxencode
