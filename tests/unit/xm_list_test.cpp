// SPDX-License-Identifier: MIT
// quor-xm play's list: the shuffle, a permutation that a seed repeats and that gives every order
// as often as any other; the seed as QUOR_XM_SHUFFLE_SEED gives it; and n, p and files that fail,
// in the shuffled order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tools/xm_list.h"

namespace {
TEST(PlayOrder, AsGivenOrAPermutationTheSeedRepeats) {
  EXPECT_EQ(play_order(4, false, 7), (std::vector<size_t>{0, 1, 2, 3}));
  EXPECT_TRUE(play_order(0, true, 7).empty());
  EXPECT_EQ(play_order(1, true, 7), (std::vector<size_t>{0}));
  for (size_t count = 2; count < 40; count += 3) {
    for (uint64_t seed : {uint64_t{0}, uint64_t{1}, uint64_t{42}, UINT64_MAX}) {
      std::vector<size_t> order = play_order(count, true, seed);
      EXPECT_EQ(order, play_order(count, true, seed));
      std::sort(order.begin(), order.end());
      EXPECT_EQ(order, play_order(count, false, seed)) << count << " files, seed " << seed;
    }
  }
}

TEST(PlayOrder, EveryOrderAsLikelyAsAnother) {
  // Three files over 6000 seeds: each of the six orders about 1000 times (a standard deviation
  // of 29); the order as given no more often than the others.
  std::map<std::vector<size_t>, int> seen;
  for (uint64_t seed = 0; seed < 6000; ++seed) ++seen[play_order(3, true, seed)];
  EXPECT_EQ(seen.size(), 6u);
  for (const auto& [order, times] : seen) {
    EXPECT_GT(times, 850) << order[0] << order[1] << order[2];
    EXPECT_LT(times, 1150) << order[0] << order[1] << order[2];
  }
  // Ten files: each lands in each place about a tenth of the time.
  std::vector<std::vector<int>> places(10, std::vector<int>(10, 0));
  for (uint64_t seed = 0; seed < 10000; ++seed) {
    const std::vector<size_t> order = play_order(10, true, seed);
    for (size_t place = 0; place < 10; ++place) ++places[order[place]][place];
  }
  for (size_t file = 0; file < 10; ++file)
    for (size_t place = 0; place < 10; ++place) {
      EXPECT_GT(places[file][place], 850) << "file " << file << " place " << place;
      EXPECT_LT(places[file][place], 1150) << "file " << file << " place " << place;
    }
}

TEST(PlayOrder, TheSeedAsTheVariableGivesIt) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t seed;
  };
  const Case cases[] = {{"0", true, 0},
                        {"42", true, 42},
                        {"18446744073709551615", true, UINT64_MAX},
                        {"18446744073709551616", false, 0},
                        {"", false, 0},
                        {"-1", false, 0},
                        {"+1", false, 0},
                        {" 1", false, 0},
                        {"1 ", false, 0},
                        {"0x10", false, 0},
                        {"1.5", false, 0},
                        {"123456789012345678901", false, 0}};
  for (const Case& c : cases) {
    const std::optional<uint64_t> seed = shuffle_seed(c.text);
    EXPECT_EQ(seed.has_value(), c.ok) << "'" << c.text << "'";
    if (seed) {
      EXPECT_EQ(*seed, c.seed) << c.text;
    }
  }
}

// The files visited, by their numbers as given, as a list is walked with the moves given: 'e' a
// file ends (or n), 'p' p; a file in `bad` fails whenever it is reached.
std::vector<size_t> walk(const std::vector<size_t>& order, const std::vector<size_t>& bad, const std::string& moves) {
  PlayList list(order);
  std::vector<size_t> played;
  size_t move = 0;
  while (!list.done() && played.size() < 50) {
    if (list.failed()) {
      list.fail();
      continue;
    }
    if (std::find(bad.begin(), bad.end(), list.file()) != bad.end()) {
      list.fail();
      continue;
    }
    played.push_back(list.file());
    if (move == moves.size()) break;
    if (moves[move++] == 'p') {
      list.previous();
    } else {
      list.next();
    }
  }
  return played;
}

TEST(PlayList, NextAndPreviousSkipTheFilesThatFail) {
  struct Case {
    std::vector<size_t> order, bad;
    const char* moves;
    std::vector<size_t> played;
  };
  const Case cases[] = {
      // A shuffled order is walked in that order.
      {{2, 0, 3, 1}, {}, "eee", {2, 0, 3, 1}},
      // On past a failed file, and back past it with p.
      {{2, 0, 3, 1}, {0}, "epee", {2, 3, 2, 3, 1}},
      // Several in a row, both ways; p on the first plays it again.
      {{3, 1, 0, 2}, {1, 0}, "ppepe", {3, 3, 3, 2, 3, 2}},
      // p where everything before has failed: the same file again.
      {{1, 0, 2}, {1, 0}, "pe", {2, 2}},
      // Back twice from past a failed file.
      {{0, 1, 2, 3}, {2}, "eepp", {0, 1, 3, 1, 0}},
      // The last fails: the list ends.
      {{0, 1, 2}, {2}, "ee", {0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(walk(c.order, c.bad, c.moves), c.played) << c.moves;
}
}  // namespace
