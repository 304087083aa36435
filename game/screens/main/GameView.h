// The screen over the pusher table during play: the tap entry on its background, the counters and the
// experience bar, the regeneration countdown, the timed side prop, the wall button and its countdown, the
// jackpot energy bar, the bottom menu with its badges, and the effects the rules ask for (fly-to-counter
// stars, combo words, the collect word).
#pragma once

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/mvc/UIMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "common/ui/Flights.h"
#include "game/platform/MenuControl.h"
#include "game/rules/CoinInfo.h"
#include "game/rules/GameData.h"
#include "game/screens/main/TapHintMark.h"

namespace Game::UI {

using Common::GameCore::MVC::EViewType;

class GameView : public Common::GameCore::MVC::BaseView {
 public:
  GameView() : BaseView({.path = "main/GameView", .type = EViewType::InGame, .needUpdate = true}) {}
  void Init() override;
  void OnShow() override;
  void OnClose() override;
  void UpdateData(int code) override;
  void Update() override;

  // Effects the collection control asks for; callback runs when the star has arrived (or at once).
  void PlayWallAnimation(const CoinInfo& info, std::function<void()> callback);
  void PlayCoinAnimation(const CoinInfo& info, const std::string& path, std::function<void()> callback);
  void PlayRewardAnimation(const CoinInfo& info, std::function<void()> callback);
  void PlayJackpotAnimation(bool isPush);
  // The playfield's jackpot sequence reports here: the banner, and the stage time (left < 0: over).
  void ShowJackpotBanner(const std::string& path, bool isPush);
  void OnJackpotTime(int left, int full);
  void ShowJackpotDoor() { ShowWord("ui/main/Effect/Effect_door_open"); }
  void OnNotice(int type, const std::any& data);

  // What the screen shows now (tests and the autoplay summary read it).
  std::string CoinText() const;
  std::string RegenText() const;
  bool PropOnOffer() const { return propCfg.has_value() && !propAnimating; }
  int WordsShown() const { return m_wordsShown; }
  int StarsFlown() const { return m_starsFlown; }
  const TapHintMark& TapHint() const { return m_tapHint; }
  int BackgroundClicks() const { return m_backgroundClicks; }

  static float ExpProgress(int level, int exp);

 private:
  void DrawCounters();
  void DrawCoin();
  void DrawExp();
  void UpdateWall();
  void StartWallCountdown(float seconds);
  void OnWallClick();
  void BringInProp();
  void TakeBackProp();
  void ClaimProp();
  void PayProp(const LotteryRow& row);
  void SetJackpotBar(bool animated);
  void ShowWord(const std::string& path);
  void FlyStar(const CoinInfo& info, const std::string& path, engine::GameObject* target,
               std::function<void()> callback);
  void DrawBadges();
  // Fires a trigger (or plays a state) on the animator of the object at `path`.
  void Animate(const std::string& path, const std::string& name, bool trigger = true);

  engine::ui::Text *txt_level = nullptr, *txt_coin = nullptr, *txt_bill = nullptr, *txt_exp = nullptr;
  engine::ui::Text *lb_time = nullptr, *lb_jackpot_time = nullptr;
  engine::ui::Slider* slider_exp = nullptr;
  engine::GameObject* comboEffect = nullptr;
  engine::GameObject* jackpot = nullptr;
  engine::ui::Slider* jackpotFill = nullptr;
  engine::GameObject* coinFlyLayer = nullptr;
  engine::GameObject *icon_coin = nullptr, *icon_bill = nullptr;
  engine::ui::RectTransform* propTrans = nullptr;
  float propStartX = 170;
  engine::GameObject* wallBlock = nullptr;
  engine::GameObject* rewardBlock = nullptr;
  bool propAnimating = false;
  std::optional<LotteryRow> propCfg;
  std::map<int, RedNumHelper> m_badges;  // menu id → its badge
  int m_lastPropKey = 0;
  double m_propTimeLeft = -1;  // seconds the prop stays on offer; < 0: no timer
  double m_propNextIn = -1;    // seconds until the next prop comes in; < 0: none
  double m_wallLeft = -1;      // wall countdown seconds; < 0: not running
  static int layer;
  bool IsPushJackpot = true;
  std::string m_path = "ui/main/Effect/Text_tips_jackpot";
  engine::Tween m_jackpotTween;
  int m_modelListener = 0;
  int m_wordsShown = 0;
  int m_starsFlown = 0;
  int m_backgroundClicks = 0;
  float m_initialPropY = 0;
  TapHintMark m_tapHint;
  // The counters count up while winnings fly in.
  Common::UI::RollingCounter m_coins{&Common::GameCore::FormatN0}, m_bills{&Common::GameCore::FormatN0};
};

}  // namespace Game::UI
