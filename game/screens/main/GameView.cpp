/*
 * Draws the main screen over the playfield: counters, jackpot meter, side prop, wall button, menu
 * badges and flying stars. Init finds the widgets and wires the clicks, and OnShow then subscribes
 * to the model and the notices and redraws, with OnClose undoing the subscriptions. From there
 * model codes arrive in UpdateData and notices in OnNotice, while Update runs the countdowns. The
 * prop and wall timers share one convention: a value below zero means the timer is idle. Widget
 * pointers may be null, so the drawing code tests them before use.
 */
#include "game/screens/main/GameView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/gamecore/NoticeCenter.h"
#include "common/gamecore/ResMgr.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "game/cash/LuckyControl.h"
#include "game/platform/Bridge.h"
#include "game/platform/MenuControl.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/shop/ShopModel.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game::UI {

using Common::GameCore::FormatN0;

using Common::GameCore::MVC::PelloraToast;
using Common::GameCore::MVC::UIButton;
using Common::GameCore::MVC::UIMgr;

namespace {
// A prop can be claimed for 60 seconds once it has slid in, and 2 seconds pass after it has slid
// out. With a second for each slide, an unclaimed prop's round takes about 64 seconds.
constexpr double kPropStay = 60, kPropGap = 2;  // in seconds
constexpr int kPropGroup = 9;

GameModel& M() {
  return GameModel::Instance();
}

// Rounds to the nearest whole second, so 12.4 gives "12s". The prop timer rounds up before
// calling, so its last moments read "1s" and not "0s".
std::string Seconds(double seconds) {
  char buf[32];
  // Not std::max: it keeps a negative zero, which prints as "-0s".
  std::snprintf(buf, sizeof buf, "%.0fs", seconds > 0 ? seconds : 0.0);
  return buf;
}

struct MenuButton {
  const char* path;
  int menuId;
};
// Init wires each path to open its menu id, and DrawBadges looks for a "/NumDot" under the same
// path and keys its helper by the id, so a row here brings both the click and the badge.
const MenuButton kMenu[] = {
    {"Panel/bottom/btn_wheel", MenuId::LuckyWheel},     {"Panel/bottom/btn_collect", MenuId::Collections},
    {"Panel/bottom/btn_menu_shop", MenuId::Shop},       {"Panel/bottom/btn_slot", MenuId::Slot},
    {"Panel/bottom/btn_scratch", MenuId::ScratchCards}, {"Panel/left/btn_task", MenuId::Tasks}};
}  // namespace

int GameView::layer = 0;

// The share of the current level already earned, from thresholds that count total experience. If
// level 2 needs 50 and level 3 needs 120, then 76 at level 2 gives (76 - 50) / (120 - 50), about
// 0.37.
float GameView::ExpProgress(int level, int exp) {
  const GameData& data = GameData::Instance();
  if (level >= data.Global().MaxLv()) return 1.0f;
  auto need = [&](int lv) -> int {
    // Level 1 starts from nothing, whatever its row says. A missing row also counts as 0, which
    // for the next level makes the range empty and the bar full.
    if (lv <= 1) return 0;
    const LevelUpCfg* row = data.Level(lv);
    return row ? row->NeedExp() : 0;
  };
  const int from = need(level), to = need(level + 1);
  if (to <= from) return 1.0f;
  return std::clamp(static_cast<float>(exp - from) / static_cast<float>(to - from), 0.0f, 1.0f);
}

