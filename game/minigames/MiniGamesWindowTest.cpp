// The mini-games in the real window, by real clicks and drags from the main screen: the daily chain's card
// flip, a wheel spin, a slot pull and a scratch card scratched until it pays. Each ticket game takes one
// ticket and pays exactly the prize it shows: coins and goods by the game's quit summary, cash by the
// stand-in service's own records. A fresh player's level opens only the wheel; the slot machine and the
// scratch cards are played on a second folder that the headless bot has played up to level 8.
#include "game/screens/boot/WindowTestKit.h"

namespace {

using namespace window_test;

class MiniGamesWindow : public WindowTest {
 protected:
  // The daily chain at entry: claim today's sign-in, then either play the card flip or pass it.
  void DailyChain(const std::string& window, bool play) {
    ASSERT_FALSE(WaitSignIn(window).is_null()) << ReadFile(m_out);
    Shot(play ? "01_daily_sign_in" : "10_seeded_sign_in");
    EXPECT_TRUE(ClickUntilClosed(window, "DailyRewardDialog", "Panel/btn_claim"));
    // The sign-in closes into the card flip offer.
    ASSERT_TRUE(
        ClickButton(window, "TranslateCardView", play ? "Panel/btn_translate" : "Panel/btn_close", 0, 30))
        << ReadFile(m_out);
  }
};

TEST_F(MiniGamesWindow, card_flip_wheel_slot_and_scratch_each_pay_exactly_their_prize) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  // The second folder's player, played by the headless bot meanwhile (seeded, so it ends the same way).
  const fs::path seeded = m_dir / "seeded", seedOut = m_dir / "seed.out";
  StartBot(seeded, 7, 260, seedOut);

  // ---- a fresh player: the card flip of the daily chain, then the wheel ----
  StartGame(port, "fresh");
  const std::string window = Window();
  ASSERT_FALSE(window.empty()) << ReadFile(m_out);
  DailyChain(window, true);
  const nlohmann::json shuffled = WaitView("TranslateCardView", 0, 20, [](const nlohmann::json& v) {
    return v["buttons"].contains("Panel/content/card5/bg_reverse");
  });
  ASSERT_FALSE(shuffled.is_null()) << "the cards face down, ready for a pick";
  Shot("minigames_02_card_flip_shuffled");
  const nlohmann::json prize = ClickUntilOpen(window, "TranslateCardView", "Panel/content/card5/bg_reverse",
                                              "TranslateRewardDialogView");
  ASSERT_FALSE(prize.is_null()) << ReadFile(m_out);
  EXPECT_FALSE(Text(prize, "Panel/bg_reward/tips").empty());
  Shot("minigames_03_card_flip_prize");
  EXPECT_TRUE(ClickUntilClosed(window, "TranslateRewardDialogView", "Panel/bg_reward/btn_play"));
  // The first prize is a jackpot: the main screen starts the stage and counts it down.
  const nlohmann::json stage = WaitView("GameView", Mark(), 20, [](const nlohmann::json& v) {
    return !v["texts"].value("Panel/leftSlider/jackpot/lb_jackpot_time", "").empty();
  });
  EXPECT_FALSE(stage.is_null()) << "no jackpot stage after the card flip";
  Shot("minigames_04_card_flip_jackpot");

  // The bottom menu's places, for the second folder's heavier table whose screen may never sit still.
  // A level-up held back while the card flip showed comes up now; the player answers it first.
  nlohmann::json main;
  WaitFor(
      [&] {
        AnswerPopups(window);
        main = WaitView("GameView", 0, 1, [](const nlohmann::json& v) {
          return v["buttons"].contains("Panel/bottom/btn_wheel") &&
                 v["buttons"].contains("Panel/bottom/btn_slot") &&
                 v["buttons"].contains("Panel/bottom/btn_scratch");
        });
        return !main.is_null();
      },
      30);
  ASSERT_FALSE(main.is_null()) << ReadFile(m_out);
  const nlohmann::json menu = main["buttons"];

