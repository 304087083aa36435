#include "game/app/GameSession.h"

#include "engine/core/Log.h"
#include "game/platform/Ads.h"
#include "game/platform/PlatformServices.h"
#include "game/playfield/CoinObject.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameTimeMgr.h"

namespace Game {

GameSession::GameSession(Pellora::PlatformServices& services, SessionOptions options,
                         std::function<void(bool)> showAdBreak)
    : services_(services),
      options_(std::move(options)),
      showAdBreak_(std::move(showAdBreak)),
      botRandom_(options_.seed ^ 0x9e3779b97f4a7c15ULL),
      nextSave_(options_.saveInterval) {
  GameServices::Set(&services_);
}

GameSession::~GameSession() {
  services_.SetAdBreakScreen(nullptr);
  adBreak_.reset();
  manager_.reset();
  GameServices::Set(nullptr);
}

bool GameSession::Enter() {
  auto manager = std::make_unique<GameManager>(options_.assetsDir, options_.scene);
  if (!manager->Ready()) {
    engine::LogError("the table cannot be built");
    return false;
  }
  manager_ = std::move(manager);
  adBreak_ = std::make_unique<AdBreakScreen>(
      &manager_->Clocks(), [this] { manager_->StartAdClocker(); }, showAdBreak_);
  services_.SetAdBreakScreen(adBreak_.get());
  manager_->OnGameEnter();
  return true;
}

int GameSession::Advance(double dt) {
  if (!manager_ || quit_) return 0;
  // A little slack so frame times that add up to whole steps run exactly those steps.
  stepClock_ += dt;
  int steps = 0;
  while (stepClock_ + 1e-9 >= TableWorld::kStep && steps < kMaxCatchUpSteps) {
    if (options_.tapsPerSecond > 0 && manager_->GameTime() + 1e-9 >= nextTap_) {
      nextTap_ += 1.0 / options_.tapsPerSecond;
      Tap();
    }
    if (!tokenDropped_ && options_.jackpotTokenAt >= 0 &&
        manager_->GameTime() + 1e-9 >= options_.jackpotTokenAt) {
      tokenDropped_ = true;
      if (CoinObject* token = manager_->MainTable().spawner->GetObjectFromPool(ConfVar::jockpot))
        token->SetPose({0.0f, 0.3f, 3.9f}, glm::quat(1, 0, 0, 0));
    }
    manager_->Advance();
    stepClock_ -= TableWorld::kStep;
    ++steps;
    ++steps_;
  }
  if (steps == kMaxCatchUpSteps) stepClock_ = 0;
  playTime_ += dt;
  if (options_.saveInterval > 0 && playTime_ >= nextSave_) {
    nextSave_ = playTime_ + options_.saveInterval;
    SaveTable();
    ++tableSaves_;
  }
  return steps;
}

// Taps go to random spots of the active table's tap area (rectangles are relative to the table's origin).
void GameSession::Tap() {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const Rect area =
      manager_->Spawner().ClickScope().empty() ? Rect{-2, -1.5f, 4, 1} : manager_->Spawner().ClickScope()[0];
  const Vec3 origin = GameModel::Instance().OriginPos();
  const float x = area.x + unit(botRandom_) * area.w, z = area.y + unit(botRandom_) * area.h;
  manager_->OnBackgroundClick(
      manager_->GameCamera().WorldToScreenPoint({x + origin.x, 2.2f + origin.y, z + origin.z}));
}

void GameSession::SaveTable() {
  if (manager_) manager_->Save();
}

void GameSession::Pause() {
  if (!manager_ || paused_ || quit_) return;
  paused_ = true;
  manager_->OnPause();
}

void GameSession::Resume() {
  if (!paused_) return;
  paused_ = false;
  GameTimeMgr::Instance().OnResume();
}

void GameSession::Quit() {
  if (quit_) return;
  quit_ = true;
  if (manager_) manager_->OnPause();
}

}  // namespace Game