void GameView::Init() {
  if (engine::GameObject* bg = Find("Background")) {
    auto& click = bg->AddComponent<engine::ui::PointerClickListener>();
    click.onClick = [this](const engine::ui::PointerEventData& e) {
      ++m_backgroundClicks;
      if (GameManager* manager = GameManager::Instance()) manager->OnBackgroundClick(e.position);
    };
  }
  const std::string grid = "Panel/top/grid/";
  txt_level = Find<engine::ui::Text>(grid + "level/txt_level");
  txt_coin = Find<engine::ui::Text>(grid + "coin/txt_coin");
  txt_bill = Find<engine::ui::Text>(grid + "bill/txt_bill");
  // The counters need their labels before OnShow, whose DrawCounters sets the first values through
  // them.
  m_coins.Bind(txt_coin);
  m_bills.Bind(txt_bill);
  txt_exp = Find<engine::ui::Text>(grid + "exp/txt_exp");
  slider_exp = Find<engine::ui::Slider>(grid + "exp/slider_exp");
  lb_time = Find<engine::ui::Text>(grid + "coin/Text");
  icon_coin = Find(grid + "coin/icon_coin");
  icon_bill = Find(grid + "bill/icon_bill");
  jackpot = Find("Panel/leftSlider/jackpot");
  jackpotFill = Find<engine::ui::Slider>("Panel/leftSlider/jackpot/jackpotFill");
  lb_jackpot_time = Find<engine::ui::Text>("Panel/leftSlider/jackpot/lb_jackpot_time");
  comboEffect = Find("Panel/comboEffect");
  wallBlock = Find("Panel/rightSlide/btn_wall");
  rewardBlock = Find("Panel/right/btn_reward");
  if (engine::GameObject* prop = Find("Panel/right/btn_prop")) propTrans = &engine::ui::GetRect(*prop);

  OnClick("Panel/right/btn_reward", [] { PelloraToast::Open("toast_not_ready"); });
  OnClick("Panel/left/btn_shop", [] {
    // The shell's product impressions: the shop's items, then the subscriptions.
    auto& shop = Store::ShopModel::Instance();
    Pellora::EngineToPlatform::Upload59(shop.GetShopItemId(), "shop", false);
    Pellora::EngineToPlatform::Upload59(shop.GetSubItemId(false), "shop", true);
    GameServices::Get().PlaySound(19);
    MenuControl::Instance().OpenViewByMenuId(MenuId::Shop);
  });
  OnClick("Panel/leftSlider/btn_jackpot", [] {
    if (M().IsInJacketScene())
      PelloraToast::Open("jackpot_in_special");
    else
      PelloraToast::Open(PlayerPrefsMgr::Instance().JackpotActive() ? "toast_jackpot_active"
                                                                    : "toast_jackpot_inactive");
  });
  OnClick("Panel/right/btn_boost", [] {
    // The shop's cash exchange dialog, by its registered name, so this screen does not link the shop's.
    if (auto* exchange = UIMgr::GetView("ExchangeDialog"))
      exchange->Open();
    else
      PelloraToast::Open("toast_not_ready");
  });
  OnClick("Panel/right/btn_prop/Bottom", [this] { ClaimProp(); });
  OnClick("Panel/rightSlide/btn_wall", [this] { OnWallClick(); });
  for (const MenuButton& b : kMenu) {
    const int id = b.menuId;
    OnClick(b.path, [id] { MenuControl::Instance().OpenViewByMenuId(id); });
  }
  if (jackpot) jackpot->SetActive(false);
  // The prop waits at propStartX until BringInProp. Its height is kept because each step of the
  // slide writes both coordinates.
  if (propTrans) {
    m_initialPropY = propTrans->AnchoredPosition().y;
    propTrans->SetAnchoredPosition({propStartX, m_initialPropY});
  }
  if (engine::GameObject* test = Find(nullptr, "Panel/Test", true)) test->SetActive(false);
  // The fly layer: last child of the screen, so stars pass over every button.
  if (engine::GameObject* root = RootObject()) {
    coinFlyLayer = &engine::GameObject::Create("coinFlyLayer", &root->transform());
    // FlyStar measures its positions from this layer's top left corner, so the layer has to cover
    // the whole screen.
    engine::ui::GetRect(*coinFlyLayer).Stretch();
    m_tapHint.Attach(root->transform());
  }
}