  ASSERT_TRUE(ClickButton(window, "GameView", "Panel/bottom/btn_wheel"));
  const std::string spin = "btn_turntable/btn_spin/img_btn_spin";
  const nlohmann::json wheel =
      WaitView("LuckyWheelView", 0, 20, [&](const nlohmann::json& v) { return v["buttons"].contains(spin); });
  ASSERT_FALSE(wheel.is_null()) << "the wheel opens at the fresh player's level 2: " << ReadFile(m_out);
  const int wheelTickets = std::stoi(Text(wheel, spin + "/Normal/NumBlock/Text"));
  ASSERT_GT(wheelTickets, 0) << "a new player holds tickets";
  Shot("minigames_05_wheel");
  long long cents = CustomCents();
  std::size_t mark = Mark();
  ASSERT_TRUE(ClickButton(window, "LuckyWheelView", spin));
  const auto animator = [](const nlohmann::json& v, const std::string& path) {
    return v.contains("animators") ? v["animators"].value(path, std::string()) : std::string();
  };
  // The frame's lamps chase while the wheel turns.
  EXPECT_FALSE(WaitView("LuckyWheelView", mark, 20,
                        [&](const nlohmann::json& v) { return animator(v, "Wheel/Lights") == "Run"; })
                   .is_null())
      << ReadFile(m_out);
  const std::string panel = "btn_turntable/btn_collet_double/img_btn_collet/";
  const nlohmann::json stopped = WaitView("LuckyWheelView", mark, 20, [&](const nlohmann::json& v) {
    return v["buttons"].contains(panel + "CollectBtn");
  });
  ASSERT_FALSE(stopped.is_null()) << ReadFile(m_out);
  // Stopped: the button block has switched to collect and the won slot glows.
  EXPECT_EQ(animator(stopped, "btn_turntable"), "Collect") << stopped.dump();
  EXPECT_EQ(animator(stopped, "Scope"), "Shine") << stopped.dump();
  const int wheelPrize = std::stoi(Text(stopped, panel + "NumBlock/Text"));
  Shot("minigames_06_wheel_prize");
  mark = Mark();
  ASSERT_TRUE(ClickButton(window, "LuckyWheelView", panel + "CollectBtn"));
  // Collected and switched back: the spin button again, one ticket fewer.
  const nlohmann::json collected = WaitView(
      "LuckyWheelView", mark, 20, [&](const nlohmann::json& v) { return v["buttons"].contains(spin); });
  ASSERT_FALSE(collected.is_null()) << ReadFile(m_out);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // a cash credit may still be on its way
  const long long wheelCents = CustomCents() - cents;
  Shot("minigames_07_wheel_collected");
  mark = Mark();
  EXPECT_TRUE(ClickUntilClosed(window, "LuckyWheelView", "TopBar/BackBtn"));

