// The main screen in a real window: the tap hint pulses over the table after five idle seconds and goes at
// the next tap, as seen in the window's pixels; the counters count up while winnings fly in, for a sign-in
// day, a coin pack, a free reward, the subscription reward and the free cash of the exchange and more-coins
// dialogs, as the probe reads them; and the reward button plays as a collection piece's star lands on it.
#include <cmath>
#include <set>

#include "engine/render/Image.h"
#include "game/screens/boot/WindowTestKit.h"

namespace {

using namespace window_test;

class MainScreenWindow : public WindowTest {
 protected:
  // How strongly the hint's yellow ring shows around (x, y): the ring band's yellow against the disc
  // inside it, so the table's own colours cancel out.
  double RingScore(int x, int y) {
    const fs::path png = m_dir / "now.png";
    Shell("import -display " + m_display + " -window root " + png.string() + " 2>/dev/null");
    const engine::Image image = engine::Image::Load(png.string());
    if (image.Empty()) return -1e9;
    double band = 0, inside = 0;
    int nb = 0, ni = 0;
    for (int dy = -75; dy <= 75; ++dy)
      for (int dx = -75; dx <= 75; ++dx) {
        const int px = x + dx, py = y + dy;
        if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
        const uint8_t* p = &image.pixels[(std::size_t(py) * image.width + px) * 4];
        const double yellow = double(p[0]) + double(p[1]) - 2.0 * double(p[2]);
        const double r = std::hypot(dx, dy);
        if (r >= 57 && r <= 69) band += yellow, ++nb;
        if (r <= 30) inside += yellow, ++ni;
      }
    return nb && ni ? band / nb - inside / ni : -1e9;
  }
  // The values `view` showed at `path` after `since`, in order, changes only ("1,234" reads 1234).
  std::vector<long long> Shown(const std::string& view, const std::string& path, std::size_t since) {
    std::vector<long long> values;
    std::stringstream lines(ReadFile(m_out).substr(since));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("probe ", 0) != 0) continue;
      const auto j = nlohmann::json::parse(line.substr(6), nullptr, false);
      if (!j.is_object() || j.value("view", "") != view) continue;
      std::string text = Text(j, path);
      text.erase(std::remove(text.begin(), text.end(), ','), text.end());
      if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) continue;
      const long long v = std::stoll(text);
      if (values.empty() || values.back() != v) values.push_back(v);
    }
    return values;
  }
  // Values strictly between `before` and the last one shown after `since`: a counter that counts up.
  int CountedUp(const std::string& view, const std::string& path, std::size_t since, long long before) {
    const std::vector<long long> values = Shown(view, path, since);
    if (values.empty()) return 0;
    std::set<long long> between;
    for (long long v : values)
      if (v > before && v < values.back()) between.insert(v);
    return static_cast<int>(between.size());
  }
  // Waits (generously: the software renderer on a small machine is slow) until the counter has shown two
  // values between `before` and the last one; false when it never counted up.
  bool CountsUp(const std::string& view, const std::string& path, std::size_t since, long long before,
                double seconds = 40) {
    return WaitFor([&] { return CountedUp(view, path, since, before) >= 2; }, seconds);
  }
  // Answers what play opens by itself, all but `keep`, until `keep` shows; its report or null.
  nlohmann::json WaitAnsweringOthers(const std::string& window, const std::string& keep,
                                     double seconds = 90) {
    nlohmann::json found;
    WaitFor(
        [&] {
          found = WaitView(keep, 0, 0);
          if (!found.is_null()) return true;
          for (const auto& [view, button] : Popups()) {
            const std::string& press = button;
            if (view != keep && !WaitView(view, 0, 0, [&](const nlohmann::json& v) {
                                   return v["buttons"].contains(press);
                                 }).is_null())
              ClickUntilClosed(window, view, button);
          }
          return false;
        },
        seconds);
    return found;
  }
  long long Number(const nlohmann::json& view, const std::string& path) {
    std::string text = Text(view, path);
    text.erase(std::remove(text.begin(), text.end(), ','), text.end());
    return text.empty() ? -1 : std::stoll(text);
  }
};

