#include "game/screens/boot/WindowedGame.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "BuildSettings.h"

#include "common/gamecore/audio/AudioMgr.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/config/FrameworkCfg.h"
#include "common/gamecore/prefs/CommonPrefsMgr.h"
#include "common/gamecore/time/TimeMgr.h"
#include "common/tablerandom/RandomMgr.h"
#include "common/ui/Widgets.h"
#include "engine/core/Assets.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/net/Http.h"
#include "engine/platform/DisplaySettings.h"
#include "engine/platform/Window.h"
#include "engine/render/Quality.h"
#include "engine/render/SceneRender.h"
#include "game/app/GameSession.h"
#include "game/cash/LotteryBatcher.h"
#include "game/cash/LuckyControl.h"
#include "game/data/GameCfg.h"
#include "game/data/MessageKeys.h"
#include "game/minigames/MiniGameViews.h"
#include "game/minigames/MiniGameWindow.h"
#include "game/minigames/MiniGames.h"
#include "game/minigames/RewardDialogs.h"
#include "game/platform/Ads.h"
#include "game/platform/AppFaceMgr.h"
#include "game/platform/Bridge.h"
#include "game/platform/MenuControl.h"
#include "game/platform/PelloraUtils.h"
#include "game/platform/PlatformHost.h"
#include "game/platform/PlatformServices.h"
#include "game/playfield/CoinObject.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/GoodsManager.h"
#include "game/screens/boot/ScreenServices.h"
#include "game/screens/boot/ShotTour.h"
#include "game/screens/boot/ViewProbe.h"
#include "game/screens/main/GameView.h"
#include "game/screens/main/TableRender.h"
#include "game/screens/progress/ProgressViews.h"
#include "game/screens/shop/ShopViews.h"
#include "game/shop/ShopModel.h"
#include "game/store/PlayerPrefsMgr.h"
#include "network/fileupload/FileUploadHttpClient.h"
#include "network/httpclient/BaseHttpClient.h"
#include "network/httpclient/ServerPrefix.h"
#include "network/lottery/LuckyHttpClient.h"
#include "shell/DesktopShell.h"

namespace Game {

using Common::GameCore::MVC::PelloraToast;
using Common::GameCore::MVC::UIButton;
using Common::GameCore::MVC::UIMgr;
using Common::GameCore::MVC::WaitingView;

namespace {
std::atomic<bool> g_terminate{false};
const auto g_processStart = std::chrono::steady_clock::now();

double MsSinceStart() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_processStart).count();
}
}  // namespace

// One line on stdout per start-up milestone, with the milliseconds since the process started (tests and the
// start-up benchmark read them).
void Report(const std::string& what, const std::string& detail) {
  std::printf("%s %.0f%s%s\n", what.c_str(), MsSinceStart(), detail.empty() ? "" : " ", detail.c_str());
  std::fflush(stdout);
}

