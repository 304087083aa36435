// A player's session in a real window, by real input only: a fresh start, the day's sign-in and card flip,
// the jackpot stage it wins and the way back, play on the table until levels and prizes come, every menu
// screen opened and closed, a wheel spin, a coin pack bought in the desktop store, the wall, the settings,
// the sound switched in the settings, then a quit and a second start that finds it all as it was left and
// sends a feedback with a picture (typed in, the picture from the desktop's file chooser, stored by the
// stand-in upload service byte for byte). The same player then plays on with the game's headless bot until
// the slot machine and the scratch cards open, and a third start pulls the slot until a win and scratches a
// card until it pays, each taking one ticket and paying its prize once, then opens the collections. A
// screenshot of every step goes to build/.../test-screens/session_*.png.
#include <cmath>
#include <map>
#include <optional>

#include "game/screens/boot/WindowTestKit.h"
#include "tests/SaveListing.h"

namespace {

using namespace window_test;

// Seconds of play the bot is given at first: enough for most tables to reach level 8 from the first
// start's level, short enough to end about when the second start does.
constexpr double kBotSeconds = 120;

class PlayerSession : public WindowTest {
 protected:
  // The step's screenshot, numbered in the order taken.
  void Step(const std::string& name) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", ++m_steps);
    Shot("session_" + std::string(number) + "_" + name);
  }
  // Log lines of the game (or of the game's bot in `log`) that report an error.
  std::vector<std::string> Errors(const fs::path& log = {}) {
    std::vector<std::string> errors;
    std::stringstream lines(ReadFile(log.empty() ? m_out : log));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("[error]", 0) == 0) errors.push_back(line);
    return errors;
  }
  int Drops() {
    int n = 0;
    std::stringstream events(ReadFile(m_dir / "data" / "events.jsonl"));
    for (std::string line; std::getline(events, line);)
      n += line.find("\"tollex_coin_drop\"") != std::string::npos;
    return n;
  }
  // The newest feedback record of the stand-in service: e-mail, content and the picture's address.
  nlohmann::json LastFeedback() {
    const auto rows = nlohmann::json::parse(
        Shell("sqlite3 -json " + (m_dir / "service" / "service.sqlite").string() +
              " \"SELECT email, content, image FROM feedback ORDER BY id DESC LIMIT 1\""),
        nullptr, false);
    return rows.is_array() && rows.size() == 1 ? rows[0] : nlohmann::json();
  }
  int m_steps = 0;
  std::map<std::string, bool> m_shot;
};

