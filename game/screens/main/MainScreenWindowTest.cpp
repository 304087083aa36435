// The main screen in a real window: the tap hint pulses over the table after five idle seconds and goes at
// the next tap, as seen in the window's pixels.
#include <cmath>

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
  std::this_thread::sleep_for(std::chrono::milliseconds(5600));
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

}  // namespace
