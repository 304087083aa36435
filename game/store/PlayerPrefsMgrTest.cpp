/*
 * Checks that PlayerPrefsMgr keeps its saved values compatible: the right defaults, the right key
 * names, and the same stored text from one run to the next. Most cases write through the typed
 * properties and read through the raw store, or the other way round, so a mistake in either layer
 * shows. Restart opens the same directory with a new store and manager, which proves that a value
 * came from the file and not from a cache. Macros expanded over PUSHER_SAVE_KEYS reach the listed
 * properties without naming them one by one. The last cases cover the JSON lists held in string
 * values.
 */
#include "game/store/PlayerPrefsMgr.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <type_traits>

#include "common/gamecore/prefs/PrefsTesting.h"
#include "engine/store/KeyValueStore.h"
#include "game/store/testdata/OldSave.h"

namespace Game {
namespace {

using Common::GameCore::CommonPrefsMgr;
using Common::GameCore::PrefsType;
using Common::GameCore::Testing::LogCapture;
using Common::GameCore::Testing::TempDir;

class PlayerPrefsMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_store.Open(m_dir.Path()));
    UseGlobalRow(mgr);
  }

  // A column missing from m_globalRow yields -999, which no expected default equals, so a misspelt
  // column name fails a check instead of passing as zero. The callback captures the fixture, so
  // target must not be read after the fixture is gone.
  void UseGlobalRow(PlayerPrefsMgr& target) {
    target.SetGlobalColumnSource([this](std::string_view column) {
      ++m_globalReads;
      const auto it = m_globalRow.find(std::string(column));
      return it == m_globalRow.end() ? -999 : it->second;
    });
  }

  // A later run on the same file: an empty cache.
  struct NextRun {
    // Declared before mgr because mgr is built from it.
    CommonPrefsMgr store;
    PlayerPrefsMgr mgr{store};
  };
  // m_store is not closed here, so a test that writes and then restarts also needs its writes to
  // be visible to a second opening of the file. The open uses EXPECT because ASSERT cannot be used
  // in a function that returns a value.
  std::unique_ptr<NextRun> Restart() {
    auto run = std::make_unique<NextRun>();
    EXPECT_TRUE(run->store.Open(m_dir.Path()));
    UseGlobalRow(run->mgr);
    return run;
  }

  // The order of these members matters: mgr is built from m_store and is destroyed before it, and
  // the directory outlives both.
  TempDir m_dir;
  CommonPrefsMgr m_store;
  PlayerPrefsMgr mgr{m_store};
  std::map<std::string, int> m_globalRow = {{"initCoinCount", 150},
                                            {"fullCoinCount", 60},
                                            {"coinOnCDTime", 30},
                                            {"coinOffCDTime", 90},
                                            {"secondAd", 45}};
  // Counts calls of the column source across the managers given to UseGlobalRow, so a test can
  // tell a cached default from a second read.
  int m_globalReads = 0;
};

TEST_F(PlayerPrefsMgrTest, a_fresh_installation_reads_the_listed_defaults) {
  // The first five values come from m_globalRow through the column source; the remaining ones are
  // defaults of the key list itself.
  EXPECT_EQ(mgr.CoinCount(), 150);
  EXPECT_EQ(mgr.FullCoinCount(), 60);
  EXPECT_EQ(mgr.CoinOnCdTime(), 30);
  EXPECT_EQ(mgr.CoinOffCdTime(), 90);
  EXPECT_EQ(mgr.SecondAd(), 45);
  EXPECT_EQ(mgr.BillCount(), 0);
  EXPECT_EQ(mgr.Level(), 1);
  EXPECT_EQ(mgr.Exp(), 0);
  EXPECT_EQ(mgr.LuckyWheelNum(), 2);
  EXPECT_EQ(mgr.LuckySlotNum(), 2);
  EXPECT_EQ(mgr.ScratchCardNum(), 2);
  EXPECT_EQ(mgr.JackpotEnterTimes(), 3);
  EXPECT_EQ(mgr.FreePropClick(), 2);
  EXPECT_EQ(mgr.OpenAdLvCondition(), 5);
  EXPECT_EQ(mgr.FirstEnterShopTime(), -1);
  EXPECT_EQ(mgr.LastCoinsRegainTime(), 0);
  EXPECT_EQ(mgr.FirstEnterGameTime(), 0);
  EXPECT_EQ(mgr.LastExecuteClock(0), 0);
  EXPECT_EQ(mgr.FallPercent(), 0.0f);
  EXPECT_EQ(mgr.WallUpTime(), 0.0f);
  EXPECT_EQ(mgr.BagGoodsInfo(), "");
  EXPECT_EQ(mgr.ClickSpawnInfo(), "");
  EXPECT_FALSE(mgr.JackpotActive());
  EXPECT_FALSE(mgr.IsInWallLoop());
  EXPECT_FALSE(mgr.Vip());
  EXPECT_FALSE(mgr.HasBuyStartPack());
  EXPECT_FALSE(mgr.ShopDailyRewarded());
  EXPECT_FALSE(mgr.SubscribeDailyRewarded());
  EXPECT_FALSE(mgr.HasRate());
  EXPECT_TRUE(mgr.FirstEnterScratchView());
  EXPECT_TRUE(mgr.FreeTranslateTimes());
  EXPECT_TRUE(mgr.FirstTranslateReward());
  EXPECT_TRUE(mgr.FirstBoxReward());
  EXPECT_TRUE(mgr.FirstEnterGame());
  EXPECT_TRUE(mgr.TaskBoxState());
  // Reading defaults writes nothing.
  EXPECT_EQ(m_store.HasKey("_coin_count"), false);
}

