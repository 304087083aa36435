/*
 * Forwards the rules' requests to the parts of the game that carry them out: sound to the audio
 * manager, analytics, videos and purchases to the bridge, badges to the menu control, and toasts
 * to whichever host is installed at the moment of the call. Its only state is the borrowed pointer
 * to the ad-break screen. A request made while there is no audio manager or no screen does
 * nothing.
 */
#include "game/platform/PlatformServices.h"

#include "common/gamecore/audio/AudioMgr.h"
#include "game/platform/ABTest.h"
#include "game/platform/Bridge.h"
#include "game/platform/MenuControl.h"
#include "game/platform/PelloraUtils.h"
#include "game/platform/PlatformHost.h"

namespace Pellora {

using Common::GameCore::AudioMgr;

void PlatformServices::PlaySound(int id) {
  if (AudioMgr* audio = AudioMgr::Instance()) audio->PlayClipById(id);
}

void PlatformServices::StopSound(int id) {
  if (AudioMgr* audio = AudioMgr::Instance()) audio->StopClipById(id);
}

// The Vibration switch decides; the audio manager's vibrator is the bridge's.
void PlatformServices::Vibrate(int milliseconds) {
  if (AudioMgr* audio = AudioMgr::Instance()) audio->Vibrate(milliseconds);
}

void PlatformServices::PlayMusic(int id) {
  if (AudioMgr* audio = AudioMgr::Instance()) audio->PlayBGM(id);
}

void PlatformServices::SetMusicPaused(bool paused) {
  AudioMgr* audio = AudioMgr::Instance();
  if (!audio) return;
  // Muting needs no look at the Music switch, but resuming does: without the check, the end of a
  // pause would start music the player had turned off.
  if (paused)
    audio->MuteBGM();
  else if (audio->MusicOn())
    audio->PlayBGM();
}

void PlatformServices::Upload(const std::string& operation, const std::string& remark) {
  Utils::Upload(operation, remark);
}

void PlatformServices::UploadAf(const std::string& name) {
  Utils::UploadAf(name);
}

// A request refused because one is pending shows "wait_moment"; the pending one's answer still comes.
void PlatformServices::PlayVideo(std::function<void(bool)> done) {
  EngineToPlatform::WatchVideo(std::move(done));
}

void PlatformServices::Subscribe(const std::string& itemId, std::function<void(const std::string&)> done) {
  EngineToPlatform::Subscribe(itemId, "", std::move(done));
}

void PlatformServices::ShowToast(const std::string& messageKey) {
  IPlatformHost::Get().ShowToast(messageKey);
}

void PlatformServices::SetBadge(int menuId, int count) {
  Game::MenuControl::Instance().SetMenuRedNum(menuId, count);
}

std::pair<int, int> PlatformServices::AdSwitch() {
  const ABTest::AdABTest& ad = ABTest::AdABTest::Instance();
  // Level first, then seconds: the remote data {"ad_finish_show":3,"ad_split":90} comes out as {3,
  // 90}.
  return {ad.bOpenAdLvCondition, ad.bSecondAd};
}

bool PlatformServices::SubscribeOfferAtEntry() {
  return ABTest::SubscribeABTest::Instance().bSwitch;
}

void PlatformServices::OnLevelUpBadge() {
  Game::MenuControl::Instance().UpdateRedNumLevelUp();
}

void PlatformServices::OpenAdView() {
  if (m_adBreak) m_adBreak->Open();
}

void PlatformServices::CloseAdView() {
  if (m_adBreak) m_adBreak->Close();
}

}  // namespace Pellora
