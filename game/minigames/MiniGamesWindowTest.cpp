// The mini-games in the real window, by real clicks and drags from the main screen: the daily chain's card
// flip, a wheel spin, a slot pull and a scratch card scratched until it pays. Each ticket game takes one
// ticket and pays exactly the prize it shows: coins and goods by the game's quit summary, cash by the
// stand-in service's own records. A fresh player's level opens only the wheel; the slot machine and the
// scratch cards are played on a second folder that the headless bot has played up to level 8.
#include <regex>

#include "game/screens/boot/WindowTestKit.h"

namespace {

using namespace window_test;

class MiniGamesWindow : public WindowTest {
 protected:
  void TearDown() override {
    if (!dir.empty() && fs::exists(dir / "seed.pid"))
      std::system(("kill $(cat " + (dir / "seed.pid").string() + ") 2>/dev/null").c_str());
    WindowTest::TearDown();
  }
  // Clicks `button` of `view` until `next` opens (a press during an animation is ignored by design).
  // Cash the service has credited to players through custom adds (the mini-games' and the sign-in's), in
  // cents; the table's bills go through lotteries and are not counted.
  long long CustomCents() {
    const std::string out =
        Shell("sqlite3 " + (dir / "service" / "service.sqlite").string() +
              " \"SELECT COALESCE(SUM(amount_cents), 0) FROM plays WHERE kind = 'custom'\"");
    return out.empty() ? -1 : std::stoll(out);
  }
  // The last report of `view` after `since` once `path`'s text has held still for `quiet` seconds.
  nlohmann::json Quiet(const std::string& view, std::size_t since, const std::string& path, double quiet,
                       double seconds) {
    nlohmann::json last;
    std::string text;
    auto still = std::chrono::steady_clock::now();
    WaitFor(
        [&] {
          const nlohmann::json now = WaitView(view, since, 0);
          if (!now.is_null() && (last.is_null() || Text(now, path) != text)) {
            last = now;
            text = Text(now, path);
            still = std::chrono::steady_clock::now();
          }
          return !last.is_null() &&
                 std::chrono::steady_clock::now() - still > std::chrono::duration<double>(quiet);
        },
        seconds);
    return last;
  }
  static std::string Text(const nlohmann::json& view, const std::string& path) {
    return view.is_null() ? "" : view["texts"].value(path, "");
  }
  // The prize of one ticket game, as the summary's ledger shows it: exactly one payout kind, of `amount`.
  void ExpectPaidOnce(const nlohmann::json& ledger, int amount, long long cents, const std::string& game) {
    SCOPED_TRACE(game + " " + ledger.dump());
    ASSERT_TRUE(ledger.is_object());
    const long long coins = ledger["coins"], cash = ledger["cash"];
    const auto queued = ledger["queued"].get<std::vector<int>>();
    EXPECT_EQ((coins > 0) + (cash > 0) + !queued.empty(), 1) << "one prize, of one kind";
    if (coins > 0) {
      EXPECT_EQ(coins, amount);
    }
    // Cash only counts once the service has it: its records moved by exactly the prize.
    EXPECT_EQ(cents, cash * 100);
    if (cash > 0) {
      EXPECT_EQ(cash, amount);
    }
    if (!queued.empty()) {
      EXPECT_EQ(static_cast<int>(queued.size()), amount);
      EXPECT_EQ(std::count(queued.begin(), queued.end(), queued[0]), amount) << "one goods kind";
      // Goods reach the table when the screen closes, all of them, once.
      EXPECT_EQ(ledger["dropped"].get<std::vector<int>>(), queued);
    }
  }
  // The daily chain at entry: claim today's sign-in, then either play the card flip or pass it.
  void DailyChain(const std::string& window, bool play) {
    ASSERT_FALSE(WaitView("DailyRewardDialog", 0, 60).is_null()) << ReadFile(out);
    Shot(play ? "01_daily_sign_in" : "10_seeded_sign_in");
    EXPECT_TRUE(ClickUntilClosed(window, "DailyRewardDialog", "Panel/btn_claim"));
    // The sign-in closes into the card flip offer.
    ASSERT_TRUE(
        ClickButton(window, "TranslateCardView", play ? "Panel/btn_translate" : "Panel/btn_close", 0, 30))
        << ReadFile(out);
  }
};

TEST_F(MiniGamesWindow, card_flip_wheel_slot_and_scratch_each_pay_exactly_their_prize) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  // The second folder's player, played by the headless bot meanwhile (seeded, so it ends the same way).
  const fs::path seeded = dir / "seeded", seedOut = dir / "seed.out";
  std::system(("cd " + std::string(PUSHER_TEST_SOURCE_DIR) + " && " + bin.string() +
               "/pusher-game --headless --assets assets --data-dir " + seeded.string() +
               " --seed 3 --bot 8 --seconds 200 > " + seedOut.string() + " 2>&1 & echo $! > " +
               (dir / "seed.pid").string())
                  .c_str());