namespace {
void OnTerminate(int) {
  g_terminate = true;
}

// The game's side of the platform host: toasts, the busy indicator and the retry dialog are screens.
class ScreenHost : public Pellora::IPlatformHost {
 public:
  void ShowToast(const std::string& messageKey) override { PelloraToast::Open(messageKey); }
  void ShowIndicator(bool display) override {
    Report(display ? "indicator_on" : "indicator_off");
    if (auto* view = UIMgr::GetView<WaitingView>()) display ? view->Open() : view->Close();
  }
  // With the screens gone (the window closing) the request is given up rather than left waiting.
  void OpenRetryDialog(std::function<void(bool)> callback, bool forced) override {
    if (auto* dialog = UIMgr::GetView<UI::RetryDialog>()) return dialog->Open(std::move(callback), forced);
    engine::LogWarning("retry dialog: no screens, the request is given up");
    callback(false);
  }
  // The desktop's log viewer is the game's standard error, where the log now goes.
  void OpenLogViewer() override { Report("log_on"); }
  void Quit() override {
    if (engine::Engine* loop = engine::Engine::Current()) loop->Quit();
  }
};

// The music channel and the switches as the audio manager holds them: "music <clip> playing <0|1> muted
// <0|1> sound <0|1>".
std::string AudioState() {
  using Common::GameCore::AudioMgr;
  AudioMgr* audio = AudioMgr::Instance();
  const Common::GameCore::AudioSource* music = audio ? audio->BgmSource() : nullptr;
  const auto flag = [](bool on) { return on ? std::string("1") : std::string("0"); };
  return "music " + (music && music->clip ? music->clip->path : std::string("-")) + " playing " +
         flag(music && music->IsPlaying()) + " muted " + flag(!music || music->mute) + " sound " +
         flag(audio && audio->SoundOn());
}

// Level rewards whose dialog was still showing: the next game entry pays the coins and drops the goods.
std::pair<int, int> PendingLevelPayout() {
  int coins = 0, goods = 0;
  for (int level : GameControl::PendingLevelRewards())
    if (const LevelRow* row = GameData::Instance().Level(level))
      for (const auto& [goodsId, count] : row->reward)
        (goodsId == ConfVar::defaultCoin ? coins : goods) += count;
  return {coins, goods};
}

}  // namespace

// ---- boot ----

bool InitMgr::Boot(const std::string& dataDir, const std::string& deviceId, int versionCode) {
  if (engine::Engine* loop = engine::Engine::Current()) loop->SetTargetFrameRate(60);
  // The engine's own log stays on only when asked for (PUSHER_LOG).
  engine::SetLogEnabled(std::getenv("PUSHER_LOG") != nullptr);
  auto& prefs = Common::GameCore::CommonPrefsMgr::Instance();
  if (!prefs.Open(dataDir)) return false;
  const std::int64_t now = Common::GameCore::TimeUtil::DeviceNow();
  prefs.InitMgr(
      deviceId, versionCode, now,
      [](std::string_view op, std::string_view entrance, std::string_view tab, std::string_view remark) {
        Pellora::EngineToPlatform::Upload103(std::string(op), "", std::string(entrance), std::string(tab),
                                             std::string(remark));
      });
  return PlayerPrefsMgr::Instance().AttachPlayerStore(dataDir);
}

// ---- loading screen ----

