/*
 * Gives the framework's answers while no platform interface is installed, and filters repeated
 * banner requests before they reach the installed one.
 */
#include "common/gamecore/appface/AppFace.h"

#include "engine/core/Log.h"

namespace Common {

AppFace& AppFace::Self() {
  static AppFace self;
  return self;
}

std::string AppFace::GetLanguageMessage(const std::string& key) {
  const auto* row = GameCore::ConfigMgr::Instance().GetMessageCfg(key);
  return row ? row->Message() : std::string();
}

int AppFace::GetVersionCode() {
  engine::LogWarning("SendMessageToAndroid----------GetVersionCodeBridge: error no platform installed");
  return 0;
}

}  // namespace Common

namespace Common::GameCore::Banner {

BannerMgr& BannerMgr::Instance() {
  static BannerMgr instance;
  return instance;
}

void BannerMgr::ShowBanner(bool bShow) {
  // m_bShow starts false, so a first request to hide stops here, as does a second equal request.
  if (bShow == m_bShow) return;
  m_bShow = bShow;
  AppFace::Instance().ShowBanner(bShow);
}

}  // namespace Common::GameCore::Banner
