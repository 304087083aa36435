#include "game/platform/AppFaceMgr.h"

#include "engine/core/Log.h"
#include "game/platform/Bridge.h"
#include "game/platform/PelloraUtils.h"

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

namespace Pellora::AppFace {

AppFaceMgr& AppFaceMgr::Instance() {
  static AppFaceMgr instance;
  return instance;
}

void AppFaceMgr::Install() {
  Common::AppFace::Self().AssembleAppFace(this);
  Network::AppFace::Self().AssembleAppFace(this);
}

void AppFaceMgr::ShowBanner(bool show) {
  EngineToPlatform::ShowBanner(show);
}

void AppFaceMgr::Upload(const std::string& operationCode, const std::string& entrance, const std::string& tab,
                        const std::string& remark, const std::string&) {
  Utils::Upload(operationCode, entrance, tab, remark);
}

void AppFaceMgr::Upload(const std::string& operationCode, const std::string& entrance, const std::string& tab,
                        const std::string& remark) {
  Utils::Upload(operationCode, entrance, tab, remark);
}

int AppFaceMgr::GetVersionCode() {
  return EngineToPlatform::GetVersionCode();
}

std::string AppFaceMgr::GetLanguageMessage(const std::string& key) {
  return Common::GameCore::ConfigMgr::Instance().GetMessage(key);
}

Common::GameCore::SystemLanguage AppFaceMgr::GetLanguage() {
  return Common::GameCore::ConfigMgr::Instance().Language();
}

std::string AppFaceMgr::GetDevicesInfo() {
  return EngineToPlatform::GetDevicesInfo();
}

void AppFaceMgr::ShowIndicator(bool display) {
  IPlatformHost::Get().ShowIndicator(display);
}

void AppFaceMgr::OpenRetryDialog(std::function<void(bool)> callback, bool cancelable) {
  IPlatformHost::Get().OpenRetryDialog(std::move(callback), !cancelable);
}

}  // namespace Pellora::AppFace
