// A progress bar on standard error while a long build reads its input:
// shown only when standard error is a terminal and the input is large
// enough to take a while; nothing at all otherwise.
#pragma once

#include <stdint.h>

namespace mksfx {

// Inputs below this size build in a moment: no bar.
const uint64_t kProgressThreshold = 8u << 20;

class Progress {
 public:
  // total: the bytes of input the build will read once.
  Progress(uint64_t total, bool quiet);
  ~Progress();
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

  void Advance(uint64_t bytes);
  // Clears the bar's line.
  void Finish();

 private:
  void Draw();

  bool shown_;
  uint64_t total_;
  uint64_t done_ = 0;
  uint64_t lastDraw_ = 0;  // milliseconds
  int lastPercent_ = -1;
};

}  // namespace mksfx
