// SPDX-License-Identifier: MIT
#include "tools/xm_list.h"

#include <cerrno>
#include <cstdlib>
#include <random>

std::vector<size_t> play_order(size_t count, bool shuffle, uint64_t seed) {
  std::vector<size_t> order(count);
  for (size_t k = 0; k < count; ++k) order[k] = k;
  if (!shuffle) return order;
  std::mt19937_64 random(seed);
  // A draw from 0..n-1 without the bias of a plain remainder: values past the last whole
  // multiple of n are drawn again.
  const auto below = [&](uint64_t n) {
    const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    uint64_t v;
    do v = random();
    while (v >= limit);
    return v % n;
  };
  for (size_t k = count; k > 1; --k) std::swap(order[k - 1], order[static_cast<size_t>(below(k))]);
  return order;
}

std::optional<uint64_t> shuffle_seed(const std::string& text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != 0) return std::nullopt;
  return static_cast<uint64_t>(v);
}

void PlayList::previous() {
  size_t back = at_;
  while (back > 0 && failed_[order_[back - 1]]) --back;
  if (back > 0) at_ = back - 1;
  step_ = -1;
}

void PlayList::fail() {
  failed_[file()] = true;
  if (step_ < 0 && at_ == 0) step_ = 1;  // nothing before it: on to the next
  at_ = step_ > 0 ? at_ + 1 : at_ - 1;
}
