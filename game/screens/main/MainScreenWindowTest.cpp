// The main screen in a real window: the tap hint pulses over the table after five idle seconds and goes at
// the next tap, as seen in the window's pixels; and the counters count up while winnings fly in, for a
// sign-in day, a coin pack and a free reward, as the probe reads them.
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
    const fs::path png = dir / "now.png";
    Shell("import -display " + display + " -window root " + png.string() + " 2>/dev/null");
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
    std::stringstream lines(ReadFile(out).substr(since));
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
  ASSERT_TRUE(WaitFor([&] { return (at = LineOf(ReadFile(out), "taphint")).size() == 2; }, 20))
      << ReadFile(out);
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
  // A tap drops a coin and the hint is gone at once.
  Click(game.window, game.x, game.y);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  for (int i = 0; i < 4; ++i) {
    EXPECT_LT(RingScore(x, y), strongest - 60) << "the hint still shows after a tap";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  Quit();
}

TEST_F(MainScreenWindow, counters_count_up_while_a_sign_in_day_a_coin_pack_and_a_free_reward_fly_in) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  StartGame(port, "flights");
  const std::string window = Window();
  ASSERT_FALSE(window.empty()) << ReadFile(out);

  // The first sign-in day pays cash: the main screen's cash counter counts up to it.
  const std::string bill = "Panel/top/grid/bill/txt_bill";
  ASSERT_FALSE(WaitSignIn(window).is_null()) << ReadFile(out);
  const nlohmann::json main =
      WaitView("GameView", 0, 10, [&](const nlohmann::json& v) { return Number(v, bill) >= 0; });
  ASSERT_FALSE(main.is_null()) << ReadFile(out);
  const long long bills = Number(main, bill);
  std::size_t mark = Mark();
  EXPECT_TRUE(ClickUntilClosed(window, "DailyRewardDialog", "Panel/btn_claim"));
  std::this_thread::sleep_for(std::chrono::seconds(4));
  Shot("flights_sign_in");
  EXPECT_GE(CountedUp("GameView", bill, mark, bills), 2)
      << "cash counter: " << nlohmann::json(Shown("GameView", bill, mark)).dump();
  PassDailyChain(window);

  // A coin pack from the shop: the shop's own counter counts up.
  const std::string coin = "TopBar/Coin/Text",
                    pack = "ScrollView/Viewport/Content/Nickels/Content/Blocks/Item0/BuyBtn";
  mark = Mark();
  ASSERT_TRUE(ClickMain(window, "Panel/left/btn_shop"));
  const nlohmann::json shop =
      WaitView("ShopView", mark, 20, [&](const nlohmann::json& v) { return v["buttons"].contains(pack); });
  ASSERT_FALSE(shop.is_null()) << ReadFile(out);
  const long long coins = Number(shop, coin);
  mark = Mark();
  ASSERT_TRUE(ClickButton(window, "ShopView", pack));
  ASSERT_TRUE(ClickButton(window, "PurchaseSheetView", "Panel/btn_confirm", mark));
  EXPECT_FALSE(WaitView("ShopView", mark, 20, [&](const nlohmann::json& v) {
                 return Number(v, coin) >= coins + 200;
               }).is_null());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Shot("flights_coin_pack");
  EXPECT_GE(CountedUp("ShopView", coin, mark, coins), 2)
      << "coin counter: " << nlohmann::json(Shown("ShopView", coin, mark)).dump();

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
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Shot("flights_free_reward");
  EXPECT_GE(CountedUp("ShopView", coin, mark, before), 2)
      << "coin counter: " << nlohmann::json(Shown("ShopView", coin, mark)).dump();
  Quit();
}

}  // namespace
