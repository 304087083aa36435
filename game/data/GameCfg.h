// Row classes of the game's data tables, one per table file "Data/<class name>".
//
// Sections: pair lists, player facts, global and goods rows, lottery rows, progression rows (levels,
// collections, tasks, menu functions), store and mini-game rows (shop, slot, wheel, exchange).
// Each column is a read-only accessor named after it with a capital first letter; derived columns
// (`Reward`, `Condition`, `GoodsNum`, `Weight`) are computed after loading or at the moment they are read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/gamecore/config/AbstractConfig.h"
#include "common/tablerandom/RandomMgr.h"
#include "game/data/GameCodes.h"

namespace Pellora::Data {

using Common::GameCore::Config::AbstractConfig;
using Common::GameCore::Config::ConfigRow;

struct GoodsCount {
  int goodsId = 0;
  int count = 0;
  bool operator==(const GoodsCount&) const = default;
};
// Goods ids with counts, in the order of the text they came from.
using GoodsList = std::vector<GoodsCount>;

// "1001,500,2001,2": goods id, count, goods id, count …; empty items are skipped and a text shorter than
// two characters is the empty list. Nullopt for a non-number, an odd number of integers or a goods id that
// comes twice.
std::optional<GoodsList> ParsePairList(std::string_view text);

// What derived lottery columns need to know about the player. The rules install the live answers; until
// then a level-1 player without subscription or collection bonuses is assumed.
class IPlayerFacts {
 public:
  virtual ~IPlayerFacts() = default;
  virtual int Level() const = 0;
  virtual bool IsSubscribed() const = 0;
  // The bonus (`attribute`) of collection module 100 … 1000 at its current level.
  virtual int CollectAttribute(int moduleId) const = 0;
};
// Null puts the defaults back. The object must outlive its use.
void SetPlayerFacts(const IPlayerFacts* facts);
const IPlayerFacts& PlayerFacts();

// The global numbers (one row, key 1).
class GlobalCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "GlobalCfg";
  int InitCoinCount() const { return initCoinCount_; }
  int FullCoinCount() const { return fullCoinCount_; }
  // In seconds.
  int CoinOnCDTime() const { return coinOnCDTime_; }
  int CoinOffCDTime() const { return coinOffCDTime_; }
  int WallTime() const { return wallTime_; }
  int ShakeCDTime() const { return shakeCDTime_; }
  int VideoCoin() const { return video_coin_; }
  int MaxLv() const { return maxLv_; }
  // In seconds.
  int SecondAd() const { return secondAd_; }
  int VideoBill() const { return video_bill_; }
  // In seconds.
  int JackpoCDTime() const { return jackpoCDTime_; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  int initCoinCount_ = 0, fullCoinCount_ = 0, coinOnCDTime_ = 0, coinOffCDTime_ = 0, wallTime_ = 0,
      shakeCDTime_ = 0, video_coin_ = 0, maxLv_ = 0, secondAd_ = 0, video_bill_ = 0, jackpoCDTime_ = 0;
};

// One goods id: everything that can lie on the table or be won.
class GoodsCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "GoodsCfg";
  // Body template below "3D/".
  const std::string& Path() const { return path_; }
  int Type() const { return type_; }
  // Coins for `Coin`, experience for `Exp`.
  int Param1() const { return param1_; }
  const std::string& Param2() const { return param2_; }
  // Sprite in "UI/Atlas/Goods".
  const std::string& Icon() const { return icon_; }
  const std::string& EffectPath() const { return effectPath_; }
  int Group() const { return group_; }
  const std::string& FlyAnim() const { return flyAnim_; }
  // Message key of the display name.
  const std::string& Name() const { return name_; }
  // Analytics name.
  const std::string& Explaination() const { return explaination_; }

  // Collection module of a piece type: 9 … 18 give 100 … 1000, every other type 0.
  static constexpr int GoodTypeToModuleId(int type) { return IsSeriesType(type) ? type * 100 - 800 : 0; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  std::string path_, param2_, icon_, effectPath_, flyAnim_, name_, explaination_;
  int type_ = 0, param1_ = 0, group_ = 0;
};

// The draw rules of a lottery row, in integers, for every draw of the game (table drops, the task chest,
// the mini-games). The weight is 0 below the level `condition` unless the row is a collection piece
// (`piece`) and the player subscribes; rows of modules 400, 700, 800 and 900 are boosted by that
// collection's bonus in percent, truncated, so that 13 % of 100 is exactly 113.
int LotteryWeight(int weight, int condition, int module, bool piece, const IPlayerFacts& facts);
// `goodsNum`, plus the bonus of collection 1000 for rows of module 1000.
int LotteryGoodsNum(int goodsNum, int module, const IPlayerFacts& facts);

// One outcome of a weighted draw; every random reward draws from a group of these.
class LotteryGroupCfg final : public AbstractConfig, public Common::TableRandom::IRandomCfg {
 public:
  static constexpr const char* kTableName = "LotteryGroupCfg";
  int Key() const override { return AbstractConfig::Key(); }
  int Group() const override { return group_; }
  int GoodsId() const { return goodsId_; }
  int Condition() const { return condition_; }
  int Module() const { return module_; }
  // The columns as written.
  int BaseGoodsNum() const { return goodsNum_; }
  int BaseWeight() const { return weight_; }

  // `LotteryGoodsNum` and `LotteryWeight` with the installed player facts.
  int GoodsNum() const;
  int Weight() const override;
  bool IsSpecial() const override { return false; }