TEST_F(MainScreenWindow, the_tap_hint_pulses_after_five_idle_seconds_and_goes_at_a_tap) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  const Started game = StartPlayable(port, "hint");
  ASSERT_FALSE(game.window.empty());
  PassDailyChain(game.window);
  // A tap hides the hint; five seconds later it is back.
  Click(game.window, game.x, game.y);
  std::vector<std::string> at;
  ASSERT_TRUE(WaitFor([&] { return (at = LineOf(ReadFile(m_out), "taphint")).size() == 2; }, 20))
      << ReadFile(m_out);
  const int x = std::stoi(at[0]), y = std::stoi(at[1]);
  // A popup that play brings up (a level-up) covers the hint: answered, and the idle time starts again.
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5600));
    if (AnswerPopups(game.window) == 0) break;
  }
  // One fade runs a second each way: over two seconds the ring goes from strong to faint.
  std::vector<double> idle;
  for (int i = 0; i < 10; ++i) {
    idle.push_back(RingScore(x, y));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
  Shot("main_tap_hint");
  const double strongest = *std::max_element(idle.begin(), idle.end());
  const double faintest = *std::min_element(idle.begin(), idle.end());
  EXPECT_GT(strongest - faintest, 60)
      << "the hint's alpha does not change on screen: " << nlohmann::json(idle).dump();
  // A tap drops a coin and the hint goes: the ring stays faint for longer than a whole pulse, well before
  // five idle seconds bring it back. The gold coin falling through it may show for a moment first, and a
  // slow machine takes a while to draw the tap's frame; a popup play brings meanwhile is answered.
  Click(game.window, game.x, game.y);
  auto lastStrong = std::chrono::steady_clock::now();
  std::vector<double> after;
  const bool gone = WaitFor(
      [&] {
        AnswerPopups(game.window);
        after.push_back(RingScore(x, y));
        if (after.back() >= strongest - 60) lastStrong = std::chrono::steady_clock::now();
        return std::chrono::steady_clock::now() - lastStrong > std::chrono::milliseconds(2200);
      },
      20);
  EXPECT_TRUE(gone) << "the hint still shows after a tap: " << nlohmann::json(after).dump();
  Quit();
}

TEST_F(MainScreenWindow, counters_count_up_while_a_sign_in_day_a_coin_pack_and_a_free_reward_fly_in) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  StartGame(port, "flights");
  const std::string window = Window();
  ASSERT_FALSE(window.empty()) << ReadFile(m_out);

  // The first sign-in day pays cash: the main screen's cash counter counts up to it.
  const std::string bill = "Panel/top/grid/bill/txt_bill";
  ASSERT_FALSE(WaitSignIn(window).is_null()) << ReadFile(m_out);
  const nlohmann::json main =
      WaitView("GameView", 0, 10, [&](const nlohmann::json& v) { return Number(v, bill) >= 0; });
  ASSERT_FALSE(main.is_null()) << ReadFile(m_out);
  const long long bills = Number(main, bill);
  std::size_t mark = Mark();
  EXPECT_TRUE(ClickUntilClosed(window, "DailyRewardDialog", "Panel/btn_claim"));
  EXPECT_TRUE(CountsUp("GameView", bill, mark, bills))
      << "cash counter: " << nlohmann::json(Shown("GameView", bill, mark)).dump();
  Shot("flights_sign_in");
  PassDailyChain(window);

  // A coin pack from the shop: the shop's own counter counts up.
  const std::string coin = "TopBar/Coin/Text",
                    pack = "ScrollView/Viewport/Content/Nickels/Content/Blocks/Item0/BuyBtn";
  mark = Mark();
  ASSERT_TRUE(ClickMain(window, "Panel/left/btn_shop"));
  const nlohmann::json shop =
      WaitView("ShopView", mark, 20, [&](const nlohmann::json& v) { return v["buttons"].contains(pack); });
  ASSERT_FALSE(shop.is_null()) << ReadFile(m_out);
  const long long coins = Number(shop, coin);
  mark = Mark();
  ASSERT_TRUE(ClickButton(window, "ShopView", pack));
  ASSERT_TRUE(ClickButton(window, "PurchaseSheetView", "Panel/btn_confirm", mark));
  EXPECT_FALSE(WaitView("ShopView", mark, 20, [&](const nlohmann::json& v) {
                 return Number(v, coin) >= coins + 200;
               }).is_null());
  EXPECT_TRUE(CountsUp("ShopView", coin, mark, coins))
      << "coin counter: " << nlohmann::json(Shown("ShopView", coin, mark)).dump();
  Shot("flights_coin_pack");

  // The free coins for a video, further down the shop.
  const std::string free = "ScrollView/Viewport/Content/Frees/Content/Blocks/Item0";
  nlohmann::json now = WaitView("ShopView", 0, 5);
  for (int i = 0; i < 6 && !now.is_null() && !now["buttons"].contains(free); ++i) {
    Drag(window, 360, 1000, 360, 500);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    now = WaitView("ShopView", Mark() > 0 ? 0 : 0, 3);
  }
  ASSERT_FALSE(
      WaitView("ShopView", 0, 10, [&](const nlohmann::json& v) { return v["buttons"].contains(free); })
          .is_null())
      << "the free coins never came into view";
  const long long before = Number(WaitView("ShopView", 0, 5), coin);
  mark = Mark();
  ASSERT_TRUE(ClickButton(window, "ShopView", free));
  EXPECT_TRUE(WaitClosed("AdOverlayView", mark, 20)) << "the video plays to its end";
  EXPECT_TRUE(CountsUp("ShopView", coin, mark, before))
      << "coin counter: " << nlohmann::json(Shown("ShopView", coin, mark)).dump();
  Shot("flights_free_reward");
  Quit();
}