namespace UI {

void LoadingView::Init() {
  _slider = Find<engine::ui::Slider>("Panel/Slider");
  lb_slider = Find<engine::ui::Text>("Panel/Slider/countdown/countdown_number");
}

void LoadingView::Open(engine::Promise<bool> handle) {
  m_promise = std::move(handle);
  BaseView::Open();
}

void LoadingView::OnShow() {
  const float T = WaitingTime;
  if (INITSPEED > 1.0f / T) INITSPEED = 1.0f / T;
  m_Speed = INITSPEED;
  m_Progress = 0;
  bProgress = false;
  bGetTime = false;
  acc1 = 2.0f * (1.0f - T * m_Speed) / (T * T);
  Advance(0);
}

int LoadingView::Percent() const {
  return std::clamp(static_cast<int>(m_Progress * 100.0f), 0, 99);
}

void LoadingView::Advance(double dt) {
  if (bProgress) return;
  if (m_Progress >= 1.0f) {
    bProgress = true;
    m_promise.Resolve(true);
    return;
  }
  const float t = static_cast<float>(dt);
  m_Progress += m_Speed * t + 0.5f * acc1 * t * t;
  m_Speed += acc1 * t;
  if (_slider) _slider->SetValue(std::min(m_Progress, 1.0f), false);
  if (lb_slider) lb_slider->SetText(std::to_string(Percent()) + "%");
}

void LoadingView::Update() {
  Advance(engine::Time::DeltaTime());
}

void ADBreakView::Init() {
  if (auto* text = Find<engine::ui::Text>(nullptr, "Panel/Text", false))
    text->SetText(
        Common::GameCore::ConfigMgr::Instance().GetMessage(std::string(Pellora::Data::MessageKeys::kAdTips)));
}

void ADBreakView::OnClose() {
  if (closed) closed();
}

void AdOverlayView::Init() {
  if (auto* close = Find<UIButton>("btn_close")) close->OnClick([this](UIButton&) { Finish(!m_video); });
}

void AdOverlayView::Play(const std::string& kind, std::function<void(bool)> done) {
  if (m_done) m_done(false);  // a new ad replaces one still showing
  m_done = std::move(done);
  m_video = kind == "video";
  m_left = m_video ? kVideoSeconds : kBreakSeconds;
  Open();
  namespace keys = Pellora::Data::MessageKeys;
  const auto& messages = Common::GameCore::ConfigMgr::Instance();
  if (auto* title = Find<engine::ui::Text>(nullptr, "lb_title", true))
    title->SetText(messages.GetMessage(m_video ? keys::kAdOverlayVideo : keys::kAdOverlayBreak));
  if (auto* hint = Find<engine::ui::Text>(nullptr, "lb_hint", true))
    hint->SetText(messages.GetMessage(m_video ? keys::kAdOverlayVideoHint : keys::kAdOverlayBreakHint));
}

void AdOverlayView::Update() {
  if (!m_done) return;
  m_left -= engine::Time::UnscaledDeltaTime();
  if (auto* t = Find<engine::ui::Text>(nullptr, "lb_time", true))
    t->SetText(std::to_string(static_cast<int>(std::ceil(std::max(m_left, 0.0)))));
  if (m_left <= 0) Finish(true);
}

void AdOverlayView::Finish(bool watched) {
  auto done = std::move(m_done);
  m_done = nullptr;
  Close();
  if (done) done(watched);
}

}  // namespace UI

// ---- loading helper ----

LoadingHelper& LoadingHelper::Instance() {
  static LoadingHelper instance;
  return instance;
}

engine::Promise<bool> LoadingHelper::GetUserInfo() {
  engine::Promise<bool> done;
  Network::Lottery::LuckyHttpClient::Instance().GetUserInfo(
      [this, done](const Network::Lottery::UserAssetResponse& response) mutable {
        LuckyControl::Instance().SyncUserAsset(response.asset, false);
        SyncNetworkTime();
        done.Resolve(true);
      },
      false, true, false);
  return done;
}

void LoadingHelper::SyncNetworkTime() {
  const long long serverMs = Network::Lottery::LuckyHttpClient::Instance().ServerTime();
  if (serverMs > 0) Common::GameCore::TimeMgr::Instance().SyncUniversalTime(serverMs);
}

void LoadingHelper::LoadJocketScene(std::function<void()> enter) {
  // The jackpot table has no scene of its own yet; only "Main" is loaded and the stage stays off.
  const std::filesystem::path jackpot =
      std::filesystem::path(engine::AssetRoot()) / "scenes" / "Jackpot.json";
  if (!engine::FileExists(jackpot)) engine::LogInfo("no \"Jackpot\" scene: the jackpot table is left out");
  if (UIMgr* host = UIMgr::Instance()) {
    host->StartRoutine([](std::function<void()> enterPlay) -> engine::Routine {
      co_await engine::EndOfFrame();
      enterPlay();
    }(std::move(enter)));
  } else {
    enter();
  }
}

// ---- splash flow ----

SplashMgr::SplashMgr(std::function<void()> enterPlay) : m_enterPlay(std::move(enterPlay)) {}

