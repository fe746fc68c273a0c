#include "report/progress.h"

#include <cstdio>
#include <system_error>

#include "report/messages.h"

namespace qxencode {

std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

namespace {

constexpr auto kInterval = std::chrono::milliseconds(250);

std::string Duration(double seconds) {
  const auto s = static_cast<std::uint64_t>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(
        text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
        static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                  static_cast<unsigned long long>(s % 60));
  }
  return text;
}

}  // namespace

Progress::Progress(bool show, std::uint64_t totalBytes, bool totalIsRows)
    : show_(show),
      totalBytes_(totalBytes),
      totalIsRows_(totalIsRows),
      start_(std::chrono::steady_clock::now()) {
  if (!show_) return;
  try {
    thread_ = std::thread([this] { Loop(); });
  } catch (const std::system_error&) {
    show_ = false;  // without a thread to spare, the run goes on without the line
  }
}

Progress::~Progress() { Finish(); }

void Progress::Update(std::uint64_t rows, std::uint64_t bytes) {
  rows_.store(rows, std::memory_order_relaxed);
  bytes_.store(bytes, std::memory_order_relaxed);
}

std::string Progress::Line(std::uint64_t rows, double seconds, std::uint64_t bytes,
                           std::uint64_t totalBytes, bool totalIsRows) {
  std::string line = Grouped(rows) + (totalIsRows ? " of " + Grouped(totalBytes) : "") + " rows";
  if (seconds > 0) {
    line +=
        ", " + Grouped(static_cast<std::uint64_t>(static_cast<double>(rows) / seconds)) + " rows/s";
  }
  if (totalBytes > 0 && bytes > 0 && seconds > 0) {
    const double left = seconds * static_cast<double>(totalBytes > bytes ? totalBytes - bytes : 0) /
                        static_cast<double>(bytes);
    line += ", " + Duration(left) + " left";
  }
  return line;
}

void Progress::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (wake_.wait_for(lock, kInterval, [this] { return stop_; })) break;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    DrawProgressLine(Line(rows_.load(std::memory_order_relaxed), seconds,
                          bytes_.load(std::memory_order_relaxed), totalBytes_, totalIsRows_),
                     false);
    drawn_ = true;
  }
}

void Progress::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (!drawn_) return;
  // A run long enough to show progress ends with its figures.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const std::uint64_t rows = rows_.load(std::memory_order_relaxed);
  DrawProgressLine(Grouped(rows) + " rows in " + Duration(seconds) + ", " +
                       Grouped(static_cast<std::uint64_t>(static_cast<double>(rows) / seconds)) +
                       " rows/s",
                   true);
}

}  // namespace qxencode
