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
#include "engine/platform/Window.h"
#include "engine/render/SceneRender.h"
#include "game/cash/LotteryBatcher.h"
#include "game/cash/LuckyControl.h"
#include "game/data/GameCfg.h"
#include "game/minigames/MiniGameViews.h"
#include "game/minigames/MiniGameWindow.h"
#include "game/minigames/MiniGames.h"
#include "game/platform/AppFaceMgr.h"
#include "game/platform/Bridge.h"
#include "game/platform/MenuControl.h"
#include "game/platform/PlatformServices.h"
#include "game/playfield/CoinObject.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/GoodsManager.h"
#include "game/rules/Prefs.h"
#include "game/screens/boot/ViewProbe.h"
#include "game/screens/main/GameView.h"
#include "game/screens/main/TableRender.h"
#include "game/screens/progress/ProgressViews.h"
#include "game/screens/shop/ShopViews.h"
#include "game/shop/ShopModel.h"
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
  void OpenRetryDialog(std::function<void(bool)> callback, bool forced) override {
    if (auto* dialog = UIMgr::GetView<UI::RetryDialog>()) dialog->Open(std::move(callback), forced);
  }
  void Quit() override {
    if (engine::Engine* loop = engine::Engine::Current()) loop->Quit();
  }
};

// The rules' services with the screens in place.
class ScreenServices : public Game::UI::ShopViewServices {
 public:
  void PlaySound(int id) override {
    if (auto* audio = Common::GameCore::AudioMgr::Instance()) audio->PlayClipById(id);
  }
  void StopSound(int id) override {
    if (auto* audio = Common::GameCore::AudioMgr::Instance()) audio->StopClipById(id);
  }
  void CacheTheGroup(int groupId) override { LotteryBatcher::Instance().CacheTheGroup(groupId); }
  void UploadCoinBalance(int) override { LuckyControl::Instance().UploadCoinToServer(); }
  bool OfficialServer() override { return true; }
  void OpenMainScreens() override {
    ShopViewServices::OpenMainScreens();
    if (auto* loading = UIMgr::GetView<UI::LoadingView>()) loading->Close();
    if (auto* home = UIMgr::GetView<UI::MainView>()) home->Open();
    if (auto* game = UIMgr::GetView<UI::GameView>()) game->Open();
    if (!batching_ && UIMgr::Instance()) {
      batching_ = true;
      UIMgr::Instance()->StartRoutine(LotteryBatcher::Instance().BatchGroupSync());
    }
  }
  void PlayCollectAnimation(const CoinInfo& info, const std::string& kind) override {
    auto* view = UIMgr::GetView<UI::GameView>();
    if (!view) return;
    if (kind == "Wall")
      view->PlayWallAnimation(info, nullptr);
    else if (kind == "Collect")
      view->PlayRewardAnimation(info, nullptr);
    else
      view->PlayCoinAnimation(info, kind, nullptr);
  }
  void ShowJackpotBanner(const std::string& path, bool isPush) override {
    if (auto* view = UIMgr::GetView<UI::GameView>()) view->ShowJackpotBanner(path, isPush);
  }
  void ShowJackpotDoor() override {
    if (auto* view = UIMgr::GetView<UI::GameView>()) view->ShowJackpotDoor();
  }
  void OnJackpotTime(int left, int full) override {
    if (auto* view = UIMgr::GetView<UI::GameView>()) view->OnJackpotTime(left, full);
  }
  void OpenDailyChain() override { UI::OpenDailyChain(); }
  bool IsAnyDialogOpen() override {
    auto* ui = UIMgr::Instance();
    return ui && ui->GetLast(Common::GameCore::MVC::EViewType::Dialog) != nullptr;
  }

  // The shop's dialogs over the play.
  void OpenMoreCoinDialog() override {
    UIMgr::GetView<UI::MoreCoinDialog>()->Open(UI::MoreCoinDialog::CoinType::Coin, "", "");
  }
  bool IsBoxDialogOpen() override {
    return UIMgr::GetState<UI::BoxDoubleDialog>() == Common::GameCore::MVC::EViewState::Open;
  }
  // The dialog draws the prize itself and drops it when it closes.
  void OpenBoxDialog(const CoinInfo&, std::function<void()>) override {
    UIMgr::GetView<UI::BoxDoubleDialog>()->Open();
  }
  void OpenRestartDialog(int coins, std::function<void()> onClose) override {
    UIMgr::GetView<UI::RestartDialog>()->Open(coins, std::move(onClose));
  }
  void OpenRateDialog(bool second) override { UIMgr::GetView<UI::RateDialog>()->Open(second ? 1 : 0); }

 private:
  bool batching_ = false;
};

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
  return Prefs::Instance().AttachPlayerStore(dataDir);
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

void AdOverlayView::Init() {
  if (auto* close = Find<UIButton>("btn_close")) close->OnClick([this](UIButton&) { Finish(!m_video); });
}