  // The same rules with the facts given, for callers and tests that do not use the installed ones.
  int GoodsNumFor(const IPlayerFacts& facts) const;
  int WeightFor(const IPlayerFacts& facts) const;

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  int group_ = 0, goodsId_ = 0, goodsNum_ = 0, condition_ = 0, module_ = 0, weight_ = 0;
};

// One level; key = level.
class LevelUpCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "LevelUpCfg";
  // Total experience at which this level is reached.
  int NeedExp() const { return need_exp_; }
  // Menu functions unlocked at this level.
  const std::vector<int>& FunctionId() const { return reward1_; }
  const std::string& Reward2() const { return reward2_; }
  // The level's rewards, from `reward2`.
  const GoodsList& Reward() const { return reward_; }
  bool OnComplete() override;

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  int need_exp_ = 0;
  std::vector<int> reward1_;
  std::string reward2_;
  GoodsList reward_;
};

// One collection module at one level; key = module id + level.
class CollectCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "CollectCfg";
  int Module() const { return module_; }
  const std::string& ConditionText() const { return condition_; }
  // Pieces needed to upgrade from this level, from `condition`.
  const GoodsList& Condition() const { return conditionList_; }
  int Attribute() const { return attribute_; }
  int OpenLv() const { return openLv_; }
  bool OnComplete() override;

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  int module_ = 0, attribute_ = 0, openLv_ = 0;
  std::string condition_;
  GoodsList conditionList_;
};

// A daily task template.
class TaskGroupCfg final : public AbstractConfig, public Common::TableRandom::IRandomCfg {
 public:
  static constexpr const char* kTableName = "TaskGroupCfg";
  int Key() const override { return AbstractConfig::Key(); }
  int Group() const override { return group_; }
  // Message key of the task text.
  const std::string& Describe() const { return describe_; }
  // Target count.
  int Condition() const { return condition_; }
  int TaskType() const { return taskType_; }
  int TargetId() const { return targetId_; }
  // Bills that finish the task at once.
  int Cash() const { return cash_; }
  int Module() const { return module_; }
  int Weight() const override { return weight_; }
  bool IsSpecial() const override { return false; }
  int GoodsType() const { return goods_type_; }
  const std::string& GoodsId() const { return goodsId_; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  int group_ = 0, condition_ = 0, taskType_ = 0, targetId_ = 0, cash_ = 0, module_ = 0, weight_ = 0,
      goods_type_ = 0;
  std::string describe_, goodsId_;
};

// A menu function (tasks, wheel, collections, shop, slot, scratch) and its parent menu.
class FunctionCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "FunctionCfg";
  bool AllowOpen() const { return allowOpen_; }
  int OpenLevel() const { return openLevel_; }
  int Type() const { return type_; }
  const std::string& Icon() const { return icon_; }
  // Message key shown when the function is still locked.
  const std::string& Message() const { return message_; }
  int FatherId() const { return fatherId_; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  bool allowOpen_ = false;
  int openLevel_ = 0, type_ = 0, fatherId_ = 0;
  std::string icon_, message_;
};

// A shop product.
class ShopCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "ShopCfg";
  // Fallback price in dollars.
  double Price() const { return price_; }
  int ItemType() const { return item_type_; }
  // Tag text ("starterpack", "subscribeweek", …).
  const std::string& Name() const { return name_; }
  int NickelsNum() const { return nickels_num_; }
  int BillCount() const { return bill_count_; }
  double HighPriceAdd() const { return high_price_add_; }
  const std::string& GpId() const { return gpId_; }
  const std::string& IosId() const { return iosId_; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  double price_ = 0, high_price_add_ = 0;
  int item_type_ = 0, nickels_num_ = 0, bill_count_ = 0;
  std::string name_, gpId_, iosId_;
};

// A slot machine row: an outcome (goods id 0 loses), or a symbol of reel `group` at `index`.
class SlotRewardCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "SlotRewardCfg";
  int GoodsId() const { return goodsId_; }
  int Weight() const { return weight_; }
  int Weight2() const { return weight2_; }
  int Group() const { return group_; }
  int Count() const { return count_; }
  int Index() const { return index_; }
  int Type() const { return type_; }
  int CollectIndex() const { return collectIndex_; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  int goodsId_ = 0, weight_ = 0, weight2_ = 0, group_ = 0, count_ = 0, index_ = 0, type_ = 0,
      collectIndex_ = 0;
};

// A lucky wheel segment, in slot order.
class WheelCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "WheelCfg";
  int Type() const { return type_; }
  int Count() const { return count_; }
  const std::string& Atlas() const { return atlas_; }
  const std::string& Icon() const { return icon_; }
  const std::string& BtnIcon() const { return btn_icon_; }
  int GoodsId() const { return goodsId_; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  int type_ = 0, count_ = 0, goodsId_ = 0;
  std::string atlas_, icon_, btn_icon_;
};

// A lucky wheel outcome and its weight.
class WheelRewardCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "WheelRewardCfg";
  int Type() const { return type_; }
  int Count() const { return count_; }
  int Weight() const { return weight_; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  int type_ = 0, count_ = 0, weight_ = 0;
};

// A table prop sold for cash in the exchange dialog.
class ExchangeCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "ExchangeCfg";
  int Price() const { return price_; }
  const std::string& GoodsId() const { return goodsId_; }
  int RewardId() const { return rewardId_; }
  int GoodsType() const { return goods_type_; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  int price_ = 0, rewardId_ = 0, goods_type_ = 0;
  std::string goodsId_;
};

}  // namespace Pellora::Data