// Subscribes, then draws everything from the current state, since changes made while the screen
// was closed were not heard.
void GameView::OnShow() {
  auto& notices = Common::GameCore::NoticeCenter::Instance();
  notices.Register(ENotice::WallCDStart, Common::GameCore::NoticeHandler(this, &GameView::OnNotice));
  notices.Register(ENotice::WallEndAfterDown, Common::GameCore::NoticeHandler(this, &GameView::OnNotice));
  notices.Register(ENotice::RedNumUpdate, Common::GameCore::NoticeHandler(this, &GameView::OnNotice));
  notices.Register(ENotice::JackpotStart, Common::GameCore::NoticeHandler(this, &GameView::OnNotice));
  DrawCounters();
  // Zero means no listener, so a second show without a close does not register twice and handle
  // each code double.
  if (!m_modelListener) m_modelListener = M().RegisterDataUpdate([this](int code) { UpdateData(code); });
  if (PlayerPrefsMgr::Instance().JackpotActive()) {
    if (jackpot) jackpot->SetActive(true);
    SetJackpotBar(false);
  } else if (M().JackpotCoinNum() > 0 && IsPushJackpot) {
    // Jackpot coins are still counted from a pushed jackpot but none is active, so the rules get
    // to check again whether one should start.
    GameControl::Instance().CheckJackpotActive();
  }
  // A prop may already be due from coins spent earlier. BringInProp ignores the call if one is out
  // or pending.
  if (PlayerPrefsMgr::Instance().ConsumeCoinCount() > 9) BringInProp();
  UpdateWall();
  float period = 0, passed = 0;
  // Picks up a wall countdown already under way: a period of 30 with 12 passed leaves 18. It comes
  // after UpdateWall, which clears the countdown when the wall is not in use.
  if (WallLift::IsInWallCd(period, passed)) StartWallCountdown(period - passed);
  DrawBadges();
}

void GameView::OnClose() {
  auto& notices = Common::GameCore::NoticeCenter::Instance();
  notices.Remove(ENotice::WallCDStart, Common::GameCore::NoticeHandler(this, &GameView::OnNotice));
  notices.Remove(ENotice::WallEndAfterDown, Common::GameCore::NoticeHandler(this, &GameView::OnNotice));
  notices.Remove(ENotice::RedNumUpdate, Common::GameCore::NoticeHandler(this, &GameView::OnNotice));
  notices.Remove(ENotice::JackpotStart, Common::GameCore::NoticeHandler(this, &GameView::OnNotice));
  if (m_modelListener) M().UnRegisterDataUpdate(m_modelListener);
  // Back to zero, or the next OnShow would take the old listener for a live one and leave the
  // screen deaf to the model.
  m_modelListener = 0;
}

void GameView::DrawCounters() {
  if (txt_level) txt_level->SetText(FormatN0(M().Level()));
  DrawCoin();
  m_bills.Set(M().BillCount());
  DrawExp();
}

void GameView::DrawCoin() {
  m_coins.Set(M().CoinCount());
}

void GameView::DrawExp() {
  // The bar's target beside the count ("76/120"); at the top level there is none.
  const GameData& data = GameData::Instance();
  // The text shows total experience against the next threshold, while the slider shows progress
  // within the level. At "76/120" with a level that began at 50, the bar stands near 0.37 and not
  // 0.63.
  const LevelUpCfg* next = M().Level() < data.Global().MaxLv() ? data.Level(M().Level() + 1) : nullptr;
  if (txt_exp)
    txt_exp->SetText(next && next->NeedExp() > 0 ? FormatN0(M().Exp()) + "/" + FormatN0(next->NeedExp())
                                                 : FormatN0(M().Exp()));
  if (slider_exp) slider_exp->SetValue(ExpProgress(M().Level(), M().Exp()), false);
}

std::string GameView::CoinText() const {
  // Where the counter is going: a count-up in progress ends there within a flight's time.
  return txt_coin ? FormatN0(m_coins.Total()) : std::string();
}

std::string GameView::RegenText() const {
  return lb_time && lb_time->gameObject().ActiveSelf() ? lb_time->GetText() : std::string();
}

