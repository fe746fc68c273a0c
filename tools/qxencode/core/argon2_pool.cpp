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
  std::string reply, why;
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
    why.clear();
    bool ok = false;
    if (h.op == 'H') {
      const Argon2Params params{h.memoryKib, h.time, 1};
      ok = Argon2Hash(params, nullptr, first.data(), first.size(), reply, why);
    } else {
      ok = Argon2Verify(first.data(), first.size(), nullptr, second.data(), second.size(), why);
    }
    Wipe(first.data(), first.size());
    Wipe(second.data(), second.size());
    if (!SendReply(fd, ok, ok ? reply : why)) _exit(1);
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

bool Argon2Pool::Start(unsigned n, std::string& error) {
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

bool Argon2Pool::Lost(std::string& why) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lost_.empty()) return false;
  why = lost_;
  return true;
}

bool Argon2Pool::Call(char op, const Argon2Params& params, const char* first,
                      std::size_t firstLength, const char* second, std::size_t secondLength,
                      std::string& reply, std::string& why) const {
  int fd = -1;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [this] { return !idle_.empty() || live_ == 0 || !lost_.empty(); });
    // Once one is lost the run fails: no more work is handed out.
    if (lost_.empty() && idle_.empty()) lost_ = "no Argon2id worker process is running";
    if (!lost_.empty()) {
      why = lost_;
      return false;
    }
    fd = idle_.back();
    idle_.pop_back();
  }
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
  if (!ok) {
    // A connection that failed is not handed out again. A worker still
    // running (a garbled reply) ends once its connection is shut.
    shutdown(fd, SHUT_RDWR);
    std::string how = "its connection failed";
    for (const Worker& w : workers_) {
      if (w.fd != fd) continue;
      how = HowItEnded(w.pid);
      w.reaped = true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --live_;
    if (lost_.empty())
      lost_ = "an Argon2id worker process was lost (" + how + "); the run is stopped";
    why = lost_;
  } else {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(fd);
  }
  freed_.notify_all();
  if (!ok) return false;
  if (replyHead[0] != 1) {
    why = text;
    return false;
  }
  reply = text;
  return true;
}

bool Argon2Pool::Hash(const Argon2Params& params, const char* password, std::size_t n,
                      std::string& out, std::string& why) const {
  std::string text;
  if (!Call('H', params, password, n, nullptr, 0, text, why)) return false;
  out.append(text);
  return true;
}

bool Argon2Pool::Verify(const char* stored, std::size_t storedLength, const char* password,
                        std::size_t n, std::string& why) const {
  std::string unused;
  return Call('V', Argon2Params{}, stored, storedLength, password, n, unused, why);
}

}  // namespace qxencode
