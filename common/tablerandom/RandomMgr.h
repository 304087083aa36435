// Weighted draws over table rows, and the one random source of the game.
//
// Sections: row view, the game's random source, draws.
// A table row takes part in a draw through its key, group, weight and special flag. Any row type with
// `Key()`, `Group()`, `Weight()` and `IsSpecial()` can be drawn from; the draw itself runs over `RandomRow`.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace Common::TableRandom {

// The row contract of a drawable table.
class IRandomCfg {
 public:
  virtual ~IRandomCfg() = default;
  virtual int Key() const = 0;
  virtual int Group() const = 0;
  virtual int Weight() const = 0;
  virtual bool IsSpecial() const = 0;
};

struct RandomRow {
  int key = 0;
  int group = 0;
  int weight = 0;
  bool special = false;
};

template <class Row>
RandomRow ToRandomRow(const Row& row) {
  return RandomRow{row.Key(), row.Group(), row.Weight(), row.IsSpecial()};
}

// Every random decision of the game comes from this one generator, so a seeded run repeats exactly.
class GameRandom {
 public:
  static GameRandom& Instance();
  void Seed(std::uint64_t seed);
  // Uniform in [0, 1).
  double Value();
  // Uniform integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
  int Range(int minInclusive, int maxExclusive);
  // Uniform float in [a, b] (either order).
  float Range(float a, float b);
  std::mt19937_64& Engine() { return m_engine; }

 private:
  std::mt19937_64 m_engine{20260101};
};

class RandomMgr {
 public:
  static RandomMgr& Instance();

  // Draws `count` keys from the rows of `group` (any group when negative). Without `canRepeat` every key
  // is drawn at most once and the keys in `exclude` never; rows of weight 0 are never drawn. Returns fewer
  // keys than asked when the candidates run out (logged).
  std::vector<int> RangeInternal(std::span<const RandomRow> rows, int group, int count, bool canRepeat,
                                 bool includeSpecial, std::span<const int> exclude = {}) const;

  // One draw; nullopt means "no reward" (no candidate, or all candidates weigh 0). Callers skip it.
  std::optional<int> Range(std::span<const RandomRow> rows, int group, std::span<const int> exclude = {},
                           bool includeSpecial = false) const;
  std::vector<int> Range(std::span<const RandomRow> rows, int group, int count, bool canRepeat,
                         bool includeSpecial) const {
    return RangeInternal(rows, group, count, canRepeat, includeSpecial);
  }

  // The same draws over any row type that offers the contract.
  template <class Row>
  static std::vector<RandomRow> View(std::span<const Row* const> rows) {
    std::vector<RandomRow> view;
    view.reserve(rows.size());
    for (const Row* row : rows) view.push_back(ToRandomRow(*row));
    return view;
  }
  template <class Row>
  static std::vector<RandomRow> View(std::span<const Row> rows) {
    std::vector<RandomRow> view;
    view.reserve(rows.size());
    for (const Row& row : rows) view.push_back(ToRandomRow(row));
    return view;
  }
};

}  // namespace Common::TableRandom
