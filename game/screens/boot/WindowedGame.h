// The windowed game: one process with the window, the table in 3D, the screens over it, input, sound, the
// desktop shell behind the bridge and the network clients; and the start-up flow that leads into play.
//
// Start-up, in order: `InitMgr` (frame rate, log switch, the preference store's first-run checks), the
// splash flow `SplashMgr` (platform interfaces, the loading screen, the waits for the player's assets, the
// subscription and the buyer states), `LoadingHelper` (the tables, then `GameManager.OnGameEnter`), and the
// collection control's game-entry step, which closes `LoadingView` and opens `MainView` and the main screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/gamecore/mvc/UIMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "engine/core/Promise.h"

namespace Game {

struct WindowedOptions {
  std::string dataDir;         // the player's data folder
  std::string assetsDir;       // the source assets (tables, scenes, templates)
  std::string resDir;          // built resources (atlases, sounds, scrambled tables)
  std::string serviceUrl;      // the lottery service; empty: the server table's address
  std::string caFile;          // CA that signs the service's certificate
  std::string screenshot;      // a PNG of the last frame
  std::string summaryFile;     // JSON line with what the session did, written at quit
  std::uint64_t seed = 0;      // 0: from the clock
  double seconds = 0;          // > 0: quit after this much game time of play
  double tapsPerSecond = 0;    // > 0: the autoplay bot taps the table at this rate
  double jackpotTokenAt = -1;  // >= 0: a jackpot token drops at this game time (tests of the stage)
  double saveInterval = 10;    // seconds of play between two table saves
  bool hidden = false;         // the window is not shown (tests that only read the frames)
  bool probe = false;          // "probe" lines on stdout for drivers of real input (see ViewProbe)
  std::string assetArchive;    // a zip of the assets folder, read instead of the folder
  std::string tier;            // "low", "medium" or "high" for this run; empty: the display settings' tier
  bool gles = false;           // an OpenGL ES 3.0 context (the display settings can ask for it too)
  std::string shotsDir;        // the designers' picture walk (ShotTour) into this folder, then quit
  std::string shotsStage;      // which walk: "start" or "played"
  std::string language;        // "fr", "ja"…: replaces the device's language; empty: the device's

  // The image upload service; empty: the server table's address.
  std::string uploadServiceUrl;
};

// Runs the game until the window closes, SIGTERM, or `seconds` of play; every way out saves. 0 on a clean
// quit.
int RunWindowedGame(const WindowedOptions& options);
// Writes "<what> <ms since process start>[ <detail>]" to stdout.
void Report(const std::string& what, const std::string& detail = {});

namespace UI {

using Common::GameCore::MVC::EViewType;

class LoadingView : public Common::GameCore::MVC::BaseView {
 public:
  static constexpr float WaitingTime = 12;  // in seconds
  LoadingView()
      : BaseView({.path = "boot/LoadingView",
                  .type = EViewType::Middle,
                  .needUpdate = true,
                  .fitSafeArea = false}) {}
  void Init() override;
  void OnShow() override;
  void Update() override;

  void Open(engine::Promise<bool> handle);
  using BaseView::Open;
  void DataLoaded() { acc1 = 1; }
  // One frame of the bar (the view's update calls it with the frame time).
  void Advance(double dt);
  float Progress() const { return m_Progress; }
  int Percent() const;
  bool Complete() const { return bProgress; }

  float INITSPEED = 0.2f;  // per second

 private:
  engine::ui::Slider* _slider = nullptr;
  engine::ui::Text* lb_slider = nullptr;
  float m_Speed = 0;
  float m_Progress = 0;
  bool bGetTime = false;
  bool bProgress = false;
  float acc1 = 0;
  engine::Promise<bool> m_promise;
};

class MainView : public Common::GameCore::MVC::BaseView {
 public:
  MainView() : BaseView({.path = "boot/MainView", .type = EViewType::Ground}) {}
};

// The shell's stand-in for a rewarded video or an ad break: a full-screen countdown. A video watched to the
// end rewards; closing it early does not. An ad break can be closed at any time.
class AdOverlayView : public Common::GameCore::MVC::BaseView {
 public:
  static constexpr float kVideoSeconds = 3, kBreakSeconds = 2;
  AdOverlayView()
      : BaseView({.path = "boot/AdOverlayView", .type = EViewType::Transition, .needUpdate = true}) {}
  void Init() override;
  void Update() override;
  void Play(const std::string& kind, std::function<void(bool watched)> done);

 private:
  void Finish(bool watched);
  std::function<void(bool)> m_done;
  double m_left = 0;
  bool m_video = false;
};

// The ad-break notice ("ad_tips") over everything but toasts; the session's ad-break screen opens and
// closes it, and a close of its own goes back there.
class ADBreakView : public Common::GameCore::MVC::BaseView {
 public:
  ADBreakView() : BaseView({.path = "UI/ADBreakView", .type = EViewType::Other}) {}
  void Init() override;
  void OnClose() override;
  // Set by the window while a session runs.
  std::function<void()> closed;
};

}  // namespace UI

// The boot object's work, the first code of the game that runs.
class InitMgr {
 public:
  // Frame rate and log switch; then the first-run checks of the store in dataDir. False when no store opens.
  static bool Boot(const std::string& dataDir, const std::string& deviceId, int versionCode);
};

// Scene loading and the user-asset request.
class LoadingHelper {
 public:
  static LoadingHelper& Instance();
  // Resolved once the service has answered (asked with retry, never cancelled, no busy indicator).
  engine::Promise<bool> GetUserInfo();
  void SyncNetworkTime();
  // Loads the tables and enters play through `enter`.
  void LoadJocketScene(std::function<void()> enter);
};

// The splash scene's flow.
class SplashMgr {
 public:
  // The subscription wait's own limit: after it the state saved by an earlier run counts.
  static constexpr double kSubscribeLimit = 15;  // in seconds
  static constexpr double kBuyLimit = 12;        // in seconds
  explicit SplashMgr(std::function<void()> enterPlay);
  void Start();
  // The subscription and buyer states from the shell, each resolved when its notice came or its limit
  // passed (then the saved subscription state and "not a buyer" count).
  static void WaitShellStates(engine::Promise<bool> subscribe, engine::Promise<bool> buyer);
  bool DataArrived() const { return m_dataArrived; }

 private:
  std::function<void()> m_enterPlay;
  bool m_dataArrived = false;
};

}  // namespace Game
