#include "game/data/GameCfg.h"

#include <charconv>

#include "common/gamecore/config/ConfigMgr.h"

namespace Pellora::Data {
namespace {

class DefaultFacts final : public IPlayerFacts {
 public:
  int Level() const override { return 1; }
  bool IsSubscribed() const override { return false; }
  int CollectAttribute(int) const override { return 0; }
};

const DefaultFacts g_defaultFacts;
const IPlayerFacts* g_facts = &g_defaultFacts;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<GoodsList> ParsePairList(std::string_view text) {
  GoodsList list;
  if (text.size() < 2) return list;
  std::vector<int> numbers;
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view item = Trim(text.substr(0, comma));
    if (!item.empty()) {
      int n = 0;
      auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
      if (ec != std::errc{} || end != item.data() + item.size()) return std::nullopt;
      numbers.push_back(n);
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (numbers.size() % 2 != 0) return std::nullopt;
  for (size_t i = 0; i < numbers.size(); i += 2) {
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

void GlobalCfg::ReadColumns(const ConfigRow& row) {
  row.Get("initCoinCount", initCoinCount_);
  row.Get("fullCoinCount", fullCoinCount_);
  row.Get("coinOnCDTime", coinOnCDTime_);
  row.Get("coinOffCDTime", coinOffCDTime_);
  row.Get("wallTime", wallTime_);
  row.Get("shakeCDTime", shakeCDTime_);
  row.Get("video_coin", video_coin_);
  row.Get("maxLv", maxLv_);
  row.Get("secondAd", secondAd_);
  row.Get("video_bill", video_bill_);
  row.Get("jackpoCDTime", jackpoCDTime_);
}

void GoodsCfg::ReadColumns(const ConfigRow& row) {
  row.Get("path", path_);
  row.Get("type", type_);
  row.Get("param1", param1_);
  row.Get("param2", param2_);
  row.Get("icon", icon_);
  row.Get("effectPath", effectPath_);
  row.Get("group", group_);
  row.Get("flyAnim", flyAnim_);
  row.Get("name", name_);
  row.Get("explaination", explaination_);
}

void LotteryGroupCfg::ReadColumns(const ConfigRow& row) {
  row.Get("group", group_);
  row.Get("goodsId", goodsId_);
  row.Get("goodsNum", goodsNum_);
  row.Get("condition", condition_);
  row.Get("module", module_);
  row.Get("weight", weight_);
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
  if (module == 400 || module == 700 || module == 800 || module == 900) {
    // (1 + bonus / 100) × weight, truncated, in integers: in floating point 1.13 × 100 is 112.99… and gives
    // 112.
    return static_cast<int>((100LL + facts.CollectAttribute(module)) * weight / 100);
  }
  return weight;
}

int LotteryGoodsNum(int goodsNum, int module, const IPlayerFacts& facts) {
  return module == 1000 ? goodsNum + facts.CollectAttribute(1000) : goodsNum;
}

int LotteryGroupCfg::GoodsNumFor(const IPlayerFacts& facts) const {
  return LotteryGoodsNum(goodsNum_, module_, facts);
}

int LotteryGroupCfg::WeightFor(const IPlayerFacts& facts) const {
  bool piece = goodsId_ == ConfVar::collectVirtualId;
  if (!piece && facts.Level() < condition_ && facts.IsSubscribed()) {
    const GoodsCfg* goods = Common::GameCore::ConfigMgr::Instance().GetConfig<GoodsCfg>(goodsId_);
    piece = goods && IsSeriesType(goods->Type());
  }
  return LotteryWeight(weight_, condition_, module_, piece, facts);
}

void LevelUpCfg::ReadColumns(const ConfigRow& row) {
  row.Get("need_exp", need_exp_);
  row.Get("reward1", reward1_);
  row.Get("reward2", reward2_);
}

bool LevelUpCfg::OnComplete() {
  std::optional<GoodsList> list = ParsePairList(reward2_);
  if (!list) return false;
  reward_ = std::move(*list);
  return true;
}

void CollectCfg::ReadColumns(const ConfigRow& row) {
  row.Get("module", module_);
  row.Get("condition", condition_);
  row.Get("attribute", attribute_);
  row.Get("openLv", openLv_);
}

bool CollectCfg::OnComplete() {
  std::optional<GoodsList> list = ParsePairList(condition_);
  if (!list) return false;
  conditionList_ = std::move(*list);
  return true;
}

void TaskGroupCfg::ReadColumns(const ConfigRow& row) {
  row.Get("group", group_);
  row.Get("describe", describe_);
  row.Get("condition", condition_);
  row.Get("taskType", taskType_);
  row.Get("targetId", targetId_);
  row.Get("cash", cash_);
  row.Get("module", module_);
  row.Get("weight", weight_);
  row.Get("goods_type", goods_type_);
  row.Get("goodsId", goodsId_);
}

void FunctionCfg::ReadColumns(const ConfigRow& row) {
  row.Get("allowOpen", allowOpen_);
  row.Get("openLevel", openLevel_);
  row.Get("type", type_);
  row.Get("icon", icon_);
  row.Get("message", message_);
  row.Get("fatherId", fatherId_);
}

void ShopCfg::ReadColumns(const ConfigRow& row) {
  row.Get("price", price_);
  row.Get("item_type", item_type_);
  row.Get("name", name_);
  row.Get("nickels_num", nickels_num_);
  row.Get("bill_count", bill_count_);
  row.Get("high_price_add", high_price_add_);
  row.Get("gpId", gpId_);
  row.Get("iosId", iosId_);
}

void SlotRewardCfg::ReadColumns(const ConfigRow& row) {
  row.Get("goodsId", goodsId_);
  row.Get("weight", weight_);
  row.Get("weight2", weight2_);
  row.Get("group", group_);
  row.Get("count", count_);
  row.Get("index", index_);
  row.Get("type", type_);
  row.Get("collectIndex", collectIndex_);
}

void WheelCfg::ReadColumns(const ConfigRow& row) {
  row.Get("type", type_);
  row.Get("count", count_);
  row.Get("atlas", atlas_);
  row.Get("icon", icon_);
  row.Get("btn_icon", btn_icon_);
  row.Get("goodsId", goodsId_);
}

void WheelRewardCfg::ReadColumns(const ConfigRow& row) {
  row.Get("type", type_);
  row.Get("count", count_);
  row.Get("weight", weight_);
}

void ExchangeCfg::ReadColumns(const ConfigRow& row) {
  row.Get("price", price_);
  row.Get("goodsId", goodsId_);
  row.Get("rewardId", rewardId_);
  row.Get("goods_type", goods_type_);
}

}  // namespace Pellora::Data
