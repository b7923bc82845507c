// The process's resident memory as the kernel counts it: now, and at its peak since the last
// reset, for the tests and benchmarks that bound what one large answer costs.
#pragma once

#include <unistd.h>

#include <QtGlobal>

#include <fstream>
#include <string>

namespace skylark::testing {

inline qint64 residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return qint64(resident) * sysconf(_SC_PAGESIZE);
}

inline qint64 peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      qint64 kb = 0;
      status >> kb;
      return kb * 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return -1;
}

// The peak starts again from the memory resident now; false where the kernel does not allow it.
inline bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return bool(clear);
}

}  // namespace skylark::testing
