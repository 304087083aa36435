// The UI demo on real GL (Mesa llvmpipe through SDL's offscreen driver) against a committed reference
// image, and real clicks and keys sent into its window under Xvfb with xdotool.
// PUSHER_UPDATE_REFERENCE=1 rewrites the reference (and fails, so it is looked at).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ui/demo/UiDemo.h"
#include "engine/core/Scene.h"
#include "engine/platform/Window.h"
#include "engine/render/Image.h"
#include "tests/TestKit.h"

namespace fs = std::filesystem;

namespace {

using test_kit::BinaryDir;
using test_kit::SourceDir;

constexpr int kWidth = 360, kHeight = 640;

// Mean absolute difference per colour channel on a scale of 0 to 255, with alpha skipped. Both
// images must have the same size, since b is read at a's indices. A tenth of the pixels off by 40
// in all three channels gives 4.0.
double MeanError(const engine::Image& a, const engine::Image& b) {
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); i += 4)
    for (size_t c = 0; c < 3; ++c) sum += std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c]));
  return sum / (double(a.width) * a.height * 3);
}

// One rendered frame and the screen rects of two dialog parts in it; the rects keep their defaults
// when the dialog was closed.
struct Shot {
  engine::Image image;
  engine::Rect panel, icon;
};

// 60 frames: the dialog has popped in and the table is still.
Shot RenderDemo(bool openDialog, int items = 80) {
  // The render system uses the loop and the renderer, and the demo uses the render system, so the
  // order of these declarations also gives the right order of teardown.
  engine::TestLoop loop;
  engine::Renderer renderer(true);
  engine::RenderSystem render(loop.engine(), renderer, nullptr, kWidth, kHeight);
  Common::UI::Demo::UiDemo demo(loop.engine(), render, (BinaryDir() / "res").string(), items, kWidth,
                                kHeight);
  if (!openDialog) demo.Dialog().CloseImmediately();
  loop.Frames(60);
  Shot shot;
  shot.image = renderer.ReadPixels();
  if (openDialog) {
    shot.panel = demo.UI().ScreenRect(engine::ui::GetRect(*demo.Dialog().Find("Panel")));
    shot.icon = demo.UI().ScreenRect(engine::ui::GetRect(*demo.Dialog().Find("Panel/icon")));
  }
  return shot;
}

glm::ivec3 Pixel(const engine::Image& img, int x, int y) {
  // Four bytes per pixel, row after row; widening y keeps the product from overflowing an int. x
  // and y are not checked and must lie inside the image.
  const uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 4];
  return {p[0], p[1], p[2]};
}

class DemoUiScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before the window opens, because SDL picks its drivers from these variables when it
    // starts up.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    s_window = new engine::Window(
        {.width = kWidth, .height = kHeight, .resizable = false, .hidden = true, .vsync = false});
    ASSERT_TRUE(s_window->Open());
    ASSERT_TRUE(s_window->HasGL());
  }
  static void TearDownTestSuite() {
    delete s_window;
    s_window = nullptr;
  }
  static inline engine::Window* s_window = nullptr;
};

TEST_F(DemoUiScreenTest, dialog_over_the_table_matches_the_reference_image) {
  Shot shot = RenderDemo(true);
  ASSERT_EQ(shot.image.width, kWidth);
  fs::path out = BinaryDir() / "test-output";
  fs::create_directories(out);
  // Saved before the pixel checks, so a failed run leaves its picture to look at.
  shot.image.SavePng((out / "ui_demo.png").string());
  // The panel is drawn at half scale (360 wide screen, 720 reference): 300 x 260 pixels, centred.
  EXPECT_NEAR(shot.panel.w, 300, 1);
  EXPECT_NEAR(shot.panel.x, 30, 1);
  EXPECT_NEAR(shot.panel.y, 320 - 170 - 130, 1);
  // Panel colour inside the frame, the coin icon's gold in the middle of its rect.
  glm::ivec3 panel = Pixel(shot.image, int(shot.panel.x + 12), int(shot.panel.y + shot.panel.h / 2));
  EXPECT_GT(panel.r, 180);
  EXPECT_GT(panel.g, 170);
  glm::ivec3 coin = Pixel(shot.image, int(shot.icon.x + shot.icon.w / 2), int(shot.icon.y + shot.icon.h / 2));
  EXPECT_GT(coin.r, coin.b + 40) << "the coin sprite is gold";

  fs::path ref = SourceDir() / "common/ui/testdata/ui_demo.png";
  if (std::getenv("PUSHER_UPDATE_REFERENCE") || !fs::exists(ref)) {
    shot.image.SavePng(ref.string());
    FAIL() << "reference image written to " << ref << "; check it and commit it";
  }
  engine::Image reference = engine::Image::Load(ref.string());
  // MeanError walks both images with one index, so the sizes have to match first.
  ASSERT_EQ(reference.width, kWidth);
  ASSERT_EQ(reference.height, kHeight);
  EXPECT_LT(MeanError(shot.image, reference), 2.0) << "see " << (out / "ui_demo.png");
}

