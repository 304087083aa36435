// The bridge against a recording handler and against the real desktop shell (real SQLite ledger, real files),
// the remote switches, the menu badges and the ad-break rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "common/gamecore/time/Clocker.h"
#include "common/gamecore/time/TimeMgr.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "game/data/GameCfg.h"
#include "game/platform/ABTest.h"
#include "game/platform/Ads.h"
#include "game/platform/AppFaceMgr.h"
#include "game/platform/Bridge.h"
#include "game/platform/MenuControl.h"
#include "game/platform/PelloraUtils.h"
#include "game/platform/PlatformHost.h"
#include "game/platform/PlatformServices.h"
#include "game/playfield/GameManager.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameTimeMgr.h"
#include "game/store/PlayerPrefsMgr.h"
#include "shell/DesktopShell.h"
#include "tests/GameTestKit.h"
#include "tests/TestKit.h"

namespace {

using namespace Pellora;
using Common::GameCore::ENotice;
using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One native call with its name and arguments copied, so the record stays valid after the call has
// returned.
struct Recorded {
  std::string method;
  std::vector<engine::BridgeArg> args;
};

// A native handler that records every call and answers from a table.
class RecordingHandler : public engine::INativeHandler {
 public:
  // Records before it throws or answers, so a failing call is counted too. A method that is not in
  // the table answers nullopt, which is also what the real shell gives for a method without a
  // result.
  std::optional<std::string> Call(const std::string& method,
                                  const std::vector<engine::BridgeArg>& args) override {
    calls.push_back({method, args});
    if (throws) throw std::runtime_error("native failure");
    auto it = results.find(method);
    if (it != results.end()) return it->second;
    return std::nullopt;
  }
  int Count(const std::string& method) const {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](auto& c) { return c.method == method; }));
  }
  std::vector<Recorded> calls;
  std::map<std::string, std::string> results;
  // While true, each call fails with an exception after it has been recorded.
  bool throws = false;
};

// Stands for a player who agrees to each retry: the callback gets true before OpenRetryDialog
// returns, where the unattended host would answer false. Everything else is counted or stored for
// the tests to look at.
class RecordingHost : public IPlatformHost {
 public:
  void ShowToast(const std::string& key) override { toasts.push_back(key); }
  // Zero means that shows and hides balance. A hide without a show would make it negative, so a
  // check for 0 catches both a forgotten hide and a doubled one.
  void ShowIndicator(bool display) override { indicator += display ? 1 : -1; }
  void OpenRetryDialog(std::function<void(bool)> cb, bool forced) override {
    retryForced.push_back(forced);
    cb(true);
  }
  void OpenLogViewer() override { ++logViewers; }
  void Quit() override { ++quits; }
  std::vector<std::string> toasts;
  int logViewers = 0;
  int indicator = 0;  // opened minus closed
  std::vector<bool> retryForced;
  int quits = 0;
};

using test_kit::TempDir;

// Puts recorders at the outer ends of the bridge: m_handler takes the calls that leave the game,
// m_host takes what the player would see, and Send plays the shell's part. Answers sent as
// "Response" wait in the bridge until ProcessMessages, which stands for one frame, so the usual
// order in a test is request, Send, ProcessMessages, check.
class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // The preferences and the model are singletons shared by the whole test program, so both are
    // reset or a test would see what an earlier one left.
    Game::PlayerPrefsMgr::Instance().ResetMemory();
    Game::GameModel::Instance().ResetRunState();
    IPlatformHost::Set(&m_host);
    EngineToPlatform::SetHandler(&m_handler);
    // The bridge reads its time from m_now, so a test lets a request time out by adding to that
    // number, with no real waiting.
    m_bridge.SetClock([this] { return m_now; });
    // Keeps the text of warnings and of anything more severe, so that tests can check what the
    // bridge complained about. Lower levels are dropped.
    engine::SetLogSink([this](engine::LogLevel level, std::string_view text) {
      if (level >= engine::LogLevel::Warning) m_warnings.emplace_back(text);
    });
  }
  void TearDown() override {
    // The sink, the handler and the host all point into this fixture, so they are taken out here,
    // before its members are destroyed.
    engine::SetLogSink({});
    EngineToPlatform::SetHandler(nullptr);
    IPlatformHost::Set(nullptr);
  }
  void Send(const std::string& entry, const std::string& arg) { m_bridge.Receive(entry, arg); }

  RecordingHandler m_handler;
  RecordingHost m_host;
  // Requests made through the static EngineToPlatform calls become pending on this object,
  // although it is never handed to them.
  PlatformToEngine m_bridge;
  double m_now = 1000;
  std::vector<std::string> m_warnings;
};

TEST_F(Bridge, answers_reach_their_one_shot_callback_once_on_the_next_frame) {
  std::vector<std::string> got;
  EngineToPlatform::Pay("pusher.coins.200", [&](const std::string& p) { got.push_back(p); });
  ASSERT_EQ(m_handler.Count("PayBridge"), 1);
  // The text before the first colon is the request's id and all the rest is the payload, so
  // "102:1:with:colons" delivers "1:with:colons".
  Send("Response", "102:1:with:colons");
  EXPECT_TRUE(got.empty()) << "answers wait for the frame";
  m_bridge.ProcessMessages();
  Send("Response", "102:1");  // a second answer with the same id
  m_bridge.ProcessMessages();
  EXPECT_THAT(got, ElementsAre("1:with:colons"));
  EXPECT_FALSE(m_bridge.IsPending(AnswerId(ENotice::PayDollar)));
  EXPECT_THAT(m_warnings, Contains(HasSubstr("no pending request")));
}

// The bridge has to free the id before it runs the callback; otherwise the WatchVideo inside the
// callback would be refused as busy. The first answer makes the second request, which is still
// pending at the end, hence two native calls.
TEST_F(Bridge, a_callback_may_ask_again_under_its_own_id) {
  int answers = 0;
  std::function<void(bool)> again = [&](bool) {
    if (++answers == 1) {
      EXPECT_TRUE(EngineToPlatform::WatchVideo(again));
    }
  };
  EngineToPlatform::WatchVideo(again);
  Send("Response", "103:1");
  m_bridge.ProcessMessages();
  EXPECT_EQ(m_handler.Count("WatchVideoBridge"), 2);
  EXPECT_TRUE(m_bridge.IsPending(AnswerId(ENotice::WatchVideo)));
}

TEST_F(Bridge, video_payloads_busy_id_and_indicator) {
  // Of these payloads only "1" means the video was watched; "0" and the negative code both reach
  // the callback as false.
  for (auto [payload, expected] :
       std::vector<std::pair<std::string, bool>>{{"1", true}, {"0", false}, {"-5", false}}) {
    std::optional<bool> watched;
    ASSERT_TRUE(EngineToPlatform::WatchVideo([&](bool w) { watched = w; }));
    EXPECT_EQ(m_host.indicator, 1);
    // A second request under an id that is still pending returns false and shows a toast. Its
    // callback is dropped: the answer that follows goes to the first request only.
    std::optional<bool> second;
    EXPECT_FALSE(EngineToPlatform::WatchVideo([&](bool w) { second = w; }));
    EXPECT_EQ(m_host.toasts.back(), "wait_moment");
    Send("Response", "103:" + payload);
    m_bridge.ProcessMessages();
    EXPECT_EQ(watched, expected) << payload;
    EXPECT_FALSE(second.has_value());
    m_host.indicator = 0;  // the refused request opened it again; one close is shown per answer
  }
  // One native call for each of the three payloads, so the refused requests never got as far as
  // the handler.
  EXPECT_EQ(m_handler.Count("WatchVideoBridge"), 3);
}

// An empty payload and "-1" are failures with a toast each, "-2" is a cancelled picker, and other
// text is a path. Only the path reaches the callback, so one entry is left from four answers. The
// colon inside the file name survives because the message is split at its first colon only.
TEST_F(Bridge, picker_answers) {
  std::vector<std::string> paths;
  for (std::string payload : {"", "-1", "-2", "/home/p/shot:1.png"}) {
    m_host.toasts.clear();
    ASSERT_TRUE(EngineToPlatform::GetPathByPhoto([&](const std::string& p) { paths.push_back(p); }));
    Send("Response", "107:" + payload);
    m_bridge.ProcessMessages();
    if (payload.empty()) {
      EXPECT_THAT(m_host.toasts, ElementsAre("upload_failed"));
    } else if (payload == "-1") {
      EXPECT_THAT(m_host.toasts, ElementsAre("access_failed"));
    } else {
      EXPECT_TRUE(m_host.toasts.empty()) << payload;  // a cancelled picker is no failure
    }
    EXPECT_EQ(m_host.indicator, 0);
  }
  EXPECT_THAT(paths, ElementsAre("/home/p/shot:1.png"));
}

TEST_F(Bridge, malformed_messages_are_logged_and_dropped) {
  int calls = 0;
  // Listens under 102 so that a bad message wrongly read as id 102 would show up in the count.
  m_bridge.AddListener(102, [&](const std::string&) { ++calls; });
  // Among these are a missing colon, a missing id, and ids with letters or a space in them.
  // "999:1" is well formed, but nobody waits for 999.
  for (std::string bad : {"", "102", "abc:1", "10 2:1", "999:1", ":1", "102x:1"}) Send("Response", bad);
  Send("NoSuchEntryPoint", "1");
  Send("NotifySubscribeState", "yes");
  // A number, but not one that stands for a subscription state, so it is refused like the text
  // "yes".
  Send("NotifySubscribeState", "7");
  Send("NotifyTargetState", "");
  m_bridge.ProcessMessages();
  EXPECT_EQ(calls, 0);
  // A dropped message does not use up the one-shot listener: a later proper answer would still
  // find it.
  EXPECT_TRUE(m_bridge.IsPending(102));
  EXPECT_FALSE(m_bridge.GotSubscribeNotify);
  EXPECT_FALSE(m_bridge.GotBuyNotify);
  // Eleven bad messages were sent, seven answers and four other entries, and at least ten of them
  // must leave a warning.
  EXPECT_GE(m_warnings.size(), 10u);
}

