// The shipped tables, loaded from the built resources exactly as the game loads them, against the rules
// the game relies on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/gamecore/config/ConfigMgr.h"
#include "engine/core/Log.h"
#include "game/data/GameCfg.h"
#include "game/data/MessageKeys.h"
#include "game/rules/GameData.h"

using namespace Pellora::Data;
using Common::GameCore::ConfigMgr;
using Common::GameCore::Config::AudioCfg;
using Common::GameCore::Config::MessageCfg;
using Common::GameCore::Config::ServerPrefixCfg;

namespace {

// Fixture over the ConfigMgr singleton. The tables are loaded once for the whole suite, and the
// static functions below carry what that load reported to the tests, since each test runs on a
// fixture object of its own.
class Content : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Every table once, with the log watched: a table that fails or repeats a key shows up here.
    engine::SetLogSink([](engine::LogLevel level, std::string_view m) {
      // The message arrives as a view, so emplace_back makes an owned string of it that can still
      // be read when the first test looks.
      if (level >= engine::LogLevel::Warning) problems().emplace_back(m);
    });
    ConfigMgr& mgr = ConfigMgr::Instance();
    // The loader has to be in place before the first GetAllConfig below, which reads its table
    // through it.
    mgr.SetTextLoader(ConfigMgr::DefaultTextLoader());
    counts()["GlobalCfg"] = mgr.GetAllConfig<GlobalCfg>().size();
    counts()["GoodsCfg"] = mgr.GetAllConfig<GoodsCfg>().size();
    counts()["LotteryGroupCfg"] = mgr.GetAllConfig<LotteryGroupCfg>().size();
    counts()["LevelUpCfg"] = mgr.GetAllConfig<LevelUpCfg>().size();
    counts()["CollectCfg"] = mgr.GetAllConfig<CollectCfg>().size();
    counts()["TaskGroupCfg"] = mgr.GetAllConfig<TaskGroupCfg>().size();
    counts()["FunctionCfg"] = mgr.GetAllConfig<FunctionCfg>().size();
    counts()["ShopCfg"] = mgr.GetAllConfig<ShopCfg>().size();
    counts()["SlotRewardCfg"] = mgr.GetAllConfig<SlotRewardCfg>().size();
    counts()["WheelCfg"] = mgr.GetAllConfig<WheelCfg>().size();
    counts()["WheelRewardCfg"] = mgr.GetAllConfig<WheelRewardCfg>().size();
    counts()["ExchangeCfg"] = mgr.GetAllConfig<ExchangeCfg>().size();
    counts()["AudioCfg"] = mgr.GetAllConfig<AudioCfg>().size();
    counts()["ServerPrefixCfg"] = mgr.GetAllConfig<ServerPrefixCfg>().size();
    // Ends the watch, so that nothing logged by later tests, such as the one that feeds in broken
    // tables on purpose, lands in problems().
    engine::SetLogSink({});
  }
  // A function-local static is built on first use, and the sink can reach it without capturing
  // anything.
  static std::vector<std::string>& problems() {
    static std::vector<std::string> p;
    return p;
  }
  static std::map<std::string, size_t>& counts() {
    static std::map<std::string, size_t> c;
    return c;
  }
  ConfigMgr& m_mgr = ConfigMgr::Instance();

  // Without the missing-row log line of GetConfig.
  const GoodsCfg* Goods(int id) {
    // A static_cast leaves a null pointer null, so an id without a row comes out as nullptr and
    // the tests can compare against that.
    return static_cast<const GoodsCfg*>(m_mgr.LoadConfig<GoodsCfg>()->Find(id));
  }
  std::vector<const LotteryGroupCfg*> Group(int group) {
    // Rows come back whatever their weight, including those that cannot be drawn at the present
    // level.
    return m_mgr.GetAllConfig<LotteryGroupCfg>(
        [group](const LotteryGroupCfg& r) { return r.Group() == group; });
  }
  // Dereferences at once, so row 1 has to exist; the first test asserts this before it calls here.
  const GlobalCfg& Global() { return *m_mgr.GetConfig<GlobalCfg>(1); }
};

