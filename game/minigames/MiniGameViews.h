// The mini-game screens over their controls: what they show comes from the controls, what their buttons
// and drags do goes to them. Sections: `ScratchSurface` (the foil's drag receiver), `ScratchCardView`,
// `LuckyWheelView`, `SlotView`, `RewardShowDialogView`,
// `RewardDialogView`, `TranslateCardView`,
// `TranslateRewardDialogView`, wiring.
#pragma once

#include <string>

#include "common/gamecore/mvc/UIMgr.h"
#include "game/minigames/LuckyWheel.h"

namespace Game::UI {

using Common::GameCore::MVC::EViewType;
using Common::GameCore::MVC::TollexFullView;

// Turns finger drags on the foil rectangle into texel strokes for the scratch control.
class ScratchSurface : public engine::ui::UIBehaviour {
 public:
  bool WantsDrag() const override { return true; }
  bool WantsClick() const override { return true; }  // a touch moves an opened card's prize on
  void OnBeginDrag(const engine::ui::PointerEventData& e) override;
  void OnDrag(const engine::ui::PointerEventData& e) override;
  void OnEndDrag(const engine::ui::PointerEventData& e) override;
  void OnPointerDown(const engine::ui::PointerEventData& e) override;

 private:
  // The texel under a screen point; (-1, -1) when the foil has no rectangle yet.
  std::pair<int, int> Texel(glm::vec2 screen);
};

class ScratchCardView : public TollexFullView {
 public:
  ScratchCardView()
      : TollexFullView({.path = "minigames/ScratchCardView", .type = EViewType::Middle, .needUpdate = true}) {
  }
  void Init() override;
  void OnShow() override;
  void OnClose() override;
  void UpdateData(int code) override;
  void Update() override;

 private:
  void Refresh();
  int m_listener = 0;
  int m_dealt = -1;      // the card whose cells are drawn
  float m_winClock = 0;  // seconds the matched symbols have been marked, for their pulse
};

class LuckyWheelView : public TollexFullView {
 public:
  static constexpr int kRingItems = 12;  // item objects each ring template holds
  // Where the prizes sit on the round wheel: icons on the inner disc, counts on the outer ring's band.
  static constexpr float kIconRadius = 202.5f, kLabelRadius = 293.0f;
  LuckyWheelView()
      : TollexFullView({.path = "minigames/LuckyWheelView", .type = EViewType::Middle, .needUpdate = true}) {}
  // Fires an animation trigger on the lights or on the button block.
  void Fire(LuckyWheelControl::Animated target, const char* trigger);
  void Init() override;
  void OnShow() override;
  void OnClose() override;
  void UpdateData(int code) override;
  void Update() override;

 private:
  void Refresh();
  int m_listener = 0;
};

class SlotView : public TollexFullView {
 public:
  static constexpr int kReelCells = 12;  // cell objects each reel template holds
  SlotView()
      : TollexFullView({.path = "minigames/SlotView", .type = EViewType::Middle, .needUpdate = true}) {}
  // Cross-fades the machine (lamps, lever) to one of its clips.
  void PlayMachine(const char* clip);
  void Init() override;
  void OnShow() override;
  void OnClose() override;
  void UpdateData(int code) override;
  void Update() override;

 private:
  void Refresh();
  void FillReels();
  int m_listener = 0;
};

using Common::GameCore::MVC::Dialog;

// Shows the goods display dialog's state; closes with it.
class RewardShowDialogView : public Dialog {
 public:
  RewardShowDialogView()
      : Dialog({.path = "minigames/SlotRewardDialog", .type = EViewType::Dialog, .needUpdate = true}) {}
  void Init() override;
  void OnShow() override;
  void Update() override;
};

// The rewards hub over `RewardDialog`.
class RewardDialogView : public Dialog {
 public:
  RewardDialogView()
      : Dialog({.path = "minigames/RewardDialog", .type = EViewType::SubDialog, .needUpdate = true}) {}
  void Init() override;
  void OnShow() override;
  void OnClose() override;
  void UpdateData(int code) override;
  void Update() override;

 private:
  void Refresh();
  int m_listener = 0;
};

// The card flip game's cards over `TranslateCardControl`.
class TranslateCardView : public Dialog {
 public:
  TranslateCardView()
      : Dialog({.path = "minigames/TranslateCardView", .type = EViewType::Middle, .needUpdate = true}) {}
  void Init() override;
  void OnShow() override;
  void OnClose() override;
  void Update() override;
};

// The card flip prize over `TranslateRewardDialog`; closing it pays.
class TranslateRewardDialogView : public Dialog {
 public:
  TranslateRewardDialogView()
      : Dialog({.path = "minigames/TranslateRewardDialog", .type = EViewType::Dialog, .needUpdate = true}) {}
  void Init() override;
  void OnShow() override;
  void Update() override;
};

// The mini-games with their screens: the menu actions, the per-frame drive, and each screen shown with its
// rules. Once per engine, after the view manager exists.
void RegisterMiniGameViews(engine::Engine& engine);

}  // namespace Game::UI