// Codes from the model's data listener, each redrawing only what it touches. The notices OnShow
// registers take the other route, through OnNotice.
void GameView::UpdateData(int code) {
  switch (static_cast<ENotice>(code)) {
    case ENotice::Level:
      if (txt_level) txt_level->SetText(FormatN0(M().Level()));
      DrawExp();
      break;
    case ENotice::Exp:
      DrawExp();
      break;
    case ENotice::CoinCount:
      DrawCoin();
      break;
    case ENotice::BillCount:
      m_bills.Set(M().BillCount());
      break;
    case ENotice::GotCoinCombo: {
      const int combo = M().CoinCombo();
      // Only combos of two, three and four show a word and are reported, a combo of 3 as
      // "Effect_COINx3". Others pass silently.
      if (combo >= 2 && combo <= 4) {
        ShowWord("ui/main/Effect/Effect_COINx" + std::to_string(combo));
        GameServices::Get().Upload("tollex_coins_combo", "x" + std::to_string(combo));
      }
      break;
    }
    case ENotice::JackpotActive:
      // The meter starts empty here; OnJackpotTime fills it from the time left.
      if (jackpot) jackpot->SetActive(true);
      if (jackpotFill) jackpotFill->SetValue(0, false);
      break;
    case ENotice::JackpotEnergyChanged:
      // A full meter starts the playfield's jackpot sequence by itself.
      SetJackpotBar(!M().IsInJacketScene());
      break;
    case ENotice::CollectItem:
      ShowWord("ui/main/Effect/Effect_COLLECT");
      break;
    case ENotice::SomeCoinConsumed:
      BringInProp();
      break;
    case ENotice::WallTimesChange:
      UpdateWall();
      Animate("Panel/rightSlide/btn_wall", "Notice");
      break;
    case ENotice::EnterJackpotScene: {
      // Stage layout: side panels away, the experience bar greyed, the meter only while a jackpot is armed.
      const bool stage = M().IsInJacketScene();
      for (const char* path : {"Panel/left", "Panel/right"})
        if (engine::GameObject* side = Find(nullptr, path, true)) side->SetActive(!stage);
      if (auto* fill =
              Find<engine::ui::Image>(nullptr, "Panel/top/grid/exp/slider_exp/Fill Area/Fill", true)) {
        if (auto* ui = UIMgr::Instance()) stage ? ui->SetToGrey(*fill) : ui->ResetGraphic(*fill);
      }
      if (jackpot && !stage) jackpot->SetActive(PlayerPrefsMgr::Instance().JackpotActive());
      // Coins pushed before or during the stage may still be waiting, so leaving it asks for the
      // next jackpot.
      if (!stage && M().JackpotCoinNum() > 0) GameControl::Instance().CheckJackpotActive();
      UpdateWall();
      break;
    }
    default:
      break;
  }
}

void GameView::Update() {
  const double dt = engine::Time::DeltaTime();
  m_tapHint.Update();
  m_coins.Update(static_cast<float>(dt));
  m_bills.Update(static_cast<float>(dt));
  // The regeneration label follows the playfield's countdown.
  if (lb_time) {
    // A full purse regenerates nothing, so the label hides then, and also when the countdown
    // stands at zero.
    const bool full = M().CoinCount() >= M().FullCoinCount();
    const int t = ColdTimeModel::Instance().CoinCdTime();
    lb_time->gameObject().SetActive(!full && t > 0);
    if (!full && t > 0) {
      std::string text =
          Common::GameCore::ConfigMgr::Instance().GetMessageFormat("next_in", std::to_string(t));
      lb_time->SetText(text.empty() ? "next in " + std::to_string(t) + "s" : text);
    }
  }
  // The label is written before the timer is tested, so on the last frame it rounds up a value
  // just below zero. That gives negative zero, which Seconds prints as "0s". TakeBackProp then
  // sets the timer to idle.
  if (m_propTimeLeft >= 0) {
    m_propTimeLeft -= dt;
    if (auto* t = Find<engine::ui::Text>(nullptr, "Panel/right/btn_prop/Bottom/Time", true))
      t->SetText(Seconds(std::ceil(m_propTimeLeft)));
    if (m_propTimeLeft < 0) TakeBackProp();
  }
  // The timer has to fall below zero before the call, as BringInProp refuses while it is running.
  // If no row is drawn the timer stays idle, and the next try comes with SomeCoinConsumed or the
  // next show.
  if (m_propNextIn >= 0) {
    m_propNextIn -= dt;
    if (m_propNextIn < 0) BringInProp();
  }
  if (m_wallLeft >= 0) {
    m_wallLeft -= dt;
    if (auto* t = Find<engine::ui::Text>(nullptr, "Panel/rightSlide/btn_wall/Text", true))
      t->SetText(m_wallLeft > 0 ? Seconds(m_wallLeft) : "0s");
    // Idle from here, leaving "0s" on the button until UpdateWall writes the label again.
    if (m_wallLeft <= 0) m_wallLeft = -1;
  }
}

