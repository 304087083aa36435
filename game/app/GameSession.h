// One game session: the table (GameManager), the rules' services, the fixed-step loop, the autoplay bot,
// the ad-break screen, the saves at pause, at a regular interval of play and at quit. The window adds
// views, input and drawing around it; the headless game runs it as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace Pellora {
class PlatformServices;
}

namespace Game {

class AdBreakScreen;
class GameManager;

struct SessionOptions {
  std::string assetsDir;
  std::string scene = "Main";
  std::uint64_t seed = 1;
  double tapsPerSecond = 0;  // > 0: the bot taps random spots of the tap area at this rate
  // A jackpot token is dropped just over the front drop zone at this game time, in seconds (never when
  // negative), so a short session reaches the jackpot stage.
  double jackpotTokenAt = -1;
  double saveInterval = 10;  // seconds of play between two table saves
};

class GameSession {
 public:
  static constexpr int kMaxCatchUpSteps = 5;  // a slow frame catches up at most this many steps

  // Installs `services` as the rules' services for the session's life; `showAdBreak` draws the ad-break
  // notice (shown, hidden) where there is a screen, or is empty.
  GameSession(Pellora::PlatformServices& services, SessionOptions options,
              std::function<void(bool shown)> showAdBreak);
  ~GameSession();
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  // Builds the table and enters play; false (logged) when the table cannot be built.
  bool Enter();
  bool Entered() const { return m_manager != nullptr; }
  GameManager& Table() { return *m_manager; }
  AdBreakScreen& AdBreak() { return *m_adBreak; }

  // `dt` seconds of frame time: the table runs its fixed steps (the bot taps between them) and the table
  // is saved when an interval of play has passed. Returns the steps run.
  int Advance(double dt);
  double PlayTime() const { return m_playTime; }
  // Table saves made so far because an interval of play had passed.
  int TableSaves() const { return m_tableSaves; }
  long long Steps() const { return m_steps; }

  // The phone's pause (focus lost, minimised, sent to the background): everything is saved. Once until
  // the next resume.
  void Pause();
  // Back in front: the clocks catch up.
  void Resume();
  bool Paused() const { return m_paused; }
  // The quit path: saves once, however often it is asked.
  void Quit();
  bool QuitDone() const { return m_quit; }

 private:
  void Tap();
  void SaveTable();
  Pellora::PlatformServices& m_services;
  SessionOptions m_options;
  std::function<void(bool)> m_showAdBreak;
  std::unique_ptr<GameManager> m_manager;
  std::unique_ptr<AdBreakScreen> m_adBreak;
  std::mt19937_64 m_botRandom;
  double m_stepClock = 0, m_playTime = 0, m_nextTap = 0, m_nextSave = 0;
  long long m_steps = 0;
  int m_tableSaves = 0;
  bool m_tokenDropped = false, m_paused = false, m_quit = false;
};

}  // namespace Game