// Collects the numbered placeholders of a text as a set, so order and repeats do not count: "{1}
// of {0}, {0}" and "{0}/{1}" give the same result.
std::set<std::string> Placeholders(const std::string& text) {
  static const std::regex kPlaceholder(R"(\{\d+\})");
  std::set<std::string> out;
  // A default-constructed sregex_iterator is the end mark; a text without placeholders equals it
  // at once and gives the empty set.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kPlaceholder); it != std::sregex_iterator();
       ++it)
    out.insert(it->str());
  return out;
}

}  // namespace

TEST_F(Content, every_table_loads_without_a_problem) {
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(problems().empty()) << problems().front();
  // A table may load without any complaint and still hold no rows, which is why the counts are
  // checked apart from the log.
  for (const auto& [table, rows] : counts()) EXPECT_GT(rows, 0u) << table;
  ASSERT_NE(m_mgr.GetConfig<GlobalCfg>(1), nullptr);
  EXPECT_GT(Global().InitCoinCount(), 0);
  EXPECT_GT(Global().FullCoinCount(), 0);
  EXPECT_GT(Global().CoinOnCDTime(), 0);
  EXPECT_GT(Global().CoinOffCDTime(), 0);
  EXPECT_GT(Global().JackpoCDTime(), 0);
  EXPECT_GT(Global().VideoCoin(), 0);
  EXPECT_GT(Global().VideoBill(), 0);
}

// Weight() asks the installed player facts. With the defaults of level 1 and no subscription, a
// row whose condition is above 1 weighs 0, so a positive weight here means the row can be drawn
// from the start.
TEST_F(Content, every_lottery_group_can_be_drawn_at_level_1) {
  for (int group = 1; group <= 15; ++group) {
    const auto rows = Group(group);
    ASSERT_FALSE(rows.empty()) << "group " << group;
    EXPECT_TRUE(
        std::any_of(rows.begin(), rows.end(), [](const LotteryGroupCfg* r) { return r->Weight() > 0; }))
        << "group " << group;
  }
  // Three different task rewards, and a scratch card filled from at least four prizes, all from level 1.
  auto drawable = [&](int group) {
    const auto rows = Group(group);
    // count_if gives a signed number and can be compared with plain 3 and 4 below, while size() is
    // unsigned and is compared with 3u.
    return std::count_if(rows.begin(), rows.end(), [](const LotteryGroupCfg* r) { return r->Weight() > 0; });
  };
  EXPECT_GE(drawable(ConfVar::taskGroup), 3);
  EXPECT_GE(drawable(ConfVar::scratchGroup), 4);
  // Counts the rows of task group 1 whatever their weight, unlike the two checks above.
  EXPECT_GE(m_mgr.GetAllConfig<TaskGroupCfg>([](const TaskGroupCfg& t) { return t.Group() == 1; }).size(),
            3u);
  // A virtual piece always resolves to a real piece.
  for (const LotteryGroupCfg* r : Group(ConfVar::collectGroup)) {
    // Asserted first because the next line reads the type through the same pointer.
    ASSERT_NE(Goods(r->GoodsId()), nullptr) << r->Key();
    EXPECT_TRUE(IsSeriesType(Goods(r->GoodsId())->Type())) << r->Key();
  }
}

TEST_F(Content, each_of_the_first_200_taps_hands_out_one_plan_ticket) {
  for (size_t i = 0; i < ConfVar::planGroups.size(); ++i) {
    // planLastTap holds running totals, so a group covers the taps after its predecessor's last
    // one. If the first two entries were 50 and 120, the groups would cover 50 and 70 taps; the
    // first has no predecessor and subtracts 0.
    const int taps = ConfVar::planLastTap[i] - (i == 0 ? 0 : ConfVar::planLastTap[i - 1]);
    std::set<int> ids;
    int tickets = 0;
    for (const LotteryGroupCfg* r : Group(ConfVar::planGroups[i])) {
      // insert reports false for an id already in the set, so each goods id may have only one row
      // per plan group, its amount standing in GoodsNum.
      EXPECT_TRUE(ids.insert(r->GoodsId()).second) << "goods " << r->GoodsId() << " twice in a plan group";
      EXPECT_GT(r->GoodsNum(), 0);
      tickets += r->GoodsNum();
    }
    // With one ticket used per tap, the sum must match exactly: fewer tickets would run out before
    // the group's last tap, and more would leave some over.
    EXPECT_EQ(tickets, taps) << "plan group " << ConfVar::planGroups[i];
  }
}

