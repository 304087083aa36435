/*
 * Runs one round of the card flip game from offer to payout. TryOpenTranslateView either shows a
 * stored, unpaid prize straight in the prize dialog or opens the card dialog, where a draw click
 * starts the shuffle and a pick draws and saves the prize. The prize dialog's play button then
 * closes the card dialog and has the model pay. The caller's promise moves along: the card dialog
 * owns it until a pick hands it to the model, which resolves it after the payout.
 */
#include "game/minigames/TranslateModel.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "engine/core/Log.h"
#include "game/platform/MenuControl.h"
#include "game/rules/GameData.h"
#include "game/rules/GameModel.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game {

namespace {
PlayerPrefsMgr& P() {
  return PlayerPrefsMgr::Instance();
}

// Reads "21001,2" as goods 21001, count 2. The count must run to the end of the text, so
// "21001,2x" gives nothing, as do a missing comma and an id of 0 or less.
std::optional<TranslatePrize> ParsePrize(const std::string& text) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  TranslatePrize prize;
  const char* end = text.data() + text.size();
  auto a = std::from_chars(text.data(), text.data() + comma, prize.goodsId);
  auto b = std::from_chars(text.data() + comma + 1, end, prize.count);
  if (a.ec != std::errc() || b.ec != std::errc() || b.ptr != end || prize.goodsId <= 0) return std::nullopt;
  return prize;
}
}  // namespace

TranslateModel& TranslateModel::Instance() {
  static TranslateModel model;
  return model;
}

void TranslateModel::Reset() {
  rewardCfg.reset();
  m_heldPromise.reset();
}

// Leaves the save unchanged: an unreadable entry gives nothing here and is deleted by
// TryOpenTranslateView.
std::optional<TranslatePrize> TranslateModel::PendingPrize() const {
  const std::string text = P().PendingTranslateReward();
  if (text.empty()) return std::nullopt;
  auto prize = ParsePrize(text);
  if (!prize) engine::LogWarning("[TranslateModel] unreadable stored card-flip prize '" + text + "' dropped");
  return prize;
}

void TranslateModel::TryOpenTranslateView(engine::Promise<> promise) {
  if (auto pending = PendingPrize()) {
    // IssueTranslateReward pays from rewardCfg, not from the save, so the stored prize is put back
    // before the dialog opens.
    rewardCfg = pending;
    m_heldPromise = promise;
    TranslateRewardDialog::Instance().Open(*pending);
    return;
  }
  P().DeletePendingTranslateReward();  // an unreadable one
  if (!P().FreeTranslateTimes()) {
    // Nothing to offer today: the chain behind the caller goes on.
    promise.Resolve();
    return;
  }
  TranslateCardControl::Instance().Open(std::move(promise));
}

std::optional<TranslatePrize> TranslateModel::GetRewardCfg() {
  if (P().FirstTranslateReward()) return TranslatePrize{ConfVar::jockpot, 1};
  const std::optional<int> key = GameModel::Instance().DrawLottery(ConfVar::translateGroip);
  const std::optional<LotteryRow> row = key ? GameData::Instance().LotteryByKey(*key) : std::nullopt;
  if (!row) {
    engine::LogError("[TranslateModel] the card-flip group has nothing to draw");
    return std::nullopt;
  }
  return TranslatePrize{row->goodsId, GameModel::Instance().LotteryGoodsNum(*row)};
}

void TranslateModel::SetRewardCfg(const TranslatePrize& prize) {
  rewardCfg = prize;
  // The prize and the used offer are saved together, so a quit before the payout loses neither.
  P().SetPendingTranslateReward(std::to_string(prize.goodsId) + "," + std::to_string(prize.count));
  P().SetFreeTranslateTimes(false);
}

// Without a prize in rewardCfg the payout is skipped, yet the held promise still resolves;
// OnCardClick counts on that when the draw fails.
void TranslateModel::IssueTranslateReward() {
  if (rewardCfg) {
    const TranslatePrize prize = *rewardCfg;
    GameModel& model = GameModel::Instance();
    MiniGameServices& services = MiniGameServices::Get();
    // Stays empty for a goods type that pays nothing, which skips the upload and the ledger entry
    // below.
    std::string tab;
    switch (GameData::Instance().TypeOf(prize.goodsId)) {
      case static_cast<int>(GoodType::Jackpot):
        services.PlayJackpotAnimation();
        tab = "jackpot";
        break;
      case static_cast<int>(GoodType::Wheel):
        model.SetLuckyWheelNum(model.LuckyWheelNum() + prize.count);
        services.OpenMenu(MenuId::LuckyWheel);
        tab = "spin";
        break;
      case static_cast<int>(GoodType::Slot):
        model.SetLuckySlotNum(model.LuckySlotNum() + prize.count);
        services.OpenSlot();
        tab = "slot";
        break;
      case static_cast<int>(GoodType::Card):
        model.SetScratchCardNum(model.ScratchCardNum() + prize.count);
        services.OpenScratch();
        tab = "scratch";
        break;
      default:
        engine::LogWarning("[TranslateModel] card-flip prize " + std::to_string(prize.goodsId) +
                           " pays nothing");
        break;
    }
    if (!tab.empty()) {
      services.Upload("coin_card_click", "play", tab);
      auto& granted = MiniGameLedger::Instance().Of("translate").granted;
      // One entry per unit: a prize of 2 spins adds its goods id twice. A negative count is taken
      // as 0, since the cast to size_t would make it huge.
      granted.insert(granted.end(), static_cast<std::size_t>(std::max(prize.count, 0)), prize.goodsId);
    }
    P().SetFirstTranslateReward(false);
  }
  rewardCfg.reset();
  P().DeletePendingTranslateReward();
  if (m_heldPromise) {
    // Taken out before the resolve, so code that runs from it finds the slot free for a new
    // promise.
    auto promise = std::move(*m_heldPromise);
    m_heldPromise.reset();
    promise.Resolve();
  }
}

