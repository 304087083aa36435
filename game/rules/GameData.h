// The rows of the data tables that the rules read, and the game's shared vocabulary.
//
// Sections: goods types and named constants, rows, `GameData` (lookups).
// Rows are copied out of the configuration manager's tables, the one reader of the data files; tests hand
// that reader small tables of their own.
#pragma once

#include <map>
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

struct GoodsRow {
  int key = 0;
  std::string path;  // template path under "3D/"
  int type = 0;      // GoodType
  int param1 = 0;
  std::string icon;
  std::string name;
  std::string explaination;  // analytics name
};

struct LotteryRow {
  int key = 0;
  int group = 0;
  int goodsId = 0;
  int goodsNum = 0;
  int condition = 0;  // minimum player level
  int module = 0;     // collection module that boosts the row
  int weight = 0;
};

struct LevelRow {
  int key = 0;
  int needExp = 0;
  std::vector<std::pair<int, int>> reward;  // goods id, count, in table order
};

class GameData {
 public:
  static GameData& Instance();

  // The rows from the configuration manager's tables (the shipped, scrambled ones in the game).
  // False, logged, when one of them is missing or empty; nothing is replaced then.
  bool LoadFromConfig();

  const GoodsRow* Goods(int id) const;
  const std::vector<GoodsRow>& AllGoods() const { return goods_; }
  const std::vector<LotteryRow>& Lottery() const { return lottery_; }
  const LotteryRow* LotteryByKey(int key) const;
  const LevelRow* Level(int level) const;
  // `GlobalCfg` key 1 as loaded; all zeros before.
  const Pellora::Data::GlobalCfg& Global() const { return global_; }

  // Goods type of an id, -1 when the goods table has no row for it.
  int TypeOf(int goodsId) const;

 private:
  void SetGoods(std::vector<GoodsRow> rows);
  void SetLottery(std::vector<LotteryRow> rows);
  void SetLevels(std::vector<LevelRow> rows);

  std::vector<GoodsRow> goods_;
  std::map<int, std::size_t> goodsIndex_;
  std::vector<LotteryRow> lottery_;
  std::map<int, std::size_t> lotteryIndex_;
  std::map<int, LevelRow> levels_;
  Pellora::Data::GlobalCfg global_;
};

}  // namespace Game
