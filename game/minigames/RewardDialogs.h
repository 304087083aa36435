// The rewards hub (free coins and dollars for a video, shortcuts to the mini-games and the collection)
// and the short dialog that shows a won goods item; and the wiring of the mini-games into the game loop
// and the menu.
//
// Sections: `RewardDialog`, `RewardShowDialog`, wiring.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/core/Promise.h"

namespace engine {
class Engine;
}

namespace Game {

class RewardDialog {
 public:
  static RewardDialog& Instance();
  // Button object name → menu id of the shortcuts.
  static const std::map<std::string, int>& btn2Mid();

  void Open();
  void CloseIfOpen() { Close(); }
  bool IsShown() const { return m_shown; }
  // Whether a shortcut's lock overlay shows: its menu is not open at the player's level.
  bool LockShown(const std::string& button) const;

  void OnCoinClick();
  void OnDollarClick();
  void OnShortcutClick(const std::string& button);
  void OnSettingClick();
  void OnCloseClick();
  // Told whenever the hub opens (the screen shows it).
  std::function<void()> onOpened;

  bool isCollectAniming = false;

 private:
  void Close();
  bool m_shown = false;
};

class RewardShowDialog {
 public:
  static constexpr float kAutoCloseSeconds = 1.0f;

  static RewardShowDialog& Instance();
  void Open(int goodsId, int goodsNum, std::optional<engine::Promise<>> promise, bool autoClose);
  // "Panel/bg_reward" tapped.
  void OnTap() { Close(); }
  void Update(float dt);

  bool IsShown() const { return m_shown; }
  int GoodsId() const { return goodsId; }
  int GoodsNum() const { return goodsNum; }
  // Sprite of "Panel/bg_reward/goods" (atlas "UI/Atlas/Goods").
  std::string Icon() const;
  // The count and its badge show only for more than one.
  bool CountShown() const { return goodsNum > 1; }
  // Told whenever the dialog opens (the screen shows it).
  std::function<void()> onOpened;

 private:
  void Close();
  bool m_shown = false;
  int goodsId = 0;
  int goodsNum = 0;
  bool autoClose = true;
  float m_shownFor = 0;
  std::optional<engine::Promise<>> MPromise;
};

// Per frame: every mini-game screen's motion and waits, and the show dialog's auto-close.
void UpdateMiniGames(float dt);
// Registers the wheel, slot and scratch screens as the menu's actions and runs UpdateMiniGames every
// frame of the engine. Once per engine.
void InstallMiniGames(engine::Engine& engine);

}  // namespace Game