TEST_F(DemoUiScreenTest, frames_without_the_dialog_or_the_table_fail_the_tolerance) {
  engine::Image reference = engine::Image::Load((SourceDir() / "common/ui/testdata/ui_demo.png").string());
  ASSERT_FALSE(reference.Empty());
  // Shows that the comparison can tell a wrong frame: without the dialog the error must be over
  // 4.0, twice what the reference test accepts.
  EXPECT_GT(MeanError(RenderDemo(false).image, reference), 4.0);
  Shot noHeap = RenderDemo(true, 0);
  EXPECT_GT(MeanError(noHeap.image, reference), 1.0);
}

// ---- Real window input under Xvfb

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  // A pipe that cannot be opened gives the same empty string as a command that prints nothing; the
  // exit status is not passed on.
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

using test_kit::ReadFile;

// Polls every 50 ms on the steady clock, which a change of the system time does not move.
bool WaitFor(const std::function<bool()>& cond, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look, as the condition may have come true during the final sleep.
  return cond();
}

class XvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test_kit::Which("Xvfb").empty() || test_kit::Which("xdotool").empty())
      GTEST_SKIP() << "no Xvfb/xdotool";
    // The process id keeps runs at the same time out of each other's directory.
    m_dir = fs::temp_directory_path() / ("pusher-ui-x-" + std::to_string(getpid()));
    fs::create_directories(m_dir);
    m_xvfb = std::make_unique<test_kit::VirtualDisplay>(m_dir, "640x800x24");
    m_display = m_xvfb->Name();
    ASSERT_FALSE(m_display.empty()) << "Xvfb did not start";
  }
  void TearDown() override {
    // The demo is a client of the virtual display, so it goes first; the directory both were given
    // goes last.
    m_demo.reset();
    m_xvfb.reset();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  // What the demo has printed so far.
  std::string Out() const { return m_demo ? m_demo->Out() : std::string(); }
  // Starts the demo and waits for its "ready" lines; returns the window id.
  std::string StartDemo() {
    m_demo = std::make_unique<test_kit::Program>(
        std::vector<std::string>{(BinaryDir() / "bin/pusher-demo-ui").string(), "--items", "40", "--size",
                                 "360x640", "--exit-on-close"},
        m_dir,
        test_kit::RunOptions{.env = {"DISPLAY=" + m_display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"},
                             .name = "demo"});
    // EXPECT and not ASSERT, which needs a function returning void; an empty id then fails the
    // calling test.
    EXPECT_TRUE(WaitFor([&] { return Out().find("ready btn_ok") != std::string::npos; }, 30)) << Out();
    // --sync waits for the window to appear and head keeps one id. The newline is cut off below
    // because the id goes into the middle of later shell commands.
    std::string id =
        Shell("DISPLAY=" + m_display + " xdotool search --sync --name 'Pusher UI demo' | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    return id;
  }
  bool Exited() { return !m_demo || m_demo->Ended(); }
  std::unique_ptr<test_kit::VirtualDisplay> m_xvfb;
  std::unique_ptr<test_kit::Program> m_demo;
  std::string m_display;
  fs::path m_dir;
};

TEST_F(XvfbTest, a_real_click_reaches_the_button_plays_its_sound_and_closes_the_dialog) {
  std::string window = StartDemo();
  ASSERT_FALSE(window.empty());
  std::istringstream lines(Out());
  std::string word, name;
  int x = -1, y = -1;
  while (lines >> word)
    if (word == "ready" && lines >> name >> x >> y && name == "btn_close") break;
  ASSERT_GE(x, 0);
  // With --window the position counts from the window's corner and not from the screen's.
  Shell("DISPLAY=" + m_display + " xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
        std::to_string(y) + " click 1");
  ASSERT_TRUE(WaitFor([&] { return Exited(); }, 20)) << Out();
  std::string out = Out();
  EXPECT_NE(out.find("click btn_close"), std::string::npos) << out;
  EXPECT_NE(out.find("sound 1"), std::string::npos) << out;
  EXPECT_NE(out.find("closed DemoDialog"), std::string::npos) << out;
}

TEST_F(XvfbTest, escape_reaches_the_top_view) {
  std::string window = StartDemo();
  ASSERT_FALSE(window.empty());
  // The key goes to the window that has the focus, so the focus is set and waited for first.
  Shell("DISPLAY=" + m_display + " xdotool windowfocus --sync " + window + " key Escape");
  ASSERT_TRUE(WaitFor([&] { return Exited(); }, 20)) << Out();
  std::string out = Out();
  EXPECT_NE(out.find("back DemoDialog"), std::string::npos) << out;
  EXPECT_NE(out.find("closed DemoDialog"), std::string::npos) << out;
  // No click line means that the dialog was closed by the back key and not through a button.
  EXPECT_EQ(out.find("click"), std::string::npos) << out;
}

}  // namespace
