// The best and the median of a benchmark's rounds.
#pragma once

#include <algorithm>
#include <vector>

namespace skylark::bench {

inline double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace skylark::bench