void SplashMgr::Start() {
  Pellora::AppFace::AppFaceMgr::Instance().Install();
  Network::Lottery::LuckyHttpClient::Instance().bOfficialServer = true;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  engine::Rng().Seed(static_cast<std::uint64_t>(ms % 1000));
  Store::ShopControl::Instance().RestorePurchases();
  Pellora::EngineToPlatform::EnterGame();

  engine::Promise<bool> barDone, assets, subscribe, buyer;
  if (auto* loading = UIMgr::GetView<UI::LoadingView>()) loading->Open(barDone);
  LoadingHelper::Instance().GetUserInfo().Then([assets](const bool&) mutable { assets.Resolve(true); });
  WaitShellStates(subscribe, buyer);
  barDone.Then([](const bool&) { Report("bar_complete"); });
  engine::AllOf(std::vector<engine::Promise<bool>>{assets, subscribe, buyer}).Then([this](const auto&) {
    m_dataArrived = true;
    Report("data_arrived");
    if (auto* loading = UIMgr::GetView<UI::LoadingView>()) loading->DataLoaded();
  });
  engine::Promise<bool> dataDone;
  engine::AllOf(std::vector<engine::Promise<bool>>{assets, subscribe, buyer})
      .Then([dataDone](const auto&) mutable { dataDone.Resolve(true); });
  engine::AllOf(std::vector<engine::Promise<bool>>{barDone, dataDone}).Then([this](const auto&) {
    LoadingHelper::Instance().LoadJocketScene(m_enterPlay);
  });
}

void SplashMgr::WaitShellStates(engine::Promise<bool> subscribe, engine::Promise<bool> buyer) {
  // Tested at the end of every frame; each wait has a limit, so a silent shell cannot hold the loading
  // screen for ever.
  UIMgr::Instance()->StartRoutine(
      [](engine::Promise<bool> sub, engine::Promise<bool> buy) -> engine::Routine {
        const double start = engine::Time::GameTime();
        bool subDone = false, buyDone = false;
        while (!subDone || !buyDone) {
          Pellora::PlatformToEngine* bridge = Pellora::PlatformToEngine::Instance();
          const double waited = engine::Time::GameTime() - start;
          if (!subDone && (!bridge || bridge->WaitSubscribeState(waited, kSubscribeLimit))) {
            subDone = true;
            sub.Resolve(true);
          }
          if (!buyDone && (!bridge || bridge->WaitBuyState(waited, kBuyLimit))) {
            buyDone = true;
            buy.Resolve(true);
          }
          if (!subDone || !buyDone) co_await engine::EndOfFrame();
        }
      }(std::move(subscribe), std::move(buyer)));
}

// ---- the windowed game ----