TEST_F(PlayerPrefsMgrTest, every_property_is_stored_under_its_listed_key_and_read_back_next_run) {
  // Every property gets a value unlike its default; the next run must find each under its listed key.
  int next = 1000;
  // Numbers and strings take the next counter value, so two properties stored under one key would
  // show as a mismatch: the first property visited gets 1001 if it is an int. A bool has only one
  // other value, so it is flipped.
  const auto unlike = [&next](auto current) {
    using T = decltype(current);
    ++next;
    if constexpr (std::is_same_v<T, bool>) {
      return !current;
    } else if constexpr (std::is_same_v<T, std::string>) {
      return "[" + std::to_string(next) + "]";
    } else {
      // The added quarter is exact in binary at this size, for example 1040.25, and would be lost
      // if a float were stored as an integer.
      return static_cast<T>(next) + static_cast<T>(std::is_floating_point_v<T> ? 0.25 : 0);
    }
  };
  // Values are held as printed text, so that one map can hold every property type by key.
  std::map<std::string, std::string> written;
// Reads the current value first, because unlike needs it to pick the type and to flip a bool. Each
// expansion has its own braces, so v can be declared again.
#define WRITE_KEY(name, key, type, def)         \
  {                                             \
    const auto v = unlike(mgr.name());          \
    mgr.Set##name(v);                           \
    written[key] = ::testing::PrintToString(v); \
  }
  PUSHER_SAVE_KEYS(WRITE_KEY)
#undef WRITE_KEY
  mgr.SetLastExecuteClock(0, 1797968660000);

  auto run = Restart();
  // SaveKeys also holds the daily clock, which PUSHER_SAVE_KEYS does not expand to; without the
  // SetLastExecuteClock call above, this loop would fail on that key.
  for (const auto& info : PlayerPrefsMgr::SaveKeys()) {
    EXPECT_TRUE(run->store.HasKey(info.key)) << info.key;
  }
// Looks the expected text up by key but reads by property, so a getter and setter that disagree on
// their key are caught.
#define CHECK_KEY(name, key, type, def) \
  EXPECT_EQ(::testing::PrintToString(run->mgr.name()), written[key]) << #name;
  PUSHER_SAVE_KEYS(CHECK_KEY)
#undef CHECK_KEY
  EXPECT_EQ(run->mgr.LastExecuteClock(0), 1797968660000);
}

TEST_F(PlayerPrefsMgrTest, unusual_key_spellings_are_kept) {
  // The round trip above takes its keys from the list, so it would still pass if a key were
  // respelt there. The literals below are what catches that, since a respelt key would no longer
  // find the value in an existing save.
  mgr.SetLastSignInDay(4);
  mgr.SetLastSignInIndex(3);
  mgr.SetFirstEnterGame(false);
  mgr.SetFirstEnterGameTime(5);
  mgr.SetFirstEnterShopTime(6);
  mgr.SetHasBuyStartPack(true);
  mgr.SetFreeTranslateTimes(false);
  mgr.SetLastExecuteClock(0, 7);
  for (const char* key :
       {"_LastSignInDay", "_LastSignInIndex", "first_enter_game", "first_enter_game_time",
        "first_enter_shop_time", "has_buy_start_pack", "free_translate_times", "_last_execute_clock_0"}) {
    EXPECT_TRUE(m_store.HasKey(key)) << key;
  }
  // Four was written through the property, so the key holds that property's value and not merely
  // some value.
  EXPECT_EQ(m_store.GetInt("_LastSignInDay", 0), 4);
}