TEST_F(Content, every_goods_id_a_table_names_is_in_the_goods_table) {
  // Gathers each id together with the place that names it, so that one loop can check them all and
  // a failure tells which table and row to mend.
  std::vector<std::pair<std::string, int>> used;
  for (int id : {ConfVar::defaultCoin, ConfVar::coinBonusProp, ConfVar::coinAttackProp, ConfVar::defaultBill,
                 ConfVar::shakeCoin, ConfVar::wallProp, ConfVar::showerProp, ConfVar::bigCoinProp,
                 ConfVar::expCoinProp, ConfVar::jockpot, ConfVar::wheelTicket, ConfVar::slotTicket,
                 ConfVar::scratchCard, ConfVar::collectVirtualId})
    used.emplace_back("named", id);
  // A lottery row may carry goods id 0, which names no goods and is left out; any other value,
  // even a negative one, is looked up.
  for (const auto* r : m_mgr.GetAllConfig<LotteryGroupCfg>())
    if (r->GoodsId() != 0) used.emplace_back("lottery " + std::to_string(r->Key()), r->GoodsId());
  for (const auto* r : m_mgr.GetAllConfig<LevelUpCfg>())
    for (const GoodsCount& g : r->Reward()) used.emplace_back("level " + std::to_string(r->Key()), g.goodsId);
  for (const auto* r : m_mgr.GetAllConfig<CollectCfg>())
    for (const GoodsCount& g : r->Condition())
      used.emplace_back("collect " + std::to_string(r->Key()), g.goodsId);
  // Taken without a filter: a task's target id has to be a goods id, and 0 is no exception.
  for (const auto* r : m_mgr.GetAllConfig<TaskGroupCfg>())
    used.emplace_back("task " + std::to_string(r->Key()), r->TargetId());
  // Slot rows without goods, such as the losing outcome, are passed over here and in the wheel
  // loop that follows.
  for (const auto* r : m_mgr.GetAllConfig<SlotRewardCfg>())
    if (r->GoodsId() > 0) used.emplace_back("slot " + std::to_string(r->Key()), r->GoodsId());
  for (const auto* r : m_mgr.GetAllConfig<WheelCfg>())
    if (r->GoodsId() > 0) used.emplace_back("wheel " + std::to_string(r->Key()), r->GoodsId());
  // RewardId is the integer id looked up here; GoodsId of this table is a text column.
  for (const auto* r : m_mgr.GetAllConfig<ExchangeCfg>())
    used.emplace_back("exchange " + std::to_string(r->Key()), r->RewardId());
  for (const auto& [where, id] : used) EXPECT_NE(Goods(id), nullptr) << where << " names goods " << id;

  // Items that can lie on the table have a body; collection pieces belong to their module's pieces.
  for (const auto* g : m_mgr.GetAllConfig<GoodsCfg>()) {
    // The virtual piece stands for a real piece chosen later, so it alone may lack a body path. It
    // still needs an icon and an analytics name like the others.
    if (g->Key() != ConfVar::collectVirtualId) {
      EXPECT_FALSE(g->Path().empty()) << g->Key();
    }
    EXPECT_FALSE(g->Icon().empty()) << g->Key();
    EXPECT_FALSE(g->Explaination().empty()) << g->Key();
  }
  // Ties the type of a piece to the module that asks for it. Type 9 belongs to 9 × 100 − 800 =
  // module 100 and type 18 to module 1000, so a piece listed under another module fails.
  for (const auto* r : m_mgr.GetAllConfig<CollectCfg>())
    for (const GoodsCount& g : r->Condition())
      EXPECT_EQ(GoodsCfg::GoodTypeToModuleId(Goods(g.goodsId)->Type()), r->Module()) << r->Key();
}