namespace {

// The data folder, the assets, the services' CA and the signals that end the game; false when the assets
// cannot be opened.
bool PrepareProcess(const WindowedOptions& options) {
  std::error_code ec;
  std::filesystem::create_directories(options.dataDir, ec);
  if (!options.resDir.empty()) setenv("PUSHER_RES_DIR", options.resDir.c_str(), 0);
  if (!options.assetsDir.empty()) engine::SetAssetRoot(options.assetsDir);
  if (!options.assetArchive.empty() && !engine::MountAssetArchive(options.assetArchive)) {
    std::fprintf(stderr, "cannot open the asset archive %s\n", options.assetArchive.c_str());
    return false;
  }
  if (!options.caFile.empty()) engine::net::HttpService::Instance().SetCaFile(options.caFile);
  std::signal(SIGTERM, OnTerminate);
  std::signal(SIGINT, OnTerminate);
  return true;
}

// The shell behind the bridge, as on the phone: the game's links and language, and the screens the shell
// shows for ads and purchases.
void ConnectShell(shell::DesktopShell& desktop, const WindowedOptions& options) {
  Pellora::EngineToPlatform::SetHandler(&desktop);
  Pellora::Utils::SetLinks({BuildSettings::kTermsUrl, BuildSettings::kPrivacyUrl, BuildSettings::kStoreUrl});
  // The device's language (or the one asked for) picks the texts and the "Lang" art of every view built
  // later.
  Common::GameCore::ConfigMgr::Instance().SetLanguage(Common::GameCore::SystemLanguageFromCode(
      options.language.empty() ? shell::DeviceLanguage() : options.language));
  desktop.SetAdOverlay([](const std::string& kind, std::function<void(bool)> done) {
    if (auto* overlay = UIMgr::GetView<UI::AdOverlayView>())
      overlay->Play(kind, std::move(done));
    else
      done(false);
  });
  desktop.SetPurchaseSheet(
      [](const std::string& title, const std::string& price, std::function<void(bool)> done) {
        UIMgr::GetView<UI::PurchaseSheetView>()->Ask(title, price, std::move(done));
      });
}

// The player's store; false (and the player told why in the window) when it cannot be opened.
bool OpenPlayerStore(const WindowedOptions& options, const shell::DesktopShell& desktop,
                     engine::Window& window) {
  if (!InitMgr::Boot(options.dataDir, desktop.DeviceId(), Pellora::EngineToPlatform::GetVersionCode())) {
    const std::string& why = Common::GameCore::CommonPrefsMgr::Instance().OpenError();
    std::fprintf(stderr, "cannot open the player's store in %s: %s\n", options.dataDir.c_str(), why.c_str());
    // Play that could not be saved is not offered; the player reads why before the window goes.
    window.ShowError("The game cannot save",
                     "The save in\n" + options.dataDir + "\ncannot be opened:\n\n" + why +
                         "\n\nThe game does not start, as it could not keep your play.");
    return false;
  }
  // Writes that keep failing are the player's to know at once, not at the next start.
  // Shown from the next frame on: a write can fail in the middle of building the screens.
  Common::GameCore::CommonPrefsMgr::Instance().SetWriteFailureHandler([](const std::string& why) {
    std::fprintf(stderr, "pusher-game: the game cannot save: %s\n", why.c_str());
    UIMgr* host = UIMgr::Instance();
    if (!host) return;
    host->StartRoutine([](std::string text) -> engine::Routine {
      co_await engine::EndOfFrame();
      PelloraToast::OpenMsg(text);
    }("The game cannot save: " + why));
  });
  return true;
}

// The tables, the menus and the screens registered by name, the draws' seed and the service addresses;
// false when the tables cannot be read.
bool LoadRules(engine::Engine& loop, const WindowedOptions& options) {
  if (!GameData::Instance().LoadFromConfig()) return false;
  MenuControl::Instance().LoadConfig();
  Game::UI::RegisterProgressMenus();
  Game::UI::RegisterMiniGameViews(loop);
  // The main screen's boost button opens the exchange dialog by its name.
  UIMgr::RegisterViewClass("ExchangeDialog", [] { return std::make_unique<UI::ExchangeDialog>(); });
  Store::ShopControl::Instance().SetGrantListener(
      [](const std::string& product) { Report("purchase_granted", product); });
  Game::UI::InstallWindowMiniGames();
  MenuControl::Instance().RegisterMenuFunc(MenuId::Shop, [] {
    if (auto* shop = UIMgr::GetView<Game::UI::ShopView>()) shop->Open();
  });
  Common::TableRandom::GameRandom::Instance().Seed(
      options.seed ? options.seed
                   : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));

  // The service addresses given on the command line replace the server table's.
  Network::HttpClient::SetServerAddress(Network::Lottery::LotteryHttpClient::kServerRow, options.serviceUrl);
  Network::HttpClient::SetServerAddress(Network::FileUpload::FileUploadHttpClient::kServerRow,
                                        options.uploadServiceUrl);
  return true;
}

// A save that was set aside at the start is the player's to know.
void ReportSetAsideSave() {
  const auto& aside = Common::GameCore::CommonPrefsMgr::Instance().SetAside();
  if (aside && aside->folder.empty()) {
    PelloraToast::OpenMsg("Save missing; a new game started");
    std::fprintf(stderr, "pusher-game: the save is gone (%s); a new game started\n", aside->damage.c_str());
  } else if (aside) {
    PelloraToast::OpenMsg("Save damaged; kept in " + aside->folder.filename().string());
    std::fprintf(stderr, "pusher-game: the save was damaged (%s); it is kept untouched in %s\n",
                 aside->damage.c_str(), aside->folder.c_str());
  }
}

