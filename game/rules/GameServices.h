// What the rules need from the rest of the game: the table, the screens, sound, analytics, the cash
// batcher, the native shell, the collections and the daily tasks.
//
// Each is reached through this one seam so the rules run headless (tests, the bot) and so screens that are
// not built yet answer with their headless behaviour: dialogs that only confirm close at once, a box
// dialog pays its reward without doubling, no video or purchase is ever granted. Payouts, saves and
// counters never go through here.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Promise.h"
#include "game/rules/CoinInfo.h"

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
  static GameServices& Get();
  // Null restores the headless services.
  static void Set(GameServices* services);
  static IPlayfield* Playfield();
  static void SetPlayfield(IPlayfield* playfield);

  // Sound (ids of the audio table).
  virtual void PlaySound(int /*id*/) {}
  virtual void StopSound(int /*id*/) {}
  virtual void Vibrate(int /*value*/) {}
  virtual void SetMusicPaused(bool /*paused*/) {}

  // Analytics and attribution through the bridge.
  virtual void Upload(const std::string& /*operation*/, const std::string& /*remark*/) {}
  virtual void UploadAf(const std::string& /*name*/) {}

  // Collections (module bonus attributes) and daily tasks.
  virtual int GetAttrByCollectMid(int /*moduleId*/) { return 0; }
  virtual int UpgradableCollections() { return 0; }
  virtual void UpdateTaskProgress(int /*taskType*/, int /*goodsId*/, int /*amount*/) {}
  virtual void ClearTodayTask() {}
  virtual void SaveTaskInfos() {}
  virtual void SaveCollectInfos() {}
  virtual void SetBadge(int /*menuId*/, int /*count*/) {}
  virtual void OnLevelUpBadge() {}

  // Cash: one draw of a service lottery group is queued; the bill balance follows the service's answer.
  virtual void CacheTheGroup(int /*groupId*/) {}
  virtual void UploadCoinBalance(int /*coins*/) {}
  virtual bool OfficialServer() { return false; }

  // Native shell: rewarded video and subscription purchase answers.
  virtual void PlayVideo(std::function<void(bool)> done) { done(false); }
  virtual void Subscribe(const std::string& /*itemId*/, std::function<void(const std::string&)> done) {
    done("0");
  }
  virtual void ShowToast(const std::string& /*messageKey*/) {}
  // Notices that are not tied to a model (wall countdown start and end, jackpot start).
  // Goes to the notice center; the payload is the float, or nothing for id JackpotActive and the ends.
  virtual void Notice(int id, float payload);

  // Screens.
  virtual void OpenMoreCoinDialog() {}
  virtual void OpenLevelUpDialog(int /*level*/, std::function<void()> onClose) { onClose(); }
  // The box double dialog draws and pays the box itself; headless it pays single at once.
  virtual bool IsBoxDialogOpen() { return false; }
  virtual void OpenBoxDialog(const CoinInfo& info, std::function<void()> payDefault) {
    (void)info;
    payDefault();
  }
  virtual void OpenRestartDialog(int /*coins*/, std::function<void()> onClose) { onClose(); }
  virtual void OpenDailyChain() {}
  virtual void PlayCollectAnimation(const CoinInfo& /*info*/, const std::string& /*kind*/) {}
  virtual bool IsAnyDialogOpen() { return false; }
  virtual void OpenRateDialog(bool /*second*/) {}
  virtual void OpenMainScreens() {}

  // The remote switches: the level from which ad breaks appear and their interval in seconds, and whether
  // the subscription offer opens at game entry. Headless: the saved ad values, and no offer.
  virtual std::pair<int, int> AdSwitch();
  virtual bool SubscribeOfferAtEntry() { return false; }
  // Game entry's screens. The offer resolves `promise` when the player leaves it without subscribing (or
  // hands it to the daily reward dialog) and `closed` whenever it closes; the reward dialog resolves
  // `promise` when it closes. Headless none opens and the promises resolve at once.
  virtual void OpenSubscribeOffer(engine::Promise<> promise, const std::string& entrance, bool hasTry,
                                  engine::Promise<> closed) {
    (void)entrance;
    (void)hasTry;
    promise.Resolve();
    closed.Resolve();
  }
  virtual void OpenSubRewardDialog(engine::Promise<> promise) { promise.Resolve(); }
  virtual void OpenHelpDialog() {}
  // The jackpot sequence's screen side: the banner (1.5 s; `path` names the effect, `isPush` a jackpot
  // pushed by a full meter), the door (1.8 s; the stage switches 1 s in), and the stage time left of the
  // total (each second; below 0 when the stage timer has run out).
  virtual void ShowJackpotBanner(const std::string& /*path*/, bool /*isPush*/) {}
  virtual void ShowJackpotDoor() {}
  virtual void OnJackpotTime(int /*left*/, int /*full*/) {}
  virtual bool IsAdViewOpen() { return false; }
  virtual void OpenAdView() {}
  virtual void CloseAdView() {}
};

}  // namespace Game
