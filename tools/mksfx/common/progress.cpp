/*
 * Draws the bar on standard error. The constructor decides once whether it shows. Advance adds
 * bytes and redraws only when the whole percent changes and at least kRedrawMs have passed.
 * Finish, also run by the destructor, blanks the line once.
 */
#include "tools/mksfx/common/progress.h"

#include <stdio.h>

#include <chrono>

#include "tools/mksfx/common/portable.h"

namespace mksfx {

namespace {

const int kBarWidth = 30;
const uint64_t kRedrawMs = 100;

uint64_t NowMs() {
  return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Progress::Progress(uint64_t total, bool quiet)
    : shown_(!quiet && total >= kProgressThreshold && IsTerminal(2)), total_(total) {
  if (shown_) Draw();
}

Progress::~Progress() { Finish(); }

void Progress::Advance(uint64_t bytes) {
  if (!shown_) return;
  done_ += bytes;
  uint64_t now = NowMs();
  // shown_ implies total_ is at least kProgressThreshold, so this never divides by zero.
  int percent = (int)(done_ * 100 / total_);
  if (percent != lastPercent_ && now - lastDraw_ >= kRedrawMs) Draw();
}

void Progress::Draw() {
  // Clamped so the bar never passes 100% when more bytes arrive than were announced.
  uint64_t done = done_ < total_ ? done_ : total_;
  int percent = (int)(done * 100 / total_);
  int filled = (int)(done * kBarWidth / total_);
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = 0;
  fprintf(stderr, "\rmksfx: [%s] %3d%%  %.1f of %.1f MiB", bar, percent, done / 1048576.0,
          total_ / 1048576.0);
  fflush(stderr);
  lastPercent_ = percent;
  lastDraw_ = NowMs();
}

void Progress::Finish() {
  if (!shown_) return;
  shown_ = false;
  fprintf(stderr, "\r%*s\r", 70, "");
  fflush(stderr);
}

}  // namespace mksfx