// Names the game knows but has no use for are dropped silently, so a warning points to a name
// nobody has heard of. That warning comes from Receive itself, without waiting for a frame.
TEST_F(Bridge, entry_points_this_game_ignores_pass_quietly_and_unknown_ones_are_named) {
  for (const char* entry : {"NotifyBaseDataUpdate", "ShowPrivateDialog"}) Send(entry, "1");
  m_bridge.ProcessMessages();
  EXPECT_TRUE(m_warnings.empty());
  Send("NoSuchEntryPoint", "1");
  EXPECT_THAT(m_warnings, ElementsAre(HasSubstr("unknown entry point dropped: NoSuchEntryPoint")));
}

TEST_F(Bridge, an_answer_that_never_comes_times_out_once_and_frees_its_id) {
  // With a limit of 30, the request is still open 29 seconds later and has expired at 31, when the
  // callback gets false. The extra ProcessMessages shows that it expires only once.
  EngineToPlatform::SetAnswerTimeout(103, 30);
  std::vector<bool> results;
  EngineToPlatform::WatchVideo([&](bool w) { results.push_back(w); });
  m_now += 29;
  m_bridge.ProcessMessages();
  EXPECT_TRUE(results.empty());
  m_now += 2;
  m_bridge.ProcessMessages();
  m_bridge.ProcessMessages();
  EXPECT_THAT(results, ElementsAre(false));
  EXPECT_EQ(m_host.indicator, 0) << "the busy indicator is hidden";
  EXPECT_FALSE(m_bridge.IsPending(103));
  Send("Response", "103:1");  // too late: nothing waits for it
  m_bridge.ProcessMessages();
  EXPECT_THAT(results, ElementsAre(false));
  EXPECT_TRUE(EngineToPlatform::WatchVideo([&](bool w) { results.push_back(w); })) << "the id is free again";
  // The limits are static and outlive the test, so the value is put back for the tests that
  // follow.
  EngineToPlatform::SetAnswerTimeout(103, 120);
}

// An expired purchase gives its callback "0", the same payload as a failed one. It must not be
// acknowledged: the shell may have taken the payment, and an unacknowledged purchase is what it
// replays at the next start.
TEST_F(Bridge, purchases_time_out_as_failures_and_are_not_acknowledged) {
  EngineToPlatform::SetAnswerTimeout(102, 5);
  std::vector<std::string> got;
  EngineToPlatform::Pay("pusher.vip", [&](const std::string& p) { got.push_back(p); });
  m_now += 6;
  m_bridge.ProcessMessages();
  EXPECT_THAT(got, ElementsAre("0"));
  EXPECT_EQ(m_handler.Count("AcknowledgePurchaseBridge"), 0);
  EngineToPlatform::SetAnswerTimeout(102, 300);
}

