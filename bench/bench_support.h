// What the benchmark programs share: the clock they read and the median
// they report.
#pragma once

#include <time.h>

#include <algorithm>
#include <vector>

// The thread's CPU time: on a shared machine it counts only this work, not
// the time other processes took the processor away.
inline double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
