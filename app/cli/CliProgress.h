#pragma once
// The line on standard error that tells how far a long run has come: the
// count, the rate and, once the total is known, the time left. It is drawn
// only when standard error is a terminal, so pipes and logs get nothing, and
// at most five times a second. Steps may come from any thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace lumaro::cli {

class TCliProgress {
 public:
  // total 0: not known yet (see SetTotal).
  TCliProgress(const char* command, size_t total);
  // Clears the line.
  ~TCliProgress();
  TCliProgress(const TCliProgress&) = delete;
  TCliProgress& operator=(const TCliProgress&) = delete;

  bool Active() const { return Enabled; }
  void SetTotal(size_t total) { Total.store(total, std::memory_order_relaxed); }
  // One more file done.
  void Step();
  // Writes text to standard output, first taking the progress line away when
  // both go to the same terminal, so results never share a line with it.
  void Out(std::string_view text);
  // Takes the line away before some other line goes to standard error; the
  // next step draws it again.
  void Clear();

 private:
  using TClock = std::chrono::steady_clock;
  void DrawLocked(TClock::time_point now);
  void ClearLocked();

  const char* Command;
  bool Enabled;
  bool SharesTerminal;  // standard output is a terminal too
  std::atomic<size_t> Total;
  std::atomic<size_t> Done{0};
  const TClock::time_point Start = TClock::now();
  std::mutex Drawing;
  TClock::time_point LastDraw{};
  bool Drawn = false;
};

// "12/400 files, 85/s, 0:05 left": the progress line's text after seconds.
std::string ProgressText(size_t done, size_t total, double seconds);

}  // namespace lumaro::cli
