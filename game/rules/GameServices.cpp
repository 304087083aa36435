#include "game/rules/GameServices.h"

#include "common/gamecore/NoticeCenter.h"
#include "game/rules/GameModel.h"

namespace Game {

namespace {
GameServices& Headless() {
  static GameServices services;
  return services;
}
GameServices* g_services = nullptr;
IPlayfield* g_playfield = nullptr;
}  // namespace

void GameServices::Notice(int id, float payload) {
  // Only the wall countdown start carries its seconds.
  if (id == 19)
    Common::GameCore::NoticeCenter::Instance().SentNotification(id, payload);
  else
    Common::GameCore::NoticeCenter::Instance().SentNotification(id);
}

std::pair<int, int> GameServices::AdSwitch() {
  return {GameModel::Instance().OpenAdLvCondition(), GameModel::Instance().SecondAd()};
}

GameServices& GameServices::Get() {
  return g_services ? *g_services : Headless();
}
void GameServices::Set(GameServices* services) {
  g_services = services;
}
IPlayfield* GameServices::Playfield() {
  return g_playfield;
}
void GameServices::SetPlayfield(IPlayfield* playfield) {
  g_playfield = playfield;
}

}  // namespace Game
