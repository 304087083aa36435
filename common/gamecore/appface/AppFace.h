// The framework's window onto the platform: analytics, the banner, the version code and the texts of the
// message table. The game installs its implementation at start-up; until then the holder's defaults apply.
//
// Sections: `IAppFace`, its holder `AppFace`, the banner switch `BannerMgr`.
#pragma once

#include <functional>
#include <string>

#include "common/gamecore/config/ConfigMgr.h"

namespace Common {

class IAppFace {
 public:
  virtual ~IAppFace() = default;
  virtual void WatchVideo(std::function<void(bool)> callback, const std::string& tab,
                          const std::string& statisticsObject) = 0;
  virtual void ShowBanner(bool show) = 0;
  virtual void Upload(const std::string& operationCode, const std::string& entrance, const std::string& tab,
                      const std::string& remark, const std::string& statisticsObject) = 0;
  virtual void UploadSensor(const std::string& name, const std::string& objectJson) = 0;
  virtual int GetVersionCode() = 0;
  virtual std::string GetLanguageMessage(const std::string& key) = 0;
  virtual GameCore::SystemLanguage GetLanguage() = 0;
};

// Holder of the installed interface. Its own behaviour is the default: a video counts as watched, the banner
// and analytics go nowhere, the texts are the message table's English ones.
class AppFace : public IAppFace {
 public:
  static AppFace& Self();
  static IAppFace& Instance() { return *Self().iFace; }
  // face must outlive its use; null restores the defaults.
  void AssembleAppFace(IAppFace* face) { iFace = face ? face : this; }

  void WatchVideo(std::function<void(bool)> callback, const std::string&, const std::string&) override {
    callback(true);
  }
  void ShowBanner(bool) override {}
  void Upload(const std::string&, const std::string&, const std::string&, const std::string&,
              const std::string&) override {}
  void UploadSensor(const std::string&, const std::string&) override {}
  // No shell is known to the framework on the desktop: logged, 0.
  int GetVersionCode() override;
  // The message table's `message` column.
  std::string GetLanguageMessage(const std::string& key) override;
  GameCore::SystemLanguage GetLanguage() override { return GameCore::SystemLanguage::English; }

 private:
  IAppFace* iFace = this;
};

}  // namespace Common

namespace Common::GameCore::Banner {

// The banner advertisement as full screens ask for it.
class BannerMgr {
 public:
  static BannerMgr& Instance();
  // Only a change of state reaches the platform.
  void ShowBanner(bool bShow);
  bool m_bShow = false;
};

}  // namespace Common::GameCore::Banner
