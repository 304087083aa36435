/*
 * Picks table rows at random in proportion to their weights, and feeds every draw from one
 * process-wide generator. A draw filters the rows into candidates, turns a value of [0, 1) into a
 * point on the summed weights and takes the row whose stretch covers that point. The single-key
 * draw is a draw of one that turns an empty result into nullopt. The generator's state is shared
 * by its callers, so the order of calls decides what each one gets.
 */
#include "common/tablerandom/RandomMgr.h"

#include <algorithm>
#include <string>

#include "engine/core/Log.h"

namespace Common::TableRandom {

GameRandom& GameRandom::Instance() {
  static GameRandom instance;
  return instance;
}

void GameRandom::Seed(std::uint64_t seed) {
  m_engine.seed(seed);
}

double GameRandom::Value() {
  // 53 random bits give every double of [0, 1) on the grid of 2^-53; never 1.
  return static_cast<double>(m_engine() >> 11) * (1.0 / 9007199254740992.0);
}

int GameRandom::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  // Widened to 64 bits before subtracting, as the distance from INT_MIN to INT_MAX does not fit an
  // int.
  const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - minInclusive);
  return static_cast<int>(minInclusive + static_cast<std::int64_t>(Value() * static_cast<double>(span)));
}

float GameRandom::Range(float a, float b) {
  return a + static_cast<float>(Value()) * (b - a);
}

RandomMgr& RandomMgr::Instance() {
  static RandomMgr instance;
  return instance;
}

std::vector<int> RandomMgr::RangeInternal(std::span<const RandomRow> rows, int group, int count,
                                          bool canRepeat, bool includeSpecial,
                                          std::span<const int> exclude) const {
  std::vector<int> keys;
  if (count <= 0) {
    engine::LogWarning("抽奖次数不能为0");
    return keys;
  }
  std::vector<int> excluded(exclude.begin(), exclude.end());
  std::vector<const RandomRow*> candidates;
  for (int n = 0; n < count; ++n) {
    candidates.clear();
    long long total = 0;
    for (const RandomRow& row : rows) {
      if (group >= 0 && row.group != group) continue;
      if (row.special && !includeSpecial) continue;
      if (!canRepeat && std::find(excluded.begin(), excluded.end(), row.key) != excluded.end()) continue;
      if (row.weight <= 0) continue;  // never drawn; leaving it out changes no other row's chance
      candidates.push_back(&row);
      total += row.weight;
    }
    if (candidates.empty() || total <= 0) {
      engine::LogWarning("已经没有物品可抽: group = " + std::to_string(group) +
                         ", times = " + std::to_string(count));
      return keys;
    }
    // Weights 1, 2 and 7 give a total of 10; a value of 0.25 gives b = 2, the running sums go 1,
    // 3, and the second row is taken.
    const auto b = static_cast<long long>(GameRandom::Instance().Value() * static_cast<double>(total));
    long long sum = 0;
    for (const RandomRow* row : candidates) {
      sum += row->weight;
      if (b < sum) {
        keys.push_back(row->key);
        if (!canRepeat) excluded.push_back(row->key);
        break;
      }
    }
  }
  return keys;
}

std::optional<int> RandomMgr::Range(std::span<const RandomRow> rows, int group, std::span<const int> exclude,
                                    bool includeSpecial) const {
  // canRepeat is false because only then are the exclusions looked at.
  const std::vector<int> keys = RangeInternal(rows, group, 1, false, includeSpecial, exclude);
  if (keys.empty()) return std::nullopt;
  return keys.front();
}

}  // namespace Common::TableRandom
