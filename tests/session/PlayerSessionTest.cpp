// A player's session in a real window, by real input only: a fresh start, the day's sign-in and card flip,
// the jackpot stage it wins and the way back, play on the table until levels and prizes come, every menu
// screen opened and closed, a wheel spin, a coin pack bought in the desktop store, the wall, the settings,
// the sound switched in the settings, then a quit and a second start that finds it all as it was left. A
// screenshot of every step goes to build/.../test-screens/session_*.png.
#include <map>

#include "game/screens/boot/WindowTestKit.h"

namespace {

using namespace window_test;

class PlayerSession : public WindowTest {
 protected:
  // The step's screenshot, numbered in the order taken.
  void Step(const std::string& name) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", ++steps_);
    Shot("session_" + std::string(number) + "_" + name);
  }
  // Opens `view` from the main screen's `button`; false (and a failure) when it never showed.
  bool Open(const std::string& window, const std::string& button, const std::string& view) {
    // A popup that comes up just as the button is pressed takes the click: the player presses again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::size_t mark = Mark();
      if (!ClickMain(window, button)) return false;
      if (!WaitView(view, mark, 10).is_null()) return true;
    }
    ADD_FAILURE() << button << " did not open " << view;
    return false;
  }
  // Log lines of the game that report an error.
  std::vector<std::string> Errors() {
    std::vector<std::string> errors;
    std::stringstream lines(ReadFile(out));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("[error]", 0) == 0) errors.push_back(line);
    return errors;
  }
  int Drops() {
    int n = 0;
    std::stringstream events(ReadFile(dir / "data" / "events.jsonl"));
    for (std::string line; std::getline(events, line);)
      n += line.find("\"tollex_coin_drop\"") != std::string::npos;
    return n;
  }
  int steps_ = 0;
  std::map<std::string, bool> shot_;
};

