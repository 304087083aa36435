// The network layer's window onto the platform: device information, the busy indicator and the retry
// dialog. The game installs its implementation at start-up; until then the holder's defaults apply.
#pragma once

#include <functional>
#include <string>

namespace Network {

class IAppFace {
 public:
  virtual ~IAppFace() = default;
  // The device-information JSON text.
  virtual std::string GetDevicesInfo() = 0;
  virtual void ShowIndicator(bool display) = 0;
  // Calls callback(true) when the player asks to try again, callback(false) when the dialog is dismissed.
  virtual void OpenRetryDialog(std::function<void(bool)> callback, bool cancelable) = 0;
};

// Holder of the installed interface. Its own behaviour is the default: a sample device, no indicator,
// and a retry dialog that is dismissed at once.
class AppFace : public IAppFace {
 public:
  static AppFace& Self();
  static IAppFace& Instance() { return *Self().iFace; }
  // face must outlive its use; null restores the defaults.
  void AssembleAppFace(IAppFace* face) { iFace = face ? face : this; }

  std::string GetDevicesInfo() override;
  void ShowIndicator(bool) override {}
  void OpenRetryDialog(std::function<void(bool)> callback, bool) override { callback(false); }

 private:
  IAppFace* iFace = this;
};

}  // namespace Network
