// What the rules need from the rest of the game: the table, the screens, sound, analytics, the cash
// batcher, the native shell, the collections and the daily tasks.
//
// Each is reached through this one seam; every hook is required, so a composition (the window, the headless
// game, a test) that forgets one does not build. Payouts, saves and counters never go through here.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/gamecore/NoticeCenter.h"
#include "engine/core/Promise.h"
#include "game/rules/CoinInfo.h"

namespace Pellora::Data {
class LotteryGroupCfg;
}

namespace Game {

// The active pusher table, as the rules see it.
class IPlayfield {
 public:
  virtual ~IPlayfield() = default;
  virtual void SpawnGroup(const std::vector<int>& goodsIds) = 0;
  virtual void SpawnShower() = 0;
  virtual void SpawnShakeCoin() = 0;
  // The front drop zone's combo window.
  virtual bool StartAccumulate() const = 0;
  virtual void Accumulate() = 0;
  virtual void RunAccumulate() = 0;
  // The table side of the jackpot-stage switch (pushers, walls, heap, cameras).
  virtual void OnJackpotStage(bool active) = 0;
  virtual void TryOpenAdView() = 0;
};

class GameServices {
 public:
  virtual ~GameServices() = default;
  // The installed services; a game that uses the rules before installing them stops with a message.
  static GameServices& Get();
  static void Set(GameServices* services);
  static bool Installed();
  static IPlayfield* Playfield();
  static void SetPlayfield(IPlayfield* playfield);

  // Sound (ids of the audio table) and the vibrator; each honours its switch.
  virtual void PlaySound(int id) = 0;
  virtual void StopSound(int id) = 0;
  virtual void Vibrate(int milliseconds) = 0;
  // The background music row `id` on the music channel.
  virtual void PlayMusic(int id) = 0;
  virtual void SetMusicPaused(bool paused) = 0;

  // Analytics and attribution through the bridge.
  virtual void Upload(const std::string& operation, const std::string& remark) = 0;
  virtual void UploadAf(const std::string& name) = 0;

  // Collections (module bonus attributes) and daily tasks.
  virtual int GetAttrByCollectMid(int moduleId) = 0;
  virtual int UpgradableCollections() = 0;
  virtual void UpdateTaskProgress(int taskType, int goodsId, int amount) = 0;
  virtual void ClearTodayTask() = 0;
  virtual void SaveTaskInfos() = 0;
  virtual void SaveCollectInfos() = 0;
  virtual void SetBadge(int menuId, int count) = 0;
  virtual void OnLevelUpBadge() = 0;

  // Cash: one draw of a service lottery group is queued; the bill balance follows the service's answer.
  virtual void CacheTheGroup(int groupId) = 0;
  virtual void UploadCoinBalance(int coins) = 0;
  virtual bool OfficialServer() = 0;

  // Native shell: rewarded video and subscription purchase answers.
  virtual void PlayVideo(std::function<void(bool)> done) = 0;
  virtual void Subscribe(const std::string& itemId, std::function<void(const std::string&)> done) = 0;
  virtual void ShowToast(const std::string& messageKey) = 0;
  // Notices that are not tied to a model (wall countdown start and end, jackpot start); the shipped game
  // hands them to `SendNotice`.
  virtual void Notice(Common::GameCore::ENotice id, float payload) = 0;

  // Screens of the table.
  virtual void OpenMoreCoinDialog() = 0;
  // The more-coins dialog in cash mode, with its analytics entrance and tab.
  virtual void OpenMoreDollars(const std::string& entrance, const std::string& tab) = 0;
  virtual void OpenLevelUpDialog(int level, std::function<void()> onClose) = 0;
  // The box double dialog draws and pays the box itself; `payDefault` pays it single.
  virtual bool IsBoxDialogOpen() = 0;
  virtual void OpenBoxDialog(const CoinInfo& info, std::function<void()> payDefault) = 0;
  virtual void OpenRestartDialog(int coins, std::function<void()> onClose) = 0;
  // The day's sign-in, then the card flip offer, one after the other; `closed` runs once the chain is over,
  // at once when it has nothing to show.
  virtual void OpenDailyChain(std::function<void()> closed) = 0;
  virtual void PlayCollectAnimation(const CoinInfo& info, const std::string& kind) = 0;
  virtual bool IsAnyDialogOpen() = 0;
  virtual void OpenRateDialog(bool second) = 0;
  virtual void OpenMainScreens() = 0;

  // Screens of the tasks and collections.
  // The reward display of a claimed task.
  virtual void ShowReward(int goodsId, int count) = 0;
  // The task chest's box dialog on a lottery group; it calls `credit` with the row it drew.
  virtual void OpenTaskBox(int group, std::function<void(const Pellora::Data::LotteryGroupCfg&)> credit) = 0;
  // Coins or bills flying from a sign-in box to their balance; `done` when they have landed.
  virtual void FlyReward(int day, int goodsId, int count, std::function<void()> done) = 0;
  virtual void PlayStarEffect(int moduleId, int level) = 0;
  virtual void OpenCollectReward(int moduleId) = 0;
  // Closes the collection screen and opens the shop at its VIP item.
  virtual void OpenShopAtVip() = 0;
  virtual void OpenPromotion(const std::string& entrance) = 0;

  // The remote switches: the level from which ad breaks appear and their interval in seconds, and whether
  // the subscription offer opens at game entry.
  virtual std::pair<int, int> AdSwitch() = 0;
  virtual bool SubscribeOfferAtEntry() = 0;
  // Game entry's screens. The offer resolves `promise` when the player leaves it without subscribing (or
  // hands it to the daily reward dialog) and `closed` whenever it closes; the reward dialog resolves
  // `promise` when it closes.
  virtual void OpenSubscribeOffer(engine::Promise<> promise, const std::string& entrance, bool hasTry,
                                  engine::Promise<> closed) = 0;
  virtual void OpenSubRewardDialog(engine::Promise<> promise) = 0;
  virtual void OpenHelpDialog() = 0;
  // The jackpot sequence's screen side: the banner (1.5 s; `path` names the effect, `isPush` a jackpot
  // pushed by a full meter), the door (1.8 s; the stage switches 1 s in), and the stage time left of the
  // total (each second; below 0 when the stage timer has run out).
  virtual void ShowJackpotBanner(const std::string& path, bool isPush) = 0;
  virtual void ShowJackpotDoor() = 0;
  virtual void OnJackpotTime(int left, int full) = 0;
  // The ad-break screen the playfield's countdown opens.
  virtual bool IsAdViewOpen() = 0;
  virtual void OpenAdView() = 0;
  virtual void CloseAdView() = 0;
};

// The notice center's delivery of a `Notice`: the payload is the float, or nothing for id JackpotActive and
// the ends.
void SendNotice(Common::GameCore::ENotice id, float payload);

}  // namespace Game
