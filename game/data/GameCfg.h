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
  int InitCoinCount() const { return m_initCoinCount; }
  int FullCoinCount() const { return m_fullCoinCount; }
  // In seconds.
  int CoinOnCDTime() const { return m_coinOnCDTime; }
  int CoinOffCDTime() const { return m_coinOffCDTime; }
  int WallTime() const { return m_wallTime; }
  int ShakeCDTime() const { return m_shakeCDTime; }
  int VideoCoin() const { return m_video_coin; }
  int MaxLv() const { return m_maxLv; }
  // In seconds.
  int SecondAd() const { return m_secondAd; }
  int VideoBill() const { return m_video_bill; }
  // In seconds.
  int JackpoCDTime() const { return m_jackpoCDTime; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  int m_initCoinCount = 0, m_fullCoinCount = 0, m_coinOnCDTime = 0, m_coinOffCDTime = 0, m_wallTime = 0,
      m_shakeCDTime = 0, m_video_coin = 0, m_maxLv = 0, m_secondAd = 0, m_video_bill = 0, m_jackpoCDTime = 0;
};

// One goods id: everything that can lie on the table or be won.
class GoodsCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "GoodsCfg";
  // Body template below "3D/".
  const std::string& Path() const { return m_path; }
  int Type() const { return m_type; }
  // Coins for `Coin`, experience for `Exp`.
  int Param1() const { return m_param1; }
  const std::string& Param2() const { return m_param2; }
  // Sprite in "UI/Atlas/Goods".
  const std::string& Icon() const { return m_icon; }
  const std::string& EffectPath() const { return m_effectPath; }
  int Group() const { return m_group; }
  const std::string& FlyAnim() const { return m_flyAnim; }
  // Message key of the display name.
  const std::string& Name() const { return m_name; }
  // Analytics name.
  const std::string& Explaination() const { return m_explaination; }

  // Collection module of a piece type: 9 … 18 give 100 … 1000, every other type 0.
  static constexpr int GoodTypeToModuleId(int type) { return IsSeriesType(type) ? type * 100 - 800 : 0; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  std::string m_path, m_param2, m_icon, m_effectPath, m_flyAnim, m_name, m_explaination;
  int m_type = 0, m_param1 = 0, m_group = 0;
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
  int Group() const override { return m_group; }
  int GoodsId() const { return m_goodsId; }
  int Condition() const { return m_condition; }
  int Module() const { return m_module; }
  // The columns as written.
  int BaseGoodsNum() const { return m_goodsNum; }
  int BaseWeight() const { return m_weight; }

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
  int m_group = 0, m_goodsId = 0, m_goodsNum = 0, m_condition = 0, m_module = 0, m_weight = 0;
};

// One level; key = level.
class LevelUpCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "LevelUpCfg";
  // Total experience at which this level is reached.
  int NeedExp() const { return m_need_exp; }
  // Menu functions unlocked at this level.
  const std::vector<int>& FunctionId() const { return m_reward1; }
  const std::string& Reward2() const { return m_reward2; }
  // The level's rewards, from `reward2`.
  const GoodsList& Reward() const { return m_reward; }
  bool OnComplete() override;

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  int m_need_exp = 0;
  std::vector<int> m_reward1;
  std::string m_reward2;
  GoodsList m_reward;
};

// One collection module at one level; key = module id + level.
class CollectCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "CollectCfg";
  int Module() const { return m_module; }
  const std::string& ConditionText() const { return m_condition; }
  // Pieces needed to upgrade from this level, from `condition`.
  const GoodsList& Condition() const { return m_conditionList; }
  int Attribute() const { return m_attribute; }
  int OpenLv() const { return m_openLv; }
  bool OnComplete() override;

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  int m_module = 0, m_attribute = 0, m_openLv = 0;
  std::string m_condition;
  GoodsList m_conditionList;
};