TEST_F(PlayerPrefsMgrTest, an_int_flag_is_stored_as_one_or_zero_and_reads_true_only_for_one) {
  mgr.SetJackpotActive(true);
  EXPECT_EQ(m_store.GetString("_jackpot_energy_active", ""), "1");
  mgr.SetIsInWallLoop(false);
  EXPECT_EQ(m_store.GetString("_in_wall_loop", ""), "0");
  // Written past the property, as only the raw store can put something other than 0 or 1 there.
  // Two must read as false: the test is equality with one, not being nonzero.
  m_store.SetInt("_jackpot_energy_active", 2);
  EXPECT_FALSE(mgr.JackpotActive());
  mgr.SetVip(true);
  EXPECT_EQ(m_store.GetString("_buy_vip", ""), "1");
}

TEST_F(PlayerPrefsMgrTest, a_global_row_default_is_read_once_a_run_and_kept) {
  EXPECT_EQ(mgr.CoinCount(), 150);
  // If the property asked the row again, the next read would return 999 and m_globalReads would
  // reach 2.
  m_globalRow["initCoinCount"] = 999;
  EXPECT_EQ(mgr.CoinCount(), 150);
  EXPECT_EQ(m_globalReads, 1);
  mgr.SetCoinCount(7);
  EXPECT_EQ(mgr.CoinCount(), 7);
  // The stored 7 wins over the row, which says 999 by now, so the column is only a default for a
  // value that was never saved.
  EXPECT_EQ(Restart()->mgr.CoinCount(), 7);

  // This manager has no column source. SecondAd was not set in this test, so the read needs its
  // default, gets 0, and the log has to name the missing column.
  PlayerPrefsMgr unconfigured(m_store);
  LogCapture log;
  EXPECT_EQ(unconfigured.SecondAd(), 0);
  EXPECT_TRUE(log.Contains("secondAd"));
}

// A value as the store writes its type in clear text, and back.
std::string ClearText(int value) {
  // The overload is picked by the getter's return type, so TypedReadText can call ClearText on any
  // property without naming its type.
  return CommonPrefsMgr::IntText(value);
}
std::string ClearText(std::int64_t value) {
  return CommonPrefsMgr::IntText(value);
}
std::string ClearText(bool value) {
  return value ? "1" : "0";
}
std::string ClearText(float value) {
  return CommonPrefsMgr::FloatText(value);
}
std::string ClearText(const std::string& value) {
  return value;
}
// The inverse of ClearText. T cannot be deduced from the argument, so the caller names it. The
// number conversions throw on text that does not start with a number, which ends the test as a
// failure.
template <typename T>
T FromClearText(const std::string& clear) {
  if constexpr (std::is_same_v<T, bool>) {
    return clear == "1";
  } else if constexpr (std::is_same_v<T, int>) {
    return std::stoi(clear);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return std::stoll(clear);
  } else if constexpr (std::is_same_v<T, float>) {
    return std::stof(clear);
  } else {
    return clear;
  }
}

// What the key's typed property reads, in clear text.
std::string TypedReadText(PlayerPrefsMgr& mgr, std::string_view key) {
// Expands to a chain of comparisons, one for each listed property, and returns at the first key
// that matches. The daily clock takes an index, so it is compared by itself afterwards.
#define PUSHER_READ_SAVE_KEY(name, k, type, def) \
  if (key == k) return ClearText(mgr.name());
  PUSHER_SAVE_KEYS(PUSHER_READ_SAVE_KEY)
#undef PUSHER_READ_SAVE_KEY
  if (key == PlayerPrefsMgr::LastExecuteClockKey(0)) return ClearText(mgr.LastExecuteClock(0));
  // A key in SaveKeys that no property serves lands here and fails the test, instead of passing as
  // an empty value.
  ADD_FAILURE() << "no property reads " << key;
  return {};
}