TEST_F(Content, levels_run_to_the_maximum_with_a_rising_curve) {
  ASSERT_NE(m_mgr.GetConfig<LevelUpCfg>(Global().MaxLv()), nullptr);
  // Experience is a running total, so a new player with 0 already stands on level 1.
  EXPECT_EQ(m_mgr.GetConfig<LevelUpCfg>(1)->NeedExp(), 0);
  // Starts at 2 because each level is compared with the one below. The rise has to be strict: two
  // levels with equal totals would be reached at the same moment.
  for (int lv = 2; lv <= Global().MaxLv(); ++lv) {
    ASSERT_NE(m_mgr.GetConfig<LevelUpCfg>(lv), nullptr) << lv;
    EXPECT_GT(m_mgr.GetConfig<LevelUpCfg>(lv)->NeedExp(), m_mgr.GetConfig<LevelUpCfg>(lv - 1)->NeedExp())
        << lv;
    // Checks one direction, that each unlocked id is a real function; the loop after this one
    // checks the other, from the function back to its level.
    for (int function : m_mgr.GetConfig<LevelUpCfg>(lv)->FunctionId())
      EXPECT_NE(m_mgr.GetConfig<FunctionCfg>(function), nullptr) << lv;
  }
  // Each locked menu function is unlocked by the level-up of its open level.
  for (const auto* f : m_mgr.GetAllConfig<FunctionCfg>()) {
    // A function that is open anyway, or open from level 1, needs no unlocking, as no level-up
    // leads to level 1.
    if (f->AllowOpen() || f->OpenLevel() <= 1) continue;
    const auto& unlocked = m_mgr.GetConfig<LevelUpCfg>(f->OpenLevel())->FunctionId();
    EXPECT_NE(std::find(unlocked.begin(), unlocked.end(), f->Key()), unlocked.end()) << f->Key();
  }
}

TEST_F(Content, collections_have_every_level_and_the_menus_every_function) {
  // Row keys are module id plus level, so module 300 at level 4 is row 304. Steps of 100 leave
  // room for the levels between two modules.
  for (int module = 100; module <= 1000; module += 100) {
    for (int lv = 0; lv <= ConfVar::collectMaxLv; ++lv) {
      const CollectCfg* row = m_mgr.GetConfig<CollectCfg>(module + lv);
      ASSERT_NE(row, nullptr) << module + lv;
      EXPECT_EQ(row->Module(), module);
      // Compares two truth values, so it fails both ways: a level below the top without needed
      // pieces cannot pass, nor can a top level that still asks for some.
      EXPECT_EQ(row->Condition().empty(), lv == ConfVar::collectMaxLv) << module + lv;
    }
    // Modules open in id order, so counting upgrades never skips one.
    if (module > 100) {
      // Both are level 0 rows, already asserted by the loop above. Equal opening levels are
      // allowed; only a later module opening earlier fails.
      EXPECT_GE(m_mgr.GetConfig<CollectCfg>(module)->OpenLv(),
                m_mgr.GetConfig<CollectCfg>(module - 100)->OpenLv());
    }
  }
  for (int id : {ConfVar::menuTask, ConfVar::menuLuckyWheel, ConfVar::menuCollect, ConfVar::menuShop,
                 ConfVar::menuSlot, ConfVar::menuScratch}) {
    ASSERT_NE(m_mgr.GetConfig<FunctionCfg>(id), nullptr) << id;
    EXPECT_EQ(m_mgr.GetConfig<FunctionCfg>(id)->Type(), static_cast<int>(MenuType::Function));
  }
  // The sound keys 1 to 33 must have no gap; further rows are allowed.
  for (int id = 1; id <= 33; ++id) EXPECT_NE(m_mgr.GetConfig<AudioCfg>(id), nullptr) << "sound " << id;
  for (int k = 1; k <= 5; ++k) EXPECT_NE(m_mgr.GetConfig<ExchangeCfg>(k), nullptr) << "exchange " << k;
}

