/*
 * Adapts two platform interfaces to the game's own services. Install hands the same object to both
 * holders, after which framework and network calls arrive here and are forwarded to the bridge,
 * the message table or the platform host. Apart from the singleton it keeps no state.
 */
#include "game/platform/AppFaceMgr.h"

#include "engine/core/Log.h"
#include "game/platform/Bridge.h"
#include "game/platform/PelloraUtils.h"
#include "game/platform/PlatformHost.h"

namespace Pellora::AppFace {

// A function static, so the pointer Install gives to the holders stays valid until the program
// exits.
AppFaceMgr& AppFaceMgr::Instance() {
  static AppFaceMgr instance;
  return instance;
}

void AppFaceMgr::Install() {
  Common::AppFace::Self().AssembleAppFace(this);
  Network::AppFace::Self().AssembleAppFace(this);
}

void AppFaceMgr::WatchVideo(std::function<void(bool)> callback, const std::string& tab, const std::string&) {
  engine::LogWarning("app face: a rewarded video asked outside the rules (" + tab + ") is not watched");
  // Answers false at once, so a caller waiting for the result can carry on without granting a
  // reward.
  if (callback) callback(false);
}

void AppFaceMgr::UploadSensor(const std::string& name, const std::string&) {
  engine::Log(engine::LogLevel::Debug, "app face: sensor event " + name + " dropped");
}

void AppFaceMgr::ShowBanner(bool show) {
  EngineToPlatform::ShowBanner(show);
}

// The last argument, the statistics object, is not forwarded; both overloads send the same four
// values.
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
  // The host's flag has the opposite sense, so cancelable = true is passed on as false.
  IPlatformHost::Get().OpenRetryDialog(std::move(callback), !cancelable);
}

}  // namespace Pellora::AppFace