// A daily task template.
class TaskGroupCfg final : public AbstractConfig, public Common::TableRandom::IRandomCfg {
 public:
  static constexpr const char* kTableName = "TaskGroupCfg";
  int Key() const override { return AbstractConfig::Key(); }
  int Group() const override { return m_group; }
  // Message key of the task text.
  const std::string& Describe() const { return m_describe; }
  // Target count.
  int Condition() const { return m_condition; }
  int TaskType() const { return m_taskType; }
  int TargetId() const { return m_targetId; }
  // Bills that finish the task at once.
  int Cash() const { return m_cash; }
  int Module() const { return m_module; }
  int Weight() const override { return m_weight; }
  bool IsSpecial() const override { return false; }
  int GoodsType() const { return m_goods_type; }
  const std::string& GoodsId() const { return m_goodsId; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  int m_group = 0, m_condition = 0, m_taskType = 0, m_targetId = 0, m_cash = 0, m_module = 0, m_weight = 0,
      m_goods_type = 0;
  std::string m_describe, m_goodsId;
};

// A menu function (tasks, wheel, collections, shop, slot, scratch) and its parent menu.
class FunctionCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "FunctionCfg";
  bool AllowOpen() const { return m_allowOpen; }
  int OpenLevel() const { return m_openLevel; }
  int Type() const { return m_type; }
  const std::string& Icon() const { return m_icon; }
  // Message key shown when the function is still locked.
  const std::string& Message() const { return m_message; }
  int FatherId() const { return m_fatherId; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  bool m_allowOpen = false;
  int m_openLevel = 0, m_type = 0, m_fatherId = 0;
  std::string m_icon, m_message;
};

// A shop product.
class ShopCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "ShopCfg";
  // Fallback price in dollars.
  double Price() const { return m_price; }
  int ItemType() const { return m_item_type; }
  // Tag text ("starterpack", "subscribeweek", …).
  const std::string& Name() const { return m_name; }
  int NickelsNum() const { return m_nickels_num; }
  int BillCount() const { return m_bill_count; }
  double HighPriceAdd() const { return m_high_price_add; }
  const std::string& GpId() const { return m_gpId; }
  const std::string& IosId() const { return m_iosId; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  double m_price = 0, m_high_price_add = 0;
  int m_item_type = 0, m_nickels_num = 0, m_bill_count = 0;
  std::string m_name, m_gpId, m_iosId;
};

// A slot machine row: an outcome (goods id 0 loses), or a symbol of reel `group` at `index`.
class SlotRewardCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "SlotRewardCfg";
  int GoodsId() const { return m_goodsId; }
  int Weight() const { return m_weight; }
  int Weight2() const { return m_weight2; }
  int Group() const { return m_group; }
  int Count() const { return m_count; }
  int Index() const { return m_index; }
  int Type() const { return m_type; }
  int CollectIndex() const { return m_collectIndex; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  int m_goodsId = 0, m_weight = 0, m_weight2 = 0, m_group = 0, m_count = 0, m_index = 0, m_type = 0,
      m_collectIndex = 0;
};

// A lucky wheel segment, in slot order.
class WheelCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "WheelCfg";
  int Type() const { return m_type; }
  int Count() const { return m_count; }
  const std::string& Atlas() const { return m_atlas; }
  const std::string& Icon() const { return m_icon; }
  const std::string& BtnIcon() const { return m_btn_icon; }
  int GoodsId() const { return m_goodsId; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  int m_type = 0, m_count = 0, m_goodsId = 0;
  std::string m_atlas, m_icon, m_btn_icon;
};

// A lucky wheel outcome and its weight.
class WheelRewardCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "WheelRewardCfg";
  int Type() const { return m_type; }
  int Count() const { return m_count; }
  int Weight() const { return m_weight; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  int m_type = 0, m_count = 0, m_weight = 0;
};

// A table prop sold for cash in the exchange dialog.
class ExchangeCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "ExchangeCfg";
  int Price() const { return m_price; }
  const std::string& GoodsId() const { return m_goodsId; }
  int RewardId() const { return m_rewardId; }
  int GoodsType() const { return m_goods_type; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  int m_price = 0, m_rewardId = 0, m_goods_type = 0;
  std::string m_goodsId;
};

}  // namespace Pellora::Data