// Writes `clear` through the key's typed property.
void TypedWrite(PlayerPrefsMgr& mgr, std::string_view key, const std::string& clear) {
// SaveValue turns the list's type tag into the C++ type that FromClearText must produce, so the
// setter receives a value of its own type.
#define PUSHER_WRITE_SAVE_KEY(name, k, type, def)     \
  if (key == k) {                                     \
    using Type = SaveValue<PrefsType::type>::Type;    \
    return mgr.Set##name(FromClearText<Type>(clear)); \
  }
  PUSHER_SAVE_KEYS(PUSHER_WRITE_SAVE_KEY)
#undef PUSHER_WRITE_SAVE_KEY
  if (key == PlayerPrefsMgr::LastExecuteClockKey(0)) return mgr.SetLastExecuteClock(0, std::stoll(clear));
  ADD_FAILURE() << "no property writes " << key;
}

// Null means that no listed property has this key; the old-save test then goes through the store's
// string access instead.
const Common::GameCore::PrefsKeyInfo* SaveKeyInfo(std::string_view key) {
  for (const auto& info : PlayerPrefsMgr::SaveKeys())
    if (info.key == key) return &info;
  return nullptr;
}

TEST_F(PlayerPrefsMgrTest, a_save_written_before_the_one_key_list_reads_the_same_and_writes_the_same_bytes) {
  const auto old = Testing::OldSave();
  // OldSave returns an empty list when its file cannot be opened, and the loops below would then
  // pass without checking anything.
  ASSERT_GT(old.size(), 60u);
  // The test compares enciphered bytes, so it means something only when this build produces the
  // same ones; the first entry serves as the sample.
  if (!Testing::SameCipherAsOldSave(old)) GTEST_SKIP() << "built with another preference-store key";
  // Closed first because WriteOldSave opens the same file through a KeyValueStore of its own.
  m_store.Close();
  ASSERT_TRUE(Testing::WriteOldSave(m_dir.Path(), old));

  auto run = Restart();
  for (const auto& e : old) {
    SCOPED_TRACE(e.key);
    EXPECT_TRUE(run->store.HasKey(e.key));
    if (const auto* info = SaveKeyInfo(e.key)) {
      EXPECT_EQ(TypedReadText(run->mgr, info->key), e.clear);
    } else {
      EXPECT_EQ(run->store.GetString(e.key, "(default)"), e.clear);  // installation and audio keys
    }
  }
  // The properties see what the key-by-name reads saw.
  EXPECT_EQ(run->mgr.CoinCount(), 187);
  EXPECT_EQ(run->mgr.BillCount(), -3);
  // 0.1 has no exact binary form, so this holds only if the stored text converts back to the very
  // same float.
  EXPECT_EQ(run->mgr.FallPercent(), 0.1f);
  EXPECT_EQ(run->mgr.WallUpTime(), 6.25f);
  EXPECT_TRUE(run->mgr.JackpotActive());
  EXPECT_TRUE(run->mgr.Vip());
  EXPECT_FALSE(run->mgr.FirstEnterScratchView());
  // Too large for 32 bits, so a time read through an int would not match.
  EXPECT_EQ(run->mgr.FirstEnterShopTime(), 1780304500000);
  EXPECT_EQ(run->mgr.LastExecuteClock(0), 1780531200000);
  EXPECT_EQ(run->mgr.WheelDropList(), "2001,2001,5001");
  EXPECT_EQ(run->mgr.PendingLevelReward(), "[6,7]");
  EXPECT_EQ(run->mgr.BridgeLastSubscribeState(), 2);

  // Writing the same values today stores the very same rows.
  TempDir fresh;
  // An empty store in its own directory, so each row compared below was written by this run and
  // none was left over from the old save.
  CommonPrefsMgr freshStore;
  ASSERT_TRUE(freshStore.Open(fresh.Path()));
  PlayerPrefsMgr freshMgr(freshStore);
  std::map<std::string, std::string> expected;
  for (const auto& e : old) {
    if (const auto* info = SaveKeyInfo(e.key))
      TypedWrite(freshMgr, info->key, e.clear);
    else
      freshStore.SetString(e.key, e.clear);
    // The old enciphered value is expected unchanged, which requires that enciphering the same
    // clear text gives the same bytes each time.
    expected[CommonPrefsMgr::StoredKey(e.key)] = e.stored;
  }
  // Closed before the file is opened again at the lower level, where rows are seen with their
  // stored keys and enciphered values.
  freshStore.Close();
  const auto rows = engine::KeyValueStore::Open(fresh.Path() / CommonPrefsMgr::kFileName)->All();
  const std::map<std::string, std::string> written(rows.begin(), rows.end());
  // Comparing whole maps also catches additional rows, not just missing or different ones.
  EXPECT_EQ(written, expected);
}