// ---- side prop ----

void GameView::BringInProp() {
  // One prop at a time: propCfg is set from the draw until the slide out ends, propAnimating
  // covers both slides, and m_propNextIn the pause between two props.
  if (!propTrans || propCfg || propAnimating || m_propNextIn >= 0) return;
  std::optional<LotteryRow> row;
  // Draws again when the row matches the last prop, up to eight times. If all eight repeat it, the
  // repeat is used, so a group with a single row still gives a prop and the loop ends.
  for (int tries = 0; tries < 8; ++tries) {
    row = M().RangeGroup(kPropGroup);
    if (!row || row->key != m_lastPropKey) break;
  }
  if (!row) return;
  propCfg = *row;
  m_lastPropKey = row->key;
  if (const GoodsCfg* goods = GameData::Instance().Goods(row->goodsId)) {
    // Goods 2001, paid out as bills, takes the "_1" variant of its icon here.
    const std::string icon = goods->Icon() + (row->goodsId == 2001 ? "_1" : "");
    for (const char* path : {"Panel/right/btn_prop/Bottom/Icon", "Panel/right/btn_prop/Bottom/Icon (1)"})
      if (auto* image = Find<engine::ui::Image>(nullptr, path, true))
        image->SetSprite("UI/Atlas/Goods", icon);
  }
  if (auto* t = Find<engine::ui::Text>(nullptr, "Panel/right/btn_prop/Bottom/Text", true)) {
    std::string text = Message(M().GetPropKey(row->goodsId));
    t->SetText(text.empty() ? "x" + std::to_string(row->goodsNum) : text);
  }
  // Set before the slide starts, so neither a click nor another call can act on a prop still
  // moving.
  propAnimating = true;
  engine::tween::Value(propStartX, 0, 1.0f,
                       [this](float x) {
                         propTrans->SetAnchoredPosition({x, m_initialPropY});
                       })
      .SetTarget(RootObject())
      .OnComplete([this] {
        // The stay is counted from the end of the slide, so the player gets the full time to
        // claim.
        propAnimating = false;
        m_propTimeLeft = kPropStay;
        Animate("Panel/right/btn_prop", "Jump", false);
      });
}

// Ends a prop's stay, both when its time runs out and when it is claimed. Idling the timer first
// keeps Update from taking the same prop back again during the slide.
void GameView::TakeBackProp() {
  m_propTimeLeft = -1;
  if (!propTrans) return;
  Animate("Panel/right/btn_prop", "Idle", false);
  propAnimating = true;
  engine::tween::Value(propTrans->AnchoredPosition().x, propStartX, 1.0f,
                       [this](float x) {
                         propTrans->SetAnchoredPosition({x, m_initialPropY});
                       })
      .SetTarget(RootObject())
      .OnComplete([this] {
        propAnimating = false;
        // The prop is forgotten only once it is off the screen; until then BringInProp must not
        // put new goods on the moving button.
        propCfg.reset();
        m_propNextIn = kPropGap;
      });
}

void GameView::ClaimProp() {
  if (propAnimating || !propCfg) return;
  // A copy, because the slide out resets propCfg while the video's callback may still need the
  // row.
  const LotteryRow row = *propCfg;
  // Free claims are used up first, one a click, and pay at once. After them a prop costs a video,
  // and if that fails nothing is paid and the prop is not taken back.
  const int free = PlayerPrefsMgr::Instance().FreePropClick();
  if (free > 0) {
    PlayerPrefsMgr::Instance().SetFreePropClick(free - 1);
    TakeBackProp();
    PayProp(row);
    return;
  }
  GameControl::Instance().WatchVideo(
      [this, row](bool ok) {
        if (!ok) return;
        TakeBackProp();
        PayProp(row);
      },
      M().GetProp103(row.goodsId));
}