// A second thread sends 200 answers while the main thread pumps. The callbacks must run on the
// pumping thread and in the order of sending, with none lost.
TEST_F(Bridge, messages_from_another_thread_arrive_on_the_main_thread_in_order) {
  constexpr int kCount = 200;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  // A listener is removed when it is called, so this one adds itself again each time. Without
  // that, the second message would find nobody waiting and be dropped.
  std::function<void(const std::string&)> take = [&](const std::string& p) {
    order.push_back(std::stoi(p));
    threads.push_back(std::this_thread::get_id());
    m_bridge.AddListener(102, take);
  };
  m_bridge.AddListener(102, take);
  std::atomic<bool> subscribedSeen{false};
  std::thread shell([&] {
    for (int i = 0; i < kCount; ++i) m_bridge.Receive("Response", "102:" + std::to_string(i));
    m_bridge.Receive("NotifySubscribeState", "1");
    subscribedSeen = m_bridge.GotSubscribeNotify;  // must not act off the main thread
  });
  while (order.size() < kCount || !m_bridge.GotSubscribeNotify) m_bridge.ProcessMessages();
  shell.join();
  EXPECT_FALSE(subscribedSeen);
  // Stops the test when answers are missing, since the loop below indexes up to 200.
  ASSERT_EQ(order.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(order[i], i);
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(Game::GameModel::Instance().GetSubscribeState(), Game::SubscribeState::Subscribed);
}

// Purchases paid for in an earlier run arrive as product ids joined by "##". The bridge does not
// split them: listeners get the whole text, and the same text goes back in a single
// acknowledgement. An empty list calls no listener and acknowledges nothing, so the count below
// stays at one.
TEST_F(Bridge, undelivered_purchases_reach_listeners_and_are_acknowledged) {
  std::vector<std::string> got;
  m_bridge.AddPlayResetListener([&](const std::string& t) { got.push_back(t); });
  Send("ResetPayInfo", "");
  m_bridge.ProcessMessages();
  EXPECT_TRUE(got.empty());
  Send("ResetPayInfo", "pusher.subscribe.week##pusher.bills.60");
  // Like answers, replayed purchases wait for the frame.
  EXPECT_TRUE(got.empty());
  m_bridge.ProcessMessages();
  EXPECT_THAT(got, ElementsAre("pusher.subscribe.week##pusher.bills.60"));
  ASSERT_EQ(m_handler.Count("AcknowledgePurchaseBridge"), 1);
  EXPECT_EQ(std::get<std::string>(m_handler.calls.back().args[0]), "pusher.subscribe.week##pusher.bills.60");
}

// State notices sent from the main thread take effect inside Receive, so the checks here need no
// ProcessMessages between sending and looking.
TEST_F(Bridge, notices_of_subscription_buyer_and_time) {
  Send("NotifyTargetState", "1");
  // A later "0" does not take the buyer mark away again.
  Send("NotifyTargetState", "0");
  EXPECT_TRUE(m_bridge.GotBuyNotify);
  EXPECT_TRUE(Game::GameModel::Instance().isBuyUser) << "only the first buyer notice counts";
  Send("NotifySubscribeState", "2");
  EXPECT_EQ(Game::GameModel::Instance().GetSubscribeState(), Game::SubscribeState::PastSubscribed);
  Send("SetUseNetWorkTime", "1");
  EXPECT_TRUE(Common::GameCore::TimeMgr::Instance().IsUseNetTime());
  Send("SetUseNetWorkTime", "0");
  EXPECT_FALSE(Common::GameCore::TimeMgr::Instance().IsUseNetTime());
  Send("QuitTheGame", "");
  EXPECT_EQ(m_host.quits, 1);
  // The shell's log switch: on opens the host's log viewer, off does not.
  Send("EngineLog", "0");
  EXPECT_EQ(m_host.logViewers, 0);
  Send("EngineLog", "1");
  EXPECT_EQ(m_host.logViewers, 1);
  // Logging is a process-wide setting; it is switched off so that nothing EngineLog did reaches
  // later tests.
  engine::SetLogEnabled(false);
}

TEST_F(Bridge, start_up_waits_fall_back_after_their_limit) {
  Game::PlayerPrefsMgr::Instance().SetBridgeLastSubscribeState(1);
  // Starts as true, so the check below proves that giving up on the buyer notice really writes
  // false, and does not just leave the value alone.
  Game::GameModel::Instance().isBuyUser = true;
  // Takes the time waited and the limit. The wait ends at the limit, not after it: 9 of 10 still
  // waits, 10 of 10 gives up.
  EXPECT_FALSE(m_bridge.WaitSubscribeState(9, 10));
  // The buyer wait has its limit built in: 11 still waits and 12 gives up.
  EXPECT_FALSE(m_bridge.WaitBuyState(11));
  EXPECT_TRUE(m_bridge.WaitSubscribeState(10, 10));
  EXPECT_TRUE(m_bridge.WaitBuyState(12));
  EXPECT_EQ(Game::GameModel::Instance().GetSubscribeState(), Game::SubscribeState::Subscribed)
      << "the state the shell reported in an earlier run";
  EXPECT_FALSE(Game::GameModel::Instance().isBuyUser);
  // Giving up sets the same flags as a real notice does.
  EXPECT_TRUE(m_bridge.GotSubscribeNotify && m_bridge.GotBuyNotify);
}

// Makes each outgoing call once or twice and then compares the whole recording, so a wrong order,
// an extra call or a swapped argument shows up.
TEST_F(Bridge, outgoing_methods_pass_their_arguments_in_order) {
  m_handler.results = {{"GetABDataByIdBridge", "[{}]"},
                       {"GetVersionCodeBridge", "42"},
                       {"GetDevicesInfoBridge", "{\"did\":\"x\"}"},
                       {"GetPriceByProductIdBridge", "[]"}};
  EngineToPlatform::EnterGame();
  EngineToPlatform::FinishLoading();
  EngineToPlatform::PlayFullAd(7, "OnLine100s");
  EngineToPlatform::ShowBanner(true);
  EXPECT_EQ(EngineToPlatform::GetABDataById(772), "[{}]");
  // The short form's second argument lands in the third slot of the native call, the entrance, and
  // the slots not given are sent as empty text.
  Utils::Upload("tollex_shop_click", "vipbuy");
  Utils::UploadAf("af_level_5");
  EngineToPlatform::Upload59("pusher.vip", "shop", true);
  EXPECT_EQ(EngineToPlatform::GetVersionCode(), 42);
  EXPECT_EQ(EngineToPlatform::GetDevicesInfo(), "{\"did\":\"x\"}");
  EXPECT_EQ(EngineToPlatform::GetDevicesInfo(), "{\"did\":\"x\"}");
  EngineToPlatform::GetPriceByProductId("a#b");
  EngineToPlatform::GetSubscribePriceByProductId("s");
  // A purchase may be made without a callback; the native call goes out all the same.
  EngineToPlatform::Pay("p1", nullptr);
  // Subscriptions share PayBridge with ordinary purchases. The last argument tells them apart:
  // false for Pay, true for Subscribe.
  EngineToPlatform::Subscribe("s1", "promo", nullptr);
  Utils::TermsOfUse();

  using A = std::vector<engine::BridgeArg>;
  std::vector<std::pair<std::string, A>> expected{
      {"EnterGameBridge", {}},
      {"FinishLoadingBridge", {}},
      {"PlayAdsBridge", {7, std::string("OnLine100s")}},
      {"SetBannerActiveBridge", {true}},
      {"GetABDataByIdBridge", {772}},
      {"Upload103Bridge",
       {std::string("tollex_shop_click"), std::string(), std::string("vipbuy"), std::string(),
        std::string()}},
      {"UploadAfEvent", {std::string("af_level_5")}},
      {"Upload59", {std::string("pusher.vip"), std::string("shop"), true}},
      {"GetVersionCodeBridge", {}},
      {"GetDevicesInfoBridge", {}},  // asked once, then cached
      {"GetPriceByProductIdBridge", {std::string("a#b"), false}},
      {"GetPriceByProductIdBridge", {std::string("s"), true}},
      {"PayBridge", {std::string("p1"), std::string(), false}},
      {"PayBridge", {std::string("s1"), std::string("promo"), true}},
      {"OpenUrlBridge", {Utils::GetLinks().termsOfUse}},
  };
  // Has to stop the test on a mismatch, because the loop uses one index for both lists.
  ASSERT_EQ(m_handler.calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(m_handler.calls[i].method, expected[i].first);
    EXPECT_EQ(m_handler.calls[i].args, expected[i].second) << expected[i].first;
  }
}

// An exception from the handler ends in the bridge, and the caller gets the empty value of the
// type asked for: "", 0 or false. Callers therefore cannot tell a native error from an empty
// answer.
TEST_F(Bridge, native_errors_give_empty_results) {
  m_handler.throws = true;
  EXPECT_EQ(EngineToPlatform::GetABDataById(772), "");
  EXPECT_EQ(EngineToPlatform::GetVersionCode(), 0);
  EXPECT_FALSE(EngineToPlatform::CallBool("WatchVideoBridge"));
  EXPECT_EQ(EngineToPlatform::GetDevicesInfo(), "");
  m_handler.throws = false;
  // Device info is cached only once it has text. If the failed answer had been kept, the game
  // would be without it for the rest of the run.
  m_handler.results["GetDevicesInfoBridge"] = "{}";
  EXPECT_EQ(EngineToPlatform::GetDevicesInfo(), "{}") << "an empty answer is asked for again";
  m_handler.results["GetVersionCodeBridge"] = "not a number";
  EXPECT_EQ(EngineToPlatform::GetVersionCode(), 0);
}

// The common code and the network layer each reach the platform through a holder of their own.
// Until Install fills them, calls through the holder do nothing.
TEST_F(Bridge, app_face_installs_into_both_holders) {
  Common::AppFace::Instance().ShowBanner(true);
  EXPECT_EQ(m_handler.Count("SetBannerActiveBridge"), 0) << "the default does nothing";
  AppFace::AppFaceMgr::Instance().Install();
  Common::AppFace::Instance().ShowBanner(true);
  Common::AppFace::Instance().Upload("op", "entrance", "tab", "remark", "dropped");
  m_handler.results["GetDevicesInfoBridge"] = "{\"did\":\"d\"}";
  EXPECT_EQ(Network::AppFace::Instance().GetDevicesInfo(), "{\"did\":\"d\"}");
  Network::AppFace::Instance().ShowIndicator(true);
  bool retried = false;
  // The last argument says whether the dialog can be cancelled, while the host is told whether it
  // is forced, so false here arrives as true.
  Network::AppFace::Instance().OpenRetryDialog([&](bool r) { retried = r; }, false);
  EXPECT_EQ(m_handler.Count("SetBannerActiveBridge"), 1);
  // Call 0 is the banner, call 1 the upload. Its first four texts go to the operation, entrance,
  // tab and remark slots, an empty text fills the second slot, and the fifth is not sent on.
  EXPECT_EQ(m_handler.calls[1].args,
            (std::vector<engine::BridgeArg>{std::string("op"), std::string(), std::string("entrance"),
                                            std::string("tab"), std::string("remark")}));
  EXPECT_EQ(m_host.indicator, 1);
  EXPECT_TRUE(retried);
  EXPECT_THAT(m_host.retryForced, ElementsAre(true));
  // Both holders live longer than the test, so what Install put into them is removed.
  Common::AppFace::Self().AssembleAppFace(nullptr);
  Network::AppFace::Self().AssembleAppFace(nullptr);
}

// The unattended host answers false whether or not the dialog could be cancelled, so a failed
// request is never left waiting. A quit only sets a flag, which the loop running the game has to
// look at.
TEST_F(Bridge, with_nobody_watching_retry_dialogs_are_dismissed_and_the_shells_quit_is_kept) {
  UnattendedHost unattended;
  IPlatformHost::Set(&unattended);
  AppFace::AppFaceMgr::Instance().Install();
  std::vector<bool> answers;
  for (bool cancelable : {true, false})
    Network::AppFace::Instance().OpenRetryDialog([&](bool retry) { answers.push_back(retry); }, cancelable);
  EXPECT_THAT(answers, ElementsAre(false, false)) << "each failed request hears at once that nobody retries";
  EXPECT_FALSE(unattended.QuitAsked());
  Send("QuitTheGame", "");
  EXPECT_TRUE(unattended.QuitAsked());
  EXPECT_EQ(m_host.quits, 0) << "only the installed host hears it";
  Common::AppFace::Self().AssembleAppFace(nullptr);
  Network::AppFace::Self().AssembleAppFace(nullptr);
}

// Here the bridge is a component on an engine object, and the engine's frame calls it. No
// ProcessMessages appears in this test: the answer sits in the queue until loop.Frame.
TEST_F(Bridge, bridge_component_pumps_once_a_frame_on_a_persistent_object) {
  engine::TestLoop loop;
  PlatformToEngine& live = PlatformToEngine::CreateBridgeObject();
  EXPECT_EQ(PlatformToEngine::Instance(), &live);
  std::string got;
  live.AddListener(106, [&](const std::string& p) { got = p; });
  live.Receive("Response", "106:1");
  EXPECT_EQ(got, "");
  loop.Frame();
  EXPECT_EQ(got, "1");
  EXPECT_NE(engine::GameObject::Find(PlatformToEngine::kObjectName), nullptr);
}

// A path is a row of child names with slashes between them, starting below the root. A name that
// is not there and a null root both give null, so callers have to check.
TEST_F(Bridge, find_by_path_and_the_global_row) {
  engine::TestLoop loop;
  engine::GameObject& root = engine::GameObject::Create("Dialog");
  engine::GameObject& panel = engine::GameObject::Create("Panel", &root.transform());
  engine::GameObject& close = engine::GameObject::Create("btn_close", &panel.transform());
  EXPECT_EQ(Utils::Find(&root, "Panel/btn_close"), &close);
  EXPECT_EQ(Utils::Find(&root, "Panel/missing"), nullptr);
  EXPECT_EQ(Utils::Find(nullptr, "Panel"), nullptr);
  // Panel exists but carries no such component, and the typed form gives null for that as well.
  EXPECT_EQ(Utils::Find<PlatformToEngine>(&root, "Panel"), nullptr);
  const auto* global = Utils::Global(Common::GameCore::ConfigMgr::Instance());
  ASSERT_NE(global, nullptr);
  EXPECT_GT(global->SecondAd(), 0);
}

struct FakeAtlas {
  std::string path;
  std::set<std::string> sprites;
  // The result points into the atlas's own set, so it is valid only as long as the atlas lives.
  const std::string* GetSprite(std::string_view name) const {
    auto it = sprites.find(std::string(name));
    return it == sprites.end() ? nullptr : &*it;
  }
};

TEST_F(Bridge, sprites_come_from_the_language_atlas_then_the_shared_one) {
  std::vector<std::string> asked;
  auto& res = Common::GameCore::ResMgr::Instance();
  // Notes each path before answering, so the order of attempts can be checked as well as the
  // result.
  res.SetLoader<FakeAtlas>([&](const std::string& path) -> std::shared_ptr<FakeAtlas> {
    asked.push_back(path);
    if (path == "UI/Atlas/Lang") return std::make_shared<FakeAtlas>(FakeAtlas{path, {"title"}});
    if (path == "UI/Atlas/Goods") return std::make_shared<FakeAtlas>(FakeAtlas{path, {"coin"}});
    return nullptr;
  });
  auto& config = Common::GameCore::ConfigMgr::Instance();
  config.SetLanguage(Common::GameCore::SystemLanguage::German);
  const std::string* title = Utils::LoadSpriteWithAtlas<FakeAtlas>("Lang", "title");
  // In German the name with the language suffix is tried first. There is no such atlas here, so
  // the shared one supplies the sprite.
  EXPECT_THAT(asked, ElementsAre("UI/Atlas/Lang_de", "UI/Atlas/Lang"));
  ASSERT_NE(title, nullptr);
  asked.clear();
  EXPECT_NE(Utils::LoadSpriteWithAtlas<FakeAtlas>("Goods", "coin"), nullptr);
  // This atlas is not looked up by language: the bare name comes first, then the same name under
  // UI/Atlas/.
  EXPECT_THAT(asked, ElementsAre("Goods", "UI/Atlas/Goods"));
  EXPECT_EQ(Utils::LoadSpriteWithAtlas<FakeAtlas>("Icons", "none"), nullptr);
  // The language belongs to a shared singleton, so it is set back for later tests.
  config.SetLanguage(Common::GameCore::SystemLanguage::English);
}

// ---- the desktop shell ----

// One run of the game with the shell: a fresh bridge and shell over the same data folder, as after a restart.
struct GameRun {
  explicit GameRun(const std::filesystem::path& dataDir, shell::ShellSettings s = {}) {
    // Clears what a restart would lose. The preferences are left alone, so values saved in an
    // earlier run are still there.
    Game::GameModel::Instance().ResetRunState();
    s.dataDir = dataDir;
    shellImpl = std::make_unique<shell::DesktopShell>(s, bridge.Entry());
    EngineToPlatform::SetHandler(shellImpl.get());
  }
  ~GameRun() {
    // The shell goes first, while the bridge still exists, because the shell's thread may send
    // into the bridge until it is stopped.
    shellImpl.reset();
    EngineToPlatform::SetHandler(nullptr);
  }
  // Frames until cond holds (answers from the shell's thread), at most about two seconds.
  template <class F>
  bool PumpUntil(F cond) {
    // The condition is tested before each frame, so one that already holds costs nothing. After
    // 2000 rounds of about a millisecond the last look decides, and a lost answer fails the test
    // without hanging it.
    for (int i = 0; i < 2000 && !cond(); ++i) {
      bridge.ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
  }
  PlatformToEngine bridge;
  std::unique_ptr<shell::DesktopShell> shellImpl;
};

// Runs the game's calls against the real shell in a temporary folder. Each GameRun built on m_dir
// in the same test acts as a restart, since the ledger and the other files stay there between
// runs. The bridge keeps its normal clock unless a test replaces it.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    Game::PlayerPrefsMgr::Instance().ResetMemory();
    IPlatformHost::Set(&m_host);
  }
  void TearDown() override { IPlatformHost::Set(nullptr); }
  // Reads one JSON value per line. A line that does not parse throws and so fails the test; a file
  // that was never written gives an empty list.
  std::vector<json> Events() {
    std::vector<json> out;
    std::ifstream in(m_dir.Path() / shell::DesktopShell::kEventsFile);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }
  TempDir m_dir;
  RecordingHost m_host;
};