TEST_F(Content, every_wheel_reward_appears_on_a_segment) {
  const auto segments = m_mgr.GetAllConfig<WheelCfg>();
  for (const auto* reward : m_mgr.GetAllConfig<WheelRewardCfg>()) {
    // Kind and count are matched in two separate searches, so different segments may supply them.
    EXPECT_TRUE(
        std::any_of(segments.begin(), segments.end(), [&](auto* s) { return s->Type() == reward->Type(); }))
        << "reward " << reward->Key() << " kind";
    EXPECT_TRUE(
        std::any_of(segments.begin(), segments.end(), [&](auto* s) { return s->Count() == reward->Count(); }))
        << "reward " << reward->Key() << " count";
    EXPECT_GT(reward->Weight(), 0);
  }
  // Box, ticket and bonus segments drop goods.
  for (const auto* s : segments)
    if (s->Type() >= 2 && s->Type() <= 4) {
      // The goods id test passes over wheel ids of 0 or less. Here the id is looked up whatever it
      // is, so a segment of type 2, 3 or 4 must name an existing goods row.
      EXPECT_NE(Goods(s->GoodsId()), nullptr) << s->Key();
    }
}

TEST_F(Content, every_slot_win_kind_sits_on_all_three_reels) {
  // Both maps are keyed by reel, which is the row's group, and filled in one pass; the checks
  // after the loop need them complete.
  std::map<int, std::set<int>> kindsOnReel;
  std::map<int, std::set<int>> indicesOnReel;
  // Row 1 is the losing outcome, marked by goods id 0.
  const SlotRewardCfg* lose = m_mgr.GetConfig<SlotRewardCfg>(1);
  ASSERT_NE(lose, nullptr);
  EXPECT_EQ(lose->GoodsId(), 0);
  for (const auto* r : m_mgr.GetAllConfig<SlotRewardCfg>()) {
    // Outcomes without goods are no reel symbols, so their group, type and index are not checked.
    if (r->GoodsId() <= 0) continue;
    // Asserted before the group is used as a key, because operator[] would quietly add an entry
    // for a reel that does not exist.
    ASSERT_GE(r->Group(), 1);
    ASSERT_LE(r->Group(), 3);
    EXPECT_TRUE(kindsOnReel[r->Group()].insert(r->Type()).second) << "kind twice on reel " << r->Group();
    EXPECT_TRUE(indicesOnReel[r->Group()].insert(r->Index()).second) << "index twice on reel " << r->Group();
    // Only the virtual piece uses the collect index, so its range of 1 to 4 is checked for those
    // rows alone.
    if (r->GoodsId() == ConfVar::collectVirtualId) {
      EXPECT_GE(r->CollectIndex(), 1);
      EXPECT_LE(r->CollectIndex(), 4);
    }
  }
  // A win needs the same kind on all three reels, so the sets must be equal; comparing reel 1 with
  // each of the others covers all pairs.
  EXPECT_EQ(kindsOnReel[1], kindsOnReel[2]);
  EXPECT_EQ(kindsOnReel[1], kindsOnReel[3]);
  // The indices are distinct, so a first of 1 and a last equal to their number prove there is no
  // gap. The set 1, 2, 4 has three entries but ends on 4 and fails.
  for (int reel = 1; reel <= 3; ++reel) {
    EXPECT_EQ(*indicesOnReel[reel].begin(), 1);
    EXPECT_EQ(*indicesOnReel[reel].rbegin(), static_cast<int>(indicesOnReel[reel].size()));
  }
  // The resting symbol (kind 2) and every kind a losing spin can show (0 … reel-2 size − 1) exist.
  EXPECT_TRUE(kindsOnReel[2].count(2));
  // Reel 2 holds n different kinds, so finding 0 to n − 1 on reel 1, whose set was compared with
  // reel 2 above, shows the kinds are numbered without a gap.
  for (int kind = 0; kind < static_cast<int>(kindsOnReel[2].size()); ++kind)
    EXPECT_TRUE(kindsOnReel[1].count(kind));
}

