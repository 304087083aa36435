/*
 * Builds the services object for play without a window by deriving from PlayerlessScreens laid
 * over ProgressServices, and hands it out through the factory as a plain PlatformServices.
 */
#include "game/app/HeadlessServices.h"

#include "game/cash/LotteryBatcher.h"
#include "game/rules/PlayerlessScreens.h"
#include "game/rules/progress/ProgressControl.h"
#include "game/rules/progress/ProgressServices.h"

namespace Game {

namespace {

class HeadlessServices final : public PlayerlessScreens<ProgressServices> {
 public:
  void CacheTheGroup(int groupId) override { LotteryBatcher::Instance().CacheTheGroup(groupId); }
  void UploadCoinBalance(int) override {}
  bool OfficialServer() override { return false; }
  void OpenTaskBox(int group, std::function<void(const Pellora::Data::LotteryGroupCfg&)> credit) override {
    // The credit callback runs before this call returns, and not at all when the draw yields no
    // row.
    if (const auto* row = DrawTaskBox(group)) credit(*row);
  }
};

}  // namespace

std::unique_ptr<Pellora::PlatformServices> MakeHeadlessServices() {
  return std::make_unique<HeadlessServices>();
}

}  // namespace Game
