// The screens as a player meets them in the real window: the device language from the locale on the main
// screen's buttons, and the back key (Escape) leaving each screen the way its own close button does.
#include <set>

#include "game/screens/boot/WindowTestKit.h"

namespace {

using namespace window_test;

class ScreensWindow : public WindowTest {};

TEST_F(ScreensWindow, the_main_screen_speaks_the_locales_language) {
  struct Case {
    std::vector<std::string> env;
    const char* shop;
    const char* tasks;
  };
  // LC_ALL and LC_MESSAGES cleared so that LANG decides, as on a desktop set up in one language; a name
  // alone takes the variable out of the environment.
  const Case cases[] = {{{"LC_ALL=", "LC_MESSAGES=", "LANG=fr_FR.UTF-8"}, "Boutique", "Tâches"},
                        {{"LC_ALL=", "LC_MESSAGES=", "LANG=ja_JP.UTF-8"}, "ショップ", "タスク"},
                        {{"LC_ALL", "LC_MESSAGES", "LANG"}, "Shop", "Tasks"}};
  const int port = StartService();
  ASSERT_GT(port, 0);
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.back());
    fs::remove_all(m_dir / "data");
    m_gameOptions.env = c.env;
    StartGame(port, "lang" + std::to_string(run));
    const nlohmann::json main = WaitView("GameView", 0, 40, [](const nlohmann::json& v) {
      return v["texts"].contains("Panel/left/btn_shop/Text");
    });
    ASSERT_FALSE(main.is_null()) << ReadFile(m_out);
    EXPECT_EQ(Text(main, "Panel/left/btn_shop/Text"), c.shop);
    EXPECT_EQ(Text(main, "Panel/left/btn_task/Text"), c.tasks);
    Shot("lang_" + std::to_string(run++));
    Quit();
  }
}

// Walked in each language: every screen it opens shows resolved texts that fit.
class EscapeWindow : public ScreensWindow, public ::testing::WithParamInterface<const char*> {};

TEST_P(EscapeWindow, escape_closes_the_top_view_of_each_screen_and_the_table_asks_nothing) {
  m_gameOptions.env = {"LC_ALL=", "LC_MESSAGES=", std::string("LANG=") + GetParam()};
  const int port = StartService();
  ASSERT_GT(port, 0);
  const Started game = StartPlayable(port, "escape");
  ASSERT_FALSE(game.window.empty());
  PassDailyChain(game.window);
  // Escape until `view` reports closed (a key can fall on a frame of the pop-in, which is fair to ignore).
  const auto escape = [&](const std::string& view) {
    const std::size_t mark = Mark();
    for (int i = 0; i < 4 && !WaitClosed(view, mark, 0); ++i) {
      Key(game.window, "Escape");
      WaitClosed(view, mark, 3);
    }
    return WaitClosed(view, mark, 0);
  };
  struct Screen {
    const char* button;  // on the main screen
    const char* view;
  };
  for (const Screen& s :
       {Screen{"Panel/left/btn_shop", "ShopView"}, Screen{"Panel/right/btn_reward", "RewardDialogView"},
        Screen{"Panel/right/btn_boost", "ExchangeDialog"},
        Screen{"Panel/bottom/btn_wheel", "LuckyWheelView"}}) {
    SCOPED_TRACE(s.view);
    const std::size_t mark = Mark();
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
      ASSERT_TRUE(ClickMain(game.window, s.button));
      shown = !WaitView(s.view, mark, 10).is_null();
    }
    ASSERT_TRUE(shown) << ReadFile(m_out);
    Shot(std::string("escape_") + GetParam() + "_" + s.view);
    EXPECT_TRUE(escape(s.view));
    // Leaving the shop may offer the subscription once: the back key answers that too.
    if (!WaitView("PromotionDialog", mark, 2).is_null()) {
      EXPECT_TRUE(escape("PromotionDialog"));
    }
  }
  // A dialog over a dialog: the top one goes first.
  const std::size_t mark = Mark();
  ASSERT_TRUE(ClickMain(game.window, "Panel/right/btn_reward"));
  ASSERT_TRUE(ClickButton(game.window, "RewardDialogView", "Panel/Title/btn_setting", mark));
  ASSERT_FALSE(WaitView("SettingDialog", mark, 10).is_null());
  // The help, reachable from the settings, lies on the layer above them.
  ASSERT_TRUE(ClickButton(game.window, "SettingDialog", "Panel/button/btn_help", mark));
  ASSERT_FALSE(WaitView("HelpDialog", mark, 10).is_null());
  Shot(std::string("escape_") + GetParam() + "_help_over_settings");
  EXPECT_TRUE(escape("HelpDialog"));
  EXPECT_FALSE(WaitView("SettingDialog", 0, 0).is_null()) << "the settings below stay";
  EXPECT_TRUE(escape("SettingDialog"));
  // On the bare table the key does nothing: no question, the main screen stays.
  AnswerPopups(game.window);
  const std::size_t before = Mark();
  Key(game.window, "Escape");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_FALSE(WaitView("GameView", 0, 0).is_null());
  EXPECT_FALSE(WaitClosed("GameView", before, 0));
  EXPECT_EQ(UnfitOrUnresolved({}, std::string(GetParam()).rfind("en", 0) == 0), std::vector<std::string>{});
  Quit();
}

