/*
 * Checks the values the config rows derive from their raw columns: goods lists read from text, the
 * module of a collection type, and lottery weights and amounts that depend on the player. Tables
 * arrive as JSON text through in-memory loaders, either into the shared ConfigMgr or into managers
 * local to a test. The player is a small fake, passed straight to WeightFor and GoodsNumFor or
 * installed through SetPlayerFacts for the calls without arguments. The lottery test changes the
 * shared loader and the installed player, so its last steps put both back.
 */
#include "game/data/GameCfg.h"

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>

#include "common/gamecore/config/ConfigMgr.h"
#include "engine/core/Log.h"

using namespace Pellora::Data;
using Common::GameCore::ConfigMgr;

namespace {

struct Facts final : IPlayerFacts {
  int level = 1;
  bool subscribed = false;
  std::map<int, int> attributes;
  int Level() const override { return level; }
  bool IsSubscribed() const override { return subscribed; }
  // A module without an entry gives 0, meaning no bonus. The lookup uses find because operator[]
  // would insert and cannot be used in a const method.
  int CollectAttribute(int moduleId) const override {
    auto it = attributes.find(moduleId);
    return it == attributes.end() ? 0 : it->second;
  }
};

}  // namespace

TEST(PairList, reads_goods_and_counts_and_refuses_malformed_text) {
  EXPECT_EQ(ParsePairList("1001,500,2001,2"), (GoodsList{{1001, 500}, {2001, 2}}));
  // Empty fields are skipped, not read as zero, so stray commas do not upset the pairing.
  EXPECT_EQ(ParsePairList("1001,500,,"), (GoodsList{{1001, 500}}));
  EXPECT_EQ(ParsePairList(",1001, 500"), (GoodsList{{1001, 500}}));
  // A lone "0" means no goods: the result holds an empty list, unlike nullopt, which marks refused
  // text.
  EXPECT_EQ(ParsePairList("0"), GoodsList{});
  EXPECT_EQ(ParsePairList(""), GoodsList{});
  EXPECT_EQ(ParsePairList("1001,500,2001"), std::nullopt);
  EXPECT_EQ(ParsePairList("1001,five"), std::nullopt);
  EXPECT_EQ(ParsePairList("1001,5x"), std::nullopt);
  // A goods id may appear once; the counts of a repeat are not added up.
  EXPECT_EQ(ParsePairList("1001,1,1001,2"), std::nullopt);
}

TEST(GoodsCfg, collection_types_map_to_modules) {
  // The module is (type - 8) * 100, so 9 gives 100 and 18 gives 1000. Types 8 and 19 lie just
  // outside the range and give 0.
  EXPECT_EQ(GoodsCfg::GoodTypeToModuleId(9), 100);
  EXPECT_EQ(GoodsCfg::GoodTypeToModuleId(13), 500);
  EXPECT_EQ(GoodsCfg::GoodTypeToModuleId(18), 1000);
  EXPECT_EQ(GoodsCfg::GoodTypeToModuleId(8), 0);
  EXPECT_EQ(GoodsCfg::GoodTypeToModuleId(19), 0);
}