// Goods 1001 add to the coins and 2001 to the bills. Any other id goes to the playfield as a
// single object, and goodsNum plays no part in it.
void GameView::PayProp(const LotteryRow& row) {
  if (row.goodsId == 1001) {
    M().SetCoinCount(M().CoinCount() + row.goodsNum);
  } else if (row.goodsId == 2001) {
    const int amount = row.goodsNum;
    LuckyControl::Instance().CustomAdd(
        amount,
        [amount](bool ok) {
          // The balance moves only after LuckyControl reports success. The count is read at that
          // moment, so bills earned in the meantime are kept.
          if (ok) M().SetBillCount(M().BillCount() + amount);
        },
        true);
  } else if (GameManager* manager = GameManager::Instance()) {
    manager->SpawnSingle(row.goodsId);
  }
}

// ---- wall ----

void GameView::OnWallClick() {
  GameManager* manager = GameManager::Instance();
  // Clicks are ignored while the wall is in its loop, so no stored use or video is spent on a wall
  // already raised.
  if (!manager || manager->GetWallLift().IsInWallLoop) return;
  const std::string where = M().IsInJacketScene() ? "jackpot" : "normal";
  if (M().WallTimes() > 0) {
    manager->GetWallLift().GoUp();
    M().SetWallTimes(M().WallTimes() - 1);
    GameServices::Get().Upload("coin_wall_use", where);
  } else {
    GameServices::Get().Upload("coin_wall_video", where);
    GameControl::Instance().WatchVideo(
        [](bool ok) {
          // The playfield is looked up again when the video ends, as the one present at the click
          // may be gone by then.
          if (ok && GameManager::Instance()) GameManager::Instance()->GetWallLift().GoUp();
        },
        "wall");
  }
  UpdateWall();
}

// Redraws the button from the wall's state: in use it shows the dark icon, a dimmed count and the
// time, otherwise the normal icon and the label. It can be called at any moment, and the click,
// the notices and the model all do so.
void GameView::UpdateWall() {
  if (!wallBlock) return;
  wallBlock->SetActive(true);
  GameManager* manager = GameManager::Instance();
  const bool inUse = manager && manager->GetWallLift().IsInWallLoop;
  if (engine::GameObject* dot = Find(nullptr, "Panel/rightSlide/btn_wall/NumDot", true)) {
    dot->SetActive(M().WallTimes() > 0);
    if (auto* t = Find<engine::ui::Text>(dot, "Text", true)) {
      t->SetText(std::to_string(M().WallTimes()));
      const float g = inUse ? 0.4f : 1.0f;
      t->color = {g, g, g, 1};
    }
  }
  auto* text = Find<engine::ui::Text>(nullptr, "Panel/rightSlide/btn_wall/Text", true);
  if (engine::GameObject* dark = Find(nullptr, "Panel/rightSlide/btn_wall/icon_dark", true))
    dark->SetActive(inUse);
  if (engine::GameObject* icon = Find(nullptr, "Panel/rightSlide/btn_wall/icon", true))
    icon->SetActive(!inUse);
  if (inUse) {
    float period = 0, passed = 0;
    if (WallLift::IsInWallCd(period, passed)) {
      // A placeholder for a moment: the countdown started next makes Update write the seconds over
      // it.
      if (text) text->SetText("xxx");
      StartWallCountdown(period - passed);
    } else if (text && m_wallLeft < 0) {
      // In use but not yet counting down, so the full duration is shown. A countdown already
      // running is left alone.
      text->SetText(Seconds(WallLift::GetWallDuration()));
    }
  } else {
    // Stops the countdown, or Update would write seconds over the label.
    m_wallLeft = -1;
    const std::string label = Message("btn_wall");
    if (text) text->SetText(label.empty() ? "Wall" : label);
  }
}

void GameView::StartWallCountdown(float seconds) {
  // Held at zero or above, because a negative value would read as idle. Zero still gets one pass
  // through Update, which shows "0s" and then idles the timer.
  m_wallLeft = std::max(seconds, 0.0f);
}