INSTANTIATE_TEST_SUITE_P(Languages, EscapeWindow,
                         ::testing::Values("en_US.UTF-8", "fr_FR.UTF-8", "ja_JP.UTF-8"));

TEST_F(ScreensWindow, a_toast_leaves_nothing_behind_once_it_has_gone) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  const Started game = StartPlayable(port, "toast");
  ASSERT_FALSE(game.window.empty());
  PassDailyChain(game.window);
  // Over the rewards hub, which holds still (the table behind it moves): a locked shortcut says so.
  std::size_t mark = Mark();
  ASSERT_TRUE(ClickMain(game.window, "Panel/right/btn_reward"));
  const nlohmann::json hub = WaitView("RewardDialogView", mark, 10, [](const nlohmann::json& v) {
    return v["buttons"].contains("Panel/btn_task");
  });
  ASSERT_FALSE(hub.is_null()) << ReadFile(m_out);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const fs::path before = m_dir / "before.png", during = m_dir / "during.png", after = m_dir / "after.png";
  const auto grab = [&](const fs::path& file) {
    Shell("import -display " + m_display + " -window root " + file.string() + " 2>/dev/null");
  };
  grab(before);
  mark = Mark();
  Click(game.window, hub["buttons"]["Panel/btn_task"][0].get<int>(),
        hub["buttons"]["Panel/btn_task"][1].get<int>());
  const nlohmann::json toast = WaitView("PelloraToast", mark, 5);
  ASSERT_FALSE(toast.is_null()) << "no toast for the locked slot machine\n" << ReadFile(m_out);
  grab(during);
  Shot("toast_showing");
  // 2 s shown, 0.1 s shrinking, then two more seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(4300));
  grab(after);
  Shot("toast_gone");
  // The band where toasts show, inside the hub's still panel.
  const auto differing = [&](const fs::path& a, const fs::path& b) {
    const std::string crop = " -crop 560x100+80+790 +repage ";
    const std::string n = Shell("convert " + a.string() + crop + m_dir.string() + "/a.png && convert " +
                                b.string() + crop + m_dir.string() + "/b.png && compare -metric AE " +
                                m_dir.string() + "/a.png " + m_dir.string() + "/b.png null: 2>&1");
    return std::atoi(n.c_str());
  };
  EXPECT_GT(differing(before, during), 500) << "the toast did not show in the band";
  EXPECT_EQ(differing(before, after), 0) << "the toast left pixels behind";
  Quit();
}