TranslateCardControl& TranslateCardControl::Instance() {
  static TranslateCardControl control;
  return control;
}

void TranslateCardControl::Reset() {
  auto hook = std::move(onOpened);  // the screen's, which outlives a run
  *this = TranslateCardControl();
  onOpened = std::move(hook);
}

void TranslateCardControl::Open(engine::Promise<> promise) {
  MPromise = std::move(promise);
  m_shown = true;
  // Counts as already picked until OnDrawClick clears it, so the face-up example cards can't be
  // chosen.
  m_isSelected = true;
  isAnimationPlay = false;
  m_shuffling = false;
  m_shuffleLeft = 0;
  m_timeline.Clear();
  for (std::size_t i = 0; i < _cardItems.size(); ++i)
    _cardItems[i] = {TranslateDatas::Rewards[i], true, false};
  if (onOpened) onOpened();
}

void TranslateCardControl::OnDrawClick() {
  // m_shuffling stays true after the shuffle ends and is cleared by Open, which allows one draw
  // per opening.
  if (!m_shown || m_shuffling) return;
  m_isSelected = false;
  m_shuffling = true;
  m_shuffleLeft = kShuffleSeconds;
  for (std::size_t i = 0; i < _cardItems.size(); ++i)
    _cardItems[i] = {TranslateDatas::Rewards[i], false, false};
  MiniGameServices::Get().Upload("coin_card_click", "start", "");
}

void TranslateCardControl::OnCardClick(int index) {
  if (!m_shown || m_isSelected || !m_shuffling || m_shuffleLeft > 0 || index < 0 || index >= 6) return;
  CardItem& card = _cardItems[static_cast<std::size_t>(index)];
  card.isSelected = true;
  m_isSelected = true;
  // The caller's promise now waits for the payout instead of the dialog's close.
  if (MPromise) TranslateModel::Instance().HoldPromise(std::move(*MPromise));
  MPromise.reset();
  isAnimationPlay = true;
  MiniGameServices::Get().Upload("coin_card_click", "choose", "");
  TranslateModel& model = TranslateModel::Instance();
  const std::optional<TranslatePrize> prize = model.GetRewardCfg();
  if (!prize) {
    isAnimationPlay = false;
    // SetRewardCfg was not reached, so today's offer is not spent; this call releases the promise
    // handed over above.
    model.IssueTranslateReward();
    return;
  }
  model.SetRewardCfg(*prize);
  // The picked card shows its example face until this fires, then the drawn prize; the dialog
  // follows about 0.12 + 1.0 = 1.12 seconds after the pick. The reference to card stays valid
  // because _cardItems is a fixed array in the singleton.
  m_timeline.After(kFlipSeconds, [this, &card, prize = *prize] {
    card.m_data = prize;
    m_timeline.After(kRevealSeconds, [this, prize] {
      isAnimationPlay = false;
      TranslateRewardDialog::Instance().Open(prize);
    });
  });
}

void TranslateCardControl::OnCloseClick() {
  if (!m_shown || isAnimationPlay) return;
  Close();
}

void TranslateCardControl::Close() {
  if (!m_shown) return;
  m_shown = false;
  // Empty after a pick, so closing then resolves nothing and the payout does it.
  if (MPromise) {
    auto promise = std::move(*MPromise);
    MPromise.reset();
    promise.Resolve();
  }
}

void TranslateCardControl::Update(float dt) {
  if (m_shuffleLeft > 0) m_shuffleLeft = std::max(0.0f, m_shuffleLeft - dt);
  m_timeline.Update(dt);
}

TranslateRewardDialog& TranslateRewardDialog::Instance() {
  static TranslateRewardDialog dialog;
  return dialog;
}

void TranslateRewardDialog::Open(const TranslatePrize& shownPrize) {
  m_prize = shownPrize;
  m_shown = true;
  if (onOpened) onOpened();
}

void TranslateRewardDialog::OnPlayClick() {
  if (!m_shown) return;
  // Cleared first, so a second click can't pay again. The card dialog closes before the payout,
  // which may open another screen.
  m_shown = false;
  TranslateCardControl::Instance().Close();
  TranslateModel::Instance().IssueTranslateReward();
}

}  // namespace Game