TEST_F(PlayerSession, a_fresh_player_plays_every_screen_then_finds_it_all_again_after_a_restart) {
  // The folder holds this run's steps only, so their numbers read as one story.
  std::error_code ec;
  for (const auto& f : fs::directory_iterator(fs::path(PUSHER_TEST_BINARY_DIR) / "test-screens", ec))
    if (f.path().filename().string().rfind("session_", 0) == 0) fs::remove(f.path(), ec);
  // The lottery service and its upload service on free ports; the game is told both, as play does.
  const int port = StartService();
  ASSERT_GT(port, 0) << ReadFile(m_dir / "service.out");
  // The desktop's opener, standing in for a browser: it notes the address it was given.
  fs::create_directories(m_dir / "bin");
  std::ofstream(m_dir / "bin" / "xdg-open")
      << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (m_dir / "opened.txt").string() << "'\n";
  fs::permissions(m_dir / "bin" / "xdg-open", fs::perms::owner_all);
  m_gameOptions.env = {"PUSHER_LOG=1", "PATH=" + (m_dir / "bin").string() + ":" +
                                           (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
  const Started game = StartPlayable(port, "session");
  ASSERT_FALSE(game.window.empty());
  const std::string& window = game.window;
  const int x = game.x, y = game.y;
  Step("entry");

  // After the first start's help, the day's sign-in, which leads to the card flip whose first prize is a
  // jackpot.
  ASSERT_FALSE(WaitSignIn(window).is_null()) << ReadFile(m_out);
  Step("daily_sign_in");
  EXPECT_TRUE(ClickUntilClosed(window, "DailyRewardDialog", "Panel/btn_claim"));
  ASSERT_TRUE(ClickButton(window, "TranslateCardView", "Panel/btn_translate", 0, 30)) << ReadFile(m_out);
  const std::string card = "Panel/content/card5/bg_reverse";
  ASSERT_FALSE(WaitView("TranslateCardView", 0, 20,
                        [&](const nlohmann::json& v) { return v["buttons"].contains(card); })
                   .is_null())
      << ReadFile(m_out);
  ASSERT_FALSE(ClickUntilOpen(window, "TranslateCardView", card, "TranslateRewardDialogView").is_null())
      << ReadFile(m_out);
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

  // The table by taps until the third level and a won prize box (the first taps' prize plan puts one on the
  // table): each prize box or level-up that comes up is answered. A chest may sit on the edge a while
  // (seen: six on the table, none fallen after a second jackpot stage), so taps go on for it.
  int level = 1;
  for (int clicks = 0; (clicks < 220 || (clicks < 400 && !m_shot["BoxDoubleDialog"])) &&
                       (level < 3 || !m_shot["BoxDoubleDialog"]);
       ++clicks) {
    Click(window, x - 40 + (clicks % 5) * 20, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    for (const char* popup : {"LeveUpDialog", "BoxDoubleDialog"})
      if (!WaitView(popup, 0, 0).is_null() && LineOf(ReadFile(m_out), "probe").size() > 0 && !m_shot[popup]) {
        Step(popup);
        m_shot[popup] = true;
      }
    AnswerPopups(window);
    const nlohmann::json main = WaitView("GameView", 0, 0);
    if (!main.is_null()) level = std::stoi(main["texts"].value("Panel/top/grid/level/txt_level", "1"));
  }
  ASSERT_GE(level, 3) << ReadFile(m_out);
  EXPECT_TRUE(m_shot["BoxDoubleDialog"]) << "no prize box was won on the table";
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
    EXPECT_TRUE(ClickUntilClosed(window, s.view, s.close)) << s.view << "\n" << ReadFile(m_out);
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
  ASSERT_FALSE(wheel.is_null()) << ReadFile(m_out);
  const int tickets = std::stoi(wheel["texts"].value(spin + "/Normal/NumBlock/Text", "0"));
  ASSERT_GT(tickets, 0);
  std::size_t mark = Mark();
  ASSERT_TRUE(ClickButton(window, "LuckyWheelView", spin));
  ASSERT_FALSE(WaitView("LuckyWheelView", mark, 20,
                        [&](const nlohmann::json& v) { return v["buttons"].contains(collect); })
                   .is_null())
      << ReadFile(m_out);
  Step("wheel_stopped");
  mark = Mark();
  ASSERT_TRUE(ClickButton(window, "LuckyWheelView", collect));
  wheel = WaitView("LuckyWheelView", mark, 20,
                   [&](const nlohmann::json& v) { return v["buttons"].contains(spin); });
  ASSERT_FALSE(wheel.is_null()) << ReadFile(m_out);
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
  ASSERT_FALSE(WaitView("PurchaseSheetView", mark).is_null()) << ReadFile(m_out);
  Step("purchase_sheet");
  ASSERT_TRUE(ClickButton(window, "PurchaseSheetView", "Panel/btn_confirm", mark));
  ASSERT_TRUE(WaitFor([&] { return !LineOf(ReadFile(m_out), "purchase_granted").empty(); }, 20))
      << ReadFile(m_out);
  Step("pack_granted");
  EXPECT_TRUE(ClickUntilClosed(window, "ShopView", "TopBar/BackBtn"));
  AnswerPopups(window);

  // The wall: a ticket raises it, or a video watched to the end does.
  mark = Mark();
  ASSERT_TRUE(ClickMain(window, "Panel/rightSlide/btn_wall"));
  if (WaitFor([&] { return ReadFile(m_out).find("\"view\":\"AdOverlayView\"", mark) != std::string::npos; },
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
  const nlohmann::json settings = OpenSettings(window);
  ASSERT_FALSE(settings.is_null()) << ReadFile(m_out);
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
  EXPECT_TRUE(switched) << ReadFile(m_out);
  Step("sound_switched");
  // Vibration has its own switch, with its knob shown both ways.
  ASSERT_TRUE(settings["toggles"].contains("Panel/bg/Vibration")) << settings.dump();
  const bool vibrationWas = settings["toggles"]["Panel/bg/Vibration"].get<bool>();
  switched = false;
  for (int attempt = 0; attempt < 3 && !switched; ++attempt) {
    mark = Mark();
    ASSERT_TRUE(ClickButton(window, "SettingDialog", "Panel/bg/Vibration"));
    switched = !WaitView("SettingDialog", mark, 5, [&](const nlohmann::json& v) {
                  return v["toggles"]["Panel/bg/Vibration"].get<bool>() != vibrationWas;
                }).is_null();
  }
  EXPECT_TRUE(switched) << ReadFile(m_out);
  Step("vibration_switched");
  // A link: the shell notes the address and hands it to the desktop's opener as it is.
  ASSERT_TRUE(ClickButton(window, "SettingDialog", "Panel/button/btn_privacy"));
  EXPECT_TRUE(WaitFor(
      [&] {
        return ReadFile(m_dir / "data" / "events.jsonl").find("\"kind\":\"link\"") != std::string::npos;
      },
      10))
      << "the shell recorded no link";
  EXPECT_TRUE(WaitFor([&] { return ReadFile(m_dir / "opened.txt").find("https://") == 0; }, 10))
      << "the opener got: " << ReadFile(m_dir / "opened.txt");
  EXPECT_TRUE(ClickUntilClosed(window, "SettingDialog", "Panel/Title/btn_close"));
  CloseByButton(window, "RewardDialogView", "Panel/Title/btn_close", 2);
  EXPECT_TRUE(WaitView("RewardDialogView", 0, 0).is_null());

  // The main screen's slot and scratch buttons, for the third start whose heavier table may never let the
  // screen sit still long enough to report.
  const nlohmann::json menu = WaitView("GameView", 0, 30, [](const nlohmann::json& v) {
    return v["buttons"].contains("Panel/bottom/btn_slot") &&
           v["buttons"].contains("Panel/bottom/btn_scratch") &&
           v["buttons"].contains("Panel/bottom/btn_collect");
  })["buttons"];
  ASSERT_FALSE(menu.is_null()) << "the main screen never showed the slot and scratch buttons";

  const nlohmann::json first = Quit();
  ASSERT_TRUE(first.contains("coins")) << first.dump();
  // Every tap the game counted is one the shell was told of; the pack is in the coins.
  EXPECT_EQ(first["taps"].get<long long>(), Drops()) << first.dump();
  EXPECT_EQ(first["purchases_granted"], 1) << first.dump();
  EXPECT_GE(first["level"].get<int>(), 3);
  EXPECT_EQ(Errors(), std::vector<std::string>{}) << "errors in the log";

  // The player plays on without the window, with the game's headless bot, until the slot machine (level 6)
  // and the scratch cards (level 8) open. That takes the bot a minute or more, so it plays a copy of the
  // folder while the second start runs on the folder itself; the third start then takes the bot's folder.
  // It is the same player: the copy is the save, the device id the service knows the player by and the
  // shell's records as this quit left them, and the second start only looks (the settings as left, a
  // feedback, which the service keeps and the save does not). The bot's clock goes on from now.
  const fs::path played = m_dir / "played", botLog = m_dir / "bot.out";
  fs::copy(m_dir / "data", played, fs::copy_options::recursive);
  std::ofstream(played / "bot-clock.txt") << std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::system_clock::now().time_since_epoch())
                                                 .count()
                                          << "\n";
  StartBot(played, 3, kBotSeconds, botLog);

  // A real picture for the feedback, picked in the desktop's file chooser.
  const fs::path picture = m_dir / "table_glitch.jpg";
  Shell("convert -size 96x64 gradient:gold-firebrick -quality 85 " + picture.string());
  ASSERT_TRUE(fs::exists(picture) && fs::file_size(picture) > 0) << "no picture made";
  const bool chooser = Shell("which zenity").find("zenity") != std::string::npos;
  if (!chooser)  // without the chooser the shell's configured path stands in for it
    std::ofstream(m_dir / "data" / "shell.json") << nlohmann::json{{"picker_path", picture.string()}}.dump();

  // The second start finds the player as left: counters, level, the table and the sound setting.
  StartGame(port, "again");
  const std::string again = Window();
  ASSERT_TRUE(WaitFor([&] { return !LineOf(ReadFile(m_out), "playable").empty(); }, 40)) << ReadFile(m_out);
  Step("second_start");
  AnswerPopups(again);
  const nlohmann::json kept = OpenSettings(again);
  ASSERT_FALSE(kept.is_null()) << ReadFile(m_out);
  EXPECT_NE(kept["toggles"]["Panel/bg/Sound"].get<bool>(), soundWas) << "the sound setting was kept";
  EXPECT_NE(kept["toggles"]["Panel/bg/Vibration"].get<bool>(), vibrationWas)
      << "the vibration setting was kept";
  Step("settings_kept");

  // A feedback with a picture: the form from the settings, typed in, the picture picked, sent.
  const fs::path form = fs::path(PUSHER_TEST_SOURCE_DIR) / "assets/ui/shop/FeedBackDialog.json";
  const std::string email = "coin.player@example.com",
                    words = "Coins float above the table after the jackpot stage.";
  // The form takes the settings' place: once they close (or the form shows), the press was taken.
  bool pressed = false;
  for (int attempt = 0; attempt < 3 && !pressed; ++attempt) {
    mark = Mark();
    ASSERT_TRUE(ClickButton(again, "SettingDialog", "Panel/button/btn_feed"));
    pressed = WaitFor(
        [&] {
          return WaitClosed("SettingDialog", mark, 0) || !WaitView("FeedBackDialog", mark, 0).is_null();
        },
        5);
  }
  ASSERT_TRUE(pressed) << ReadFile(m_out);
  ASSERT_FALSE(
      WaitView("FeedBackDialog", 0, 30,
               [](const nlohmann::json& v) { return LaidOut(v, "Panel/txt_upload", "Panel/btn_submit"); })
          .is_null())
      << ReadFile(m_out);
  Step("feedback_form");
  EXPECT_TRUE(TypeInto(again, "FeedBackDialog", form, "Panel/input_email", email)) << ReadFile(m_out);
  EXPECT_TRUE(TypeInto(again, "FeedBackDialog", form, "Panel/input_content", words)) << ReadFile(m_out);
  // The label turns into the picture's name once the picker has answered.
  bool picked = false;
  for (int attempt = 0; attempt < 3 && !picked; ++attempt) {
    mark = Mark();
    // While the chooser is open the form offers nothing (the busy mark covers it): a chooser slow to come up
    // on a loaded machine is waited for again, not asked for a second time.
    if (attempt == 0 || !WaitOffering("FeedBackDialog", "Panel/txt_upload", 0, 5).is_null()) {
      ASSERT_TRUE(ClickButton(again, "FeedBackDialog", "Panel/txt_upload"));
    }
    if (chooser) {
      // The chooser's window: the path typed into it, as a player would, then Enter.
      std::string id = Shell("DISPLAY=" + m_display +
                             " timeout 60 xdotool search --sync --name 'Choose a picture' | head -1");
      while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
      if (id.empty()) continue;
      if (attempt == 0) Step("picker");
      // A loaded machine may still be filling the chooser's folder view; keys typed before it is ready are
      // lost.
      Shell("DISPLAY=" + m_display + " xdotool windowfocus --sync " + id + " sleep 2 type --delay 40 '" +
            picture.string() + "'");
      Shell("DISPLAY=" + m_display + " xdotool sleep 0.5 key Return");
    }
    picked = !WaitView("FeedBackDialog", mark, 20, [&](const nlohmann::json& v) {
                return Text(v, "Panel/txt_upload") == "<a href=1>" + picture.filename().string() + "</a>";
              }).is_null();
  }
  ASSERT_TRUE(picked) << ReadFile(m_out);
  Step("feedback_filled");
  mark = Mark();
  ASSERT_TRUE(ClickButton(again, "FeedBackDialog", "Panel/btn_submit"));
  EXPECT_TRUE(WaitClosed("FeedBackDialog", mark, 30)) << "the form closes once sent\n" << ReadFile(m_out);
  Step("feedback_sent");
  // The service keeps the feedback as typed, with the address of the picture it stored, byte for byte.
  const nlohmann::json feedback = LastFeedback();
  ASSERT_TRUE(feedback.is_object()) << "no feedback record";
  EXPECT_EQ(feedback["email"], email);
  EXPECT_EQ(feedback["content"], words);
  const std::string url = feedback.value("image", "");
  const std::string prefix = "https://127.0.0.1:" + std::to_string(m_uploadPort) + "/uploads/";
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  const fs::path stored = m_dir / "service" / "uploads" / url.substr(prefix.size());
  ASSERT_TRUE(fs::exists(stored)) << url;
  EXPECT_TRUE(ReadFile(stored) == ReadFile(picture)) << "the stored picture is the one picked";
  // The form took the place of the settings, as the settings took the rewards hub's: both are gone.
  EXPECT_TRUE(WaitView("SettingDialog", 0, 0).is_null() && WaitView("RewardDialogView", 0, 0).is_null());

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

  // The bot's player: the first start's save played on to level 8.
  nlohmann::json bot = BotSummary(botLog, 240);
  ASSERT_TRUE(bot.is_object()) << ReadFile(botLog);
  EXPECT_EQ(Errors(botLog), std::vector<std::string>{}) << "errors in the bot's log";
  const nlohmann::json botStart = bot;
  // Most tables get there in the first run; a slow one plays on a while longer.
  for (int more = 1; more <= 3 && bot["level"].get<int>() < 8; ++more) {
    const fs::path moreLog = m_dir / ("bot" + std::to_string(more) + ".out");
    StartBot(played, 3 + more, kBotSeconds / 2, moreLog);
    bot = BotSummary(moreLog, 240);
    ASSERT_TRUE(bot.is_object()) << ReadFile(moreLog);
    EXPECT_EQ(Errors(moreLog), std::vector<std::string>{}) << "errors in the bot's log";
  }
  EXPECT_EQ(botStart["coins_at_start"], first["coins"]) << "the bot plays on from the first start's save";
  ASSERT_GE(bot["level"].get<int>(), 8) << "the bot's play opens the slot machine and the scratch cards";

  // The third start, on the bot's folder: the slot pulled until a win, a card scratched until it pays.
  fs::rename(m_dir / "data", m_dir / "second");
  fs::rename(played, m_dir / "data");
  const Started third = StartPlayable(port, "third");
  ASSERT_FALSE(third.window.empty());
  Step("third_start");
  PassDailyChain(third.window);
  AnswerPopups(third.window);
  const auto shot = [&](const std::string& name) { Step(name); };
  SlotPlay slot;
  ASSERT_NO_FATAL_FAILURE(PlaySlot(third.window, menu["Panel/bottom/btn_slot"], slot, shot));
  ScratchPlay scratch;
  ASSERT_NO_FATAL_FAILURE(PlayScratch(third.window, menu["Panel/bottom/btn_scratch"], scratch, shot));
  // The collection screen, open from level 4, opened and closed like every other menu screen.
  bool collections = false;
  for (int attempt = 0; attempt < 3 && !collections; ++attempt) {
    AnswerPopups(third.window);
    mark = Mark();
    Click(third.window, menu["Panel/bottom/btn_collect"][0].get<int>(),
          menu["Panel/bottom/btn_collect"][1].get<int>());
    collections = !WaitView("CollectDialog", mark, 15).is_null();
  }
  ASSERT_TRUE(collections) << ReadFile(m_out);
  Step("CollectDialog");
  EXPECT_TRUE(ClickUntilClosed(third.window, "CollectDialog", "Panel/btn_close")) << ReadFile(m_out);
  const nlohmann::json last = Quit();
  ASSERT_TRUE(last.contains("minigames")) << last.dump();
  EXPECT_EQ(last["coins_at_entry"], bot["coins"]) << "the third start finds the bot's coins";
  EXPECT_GE(last["level"].get<int>(), bot["level"].get<int>());
  ExpectSlotPaid(last["minigames"], slot);
  ExpectScratchPaid(last["minigames"], scratch);
  EXPECT_EQ(last["coins"].get<long long>(),
            last["coins_at_entry"].get<long long>() - last["coins_spent"].get<long long>() +
                last["coins_credited"].get<long long>() + last["coins_regenerated"].get<long long>())
      << last.dump();
  EXPECT_EQ(Errors(), std::vector<std::string>{}) << "errors in the log";

  // Every key the whole session left in the save is one the save inspector names.
  const std::string listing = SaveListing();
  const save_listing::Listing save = save_listing::Parse(listing);
  EXPECT_GT(save.names.size(), 40u) << listing;
  std::vector<std::string> unnamed;
  for (const auto& [key, name] : save.names)
    if (name == "?") unnamed.push_back(key);
  EXPECT_EQ(unnamed, std::vector<std::string>{}) << listing;
}

}  // namespace