void GameView::OnNotice(int type, const std::any& data) {
  if (type == ENotice::WallCDStart) {
    UpdateWall();
    // The notice carries the countdown's length as a float; any other payload starts nothing. It
    // follows UpdateWall, which may have just cleared the timer.
    if (const float* s = std::any_cast<float>(&data)) StartWallCountdown(*s);
  } else if (type == ENotice::WallEndAfterDown) {
    UpdateWall();
  } else if (type == ENotice::RedNumUpdate) {
    DrawBadges();
  } else if (type == ENotice::JackpotStart) {
    // A pushed jackpot: the button flares as the stage begins.
    Animate("Panel/leftSlider/btn_jackpot", "play");
  }
}

void GameView::DrawBadges() {
  for (const MenuButton& b : kMenu) {
    engine::GameObject* dot = Find(nullptr, std::string(b.path) + "/NumDot", true);
    if (!dot) continue;
    // One helper a badge for the screen's life: it remembers the count it last showed.
    RedNumHelper& helper = m_badges.try_emplace(b.menuId, b.menuId).first->second;
    const RedNumHelper::Look look = helper.Refresh();
    dot->SetActive(look.visible);
    if (auto* t = Find<engine::ui::Text>(dot, "Text", true)) t->SetText(look.text);
    // The bounce plays only on a visible dot, when the helper reports a notice.
    if (look.notice && look.visible) Animate(std::string(b.path) + "/NumDot", "Notice");
  }
}

// Sets a trigger or plays the state directly, by the last argument. A path without an animator is
// skipped, so callers need not check.
void GameView::Animate(const std::string& path, const std::string& name, bool trigger) {
  if (auto* animator = Find<engine::ui::Animator>(nullptr, path, true))
    trigger ? animator->SetTrigger(name) : animator->Play(name);
}

// ---- jackpot ----

void GameView::SetJackpotBar(bool animated) {
  if (!jackpotFill) return;
  // At least 1, so the division below holds even if the full energy is zero. Energy beyond full is
  // cut to it, and the bar stops at 1.
  const int full = std::max(M().FULL_ENERGY(), 1);
  const float value = static_cast<float>(std::min(M().JackpotEnergy(), full)) / static_cast<float>(full);
  // An older tween still running would keep writing its own values over the new one.
  m_jackpotTween.Kill();
  // Only steps smaller than two units of energy glide. With a full meter of 50 the limit is 0.04,
  // so 10 to 11 moves by 0.02 and is animated, while a reset from full to empty is set at once.
  if (animated && std::fabs(value - jackpotFill->Value()) < 2.0f / static_cast<float>(full)) {
    m_jackpotTween = engine::tween::To([this] { return jackpotFill->Value(); },
                                       [this](float v) { jackpotFill->SetValue(v, false); }, value, 1.0f)
                         .SetEase(engine::Ease::Linear)
                         .SetTarget(RootObject());
  } else {
    jackpotFill->SetValue(value, false);
  }
}

void GameView::PlayJackpotAnimation(bool isPush) {
  // The sequence itself runs on the playfield; this screen draws what its hooks report.
  if (GameManager* manager = GameManager::Instance()) manager->JackpotSeq().PlayJackpotAnimation(isPush);
}

// Shows the banner named by the last part of the path, so "a/b/Name" gives "Name", and a path
// without a slash is used whole. The push flag is kept for OnShow, which checks for waiting
// jackpots only after a pushed one.
void GameView::ShowJackpotBanner(const std::string& path, bool isPush) {
  IsPushJackpot = isPush;
  m_path = path;
  // The banner templates live with this screen's effects.
  const std::string name = path.substr(path.rfind('/') + 1);
  ShowWord("ui/main/Effect/" + name);
}

void GameView::OnJackpotTime(int left, int full) {
  // A negative time is the signal that the jackpot is over: the meter empties and hides. Zero
  // still counts as running.
  if (left < 0) {
    if (jackpotFill) jackpotFill->SetValue(0, false);
    if (lb_jackpot_time) lb_jackpot_time->gameObject().SetActive(false);
    if (jackpot) jackpot->SetActive(false);
    return;
  }
  if (jackpot) jackpot->SetActive(true);
  if (jackpotFill)
    jackpotFill->SetValue(full > 0 ? static_cast<float>(left) / static_cast<float>(full) : 0, false);
  if (lb_jackpot_time) {
    lb_jackpot_time->gameObject().SetActive(true);
    std::string text =
        Common::GameCore::ConfigMgr::Instance().GetMessageFormat("jackpot_end_time", std::to_string(left));
    lb_jackpot_time->SetText(text.empty() ? std::to_string(left) + "s" : text);
  }
}

