/*
 * Turns uneven frame times into fixed table steps and places the bot's taps, the jackpot token and
 * the timed saves among them. Enter has to succeed before Advance does anything, and Quit ends
 * stepping for good. Taps and the token follow the table's game time, while saves follow the
 * summed frame time.
 */
#include "game/app/GameSession.h"

#include "engine/core/Log.h"
#include "game/platform/Ads.h"
#include "game/platform/PlatformServices.h"
#include "game/playfield/CoinObject.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameTimeMgr.h"

namespace Game {

// The bot's generator is seeded from m_options, which is declared before it, because the options
// parameter has already been moved from.
GameSession::GameSession(Pellora::PlatformServices& services, SessionOptions options,
                         std::function<void(bool)> showAdBreak)
    : m_services(services),
      m_options(std::move(options)),
      m_showAdBreak(std::move(showAdBreak)),
      m_botRandom(m_options.seed ^ 0x9e3779b97f4a7c15ULL),
      m_nextSave(m_options.saveInterval) {
  GameServices::Set(&m_services);
}

// Tears down in reverse order of use. The services drop their pointer to the screen first, the
// screen goes before the manager whose clocks it uses, and the rules' services go last.
GameSession::~GameSession() {
  m_services.SetAdBreakScreen(nullptr);
  m_adBreak.reset();
  m_manager.reset();
  GameServices::Set(nullptr);
}

// The manager is kept only once it is ready, so Entered stays false after a failure. The ad-break
// screen is in place before play is entered.
bool GameSession::Enter() {
  auto manager = std::make_unique<GameManager>(m_options.assetsDir, m_options.scene);
  if (!manager->Ready()) {
    engine::LogError("the table cannot be built");
    return false;
  }
  m_manager = std::move(manager);
  m_adBreak = std::make_unique<AdBreakScreen>(
      &m_manager->Clocks(), [this] { m_manager->StartAdClocker(); }, m_showAdBreak);
  m_services.SetAdBreakScreen(m_adBreak.get());
  m_manager->OnGameEnter();
  return true;
}

int GameSession::Advance(double dt) {
  if (!m_manager || m_quit) return 0;
  // A little slack so frame times that add up to whole steps run exactly those steps.
  m_stepClock += dt;
  // At most five steps run per call. A frame worth eight steps runs five, and the remaining time
  // is dropped.
  int steps = 0;
  while (m_stepClock + 1e-9 >= TableWorld::kStep && steps < kMaxCatchUpSteps) {
    // The first tap is due at time 0. At 6 taps a second, 20 seconds give taps 0 to 119, which is
    // 120.
    if (m_options.tapsPerSecond > 0 && m_manager->GameTime() + 1e-9 >= m_nextTap) {
      m_nextTap += 1.0 / m_options.tapsPerSecond;
      Tap();
    }
    if (!m_tokenDropped && m_options.jackpotTokenAt >= 0 &&
        m_manager->GameTime() + 1e-9 >= m_options.jackpotTokenAt) {
      // Set before the pool is asked, so the drop is tried once even if no object comes back.
      m_tokenDropped = true;
      if (CoinObject* token = m_manager->MainTable().spawner->GetObjectFromPool(ConfVar::jockpot))
        token->SetPose({0.0f, 0.3f, 3.9f}, glm::quat(1, 0, 0, 0));
    }
    m_manager->Advance();
    m_stepClock -= TableWorld::kStep;
    ++steps;
    ++m_steps;
  }
  if (steps == kMaxCatchUpSteps) m_stepClock = 0;
  m_playTime += dt;
  if (m_options.saveInterval > 0 && m_playTime >= m_nextSave) {
    m_nextSave = m_playTime + m_options.saveInterval;
    SaveTable();
    ++m_tableSaves;
  }
  return steps;
}

// Taps go to random spots of the active table's tap area (rectangles are relative to the table's origin).
void GameSession::Tap() {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const Rect area = m_manager->Spawner().ClickScope().empty() ? Rect{-2, -1.5f, 4, 1}
                                                              : m_manager->Spawner().ClickScope()[0];
  const Vec3 origin = GameModel::Instance().OriginPos();
  // Two separate initialisers fix the order of the random draws, x before z, which keeps seeded
  // runs repeatable.
  const float x = area.x + unit(m_botRandom) * area.w, z = area.y + unit(m_botRandom) * area.h;
  m_manager->OnBackgroundClick(
      m_manager->GameCamera().WorldToScreenPoint({x + origin.x, 2.2f + origin.y, z + origin.z}));
}

void GameSession::SaveTable() {
  if (m_manager) m_manager->Save();
}

void GameSession::Pause() {
  if (!m_manager || m_paused || m_quit) return;
  m_paused = true;
  m_manager->OnPause();
}

void GameSession::Resume() {
  if (!m_paused) return;
  m_paused = false;
  GameTimeMgr::Instance().OnResume();
}

void GameSession::Quit() {
  // Pausing earlier does not prevent this save.
  if (m_quit) return;
  m_quit = true;
  if (m_manager) m_manager->OnPause();
}

}  // namespace Game