  // ---- a fresh player: the card flip of the daily chain, then the wheel ----
  StartGame(port, "fresh");
  const std::string window = Window();
  ASSERT_FALSE(window.empty()) << ReadFile(out);
  DailyChain(window, true);
  const nlohmann::json shuffled = WaitView("TranslateCardView", 0, 20, [](const nlohmann::json& v) {
    return v["buttons"].contains("Panel/content/card5/bg_reverse");
  });
  ASSERT_FALSE(shuffled.is_null()) << "the cards face down, ready for a pick";
  Shot("minigames_02_card_flip_shuffled");
  const nlohmann::json prize = ClickUntilOpen(window, "TranslateCardView", "Panel/content/card5/bg_reverse",
                                              "TranslateRewardDialogView");
  ASSERT_FALSE(prize.is_null()) << ReadFile(out);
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
  ASSERT_FALSE(main.is_null()) << ReadFile(out);
  const nlohmann::json menu = main["buttons"];

  ASSERT_TRUE(ClickButton(window, "GameView", "Panel/bottom/btn_wheel"));
  const std::string spin = "btn_turntable/btn_spin/img_btn_spin";
  const nlohmann::json wheel =
      WaitView("LuckyWheelView", 0, 20, [&](const nlohmann::json& v) { return v["buttons"].contains(spin); });
  ASSERT_FALSE(wheel.is_null()) << "the wheel opens at the fresh player's level 2: " << ReadFile(out);
  const int wheelTickets = std::stoi(Text(wheel, spin + "/Normal/NumBlock/Text"));
  ASSERT_GT(wheelTickets, 0) << "a new player holds tickets";
  Shot("minigames_05_wheel");
  long long cents = CustomCents();
  std::size_t mark = Mark();
  ASSERT_TRUE(ClickButton(window, "LuckyWheelView", spin));
  const std::string panel = "btn_turntable/btn_collet_double/img_btn_collet/";
  const nlohmann::json stopped = WaitView("LuckyWheelView", mark, 20, [&](const nlohmann::json& v) {
    return v["buttons"].contains(panel + "CollectBtn");
  });
  ASSERT_FALSE(stopped.is_null()) << ReadFile(out);
  const int wheelPrize = std::stoi(Text(stopped, panel + "NumBlock/Text"));
  Shot("minigames_06_wheel_prize");
  mark = Mark();
  ASSERT_TRUE(ClickButton(window, "LuckyWheelView", panel + "CollectBtn"));
  // Collected and switched back: the spin button again, one ticket fewer.
  const nlohmann::json collected = WaitView(
      "LuckyWheelView", mark, 20, [&](const nlohmann::json& v) { return v["buttons"].contains(spin); });
  ASSERT_FALSE(collected.is_null()) << ReadFile(out);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // a cash credit may still be on its way
  const long long wheelCents = CustomCents() - cents;
  Shot("minigames_07_wheel_collected");
  mark = Mark();
  EXPECT_TRUE(ClickUntilClosed(window, "LuckyWheelView", "TopBar/BackBtn"));

  // The rewards hub from the main screen's reward button, once the jackpot stage is over: free dollars
  // for a rewarded video, credited by the service.
  const int videoBill = nlohmann::json::parse(
      ReadFile(fs::path(PUSHER_TEST_SOURCE_DIR) / "assets/data/GlobalCfg.json"))[0]["video_bill"];
  ASSERT_FALSE(
      WaitView("GameView", mark, 120,
               [](const nlohmann::json& v) { return v["buttons"].contains("Panel/right/btn_reward"); })
          .is_null())
      << ReadFile(out);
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
  ASSERT_TRUE(WaitFor([&] { return ReadFile(seedOut).find("\"level\"") != std::string::npos; }, 150))
      << ReadFile(seedOut);
  const auto bot = nlohmann::json::parse(ReadFile(seedOut), nullptr, false);
  ASSERT_TRUE(bot.is_object()) << ReadFile(seedOut);
  ASSERT_GE(bot["level"].get<int>(), 8) << "the bot's run opens every mini-game";
  fs::rename(dir / "data", dir / "fresh");
  fs::rename(seeded, dir / "data");
  StartGame(port, "seeded");
  const std::string window2 = Window();
  ASSERT_FALSE(window2.empty()) << ReadFile(out);
  DailyChain(window2, false);
  std::this_thread::sleep_for(std::chrono::seconds(1));

