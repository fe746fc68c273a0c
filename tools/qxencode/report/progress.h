// The progress line on standard error: rows done, rows per second and, when
// the input's size is known, the time left. Messages said meanwhile (Say)
// take its place and it is drawn again after them. The command decides
// whether to show it: never where it would mix with what is typed or
// written on the same terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace qxencode {

// "1,234,567": a count with its thousands grouped.
std::string Grouped(std::uint64_t n);

class Progress {
 public:
  // totalBytes 0: the size is not known (a pipe), no time left is shown.
  // totalIsRows: the total is a count of rows (a table), shown as "N of T rows".
  Progress(bool show, std::uint64_t totalBytes, bool totalIsRows = false);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(std::uint64_t rows, std::uint64_t bytes);
  // Replaces the line with the run's figures; nothing is drawn after this.
  void Finish();

  // "1,234 rows, 5,678 rows/s, 0:42 left" (public for its tests).
  static std::string Line(std::uint64_t rows, double seconds, std::uint64_t bytes,
                          std::uint64_t totalBytes, bool totalIsRows = false);

 private:
  void Loop();

  bool show_;
  std::uint64_t totalBytes_;
  bool totalIsRows_;
  std::chrono::steady_clock::time_point start_;
  std::atomic<std::uint64_t> rows_{0};
  std::atomic<std::uint64_t> bytes_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool drawn_ = false;  // once drawn, the run ends with its figures
  std::thread thread_;
};

}  // namespace qxencode
