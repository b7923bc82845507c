// The best and the median of a benchmark's rounds, and CPU clocks.
#pragma once

#include <time.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace skylark::bench {

inline double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// CPU seconds of the calling thread or of the whole process: what the work cost, apart from the
// time other programs on a shared machine take from it.
inline double cpuClockSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
inline double processCpuSeconds() { return cpuClockSeconds(CLOCK_PROCESS_CPUTIME_ID); }
inline double threadCpuSeconds() { return cpuClockSeconds(CLOCK_THREAD_CPUTIME_ID); }

// The least thread CPU time of `rounds` runs of `work`.
inline double bestThreadSeconds(int rounds, const std::function<void()>& work) {
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) {
    const double start = threadCpuSeconds();
    work();
    t.push_back(threadCpuSeconds() - start);
  }
  return best(t);
}

}  // namespace skylark::bench
