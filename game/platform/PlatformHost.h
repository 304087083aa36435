// The running game's host for what the bridge, the network layer and the rules show the player: toasts, the
// busy indicator, the retry dialog, the log viewer, and the quit the shell may ask for. The window's screens
// are the host of the shipped game; `UnattendedHost` is the host of a game nobody watches (the headless game,
// and any program that installs none: tools, tests of the bridge).
#pragma once

#include <functional>
#include <string>

namespace Pellora {

class IPlatformHost {
 public:
  virtual ~IPlatformHost() = default;
  static IPlatformHost& Get();
  // Null restores the unattended host.
  static void Set(IPlatformHost* host);

  virtual void ShowToast(const std::string& messageKey) = 0;
  virtual void ShowIndicator(bool display) = 0;
  // callback(true) when the player asks to try again, callback(false) when the dialog is dismissed; a forced
  // dialog cannot be dismissed.
  virtual void OpenRetryDialog(std::function<void(bool)> callback, bool forced) = 0;
  virtual void OpenLogViewer() = 0;
  virtual void Quit() = 0;
};

// Nobody to answer: toasts, the indicator and the log viewer are log lines, a retry dialog is dismissed at
// once (the game plays on without the service), and a quit is kept for the loop that runs the game.
class UnattendedHost final : public IPlatformHost {
 public:
  void ShowToast(const std::string& messageKey) override;
  void ShowIndicator(bool display) override;
  // Forced or not.
  void OpenRetryDialog(std::function<void(bool)> callback, bool forced) override;
  void OpenLogViewer() override;
  void Quit() override;
  bool QuitAsked() const { return m_quitAsked; }

 private:
  bool m_quitAsked = false;
};

}  // namespace Pellora
