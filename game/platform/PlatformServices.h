// The rules' seam to the rest of the game, with its platform part filled in: sound, music and the vibrator
// through the audio manager (silent while none exists), analytics, rewarded videos, subscriptions and the
// remote switches through the bridge, toasts through the platform host, the menu badges, and the ad-break
// screen. Both the window's and the headless game's services derive from this.
#pragma once

#include "game/platform/Ads.h"
#include "game/rules/GameServices.h"

namespace Pellora {

class PlatformServices : public Game::GameServices {
 public:
  // The ad-break screen the playfield's countdown opens; the session sets it once the table exists.
  void SetAdBreakScreen(Game::AdBreakScreen* screen) { m_adBreak = screen; }

  void PlaySound(int id) override;
  void StopSound(int id) override;
  void Vibrate(int milliseconds) override;
  void PlayMusic(int id) override;
  // Paused: muted; resumed: unmuted when the Music switch is on.
  void SetMusicPaused(bool paused) override;
  // The remark travels as the event's first parameter.
  void Upload(const std::string& operation, const std::string& remark) override;
  void UploadAf(const std::string& name) override;
  void PlayVideo(std::function<void(bool)> done) override;
  void Subscribe(const std::string& itemId, std::function<void(const std::string&)> done) override;
  void ShowToast(const std::string& messageKey) override;
  void Notice(Common::GameCore::ENotice id, float payload) override { Game::SendNotice(id, payload); }
  void SetBadge(int menuId, int count) override;
  // The switches as the shell delivers them (read once per run).
  std::pair<int, int> AdSwitch() override;
  bool SubscribeOfferAtEntry() override;
  void OnLevelUpBadge() override;
  bool IsAdViewOpen() override { return m_adBreak && m_adBreak->IsOpen(); }
  void OpenAdView() override;
  void CloseAdView() override;

 private:
  Game::AdBreakScreen* m_adBreak = nullptr;
};

}  // namespace Pellora