  // The rewards hub from the main screen's reward button, once the jackpot stage is over: free dollars
  // for a rewarded video, credited by the service.
  const int videoBill = nlohmann::json::parse(
      ReadFile(fs::path(PUSHER_TEST_SOURCE_DIR) / "assets/data/GlobalCfg.json"))[0]["video_bill"];
  // What the stage held back (a level-up) comes up when it ends: the player answers it.
  ASSERT_TRUE(WaitFor(
      [&] {
        AnswerPopups(window);
        return !WaitView("GameView", mark, 1, [](const nlohmann::json& v) {
                  return v["buttons"].contains("Panel/right/btn_reward");
                }).is_null();
      },
      120))
      << ReadFile(m_out);
  ASSERT_FALSE(ClickUntilOpen(window, "GameView", "Panel/right/btn_reward", "RewardDialogView").is_null());
  Shot("minigames_08_rewards_hub");
  cents = CustomCents();
  mark = Mark();
  // The video's countdown never sits still long enough to report; it is seen closing.
  ASSERT_TRUE(ClickButton(window, "RewardDialogView", "Panel/btn_dollars"));
  EXPECT_TRUE(WaitClosed("AdOverlayView", mark, 15)) << "the video plays to its end";
  std::this_thread::sleep_for(std::chrono::seconds(3));  // the credit and its flight
  const long long hubCents = CustomCents() - cents;
  Shot("minigames_09_rewards_hub_dollars");
  EXPECT_TRUE(ClickUntilClosed(window, "RewardDialogView", "Panel/Title/btn_close"));
  const nlohmann::json fresh = Quit();
  ASSERT_TRUE(fresh.contains("minigames")) << fresh.dump();
  const nlohmann::json& games = fresh["minigames"];
  EXPECT_EQ(games["wheel"]["plays"], 1);
  EXPECT_EQ(games["tickets"]["wheel"].get<int>(),
            wheelTickets - 1 + games["tickets_won_on_table"]["wheel"].get<int>());
  ExpectPaidOnce(games["wheel"], wheelPrize, wheelCents, "wheel");
  ExpectPaidOnce(games["hub"], videoBill, hubCents, "hub");
  // The dollars flew from the hub to the main screen's counter (and a coin prize of the wheel to its own).
  EXPECT_GE(games["flights"].get<int>(), games["wheel"]["coins"].get<int>() > 0 ? 2 : 1);
  EXPECT_EQ(games["hub"]["cash"], videoBill);
  EXPECT_EQ(games["translate"]["granted"], nlohmann::json::array({19001})) << games.dump();
  EXPECT_EQ(games["jackpot_all_enter_times"], 1);
  EXPECT_FALSE(games["free_translate"].get<bool>()) << "one card flip a day";
  EXPECT_EQ(fresh["coins"].get<long long>(),
            fresh["coins_at_entry"].get<long long>() - fresh["coins_spent"].get<long long>() +
                fresh["coins_credited"].get<long long>() + fresh["coins_regenerated"].get<long long>())
      << fresh.dump();

  // ---- the bot's player at level 8: the slot machine and the scratch cards ----
  const nlohmann::json bot = BotSummary(seedOut, 240);
  ASSERT_TRUE(bot.is_object()) << ReadFile(seedOut);
  ASSERT_GE(bot["level"].get<int>(), 8) << "the bot's run opens every mini-game";
  fs::rename(m_dir / "data", m_dir / "fresh");
  fs::rename(seeded, m_dir / "data");
  StartGame(port, "seeded");
  const std::string window2 = Window();
  ASSERT_FALSE(window2.empty()) << ReadFile(m_out);
  DailyChain(window2, false);
  std::this_thread::sleep_for(std::chrono::seconds(1));

  // The ticket games' shots, numbered on from the fresh player's.
  int shots = 10;
  const auto shot = [&](const std::string& name) {
    Shot("minigames_" + std::to_string(++shots) + "_" + name);
  };
  SlotPlay slot;
  ASSERT_NO_FATAL_FAILURE(PlaySlot(window2, menu["Panel/bottom/btn_slot"], slot, shot));
  ScratchPlay scratch;
  ASSERT_NO_FATAL_FAILURE(PlayScratch(window2, menu["Panel/bottom/btn_scratch"], scratch, shot));
  const nlohmann::json played = Quit();
  ASSERT_TRUE(played.contains("minigames")) << played.dump();
  const nlohmann::json& after = played["minigames"];

  ExpectSlotPaid(after, slot);
  ExpectScratchPaid(after, scratch);
  EXPECT_EQ(played["coins"].get<long long>(),
            played["coins_at_entry"].get<long long>() - played["coins_spent"].get<long long>() +
                played["coins_credited"].get<long long>() + played["coins_regenerated"].get<long long>())
      << played.dump();
}

}  // namespace
