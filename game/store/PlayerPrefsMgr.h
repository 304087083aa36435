// Every piece of game state that survives a restart, one typed property per save key over CommonPrefsMgr.
//
// Sections: the key list, SaveKey, PlayerPrefsMgr, the JSON lists the save keys own.
//
// This list is the only one, and its typed properties the only way to a key: a key the game writes is in
// it, so the save inspector names every key of a save.
//
// Date-time values are milliseconds since 1970-01-01 00:00 of the local clock (no time-zone conversion);
// 0 means unset, except FirstEnterShopTime which marks unset with -1. JSON keys are strings holding JSON
// text; an empty text means no saved list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/gamecore/prefs/CommonPrefsMgr.h"

namespace Game {

// X(property, logical key, type, default). A default written GlobalColumn("name") is that column of the
// global row, read at the first access of the key in a run.
#define PUSHER_SAVE_KEYS(X)                                                                           \
  /* player and economy */                                                                            \
  X(CoinCount, "_coin_count", Int, GlobalColumn("initCoinCount"))                                     \
  X(BillCount, "_bill_count", Int, 0)                                                                 \
  X(Level, "_level", Int, 1)                                                                          \
  X(Exp, "_level_exp", Int, 0)                                                                        \
  X(FullCoinCount, "_coin_full_count", Int, GlobalColumn("fullCoinCount"))                            \
  X(CoinOnCdTime, "_coin_on_line_cd", Int, GlobalColumn("coinOnCDTime"))                              \
  X(CoinOffCdTime, "_coin_off_line_cd", Int, GlobalColumn("coinOffCDTime"))                           \
  X(LastCoinsRegainTime, "_last_coins_regain_time", DateTime, 0)                                      \
  X(Vip, "_buy_vip", Bool, false)                                                                     \
  X(ConsumeCoinCount, "_consume_coin_count", Int, 0)                                                  \
  X(WatchVideoSucceedTimes, "_watch_video_succeed_times", Int, 0)                                     \
  X(BagGoodsInfo, "_bag_goods_info", Json, "")                                                        \
  X(CollectInfo, "_collect_info", Json, "")                                                           \
  /* mini-game tickets and jackpot */                                                                 \
  X(LuckyWheelNum, "_lucky_wheel_num", Int, 2)                                                        \
  X(LuckySlotNum, "_lucky_slot_num", Int, 2)                                                          \
  X(ScratchCardNum, "_scratch_card_num", Int, 2)                                                      \
  X(SlotRandomTimes, "_slot_random_times", Int, 0)                                                    \
  X(FirstEnterScratchView, "_first_enter_scratch", Bool, true)                                        \
  X(FreeTranslateTimes, "free_translate_times", Bool, true)                                           \
  X(FirstTranslateReward, "_first_translate_reward", Bool, true)                                      \
  X(JackpotEnergyNum, "_jackpot_energy_num", Int, 0)                                                  \
  X(JackpotCoinNum, "_jackpot_coin_num", Int, 0)                                                      \
  X(JackpotActive, "_jackpot_energy_active", IntFlag, false)                                          \
  X(JackpotEnterTimes, "_jackpot_enter_times", Int, 3)                                                \
  X(JackpotAllEnterTimes, "_jackpot_all_enter_times", Int, 0)                                         \
  X(FirstBoxReward, "_first_box_reward", Bool, true)                                                  \
  /* a scratch card's ticket spent and the card not yet open: a quit gives the ticket back */         \
  X(ScratchUnlockedCard, "_scratch_card_unlocked", Bool, false)                                       \
  /* won goods waiting for the table, "id,id,..." */                                                  \
  X(WheelDropList, "_lucky_wheel_drop_list", Text, "")                                                \
  X(SlotDropList, "_lucky_slot_drop_list", Text, "")                                                  \
  X(ScratchDropList, "_scratch_card_drop_list", Text, "")                                             \
  /* a card-flip prize drawn and not yet paid, "goods id,count" */                                    \
  X(PendingTranslateReward, "_translate_pending_reward", Text, "")                                    \
  /* playfield */                                                                                     \
  X(LastCoinInfo, "_last_coin_info", Json, "")                                                        \
  X(LastSpawning, "_last_spawning_info", Json, "")                                                    \
  X(ClickSpawnInfo, "_click_spawn_info", Text, "")                                                    \
  X(CoinClickDropCount, "_coin_click_drop_count", Int, 0)                                             \
  X(FallPercent, "_fall_percent", Float, 0.0f)                                                        \
  X(JackpotTrash, "_jackpot_trash_state", Json, "")                                                   \
  X(IsInWallLoop, "_in_wall_loop", IntFlag, false)                                                    \
  X(WallUpTime, "_wall_up_time", Float, 0.0f) /* seconds */                                           \
  X(WallTimes, "_wall_times", Int, 0)                                                                 \
  X(FreePropClick, "_free_prop_click", Int, 2)                                                        \
  /* daily cycle, tasks and sign-in */                                                                \
  X(FirstEnterGame, "first_enter_game", Bool, true)                                                   \
  X(FirstEnterGameTime, "first_enter_game_time", DateTime, 0)                                         \
  X(DaysAfterFirstEnter, "_days_after_install", Int, 0)                                               \
  X(TodayTaskInfo, "_today_task_info", Json, "")                                                      \
  X(TaskBoxState, "_task_box_state", Bool, true)                                                      \
  X(LastSignInDay, "_LastSignInDay", Int, 0)                                                          \
  X(LastSignInIndex, "_LastSignInIndex", Int, 0)                                                      \
  X(ShopDailyRewarded, "_shop_daily_reward", Bool, false)                                             \
  X(SubscribeDailyRewarded, "_subscribe_daily_reward", Bool, false)                                   \
  /* shop, rating and ads */                                                                          \
  X(FirstEnterShopTime, "first_enter_shop_time", DateTime, -1)                                        \
  X(HasBuyStartPack, "has_buy_start_pack", Bool, false)                                               \
  X(HasRate, "_has_rate", Bool, false)                                                                \
  X(RateTimes, "_rate_times", Int, 0)                                                                 \
  X(OpenAdLvCondition, "_open_ad_lv_condition", Int, 5)                                               \
  X(SecondAd, "_open_ad_time_condition", Int, GlobalColumn("secondAd")) /* seconds */                 \
  /* work kept across a quit until it is done */                                                      \
  X(PendingLevelReward, "_pending_level_reward", Json, "")               /* levels, [6,7] */          \
  X(TaskPendingGoods, "_task_pending_goods", Json, "")                   /* goods ids */              \
  X(ShopPendingPurchases, "_shop_pending_purchases", Json, "")           /* until granted */          \
  X(CashLotteryPending, "cash_lottery_pending", Json, "")                /* bills not yet credited */ \
  X(CashLotteryPendingDamaged, "cash_lottery_pending.damaged", Text, "") /* kept aside */             \
  /* the subscription state last heard from the native shell */                                       \
  X(BridgeLastSubscribeState, "_bridge_last_subscribe_state", Int, 0)

// The logical keys by property name, for messages and tools that show where a value lives.
namespace SaveKey {
#define PUSHER_SAVE_KEY_NAME(name, key, type, def) inline constexpr std::string_view name = key;
PUSHER_SAVE_KEYS(PUSHER_SAVE_KEY_NAME)
#undef PUSHER_SAVE_KEY_NAME
// Followed by the daily clock's id in decimal.
inline constexpr std::string_view LastExecuteClock = "_last_execute_clock_";
}  // namespace SaveKey

// The C++ type of a save key's value, and what its setter takes.
template <Common::GameCore::PrefsType T>
struct SaveValue {
  using Type = int;
  using Arg = int;
};
template <>
struct SaveValue<Common::GameCore::PrefsType::Bool> {
  using Type = bool;
  using Arg = bool;
};
template <>
struct SaveValue<Common::GameCore::PrefsType::IntFlag> : SaveValue<Common::GameCore::PrefsType::Bool> {};
template <>
struct SaveValue<Common::GameCore::PrefsType::Float> {
  using Type = float;
  using Arg = float;
};
template <>
struct SaveValue<Common::GameCore::PrefsType::DateTime> {
  using Type = std::int64_t;
  using Arg = std::int64_t;
};
template <>
struct SaveValue<Common::GameCore::PrefsType::Text> {
  using Type = std::string;
  using Arg = std::string_view;
};
template <>
struct SaveValue<Common::GameCore::PrefsType::Json> : SaveValue<Common::GameCore::PrefsType::Text> {};

class PlayerPrefsMgr {
 public:
  using PrefsType = Common::GameCore::PrefsType;
  // Gives the global row's value of a column, by column name.
  using GlobalColumnSource = std::function<int(std::string_view column)>;