TEST_F(Content, the_shop_and_the_services_are_configured) {
  // Searches inside the name, so the tag may be part of a longer text. Exactly one product may
  // match, and the assertion on the size also guards week[0].
  const auto week = m_mgr.GetAllConfig<ShopCfg>(
      [](const ShopCfg& s) { return s.Name().find("subscribeweek") != std::string::npos; });
  ASSERT_EQ(week.size(), 1u);
  EXPECT_EQ(week[0]->ItemType(), static_cast<int>(ShopItemType::SubScribe));
  std::set<int> kinds;
  std::set<std::string> ids;
  for (const auto* s : m_mgr.GetAllConfig<ShopCfg>()) {
    kinds.insert(s->ItemType());
    // A product id used by two rows would not tell which of them was bought.
    EXPECT_TRUE(ids.insert(s->GpId()).second) << s->GpId();
    EXPECT_GT(s->Price(), 0);
  }
  // Set equality fails both when an item type has no product and when a row carries a type outside
  // 0 to 4.
  EXPECT_EQ(kinds, (std::set<int>{0, 1, 2, 3, 4}));
  for (int row : {3, 7}) {
    const ServerPrefixCfg* server = m_mgr.GetConfig<ServerPrefixCfg>(row);
    ASSERT_NE(server, nullptr) << row;
    // rfind with position 0 can match only at the start of the text, so a result of 0 means
    // "begins with".
    EXPECT_EQ(server->Prefix().rfind("https://127.0.0.1:", 0), 0u) << row;
    EXPECT_FALSE(server->ApiKey().empty());
    EXPECT_FALSE(server->ApiSecret().empty());
    EXPECT_EQ(server->DesKey().size(), 8u);
  }
}

TEST_F(Content, every_message_key_exists_in_english_french_and_japanese) {
  // The list starts as a copy of the fixed keys; numbered keys and those named by tables are
  // appended before one loop checks them all.
  std::vector<std::string> keys(MessageKeys::kAll.begin(), MessageKeys::kAll.end());
  // Puts a number in place of the first "{0}", three characters long: "goods_{0}" with 7 gives
  // "goods_7". The pattern must contain "{0}", otherwise find returns npos and replace throws.
  auto numbered = [](std::string_view pattern, int n) {
    std::string key(pattern);
    return key.replace(key.find("{0}"), 3, std::to_string(n));
  };
  for (int n = 1; n <= 10; ++n) {
    keys.push_back(numbered(MessageKeys::kCollectLayer, n));
    keys.push_back(numbered(MessageKeys::kCollectTips, n));
  }
  // A set, because a goods id of the lottery group may also be one of the four named here and
  // needs checking once only.
  std::set<int> flipPrizes = {ConfVar::jockpot, ConfVar::wheelTicket, ConfVar::slotTicket,
                              ConfVar::scratchCard};
  for (const auto* r : Group(ConfVar::translateGroip)) flipPrizes.insert(r->GoodsId());
  for (int id : flipPrizes) keys.push_back(numbered(MessageKeys::kTranslateGoods, id));
  // Keys the tables name: goods and function names, lock messages, task texts.
  for (const auto* g : m_mgr.GetAllConfig<GoodsCfg>()) {
    keys.push_back(g->Name());
    // Goods that are not collection pieces have a second message, whose key is the bare id: goods
    // 1001 needs the key "1001" besides its name.
    if (!IsSeriesType(g->Type())) keys.push_back(std::to_string(g->Key()));
  }
  for (const auto* f : m_mgr.GetAllConfig<FunctionCfg>()) {
    keys.push_back(std::to_string(f->Key()));
    // An empty lock message is allowed and must not be looked up as a key.
    if (!f->Message().empty()) keys.push_back(f->Message());
  }
  for (const auto* t : m_mgr.GetAllConfig<TaskGroupCfg>()) keys.push_back(t->Describe());

  for (const std::string& key : keys) {
    const MessageCfg* m = m_mgr.GetMessageCfg(key);
    // Stops at the first missing key, since the lines below read through the pointer.
    ASSERT_NE(m, nullptr) << key;
    EXPECT_FALSE(m->Message().empty()) << key;
    EXPECT_FALSE(m->Fr().empty()) << key;
    EXPECT_FALSE(m->Jp().empty()) << key;
    // A translation may move its placeholders about, but it must use the same ones as the English
    // text; otherwise a value would be lost or a placeholder left unfilled.
    EXPECT_EQ(Placeholders(m->Fr()), Placeholders(m->Message())) << key;
    EXPECT_EQ(Placeholders(m->Jp()), Placeholders(m->Message())) << key;
  }
}