TEST_F(Shell, ledger_replays_an_unacknowledged_purchase_at_the_next_start_and_not_after_acknowledgement) {
  {
    // Paid, and the game is killed before the frame that would deliver the answer.
    GameRun run(m_dir.Path());
    // The shell books the purchase during this call. The answer is only queued, and the run ends
    // without a ProcessMessages, so the callback must never run.
    EngineToPlatform::Pay("pusher.coins.200", [](const std::string&) { FAIL() << "killed before delivery"; });
  }
  // Filled by all the runs below and never cleared, so the sizes and lists checked later are
  // totals.
  std::vector<std::string> replayed;
  {
    GameRun run(m_dir.Path());
    run.bridge.AddPlayResetListener([&](const std::string& ids) { replayed.push_back(ids); });
    // Entering the game is what makes the shell send the purchases that are still unacknowledged.
    EngineToPlatform::EnterGame();
    run.bridge.ProcessMessages();
    EXPECT_THAT(replayed, ElementsAre("pusher.coins.200"));
  }
  {
    GameRun run(m_dir.Path());
    run.bridge.AddPlayResetListener([&](const std::string& ids) { replayed.push_back(ids); });
    EngineToPlatform::EnterGame();
    run.bridge.ProcessMessages();
    EXPECT_EQ(replayed.size(), 1u) << "acknowledged once the listeners had it";
    // A purchase delivered in the run stays the shell's until the game acknowledges its grant.
    std::string paid;
    EngineToPlatform::Pay("pusher.bills.60", [&](const std::string& p) { paid = p; });
    run.bridge.ProcessMessages();
    // The answer alone settles nothing in the ledger: this run ends without AcknowledgePurchase,
    // so the next one gets the purchase again.
    EXPECT_EQ(paid, "1");
  }
  {
    GameRun run(m_dir.Path());
    run.bridge.AddPlayResetListener([&](const std::string& ids) { replayed.push_back(ids); });
    EngineToPlatform::EnterGame();
    run.bridge.ProcessMessages();
    EXPECT_THAT(replayed, ElementsAre("pusher.coins.200", "pusher.bills.60")) << "not acknowledged: replayed";
  }
  {
    GameRun run(m_dir.Path());
    std::string paid;
    EngineToPlatform::Pay("pusher.bills.10", [&](const std::string& p) { paid = p; });
    run.bridge.ProcessMessages();
    EXPECT_EQ(paid, "1");
    // The full path: paid, delivered, then acknowledged by the game. That takes the purchase off
    // the list to replay.
    EngineToPlatform::AcknowledgePurchase("pusher.bills.10");
  }
  {
    GameRun run(m_dir.Path());
    run.bridge.AddPlayResetListener([&](const std::string& ids) { replayed.push_back(ids); });
    EngineToPlatform::EnterGame();
    run.bridge.ProcessMessages();
    EXPECT_EQ(replayed.size(), 2u) << "granted and acknowledged: never replayed";
    EXPECT_TRUE(run.bridge.GotBuyNotify);
    EXPECT_TRUE(Game::GameModel::Instance().isBuyUser) << "a player with purchases is a buyer";
  }
}

TEST_F(Shell, a_lost_purchase_answer_times_out_and_the_purchase_is_replayed) {
  shell::ShellSettings s;
  // The shell books the purchase but sends no answer, as when the reply is lost on its way.
  s.purchase.outcome = shell::ShellSettings::Outcome::Never;
  std::vector<std::string> replayed;
  {
    GameRun run(m_dir.Path(), s);
    double now = 0;
    run.bridge.SetClock([&] { return now; });
    std::vector<std::string> got;
    EngineToPlatform::Pay("pusher.vip", [&](const std::string& p) { got.push_back(p); });
    // One second past the limit, read from the bridge so that the test holds whatever the limit
    // is.
    now = EngineToPlatform::AnswerTimeout(102) + 1;
    run.bridge.ProcessMessages();
    EXPECT_THAT(got, ElementsAre("0"));
    EXPECT_FALSE(run.bridge.IsPending(102));
  }
  // A restart with default settings. The earlier run reported a failure, yet the ledger has the
  // purchase, so the player still gets it.
  GameRun run(m_dir.Path());
  run.bridge.AddPlayResetListener([&](const std::string& ids) { replayed.push_back(ids); });
  EngineToPlatform::EnterGame();
  run.bridge.ProcessMessages();
  EXPECT_THAT(replayed, ElementsAre("pusher.vip"));
}

// The state is sent during EnterGame and takes effect at once, with no frame in between. A new
// folder reports None; after a subscription the next run reports Subscribed.
TEST_F(Shell, subscription_state_persists_and_is_sent_at_start) {
  {
    GameRun run(m_dir.Path());
    EngineToPlatform::EnterGame();
    EXPECT_TRUE(run.bridge.GotSubscribeNotify);
    EXPECT_EQ(Game::GameModel::Instance().GetSubscribeState(), Game::SubscribeState::None);
    std::string answer;
    EngineToPlatform::Subscribe("pusher.subscribe.week", "popup", [&](const std::string& p) { answer = p; });
    EngineToPlatform::Subscribe("pusher.coins.200", "popup", [&](const std::string&) {});  // refused: busy
    run.bridge.ProcessMessages();
    EXPECT_EQ(answer, "1");
    EXPECT_THAT(m_host.toasts, ElementsAre("wait_moment"));
  }
  GameRun run(m_dir.Path());
  EngineToPlatform::EnterGame();
  EXPECT_EQ(Game::GameModel::Instance().GetSubscribeState(), Game::SubscribeState::Subscribed);
}

// Product ids are joined by "#" in a query. Of the three asked for here one comes back: the
// unknown id is left out, and so is the subscription, which has a query of its own.
TEST_F(Shell, store_answers_product_records_with_formatted_prices) {
  GameRun run(m_dir.Path());
  json products =
      json::parse(EngineToPlatform::GetPriceByProductId("pusher.coins.1200#unknown#pusher.subscribe.week"));
  ASSERT_EQ(products.size(), 1u) << products.dump();
  EXPECT_EQ(products[0]["productId"], "pusher.coins.1200");
  // Prices are kept in millionths of the currency unit, so 4990000 is 4.99.
  EXPECT_EQ(products[0]["price_amount_micros"], 4990000);
  EXPECT_EQ(products[0]["price"], "$4.99");
  for (const char* key : {"skuDetailsToken", "type", "price_currency_code", "title", "description",
                          "subscriptionPeriod", "freeTrialPeriod"})
    EXPECT_TRUE(products[0][key].is_string()) << key;
  json subs = json::parse(EngineToPlatform::GetSubscribePriceByProductId("pusher.subscribe.week"));
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0]["subscriptionPeriod"], "P1W");
  // The currency decides the format: the euro sign goes in front, yen have no decimals (500000000
  // gives 500), and a currency without a sign of its own here gets its code after the amount.
  // 12345678 is 12.345678 and is rounded to 12.35.
  EXPECT_EQ(shell::FormatPrice(990000, "EUR"), "€0.99");
  EXPECT_EQ(shell::FormatPrice(500000000, "JPY"), "¥500");
  EXPECT_EQ(shell::FormatPrice(12345678, "CHF"), "12.35 CHF");
  std::string unknown;
  // A product the store does not have is answered as a failed purchase, so the caller is not left
  // waiting for the time limit.
  EngineToPlatform::Pay("not.in.store", [&](const std::string& p) { unknown = p; });
  run.bridge.ProcessMessages();
  EXPECT_EQ(unknown, "0");
}

