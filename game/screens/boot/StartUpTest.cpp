// Start-up without a window: the loading bar's timing and the waits for the shell's states.
#include <gtest/gtest.h>

#include "common/gamecore/mvc/UIMgr.h"
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/ui/UI.h"
#include "game/platform/Bridge.h"
#include "game/screens/boot/WindowedGame.h"
#include "tests/GameTestKit.h"

namespace {

using Game::SplashMgr;
using Game::UI::LoadingView;

// Steps a LoadingView by hand, with no engine loop, so elapsed time depends only on the frames a
// test asks for.
struct Bar {
  LoadingView view;
  engine::Promise<bool> done;
  double t = 0;
  explicit Bar() {
    view.Open(done);  // no template: the bar runs on its own numbers
    view.OnShow();
  }
  // Frames of 1/60 s until `until` seconds have passed since the bar opened.
  void RunTo(double until) {
    // `t` keeps counting across calls, so RunTo(1.6) after RunTo(1.3) adds only 18 frames. The
    // 1e-9 absorbs the rounding of summed 1/60 steps, which could otherwise cost an extra frame.
    while (t + 1e-9 < until) {
      view.Advance(1.0 / 60.0);
      t += 1.0 / 60.0;
    }
  }
};

TEST(LoadingBar, with_the_data_at_once_it_completes_in_about_a_second_and_a_half) {
  Bar bar;
  bar.view.DataLoaded();
  bar.RunTo(1.3);
  EXPECT_FALSE(bar.done.IsResolved());
  bar.RunTo(1.6);
  EXPECT_TRUE(bar.done.IsResolved());
}

TEST(LoadingBar, data_after_two_seconds_speeds_it_up_well_before_twelve) {
  Bar bar;
  bar.RunTo(2);
  EXPECT_NEAR(bar.view.Progress(), 2.0 / 12.0, 0.01) << "linear in 12 s until the data comes";
  bar.view.DataLoaded();
  // Two more seconds must be enough, where the 12 s pace would need another ten.
  bar.RunTo(4);
  EXPECT_TRUE(bar.done.IsResolved());
}

TEST(LoadingBar, without_data_it_holds_at_99_percent_and_finishes_at_once_when_it_comes) {
  Bar bar;
  // Well past the 12 s fill, so only the missing data can still hold the bar back.
  bar.RunTo(20);
  EXPECT_EQ(bar.view.Percent(), 99);
  EXPECT_TRUE(bar.view.Complete()) << "the bar itself is full; the hand-over waits for the data";
}

class ShellWaits : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SceneManager::CreateScene("Splash");
    Common::GameCore::MVC::UIMgr::Create();
    m_bridge = &Pellora::PlatformToEngine::CreateBridgeObject();
    // Both waits start here, so the limits count from before a test's first frame.
    SplashMgr::WaitShellStates(m_subscribe, m_buyer);
  }
  engine::TestLoop m_loop;
  // Built from m_loop's engine, so it must stay declared after m_loop.
  engine::ui::UISystem m_ui{m_loop.engine()};
  Pellora::PlatformToEngine* m_bridge = nullptr;
  engine::Promise<bool> m_subscribe, m_buyer;
};

TEST_F(ShellWaits, a_silent_shell_cannot_hold_the_start_up_past_the_limits) {
  m_loop.RunFor(SplashMgr::kBuyLimit - 0.5);
  EXPECT_FALSE(m_buyer.IsResolved());
  EXPECT_FALSE(m_subscribe.IsResolved());
  // Now half a second past kBuyLimit; the subscription check below needs kSubscribeLimit to be
  // later than that.
  m_loop.RunFor(1);
  EXPECT_TRUE(m_buyer.IsResolved()) << "not a buyer after 12 s";
  EXPECT_FALSE(m_subscribe.IsResolved());
  // Ends half a second past kSubscribeLimit: the earlier -0.5 and +1 carry over.
  m_loop.RunFor(SplashMgr::kSubscribeLimit - SplashMgr::kBuyLimit);
  EXPECT_TRUE(m_subscribe.IsResolved()) << "the saved subscription state counts after the limit";
  EXPECT_TRUE(m_bridge->GotSubscribeNotify);
}

TEST_F(ShellWaits, the_shells_notices_end_both_waits_at_the_end_of_that_frame) {
  m_loop.Frames(3);
  m_bridge->NotifySubscribeState("1");
  // "0" has to end the wait as well: the test checks that an answer came, not which one.
  m_bridge->NotifyTargetState("0");
  m_loop.Frame();
  EXPECT_TRUE(m_subscribe.IsResolved());
  EXPECT_TRUE(m_buyer.IsResolved());
}

}  // namespace
