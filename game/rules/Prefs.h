// Typed access to the save keys the rules and the playfield use.
//
// Every read and write goes straight to the preference store; until a store is attached (tests, or the
// moment before start-up opens the player's store) values live in memory only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace Game {

namespace SaveKey {
inline constexpr std::string_view CoinCount = "_coin_count";
inline constexpr std::string_view BillCount = "_bill_count";
inline constexpr std::string_view Level = "_level";
inline constexpr std::string_view Exp = "_level_exp";
inline constexpr std::string_view FullCoinCount = "_coin_full_count";
inline constexpr std::string_view CoinOnCdTime = "_coin_on_line_cd";
inline constexpr std::string_view CoinOffCdTime = "_coin_off_line_cd";
inline constexpr std::string_view LastCoinsRegainTime = "_last_coins_regain_time";
inline constexpr std::string_view Vip = "_buy_vip";
inline constexpr std::string_view ConsumeCoinCount = "_consume_coin_count";
inline constexpr std::string_view WatchVideoSucceedTimes = "_watch_video_succeed_times";
inline constexpr std::string_view BagGoodsInfo = "_bag_goods_info";
inline constexpr std::string_view LuckyWheelNum = "_lucky_wheel_num";
inline constexpr std::string_view LuckySlotNum = "_lucky_slot_num";
inline constexpr std::string_view ScratchCardNum = "_scratch_card_num";
inline constexpr std::string_view FreeTranslateTimes = "free_translate_times";
inline constexpr std::string_view JackpotEnergyNum = "_jackpot_energy_num";
inline constexpr std::string_view JackpotCoinNum = "_jackpot_coin_num";
inline constexpr std::string_view JackpotActive = "_jackpot_energy_active";
inline constexpr std::string_view JackpotEnterTimes = "_jackpot_enter_times";
inline constexpr std::string_view JackpotAllEnterTimes = "_jackpot_all_enter_times";
inline constexpr std::string_view FirstBoxReward = "_first_box_reward";
inline constexpr std::string_view LastCoinInfo = "_last_coin_info";
inline constexpr std::string_view LastSpawning = "_last_spawning_info";
inline constexpr std::string_view ClickSpawnInfo = "_click_spawn_info";
inline constexpr std::string_view CoinClickDropCount = "_coin_click_drop_count";
inline constexpr std::string_view FallPercent = "_fall_percent";
inline constexpr std::string_view JackpotTrash = "_jackpot_trash_state";
inline constexpr std::string_view IsInWallLoop = "_in_wall_loop";
inline constexpr std::string_view WallUpTime = "_wall_up_time";
inline constexpr std::string_view WallTimes = "_wall_times";
inline constexpr std::string_view FirstEnterGame = "first_enter_game";
inline constexpr std::string_view FirstEnterGameTime = "first_enter_game_time";
inline constexpr std::string_view DaysAfterFirstEnter = "_days_after_install";
inline constexpr std::string_view LastExecuteClock = "_last_execute_clock_";
inline constexpr std::string_view LastSignInDay = "_LastSignInDay";
inline constexpr std::string_view LastSignInIndex = "_LastSignInIndex";
inline constexpr std::string_view ShopDailyRewarded = "_shop_daily_reward";
inline constexpr std::string_view SubscribeDailyRewarded = "_subscribe_daily_reward";
inline constexpr std::string_view HasRate = "_has_rate";
inline constexpr std::string_view RateTimes = "_rate_times";
inline constexpr std::string_view OpenAdLvCondition = "_open_ad_lv_condition";
inline constexpr std::string_view SecondAd = "_open_ad_time_condition";
// Level rewards whose dialog has not closed yet (JSON array of levels), so a quit cannot lose them.
inline constexpr std::string_view PendingLevelReward = "_pending_level_reward";
}  // namespace SaveKey

class Prefs {
 public:
  // The store behind the keys. Attach one that forwards to the player's preference store at start-up.
  class Backend {
   public:
    virtual ~Backend() = default;
    virtual bool Has(std::string_view key) = 0;
    virtual std::string Get(std::string_view key) = 0;
    virtual void Set(std::string_view key, std::string_view clear) = 0;
    virtual void Delete(std::string_view key) = 0;
  };

  static Prefs& Instance();
  void Attach(Backend* backend) { backend_ = backend; }
  // Opens the player's enciphered store in `dataDir` and sends every key there. False when it cannot be
  // opened; values then live in memory only.
  bool AttachPlayerStore(const std::string& dataDir);
  // Forgets every in-memory value (tests start from a fresh installation).
  void ResetMemory() { memory_.clear(); }

  int GetInt(std::string_view key, int defaultValue);
  void SetInt(std::string_view key, int value);
  std::int64_t GetLong(std::string_view key, std::int64_t defaultValue);
  void SetLong(std::string_view key, std::int64_t value);
  float GetFloat(std::string_view key, float defaultValue);
  void SetFloat(std::string_view key, float value);
  bool GetBool(std::string_view key, bool defaultValue);
  void SetBool(std::string_view key, bool value);
  std::string GetString(std::string_view key, std::string_view defaultValue = {});
  void SetString(std::string_view key, std::string_view value);
  void DeleteKey(std::string_view key);
  bool HasKey(std::string_view key);

 private:
  Backend* backend_ = nullptr;
  std::map<std::string, std::string, std::less<>> memory_;
};

}  // namespace Game
