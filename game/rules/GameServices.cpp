/*
 * Holds the process-wide pointers through which the rules reach the services and the table, and
 * delivers notices. Set must run before the first Get, which otherwise aborts; Playfield may
 * return null, so its callers check.
 */
#include "game/rules/GameServices.h"

#include <cstdio>
#include <cstdlib>

#include "common/gamecore/NoticeCenter.h"

namespace Game {

namespace {
// Neither object is owned or deleted here, so whoever installs one must keep it alive while it is
// in use.
GameServices* g_services = nullptr;
IPlayfield* g_playfield = nullptr;
}  // namespace

void SendNotice(Common::GameCore::ENotice id, float payload) {
  // Only the wall countdown start carries its seconds.
  if (id == Common::GameCore::ENotice::WallCDStart)
    Common::GameCore::NoticeCenter::Instance().SentNotification(id, payload);
  else
    Common::GameCore::NoticeCenter::Instance().SentNotification(id);
}

GameServices& GameServices::Get() {
  if (!g_services) {
    std::fputs("the game's services are used before they are installed\n", stderr);
    std::abort();
  }
  return *g_services;
}
bool GameServices::Installed() {
  return g_services != nullptr;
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
