/*
 * Runs the rewards hub and the won-goods dialog and steps the mini-games each frame. A hub click
 * asks MiniGameServices for a video; if that succeeds, PayCoins or PayCash credits the prize, and
 * isCollectAniming holds off further paid clicks and the close button until the payment reports
 * back. Shortcuts go through one button-to-menu table that also decides their locks. The goods
 * dialog carries at most one promise and resolves it on closing, whether by tap, timeout or
 * replacement.
 */
#include "game/minigames/RewardDialogs.h"

#include "engine/core/Engine.h"
#include "game/minigames/LuckyWheel.h"
#include "game/minigames/MiniGames.h"
#include "game/minigames/ScratchCard.h"
#include "game/minigames/TranslateModel.h"
#include "game/minigames/slot/SlotModel.h"
#include "game/platform/MenuControl.h"
#include "game/rules/GameData.h"

namespace Game {

RewardDialog& RewardDialog::Instance() {
  static RewardDialog dialog;
  return dialog;
}

const std::map<std::string, int>& RewardDialog::btn2Mid() {
  static const std::map<std::string, int> map = {{"btn_task", MenuId::Slot},
                                                 {"btn_fortune", MenuId::LuckyWheel},
                                                 {"btn_collect", MenuId::Collections},
                                                 {"btn_scratch", MenuId::ScratchCards}};
  return map;
}

void RewardDialog::Open() {
  m_shown = true;
  isCollectAniming = false;
  if (onOpened) onOpened();
}

void RewardDialog::Close() {
  m_shown = false;
}

bool RewardDialog::LockShown(const std::string& button) const {
  auto it = btn2Mid().find(button);
  return it != btn2Mid().end() && !MenuControl::Instance().IsMenuOpen(it->second, false);
}

void RewardDialog::OnCoinClick() {
  if (!m_shown || isCollectAniming) return;
  MiniGameServices::Get().Upload("tollex_reward_click", "coins", "");
  MiniGameServices::Get().WatchVideo("rewardcoins", [this](bool ok) {
    if (!ok) return;
    // Set before the call because PayCoins' callback clears it: were the callback to run inside
    // the call, setting it afterwards would leave the hub locked.
    isCollectAniming = true;
    PayCoins("hub", GameData::Instance().Global().VideoCoin(), [this] { isCollectAniming = false; });
  });
}

void RewardDialog::OnDollarClick() {
  if (!m_shown || isCollectAniming) return;
  MiniGameServices::Get().Upload("tollex_reward_click", "dollars", "");
  MiniGameServices::Get().WatchVideo("rewarddollars", [this](bool ok) {
    if (!ok) return;
    // Held from the request on, so the hub cannot close under a credit that is still on its way.
    isCollectAniming = true;
    PayCash("hub", GameData::Instance().Global().VideoBill(), [this](bool) { isCollectAniming = false; });
  });
}

// A locked shortcut leaves the hub up while the menu still gets the request; an open one closes
// the hub before the menu is asked for the screen. Each id in btn2Mid must also be in entrances,
// because at() throws on a missing key.
void RewardDialog::OnShortcutClick(const std::string& button) {
  auto it = btn2Mid().find(button);
  if (it == btn2Mid().end()) return;
  MenuControl& menu = MenuControl::Instance();
  if (menu.IsMenuOpen(it->second, false)) Close();
  menu.OpenViewByMenuId(it->second);
  static const std::map<int, std::string> entrances = {{MenuId::Slot, "slot"},
                                                       {MenuId::LuckyWheel, "spin"},
                                                       {MenuId::Collections, "collect"},
                                                       {MenuId::ScratchCards, "scratch"}};
  MiniGameServices::Get().Upload("tollex_reward_click", entrances.at(it->second), "");
}

void RewardDialog::OnSettingClick() {
  MiniGameServices::Get().Upload("tollex_reward_click", "setting", "");
  MiniGameServices::Get().OpenSettings();
}

void RewardDialog::OnCloseClick() {
  if (isCollectAniming) return;
  Close();
}

RewardShowDialog& RewardShowDialog::Instance() {
  static RewardShowDialog dialog;
  return dialog;
}

void RewardShowDialog::Open(int id, int num, std::optional<engine::Promise<>> promise, bool autoCloseIn) {
  // A dialog still showing gives way to the new one and lets its waiter go on.
  if (m_shown) Close();
  goodsId = id;
  goodsNum = num;
  MPromise = std::move(promise);
  autoClose = autoCloseIn;
  // Restarts the clock, or the new dialog would inherit the time the last one had used up.
  m_shownFor = 0;
  m_shown = true;
  if (onOpened) onOpened();
}

std::string RewardShowDialog::Icon() const {
  const GoodsCfg* row = goodsId ? GameData::Instance().Goods(goodsId) : nullptr;
  return row ? row->Icon() : "";
}

void RewardShowDialog::Update(float dt) {
  if (!m_shown || !autoClose) return;
  // With frames of 0.25 s the fourth call reaches 1.0 and closes the dialog.
  m_shownFor += dt;
  if (m_shownFor >= kAutoCloseSeconds) Close();
}

void RewardShowDialog::Close() {
  if (!m_shown) return;
  m_shown = false;
  if (MPromise) {
    // Moved out and cleared before resolving, so a waiter that opens the dialog again from inside
    // Resolve finds a free slot and its new promise is kept.
    auto promise = std::move(*MPromise);
    MPromise.reset();
    promise.Resolve();
  }
}

void UpdateMiniGames(float dt) {
  LuckyWheelControl::Instance().Update(dt);
  SlotControl::Instance().Update(dt);
  ScratchCardControl::Instance().Update(dt);
  TranslateCardControl::Instance().Update(dt);
  RewardShowDialog::Instance().Update(dt);
}

// A second call on the same engine would add the system twice and run the mini-games' clocks at
// double speed.
void InstallMiniGames(engine::Engine& engine) {
  MenuControl& menu = MenuControl::Instance();
  menu.RegisterMenuFunc(MenuId::LuckyWheel, [] { OpenLuckyWheel(); });
  menu.RegisterMenuFunc(MenuId::Slot, [] { OpenSlotMachine(); });
  menu.RegisterMenuFunc(MenuId::ScratchCards, [] { OpenScratchCards(); });
  engine.AddSystem(engine::SystemPhase::LateFrame, [](float dt) { UpdateMiniGames(dt); });
}

}  // namespace Game