TEST_F(Shell, events_file_gets_one_json_line_per_analytics_call) {
  GameRun run(m_dir.Path());
  // The quotes and the line break must be escaped in the file. A raw line break would split the
  // record in two, and Events could not parse the halves.
  Utils::Upload("tollex_shop_click", "vipbuy", "shop", "a \"quoted\"\nremark");
  Utils::UploadAf("af_level_5");
  EngineToPlatform::Upload59("pusher.vip", "shop", true);
  auto events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["kind"], "analytics");
  EXPECT_EQ(events[0]["event"], "tollex_shop_click");
  EXPECT_EQ(events[0]["params"]["entrance"], "vipbuy");
  EXPECT_EQ(events[0]["params"]["tab"], "shop");
  EXPECT_EQ(events[0]["params"]["remark"], "a \"quoted\"\nremark");
  EXPECT_EQ(events[0]["params"]["statisticsObject"], "");
  EXPECT_EQ(events[1]["kind"], "attribution");
  EXPECT_EQ(events[1]["event"], "af_level_5");
  // The flag stays a JSON boolean; the text "true" would not compare equal.
  EXPECT_EQ(events[2]["params"]["fromSub"], true);
  EXPECT_TRUE(events[2]["time"].is_number_integer());
}

TEST_F(Shell, every_call_the_game_makes_is_one_the_shell_answers) {
  std::vector<std::string> errors;
  // The bridge turns native errors into empty results, which the checks below could miss, so the
  // log is searched for them as well.
  engine::SetLogSink([&](engine::LogLevel, std::string_view text) {
    if (text.find("SendMessageToAndroid") != std::string_view::npos) errors.emplace_back(text);
  });
  shell::ShellSettings s;
  // With a path configured the picker answers by itself and opens no file chooser.
  s.pickerPath = (m_dir.Path() / "shot.png").string();
  GameRun run(m_dir.Path(), s);
  EngineToPlatform::EnterGame();
  EngineToPlatform::FinishLoading();
  EngineToPlatform::PlayFullAd(7, "OnLine100s");
  EngineToPlatform::ShowBanner(true);
  EXPECT_FALSE(EngineToPlatform::GetABDataById(772).empty());
  EngineToPlatform::Upload103("op", "", "entrance", "tab", "remark");
  EngineToPlatform::UploadAf("af_level_5");
  EngineToPlatform::Upload59("pusher.vip", "shop", false);
  EXPECT_GT(EngineToPlatform::GetVersionCode(), 0);
  EXPECT_FALSE(EngineToPlatform::GetDevicesInfo().empty());
  EXPECT_NE(EngineToPlatform::GetPriceByProductId("pusher.coins.200").find("$0.99"), std::string::npos);
  EXPECT_NE(EngineToPlatform::GetSubscribePriceByProductId("pusher.subscribe.week").find("P1W"),
            std::string::npos);
  EngineToPlatform::AcknowledgePurchase("pusher.coins.200");
  EngineToPlatform::OpenUrl("not a link");
  EngineToPlatform::Vibrate(40);
  // Video, picture, purchase and subscription each wait under their own id, so all four can be
  // pending together and none is refused as busy.
  int answers = 0;
  EXPECT_TRUE(EngineToPlatform::WatchVideo([&](bool) { ++answers; }));
  EXPECT_TRUE(EngineToPlatform::GetPathByPhoto([&](const std::string&) { ++answers; }));
  EXPECT_TRUE(EngineToPlatform::Pay("pusher.coins.200", [&](const std::string&) { ++answers; }));
  EngineToPlatform::Subscribe("pusher.subscribe.week", "shop", [&](const std::string&) { ++answers; });
  EXPECT_TRUE(run.PumpUntil([&] { return answers == 4; }));
  // The sink refers to the local list of errors, so it is removed before that list goes out of
  // scope.
  engine::SetLogSink({});
  // The message after the check is evaluated only when the check fails, so front is never called
  // on an empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// Calls the shell directly, without the bridge, which would swallow the exceptions this test wants
// to see. The settings file does not exist, so defaults apply.
TEST_F(Shell, methods_are_answered_by_name_and_unknown_names_or_bad_arguments_fail_as_native_errors) {
  shell::DesktopShell desktop(shell::ShellSettings::Load(m_dir.Path() / "none.json", m_dir.Path()), {});
  using A = std::vector<engine::BridgeArg>;
  struct Case {
    std::string method;
    A args;
    // An answer of "" and no answer at all are different results: unknown switch data gives "",
    // while a method with nothing to report gives nullopt.
    std::optional<std::string> result;  // when it answers
    std::string error;                  // part of the message when it throws
  };
  const std::vector<Case> cases{
      {"GetABDataByIdBridge", A{772}, R"([{"ad_finish_show":5,"ad_split":180}])", ""},
      {"GetABDataByIdBridge", A{1053}, R"([{"start_popup":0}])", ""},
      {"GetABDataByIdBridge", A{5}, "", ""},
      {"VibrateBridge", A{40}, std::nullopt, ""},
      {"SetBannerActiveBridge", A{true}, std::nullopt, ""},
      {"NoSuchBridge", A{}, std::nullopt, "no bridge method NoSuchBridge"},
      {"VibrateBridge", A{}, std::nullopt, "VibrateBridge: missing argument 0"},
      {"VibrateBridge", A{std::string("40")}, std::nullopt, "VibrateBridge: argument 0 is not an int"},
      {"SetBannerActiveBridge", A{1}, std::nullopt, "argument 0 is not a bool"},
      {"PayBridge", A{std::string("pusher.coins.200"), std::string()}, std::nullopt, "missing argument 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    if (c.error.empty()) {
      EXPECT_EQ(desktop.Call(c.method, c.args), c.result);
    } else {
      // Only invalid_argument counts as the expected error; another exception type leaves the test
      // and fails it. Arguments are numbered from 0, so PayBridge called with two of its three
      // reports number 2 as missing.
      try {
        desktop.Call(c.method, c.args);
        ADD_FAILURE() << "no error";
      } catch (const std::invalid_argument& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.error));
      }
    }
  }
  // The version changes between builds, so the test asks only for text that reads as a positive
  // number.
  const std::string version = desktop.Call("GetVersionCodeBridge", {}).value_or("");
  EXPECT_GT(ParseBridgeInt(version).value_or(0), 0) << version;
}

// Ten addresses go in and two are launched. The scheme must be http or https in any letter case
// and a host must follow; a space, a line break or a leading dash gets the address refused. What
// is launched is passed on unchanged.
TEST_F(Shell, links_open_only_http_addresses_as_one_argument) {
  GameRun run(m_dir.Path());
  std::vector<std::vector<std::string>> launched;
  // Takes the place of the real launcher, so the test starts no browser, and keeps the argument
  // list as the program would receive it.
  run.shellImpl->SetLauncher([&](const std::vector<std::string>& argv) {
    launched.push_back(argv);
    return true;
  });
  // Full of characters that a command shell would act on, so it tells whether the address stays
  // one piece.
  std::string tricky = "https://pellora.example/a?b=1&c=$(rm%20-rf%20~);d`x`|y>z";
  for (std::string url :
       {std::string("file:///etc/passwd"), std::string("javascript:alert(1)"),
        std::string("ftp://x.example/"), std::string("https://"), std::string("http:///path"),
        std::string("https://a.example/with space"), std::string("-https://a.example"),
        std::string("https://a.example/\nnext"), tricky, std::string("HTTP://Upper.example/")})
    EngineToPlatform::OpenUrl(url);
  ASSERT_EQ(launched.size(), 2u);
  EXPECT_THAT(launched[0], ElementsAre("xdg-open", tricky));
  auto events = Events();
  ASSERT_EQ(events.size(), 2u);  // the addresses it opened, not the refused ones
  EXPECT_EQ(events[0]["kind"], "link");
  EXPECT_EQ(events[0]["params"]["url"], tricky);
  EXPECT_THAT(launched[1], ElementsAre("xdg-open", "HTTP://Upper.example/"));
}

// Puts a stand-in program first on PATH (and a display in the environment) for one test.
class FakeProgram {
 public:
  FakeProgram(const std::filesystem::path& dir, const std::string& name, const std::string& script)
      : m_oldPath(std::getenv("PATH") ? std::getenv("PATH") : ""),
        m_oldDisplay(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") {
    auto bin = dir / "bin";
    std::filesystem::create_directories(bin);
    // The stream is a temporary and closes at the end of the statement, so the script is complete
    // before it is made executable.
    std::ofstream(bin / name) << "#!/bin/sh\n" << script;
    std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
    setenv("PATH", (bin.string() + ":" + m_oldPath).c_str(), 1);
    setenv("DISPLAY", ":99", 1);
  }
  ~FakeProgram() {
    setenv("PATH", m_oldPath.c_str(), 1);
    // An empty saved value means DISPLAY was not set, or was set to nothing; in both cases it is
    // removed again.
    if (m_oldDisplay.empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", m_oldDisplay.c_str(), 1);
    }
  }

 private:
  std::string m_oldPath, m_oldDisplay;
};

TEST_F(Shell, default_opener_execs_xdg_open_with_the_address_as_its_only_argument) {
  auto out = m_dir.Path() / "args.txt";
  // The script writes down how many arguments it got and then the first one, a line each.
  FakeProgram opener(m_dir.Path(), "xdg-open", "printf '%s\\n' \"$#\" \"$1\" > '" + out.string() + "'\n");
  GameRun run(m_dir.Path());
  // A command shell would cut this at the semicolon and the ampersand. A count of 1 and unchanged
  // text show that the program was started directly.
  std::string url = "https://pellora.example/x?a=1;touch${IFS}pwned&b='q'";
  EngineToPlatform::OpenUrl(url);
  // The opener has to finish before its output file is read.
  run.shellImpl->Drain();
  std::ifstream in(out);
  std::string count, arg;
  std::getline(in, count);
  std::getline(in, arg);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(arg, url);
  EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "pwned"));
}