  static PlayerPrefsMgr& Instance();
  explicit PlayerPrefsMgr(Common::GameCore::CommonPrefsMgr& prefs);

  // Opens the player's store in dataDir. False when it cannot be opened: values then last for this run.
  bool AttachPlayerStore(const std::string& dataDir) { return m_prefs.Open(dataDir); }
  // Closes the store and forgets every value; later values last for this run only (tests start afresh).
  void ResetMemory() { m_prefs.Close(); }

  // Where GlobalColumn defaults come from; the rules install the loaded global row. Without a source such a
  // key reads 0, logged.
  void SetGlobalColumnSource(GlobalColumnSource source);

  // Each key reads as name(), is written with Setname(value) and removed with Deletename(), which reads
  // as its default again.
#define PUSHER_DECLARE_SAVE_KEY(name, key, type, def)    \
  SaveValue<PrefsType::type>::Type name() const;         \
  void Set##name(SaveValue<PrefsType::type>::Arg value); \
  void Delete##name();
  PUSHER_SAVE_KEYS(PUSHER_DECLARE_SAVE_KEY)
#undef PUSHER_DECLARE_SAVE_KEY

  // The last daily-reset moment of a daily clock (date-time, unset = 0); the game has one clock, id 0.
  static std::string LastExecuteClockKey(int clockId);
  std::int64_t LastExecuteClock(int clockId) const;
  void SetLastExecuteClock(int clockId, std::int64_t value);