  Click(window2, menu["Panel/bottom/btn_slot"][0].get<int>(), menu["Panel/bottom/btn_slot"][1].get<int>());
  const nlohmann::json slot = WaitView("SlotView", 0, 20, [](const nlohmann::json& v) {
    return v["buttons"].contains("bg_machine/btn_spin");
  });
  ASSERT_FALSE(slot.is_null()) << ReadFile(out);
  std::smatch left;
  const std::string face = Text(slot, "bg_machine/btn_spin/state2/Text");
  ASSERT_TRUE(std::regex_search(face, left, std::regex("([0-9]+)"))) << face;
  const int slotTickets = std::stoi(left[1]);
  Shot("minigames_11_slot");
  // Pulls until a win (a loss is a fair outcome and pays nothing), at most one pull a ticket.
  cents = CustomCents();
  std::string slotText;
  // A press while the reels still turn is ignored by the machine, so presses are not pulls: the ledger
  // counts the pulls. No press is made without a ticket (that would ask for a video).
  for (int press = 0; slotText.empty() && press < slotTickets + 3; ++press) {
    const nlohmann::json now = WaitView("SlotView", 0, 5);
    ASSERT_FALSE(now.is_null()) << ReadFile(out);
    if (Text(now, "bg_machine/btn_spin/state2/Text").empty()) break;
    mark = Mark();
    ASSERT_TRUE(ClickButton(window2, "SlotView", "bg_machine/btn_spin"));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const nlohmann::json pulled = Quiet("SlotView", mark, "bg_machine/bg_reward/Text", 5, 30);
    if (!pulled.is_null()) slotText = Text(pulled, "bg_machine/bg_reward/Text");
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the payout follows the name by a second
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the flight or the prize dialog
  const long long slotCents = CustomCents() - cents;
  Shot("minigames_12_slot_prize");
  EXPECT_TRUE(ClickUntilClosed(window2, "SlotView", "TopBar/BackBtn"));

  Click(window2, menu["Panel/bottom/btn_scratch"][0].get<int>(),
        menu["Panel/bottom/btn_scratch"][1].get<int>());
  const nlohmann::json card = WaitView("ScratchCardView", 0, 20);
  ASSERT_FALSE(card.is_null()) << ReadFile(out);
  const int scratchTickets = std::stoi(Text(card, "lb_num"));
  std::vector<std::string> cells;
  for (int i = 0; i < 9; ++i) cells.push_back(Text(card, "GridBlock/Grid/cell" + std::to_string(i) + "/num"));
  Shot("minigames_13_scratch_card");
  cents = CustomCents();
  // One finger stroke across the middle of the foil: it touches the locked card (a ticket), then erases
  // a band through the whole flag, which opens the card.
  Drag(window2, 130, 580, 590, 580, 16);
  Shot("minigames_14_scratch_scratched");
  std::this_thread::sleep_for(std::chrono::seconds(3));  // the flight or the goods dialog
  const long long scratchCents = CustomCents() - cents;
  Shot("minigames_15_scratch_paid");
  EXPECT_TRUE(ClickUntilClosed(window2, "ScratchCardView", "TopBar/BackBtn"));
  const nlohmann::json played = Quit();
  ASSERT_TRUE(played.contains("minigames")) << played.dump();
  const nlohmann::json& after = played["minigames"];

  ASSERT_TRUE(after.contains("slot")) << after.dump();
  const int pulls = after["slot"]["plays"];
  EXPECT_GE(pulls, 1);
  EXPECT_EQ(after["tickets"]["slot"].get<int>(),
            slotTickets - pulls + after["tickets_won_on_table"]["slot"].get<int>())
      << "one ticket a pull";
  // A loss pays nothing and names nothing; a win names its prize, whose count leads the name when above 1.
  const nlohmann::json& slotLedger = after.contains("slot") ? after["slot"] : nlohmann::json();
  if (slotText.empty()) {
    EXPECT_TRUE(slotLedger.is_null() ||
                (slotLedger["coins"] == 0 && slotLedger["cash"] == 0 && slotLedger["queued"].empty()))
        << slotLedger.dump();
    EXPECT_EQ(slotCents, 0);
  } else {
    std::smatch count;
    const int amount = std::regex_search(slotText, count, std::regex("^([0-9]+) ")) ? std::stoi(count[1]) : 1;
    ExpectPaidOnce(slotLedger, amount, slotCents, "slot");
  }

  ASSERT_TRUE(after.contains("scratch")) << "the card never paid: " << after.dump();
  EXPECT_EQ(after["scratch"]["plays"], 1);
  EXPECT_EQ(after["tickets"]["scratch"].get<int>(),
            scratchTickets - 1 + after["tickets_won_on_table"]["scratch"].get<int>());
  const nlohmann::json& scratch = after["scratch"];
  const long long scratchPaid = scratch["coins"].get<long long>() + scratch["cash"].get<long long>() +
                                static_cast<long long>(scratch["queued"].size());
  ExpectPaidOnce(scratch, static_cast<int>(scratchPaid), scratchCents, "scratch");
  // The prize paid is the one the card showed at least three times.
  EXPECT_GE(std::count(cells.begin(), cells.end(), "x" + std::to_string(scratchPaid)), 3)
      << nlohmann::json(cells).dump();
  EXPECT_EQ(played["coins"].get<long long>(),
            played["coins_at_entry"].get<long long>() - played["coins_spent"].get<long long>() +
                played["coins_credited"].get<long long>() + played["coins_regenerated"].get<long long>())
      << played.dump();
}

}  // namespace