TEST_F(MainScreenWindow,
       counters_count_up_while_the_subscription_reward_and_the_cash_dialogs_free_cash_fly_in) {
  // A subscriber: the day's subscription reward comes up at entry.
  fs::create_directories(m_dir / "data");
  std::ofstream(m_dir / "data" / "shell.json") << R"({"subscribe_state": 1})";
  const int port = StartService();
  ASSERT_GT(port, 0);
  StartGame(port, "cash_flights");
  const std::string window = Window();
  ASSERT_FALSE(window.empty()) << ReadFile(m_out);
  const std::string coin = "Panel/top/grid/coin/txt_coin", bill = "Panel/top/grid/bill/txt_bill";

  // The subscription reward's coins count up on the main screen.
  ASSERT_FALSE(WaitAnsweringOthers(window, "SubRewardDialog").is_null()) << ReadFile(m_out);
  const nlohmann::json main =
      WaitView("GameView", 0, 10, [&](const nlohmann::json& v) { return Number(v, coin) >= 0; });
  ASSERT_FALSE(main.is_null()) << ReadFile(m_out);
  const long long coins = Number(main, coin);
  std::size_t mark = Mark();
  ASSERT_TRUE(ClickUntilClosed(window, "SubRewardDialog", "Panel/btn_reward")) << ReadFile(m_out);
  EXPECT_TRUE(CountsUp("GameView", coin, mark, coins))
      << "coin counter: " << nlohmann::json(Shown("GameView", coin, mark)).dump();
  Shot("flights_subscription_reward");
  PassDailyChain(window);

  // The exchange dialog's free cash for a video.
  constexpr int kVideoCash = 5;
  auto cashNow = [&] { return Number(WaitView("GameView", 0, 10), bill); };
  const auto openExchange = [&] {
    const std::size_t at = Mark();
    return ClickMain(window, "Panel/right/btn_boost") &&
           !WaitView("ExchangeDialog", at, 20, [](const nlohmann::json& v) {
              return v["buttons"].contains("Panel/Goods/goods6/button");
            }).is_null();
  };
  ASSERT_TRUE(openExchange()) << ReadFile(m_out);
  long long bills = cashNow();
  mark = Mark();
  ASSERT_TRUE(ClickButton(window, "ExchangeDialog", "Panel/Goods/goods6/button"));
  ASSERT_TRUE(WaitClosed("AdOverlayView", mark, 30)) << "the video plays to its end";
  EXPECT_TRUE(CountsUp("GameView", bill, mark, bills))
      << "cash counter: " << nlohmann::json(Shown("GameView", bill, mark)).dump();
  Shot("flights_exchange_free_cash");
  EXPECT_FALSE(WaitView("GameView", mark, 20,
                        [&](const nlohmann::json& v) { return Number(v, bill) >= bills + kVideoCash; })
                   .is_null())
      << "and lands on its new total";

  // Cash short of the jackpot token opens the more-coins dialog for cash; its video's cash counts up too.
  // Coin showers spend what is over first.
  constexpr int kToken = 15;
  for (int i = 0; i < 10 && (bills = cashNow()) >= kToken; ++i) {
    ASSERT_TRUE(!WaitView("ExchangeDialog", 0, 0).is_null() || openExchange()) << ReadFile(m_out);
    mark = Mark();
    ASSERT_TRUE(ClickButton(window, "ExchangeDialog", "Panel/Goods/goods3/button"));
    ASSERT_TRUE(WaitClosed("ExchangeDialog", mark)) << ReadFile(m_out);
    ASSERT_FALSE(
        WaitView("GameView", mark, 30, [&](const nlohmann::json& v) { return Number(v, bill) < bills; })
            .is_null())
        << ReadFile(m_out);
  }
  ASSERT_LT(bills, kToken);
  ASSERT_TRUE(!WaitView("ExchangeDialog", 0, 0).is_null() || openExchange()) << ReadFile(m_out);
  mark = Mark();
  ASSERT_TRUE(ClickButton(window, "ExchangeDialog", "Panel/Goods/goods5/button"));
  ASSERT_FALSE(WaitView("MoreCoinDialog", mark, 20,
                        [](const nlohmann::json& v) { return v["buttons"].contains("Panel/btn_free"); })
                   .is_null())
      << ReadFile(m_out);
  bills = cashNow();
  mark = Mark();
  ASSERT_TRUE(ClickButton(window, "MoreCoinDialog", "Panel/btn_free"));
  ASSERT_TRUE(WaitClosed("AdOverlayView", mark, 30)) << "the video plays to its end";
  EXPECT_TRUE(CountsUp("GameView", bill, mark, bills))
      << "cash counter: " << nlohmann::json(Shown("GameView", bill, mark)).dump();
  Shot("flights_more_coins_free_cash");
  EXPECT_TRUE(WaitClosed("MoreCoinDialog", mark, 20)) << "the dialog goes once its cash has landed";
  Quit();
}

