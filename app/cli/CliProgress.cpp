/*
 * Keeps a one-line progress display that worker threads can advance. The counts are atomics, so a
 * step is counted even when nothing is drawn, while the mutex Drawing guards the terminal line
 * together with Drawn and LastDraw. DrawLocked and ClearLocked rely on their caller holding that
 * mutex.
 */
#include "app/cli/CliProgress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace lumaro::cli {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

// "0:05", "12:40", "1:02:03".
std::string DurationText(double seconds) {
  // Rounded before it is split, so 59.6 seconds reads "1:00" and not "0:60".
  const long long s = std::llround(seconds);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

}  // namespace

std::string ProgressText(size_t done, size_t total, double seconds) {
  std::string text = std::to_string(done);
  // A total that the count has overtaken is left out, as is an unknown one (0).
  if (total >= done && total > 0) text += "/" + std::to_string(total);
  text += (total > 0 ? total : done) == 1 ? " file" : " files";
  // Both conditions keep the divisions sound: rate is never zero below. For 12 of 400 files after
  // 0.15 s the rate is 80/s, and 388 / 80 = 4.85 gives "0:05 left".
  if (seconds > 0.1 && done > 0) {
    const double rate = double(done) / seconds;
    text += ", " + std::to_string(std::llround(rate)) + "/s";
    if (total > done) text += ", " + DurationText(double(total - done) / rate) + " left";
  }
  return text;
}

TCliProgress::TCliProgress(const char* command, size_t total)
    : Command(command),
      Enabled(::isatty(STDERR_FILENO) == 1),
      SharesTerminal(Enabled && ::isatty(STDOUT_FILENO) == 1),
      Total(total) {}

TCliProgress::~TCliProgress() {
  if (!Enabled) return;
  std::lock_guard lock(Drawing);
  ClearLocked();
}

void TCliProgress::Step() {
  Done.fetch_add(1, std::memory_order_relaxed);
  if (!Enabled) return;
  const TClock::time_point now = TClock::now();
  // Only tries the lock, so a worker never waits for the terminal. Drawn is tested first, so a
  // cleared line comes back at the next step without the 200 ms wait.
  std::unique_lock lock(Drawing, std::try_to_lock);
  // Another thread drawing meanwhile shows nearly the same count.
  if (!lock.owns_lock() || (Drawn && now - LastDraw < kRedrawEvery)) return;
  DrawLocked(now);
}

void TCliProgress::Out(std::string_view text) {
  if (SharesTerminal) {
    std::lock_guard lock(Drawing);
    ClearLocked();
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed while the lock is held, so the text is out before another thread can redraw the
    // line.
    std::fflush(stdout);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void TCliProgress::Clear() {
  if (!Enabled) return;
  std::lock_guard lock(Drawing);
  ClearLocked();
}

void TCliProgress::DrawLocked(TClock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - Start).count();
  const std::string text = ProgressText(Done.load(std::memory_order_relaxed),
                                        Total.load(std::memory_order_relaxed), seconds);
  // Back to the line's start, the text, and the rest of the old line erased.
  std::fprintf(stderr, "\rlumaro-cli %s: %s\x1b[K", Command, text.c_str());
  std::fflush(stderr);
  LastDraw = now;
  Drawn = true;
}

void TCliProgress::ClearLocked() {
  if (!Drawn) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  Drawn = false;
}

}  // namespace lumaro::cli
