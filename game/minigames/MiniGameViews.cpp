/*
 * Ties the mini-game controls to their screens: buttons call into a control, and the views copy
 * its state into texts, sprites and rotations. A control opens its view through the onOpened hook
 * that RegisterMiniGameViews installs, so that function has to run before a game is shown.
 * Counters are refreshed by a GameModel listener that lives from OnShow to OnClose, while moving
 * parts are polled in Update. Whether a click or a close is accepted is decided in the controls,
 * and the views look at the control's state afterwards to see what happened.
 */
#include "game/minigames/MiniGameViews.h"

#include <cmath>
#include <tuple>

#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "game/minigames/LuckyWheel.h"
#include "game/minigames/RewardDialogs.h"
#include "game/minigames/ScratchCard.h"
#include "game/minigames/TranslateModel.h"
#include "game/minigames/slot/SlotModel.h"
#include "game/rules/GameData.h"
#include "game/rules/GameModel.h"

namespace Game::UI {

using Common::GameCore::FormatN0;

using Common::GameCore::ConfigMgr;
using Common::GameCore::MVC::BaseView;
using Common::GameCore::MVC::UIButton;
using Common::GameCore::MVC::UIMgr;

namespace {
// The coin regeneration countdown under the top bar's counters: while the balance is below full.
void ShowNextIn(const BaseView& view) {
  GameModel& model = GameModel::Instance();
  const int seconds = ColdTimeModel::Instance().CoinCdTime();
  // Both conditions are needed: a running countdown means nothing to the player once the balance
  // is full. The text is formatted only when the label is visible.
  const bool shown = seconds > 0 && model.CoinCount() < model.FullCoinCount();
  view.SetShown("TopBar/lb_time", shown);
  if (shown) view.SetText("TopBar/lb_time", ConfigMgr::Instance().GetMessageFormat("next_in", seconds));
}
// A change of the balance counts as well, because reaching or leaving the full amount hides or
// shows the label.
bool CountdownChanged(int code) {
  return code == ENotice::CoinColdTime || code == ENotice::CoinCount;
}
}  // namespace

// Turns a screen position into a pixel of the foil by taking it relative to the drawn rectangle
// and handing over both sizes, so the foil may be drawn at a size other than its texture's.
// Without a rectangle or a running UI the result is (-1, -1).
std::pair<int, int> ScratchSurface::Texel(glm::vec2 screen) {
  auto* rect = gameObject().GetComponent<engine::ui::RectTransform>();
  engine::ui::UISystem* ui = engine::ui::UISystem::Current();
  ScratchHandler& foil = ScratchCardControl::Instance().Handler();
  if (!rect || !ui) return {-1, -1};
  const engine::Rect r = ui->ScreenRect(*rect);
  const TexelPoint p =
      ScratchHandler::TexelOf(screen.x - r.x, screen.y - r.y, r.w, r.h, foil.Width(), foil.Height());
  return {p.x, p.y};
}

void ScratchSurface::OnBeginDrag(const engine::ui::PointerEventData& e) {
  // Starts from where the pointer went down, not from where it is when the drag is recognised, so
  // the first bit of the stroke is not lost.
  const auto start = Texel(e.pressPosition);
  ScratchCardControl::Instance().OnDragStart({start.first, start.second});
}
void ScratchSurface::OnDrag(const engine::ui::PointerEventData& e) {
  const auto p = Texel(e.position);
  ScratchCardControl::Instance().OnDrag({p.first, p.second});
}
void ScratchSurface::OnEndDrag(const engine::ui::PointerEventData& e) {
  const auto p = Texel(e.position);
  ScratchCardControl::Instance().OnDragEnd({p.first, p.second});
}

void ScratchSurface::OnPointerDown(const engine::ui::PointerEventData&) {
  // Passed on at the press itself and without a position; the control decides whether there is a
  // prize to take.
  ScratchCardControl::Instance().OnPrizeTap();
}

void ScratchCardView::Init() {
  OnClick("TopBar/BackBtn", [this] {
    ScratchCardControl& control = ScratchCardControl::Instance();
    // While the control refuses to close, neither it nor the view changes. Otherwise the control
    // goes first, because OnClose calls OnBackClick on a control that still counts as shown.
    if (!control.CanClose()) return;
    control.OnBackClick();
    Close();
  });
  OnClick("btn_ticket", [] { ScratchCardControl::Instance().OnTicketClick(); });
  SetText("btn_ticket/Text", Message("scratch_btn_ticket"));
  SetText("lb_card", Message("scratch_card_des"));
  SetText("tips", Message("scratch_tips"));
}

void ScratchCardView::OnShow() {
  m_listener = GameModel::Instance().RegisterDataUpdate([this](int code) { UpdateData(code); });
  // Stands for no deal, so the next Update sees a difference from the control's count and fills
  // the grid again.
  m_dealt = -1;
  Refresh();
}

void ScratchCardView::OnClose() {
  // The listener captured this view, so it must not stay registered past the close.
  GameModel::Instance().UnRegisterDataUpdate(m_listener);
  m_listener = 0;
  // Closed some other way than the back button: the control still drops the won goods.
  if (ScratchCardControl::Instance().IsShown()) ScratchCardControl::Instance().OnBackClick();
  TollexFullView::OnClose();
}

// Money and card changes rewrite the counters, while a tick of the cooldown touches only the
// countdown label.
void ScratchCardView::UpdateData(int code) {
  if (code == ENotice::CoinCount || code == ENotice::BillCount || code == ENotice::CardNumChange) Refresh();
  if (CountdownChanged(code)) ShowNextIn(*this);
}

void ScratchCardView::Refresh() {
  GameModel& model = GameModel::Instance();
  ShowNextIn(*this);
  SetText("TopBar/lb_coin", FormatN0(model.CoinCount()));
  SetText("TopBar/lb_bill", FormatN0(model.BillCount()));
  SetText("lb_num", FormatN0(model.ScratchCardNum()));
}

void ScratchCardView::Update() {
  ScratchCardControl& control = ScratchCardControl::Instance();
  SetShown("Effect_hand", control.HintShown());
  if (auto* foil = Find<engine::ui::RawImage>(nullptr, "GridMask", false)) {
    // The texture is taken from the handler anew each frame. The foil is hidden by its alpha, so
    // its object stays active.
    foil->texture = control.Handler().SharedTexture();
    foil->SetAlpha(control.Handler().Visible() ? 1.0f : 0.0f);
  }
  // The prize's symbols glow in a pulsing ring while the opened card shows it.
  bool marked = false;
  for (int i = 0; i < ScratchCard::gridLength; ++i) {
    engine::GameObject* win = Find(nullptr, "GridBlock/Grid/cell" + std::to_string(i) + "/win", false);
    if (!win) continue;
    const bool matched = control.Matched(i);
    marked = marked || matched;
    win->SetActive(matched);
    // All matched cells share one clock and pulse together between 0.94 and 1.06 of their size,
    // about once every 0.9 seconds (2π / 7).
    if (matched) win->transform().SetLocalScale(glm::vec3(1.0f + 0.06f * std::sin(m_winClock * 7.0f)));
  }
  // Going back to zero when nothing is marked makes the next win start at normal size, since
  // sin(0) = 0.
  m_winClock = marked ? m_winClock + static_cast<float>(engine::Time::DeltaTime()) : 0.0f;
  // Symbols are rewritten only after a new deal. Anything that has to run each frame belongs above
  // this return.
  if (m_dealt == control.Deals()) return;
  m_dealt = control.Deals();
  const auto& cells = control.Cells();
  for (int i = 0; i < ScratchCard::gridLength; ++i) {
    const std::string cell = "GridBlock/Grid/cell" + std::to_string(i);
    const int key = cells[static_cast<std::size_t>(i)];
    // Key 0 stands for a cell without a row: the lookup is skipped, goods stays null and the icon
    // is switched off. A key whose row or goods cannot be found ends the same way.
    const std::optional<LotteryRow> row = key ? GameData::Instance().LotteryByKey(key) : std::nullopt;
    const GoodsCfg* goods = row ? GameData::Instance().Goods(row->goodsId) : nullptr;
    auto* icon = Find<engine::ui::Image>(nullptr, cell + "/icon", false);
    if (icon) {
      icon->gameObject().SetActive(goods != nullptr);
      if (goods) icon->SetSprite("UI/Atlas/Goods", goods->Icon());
    }
    SetText(cell + "/num", ScratchCardControl::CellText(key));
  }
}

void LuckyWheelView::Init() {
  // The handlers below keep this reference, which is fine because Instance returns a static object
  // that outlives the view.
  LuckyWheelControl& control = LuckyWheelControl::Instance();
  OnClick("TopBar/BackBtn", [this, &control] {
    control.OnBackClick();
    // OnBackClick does nothing while the rings turn or a prize is being paid, so the view closes
    // only if the control is really gone.
    if (!control.IsShown()) Close();
  });
  OnClick("Cover/PlayBtn", [&control] { control.OnVideoPlayClick(false); });
  SetText("Cover/PlayBtn/Text", Message("spin"));
  OnClick("btn_turntable/btn_spin/img_btn_spin", [&control] { control.OnSpinClick(); });
  const std::string panel = "btn_turntable/btn_collet_double/img_btn_collet/";
  OnClick(panel + "CollectBtn", [&control] { control.OnCollectClick(); });
  OnClick(panel + "DoubleBtn", [&control] { control.OnDoubleClick(); });
  SetText(panel + "CollectBtn/Text", Message("collect"));
  SetText(panel + "DoubleBtn/Text", Message("btn_double"));
  SetText("btn_turntable/btn_spin/img_btn_spin/Video/Text", Message("free_spin"));
  // Slot i sits clockwise from the top at i × (360 / slots) on both rings.
  const auto& slots = LuckyWheelModel::Instance().WheelInfo();
  // This only reports the mismatch; the loop below still lays out just the first kRingItems slots.
  if (slots.size() > kRingItems)
    engine::LogError("[LuckyWheelView] the rings hold fewer items than the wheel has slots");
  const float per = slots.empty() ? 0.0f : 360.0f / static_cast<float>(slots.size());
  for (int i = 0; i < kRingItems; ++i) {
    const bool used = i < static_cast<int>(slots.size());
    // Sine for x and cosine for y put angle 0 at the top and count clockwise. With eight slots,
    // slot 2 has theta 90 and sits at the right, and turning the ring by +90 degrees, the angle at
    // which the control rests it, brings that slot to the top.
    const float theta = per * static_cast<float>(i), rad = glm::radians(theta);
    // Icons turn with their segment; counts stay upright (text is drawn level) and are kept so in Update.
    for (const auto& [ring, radius, turns] : {std::tuple{"Wheel/Master/Item", kIconRadius, true},
                                              std::tuple{"Wheel/Slave/Item", kLabelRadius, false}}) {
      engine::GameObject* item = Find(nullptr, ring + std::to_string(i), false);
      if (!item) continue;
      // Items beyond the table are hidden, so a wheel with fewer slots leaves no stale icons on
      // the ring.
      item->SetActive(used);
      if (!used) continue;
      // Through the layout's own position: a local position written before the first layout is lost.
      engine::ui::GetRect(*item).SetAnchoredPosition({std::sin(rad) * radius, std::cos(rad) * radius});
      // The minus sign turns an icon clockwise with its place on the ring, as positive angles turn
      // counter-clockwise.
      item->transform().SetLocalEulerAngles({0, 0, turns ? -theta : 0.0f});
    }
    if (!used) continue;
    const auto& row = slots[static_cast<std::size_t>(i)];
    if (auto* icon = Find<engine::ui::Image>(nullptr, "Wheel/Master/Item" + std::to_string(i), false))
      icon->SetSprite("UI/Atlas/" + row.Atlas(), row.Icon());
    SetText("Wheel/Slave/Item" + std::to_string(i) + "/Text", std::to_string(row.Count()));
  }
}

void LuckyWheelView::Fire(LuckyWheelControl::Animated target, const char* trigger) {
  const bool lights = target == LuckyWheelControl::Animated::Lights;
  // Lights sit both on the wheel and on its cover, so one trigger goes to two animators. A path
  // without an animator is skipped.
  for (const char* path : lights ? std::vector<const char*>{"Wheel/Lights", "Cover/Lights"}
                                 : std::vector<const char*>{"btn_turntable"})
    if (auto* animator = Find<engine::ui::Animator>(nullptr, path, false)) animator->SetTrigger(trigger);
}

void LuckyWheelView::OnShow() {
  // Registered at each show and paired with the removal in OnClose, so a hidden wheel does no work
  // on balance changes.
  m_listener = GameModel::Instance().RegisterDataUpdate([this](int code) { UpdateData(code); });
  Refresh();
}

void LuckyWheelView::OnClose() {
  GameModel::Instance().UnRegisterDataUpdate(m_listener);
  m_listener = 0;
  TollexFullView::OnClose();
}

void LuckyWheelView::UpdateData(int code) {
  // The ticket count matters here as well as the money, because it decides which face the spin
  // button shows.
  if (code == ENotice::CoinCount || code == ENotice::BillCount || code == ENotice::WheelNumChange) Refresh();
  if (CountdownChanged(code)) ShowNextIn(*this);
}

void LuckyWheelView::Refresh() {
  GameModel& model = GameModel::Instance();
  ShowNextIn(*this);
  SetText("TopBar/lb_coin", FormatN0(model.CoinCount()));
  SetText("TopBar/lb_bill", FormatN0(model.BillCount()));
  const std::string spin = "btn_turntable/btn_spin/img_btn_spin/";
  // The same test as in OnSpinClick, so the face on the button matches what a click will do: spend
  // a ticket or play a video.
  const bool tickets = model.LuckyWheelNum() > 0;
  SetShown(spin + "Normal", tickets);
  SetShown(spin + "Video", !tickets);
  SetText(spin + "Normal/NumBlock/Text", std::to_string(model.LuckyWheelNum()));
  SetText(spin + "Normal/Text", Message("spin"));
}

void LuckyWheelView::Update() {
  const LuckyWheelControl& control = LuckyWheelControl::Instance();
  if (engine::GameObject* inner = Find(nullptr, "Wheel/Master", false))
    inner->transform().SetLocalEulerAngles({0, 0, control.MasterRotation()});
  if (engine::GameObject* outer = Find(nullptr, "Wheel/Slave", false)) {
    outer->transform().SetLocalEulerAngles({0, 0, control.SlaveRotation()});
    // Each count is turned back by the ring's angle and stays level while it travels. At a ring
    // rotation of 90 its own is -90, which adds up to 0. The inner ring's icons get no such
    // correction.
    for (std::size_t i = 0; i < outer->transform().ChildCount(); ++i)
      outer->transform().GetChild(i).SetLocalEulerAngles({0, 0, -control.SlaveRotation()});
  }
  // The result highlight; which button face shows is the button block's animator's business.
  if (auto* select = Find<engine::ui::Image>(nullptr, "Scope/light_select_on", false)) select->SetAlpha(0);
  SetShown("Scope/light_particle", control.ScopeShown());
  if (auto* scope = Find<engine::ui::Animator>(nullptr, "Scope", false))
    scope->SetEnabled(control.ScopeShown());
  const std::string panel = "btn_turntable/btn_collet_double/img_btn_collet";
  // Read every frame, so a doubling shows as soon as its video callback has raised the multiplier.
  // Once the prize is collected the last amount and icon stay in place while the buttons switch
  // back.
  if (control.hasUnCollect) {
    SetText(panel + "/NumBlock/Text", std::to_string(control.ShownAmount()));
    const auto& slots = LuckyWheelModel::Instance().WheelInfo();
    // The index is tested before it is used, as m_reward starts at -1 and the table may be empty.
    if (control.m_reward.first >= 0 && static_cast<std::size_t>(control.m_reward.first) < slots.size())
      if (auto* icon = Find<engine::ui::Image>(nullptr, panel + "/NumBlock/Icon", false))
        icon->SetSprite("UI/Atlas/Goods", slots[static_cast<std::size_t>(control.m_reward.first)].BtnIcon());
  }
}

void SlotView::Init() {
  SlotControl& control = SlotControl::Instance();
  OnClick("TopBar/BackBtn", [this, &control] {
    control.OnBackClick();
    // As on the wheel, the control may refuse, so the view follows its state and not the click.
    if (!control.IsShown()) Close();
  });
  OnClick("bg_machine/btn_spin", [&control] { control.OnSpinClick(); });
  SetText("bg_machine/btn_spin/state1/Text", Message("slot_btn_spin_state1"));
}

void SlotView::OnShow() {
  m_listener = GameModel::Instance().RegisterDataUpdate([this](int code) { UpdateData(code); });
  // The strips are built at each show and not in Update, which only moves them.
  FillReels();
  Refresh();
}

void SlotView::OnClose() {
  GameModel::Instance().UnRegisterDataUpdate(m_listener);
  m_listener = 0;
  // A close that did not come from the back button still has to end the run in the control; after
  // a normal back click the control is no longer shown and this is skipped.
  if (SlotControl::Instance().IsShown()) SlotControl::Instance().OnBackClick();
  TollexFullView::OnClose();
}

void SlotView::UpdateData(int code) {
  if (code == ENotice::CoinCount || code == ENotice::BillCount || code == ENotice::SlotNumChange) Refresh();
  if (CountdownChanged(code)) ShowNextIn(*this);
}

void SlotView::Refresh() {
  GameModel& model = GameModel::Instance();
  ShowNextIn(*this);
  SetText("TopBar/lb_coin", FormatN0(model.CoinCount()));
  SetText("TopBar/lb_bill", FormatN0(model.BillCount()));
  // The two faces of the button exclude each other: state2 names the tickets left, state1 is for
  // none.
  const bool tickets = model.LuckySlotNum() > 0;
  SetShown("bg_machine/btn_spin/state1", !tickets);
  SetShown("bg_machine/btn_spin/state2", tickets);
  SetText("bg_machine/btn_spin/state2/Text",
          ConfigMgr::Instance().GetMessageFormat("slot_btn_spin", model.LuckySlotNum()));
}

// The reel window shows a symbol and parts of its neighbours: the strip runs from one cell below the first
// symbol to one past the repeat of the first, so whatever the content's position the window is filled.
// Cell object i stands at step i - 1 and shows the symbol at position i (1-based, wrapping).
void SlotView::FillReels() {
  SlotModel& model = SlotModel::Instance();
  // Reels are numbered from 1 here and in the scene's names, whereas Update reads the control's
  // array from 0.
  for (int reel = 1; reel <= 3; ++reel) {
    const auto& keys = model.GetRewardKeysByGroup(reel);
    const int count = static_cast<int>(keys.size());
    for (int i = 0; i < kReelCells; ++i) {
      const std::string cell = "bg_machine/Reel" + std::to_string(reel) + "/content/Item" + std::to_string(i);
      // Uses count + 3 cells: one below the first symbol, the symbols themselves and two repeats.
      // An empty reel hides all its cells, which also keeps the modulo below from dividing by
      // zero.
      const bool used = count > 0 && i <= count + 2;
      SetShown(cell, used);
      if (!used) continue;
      const int at = i - 1;
      if (auto* rect = Find<engine::ui::RectTransform>(nullptr, cell, false))
        rect->SetAnchoredPosition({0, SlotControl::kCellStep * static_cast<float>(at)});
      // Adding count before the second modulo is needed because -1 % 5 is -1 in C++. With five
      // symbols, step -1 shows index 4, step 5 shows index 0 and step 6 shows index 1.
      const auto* row = model.Row(keys[static_cast<std::size_t>((at % count + count) % count)]);
      // A row with the virtual id names no goods of its own, so the real id is looked up by the
      // row's group and its collect index, which is shifted from 1-based to 0-based.
      const int goodsId = row->GoodsId() == ConfVar::collectVirtualId
                              ? model.GoodsIdBySloCollect(row->Group(), row->CollectIndex() - 1)
                              : row->GoodsId();
      const GoodsCfg* goods = GameData::Instance().Goods(goodsId);
      if (auto* icon = Find<engine::ui::Image>(nullptr, cell, false); icon && goods)
        icon->SetSprite("UI/Atlas/Goods", goods->Icon());
      SetText(cell + "/Text", std::to_string(row->Count()));
      // A single item is shown without a number, so both the text and the image behind it are
      // hidden at a count of 1.
      SetShown(cell + "/Text", row->Count() > 1);
      SetShown(cell + "/Image", row->Count() > 1);
    }
  }
}

void SlotView::Update() {
  const SlotControl& control = SlotControl::Instance();
  for (int reel = 0; reel < 3; ++reel) {
    const std::string path = "bg_machine/Reel" + std::to_string(reel + 1) + "/content";
    // Cells stack upwards one control cell step apart, so the control's content position shows them.
    if (auto* content = Find<engine::ui::RectTransform>(nullptr, path, false))
      content->SetAnchoredPosition({0, control.Reels()[static_cast<std::size_t>(reel)].ContentY()});
  }
  SetText("bg_machine/bg_reward/Text", control.PrizeText());
  SetShown("bg_machine/Win", control.WinShown());
}

void SlotView::PlayMachine(const char* clip) {
  // Starts the clip by name with Play, where the wheel's view sets a trigger instead.
  if (auto* machine = Find<engine::ui::Animator>(nullptr, "bg_machine/bg_bbox", false)) machine->Play(clip);
}

void RewardShowDialogView::Init() {
  // The tap goes to the dialog only. The view closes itself in Update once the dialog is no longer
  // shown.
  OnClick("Panel/bg_reward", [] { RewardShowDialog::Instance().OnTap(); });
  SetText("Panel/bg_reward/tips", Message("slot_reward_tips"));
}

void RewardShowDialogView::OnShow() {
  const RewardShowDialog& dialog = RewardShowDialog::Instance();
  // With an empty icon name the sprite is left as it was.
  if (auto* icon = Find<engine::ui::Image>(nullptr, "Panel/bg_reward/goods", false);
      icon && !dialog.Icon().empty())
    icon->SetSprite("UI/Atlas/Goods", dialog.Icon());
  SetText("Panel/bg_reward/goods/Text", std::to_string(dialog.GoodsNum()));
  SetShown("Panel/bg_reward/goods/Text", dialog.CountShown());
  SetShown("Panel/bg_reward/goods/Image", dialog.CountShown());
}

void RewardShowDialogView::Update() {
  if (!RewardShowDialog::Instance().IsShown()) Close();
}

void RewardDialogView::Init() {
  RewardDialog& hub = RewardDialog::Instance();
  OnClick("Panel/btn_coin", [&hub] { hub.OnCoinClick(); });
  OnClick("Panel/btn_dollars", [&hub] { hub.OnDollarClick(); });
  for (const auto& [button, menuId] : RewardDialog::btn2Mid())
    OnClick("Panel/" + button, [&hub, name = button] { hub.OnShortcutClick(name); });
  OnClick("Panel/Title/btn_setting", [&hub] { hub.OnSettingClick(); });
  OnClick("Panel/Title/btn_close", [&hub] { hub.OnCloseClick(); });
  // The free rewards are never locked.
  SetShown("Panel/btn_coin/mask_lock", false);
  SetShown("Panel/btn_dollars/mask_lock", false);
  SetText("Panel/btn_coin/name", Message("reward_btn_coin"));
  SetText("Panel/btn_dollars/name", Message("reward_btn_dollars"));
  SetText("Panel/btn_task/name", Message("reward_btn_slot"));
  SetText("Panel/btn_fortune/name", Message("reward_btn_fortune"));
  SetText("Panel/btn_collect/name", Message("reward_btn_collect"));
  SetText("Panel/btn_scratch/name", Message("reward_btn_scratch"));
}

void RewardDialogView::OnShow() {
  m_listener = GameModel::Instance().RegisterDataUpdate([this](int code) { UpdateData(code); });
  Refresh();
}

void RewardDialogView::OnClose() {
  GameModel::Instance().UnRegisterDataUpdate(m_listener);
  m_listener = 0;
  // Closing the view by any route also closes the hub behind it; CloseIfOpen allows for a hub that
  // has closed already.
  RewardDialog::Instance().CloseIfOpen();
}

void RewardDialogView::UpdateData(int code) {
  // Of the data changes only the level triggers a refresh, which redraws just the locks.
  if (code == ENotice::Level) Refresh();
}

void RewardDialogView::Refresh() {
  const RewardDialog& hub = RewardDialog::Instance();
  // The lock is drawn by a different child on each pair of buttons: mask_lock on these two, Canvas
  // on the next two.
  for (const char* button : {"btn_task", "btn_scratch"})
    SetShown(std::string("Panel/") + button + "/mask_lock", hub.LockShown(button));
  for (const char* button : {"btn_fortune", "btn_collect"})
    SetShown(std::string("Panel/") + button + "/Canvas", hub.LockShown(button));
}

void RewardDialogView::Update() {
  // The hub can be closed from elsewhere, as OpenLuckyWheel does once the wheel has closed, and
  // the view follows on its next update.
  if (!RewardDialog::Instance().IsShown()) Close();
}

void TranslateCardView::Init() {
  TranslateCardControl& control = TranslateCardControl::Instance();
  for (int i = 0; i < 6; ++i) {
    // Scene names run from card1 to card6, the control's cards from 0 to 5. Both i and the path
    // are captured by value, since the handler outlives the loop.
    const std::string card = "Panel/content/card" + std::to_string(i + 1);
    OnClick(card + "/bg_reverse", [this, &control, i, card] {
      control.OnCardClick(i);
      // The click may have been turned down, so the card is turned over only if the control now
      // reports an animation and has this card selected.
      if (control.IsAnimationPlay() && control.Cards()[static_cast<std::size_t>(i)].isSelected)
        if (auto* turn = Find<engine::ui::Animator>(nullptr, card, false)) turn->SetTrigger("open");
    });
  }
  OnClick("Panel/btn_translate", [this, &control] {
    control.OnDrawClick();
    // The shuffle animation starts only if the control accepted the draw. Its end is noticed in
    // Update, which then calls OnShuffleEnd.
    if (!control.Shuffling()) return;
    if (auto* shuffle = Find<engine::ui::Animator>(nullptr, "Panel/content", false))
      shuffle->SetTrigger("play");
  });
  OnClick("Panel/btn_close", [this, &control] {
    control.OnCloseClick();
    if (!control.IsShown()) Close();
  });
  SetText("Panel/lb_des", Message("translate_title_des"));
  SetText("Panel/lb_tips", Message("translate_tips"));
  SetText("Panel/btn_translate/Text", Message("translate_btn_draw"));
}

void TranslateCardView::OnShow() {
  // Brings the animators back from the last run before Update is called, because a card still in
  // its Open state would be skipped there and keep its old side.
  if (auto* shuffle = Find<engine::ui::Animator>(nullptr, "Panel/content", false)) shuffle->Play("Idle");
  for (int i = 1; i <= 6; ++i)
    if (auto* turn = Find<engine::ui::Animator>(nullptr, "Panel/content/card" + std::to_string(i), false))
      turn->Play("Idle");
  // Run once by hand, so the screen does not open with the cards of an earlier round.
  Update();
}

void TranslateCardView::OnClose() {
  TranslateCardControl& control = TranslateCardControl::Instance();
  // The control is left alone if it is closed already or an animation is still playing.
  if (control.IsShown() && !control.IsAnimationPlay()) control.Close();
}

void TranslateCardView::Update() {
  TranslateCardControl& control = TranslateCardControl::Instance();
  // Nothing below may run for a finished round, so the view closes and leaves at once.
  if (!control.IsShown()) return Close();
  // The picks open when the shuffle has been seen to its end.
  if (auto* shuffle = Find<engine::ui::Animator>(nullptr, "Panel/content", false);
      shuffle && control.Shuffling() && !shuffle->IsInState("Shuffle"))
    control.OnShuffleEnd();
  const auto& cards = control.Cards();
  // The first card speaks for all six: as long as it is in its initial state the draw button is
  // shown, and afterwards the tips take its place.
  const bool preview = cards[0].isInit;
  SetShown("Panel/btn_translate", preview);
  SetShown("Panel/lb_tips", !preview);
  for (int i = 0; i < 6; ++i) {
    const CardItem& card = cards[static_cast<std::size_t>(i)];
    const std::string path = "Panel/content/card" + std::to_string(i + 1);
    // A card turning shows its back until it is edge-on, then its face: the turn's own business.
    auto* turn = Find<engine::ui::Animator>(nullptr, path, false);
    // Outside a turn, or without an animator, the visible side follows the card's state. During
    // one, setting it here would work against the animation.
    if (!turn || !turn->IsInState("Open")) {
      SetShown(path + "/bg_positive", card.FaceShown());
      SetShown(path + "/bg_reverse", !card.FaceShown());
    }
    SetText(path + "/bg_positive/Text", "x" + std::to_string(card.m_data.count));
    const GoodsCfg* goods = GameData::Instance().Goods(card.m_data.goodsId);
    if (auto* icon = Find<engine::ui::Image>(nullptr, path + "/bg_positive/icon", false); icon && goods)
      icon->SetSprite("UI/Atlas/Goods", goods->Icon());
  }
}

void TranslateRewardDialogView::Init() {
  OnClick("Panel/bg_reward/btn_play", [this] {
    // The control is told first, then the view closes directly without waiting for Update to
    // notice.
    TranslateRewardDialog::Instance().OnPlayClick();
    Close();
  });
  SetText("Panel/bg_reward/btn_play/Text", Message("translate_btn_play"));
}

void TranslateRewardDialogView::OnShow() {
  const TranslatePrize& prize = TranslateRewardDialog::Instance().Prize();
  const GoodsCfg* goods = GameData::Instance().Goods(prize.goodsId);
  if (auto* icon = Find<engine::ui::Image>(nullptr, "Panel/bg_reward/goods", false); icon && goods)
    icon->SetSprite("UI/Atlas/Goods", goods->Icon());
  SetText("Panel/bg_reward/goods/Text", std::to_string(prize.count));
  // The number and its backing appear only for more than one item.
  SetShown("Panel/bg_reward/goods/Text", prize.count > 1);
  SetShown("Panel/bg_reward/goods/Image", prize.count > 1);
  const ConfigMgr& config = ConfigMgr::Instance();
  SetText("Panel/bg_reward/tips",
          config.GetMessageFormat("translate_reward_tips",
                                  config.GetMessage("translate_" + std::to_string(prize.goodsId))));
}

void TranslateRewardDialogView::Update() {
  // Covers a dialog that was ended by something other than the play button.
  if (!TranslateRewardDialog::Instance().IsShown()) Close();
}

void RegisterMiniGameViews(engine::Engine& engine) {
  engine::ComponentRegistry::Register<ScratchSurface>("ScratchSurface");
  InstallMiniGames(engine);
  // The view is looked up inside each hook, when a game is shown, and not at registration. The
  // controls hold no view and know only the hook.
  RewardShowDialog::Instance().onOpened = [] { UIMgr::GetView<RewardShowDialogView>()->Open(); };
  RewardDialog::Instance().onOpened = [] { UIMgr::GetView<RewardDialogView>()->Open(); };
  TranslateCardControl::Instance().onOpened = [] { UIMgr::GetView<TranslateCardView>()->Open(); };
  TranslateRewardDialog::Instance().onOpened = [] { UIMgr::GetView<TranslateRewardDialogView>()->Open(); };
  // Whoever shows a mini-game (the menu, the hub, the card flip prize) shows its screen with it.
  LuckyWheelControl::Instance().onOpened = [] { UIMgr::GetView<LuckyWheelView>()->Open(); };
  LuckyWheelControl::Instance().onTrigger = [](LuckyWheelControl::Animated target, const char* trigger) {
    // Passes the control's animation names straight to the view. The control fires "Reset" after
    // onOpened, so the wheel's view is open before that trigger arrives.
    UIMgr::GetView<LuckyWheelView>()->Fire(target, trigger);
  };
  SlotControl::Instance().onOpened = [] { UIMgr::GetView<SlotView>()->Open(); };
  SlotControl::Instance().onMachine = [](const char* clip) { UIMgr::GetView<SlotView>()->PlayMachine(clip); };
  ScratchCardControl::Instance().onOpened = [] { UIMgr::GetView<ScratchCardView>()->Open(); };
}

}  // namespace Game::UI
