// The benchmark process's resident memory, now and at its peak while some work runs.
#pragma once

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace skylark::bench {

inline double residentMb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    std::getline(status, key);
  }
  return 0;
}

// Peak resident memory while `work` runs, sampled every 20 ms.
inline double peakResidentDuring(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::atomic<double> peak{residentMb()};
  std::thread sampler([&] {
    while (!done.load()) {
      const double r = residentMb();
      if (r > peak.load()) peak.store(r);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  work();
  done.store(true);
  sampler.join();
  return peak.load();
}

}  // namespace skylark::bench