TEST_F(PlayerSession, a_fresh_player_plays_every_screen_then_finds_it_all_again_after_a_restart) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  gameEnv = "PUSHER_LOG=1";
  const Started game = StartPlayable(port, "session");
  ASSERT_FALSE(game.window.empty());
  const std::string& window = game.window;
  const int x = game.x, y = game.y;
  Step("entry");

  // The day's sign-in comes first and leads to the card flip, whose first prize is a jackpot.
  ASSERT_FALSE(WaitView("DailyRewardDialog", 0, 60).is_null()) << ReadFile(out);
  Step("daily_sign_in");
  EXPECT_TRUE(ClickUntilClosed(window, "DailyRewardDialog", "Panel/btn_claim"));
  ASSERT_TRUE(ClickButton(window, "TranslateCardView", "Panel/btn_translate", 0, 30)) << ReadFile(out);
  const std::string card = "Panel/content/card5/bg_reverse";
  ASSERT_FALSE(WaitView("TranslateCardView", 0, 20,
                        [&](const nlohmann::json& v) { return v["buttons"].contains(card); })
                   .is_null())
      << ReadFile(out);
  ASSERT_FALSE(ClickUntilOpen(window, "TranslateCardView", card, "TranslateRewardDialogView").is_null())
      << ReadFile(out);
  Step("card_flip_prize");
  EXPECT_TRUE(ClickUntilClosed(window, "TranslateRewardDialogView", "Panel/bg_reward/btn_play"));

  // The jackpot stage: the main screen counts it down, and at its end play is back on the main table.
  const std::string stageTime = "Panel/leftSlider/jackpot/lb_jackpot_time";
  std::size_t stageMark = Mark();
  ASSERT_FALSE(WaitView("GameView", stageMark, 30,
                        [&](const nlohmann::json& v) { return !v["texts"].value(stageTime, "").empty(); })
                   .is_null())
      << "no jackpot stage after the card flip";
  Step("jackpot_stage");
  stageMark = Mark();
  EXPECT_TRUE(WaitFor(
      [&] {
        AnswerPopups(window);
        return !WaitView("GameView", stageMark, 0, [&](const nlohmann::json& v) {
                  return !v["texts"].contains(stageTime);
                }).is_null();
      },
      120))
      << "the jackpot stage never ended";
  Step("jackpot_over");

  // The table by taps until the third level: each prize box or level-up that comes up is answered.
  int level = 1;
  for (int clicks = 0; clicks < 150 && level < 3; ++clicks) {
    Click(window, x - 40 + (clicks % 5) * 20, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    for (const char* popup : {"LeveUpDialog", "BoxDoubleDialog"})
      if (!WaitView(popup, 0, 0).is_null() && LineOf(ReadFile(out), "probe").size() > 0 && !shot_[popup]) {
        Step(popup);
        shot_[popup] = true;
      }
    AnswerPopups(window);
    const nlohmann::json main = WaitView("GameView", 0, 0);
    if (!main.is_null()) level = std::stoi(main["texts"].value("Panel/top/grid/level/txt_level", "1"));
  }
  ASSERT_GE(level, 3) << ReadFile(out);
  Step("table_played");

  // Every menu screen opens from the main screen and closes again.
  const struct {
    const char* button;
    const char* view;
    const char* close;
  } screens[] = {
      {"Panel/left/btn_task", "DailyTaskView", "Panel/btn_close"},
      {"Panel/left/btn_shop", "ShopView", "TopBar/BackBtn"},
      {"Panel/bottom/btn_menu_shop", "ShopView", "TopBar/BackBtn"},
      {"Panel/right/btn_reward", "RewardDialogView", "Panel/Title/btn_close"},
      {"Panel/right/btn_boost", "ExchangeDialog", "Panel/Title/btn_close"},
      {"Panel/bottom/btn_wheel", "LuckyWheelView", "TopBar/BackBtn"},
  };
  for (const auto& s : screens) {
    if (!Open(window, s.button, s.view)) continue;
    Step(s.view);
    EXPECT_TRUE(ClickUntilClosed(window, s.view, s.close)) << s.view << "\n" << ReadFile(out);
    // Leaving the shop or the exchange may offer the promotion a moment later.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    AnswerPopups(window);
  }

  // A wheel spin: one ticket taken, the prize collected.
  ASSERT_TRUE(Open(window, "Panel/bottom/btn_wheel", "LuckyWheelView"));
  const std::string spin = "btn_turntable/btn_spin/img_btn_spin";
  const std::string collect = "btn_turntable/btn_collet_double/img_btn_collet/CollectBtn";
  nlohmann::json wheel =
      WaitView("LuckyWheelView", 0, 20, [&](const nlohmann::json& v) { return v["buttons"].contains(spin); });
  ASSERT_FALSE(wheel.is_null()) << ReadFile(out);
  const int tickets = std::stoi(wheel["texts"].value(spin + "/Normal/NumBlock/Text", "0"));
  ASSERT_GT(tickets, 0);
  std::size_t mark = Mark();
  ASSERT_TRUE(ClickButton(window, "LuckyWheelView", spin));
  ASSERT_FALSE(WaitView("LuckyWheelView", mark, 20,
                        [&](const nlohmann::json& v) { return v["buttons"].contains(collect); })
                   .is_null())
      << ReadFile(out);
  Step("wheel_stopped");
  mark = Mark();
  ASSERT_TRUE(ClickButton(window, "LuckyWheelView", collect));
  wheel = WaitView("LuckyWheelView", mark, 20,
                   [&](const nlohmann::json& v) { return v["buttons"].contains(spin); });
  ASSERT_FALSE(wheel.is_null()) << ReadFile(out);
  EXPECT_EQ(std::stoi(wheel["texts"].value(spin + "/Normal/NumBlock/Text", "0")), tickets - 1);
  EXPECT_TRUE(ClickUntilClosed(window, "LuckyWheelView", "TopBar/BackBtn"));
  AnswerPopups(window);

  // A coin pack from the desktop store: its sheet, confirmed, granted once.
  const std::string pack = "ScrollView/Viewport/Content/Nickels/Content/Blocks/Item0/BuyBtn";
  ASSERT_TRUE(Open(window, "Panel/left/btn_shop", "ShopView"));
  ASSERT_FALSE(WaitView("ShopView", 0, 20, [&](const nlohmann::json& v) {
                 return v["buttons"].contains(pack);
               }).is_null());
  mark = Mark();
  ASSERT_TRUE(ClickButton(window, "ShopView", pack));
  ASSERT_FALSE(WaitView("PurchaseSheetView", mark).is_null()) << ReadFile(out);
  Step("purchase_sheet");
  ASSERT_TRUE(ClickButton(window, "PurchaseSheetView", "Panel/btn_confirm", mark));
  ASSERT_TRUE(WaitFor([&] { return !LineOf(ReadFile(out), "purchase_granted").empty(); }, 20))
      << ReadFile(out);
  Step("pack_granted");
  EXPECT_TRUE(ClickUntilClosed(window, "ShopView", "TopBar/BackBtn"));
  AnswerPopups(window);

  // The wall: a ticket raises it, or a video watched to the end does.
  mark = Mark();
  ASSERT_TRUE(ClickMain(window, "Panel/rightSlide/btn_wall"));
  if (WaitFor([&] { return ReadFile(out).find("\"view\":\"AdOverlayView\"", mark) != std::string::npos; },
              3)) {
    EXPECT_TRUE(WaitClosed("AdOverlayView", mark, 20)) << "the wall's video plays to its end";
  }
  EXPECT_FALSE(WaitView("GameView", mark, 20,
                        [](const nlohmann::json& v) {
                          return v["texts"].value("Panel/rightSlide/btn_wall/Text", "").find(':') !=
                                     std::string::npos ||
                                 v["texts"].value("Panel/rightSlide/btn_wall/Text", "").find('s') !=
                                     std::string::npos;
                        })
                   .is_null())
      << "the wall button counts down while the walls are up";
  Step("wall_up");

  // The settings, through the rewards hub.
  ASSERT_TRUE(Open(window, "Panel/right/btn_reward", "RewardDialogView"));
  mark = Mark();
  ASSERT_TRUE(ClickButton(window, "RewardDialogView", "Panel/Title/btn_setting"));
  const nlohmann::json settings = WaitView("SettingDialog", mark, 20, [](const nlohmann::json& v) {
    return v.contains("toggles") && v["toggles"].contains("Panel/bg/Sound");
  });
  ASSERT_FALSE(settings.is_null()) << ReadFile(out);
  Step("settings");
  // The sound switched off (or on): pressed again if a slow frame lost the click.
  const bool soundWas = settings["toggles"]["Panel/bg/Sound"].get<bool>();
  bool switched = false;
  for (int attempt = 0; attempt < 3 && !switched; ++attempt) {
    mark = Mark();
    ASSERT_TRUE(ClickButton(window, "SettingDialog", "Panel/bg/Sound"));
    switched = !WaitView("SettingDialog", mark, 5, [&](const nlohmann::json& v) {
                  return v["toggles"]["Panel/bg/Sound"].get<bool>() != soundWas;
                }).is_null();
  }
  EXPECT_TRUE(switched) << ReadFile(out);
  Step("sound_switched");
  EXPECT_TRUE(ClickUntilClosed(window, "SettingDialog", "Panel/Title/btn_close"));
  CloseByButton(window, "RewardDialogView", "Panel/Title/btn_close", 2);
  EXPECT_TRUE(WaitView("RewardDialogView", 0, 0).is_null());

  const nlohmann::json first = Quit();
  ASSERT_TRUE(first.contains("coins")) << first.dump();
  // Every tap the game counted is one the shell was told of; the pack is in the coins.
  EXPECT_EQ(first["taps"].get<long long>(), Drops()) << first.dump();
  EXPECT_EQ(first["purchases_granted"], 1) << first.dump();
  EXPECT_GE(first["level"].get<int>(), 3);
  EXPECT_EQ(Errors(), std::vector<std::string>{}) << "errors in the log";

  // The second start finds the player as left: counters, level, the table and the sound setting.
  StartGame(port, "again");
  const std::string again = Window();
  ASSERT_TRUE(WaitFor([&] { return !LineOf(ReadFile(out), "playable").empty(); }, 40)) << ReadFile(out);
  Step("second_start");
  AnswerPopups(again);
  ASSERT_TRUE(Open(again, "Panel/right/btn_reward", "RewardDialogView"));
  mark = Mark();
  ASSERT_TRUE(ClickButton(again, "RewardDialogView", "Panel/Title/btn_setting"));
  const nlohmann::json kept = WaitView("SettingDialog", mark, 20, [](const nlohmann::json& v) {
    return v.contains("toggles") && v["toggles"].contains("Panel/bg/Sound");
  });
  ASSERT_FALSE(kept.is_null()) << ReadFile(out);
  EXPECT_NE(kept["toggles"]["Panel/bg/Sound"].get<bool>(), soundWas) << "the sound setting was kept";
  Step("settings_kept");
  const nlohmann::json second = Quit();
  EXPECT_EQ(second["level"], first["level"]) << second.dump();
  EXPECT_EQ(second["coins_at_entry"].get<long long>(),
            first["coins"].get<long long>() + first.value("pending_level_coins", 0))
      << second.dump();
  EXPECT_EQ(second["items_at_entry"].get<long long>(),
            first["items_on_table"].get<long long>() + first.value("pending_level_goods", 0))
      << second.dump();
  EXPECT_EQ(second["purchases_granted"], 0) << "the pack is not granted again";
  EXPECT_EQ(Errors(), std::vector<std::string>{}) << "errors in the log";
}

}  // namespace
