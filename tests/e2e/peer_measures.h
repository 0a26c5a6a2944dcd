// SPDX-License-Identifier: MIT
// What the peer comparisons measure of two renders (left + right, 44100 Hz): 50 ms RMS
// envelopes, their correlation, and the frequency of a steady tone.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace peers {

inline std::vector<double> envelope(const std::vector<double>& s) {
  std::vector<double> e;
  const size_t window = 2205;
  for (size_t at = 0; at + window <= s.size(); at += window) {
    double sum = 0;
    for (size_t k = at; k < at + window; ++k) sum += s[k] * s[k];
    e.push_back(std::sqrt(sum / window));
  }
  return e;
}

inline double energy(const std::vector<double>& e) {
  double sum = 0;
  for (double v : e) sum += v;
  return sum;
}

inline double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  double ma = 0, mb = 0;
  for (size_t k = 0; k < n; ++k) {
    ma += a[k];
    mb += b[k];
  }
  ma /= static_cast<double>(n);
  mb /= static_cast<double>(n);
  double ab = 0, aa = 0, bb = 0;
  for (size_t k = 0; k < n; ++k) {
    ab += (a[k] - ma) * (b[k] - mb);
    aa += (a[k] - ma) * (a[k] - ma);
    bb += (b[k] - mb) * (b[k] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The frequency of a steady tone over [from, to): rising zero crossings, placed between frames.
inline double frequency(const std::vector<double>& s, size_t from, size_t to) {
  double first = -1, last = -1;
  int32_t count = 0;
  for (size_t k = from + 1; k < to && k < s.size(); ++k) {
    if (s[k - 1] < 0 && s[k] >= 0) {
      const double at = static_cast<double>(k - 1) + s[k - 1] / (s[k - 1] - s[k]);
      if (first < 0) first = at;
      last = at;
      ++count;
    }
  }
  return count > 1 ? (count - 1) * 44100.0 / (last - first) : 0;
}

}  // namespace peers