void AdOverlayView::Play(const std::string& kind, std::function<void(bool)> done) {
  if (m_done) m_done(false);  // a new ad replaces one still showing
  m_done = std::move(done);
  m_video = kind == "video";
  m_left = m_video ? kVideoSeconds : kBreakSeconds;
  Open();
  if (auto* title = Find<engine::ui::Text>(nullptr, "lb_title", true))
    title->SetText(m_video ? "Rewarded video" : "Ad break");
  if (auto* hint = Find<engine::ui::Text>(nullptr, "lb_hint", true))
    hint->SetText(m_video ? "Watch to the end for the reward" : "The game goes on in a moment");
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
  if (serverMs > 0)
    Common::GameCore::TimeMgr::Instance().SyncTime(Common::GameCore::TimeUtil::ToDateTime(serverMs));
}

void LoadingHelper::LoadJocketScene(std::function<void()> enter) {
  // The jackpot table has no scene of its own yet; only "Main" is loaded and the stage stays off.
  const std::filesystem::path jackpot =
      std::filesystem::path(engine::AssetRoot()) / "scenes" / "Jackpot.json";
  if (!std::filesystem::exists(jackpot))
    engine::LogInfo("no \"Jackpot\" scene: the jackpot table is left out");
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
  engine::Random().Seed(static_cast<std::uint64_t>(ms % 1000));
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

int RunWindowedGame(const WindowedOptions& options) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(options.dataDir, ec);
  if (!options.resDir.empty()) setenv("PUSHER_RES_DIR", options.resDir.c_str(), 0);
  if (!options.assetsDir.empty()) engine::SetAssetRoot(options.assetsDir);
  if (!options.caFile.empty()) engine::net::HttpService::Instance().SetCaFile(options.caFile);
  std::signal(SIGTERM, OnTerminate);
  std::signal(SIGINT, OnTerminate);

  engine::Window window(
      {.title = "Pusher", .width = 720, .height = 1280, .resizable = false, .hidden = options.hidden});
  if (!window.Open()) {
    std::fprintf(stderr, "cannot open the window (is DISPLAY set?)\n");
    return 1;
  }
  engine::Engine loop;
  engine::Renderer renderer(window.HasGL());
  engine::RenderSystem render(loop, renderer, &window, window.Width(), window.Height());
  engine::ui::UISystem ui(loop, window.Width(), window.Height());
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

  // The shell behind the bridge, as on the phone.
  auto& bridge = Pellora::PlatformToEngine::CreateBridgeObject();
  (void)bridge;
  shell::DesktopShell desktop(
      shell::ShellSettings::Load(fs::path(options.dataDir) / "shell.json", options.dataDir),
      Pellora::PlatformToEngine::Entry());
  Pellora::EngineToPlatform::SetHandler(&desktop);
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
  ScreenHost host;
  Pellora::IPlatformHost::Set(&host);
  static ScreenServices services;
  GameServices::Set(&services);

  if (!InitMgr::Boot(options.dataDir, desktop.DeviceId(), Pellora::EngineToPlatform::GetVersionCode())) {
    std::fprintf(stderr, "cannot open the player's store in %s\n", options.dataDir.c_str());
    return 1;
  }
  if (!GameData::Instance().LoadFromConfig()) return 1;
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

  std::unique_ptr<GameManager> manager;
  std::unique_ptr<TableRender> table;
  double firstPlayableMs = -1;
  int coinsAtEntry = -1, itemsAtEntry = -1;
  SplashMgr splash([&] {
    engine::SceneManager::CreateScene("Main");
    manager = std::make_unique<GameManager>(engine::AssetRoot().string(), "Main");
    if (!manager->Ready()) {
      engine::LogError("the table cannot be built");
      loop.Quit();
      return;
    }
    manager->GameCamera().width = static_cast<float>(window.Width());
    manager->GameCamera().height = static_cast<float>(window.Height());
    manager->OnGameEnter();
    DropLeftoverMiniGameGoods();
    coinsAtEntry = GameModel::Instance().CoinCount();
    itemsAtEntry = manager->ItemsOnTable();
    table = std::make_unique<TableRender>(*manager);
    Pellora::EngineToPlatform::FinishLoading();
  });
  Report("loading_open");
  splash.Start();

  std::unique_ptr<ViewProbe> probe;
  if (options.probe) probe = std::make_unique<ViewProbe>(ui);
  std::mt19937_64 botRandom(options.seed ^ 0x9e3779b97f4a7c15ULL);
  double playTime = 0, stepClock = 0, nextTap = 0;
  auto last = std::chrono::steady_clock::now();
  bool shotTaken = false;
  long long frames = 0;
  std::string lastProgress;
  while (!loop.QuitRequested() && !window.QuitRequested() && !g_terminate) {
    const auto now = std::chrono::steady_clock::now();
    double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    dt = std::min(dt, 0.1);
    const bool finalFrame = options.seconds > 0 && manager && playTime + dt >= options.seconds;
    if (finalFrame && !options.screenshot.empty()) {
      render.RequestScreenshot(options.screenshot);
      shotTaken = true;
    }
    if (manager) {
      // The table runs on its fixed step; a slow frame catches up at most five steps.
      stepClock += dt;
      int steps = 0;
      while (stepClock >= TableWorld::kStep && steps < 5) {
        if (options.tapsPerSecond > 0 && manager->GameTime() + 1e-9 >= nextTap) {
          nextTap += 1.0 / options.tapsPerSecond;
          const Rect area = manager->Spawner().ClickScope().empty() ? Rect{-2, -1.5f, 4, 1}
                                                                    : manager->Spawner().ClickScope()[0];
          std::uniform_real_distribution<float> x(area.x, area.xMax()), z(area.y, area.yMax());
          // Taps go to the active table (the jackpot table sits at its own origin).
          const Vec3 origin = GameModel::Instance().OriginPos();
          manager->OnBackgroundClick(manager->GameCamera().WorldToScreenPoint(
              {x(botRandom) + origin.x, 2.2f + origin.y, z(botRandom) + origin.z}));
        }
        manager->Advance();
        stepClock -= TableWorld::kStep;
        ++steps;
      }
      if (steps == 5) stepClock = 0;
      playTime += dt;
      table->Sync();
    }
    loop.Tick(dt);
    if (manager) ++frames;
    if (manager && firstPlayableMs < 0) {
      firstPlayableMs = MsSinceStart();
      // A spot of the tap area in window pixels, for drivers of real input.
      const Rect area = manager->Spawner().ClickScope().empty() ? Rect{-2, -1.5f, 4, 1}
                                                                : manager->Spawner().ClickScope()[0];
      const glm::vec2 tap =
          manager->GameCamera().WorldToScreenPoint({area.x + area.w / 2, 2.2f, area.y + area.h / 2});
      Report("playable", "tap " + std::to_string(int(tap.x)) + " " + std::to_string(int(tap.y)));
    }
    if (probe) probe->Frame();
    if (probe && manager) {
      // The progress models beside the views' reports, whenever they change.
      std::string progress = UI::ProgressSnapshot();
      if (progress != lastProgress) Report("progress", lastProgress = std::move(progress));
    }
    if (finalFrame) break;
  }
  if (!shotTaken && !options.screenshot.empty()) {
    render.RequestScreenshot(options.screenshot);
    loop.Tick(1.0 / 60.0);
  }
  // The quit path: the table, the queue, the bag and the rules' quit step are written.
  if (manager) {
    manager->OnPause();
    GameControl::Instance().OnGameQuit();
  }
  if (!options.summaryFile.empty()) {
    nlohmann::ordered_json j;
    j["play_seconds"] = playTime;
    j["frames"] = frames;
    j["playable_ms"] = firstPlayableMs;
    j["coins"] = GameModel::Instance().CoinCount();
    j["bills"] = GameModel::Instance().BillCount();
    j["level"] = GameModel::Instance().Level();
    j["exp"] = GameModel::Instance().Exp();
    j["items_on_table"] = manager ? manager->ItemsOnTable() : 0;
    j["coins_at_entry"] = coinsAtEntry;
    j["items_at_entry"] = itemsAtEntry;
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
    // Level rewards whose dialog was still showing: the next game entry pays the coins and drops the goods.
    int pendingCoins = 0, pendingGoods = 0;
    for (int level : GameControl::PendingLevelRewards())
      if (const LevelRow* row = GameData::Instance().Level(level))
        for (const auto& [goodsId, count] : row->reward)
          (goodsId == Game::ConfVar::defaultCoin ? pendingCoins : pendingGoods) += count;
    j["pending_level_coins"] = pendingCoins;
    j["pending_level_goods"] = pendingGoods;
    const auto& wonByType = GameControl::Instance().WonByType();
    const auto bills = wonByType.find(static_cast<int>(GoodType::Bill));
    j["cash_items_won"] = bills == wonByType.end() ? 0 : bills->second;
    j["cash_settled"] = LotteryBatcher::Instance().Idle();  // nothing waits for the lottery service
    if (auto* view = UIMgr::GetView<UI::GameView>()) {
      j["coin_text"] = view->CoinText();
      j["words"] = view->WordsShown();
      j["stars"] = view->StarsFlown();
      j["background_clicks"] = view->BackgroundClicks();
    }
    std::ofstream(options.summaryFile) << j.dump() << "\n";
  }
  // Requests still in flight finish (or time out) before the clients go away with the process.
  const auto drainUntil = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (Network::HttpClient::BaseHttpClient::InFlight() > 0 &&
         std::chrono::steady_clock::now() < drainUntil) {
    loop.Tick(1.0 / 60.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // What is still open now is aborted as the clients go away with the process.
  Report("quit", "requests_in_flight " + std::to_string(Network::HttpClient::BaseHttpClient::InFlight()));
  Pellora::EngineToPlatform::SetHandler(nullptr);
  Pellora::IPlatformHost::Set(nullptr);
  GameServices::Set(nullptr);
  UI::UninstallWindowMiniGames();
  return 0;
}

}  // namespace Game