TEST_F(PlayerPrefsMgrTest, the_key_table_lists_each_key_once) {
  const auto& keys = PlayerPrefsMgr::SaveKeys();
  std::set<std::string_view> names, properties;
  for (const auto& info : keys) {
    // insert reports false in second when the name is already there, so the failure message names
    // the repeated key.
    EXPECT_TRUE(names.insert(info.key).second) << info.key;
    EXPECT_TRUE(properties.insert(info.property).second) << info.property;
  }
  EXPECT_EQ(keys.size(), 63u);  // 62 properties and the daily clock
  EXPECT_EQ(keys.front().property, "CoinCount");
  EXPECT_EQ(keys.front().key, "_coin_count");
  EXPECT_EQ(keys.front().type, PrefsType::Int);
  // The clock is expected last, after the properties from the list.
  EXPECT_EQ(keys.back().key, PlayerPrefsMgr::LastExecuteClockKey(0));
}

TEST(SaveJsonLists, lists_are_written_with_members_in_the_listed_order) {
  // Compared as exact text, because parsing the result would hide a change in member order or
  // spacing.
  EXPECT_EQ(ToJson(std::vector<BagGoodsRecord>{{1001, 120, 1}, {2001, 3, 2}}),
            R"([{"GoodsId":1001,"GoodsNum":120,"GoodsType":1},{"GoodsId":2001,"GoodsNum":3,"GoodsType":2}])");
  EXPECT_EQ(ToJson(std::vector<CollectRecord>{{100, 0}, {1000, 10}}),
            R"([{"ModuleId":100,"Level":0},{"ModuleId":1000,"Level":10}])");
  EXPECT_EQ(ToJson(std::vector<TodayTaskRecord>{{7, 30, 2, true, false}}),
            R"([{"TaskId":7,"Reward":30,"Progress":2,"Finish":true,"Get":false}])");
  EXPECT_EQ(ToJson(std::vector<BagGoodsRecord>{}), "[]");
}

TEST(SaveJsonLists, lists_read_back_by_member_name) {
  // The two records have opposite Finish and Get flags, so swapping those members in either
  // direction would be noticed.
  const std::vector<TodayTaskRecord> tasks = {{7, 30, 2, true, false}, {8, 31, 0, false, true}};
  EXPECT_EQ(ParseTodayTaskInfo(ToJson(tasks)), tasks);
  // Level stands before ModuleId here, yet 300 and 4 end up in the right members, so reading
  // cannot depend on position.
  EXPECT_EQ(ParseCollectInfo(R"([{"Level":4,"ModuleId":300}])"), (std::vector<CollectRecord>{{300, 4}}));
  // GoodsNum is left out and reads as 0, while the members around it keep their values.
  EXPECT_EQ(ParseBagGoodsInfo(R"([{"GoodsId":1001,"GoodsType":1}])"),
            (std::vector<BagGoodsRecord>{{1001, 0, 1}}));
  // An empty string is the property's default, so a new player's bag must parse to an empty list.
  EXPECT_TRUE(ParseBagGoodsInfo("").empty());
}

TEST(SaveJsonLists, a_broken_list_is_logged_and_reads_as_empty) {
  // An object cut short, a complete object, a plain string and an array without its end: two are
  // not valid JSON, and two are valid but not arrays.
  for (const char* text : {"{", "{}", "\"text\"", "[1,2"}) {
    // A new capture for each text, so that one logged failure cannot satisfy the check for the
    // next.
    LogCapture log;
    EXPECT_TRUE(ParseBagGoodsInfo(text).empty()) << text;
    EXPECT_TRUE(log.Contains("_bag_goods_info")) << text;
  }
  LogCapture log;
  // A good array with bad parts is not dropped whole. The bare 3 gives no record, the text "x"
  // reads as 0, and both 1e99 and 99999999999 are too large for an int and read as 0, which leaves
  // {200, 0} and {0, 0}.
  EXPECT_EQ(ParseCollectInfo(R"([3,{"ModuleId":200,"Level":"x"},{"ModuleId":1e99,"Level":99999999999}])"),
            (std::vector<CollectRecord>{{200, 0}, {0, 0}}));
  EXPECT_TRUE(log.Contains("_collect_info"));
}

}  // namespace
}  // namespace Game