TEST_F(ScreensWindow, a_drag_and_the_wheel_move_the_shop_down_to_its_last_section) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  const Started game = StartPlayable(port, "scroll");
  ASSERT_FALSE(game.window.empty());
  PassDailyChain(game.window);
  const std::string last = "ScrollView/Viewport/Content/Ultimate/Content/BuyBtn";
  const std::string first = "ScrollView/Viewport/Content/StartPack/Content/BuyBtn";
  const auto openShop = [&] {
    const std::size_t mark = Mark();
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!ClickMain(game.window, "Panel/left/btn_shop")) return nlohmann::json();
      const nlohmann::json shop = WaitView("ShopView", mark, 10, [&](const nlohmann::json& v) {
        return v["buttons"].contains("TopBar/BackBtn");
      });
      if (!shop.is_null()) return shop;
    }
    return nlohmann::json();
  };
  const auto leave = [&] {
    const std::size_t mark = Mark();
    ASSERT_TRUE(ClickUntilClosed(game.window, "ShopView", "TopBar/BackBtn"));
    if (!WaitView("PromotionDialog", mark, 2).is_null()) {
      EXPECT_TRUE(ClickUntilClosed(game.window, "PromotionDialog", "Panel/btn_close"));
    }
  };
  // A finger flick upwards: the list follows and runs on, then the last pack is on the screen.
  nlohmann::json shop = openShop();
  ASSERT_FALSE(shop.is_null()) << ReadFile(m_out);
  EXPECT_TRUE(shop["buttons"].contains(first));
  EXPECT_FALSE(shop["buttons"].contains(last)) << "the last section starts below the fold";
  std::size_t mark = Mark();
  for (int flick = 0;
       flick < 4 &&
       WaitView("ShopView", mark, 0, [&](const nlohmann::json& v) { return v["buttons"].contains(last); })
           .is_null();
       ++flick) {
    Drag(game.window, 360, 1000, 360, 400, 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  shop = WaitView("ShopView", mark, 5, [&](const nlohmann::json& v) { return v["buttons"].contains(last); });
  EXPECT_FALSE(shop.is_null()) << "a drag never brought the last section into view";
  Shot("scroll_dragged");
  leave();
  // The wheel, on a shop that opens at the top again.
  shop = openShop();
  ASSERT_FALSE(shop.is_null());
  mark = Mark();
  Shell("DISPLAY=" + m_display + " xdotool mousemove --window " + game.window +
        " 360 800 click --repeat 30 --delay 40 5");
  shop = WaitView("ShopView", mark, 8, [&](const nlohmann::json& v) { return v["buttons"].contains(last); });
  EXPECT_FALSE(shop.is_null()) << "the wheel never brought the last section into view";
  Shot("scroll_wheel");
  leave();
  Quit();
}

// A first start's dialogs one at a time in the entry's order (the how-to-play, the day's sign-in, the card
// flip), and the card flip's first prize, a jackpot, whose stage plays out on the table, every second of it.
TEST_F(ScreensWindow, a_jackpot_stage_won_at_the_first_start_runs_its_full_time_with_no_dialog_over_it) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  StartGame(port, "stage");
  const std::string window = Window();
  ASSERT_FALSE(window.empty()) << ReadFile(m_out);
  // Where `view` first reported open, and where it then closed (npos: never).
  const auto shown = [&](const std::string& view) {
    const std::string text = ReadFile(m_out);
    const std::size_t open = text.find("probe {\"view\":\"" + view + "\",\"buttons\"");
    const std::size_t closed = text.find("probe {\"view\":\"" + view + "\",\"closed\":true}", open);
    return std::make_pair(open, open == std::string::npos ? open : closed);
  };
  ASSERT_TRUE(CloseByButton(window, "HelpDialog", "Panel/btn_close", 60)) << ReadFile(m_out);
  ASSERT_FALSE(WaitView("DailyRewardDialog", 0, 60).is_null()) << ReadFile(m_out);
  ASSERT_TRUE(ClickUntilClosed(window, "DailyRewardDialog", "Panel/btn_claim"));
  ASSERT_TRUE(ClickButton(window, "TranslateCardView", "Panel/btn_translate", 0, 30)) << ReadFile(m_out);
  const auto help = shown("HelpDialog"), signIn = shown("DailyRewardDialog"),
             flip = shown("TranslateCardView");
  EXPECT_LT(help.second, signIn.first) << "the sign-in came before the help was answered";
  EXPECT_LT(signIn.second, flip.first) << "the card flip came before the sign-in was answered";
  ASSERT_FALSE(WaitView("TranslateCardView", 0, 30, [](const nlohmann::json& v) {
                 return v["buttons"].contains("Panel/content/card5/bg_reverse");
               }).is_null());
  ASSERT_FALSE(ClickUntilOpen(window, "TranslateCardView", "Panel/content/card5/bg_reverse",
                              "TranslateRewardDialogView")
                   .is_null())
      << ReadFile(m_out);
  const std::size_t mark = Mark();
  ASSERT_TRUE(ClickUntilClosed(window, "TranslateRewardDialogView", "Panel/bg_reward/btn_play"));

  // From the prize's close to the stage's end: the seconds the stage showed, and any view that opened.
  const std::string clock = "Panel/leftSlider/jackpot/lb_jackpot_time";
  const std::set<std::string> table = {"GameView", "MainView", "PelloraToast", "TranslateCardView",
                                       "TranslateRewardDialogView"};
  std::vector<int> seconds;
  std::set<std::string> over;
  bool ended = false;
  WaitFor(
      [&] {
        seconds.clear();
        over.clear();
        const std::string text = ReadFile(m_out);
        std::stringstream lines(text.substr(std::min(mark, text.size())));
        for (std::string line; std::getline(lines, line);) {
          if (line.rfind("probe ", 0) != 0) continue;
          const auto j = nlohmann::json::parse(line.substr(6), nullptr, false);
          if (!j.is_object() || !j.contains("texts")) continue;
          const std::string view = j.value("view", "");
          if (!table.count(view)) over.insert(view);
          if (view != "GameView") continue;
          std::smatch left;
          const std::string shown = Text(j, clock);
          if (std::regex_search(shown, left, std::regex("([0-9]+)"))) {
            if (seconds.empty() || seconds.back() != std::stoi(left[1]))
              seconds.push_back(std::stoi(left[1]));
          } else if (!seconds.empty()) {
            ended = true;
          }
        }
        return ended || !over.empty();
      },
      300);
  Shot("jackpot_stage_first_start");
  EXPECT_EQ(over, std::set<std::string>{}) << "opened over the stage";
  ASSERT_TRUE(ended) << "the stage never ended\n" << ReadFile(m_out);
  // Its whole time, counted down: a slow machine reports less often and may skip seconds, never run back.
  ASSERT_FALSE(seconds.empty());
  EXPECT_GE(seconds.front(), 20) << nlohmann::json(seconds).dump();
  EXPECT_LE(seconds.back(), 5) << nlohmann::json(seconds).dump();
  EXPECT_TRUE(std::is_sorted(seconds.rbegin(), seconds.rend())) << nlohmann::json(seconds).dump();
  Quit();
}

}  // namespace
