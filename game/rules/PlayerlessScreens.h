// The screens' answers of a game with nobody in front of it: dialogs that only confirm close at once, a box
// pays single, flights land at once, no offer, promotion or banner opens. The headless game answers with
// these, and so do the tests of the rules. The task chest stays with whoever composes the services: the
// headless game pays its draw, a test of the tasks draws and credits it itself.
#pragma once

#include <functional>
#include <string>

#include "game/rules/GameServices.h"

namespace Game {

template <class Base>
class PlayerlessScreens : public Base {
 public:
  void OpenMoreCoinDialog() override {}
  void OpenMoreDollars(const std::string&, const std::string&) override {}
  void OpenLevelUpDialog(int, std::function<void()> onClose) override { onClose(); }
  bool IsBoxDialogOpen() override { return false; }
  void OpenBoxDialog(const CoinInfo&, std::function<void()> payDefault) override { payDefault(); }
  void OpenRestartDialog(int, std::function<void()> onClose) override { onClose(); }
  void OpenDailyChain(std::function<void()> closed) override {
    if (closed) closed();
  }
  void PlayCollectAnimation(const CoinInfo&, const std::string&) override {}
  bool IsAnyDialogOpen() override { return false; }
  void OpenRateDialog(bool) override {}
  void ShowReward(int, int) override {}
  void FlyReward(int, int, int, std::function<void()> done) override { done(); }
  void PlayStarEffect(int, int) override {}
  void OpenCollectReward(int) override {}
  void OpenShopAtVip() override {}
  void OpenPromotion(const std::string&) override {}
  void OpenSubscribeOffer(engine::Promise<> promise, const std::string&, bool,
                          engine::Promise<> closed) override {
    promise.Resolve();
    closed.Resolve();
  }
  void OpenSubRewardDialog(engine::Promise<> promise) override { promise.Resolve(); }
  void OpenHelpDialog() override {}
  void ShowJackpotBanner(const std::string&, bool) override {}
  void ShowJackpotDoor() override {}
  void OnJackpotTime(int, int) override {}
};

}  // namespace Game