// Pause and resume, between frames.
void ApplyLifecycle(const std::vector<engine::InputEventType>& changes, GameSession& session,
                    const GameManager* manager) {
  for (engine::InputEventType change : changes) {
    if (change == engine::InputEventType::Pause) {
      if (!session.Paused() && manager) {
        session.Pause();
        // What the next start must find (level rewards still waiting included), for drivers that kill
        // the game now.
        const auto [pendingCoins, pendingGoods] = PendingLevelPayout();
        Report("paused", "coins " + std::to_string(GameModel::Instance().CoinCount() + pendingCoins) +
                             " items " + std::to_string(manager->ItemsOnTable() + pendingGoods));
      }
    } else if (session.Paused()) {
      session.Resume();
      Report("resumed");
    }
  }
}

// A spot of the tap area in window pixels, for drivers of real input.
std::string TapSpot(GameManager& manager) {
  const Rect area =
      manager.Spawner().ClickScope().empty() ? Rect{-2, -1.5f, 4, 1} : manager.Spawner().ClickScope()[0];
  const glm::vec2 tap =
      manager.GameCamera().WorldToScreenPoint({area.x + area.w / 2, 2.2f, area.y + area.h / 2});
  return "tap " + std::to_string(int(tap.x)) + " " + std::to_string(int(tap.y));
}

// What a run did, counted at its start and at its end.
struct RunCounts {
  long long frames = 0;
  double firstPlayableMs = -1;
  int coinsAtEntry = -1, itemsAtEntry = -1;
};

// The JSON line with what the session did, written at quit.
void WriteSummary(const std::string& file, const GameSession& session, const GameManager* manager,
                  const RunCounts& counts) {
  nlohmann::ordered_json j;
  j["play_seconds"] = session.PlayTime();
  j["frames"] = counts.frames;
  j["playable_ms"] = counts.firstPlayableMs;
  j["coins"] = GameModel::Instance().CoinCount();
  j["bills"] = GameModel::Instance().BillCount();
  j["level"] = GameModel::Instance().Level();
  j["exp"] = GameModel::Instance().Exp();
  j["items_on_table"] = manager ? manager->ItemsOnTable() : 0;
  j["coins_at_entry"] = counts.coinsAtEntry;
  j["items_at_entry"] = counts.itemsAtEntry;
  j["coins_spent"] = GameModel::Instance().ledger.spent;
  j["coins_credited"] = GameModel::Instance().ledger.credited;
  j["coins_regenerated"] = GameModel::Instance().ledger.regenerated;
  j["taps"] = PlayStats::Instance().taps;
  j["won"] = PlayStats::Instance().won;
  j["lost"] = PlayStats::Instance().lost;
  j["retry_dialogs"] = UI::RetryDialog::TimesShown();
  j["purchases_granted"] = Store::ShopControl::Instance().GrantedThisRun();
  j["purchases_pending"] = Store::ShopControl::Instance().PendingCount();
  j["minigames"] = nlohmann::json::parse(UI::MiniGameSummary());
  j["level_up_dialogs"] = UI::LeveUpDialog::TimesShown();
  const auto [pendingCoins, pendingGoods] = PendingLevelPayout();
  j["pending_level_coins"] = pendingCoins;
  j["pending_level_goods"] = pendingGoods;
  const auto& wonByType = GameControl::Instance().WonByType();
  const auto bills = wonByType.find(static_cast<int>(GoodType::Bill));
  j["cash_items_won"] = bills == wonByType.end() ? 0 : bills->second;
  j["cash_settled"] = LotteryBatcher::Instance().Idle();  // nothing waits for the lottery service
  j["audio"] = AudioState();
  if (auto* view = UIMgr::GetView<UI::GameView>()) {
    j["coin_text"] = view->CoinText();
    j["words"] = view->WordsShown();
    j["stars"] = view->StarsFlown();
    j["background_clicks"] = view->BackgroundClicks();
  }
  std::ofstream(file) << j.dump() << "\n";
}