TEST_F(Content, the_services_table_speaks_with_the_stand_in_services_credentials) {
  // getenv returns null when the variable is unset; the path then starts at the working directory.
  const char* source = std::getenv("PUSHER_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/services/dev-settings.json");
  // The settings file is optional, so without it the test is skipped instead of failing.
  if (!in) GTEST_SKIP() << "no stand-in service settings in this tree";
  // The last argument turns exceptions off: malformed text gives a discarded value, which is not
  // an object and fails the assertion below.
  const nlohmann::json settings = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(settings.is_object());
  const ServerPrefixCfg* lottery = m_mgr.GetConfig<ServerPrefixCfg>(3);
  const ServerPrefixCfg* upload = m_mgr.GetConfig<ServerPrefixCfg>(7);
  ASSERT_TRUE(lottery && upload);
  EXPECT_EQ(lottery->ApiKey(), settings["lottery"].value("apiKey", ""));
  EXPECT_EQ(lottery->ApiSecret(), settings["lottery"].value("apiSecret", ""));
  EXPECT_EQ(lottery->DesKey(), settings["lottery"].value("desKey", ""));
  EXPECT_EQ(upload->ApiKey(), settings["upload"].value("apiKey", ""));
  EXPECT_EQ(upload->ApiSecret(), settings["upload"].value("apiSecret", ""));
}

TEST_F(Content, every_sound_row_names_a_sound_recipe) {
  const char* source = std::getenv("PUSHER_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/assets/sounds/recipes.json");
  // The recipes are required, unlike the optional service settings, so a file that cannot be
  // opened is a failure.
  ASSERT_TRUE(in) << "assets/sounds/recipes.json";
  const nlohmann::json recipes = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(recipes.is_object() && recipes.contains("sounds"));
  // A sound's path is looked up as a key under "sounds"; several rows may share one recipe.
  for (const auto* sound : m_mgr.GetAllConfig<AudioCfg>())
    EXPECT_TRUE(recipes["sounds"].contains(sound->Path())) << sound->Key() << " " << sound->Path();
}

TEST_F(Content, every_goods_and_wheel_icon_has_a_drawing) {
  const char* source = std::getenv("PUSHER_SOURCE_DIR");
  const std::string art = std::string(source ? source : ".") + "/assets/art/Goods/";
  // One known drawing decides for the whole folder: without it the test is skipped, with it every
  // other icon must be there too.
  if (!std::ifstream(art + "coin.svg")) GTEST_SKIP() << "no goods drawings in this tree";
  // A drawing counts as present when its file can be opened; its content is not looked at.
  auto drawn = [&](const std::string& sprite) {
    return static_cast<bool>(std::ifstream(art + sprite + ".svg"));
  };
  for (const auto* g : m_mgr.GetAllConfig<GoodsCfg>())
    EXPECT_TRUE(drawn(g->Icon())) << g->Key() << " " << g->Icon();
  // The side prop offer shows bills with the "_1" drawing.
  EXPECT_TRUE(drawn(Goods(ConfVar::defaultBill)->Icon() + "_1"));
  for (const auto* w : m_mgr.GetAllConfig<WheelCfg>()) {
    // The drawings are searched in the Goods folder only, so a segment pointing at another atlas
    // would make the two checks below meaningless.
    EXPECT_EQ(w->Atlas(), "Goods");
    EXPECT_TRUE(drawn(w->Icon())) << w->Key();
    EXPECT_TRUE(drawn(w->BtnIcon())) << w->Key();
  }
}