TEST_F(Shell, picker_asks_the_desktop_file_chooser_when_no_path_is_set) {
  FakeProgram chooser(m_dir.Path(), "zenity", "echo /home/player/Pictures/shot.png\n");
  GameRun run(m_dir.Path());
  std::string path;
  EngineToPlatform::GetPathByPhoto([&](const std::string& p) { path = p; });
  // The chooser is a separate program and its answer arrives later, so frames are pumped until it
  // does.
  EXPECT_TRUE(run.PumpUntil([&] { return !path.empty(); }));
  EXPECT_EQ(path, "/home/player/Pictures/shot.png");
  EXPECT_EQ(m_host.indicator, 0);
}

TEST_F(Shell, a_file_chooser_closed_without_a_pick_answers_that_the_player_cancelled) {
  FakeProgram chooser(m_dir.Path(), "zenity", "exit 1\n");
  GameRun run(m_dir.Path());
  bool called = false;
  EngineToPlatform::GetPathByPhoto([&](const std::string&) { called = true; });
  // A cancelled pick does not call the callback, so the indicator going back to zero is the only
  // sign that the answer has come.
  EXPECT_TRUE(run.PumpUntil([&] { return m_host.indicator == 0; }));
  EXPECT_FALSE(called);
  EXPECT_TRUE(m_host.toasts.empty());
}

TEST_F(Shell, overlay_hook_decides_rewarded_videos) {
  GameRun run(m_dir.Path());
  std::vector<std::string> kinds;
  // Lives outside the hook because it must be joined: destroying a thread that is still joinable
  // ends the whole program.
  std::thread overlayThread;
  // The hook is given both kinds of ad. For the video it reports from another thread, and the
  // result still reaches the callback through ProcessMessages. The interstitial is never reported
  // as done, and nothing in the game waits for it.
  run.shellImpl->SetAdOverlay([&](const std::string& kind, std::function<void(bool)> done) {
    kinds.push_back(kind);
    if (kind == "video") overlayThread = std::thread([done] { done(true); });
  });
  std::optional<bool> watched;
  EngineToPlatform::WatchVideo([&](bool w) { watched = w; });
  EngineToPlatform::PlayFullAd(7, "OnLine100s");
  EXPECT_TRUE(run.PumpUntil([&] { return watched.has_value(); }));
  overlayThread.join();
  EXPECT_EQ(watched, true);
  EXPECT_THAT(kinds, ElementsAre("video", "interstitial"));
}

TEST(DeviceLanguage, comes_from_the_locale_variables_in_the_c_library_order) {
  struct Case {
    const char *all, *messages, *lang, *expected;
  };
  // The first variable that is set and not empty decides, in the order LC_ALL, LC_MESSAGES, LANG.
  // From the value the two letters of the language are used: "de_DE@euro" gives "de". C, POSIX and
  // anything that does not start with a proper language code, such as "f1_XX", give "en".
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "en"},
      {nullptr, nullptr, "C", "en"},
      {nullptr, nullptr, "POSIX", "en"},
      {nullptr, nullptr, "C.UTF-8", "en"},
      {nullptr, nullptr, "fr_FR.UTF-8", "fr"},
      {nullptr, nullptr, "ja_JP.UTF-8", "ja"},
      {nullptr, "ja_JP.UTF-8", "fr_FR", "ja"},
      {"de_DE@euro", "ja_JP", "fr_FR", "de"},
      {"", "", "fr", "fr"},
      {nullptr, nullptr, "f1_XX", "en"},
      {nullptr, nullptr, "en_US.UTF-8", "en"},
  };
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  // Text and presence are saved apart, so a variable that was set to nothing is not mistaken for
  // one that was unset.
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    saved[i] = v ? v : "";
  }
  for (const Case& c : cases) {
    const char* values[] = {c.all, c.messages, c.lang};
    for (int i = 0; i < 3; ++i) values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
    EXPECT_EQ(shell::DeviceLanguage(), c.expected) << (c.lang ? c.lang : "unset");
  }
  for (int i = 0; i < 3; ++i) had[i] ? setenv(names[i], saved[i].c_str(), 1) : unsetenv(names[i]);
}

// The id is made in the first run on a data folder and read back in later ones, so a restart must
// report the same text.
TEST_F(Shell, device_identity_is_made_once_and_kept) {
  std::string first;
  {
    GameRun run(m_dir.Path());
    json info = json::parse(EngineToPlatform::GetDevicesInfo());
    first = info["did"];
    EXPECT_EQ(first, run.shellImpl->DeviceId());
    for (const char* key : {"channel", "country", "lang", "net_type", "phone_model", "system_version_name"})
      EXPECT_TRUE(info[key].is_string()) << key;
    // Compared as numbers: a version written as JSON text would not be equal.
    EXPECT_EQ(info["app_version_number"], EngineToPlatform::GetVersionCode());
    EXPECT_TRUE(info["user_type"].is_number());
  }
  GameRun run(m_dir.Path());
  EXPECT_EQ(run.shellImpl->DeviceId(), first);
  EXPECT_EQ(first.size(), 36u);
}

TEST_F(Shell, delayed_video_answers_come_from_the_shell_thread_and_never_answers_time_out) {
  shell::ShellSettings s;
  // Even a short delay moves the answer to the shell's own thread, so it comes in real time and
  // has to be pumped for.
  s.video.delaySeconds = 0.05;
  GameRun run(m_dir.Path(), s);
  std::optional<bool> watched;
  EngineToPlatform::WatchVideo([&](bool w) { watched = w; });
  EXPECT_TRUE(run.PumpUntil([&] { return watched.has_value(); }));
  EXPECT_EQ(watched, true);
  EXPECT_EQ(m_host.indicator, 0);

  shell::ShellSettings never;
  never.video.outcome = shell::ShellSettings::Outcome::Never;
  // Built last, so its shell is now the handler and its bridge gets the next request, although the
  // first run still exists.
  GameRun lost(m_dir.Path(), never);
  double now = 0;
  lost.bridge.SetClock([&] { return now; });
  watched.reset();
  EngineToPlatform::WatchVideo([&](bool w) { watched = w; });
  // Once the shell has finished its work, a missing answer is really missing and not just late.
  lost.shellImpl->Drain();
  lost.bridge.ProcessMessages();
  EXPECT_FALSE(watched.has_value());
  // A request expires when its limit is reached, not a moment after: asked at 0, it is over at
  // exactly the limit.
  now += EngineToPlatform::AnswerTimeout(103);
  lost.bridge.ProcessMessages();
  EXPECT_EQ(watched, false);
  EXPECT_EQ(m_host.indicator, 0);
}

TEST_F(Shell, picker_answers_the_configured_path_and_fails_without_one) {
  shell::ShellSettings s;
  s.pickerPath = m_dir.Path() / "shot.png";
  std::string path;
  {
    GameRun run(m_dir.Path(), s);
    EngineToPlatform::GetPathByPhoto([&](const std::string& p) { path = p; });
    // One frame is enough, since a configured path is answered during the call and not from the
    // shell's thread.
    run.bridge.ProcessMessages();
    EXPECT_EQ(path, s.pickerPath);
  }
  s.pickerPath.clear();
  // With no path and no chooser there is nothing to ask, so the shell answers at once with a
  // failure and the id is free again.
  s.useFileChooser = false;
  GameRun run(m_dir.Path(), s);
  EngineToPlatform::GetPathByPhoto([&](const std::string& p) { path = p; });
  run.bridge.ProcessMessages();
  EXPECT_THAT(m_host.toasts, ElementsAre("upload_failed"));
  EXPECT_FALSE(run.bridge.IsPending(107));
}

TEST_F(Shell, settings_file_gives_switch_data_and_bad_files_give_defaults) {
  auto file = m_dir.Path() / "shell.json";
  // Switch data may be written as JSON or as a text that contains JSON. Both forms reach the game
  // as text, as 772 and 1053 show below; an id that is not listed gives "".
  std::ofstream(file) << R"({"video": {"outcome": "fail", "delay_seconds": 2},
                             "ab_data": {"772": [{"ad_finish_show": 3, "ad_split": 90}], "1053": "[{\"start_popup\":1}]"}})";
  auto s = shell::ShellSettings::Load(file, m_dir.Path());
  EXPECT_EQ(s.video.outcome, shell::ShellSettings::Outcome::Fail);
  EXPECT_EQ(s.video.delaySeconds, 2);
  GameRun run(m_dir.Path(), s);
  EXPECT_EQ(json::parse(EngineToPlatform::GetABDataById(772))[0]["ad_split"], 90);
  EXPECT_EQ(EngineToPlatform::GetABDataById(1053), "[{\"start_popup\":1}]");
  EXPECT_EQ(EngineToPlatform::GetABDataById(5), "");
  EXPECT_EQ(EngineToPlatform::CallText("NoSuchBridge"), "") << "an unknown method is a native error";
  EXPECT_EQ(EngineToPlatform::CallText("PlayAdsBridge", {std::string("7")}), "")
      << "wrong argument types too";

  // One syntax error discards the whole file and not just the damaged part, so the outcome is back
  // at Succeed. The data folder still applies because it comes from the argument.
  std::ofstream(file) << "{ not json";
  auto broken = shell::ShellSettings::Load(file, m_dir.Path());
  EXPECT_EQ(broken.video.outcome, shell::ShellSettings::Outcome::Succeed);
  EXPECT_TRUE(broken.abData.empty());
  EXPECT_EQ(broken.dataDir, m_dir.Path());
  std::filesystem::create_directories(m_dir.Path() / "plain");
  GameRun plain(m_dir.Path() / "plain", broken);
  EXPECT_EQ(EngineToPlatform::GetABDataById(1053), R"([{"start_popup":0}])")
      << "unconfigured, the desktop edition opens no offer at game entry";
  EXPECT_EQ(EngineToPlatform::GetABDataById(772), R"([{"ad_finish_show":5,"ad_split":180}])")
      << "and ad breaks as the game's defaults have them";
}

