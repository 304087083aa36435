// `AppFaceMgr`, the game's implementation of the framework's and the network layer's platform interfaces:
// analytics, the banner, the version code and the device information go to the bridge, the texts come from
// the message table in the system language, and the busy indicator and the retry dialog are the platform
// host's. The start-up flow installs it into both holders before anything else runs.
#pragma once

#include <functional>
#include <string>

#include "common/gamecore/appface/AppFace.h"
#include "network/httpclient/AppFace.h"

namespace Pellora::AppFace {

class AppFaceMgr : public Common::IAppFace, public Network::IAppFace {
 public:
  static AppFaceMgr& Instance();
  // Points the framework's holders at this manager.
  void Install();

  // Common::IAppFace
  // Rewarded videos go through the rules and the bridge; a request here is logged and not watched.
  void WatchVideo(std::function<void(bool)> callback, const std::string& tab,
                  const std::string& statisticsObject) override;
  void ShowBanner(bool show) override;
  void Upload(const std::string& operationCode, const std::string& entrance, const std::string& tab,
              const std::string& remark, const std::string& statisticsObject) override;
  void Upload(const std::string& operationCode, const std::string& entrance, const std::string& tab,
              const std::string& remark);
  // The shell takes no sensor events: logged and dropped.
  void UploadSensor(const std::string& name, const std::string& objectJson) override;
  int GetVersionCode() override;
  // The message in the system language's column; empty without a row.
  std::string GetLanguageMessage(const std::string& key) override;
  Common::GameCore::SystemLanguage GetLanguage() override;

  // Network::IAppFace
  std::string GetDevicesInfo() override;
  void ShowIndicator(bool display) override;
  void OpenRetryDialog(std::function<void(bool)> callback, bool cancelable) override;

 private:
  AppFaceMgr() = default;
};

}  // namespace Pellora::AppFace