  // Every key of the list above, in its order, then the daily clock 0.
  static const std::vector<Common::GameCore::PrefsKeyInfo>& SaveKeys();

  // Writes of `writes` reach the store together.
  void Batch(const std::function<void()>& writes) {
    m_prefs.Batch(writes);
  }

 private:
  int GlobalColumn(std::string_view column) const;

  Common::GameCore::CommonPrefsMgr& m_prefs;
  GlobalColumnSource m_globalColumn;
};

// JSON lists the save keys own. Members are written in the order below and read by name; a missing or
// mistyped member reads as its zero value. Parsing a text that is not such a list logs it and gives an
// empty list (the owning model then starts afresh); an empty text is simply no saved list.

// "_bag_goods_info": one entry a goods kind in the bag.
struct BagGoodsRecord {
  int GoodsId = 0;
  int GoodsNum = 0;
  int GoodsType = 0;
  bool operator==(const BagGoodsRecord&) const = default;
};
// "_collect_info": one entry a collection module (100, 200, ... 1000), level 0 ... 10.
struct CollectRecord {
  int ModuleId = 0;
  int Level = 0;
  bool operator==(const CollectRecord&) const = default;
};
// "_today_task_info": one entry a task of today.
struct TodayTaskRecord {
  int TaskId = 0;
  int Reward = 0;
  int Progress = 0;
  bool Finish = false;
  bool Get = false;
  bool operator==(const TodayTaskRecord&) const = default;
};

std::string ToJson(const std::vector<BagGoodsRecord>& records);
std::string ToJson(const std::vector<CollectRecord>& records);
std::string ToJson(const std::vector<TodayTaskRecord>& records);
std::vector<BagGoodsRecord> ParseBagGoodsInfo(std::string_view json);
std::vector<CollectRecord> ParseCollectInfo(std::string_view json);
std::vector<TodayTaskRecord> ParseTodayTaskInfo(std::string_view json);

}  // namespace Game
