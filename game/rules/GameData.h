// The rows of the data tables that the rules read, and the game's shared vocabulary.
//
// Sections: goods types and named constants, rows, `GameData` (lookups).
// The configuration manager's typed rows are the one reader and holder of the data files; tests hand it
// small tables of their own.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/data/GameCfg.h"
#include "game/data/GameCodes.h"

namespace Game {

// The goods types and named numbers are the data tables' own.
using Pellora::Data::GoodType;
using ConfVar = Pellora::Data::ConfVar;

inline bool IsSeries(int type) {
  return Pellora::Data::IsSeriesType(type);
}

using Pellora::Data::GoodsCfg;
using Pellora::Data::LevelUpCfg;

// A lottery row as the rules draw it: the table's columns, and for a drawn reward its count after the
// bonuses.
struct LotteryRow {
  int key = 0;
  int group = 0;
  int goodsId = 0;
  int goodsNum = 0;
  int condition = 0;  // minimum player level
  int module = 0;     // collection module that boosts the row
  int weight = 0;
};

// The rules' lookups in the configuration manager's typed rows, which hold the tables.
class GameData {
 public:
  static GameData& Instance();

  // Whether the tables the rules read (goods, lottery, levels and `GlobalCfg` key 1) load; false, logged,
  // when one of them is missing or empty.
  bool LoadFromConfig();

  const GoodsCfg* Goods(int id) const;
  std::vector<const GoodsCfg*> AllGoods() const;
  // The lottery table, in table order.
  std::vector<LotteryRow> Lottery() const;
  std::optional<LotteryRow> LotteryByKey(int key) const;
  const LevelUpCfg* Level(int level) const;
  // `GlobalCfg` key 1; all zeros when there is none.
  const Pellora::Data::GlobalCfg& Global() const;

  // Goods type of an id, -1 when the goods table has no row for it.
  int TypeOf(int goodsId) const;
};

}  // namespace Game
