/*
 * Fills the typed rows of the game's data tables from named columns and works out the values that
 * depend on the player. Each ReadColumns copies raw columns into members; level and collection
 * rows then parse a pair list in OnComplete, which needs the columns read first and returns false
 * on malformed text. Lottery rows keep their raw numbers and apply the player facts whenever a
 * weight or an amount is asked for. These facts come from one shared pointer that SetPlayerFacts
 * replaces, so the same row can answer differently after a call to it.
 */
#include "game/data/GameCfg.h"

#include <charconv>

#include "common/gamecore/config/ConfigMgr.h"

namespace Pellora::Data {
namespace {

// These answers leave the lottery numbers as written: a bonus of 0 turns a weight w into 100 × w /
// 100 = w and adds nothing to an amount. Only rows with a condition above level 1 are shut out.
class DefaultFacts final : public IPlayerFacts {
 public:
  int Level() const override { return 1; }
  bool IsSubscribed() const override { return false; }
  int CollectAttribute(int) const override { return 0; }
};

const DefaultFacts g_defaultFacts;
// Points at the facts in use without owning them. It is never null, so PlayerFacts() can
// dereference it unchecked.
const IPlayerFacts* g_facts = &g_defaultFacts;

// Only narrows the view and copies nothing, so the result is valid as long as the caller's text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<GoodsList> ParsePairList(std::string_view text) {
  GoodsList list;
  // A single character counts as "no list", so "0" gives an empty list, while "10" is parsed and
  // refused as an odd number of integers.
  if (text.size() < 2) return list;
  std::vector<int> numbers;
  while (true) {
    const size_t comma = text.find(',');
    // Without a further comma the position is npos, and substr then takes the whole rest.
    const std::string_view item = Trim(text.substr(0, comma));
    if (!item.empty()) {
      int n = 0;
      auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
      // Demanding that the number fills the item refuses "12x", which from_chars would read as 12.
      // A number too large for int comes back as an error and is refused as well.
      if (ec != std::errc{} || end != item.data() + item.size()) return std::nullopt;
      numbers.push_back(n);
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Pairs are formed only after empty items are dropped, so "1001,,500" is the pair 1001 and 500,
  // and "1001,500,2001" is refused.
  if (numbers.size() % 2 != 0) return std::nullopt;
  for (size_t i = 0; i < numbers.size(); i += 2) {
    // Compares with the pairs taken so far, so "1001,5,1001,3" is refused rather than added up or
    // overwritten.
    for (const GoodsCount& seen : list)
      if (seen.goodsId == numbers[i]) return std::nullopt;
    list.push_back({numbers[i], numbers[i + 1]});
  }
  return list;
}

void SetPlayerFacts(const IPlayerFacts* facts) {
  g_facts = facts ? facts : &g_defaultFacts;
}
const IPlayerFacts& PlayerFacts() {
  return *g_facts;
}

// The strings are the tables' own column names, odd spellings included; changing one here means
// changing the data with it.
void GlobalCfg::ReadColumns(const ConfigRow& row) {
  row.Get("initCoinCount", m_initCoinCount);
  row.Get("fullCoinCount", m_fullCoinCount);
  row.Get("coinOnCDTime", m_coinOnCDTime);
  row.Get("coinOffCDTime", m_coinOffCDTime);
  row.Get("wallTime", m_wallTime);
  row.Get("shakeCDTime", m_shakeCDTime);
  row.Get("video_coin", m_video_coin);
  row.Get("maxLv", m_maxLv);
  row.Get("secondAd", m_secondAd);
  row.Get("video_bill", m_video_bill);
  row.Get("jackpoCDTime", m_jackpoCDTime);
}

void GoodsCfg::ReadColumns(const ConfigRow& row) {
  row.Get("path", m_path);
  row.Get("type", m_type);
  row.Get("param1", m_param1);
  row.Get("param2", m_param2);
  row.Get("icon", m_icon);
  row.Get("effectPath", m_effectPath);
  row.Get("group", m_group);
  row.Get("flyAnim", m_flyAnim);
  row.Get("name", m_name);
  row.Get("explaination", m_explaination);
}

void LotteryGroupCfg::ReadColumns(const ConfigRow& row) {
  row.Get("group", m_group);
  row.Get("goodsId", m_goodsId);
  row.Get("goodsNum", m_goodsNum);
  row.Get("condition", m_condition);
  row.Get("module", m_module);
  row.Get("weight", m_weight);
}

int LotteryGroupCfg::GoodsNum() const {
  return GoodsNumFor(PlayerFacts());
}
int LotteryGroupCfg::Weight() const {
  return WeightFor(PlayerFacts());
}

int LotteryWeight(int weight, int condition, int module, bool piece, const IPlayerFacts& facts) {
  // Below the level only collection pieces stay drawable, and only for subscribers.
  if (facts.Level() < condition && !(piece && facts.IsSubscribed())) return 0;
  // Multiplies before dividing, and in 64 bits, so the product cannot overflow an int. A bonus of
  // 13 on a weight of 5 gives 113 × 5 / 100 = 5, the fraction being dropped.
  if (module == 400 || module == 700 || module == 800 || module == 900) {
    // (1 + bonus / 100) × weight, truncated, in integers: in floating point 1.13 × 100 is 112.99… and gives
    // 112.
    return static_cast<int>((100LL + facts.CollectAttribute(module)) * weight / 100);
  }
  return weight;
}

// This bonus is added, not taken as a percentage: an amount of 2 with a bonus of 3 gives 5.
int LotteryGoodsNum(int goodsNum, int module, const IPlayerFacts& facts) {
  return module == 1000 ? goodsNum + facts.CollectAttribute(1000) : goodsNum;
}

int LotteryGroupCfg::GoodsNumFor(const IPlayerFacts& facts) const {
  return LotteryGoodsNum(m_goodsNum, m_module, facts);
}

int LotteryGroupCfg::WeightFor(const IPlayerFacts& facts) const {
  bool piece = m_goodsId == ConfVar::collectVirtualId;
  // The goods table is consulted only if the answer can matter: LotteryWeight looks at `piece`
  // just for subscribers below the level. The virtual piece is known by its id and needs no
  // lookup.
  if (!piece && facts.Level() < m_condition && facts.IsSubscribed()) {
    const GoodsCfg* goods = Common::GameCore::ConfigMgr::Instance().GetConfig<GoodsCfg>(m_goodsId);
    // An id without a goods row counts as no piece, so the row weighs 0 below its level.
    piece = goods && IsSeriesType(goods->Type());
  }
  return LotteryWeight(m_weight, m_condition, m_module, piece, facts);
}

void LevelUpCfg::ReadColumns(const ConfigRow& row) {
  row.Get("need_exp", m_need_exp);
  row.Get("reward1", m_reward1);
  row.Get("reward2", m_reward2);
}

bool LevelUpCfg::OnComplete() {
  // An empty text is valid and means a level without rewards; only a malformed one makes the row
  // fail.
  std::optional<GoodsList> list = ParsePairList(m_reward2);
  if (!list) return false;
  m_reward = std::move(*list);
  return true;
}

void CollectCfg::ReadColumns(const ConfigRow& row) {
  row.Get("module", m_module);
  row.Get("condition", m_condition);
  row.Get("attribute", m_attribute);
  row.Get("openLv", m_openLv);
}

bool CollectCfg::OnComplete() {
  std::optional<GoodsList> list = ParsePairList(m_condition);
  if (!list) return false;
  // Fills a separate member, so ConditionText() still returns the text as written.
  m_conditionList = std::move(*list);
  return true;
}

void TaskGroupCfg::ReadColumns(const ConfigRow& row) {
  row.Get("group", m_group);
  row.Get("describe", m_describe);
  row.Get("condition", m_condition);
  row.Get("taskType", m_taskType);
  row.Get("targetId", m_targetId);
  row.Get("cash", m_cash);
  row.Get("module", m_module);
  row.Get("weight", m_weight);
  row.Get("goods_type", m_goods_type);
  row.Get("goodsId", m_goodsId);
}

void FunctionCfg::ReadColumns(const ConfigRow& row) {
  row.Get("allowOpen", m_allowOpen);
  row.Get("openLevel", m_openLevel);
  row.Get("type", m_type);
  row.Get("icon", m_icon);
  row.Get("message", m_message);
  row.Get("fatherId", m_fatherId);
}

// The type of each member decides how its column is read: prices as floating point, counts as
// integers, product ids as text.
void ShopCfg::ReadColumns(const ConfigRow& row) {
  row.Get("price", m_price);
  row.Get("item_type", m_item_type);
  row.Get("name", m_name);
  row.Get("nickels_num", m_nickels_num);
  row.Get("bill_count", m_bill_count);
  row.Get("high_price_add", m_high_price_add);
  row.Get("gpId", m_gpId);
  row.Get("iosId", m_iosId);
}

void SlotRewardCfg::ReadColumns(const ConfigRow& row) {
  row.Get("goodsId", m_goodsId);
  row.Get("weight", m_weight);
  row.Get("weight2", m_weight2);
  row.Get("group", m_group);
  row.Get("count", m_count);
  row.Get("index", m_index);
  row.Get("type", m_type);
  row.Get("collectIndex", m_collectIndex);
}

void WheelCfg::ReadColumns(const ConfigRow& row) {
  row.Get("type", m_type);
  row.Get("count", m_count);
  row.Get("atlas", m_atlas);
  row.Get("icon", m_icon);
  row.Get("btn_icon", m_btn_icon);
  row.Get("goodsId", m_goodsId);
}

void WheelRewardCfg::ReadColumns(const ConfigRow& row) {
  row.Get("type", m_type);
  row.Get("count", m_count);
  row.Get("weight", m_weight);
}

void ExchangeCfg::ReadColumns(const ConfigRow& row) {
  row.Get("price", m_price);
  row.Get("goodsId", m_goodsId);
  row.Get("rewardId", m_rewardId);
  row.Get("goods_type", m_goods_type);
}

}  // namespace Pellora::Data