// Requests still in flight finish (or time out) before the clients go away with the process.
void DrainRequests(engine::Engine& loop) {
  const auto drainUntil = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (Network::HttpClient::BaseHttpClient::InFlight() > 0 &&
         std::chrono::steady_clock::now() < drainUntil) {
    loop.Tick(1.0 / 60.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // What is still open now is aborted as the clients go away with the process.
  Report("quit", "requests_in_flight " + std::to_string(Network::HttpClient::BaseHttpClient::InFlight()));
}

}  // namespace

int RunWindowedGame(const WindowedOptions& options) {
  namespace fs = std::filesystem;
  if (!PrepareProcess(options)) return 1;

  // The GL context, the quality tier and the screen's unsafe insets.
  const fs::path displayFile = fs::path(options.dataDir) / "display.json";
  engine::DisplaySettings display = engine::DisplaySettings::Load(displayFile);
  engine::Window window({.title = "Pusher",
                         .width = 720,
                         .height = 1280,
                         .resizable = false,
                         .hidden = options.hidden,
                         .gles = options.gles || display.gles});
  if (!window.Open()) {
    std::fprintf(stderr, "cannot open the window (is DISPLAY set?)\n");
    return 1;
  }
  engine::Engine loop;
  engine::Renderer renderer(window.HasGL());
  auto warmUp = engine::ChooseTier(renderer, display, displayFile, options.tier);
  engine::RenderSystem render(loop, renderer, &window, window.Width(), window.Height());
  render.RunWarmUp(std::move(warmUp));  // measured over the loading screen's first frames
  engine::ui::UISystem ui(loop, window.Width(), window.Height());
  ui.SetSafeInsets(display.safeInsets);
  if (!options.resDir.empty()) ui.SetResourceRoot(options.resDir);
  engine::SceneManager::CreateScene("Boot");
  UIMgr::Create();
  // The game's own widgets in the views' templates (the feedback form's attachment link among them).
  Common::UI::RegisterWidgets();
  Common::GameCore::AudioMgr::Create();
  render.AddCanvasPass([&ui](engine::SpriteBatch& batch, int w, int h) {
    if (w != ui.ScreenSize().x || h != ui.ScreenSize().y) ui.SetScreenSize(w, h);
    ui.Draw(batch);
  });
  engine::InputSystem input(loop, window);
  input.AddListener([&ui](const engine::InputEvent& e) { ui.PushEvent(e); });
  std::vector<engine::InputEventType> lifecycle;  // pause and resume, run between frames
  input.AddListener([&lifecycle](const engine::InputEvent& e) {
    if (e.type == engine::InputEventType::Pause || e.type == engine::InputEventType::Resume)
      lifecycle.push_back(e.type);
  });

  Pellora::PlatformToEngine::CreateBridgeObject();
  shell::DesktopShell desktop(
      shell::ShellSettings::Load(fs::path(options.dataDir) / "shell.json", options.dataDir),
      Pellora::PlatformToEngine::Entry());
  ConnectShell(desktop, options);
  ScreenHost host;
  Pellora::IPlatformHost::Set(&host);
  // The shipped game's composition: the session with the screens' services; the ad-break notice is a view.
  static const std::unique_ptr<Pellora::PlatformServices> services = MakeScreenServices();
  SessionOptions sessionOptions;
  sessionOptions.assetsDir = engine::AssetRoot().string();
  sessionOptions.seed = options.seed;
  sessionOptions.tapsPerSecond = options.tapsPerSecond;
  sessionOptions.jackpotTokenAt = options.jackpotTokenAt;
  sessionOptions.saveInterval = options.saveInterval;
  GameSession session(*services, sessionOptions,
                      [&session](bool shown) { ShowAdBreakNotice(session, shown); });
  // The display taken away under the game: the session still saves before the process ends.
  engine::Window::SetDisplayLostHandler([&session] {
    session.Quit();
    Report("display_lost", "items " + std::to_string(session.Entered() ? session.Table().ItemsOnTable() : 0));
  });
  InstallScreenHandlers(session);

  if (!OpenPlayerStore(options, desktop, window)) return 1;
  if (!LoadRules(loop, options)) return 1;

  GameManager* manager = nullptr;
  std::unique_ptr<TableRender> table;
  RunCounts counts;
  SplashMgr splash([&] {
    engine::SceneManager::CreateScene("Main");
    if (!session.Enter()) {
      loop.Quit();
      return;
    }
    manager = &session.Table();
    manager->GameCamera().width = static_cast<float>(window.Width());
    manager->GameCamera().height = static_cast<float>(window.Height());
    ReportSetAsideSave();
    DropLeftoverMiniGameGoods();
    counts.coinsAtEntry = GameModel::Instance().CoinCount();
    counts.itemsAtEntry = manager->ItemsOnTable();
    table = std::make_unique<TableRender>(*manager);
    Pellora::EngineToPlatform::FinishLoading();
  });
  Report("loading_open");
  splash.Start();

  std::unique_ptr<ViewProbe> probe;
  if (options.probe) probe = std::make_unique<ViewProbe>(ui);
  std::unique_ptr<ShotTour> tour;
  if (!options.shotsDir.empty())
    tour = std::make_unique<ShotTour>(render, ui, options.shotsDir, options.shotsStage);
  auto last = std::chrono::steady_clock::now();
  bool shotTaken = false;
  std::string lastProgress, lastAudio;
  while (!loop.QuitRequested() && !window.QuitRequested() && !g_terminate) {
    const auto now = std::chrono::steady_clock::now();
    double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    dt = std::min(dt, 0.1);
    const bool finalFrame = options.seconds > 0 && manager && session.PlayTime() + dt >= options.seconds;
    if (finalFrame && !options.screenshot.empty()) {
      render.RequestScreenshot(options.screenshot);
      shotTaken = true;
    }
    ApplyLifecycle(lifecycle, session, manager);
    lifecycle.clear();
    if (manager) {
      const int saves = session.TableSaves();
      session.Advance(dt);
      table->Sync();
      // What a start after a kill from now on must find, for drivers that kill the game.
      if (session.TableSaves() != saves)
        Report("table_saved", "items " + std::to_string(manager->ItemsOnTable()));
    }
    loop.Tick(dt);
    if (manager) ++counts.frames;
    if (manager && counts.firstPlayableMs < 0) {
      counts.firstPlayableMs = MsSinceStart();
      Report("playable", TapSpot(*manager));
    }
    if (probe) probe->Frame();
    if (probe && manager) {
      // The progress models beside the views' reports, whenever they change.
      std::string progress = UI::ProgressSnapshot();
      if (progress != lastProgress) Report("progress", lastProgress = std::move(progress));
      std::string audio = AudioState();
      if (audio != lastAudio) Report("audio", lastAudio = std::move(audio));
    }
    if (finalFrame) break;
    if (tour && manager && tour->Frame(dt)) break;
  }
  if (!shotTaken && !options.screenshot.empty()) {
    render.RequestScreenshot(options.screenshot);
    loop.Tick(1.0 / 60.0);
  }
  // The quit path: the table, the queue, the bag, the collections, the tasks and the rules' quit step are
  // written once.
  session.Quit();
  if (!options.summaryFile.empty()) WriteSummary(options.summaryFile, session, manager, counts);
  DrainRequests(loop);
  Pellora::EngineToPlatform::SetHandler(nullptr);
  Pellora::IPlatformHost::Set(nullptr);
  engine::Window::SetDisplayLostHandler({});
  UI::UninstallWindowMiniGames();
  return 0;
}

}  // namespace Game