TEST_F(Shell, a_damaged_ledger_is_moved_aside_and_the_store_still_works) {
  // This is no SQLite database, so it cannot be opened as the ledger. The shell renames it, which
  // keeps the old bytes, and starts a new ledger in which the purchase is booked.
  std::ofstream(m_dir.Path() / shell::DesktopShell::kLedgerFile) << std::string(8192, 'x');
  GameRun run(m_dir.Path());
  std::string paid;
  EngineToPlatform::Pay("pusher.coins.200", [&](const std::string& p) { paid = p; });
  run.bridge.ProcessMessages();
  EXPECT_EQ(paid, "1");
  EXPECT_TRUE(
      std::filesystem::exists(m_dir.Path() / (std::string(shell::DesktopShell::kLedgerFile) + ".damaged")));
}

// ---- remote switches ----

class Switches : public Bridge {};

TEST_F(Switches, ad_and_subscription_switches_parse_or_fall_back) {
  // These two values are what the switch falls back to, so 5 and 180 in the table below mean that
  // the data was refused. Refusal covers the whole record: a valid level of 3 next to a missing or
  // badly typed ad_split still leaves both at the fallback.
  Game::GameModel::Instance().SetOpenAdLvCondition(5);
  Game::GameModel::Instance().SetSecondAd(180);
  struct Case {
    std::string ad;
    int level, seconds;
  };
  for (const Case& c : std::vector<Case>{{R"([{"ad_finish_show":3,"ad_split":90}])", 3, 90},
                                         {"", 5, 180},
                                         {"not json", 5, 180},
                                         {"[]", 5, 180},
                                         {R"({"ad_finish_show":3,"ad_split":90})", 5, 180},
                                         {R"([{"ad_finish_show":3}])", 5, 180},
                                         {R"([{"ad_finish_show":3,"ad_split":"90"}])", 5, 180},
                                         {R"([{"ad_finish_show":3.5,"ad_split":90}])", 5, 180},
                                         {R"([7])", 5, 180}}) {
    m_handler.results["GetABDataByIdBridge"] = c.ad;
    auto& ad = ABTest::AdABTest::Instance();
    // The switches are read once per run, so each case needs a Reset to make them ask the handler
    // again.
    ad.Reset();
    EXPECT_EQ(ad.bOpenAdLvCondition, c.level) << c.ad;
    EXPECT_EQ(ad.bSecondAd, c.seconds) << c.ad;
    // The raw text is kept even when nothing in it could be used.
    EXPECT_EQ(ad.ABJson(), c.ad);
  }
  // This switch takes the 1 as a number or as text, unlike the ad values, which must be whole
  // numbers. Missing or broken data means off.
  for (auto [data, on] : std::vector<std::pair<std::string, bool>>{{R"([{"start_popup":1}])", true},
                                                                   {R"([{"start_popup":"1"}])", true},
                                                                   {R"([{"start_popup":0}])", false},
                                                                   {R"([{"start_popup":"0"}])", false},
                                                                   {R"([{}])", false},
                                                                   {"", false},
                                                                   {"[{", false}}) {
    m_handler.results["GetABDataByIdBridge"] = data;
    auto& sub = ABTest::SubscribeABTest::Instance();
    sub.Reset();
    EXPECT_EQ(sub.bSwitch, on) << data;
  }
  EXPECT_EQ(std::get<int>(m_handler.calls.back().args[0]), 1053);
}

TEST_F(Switches, game_entry_takes_the_switches_from_the_shell_and_bad_data_keeps_the_last_values) {
  struct Entry
      : game_test::ScreenAnswers<game_test::CashAnswers<game_test::ProgressAnswers<PlatformServices>>> {
    std::vector<std::string> offers;
    // Resolves both promises at once so that game entry is not held up by an offer nobody can
    // close. The list tells where the offer came from and whether it had a trial.
    void OpenSubscribeOffer(engine::Promise<> promise, const std::string& entrance, bool hasTry,
                            engine::Promise<> closed) override {
      offers.push_back(entrance + (hasTry ? "/try" : ""));
      promise.Resolve();
      closed.Resolve();
    }
  } services;
  Game::GameServices::Set(&services);
  auto& model = Game::GameModel::Instance();
  model.SetOpenAdLvCondition(5);
  model.SetSecondAd(180);
  // Acts as one start of the game. The switches have to be reset before OnGameEnter, which takes
  // their values over into the model.
  const auto enter = [&](const std::string& data) {
    m_handler.results["GetABDataByIdBridge"] = data;  // both switches read the same text here
    ABTest::AdABTest::Instance().Reset();
    ABTest::SubscribeABTest::Instance().Reset();
    Game::GameTimeMgr::Instance().Reset();
    Game::GameTimeMgr::Instance().Init();
    Game::GameControl::Instance().OnGameEnter();
  };
  enter(R"([{"ad_finish_show":3,"ad_split":90,"start_popup":"1"}])");
  EXPECT_EQ(model.OpenAdLvCondition(), 3);
  EXPECT_EQ(model.SecondAd(), 90);
  EXPECT_THAT(services.offers, ElementsAre("loading"));
  // The next run's data is broken: the ad values of the last run stay, and no offer opens.
  for (const std::string bad : {"", "not json", R"([{"ad_finish_show":"4","ad_split":60}])"}) {
    enter(bad);
    // The values 3 and 90 were stored in the model by the good run, and the model is also the
    // fallback for bad data, so they last through all three bad ones.
    EXPECT_EQ(model.OpenAdLvCondition(), 3) << bad;
    EXPECT_EQ(model.SecondAd(), 90) << bad;
    EXPECT_EQ(services.offers.size(), 1u) << bad;
  }
  // A subscriber is not offered the subscription.
  model.SetSubscribeState(Game::SubscribeState::Subscribed);
  enter(R"([{"ad_finish_show":3,"ad_split":90,"start_popup":1}])");
  EXPECT_EQ(services.offers.size(), 1u);
  // The services object is local to this test, so it must not stay installed after it.
  game_test::RestoreServices();
}

// ---- menu functions and badges ----

class Menu : public Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    auto& menu = Game::MenuControl::Instance();
    menu.Clear();
    // The menu asks for the level each time, so a test changes the player's level by assigning
    // m_level.
    menu.SetLevelSource([this] { return m_level; });
    // Each row holds the id, the flag that opens it at any level, the opening level, a value that
    // is 1 throughout, the toast for a locked function, and the parent's id or 0.
    menu.LoadConfig({{1000, true, 1, 1, "", 0},
                     {100000, false, 3, 1, "func_lock_100000", 0},
                     {100001, false, 2, 1, "func_lock_100001", 1000},
                     {100002, false, 4, 1, "func_lock_100002", 1000},
                     {100004, false, 6, 1, "", 1000},
                     {100003, true, 99, 1, "", 0}});
    // Collects the ids whose badge was announced, in the order of the notices.
    Common::GameCore::NoticeCenter::Instance().Register(ENotice::RedNumUpdate,
                                                        {this, "badges", [this](int, const std::any& data) {
                                                           m_announced.push_back(std::any_cast<int>(data));
                                                         }});
  }
  void TearDown() override {
    // The registered listener refers to this fixture, so it is removed before the fixture goes
    // away.
    Common::GameCore::NoticeCenter::Instance().Clear();
    Bridge::TearDown();
  }
  int m_level = 2;
  std::vector<int> m_announced;
};

TEST_F(Menu, functions_open_by_level_or_allow_flag) {
  auto& menu = Game::MenuControl::Instance();
  int opened = 0;
  menu.RegisterMenuFunc(100000, [&] { ++opened; });
  menu.RegisterMenuFunc(100003, [&] { ++opened; });
  // At level 2 this function, which needs 2, is just open. The true asks for a toast if the
  // function is locked.
  EXPECT_TRUE(menu.IsMenuOpen(100001, true));
  EXPECT_TRUE(menu.IsMenuOpen(100003, true)) << "allowOpen";
  EXPECT_FALSE(menu.IsMenuOpen(424242, true));
  EXPECT_FALSE(menu.IsMenuOpen(100004, true));
  EXPECT_TRUE(m_host.toasts.empty()) << "no message, no toast";
  menu.OpenViewByMenuId(100000);
  EXPECT_EQ(opened, 0);
  EXPECT_THAT(m_host.toasts, ElementsAre("func_lock_100000"));
  EXPECT_FALSE(menu.IsMenuOpen(100000, false));
  EXPECT_EQ(m_host.toasts.size(), 1u);
  // Reaching the level is enough: a function that needs 3 opens at 3.
  m_level = 3;
  menu.OpenViewByMenuId(100000);
  menu.OpenViewByMenuId(100003);
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(menu.GetFatherId(100002), 1000);
  EXPECT_EQ(menu.GetFatherId(100000), 0);
}

TEST_F(Menu, badge_counts_climb_to_the_parent_and_skip_locked_functions) {
  auto& menu = Game::MenuControl::Instance();
  menu.SetMenuRedNum(100001, 2);
  // The function itself is announced first, then its parent, whose count is the sum over its
  // children.
  EXPECT_THAT(m_announced, ElementsAre(100001, 1000));
  m_announced.clear();
  menu.SetMenuRedNum(100001, 2);
  EXPECT_TRUE(m_announced.empty()) << "no change, no announcement";
  menu.SetMenuRedNum(100001, 3);
  EXPECT_THAT(m_announced, ElementsAre(100001, 1000));
  menu.SetMenuRedNum(100002, 5);  // locked until level 4
  // The 5 is remembered but reads as 0 while the function is locked, so the parent shows only the
  // 3 of the open child.
  EXPECT_EQ(menu.GetMenuRedNum(100002), 0);
  EXPECT_EQ(menu.GetMenuRedNum(1000), 3);
  // Remembers the count it last showed, which is how the second Refresh knows there is nothing new
  // to animate.
  Game::RedNumHelper badge(1000);
  auto look = badge.Refresh();
  EXPECT_TRUE(look.visible && look.notice);
  EXPECT_EQ(look.text, "3");
  EXPECT_FALSE(badge.Refresh().notice) << "same count, no animation";

  m_level = 4;
  m_announced.clear();
  // Reaching level 4 opens 100002 and its stored 5 begins to count: 3 + 5 = 8. Only the parent is
  // announced.
  menu.UpdateRedNumLevelUp();
  EXPECT_THAT(m_announced, ElementsAre(1000));
  EXPECT_EQ(menu.GetMenuRedNum(1000), 8) << "the newly open function counts";
  look = badge.Refresh();
  EXPECT_EQ(look.text, "8");
  EXPECT_TRUE(look.notice);

  // Takes the first child from 3 to 0, leaving the parent with the 5 of the other.
  menu.AddMenuRedNum(100001, -3);
  EXPECT_EQ(menu.GetMenuRedNum(1000), 5);
  menu.SetMenuRedNum(100002, 0);
  look = badge.Refresh();
  EXPECT_FALSE(look.visible);
  EXPECT_EQ(look.text, "");
}

