// SPDX-License-Identifier: MIT
// quor-xm play's list of files: the order they play in (as given, or shuffled from a seed) and
// the way through it with n, p and files that fail, apart from the player, so that it can be
// checked without a sound device.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The places 0..count-1 in the order they play: as given, or shuffled by seed. The shuffle is
// this code's own (a Fisher-Yates pass over a 64-bit Mersenne twister, each draw unbiased), so a
// seed gives the same order on every platform and with every C++ library.
std::vector<size_t> play_order(size_t count, bool shuffle, uint64_t seed);

// QUOR_XM_SHUFFLE_SEED's value as a seed: a whole number 0..2^64-1 in decimal; nullopt for
// anything else.
std::optional<uint64_t> shuffle_seed(const std::string& text);

// Where the list stands. A file that fails is skipped the way the list was going: on after an
// end or n, back after p (on again when nothing playable is left before it).
class PlayList {
 public:
  explicit PlayList(std::vector<size_t> order) : order_(std::move(order)), failed_(order_.size(), false) {}
  bool done() const { return at_ >= order_.size(); }
  size_t place() const { return at_; }         // in the order, from 0
  size_t file() const { return order_[at_]; }  // the file there, as given
  bool failed() const { return failed_[file()]; }
  // The file played to its end, or n.
  void next() { step_ = 1, ++at_; }
  // p: the file before this one that has not failed; none, this one again.
  void previous();
  // The file here cannot be played: it is marked, and the list moves on the way it was going.
  void fail();

 private:
  std::vector<size_t> order_;
  std::vector<bool> failed_;  // by file
  size_t at_ = 0;
  int32_t step_ = 1;
};
