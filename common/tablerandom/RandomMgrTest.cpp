/*
 * Checks weighted draws against expected frequencies, and what comes back when rows run out or a
 * group is empty, on one small table. The draws share the global generator, so the statistical
 * tests seed it first and see the same numbers on each run. Cases whose result does not depend on
 * chance, such as a group with one drawable row, need no seed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "common/tablerandom/RandomMgr.h"

using namespace Common::TableRandom;

namespace {

const std::vector<RandomRow> kRows = {
    {1, 1, 1, false}, {2, 1, 2, false}, {3, 1, 7, false},  // group 1: 0.1, 0.2, 0.7
    {4, 2, 5, false}, {5, 2, 0, false},                    // group 2: one drawable row
    {6, 3, 0, false},                                      // group 3: nothing drawable
    {7, 4, 3, true},  {8, 4, 1, false},                    // group 4: one special row
};

std::map<int, double> Frequencies(int group, int draws, bool special = false) {
  std::map<int, double> seen;
  for (int i = 0; i < draws; ++i) {
    auto key = RandomMgr::Instance().Range(kRows, group, {}, special);
    // A draw without a key adds nothing, so the shares sum to 1 only if all draws succeed.
    if (key) seen[*key] += 1.0 / draws;
  }
  return seen;
}

}  // namespace

TEST(RandomMgr, single_draws_follow_the_weights) {
  GameRandom::Instance().Seed(7);
  struct Case {
    int group;
    bool special;
    std::map<int, double> expected;
  };
  // Group -1 draws from the whole table: 1 + 2 + 7 + 5 + 1 = 16, with the special row and the
  // weight-0 rows left out.
  const Case cases[] = {
      {1, false, {{1, 0.1}, {2, 0.2}, {3, 0.7}}},
      {2, false, {{4, 1.0}}},
      {4, false, {{8, 1.0}}},
      {4, true, {{7, 0.75}, {8, 0.25}}},
      {-1, false, {{1, 1 / 16.0}, {2, 2 / 16.0}, {3, 7 / 16.0}, {4, 5 / 16.0}, {8, 1 / 16.0}}},
  };
  for (const Case& c : cases) {
    const auto seen = Frequencies(c.group, 40000, c.special);
    // The size check catches a key that must not be drawn at all, which the loop below would not
    // visit.
    ASSERT_EQ(seen.size(), c.expected.size()) << "group " << c.group;
    // At 40000 draws the standard deviation of a share is at most 0.0025, so 0.012 leaves room for
    // more than four of them.
    for (const auto& [key, p] : c.expected)
      EXPECT_NEAR(seen.at(key), p, 0.012) << "group " << c.group << " key " << key;
  }
}

TEST(RandomMgr, single_draw_without_a_drawable_row_is_no_reward) {
  EXPECT_EQ(RandomMgr::Instance().Range(kRows, 3), std::nullopt);   // only a weight-0 row
  EXPECT_EQ(RandomMgr::Instance().Range(kRows, 99), std::nullopt);  // empty group
  const int excludeAll[] = {1, 2, 3};
  EXPECT_EQ(RandomMgr::Instance().Range(kRows, 1, excludeAll), std::nullopt);
  const int excludeTwo[] = {1, 3};
  for (int i = 0; i < 50; ++i) EXPECT_EQ(RandomMgr::Instance().Range(kRows, 1, excludeTwo), 2);
}

TEST(RandomMgr, multi_draws_exclude_what_was_drawn_and_the_exclusions) {
  GameRandom::Instance().Seed(11);
  std::map<std::vector<int>, int> orders;
  for (int i = 0; i < 3000; ++i) {
    auto keys = RandomMgr::Instance().Range(kRows, 1, 3, false, false);
    ASSERT_EQ(keys.size(), 3u);
    // Counted before the sort below, which wipes out the order.
    ++orders[keys];
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<int>{1, 2, 3}));
  }
  // The rarest order, 1-2-3, has a chance of 0.1 * 2/9, about 0.022, so some 67 of the 3000 draws
  // should show it.
  EXPECT_EQ(orders.size(), 6u);  // every order occurs

  const int exclude[] = {3};
  for (int i = 0; i < 200; ++i) {
    auto keys = RandomMgr::Instance().RangeInternal(kRows, 1, 3, false, false, exclude);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<int>{1, 2}));  // exhausted: fewer keys than asked
  }
  auto repeated = RandomMgr::Instance().Range(kRows, 2, 5, true, false);
  EXPECT_EQ(repeated, (std::vector<int>(5, 4)));
  EXPECT_TRUE(RandomMgr::Instance().Range(kRows, 1, 0, false, false).empty());
  EXPECT_TRUE(RandomMgr::Instance().Range(kRows, 1, -2, true, false).empty());
}

TEST(GameRandom, a_seed_repeats_the_sequence_and_ranges_stay_inside) {
  GameRandom::Instance().Seed(42);
  std::vector<double> first;
  for (int i = 0; i < 100; ++i) first.push_back(GameRandom::Instance().Value());
  GameRandom::Instance().Seed(42);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(GameRandom::Instance().Value(), first[i]);
  for (int i = 0; i < 10000; ++i) {
    const int r = GameRandom::Instance().Range(83, 97);
    EXPECT_GE(r, 83);
    EXPECT_LT(r, 97);
    const double v = GameRandom::Instance().Value();
    EXPECT_GE(v, 0.0);
    EXPECT_LT(v, 1.0);
  }
  EXPECT_EQ(GameRandom::Instance().Range(5, 5), 5);
}