TEST(LotteryGroupCfg, weight_follows_level_subscription_and_collection_bonuses) {
  ConfigMgr& mgr = ConfigMgr::Instance();
  mgr.SetTextLoader(ConfigMgr::InMemoryLoader({
      {"GoodsCfg", R"([{"key":9001,"type":9},{"key":2001,"type":2}])"},
      {"LotteryGroupCfg", R"([
        {"key":1,"group":1,"goodsId":2001,"goodsNum":1,"condition":10,"module":0,"weight":40},
        {"key":2,"group":1,"goodsId":9001,"goodsNum":1,"condition":10,"module":0,"weight":30},
        {"key":3,"group":1,"goodsId":200000,"goodsNum":1,"condition":10,"module":0,"weight":20},
        {"key":4,"group":1,"goodsId":2001,"goodsNum":1,"condition":1,"module":700,"weight":50},
        {"key":5,"group":3,"goodsId":1001,"goodsNum":20,"condition":1,"module":1000,"weight":1}])"},
  }));
  Facts facts;
  facts.level = 9;
  const LotteryGroupCfg* bill = mgr.GetConfig<LotteryGroupCfg>(1);
  const LotteryGroupCfg* piece = mgr.GetConfig<LotteryGroupCfg>(2);
  // Goods 200000 has no row in the GoodsCfg text above, yet is expected to open by subscription
  // like a real piece.
  const LotteryGroupCfg* virtualPiece = mgr.GetConfig<LotteryGroupCfg>(3);
  ASSERT_TRUE(bill && piece && virtualPiece);
  EXPECT_EQ(bill->WeightFor(facts), 0);
  EXPECT_EQ(piece->WeightFor(facts), 0);
  facts.subscribed = true;
  EXPECT_EQ(bill->WeightFor(facts), 0);
  // Level 9 is below the condition of 10, but a subscription opens the type 9 piece; the type 2
  // goods stay shut.
  EXPECT_EQ(piece->WeightFor(facts), 30);
  EXPECT_EQ(virtualPiece->WeightFor(facts), 20);
  facts.subscribed = false;
  facts.level = 10;
  EXPECT_EQ(bill->WeightFor(facts), 40);

  const LotteryGroupCfg* boosted = mgr.GetConfig<LotteryGroupCfg>(4);
  // The module's attribute is a percentage on top: 50 * 120 / 100 = 60.
  facts.attributes[700] = 20;
  EXPECT_EQ(boosted->WeightFor(facts), 60);
  facts.attributes[700] = 33;
  EXPECT_EQ(boosted->WeightFor(facts), 66);  // 66.5 truncated

  const LotteryGroupCfg* heap = mgr.GetConfig<LotteryGroupCfg>(5);
  EXPECT_EQ(heap->GoodsNumFor(facts), 20);
  // For this row the attribute is added to the amount as it is, 20 + 4 = 24, not as a percentage.
  facts.attributes[1000] = 4;
  EXPECT_EQ(heap->GoodsNumFor(facts), 24);
  EXPECT_EQ(boosted->GoodsNumFor(facts), 1);

  // The installed facts are what `Weight` and `GoodsNum` read; the defaults are a level-1 player.
  EXPECT_EQ(bill->Weight(), 0);
  SetPlayerFacts(&facts);
  EXPECT_EQ(bill->Weight(), 40);
  EXPECT_EQ(heap->GoodsNum(), 24);
  // The weighted draws see the derived weight.
  const std::vector<const LotteryGroupCfg*> rows = mgr.GetAllConfig<LotteryGroupCfg>();
  const auto view = Common::TableRandom::RandomMgr::View<LotteryGroupCfg>(std::span(rows));
  ASSERT_EQ(view.size(), 5u);
  EXPECT_EQ(view[0].weight, 40);
  EXPECT_EQ(view[3].weight, 66);
  // The facts object is local to this test, so it is uninstalled before it goes out of scope.
  SetPlayerFacts(nullptr);
  EXPECT_EQ(heap->GoodsNum(), 20);
  mgr.SetTextLoader(ConfigMgr::DefaultTextLoader());
}

TEST(LevelAndCollectRows, derive_their_lists_and_a_bad_list_fails_the_table) {
  engine::SetLogSink([](engine::LogLevel, std::string_view) {});
  ConfigMgr good(ConfigMgr::InMemoryLoader({
      {"LevelUpCfg", R"([{"key":2,"need_exp":30,"reward1":[100001],"reward2":"1001,500,2001,2"},
                              {"key":3,"need_exp":80,"reward2":"0"}])"},
      {"CollectCfg", R"([{"key":103,"module":100,"condition":"9001,3,9002,1","attribute":2,"openLv":4}])"},
  }));
  const LevelUpCfg* two = good.GetConfig<LevelUpCfg>(2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->Reward(), (GoodsList{{1001, 500}, {2001, 2}}));
  EXPECT_EQ(two->FunctionId(), std::vector<int>{100001});
  EXPECT_TRUE(good.GetConfig<LevelUpCfg>(3)->Reward().empty());
  EXPECT_EQ(good.GetConfig<CollectCfg>(103)->Condition(), (GoodsList{{9001, 3}, {9002, 1}}));

  // One bad row empties its whole table: key 2 is well formed, but the odd list of key 3 discards
  // it too.
  ConfigMgr bad(ConfigMgr::InMemoryLoader({
      {"LevelUpCfg", R"([{"key":2,"need_exp":30,"reward2":"1001,500"},{"key":3,"reward2":"1001"}])"},
      {"CollectCfg", R"([{"key":100,"module":100,"condition":"9001,1,9001,2"}])"},
  }));
  EXPECT_TRUE(bad.GetAllConfig<LevelUpCfg>().empty());
  EXPECT_TRUE(bad.GetAllConfig<CollectCfg>().empty());
  engine::SetLogSink({});
}
