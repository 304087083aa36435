#include "game/minigames/MiniGameWindow.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "common/gamecore/mvc/UIMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "common/ui/Widgets.h"
#include "engine/core/Log.h"
#include "game/minigames/MiniGameViews.h"
#include "game/minigames/MiniGames.h"
#include "game/minigames/RewardDialogs.h"
#include "game/minigames/TranslateModel.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/progress/TaskModel.h"
#include "game/screens/main/GameView.h"
#include "game/screens/progress/ProgressViews.h"
#include "game/screens/shop/ShopViews.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game::UI {

using Common::GameCore::MVC::BaseView;
using Common::GameCore::MVC::EViewState;
using Common::GameCore::MVC::IView;
using Common::GameCore::MVC::UIButton;
using Common::GameCore::MVC::UIMgr;

namespace {

template <class T>
T* OpenView() {
  return UIMgr::GetState<T>() == EViewState::Open ? UIMgr::GetView<T>() : nullptr;
}

// Where a coin or bill flight starts and lands: on the mini-game screen that pays, or from the rewards
// hub to the main screen's counters.
struct FlightEnds {
  BaseView* layer = nullptr;
  engine::GameObject* from = nullptr;
  engine::GameObject* to = nullptr;
};

FlightEnds FindFlight(bool coin) {
  const std::string topBar = coin ? "TopBar/icon_coin" : "TopBar/icon_bill";
  const auto onScreen = [&](BaseView* view, const std::string& source) {
    return FlightEnds{view, view->Find(nullptr, source, true), view->Find(nullptr, topBar, true)};
  };
  if (auto* wheel = OpenView<LuckyWheelView>())
    return onScreen(wheel, "btn_turntable/btn_collet_double/img_btn_collet/NumBlock/Icon");
  if (auto* slot = OpenView<SlotView>()) return onScreen(slot, "bg_machine/Reel2");
  if (auto* scratch = OpenView<ScratchCardView>()) return onScreen(scratch, "GridBlock/Grid");
  if (auto* hub = OpenView<RewardDialogView>()) {
    FlightEnds ends{hub, hub->Find(nullptr, coin ? "Panel/btn_coin/icon" : "Panel/btn_dollars/icon", true),
                    nullptr};
    if (auto* main = OpenView<GameView>())
      ends.to =
          main->Find(nullptr, coin ? "Panel/top/grid/coin/icon_coin" : "Panel/top/grid/bill/icon_bill", true);
    return ends;
  }
  return {};
}

class WindowMiniGameServices : public MiniGameServices {
 public:
  // Ten sprites over 0.5 s from the paying spot to the counter; done() once the last has landed.
  void Fly(const std::string& kind, std::function<void()> done) override {
    const FlightEnds ends = FindFlight(kind == "Coin");
    if (!ends.layer || !ends.from || !ends.to || !ends.layer->RootObject()) return done();
    // Called once, whether the flight lands or is cut short.
    auto once = std::make_shared<std::function<void()>>(std::move(done));
    auto land = [once] {
      if (auto f = std::move(*once)) {
        *once = nullptr;
        f();
      }
    };
    engine::Sequence flight = Common::UI::AnimHelper::FlyAnim(
        "ui/UI/Effect/" + kind + "_Collect", ends.layer->RootObject()->transform(),
        ends.from->transform().Position(), ends.to->transform().Position(), 10, 0.5f);
    if (flight.Duration() <= 0) return land();
    ++flights;
    flight.OnComplete(land);
  }
  int flights = 0;  // reward flights that took off
  void PlayJackpotAnimation() override {
    if (auto* main = UIMgr::GetView<GameView>()) main->PlayJackpotAnimation(false);
  }
  void OpenSettings() override {
    if (auto* settings = UIMgr::GetView<SettingDialog>()) settings->Open();
  }
};

WindowMiniGameServices& Services() {
  static WindowMiniGameServices services;
  return services;
}

// The main screen's reward button opens the rewards hub (the screen binds a placeholder of its own).
void BindRewardButton(IView* view) {
  auto* main = dynamic_cast<GameView*>(view);
  if (!main) return;
  if (auto* button = main->Find<UIButton>(nullptr, "Panel/right/btn_reward", true))
    button->OnClick([](UIButton&) { RewardDialog::Instance().Open(); });
}

nlohmann::ordered_json Ids(const std::vector<int>& ids) {
  return nlohmann::ordered_json(ids);
}

}  // namespace

void InstallWindowMiniGames() {
  MiniGameServices::Set(&Services());
  UIMgr* ui = UIMgr::Instance();
  if (!ui) return;
  auto before = std::move(ui->ShowHandler);
  ui->ShowHandler = [before = std::move(before)](IView* view) {
    if (before) before(view);
    BindRewardButton(view);
  };
}

void UninstallWindowMiniGames() {
  MiniGameServices::Set(nullptr);
}

void OpenDailyChain(engine::Promise<> closed) {
  // Behind what the entry opened first (the subscription offer or reward, the first start's help): one
  // dialog at a time, in the entry's order.
  OpenWhenNothingInFront(
      "DailyRewardDialog",
      [closed] {
        const auto offer = [closed] { TranslateModel::Instance().TryOpenTranslateView(closed); };
        if (!TaskModel::Instance().CheckSignIn()) return offer();
        auto* dialog = UIMgr::GetView<DailyRewardDialog>();
        if (!dialog) return offer();
        engine::Promise<> signedIn;
        signedIn.Then(offer);
        dialog->Open([signedIn]() mutable { signedIn.Resolve(); });
      },
      true);
}

std::string MiniGameSummary() {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& [game, entry] : MiniGameLedger::Instance().games)
    j[game] = {
        {"plays", entry.plays},        {"coins", entry.coins},          {"cash", entry.cash},
        {"queued", Ids(entry.queued)}, {"dropped", Ids(entry.dropped)}, {"granted", Ids(entry.granted)}};
  GameModel& model = GameModel::Instance();
  j["tickets"] = {
      {"wheel", model.LuckyWheelNum()}, {"slot", model.LuckySlotNum()}, {"scratch", model.ScratchCardNum()}};
  // Tickets that came over the table's front edge this run, by goods type.
  const auto& won = GameControl::Instance().WonByType();
  const auto count = [&won](GoodType type) {
    auto it = won.find(static_cast<int>(type));
    return it == won.end() ? 0LL : static_cast<long long>(it->second);
  };
  j["tickets_won_on_table"] = {
      {"wheel", count(GoodType::Wheel)}, {"slot", count(GoodType::Slot)}, {"scratch", count(GoodType::Card)}};
  j["jackpot_all_enter_times"] = PlayerPrefsMgr::Instance().JackpotAllEnterTimes();
  j["free_translate"] = PlayerPrefsMgr::Instance().FreeTranslateTimes();
  j["flights"] = Services().flights;
  return j.dump();
}

}  // namespace Game::UI
