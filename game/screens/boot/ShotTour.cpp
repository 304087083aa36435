#include "game/screens/boot/ShotTour.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/mvc/UIMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "engine/core/Log.h"
#include "engine/platform/Window.h"
#include "engine/render/SceneRender.h"
#include "engine/ui/UI.h"
#include "game/data/GameCfg.h"
#include "game/minigames/LuckyWheel.h"
#include "game/minigames/MiniGameViews.h"
#include "game/minigames/RewardDialogs.h"
#include "game/minigames/ScratchCard.h"
#include "game/minigames/slot/SlotModel.h"
#include "game/platform/MenuControl.h"
#include "game/screens/boot/WindowedGame.h"
#include "game/screens/progress/ProgressViews.h"
#include "game/screens/shop/ShopViews.h"

namespace Game {

using Common::GameCore::MVC::EViewState;
using Common::GameCore::MVC::EViewType;
using Common::GameCore::MVC::UIMgr;

// One step: `run` is called every frame with the seconds since the step began until it says it is done.
struct ShotTour::Step {
  std::function<bool(double elapsed)> run;
};

namespace {

bool IsOpen(const std::string& view) {
  return UIMgr::GetState(view) == EViewState::Open;
}

// The centre of `path` in `view` in window pixels; false when the view or the part is not there.
bool Centre(engine::ui::UISystem& ui, const std::string& view, const std::string& path, glm::vec2& at) {
  Common::GameCore::MVC::IView* v = UIMgr::GetView(view);
  if (!v || !IsOpen(view) || !v->root()) return false;
  engine::Transform* part = v->root()->Find(path);
  if (!part || !part->gameObject().ActiveInHierarchy()) return false;
  const engine::Rect r = ui.ScreenRect(engine::ui::GetRect(part->gameObject()));
  at = {r.x + r.w / 2, r.y + r.h / 2};
  return true;
}

void Pointer(engine::ui::UISystem& ui, engine::InputEventType type, glm::vec2 at) {
  engine::InputEvent e;
  e.type = type;
  e.x = at.x;
  e.y = at.y;
  ui.PushEvent(e);
}

// The language of the pictures: the environment's, as a player's device would have it.
void ApplyLanguage() {
  const char* lang = std::getenv("LANG");
  if (!lang) return;
  const std::string code = std::string(lang).substr(0, 2);
  auto& config = Common::GameCore::ConfigMgr::Instance();
  if (code == "fr") config.SetLanguage(Common::GameCore::SystemLanguage::French);
  if (code == "ja") config.SetLanguage(Common::GameCore::SystemLanguage::Japanese);
}

}  // namespace

ShotTour::ShotTour(engine::RenderSystem& render, engine::ui::UISystem& ui, std::string dir,
                   const std::string& stage)
    : m_render(render), m_ui(ui), m_dir(std::move(dir)) {
  std::error_code ec;
  std::filesystem::create_directories(m_dir, ec);
  ApplyLanguage();
  Build(stage);
}

ShotTour::~ShotTour() = default;

bool ShotTour::Frame(double dt) {
  if (m_next >= m_steps.size()) return true;
  m_clock += dt;
  if (m_steps[m_next].run(m_clock)) {
    ++m_next;
    m_clock = 0;
  }
  return m_next >= m_steps.size();
}

void ShotTour::Build(const std::string& stage) {
  int number = 0;
  auto& steps = m_steps;
  const auto wait = [&](double seconds) { steps.push_back({[seconds](double t) { return t >= seconds; }}); };
  const auto shot = [&](const std::string& name) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "_%02d_", ++number);
    const std::string file = (std::filesystem::path(m_dir) / (stage + prefix + name + ".png")).string();
    steps.push_back({[this, file](double) {
      m_render.RequestScreenshot(file);
      return true;
    }});
    wait(0.05);  // the picture is of the next frame drawn
  };
  const auto act = [&](std::function<void()> fn) {
    steps.push_back({[fn = std::move(fn)](double) {
      fn();
      return true;
    }});
  };
  // Waits for `view` to open (at most `limit` seconds; a screen that never came is noted and passed).
  const auto opened = [&](const std::string& view, double limit) {
    steps.push_back({[view, limit](double t) {
      if (IsOpen(view)) return true;
      if (t < limit) return false;
      engine::LogWarning("shots: " + view + " never opened");
      return true;
    }});
  };
  const auto press = [&](const std::string& view, const std::string& path) {
    steps.push_back({[this, view, path](double t) {
      glm::vec2 at;
      if (!Centre(m_ui, view, path, at)) {
        if (t < 5) return false;
        engine::LogWarning("shots: no " + view + " " + path);
        return true;
      }
      Pointer(m_ui, engine::InputEventType::PointerDown, at);
      Pointer(m_ui, engine::InputEventType::PointerUp, at);
      return true;
    }});
  };
  // A finger stroke across `view` from a to b, in window pixels.
  const auto stroke = [&](glm::vec2 a, glm::vec2 b) {
    steps.push_back({[this, a, b](double) {
      Pointer(m_ui, engine::InputEventType::PointerDown, a);
      for (int i = 1; i <= 16; ++i) {
        const glm::vec2 p = a + (b - a) * (float(i) / 16.0f);
        engine::InputEvent e;
        e.type = engine::InputEventType::PointerMove;
        e.x = p.x;
        e.y = p.y;
        e.dx = (b.x - a.x) / 16.0f;
        e.dy = (b.y - a.y) / 16.0f;
        m_ui.PushEvent(e);
      }
      Pointer(m_ui, engine::InputEventType::PointerUp, b);
      return true;
    }});
  };
  // Everything over the main screen goes, so the next screen is seen alone; and what a closing one brings
  // (the card flip after the sign-in, the rate prompt after a level-up) goes too, until a second passes
  // with nothing more.
  const auto closeAll = [&] {
    steps.push_back({[quietSince = 0.0](double t) mutable {
      auto* ui = UIMgr::Instance();
      if (!ui) return true;
      for (const auto& [name, view] : ui->AllViewDict()) {
        const EViewType type = view->ViewType();
        if (name == "GameView" || type == EViewType::Ground || type == EViewType::InGame ||
            type == EViewType::Toast || type == EViewType::Transition)
          continue;
        if (IsOpen(name)) {
          view->Close();
          quietSince = t;
        }
      }
      return t - quietSince >= 1.0 || t >= 10.0;
    }});
  };
  // A level-up the table's play brought meanwhile is answered as a player would, with its button, so the
  // screen behind it is seen; the level-up's own picture keeps it.
  const auto answerLevelUp = [&](const std::string& view) {
    if (view == "LeveUpDialog") return;
    steps.push_back({[this, pressed = false](double t) mutable {
      if (pressed) return (!IsOpen("LeveUpDialog") && t > 1.0) || t > 4.0;  // closed, and its rewards landed
      glm::vec2 at;
      if (!Centre(m_ui, "LeveUpDialog", "Panel/btn_continue", at)) return true;
      Pointer(m_ui, engine::InputEventType::PointerDown, at);
      Pointer(m_ui, engine::InputEventType::PointerUp, at);
      pressed = true;
      return false;
    }});
  };
  // A screen opened by `open`, shown once settled (`settle` seconds after it opened).
  const auto screen = [&](const std::string& name, const std::string& view, std::function<void()> open,
                          double settle = 1.2) {
    closeAll();
    act(std::move(open));
    opened(view, 5);
    wait(settle);
    answerLevelUp(view);
    shot(name);
  };

  if (stage == "start") {
    wait(1.0);
    shot("table");
    wait(1.0);
    opened("HelpDialog", 30);
    wait(1.2);
    shot("help");
    press("HelpDialog", "Panel/btn_close");
    opened("DailyRewardDialog", 30);
    wait(1.5);
    shot("signin");
    press("DailyRewardDialog", "Panel/btn_claim");
    wait(0.35);
    shot("signin_flight");
    opened("TranslateCardView", 20);
    wait(1.2);
    shot("cardflip_offer");
    press("TranslateCardView", "Panel/btn_translate");
    wait(0.5);
    shot("cardflip_shuffle");
    wait(3.0);
    press("TranslateCardView", "Panel/content/card5/bg_reverse");
    wait(0.2);  // the card part-way through its turn
    shot("cardflip_flip");
    opened("TranslateRewardDialogView", 10);
    wait(1.2);
    shot("cardflip_prize");
    press("TranslateRewardDialogView", "Panel/bg_reward/btn_play");
    wait(3.0);
    shot("jackpot_stage");
    wait(6.0);
    closeAll();  // a level-up the stage's prizes brought
    shot("jackpot_stage_later");
    return;
  }

  // ---- a played folder ----
  wait(3.0);
  closeAll();
  wait(2.0);
  shot("table_played");
  screen("shop", "ShopView", [] { MenuControl::Instance().OpenViewByMenuId(MenuId::Shop); });
  // The desktop store's sheet over the shop, answered with its cancel.
  press("ShopView", "ScrollView/Viewport/Content/StartPack/Content/BuyBtn");
  opened("PurchaseSheetView", 5);
  wait(1.2);
  shot("purchase_sheet");
  press("PurchaseSheetView", "Panel/btn_cancel");
  wait(0.5);
  // Further down, the VIP offer with its benefit tiles.
  screen("shop_vip", "ShopView", [] {
    if (auto* shop = UIMgr::GetView<UI::ShopView>()) {
      shop->MoveToVip();
      shop->Open();
    }
  });
  screen("tasks", "DailyTaskView", [] { UIMgr::GetView<UI::DailyTaskView>()->Open(); });
  screen("collections", "CollectDialog",
         [] { MenuControl::Instance().OpenViewByMenuId(MenuId::Collections); });
  screen("collection_reward", "CollectRewardDialog",
         [] { UIMgr::GetView<UI::CollectRewardDialog>()->Open(100); });
  // The chest open and its prize out of it.
  screen(
      "task_chest", "BoxOpenDialog",
      [] { UIMgr::GetView<UI::BoxOpenDialog>()->Open(10, [](const Pellora::Data::LotteryGroupCfg&) {}); },
      2.2);
  screen("level_up", "LeveUpDialog", [] { UIMgr::GetView<UI::LeveUpDialog>()->Open(3, nullptr); });
  screen("signin_claimed", "DailyRewardDialog",
         [] { UIMgr::GetView<UI::DailyRewardDialog>()->Open(nullptr); });

  // Mini-games: at rest, mid-animation and at the prize.
  screen("wheel", "LuckyWheelView", [] { OpenLuckyWheel(); });
  press("LuckyWheelView", "btn_turntable/btn_spin/img_btn_spin");
  wait(1.0);
  shot("wheel_spinning");
  wait(6.0);
  shot("wheel_prize");
  screen("slot", "SlotView", [] { OpenSlotMachine(); });
  press("SlotView", "bg_machine/btn_spin");
  wait(1.6);  // the lever is back and the reels run
  shot("slot_spinning");
  wait(4.2);
  shot("slot_prize");
  screen("scratch", "ScratchCardView", [] { OpenScratchCards(); });
  // One short stroke along the top edge (the finger's band is wide; the middle opens the card): part
  // scratched.
  stroke({130, 345}, {380, 345});
  wait(0.3);
  shot("scratch_half");
  stroke({130, 560}, {590, 560});
  stroke({130, 640}, {590, 640});
  stroke({130, 720}, {590, 720});
  wait(1.0);
  shot("scratch_prize");

  // Dialogs.
  screen("rewards_hub", "RewardDialogView", [] { RewardDialog::Instance().Open(); });
  screen("reward_show", "RewardShowDialogView",
         [] { RewardShowDialog::Instance().Open(ConfVar::defaultCoin, 500, std::nullopt, false); });
  screen("exchange", "ExchangeDialog", [] { UIMgr::GetView<UI::ExchangeDialog>()->Open(); });
  screen("more_coins", "MoreCoinDialog",
         [] { UIMgr::GetView<UI::MoreCoinDialog>()->Open(UI::MoreCoinDialog::CoinType::Coin, "shots", ""); });
  screen("more_cash", "MoreCoinDialog",
         [] { UIMgr::GetView<UI::MoreCoinDialog>()->Open(UI::MoreCoinDialog::CoinType::Doll, "shots", ""); });
  screen("restart", "RestartDialog", [] { UIMgr::GetView<UI::RestartDialog>()->Open(200, nullptr); });
  screen("recover_rule", "RecoverRuleDialog", [] { UIMgr::GetView<UI::RecoverRuleDialog>()->Open(); });
  screen(
      "prize_box", "BoxDoubleDialog", [] { UIMgr::GetView<UI::BoxDoubleDialog>()->Open(); }, 2.2);
  screen("subscribe", "ArdSubscribeView",
         [] { UIMgr::GetView<UI::ArdSubscribeView>()->OpenView(false, "shots"); });
  screen("subscribe_delay", "SubscribeDelayDialog",
         [] { UIMgr::GetView<UI::SubscribeDelayDialog>()->Open(engine::Promise<>()); });
  screen("promotion", "PromotionDialog", [] { UIMgr::GetView<UI::PromotionDialog>()->Open("shots"); });
  screen("subscription_reward", "SubRewardDialog",
         [] { UIMgr::GetView<UI::SubRewardDialog>()->Open(std::function<void()>()); });
  screen("settings", "SettingDialog", [] { UIMgr::GetView<UI::SettingDialog>()->Open(); });
  screen("rate", "RateDialog", [] { UIMgr::GetView<UI::RateDialog>()->Open(0); });
  screen("feedback", "FeedBackDialog", [] { UIMgr::GetView<UI::FeedBackDialog>()->Open(); });
  screen("help", "HelpDialog", [] { UIMgr::GetView<UI::HelpDialog>()->Open(); });
  screen("retry", "RetryDialog", [] { UIMgr::GetView<UI::RetryDialog>()->Open([](bool) {}, false); });
  screen("ad_break", "ADBreakView", [] { UIMgr::GetView<UI::ADBreakView>()->Open(); });
  // The shell's stand-ins for a rewarded video and an ad break; each ends by itself in a few seconds.
  screen("shell_video", "AdOverlayView",
         [] { UIMgr::GetView<UI::AdOverlayView>()->Play("video", [](bool) {}); });
  wait(3.0);
  screen("shell_ad_break", "AdOverlayView",
         [] { UIMgr::GetView<UI::AdOverlayView>()->Play("interstitial", [](bool) {}); });
  screen("waiting", "WaitingView", [] { UIMgr::GetView<Common::GameCore::MVC::WaitingView>()->Open(); });
  closeAll();
  // The longest message a toast carries, over the bare table.
  act([] { Common::GameCore::MVC::PelloraToast::Open("video_show_failed"); });
  opened("PelloraToast", 5);
  wait(0.6);
  shot("toast");
  closeAll();
  wait(1.0);
  shot("table_again");
}

}  // namespace Game
