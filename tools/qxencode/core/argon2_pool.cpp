#include "core/argon2_pool.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/secret.h"

namespace qxencode {

namespace {

// A request: the operation, m and t, the lengths of two byte runs, then the
// runs: 'H' the password; 'V' the stored string and the password. A reply:
// 1 or 0, a length, then the new string or the reason.
struct Header {
  char op;
  std::uint32_t memoryKib, time;
  std::uint64_t first, second;
};
constexpr std::size_t kHeaderBytes = 1 + 4 + 4 + 8 + 8;
constexpr std::size_t kReplyHeaderBytes = 1 + 8;
// Far above any password or string; stops a garbled length.
constexpr std::uint64_t kLongest = std::uint64_t{1} << 30;

bool WriteAll(int fd, const void* p, std::size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t w = send(fd, c, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    c += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// False at the end of the stream or on an error.
bool ReadAll(int fd, void* p, std::size_t n) {
  char* c = static_cast<char*>(p);
  while (n > 0) {
    const ssize_t r = recv(fd, c, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    c += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool ReadRun(int fd, std::uint64_t n, SecretBytes& out) {
  if (n > kLongest) return false;
  out.assign(static_cast<std::size_t>(n), '\0');
  return n == 0 || ReadAll(fd, out.data(), out.size());
}

bool SendReply(int fd, bool ok, const std::string& text) {
  char head[kReplyHeaderBytes];
  head[0] = ok ? 1 : 0;
  const std::uint64_t n = text.size();
  std::memcpy(head + 1, &n, 8);
  return WriteAll(fd, head, sizeof head) && WriteAll(fd, text.data(), text.size());
}

// A worker process: requests until the connection closes. It leaves by
// _exit, so that nothing of the parent's (buffered output, destructors) runs.
[[noreturn]] void Serve(int fd) {
  SecretBytes first, second;
  std::string reply;
  for (;;) {
    char raw[kHeaderBytes];
    if (!ReadAll(fd, raw, sizeof raw)) _exit(0);
    Header h{};
    h.op = raw[0];
    std::memcpy(&h.memoryKib, raw + 1, 4);
    std::memcpy(&h.time, raw + 5, 4);
    std::memcpy(&h.first, raw + 9, 8);
    std::memcpy(&h.second, raw + 17, 8);
    if (!ReadRun(fd, h.first, first) || !ReadRun(fd, h.second, second)) _exit(1);
    reply.clear();
    Result r = Result::Ok();
    if (h.op == 'H') {
      r = Argon2Hash(Argon2Params{h.memoryKib, h.time, 1}, nullptr, first.data(), first.size(),
                     reply);
    } else {
      // The parent checked the string's cost against the limits.
      r = Argon2Verify(first.data(), first.size(), Argon2Limits{h.memoryKib, h.time}, nullptr,
                       second.data(), second.size());
    }
    const bool ok = r.ok();
    if (!ok) reply = r.reason();
    Wipe(first.data(), first.size());
    Wipe(second.data(), second.size());
    if (!SendReply(fd, ok, reply)) _exit(1);
  }
}

// The environment as the process started holds the value of a key variable,
// which the parent wipes only once it reads the key, after the fork: the
// worker wipes its own copy, readable in /proc/PID/environ for the whole run.
// Nothing in the worker reads the environment.
void WipeEnvironment() {
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) Wipe(*e, std::strlen(*e));
  clearenv();
}

// How a worker ended, said in the message that fails the run.
std::string HowItEnded(pid_t pid) {
  int status = 0;
  pid_t r = 0;
  while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (r != pid) return "its connection failed";
  if (WIFSIGNALED(status)) {
    return "killed by signal " + std::to_string(WTERMSIG(status)) +
           (WTERMSIG(status) == SIGKILL ? ", as when memory runs out" : "");
  }
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

bool Argon2Pool::Start(unsigned n, std::uint64_t totalKib, std::string& error) {
  totalKib_ = totalKib;
  for (unsigned i = 0; i < n; ++i) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
      error = std::string("cannot connect an Argon2id worker process: ") + std::strerror(errno);
      return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
      error = std::string("cannot start an Argon2id worker process: ") + std::strerror(errno);
      close(fds[0]);
      close(fds[1]);
      return false;
    }
    if (pid == 0) {
      close(fds[0]);
      for (const Worker& w : workers_) close(w.fd);
      WipeEnvironment();
      Serve(fds[1]);
    }
    close(fds[1]);
    workers_.push_back({fds[0], pid});
    idle_.push_back(fds[0]);
    ++live_;
  }
  return true;
}

Argon2Pool::~Argon2Pool() {
  for (const Worker& w : workers_) close(w.fd);
  for (const Worker& w : workers_) {
    if (w.reaped) continue;
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

int Argon2Pool::Acquire(std::uint32_t costKib, std::string& lost) const {
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [&] {
    return (!idle_.empty() && (inUseKib_ == 0 || inUseKib_ + costKib <= totalKib_)) || live_ == 0 ||
           !lost_.empty();
  });
  // Once one is lost the run fails: no more work is handed out.
  if (lost_.empty() && idle_.empty()) lost_ = "no Argon2id worker process is running";
  if (!lost_.empty()) {
    lost = lost_;
    return -1;
  }
  const int fd = idle_.back();
  idle_.pop_back();
  inUseKib_ += costKib;
  return fd;
}

void Argon2Pool::Give(int fd, std::uint32_t costKib, bool failed, const std::string& how) const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    inUseKib_ -= costKib;
    if (failed) {
      // A connection that failed is not handed out again.
      --live_;
      if (lost_.empty())
        lost_ = "an Argon2id worker process was lost (" + how + "); the run is stopped";
    } else {
      idle_.push_back(fd);
    }
  }
  freed_.notify_all();
}

Result Argon2Pool::Call(char op, const Argon2Params& params, const char* first,
                        std::size_t firstLength, const char* second, std::size_t secondLength,
                        std::string& reply) const {
  std::string lost;
  const int fd = Acquire(params.memoryKib, lost);
  if (fd < 0) return Result::Fatal(lost);
  char head[kHeaderBytes];
  head[0] = op;
  const std::uint64_t a = firstLength, b = secondLength;
  std::memcpy(head + 1, &params.memoryKib, 4);
  std::memcpy(head + 5, &params.time, 4);
  std::memcpy(head + 9, &a, 8);
  std::memcpy(head + 17, &b, 8);
  char replyHead[kReplyHeaderBytes];
  std::uint64_t n = 0;
  bool ok = WriteAll(fd, head, sizeof head) && WriteAll(fd, first, firstLength) &&
            WriteAll(fd, second, secondLength) && ReadAll(fd, replyHead, sizeof replyHead);
  if (ok) {
    std::memcpy(&n, replyHead + 1, 8);
    ok = n <= kLongest;
  }
  std::string text(ok ? static_cast<std::size_t>(n) : 0, '\0');
  ok = ok && (n == 0 || ReadAll(fd, text.data(), text.size()));
  std::string how;
  if (!ok) {
    // A worker still running (a garbled reply) ends once its connection is shut.
    shutdown(fd, SHUT_RDWR);
    how = "its connection failed";
    for (const Worker& w : workers_) {
      if (w.fd != fd) continue;
      how = HowItEnded(w.pid);
      w.reaped = true;
    }
  }
  Give(fd, params.memoryKib, !ok, how);
  if (!ok) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Result::Fatal(lost_);
  }
  if (replyHead[0] != 1) return Result::Refused(text);
  reply = text;
  return Result::Ok();
}

Result Argon2Pool::Hash(const Argon2Params& params, const char* password, std::size_t n,
                        std::string& out) const {
  std::string text;
  const Result r = Call('H', params, password, n, nullptr, 0, text);
  if (r.ok()) out.append(text);
  return r;
}

Result Argon2Pool::Verify(const char* stored, std::size_t storedLength, const Argon2Params& cost,
                          const char* password, std::size_t n) const {
  std::string unused;
  return Call('V', cost, stored, storedLength, password, n, unused);
}

}  // namespace qxencode