// ---- effects ----

void GameView::ShowWord(const std::string& path) {
  if (!comboEffect) return;
  engine::GameObject* word =
      Common::GameCore::ResMgr::Instance().GetObjectFromPool(path, &comboEffect->transform(), 2.0f);
  if (!word) return;
  Common::GameCore::MVC::UIMgr::LocalizeTexts(*word);
  // A pooled word may return at its old place among its siblings; moving it last draws it over the
  // others.
  word->transform().SetAsLastSibling();
  ++layer;
  ++m_wordsShown;
}

// Sends a star from the bottom edge, below the coin, to the middle of the target. The callback
// runs on arrival, or at once when something needed for the flight is missing, so a reward waiting
// on it is not lost.
void GameView::FlyStar(const CoinInfo& info, const std::string& path, engine::GameObject* target,
                       std::function<void()> callback) {
  GameManager* manager = GameManager::Instance();
  engine::ui::UISystem* ui = engine::ui::UISystem::Current();
  if (!manager || !ui || !coinFlyLayer || !target) {
    if (callback) callback();
    return;
  }
  engine::GameObject* star =
      Common::GameCore::ResMgr::Instance().GetObjectFromPool(path, &coinFlyLayer->transform(), 1.05f);
  if (!star) {
    if (callback) callback();
    return;
  }
  ++m_starsFlown;
  // Positions are in units of a screen 720 wide. On 1440 by 2560 pixels the scale is 2, so a coin
  // at x 600 starts from (300, -1280); y is negative because it counts down from the top edge.
  const float scale = static_cast<float>(ui->ScreenSize().x) / 720.0f;
  const glm::vec2 screen = manager->GameCamera().WorldToScreenPoint({info.pos.x, info.pos.y, info.pos.z});
  const glm::vec2 from{screen.x / scale, -static_cast<float>(ui->ScreenSize().y) / scale};
  const engine::Rect r = ui->ScreenRect(engine::ui::GetRect(*target));
  const glm::vec2 to{(r.x + r.w / 2) / scale, -(r.y + r.h / 2) / scale};
  auto& rect = engine::ui::GetRect(*star);
  // Both anchors sit at the top left corner, the origin that the start and end points are measured
  // from.
  rect.anchorMin = rect.anchorMax = {0, 1};
  rect.SetAnchoredPosition(from);
  // The tween holds a handle and not the pointer, so a star destroyed in flight is skipped.
  engine::Handle<engine::ui::RectTransform> handle(&rect);
  engine::tween::Value(0, 1, 1.0f,
                       [handle, from, to](float t) {
                         if (auto* r2 = handle.Get()) r2->SetAnchoredPosition(from + (to - from) * t);
                       })
      .SetTarget(star)
      .OnComplete([callback] {
        if (callback) callback();
      });
}

// Unlike the coin and reward stars, this one also flies during the stage, as the wall button is
// not in the side panels hidden then.
void GameView::PlayWallAnimation(const CoinInfo& info, std::function<void()> callback) {
  FlyStar(info, "ui/main/Effect/Wall_Collect", wallBlock, std::move(callback));
}

void GameView::PlayCoinAnimation(const CoinInfo& info, const std::string& path,
                                 std::function<void()> callback) {
  // Its target lies in the right panel, which is hidden during the stage. The flight is skipped,
  // but the callback still runs so the coin's effect goes through.
  if (M().IsInJacketScene()) {
    if (callback) callback();
    return;
  }
  FlyStar(info, "ui/main/Effect/" + path, rewardBlock, std::move(callback));
}

void GameView::PlayRewardAnimation(const CoinInfo& info, std::function<void()> callback) {
  if (M().IsInJacketScene()) {
    if (callback) callback();
    return;
  }
  FlyStar(info, "ui/main/Effect/Effect_Reward_star", rewardBlock, [this, callback = std::move(callback)] {
    // The button reacts as the star lands, before the callback is run.
    Animate("Panel/right/btn_reward", "play");
    if (callback) callback();
  });
}

}  // namespace Game::UI
