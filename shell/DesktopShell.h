// The desktop stand-in for the phone's native shell: it answers the game's bridge methods by name and talks
// back through the game's entry points, exactly as the phone's shell does.
//
// Rewarded videos and interstitials end with a configured outcome (or an overlay screen, through a hook);
// a simulated store (with its confirmation sheet, through a hook) keeps a purchase ledger in its own SQLite
// file and reports purchases the game has not acknowledged at the next start; analytics and attribution
// events are appended as JSON lines to "events.jsonl"; the image picker answers a configured path or asks a
// desktop file chooser; the device identity, the subscription state and the buyer state persist in the data
// folder. Delayed answers come from the shell's own thread, as they may on the phone.
//
// It knows the game only through the bridge's names: the executable hands it the game's way in and hands the
// game this handler, and takes the handler away again before the shell goes.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/NativeBridge.h"

namespace shell {

struct ShellSettings {
  enum class Outcome {
    Succeed,
    Fail,
    Never,  // the answer is lost (a purchase still completes in the ledger)
  };
  struct Answer {
    Outcome outcome = Outcome::Succeed;
    double delaySeconds = 0;  // 0: answered at once, otherwise from the shell's thread
  };

  std::filesystem::path dataDir;        // the player's data folder
  std::filesystem::path catalogueFile;  // store products; empty: the development catalogue
  Answer video;
  Answer purchase;
  Answer picker;
  std::string pickerPath;  // the picker's answer; empty: a file chooser (zenity) when one is there
  bool useFileChooser = true;
  std::map<int, std::string> abData;  // remote switch id → its data text
  std::optional<int> subscribeState;  // replaces the saved subscription state at start
  std::optional<int> buyerState;      // replaces "has bought before"
  // A shell that stays silent at loading: none of the start notices (network time, subscription state,
  // buyer state, purchases still to deliver) is sent; the purchases stay in the ledger for the next start.
  bool withholdStartNotices = false;
  std::string channel = "desktop";
  std::string country = "US";

  // A JSON settings file (every member optional, see shell/settings.example.json); a missing file gives
  // the defaults, a broken one is logged and gives the defaults.
  static ShellSettings Load(const std::filesystem::path& file, std::filesystem::path dataDir);
};

class DesktopShell : public engine::INativeHandler {
 public:
  static constexpr const char* kEventsFile = "events.jsonl";
  static constexpr const char* kLedgerFile = "shell-store.sqlite";
  static constexpr const char* kDeviceIdFile = "shell-device-id";

  // toGame reaches the game's bridge entry points by name.
  DesktopShell(ShellSettings settings, engine::EngineEntry toGame);
  ~DesktopShell() override;
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  // Unknown methods and bad arguments throw, as a native error would.
  std::optional<std::string> Call(const std::string& method,
                                  const std::vector<engine::BridgeArg>& args) override;

  // The overlay screen for "video" and "interstitial" once there is a UI: it calls done(watched) when it
  // ends. Without one the settings' outcome applies.
  using AdOverlay = std::function<void(const std::string& kind, std::function<void(bool watched)> done)>;
  void SetAdOverlay(AdOverlay overlay);
  // The store's own purchase sheet once there is a UI: it shows the product's title and price and calls
  // done(confirmed) on the game's thread. Without one every purchase is confirmed at once; either way the
  // settings' outcome and delay then apply.
  using PurchaseSheet = std::function<void(const std::string& title, const std::string& price,
                                           std::function<void(bool confirmed)> done)>;
  void SetPurchaseSheet(PurchaseSheet sheet);
  // Starts a program with these arguments (no shell); the default forks and execs.
  using Launcher = std::function<bool(const std::vector<std::string>& argv)>;
  void SetLauncher(Launcher launcher);
  // Blocks until every answer scheduled so far has been sent.
  void Drain();

  const std::string& DeviceId() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// The device language's ISO code from the locale (LC_ALL, LC_MESSAGES, LANG): "fr" for "fr_FR.UTF-8", "en"
// for "C", "POSIX", unset or malformed.
std::string DeviceLanguage();
// An address the desktop opener may get: http or https, a host, no blanks or control characters.
bool IsOpenableUrl(const std::string& url);
// "$4.99", "€0.99", "¥500", "4.99 CHF".
std::string FormatPrice(long long micros, const std::string& currencyCode);

}  // namespace shell