TEST_F(Menu, shipped_function_table_builds_the_menu_tree) {
  auto& menu = Game::MenuControl::Instance();
  // Without rows it loads the shipped table in place of the small one from SetUp.
  menu.LoadConfig();
  EXPECT_EQ(menu.GetFatherId(Game::MenuId::LuckyWheel), Game::MenuId::Parent);
  EXPECT_EQ(menu.GetFatherId(Game::MenuId::ScratchCards), Game::MenuId::Parent);
  EXPECT_EQ(menu.GetFatherId(Game::MenuId::Shop), 0);
  m_level = 1;
  EXPECT_FALSE(menu.IsMenuOpen(Game::MenuId::LuckyWheel, false));
  EXPECT_TRUE(menu.IsMenuOpen(Game::MenuId::Shop, false));
}

// ---- ads ----

// The playfield's countdown with this screen as its ad-break view, on the real main table (no heap).
class AdServices : public game_test::TestServices {
 public:
  bool IsAdViewOpen() override { return screen && screen->IsOpen(); }
  void OpenAdView() override {
    ++opens;
    // Uses the screen without a check, so Enter sets it before play starts.
    screen->Open();
  }
  void CloseAdView() override { screen->Close(); }
  Game::AdBreakScreen* screen = nullptr;
  int opens = 0;
};

class Adverts : public Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    Game::GameTimeMgr::Instance().Reset();
    Game::PlayerPrefsMgr::Instance().SetFirstEnterGame(false);
    auto& model = Game::GameModel::Instance();
    // A countdown of 60 seconds and a gate at level 5, with the player at 7, so by default only
    // the time holds a break back.
    model.SetSecondAd(60);
    model.SetOpenAdLvCondition(5);
    model.SetLevel(7);
    Game::GameServices::Set(&m_services);
  }
  void TearDown() override {
    game_test::RestoreServices();
    Bridge::TearDown();
  }
  void Enter() {
    const char* root = std::getenv("PUSHER_SOURCE_DIR");
    m_manager = std::make_unique<Game::GameManager>(std::string(root ? root : ".") + "/assets");
    ASSERT_TRUE(m_manager->Ready());
    // The screen is handed StartAdClocker so that it can set the next countdown going after a
    // break.
    m_screen = std::make_unique<Game::AdBreakScreen>(
        &m_host, [this] { m_manager->StartAdClocker(); }, nullptr);
    m_services.screen = m_screen.get();
    m_manager->OnGameEnter();
  }
  // Game seconds of play with a screen closing every tenth of a second.
  void Play(double seconds) {
    // Steps are 0.02 seconds, and adding 0.5 rounds to the nearest count, so Play(0.6) is 30 steps
    // even if the division comes out slightly below. m_clock is never reset, so a countdown
    // continues from one Play to the next. Each fifth step tries to open the break.
    for (int i = 0; i < static_cast<int>(seconds / 0.02 + 0.5); ++i) {
      m_manager->Advance();
      m_host.Tick(0.02, m_clock += 0.02);
      if (i % 5 == 0) m_manager->TryOpenAdView();
    }
  }
  AdServices m_services;
  Common::GameCore::ClockHost m_host;
  double m_clock = 0;
  std::unique_ptr<Game::GameManager> m_manager;
  std::unique_ptr<Game::AdBreakScreen> m_screen;
};

TEST_F(Adverts, ad_break_is_due_once_after_the_countdown_and_requests_one_interstitial) {
  Enter();
  // Stops half a second short of the 60. The 0.6 that follows passes it, and the next try opens
  // the screen once.
  Play(59.5);
  EXPECT_EQ(m_services.opens, 0);
  Play(0.6);
  EXPECT_EQ(m_services.opens, 1);
  EXPECT_TRUE(m_screen->IsOpen());
  EXPECT_EQ(m_handler.Count("PlayAdsBridge"), 0) << "the notice shows for a second first";
  // Long enough for the one-second notice to end. The screen closes itself and only then asks for
  // the interstitial.
  Play(1.1);
  EXPECT_FALSE(m_screen->IsOpen());
  ASSERT_EQ(m_handler.Count("PlayAdsBridge"), 1);
  EXPECT_EQ(m_handler.calls.back().args, (std::vector<engine::BridgeArg>{7, std::string("OnLine100s")}));
  Play(30);
  EXPECT_EQ(m_services.opens, 1) << "the new countdown has not run out";
  EXPECT_EQ(m_handler.Count("PlayAdsBridge"), 1);
}

TEST_F(Adverts, level_gate_holds_the_break_until_reached) {
  Game::GameModel::Instance().SetLevel(4);
  Enter();
  // The countdown runs out during this time, but level 4 is below the gate. The break stays due,
  // so it opens at the first try after level 5 is reached, with no new countdown.
  Play(70);
  EXPECT_EQ(m_services.opens, 0);
  Game::GameModel::Instance().SetLevel(5);
  m_manager->TryOpenAdView();
  EXPECT_EQ(m_services.opens, 1);
  m_manager->TryOpenAdView();
  EXPECT_EQ(m_services.opens, 1) << "at most once per countdown";
}

TEST_F(Adverts, vip_or_subscribed_players_never_see_it) {
  // The first round is a VIP without a subscription, the second a subscriber who is no VIP, so
  // each reason is tested by itself.
  for (int which = 0; which < 2; ++which) {
    auto& model = Game::GameModel::Instance();
    model.SetVip(which == 0);
    model.SetSubscribeState(which == 1 ? Game::SubscribeState::Subscribed : Game::SubscribeState::None);
    Enter();
    Play(65);
    EXPECT_EQ(m_services.opens, 0);
    // Even a screen that is somehow shown closes without an interstitial.
    m_screen->Open();
    Play(1.5);
    EXPECT_FALSE(m_screen->IsOpen());
    // The next round builds a new manager; the old one goes before that.
    m_manager.reset();
  }
  EXPECT_EQ(m_handler.Count("PlayAdsBridge"), 0);
}

TEST_F(Adverts, platform_services_connect_the_rules_to_the_bridge_badges_and_ad_screen) {
  // Real platform services at the bottom, with stubs on top for the questions that belong to other
  // parts of the game.
  game_test::ScreenAnswers<game_test::CashAnswers<game_test::ProgressAnswers<PlatformServices>>> services;
  Game::GameServices::Set(&services);
  Common::GameCore::ClockHost clocks;
  Game::AdBreakScreen screen(&clocks, nullptr, nullptr);
  services.SetAdBreakScreen(&screen);
  std::optional<bool> watched;
  Game::GameControl::Instance().WatchVideo([&](bool w) { watched = w; }, "shop");
  ASSERT_EQ(m_handler.Count("WatchVideoBridge"), 1);
  m_bridge.Receive("Response", "103:1");
  m_bridge.ProcessMessages();
  EXPECT_EQ(watched, true);
  ASSERT_EQ(m_handler.Count("Upload103Bridge"), 2) << "all_video_play and all_video_clear";
  EXPECT_EQ(std::get<std::string>(m_handler.calls.back().args[0]), "all_video_clear");
  // The vibrator is the audio manager's, behind the Vibration switch: without one nothing vibrates.
  const std::size_t before = m_handler.calls.size();
  services.Vibrate(40);
  EXPECT_EQ(m_handler.calls.size(), before);
  // Both functions are open, so the child's badge of 4 counts for the parent.
  Game::MenuControl::Instance().LoadConfig({{1000, true, 1, 1, "", 0}, {100001, true, 1, 1, "", 1000}});
  services.SetBadge(100001, 4);
  EXPECT_EQ(Game::MenuControl::Instance().GetMenuRedNum(1000), 4);
  services.OpenAdView();
  EXPECT_TRUE(services.IsAdViewOpen());
  // Closing is what asks for the interstitial: the clock is never ticked here, and one request
  // still goes out.
  services.CloseAdView();
  EXPECT_FALSE(services.IsAdViewOpen());
  EXPECT_EQ(m_handler.Count("PlayAdsBridge"), 1);
}

TEST_F(Adverts, banner_switches_only_on_changes) {
  AppFace::AppFaceMgr::Instance().Install();
  auto& banner = Common::GameCore::Banner::BannerMgr::Instance();
  // The banner starts out hidden, so asking to hide it changes nothing and no native call is made.
  banner.ShowBanner(false);
  banner.ShowBanner(false);
  EXPECT_EQ(m_handler.Count("SetBannerActiveBridge"), 0);
  banner.ShowBanner(true);
  banner.ShowBanner(true);
  ASSERT_EQ(m_handler.Count("SetBannerActiveBridge"), 1);
  EXPECT_EQ(m_handler.calls.back().args, std::vector<engine::BridgeArg>{true});
  // The manager is shared by the whole program, so the banner is left hidden, while the app face
  // that carries the call is still installed.
  banner.ShowBanner(false);
  Common::AppFace::Self().AssembleAppFace(nullptr);
  Network::AppFace::Self().AssembleAppFace(nullptr);
}

}  // namespace