TEST_F(Content, the_rules_look_up_the_shipped_tables_rows_themselves) {
  Game::GameData& data = Game::GameData::Instance();
  ASSERT_TRUE(data.LoadFromConfig());
  const auto goods = m_mgr.GetAllConfig<GoodsCfg>();
  // Both sides hold row pointers, so equality means the same row objects in the same order, not
  // just equal values.
  EXPECT_EQ(data.AllGoods(), goods);
  for (const GoodsCfg* row : goods) EXPECT_EQ(data.Goods(row->Key()), row) << row->Key();
  const auto lottery = m_mgr.GetAllConfig<LotteryGroupCfg>();
  // Asserted before the loop, which uses one index for both lists.
  ASSERT_EQ(data.Lottery().size(), lottery.size());
  for (std::size_t i = 0; i < lottery.size(); ++i) {
    const Game::LotteryRow a = data.Lottery()[i];
    const LotteryGroupCfg& b = *lottery[i];
    // Compares with the Base columns because GoodsNum() and Weight() depend on the player: a row
    // with condition 5 has Weight() 0 at level 1, while its stored weight stays as written.
    EXPECT_EQ(std::make_tuple(a.key, a.group, a.goodsId, a.goodsNum, a.condition, a.module, a.weight),
              std::make_tuple(b.Key(), b.Group(), b.GoodsId(), b.BaseGoodsNum(), b.Condition(), b.Module(),
                              b.BaseWeight()));
    EXPECT_EQ(data.LotteryByKey(b.Key())->goodsId, b.GoodsId());
  }
  const auto levels = m_mgr.GetAllConfig<LevelUpCfg>();
  for (const LevelUpCfg* level : levels) EXPECT_EQ(data.Level(level->Key()), level) << level->Key();
  // The loop above finds a row for each level key. With keys 1 to n the next number must give
  // null: with 50 levels, Level(51) has no row.
  EXPECT_EQ(data.Level(static_cast<int>(levels.size()) + 1), nullptr);
  // Compares addresses, so GameData must hand out the manager's own global row.
  EXPECT_EQ(&data.Global(), &Global());
}

TEST_F(Content, a_rules_table_that_does_not_load_is_reported) {
  Game::GameData& data = Game::GameData::Instance();
  ASSERT_TRUE(data.LoadFromConfig());
  const char* source = std::getenv("PUSHER_SOURCE_DIR");
  // Reads a table's text whole from the source tree. istreambuf_iterator takes raw characters and
  // so keeps white space.
  const auto clear = [&](const std::string& name) {
    std::ifstream in(std::string(source ? source : ".") + "/assets/data/" + name + ".json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // One of the four missing, or present but broken: the game does not start on them.
  for (const std::string missing : {"GoodsCfg", "LotteryGroupCfg", "LevelUpCfg", "GlobalCfg"}) {
    // Four tables, each missing and then broken, make eight cases. The other three are always
    // supplied intact, so a failed load can be laid to the one under test.
    for (const bool broken : {false, true}) {
      std::map<std::string, std::string> tables;
      for (const std::string name : {"GoodsCfg", "LotteryGroupCfg", "LevelUpCfg", "GlobalCfg"})
        if (name != missing) tables[name] = clear(name);
      // The text breaks off inside an object, so the table is present but cannot be parsed.
      if (broken) tables[missing] = R"([{"key": 1, )";
      m_mgr.SetTextLoader(ConfigMgr::InMemoryLoader(tables));
      EXPECT_FALSE(data.LoadFromConfig()) << missing << (broken ? " broken" : " missing");
    }
  }
  // ConfigMgr and GameData are singletons that outlive this test, so the shipped loader is put
  // back and the tables are loaded again for whatever runs next.
  m_mgr.SetTextLoader(ConfigMgr::DefaultTextLoader());
  EXPECT_TRUE(data.LoadFromConfig());
}
