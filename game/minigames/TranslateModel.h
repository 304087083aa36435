// The card flip game: six face-up example prizes, a shuffle face down, one pick that turns over a prize
// drawn by weight (the very first one a jackpot), and a prize dialog whose closing pays it out. Offered
// once a day (the daily reset re-arms it).
//
// Sections: `TranslateDatas`, `TranslateModel` (offer, draw, stored prize, payout), `CardItem`,
// `TranslateCardControl` (the card dialog's rules), `TranslateRewardDialog`.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <utility>

#include "engine/core/Promise.h"
#include "game/minigames/MiniGames.h"

namespace Game {

struct TranslatePrize {
  int goodsId = 0;
  int count = 0;
  bool operator==(const TranslatePrize&) const = default;
};

struct TranslateDatas {
  // Shown on cards 1 to 6 before the draw; never paid.
  static constexpr std::array<TranslatePrize, 6> Rewards = {
      {{21001, 2}, {21001, 2}, {19001, 1}, {20001, 2}, {19001, 1}, {22001, 2}}};
};

class TranslateModel {
 public:
  static TranslateModel& Instance();
  void Reset();

  // Opens the card dialog while today's game is free, or the prize dialog of a prize drawn and not yet
  // paid. The promise resolves when the dialog closes without a pick, or once a picked prize is paid;
  // at once when nothing is offered.
  void TryOpenTranslateView(engine::Promise<> promise);
  // One draw from the card-flip group; the first prize ever is one jackpot.
  std::optional<TranslatePrize> GetRewardCfg();
  // The prize of the pick: kept in the save until it is paid.
  void SetRewardCfg(const TranslatePrize& prize);
  const std::optional<TranslatePrize>& RewardCfg() const { return rewardCfg; }
  // The stored prize of an earlier pick, if any.
  std::optional<TranslatePrize> PendingPrize() const;
  // Pays the prize and resolves the caller's promise.
  void IssueTranslateReward();

  // The caller's promise, held from the pick until the payout.
  void HoldPromise(engine::Promise<> promise) { m_heldPromise = std::move(promise); }

 private:
  TranslateModel() = default;
  std::optional<TranslatePrize> rewardCfg;
  std::optional<engine::Promise<>> m_heldPromise;
};

// One card: face (the goods and count it shows) or back.
struct CardItem {
  TranslatePrize m_data;
  bool isInit = true;       // preview: the face shows
  bool isSelected = false;  // this card was picked
  bool FaceShown() const { return isInit || isSelected; }
};

class TranslateCardControl {
 public:
  static constexpr float kShuffleSeconds = 2.0f;  // the shuffle animation's length
  static constexpr float kFlipSeconds = 0.12f;    // until the picked card shows its prize
  static constexpr float kRevealSeconds = 1.0f;   // then until the prize dialog opens

  static TranslateCardControl& Instance();
  void Reset();

  void Open(engine::Promise<> promise);
  void OnDrawClick();
  void OnCardClick(int index);
  void OnCloseClick();
  void Update(float dt);
  // The shuffle animation has ended (screens with an animator call this; otherwise it ends by time).
  void OnShuffleEnd() { m_shuffleLeft = 0; }

  bool IsShown() const { return m_shown; }
  bool IsSelected() const { return m_isSelected; }
  bool IsAnimationPlay() const { return isAnimationPlay; }
  bool Shuffling() const { return m_shuffling && m_shuffleLeft > 0; }
  const std::array<CardItem, 6>& Cards() const { return _cardItems; }
  void Close();
  // Told whenever the dialog opens (the screen shows it).
  std::function<void()> onOpened;

 private:
  TranslateCardControl() = default;

  bool m_shown = false;
  bool m_isSelected = true;
  bool isAnimationPlay = false;
  bool m_shuffling = false;
  float m_shuffleLeft = 0;
  std::array<CardItem, 6> _cardItems;
  std::optional<engine::Promise<>> MPromise;
  Timeline m_timeline;
};

class TranslateRewardDialog {
 public:
  static TranslateRewardDialog& Instance();
  void Open(const TranslatePrize& prize);
  // "Panel/bg_reward/btn_play": closes the card dialog and pays the prize.
  void OnPlayClick();
  bool IsShown() const { return m_shown; }
  const TranslatePrize& Prize() const { return m_prize; }
  bool CountShown() const { return m_prize.count > 1; }
  // Told whenever the dialog opens (the screen shows it).
  std::function<void()> onOpened;

 private:
  bool m_shown = false;
  TranslatePrize m_prize;
};

}  // namespace Game
