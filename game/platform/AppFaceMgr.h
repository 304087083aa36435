// The platform interfaces through which the framework libraries reach the shell without knowing the game:
// `Common::IAppFace` (analytics, banner, version, language, messages) with its holder, and `AppFaceMgr`, the
// game's implementation of it and of the network layer's interface (device information, busy indicator,
// retry dialog). The start-up flow installs `AppFaceMgr` into both holders before anything else runs.
//
// The common holder lives here until the view framework has a home for it.
#pragma once

#include <functional>
#include <string>

#include "common/gamecore/config/ConfigMgr.h"
#include "network/httpclient/AppFace.h"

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

// Holder of the installed interface; its own behaviour is the default until the game installs its own.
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

namespace Pellora::AppFace {

class AppFaceMgr : public Common::IAppFace, public Network::IAppFace {
 public:
  static AppFaceMgr& Instance();
  // Points the framework's holders at this manager.
  void Install();

  // Common::IAppFace
  void WatchVideo(std::function<void(bool)>, const std::string&, const std::string&) override {}
  void ShowBanner(bool show) override;
  void Upload(const std::string& operationCode, const std::string& entrance, const std::string& tab,
              const std::string& remark, const std::string& statisticsObject) override;
  void Upload(const std::string& operationCode, const std::string& entrance, const std::string& tab,
              const std::string& remark);
  void UploadSensor(const std::string&, const std::string&) override {}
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