TEST_F(MainScreenWindow, the_reward_button_plays_as_a_collection_piece_lands_on_it) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  // The game's own tapper plays the table until a piece goes over the edge.
  StartGame(port, "reward_play", "--bot 8");
  const std::string window = Window();
  ASSERT_FALSE(window.empty()) << ReadFile(m_out);
  const std::string reward = "Panel/right/btn_reward";
  const auto state = [&](const nlohmann::json& v) {
    return v.contains("animators") ? v["animators"].value(reward, std::string()) : std::string();
  };
  EXPECT_FALSE(
      WaitView("GameView", 0, 30, [&](const nlohmann::json& v) { return state(v) == "Idle"; }).is_null())
      << "the button rests until then";
  nlohmann::json played;
  WaitFor(
      [&] {
        AnswerPopups(window);
        played = WaitView("GameView", 0, 0, [&](const nlohmann::json& v) { return state(v) == "play"; });
        return !played.is_null();
      },
      240);
  ASSERT_FALSE(played.is_null()) << "the reward button never played";
  Shot("main_reward_button_play");
  // The screen's latest report says what the button does now; a level-up the play brings is answered.
  EXPECT_TRUE(WaitFor(
      [&] {
        AnswerPopups(window);
        return state(WaitView("GameView", 0, 0)) == "Idle";
      },
      60))
      << "and goes back to rest";
  Quit();
}

}  // namespace
