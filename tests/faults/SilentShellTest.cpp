// The native shell that stays silent at loading: no subscription state, no buyer state. The loading screen
// gives up waiting at its limits, says which notices never came, and the game plays with the fallbacks (the
// subscription the shell last reported, not a buyer) without losing anything saved; the next start with a
// shell that talks again takes the shell's states.
#include "game/screens/boot/WindowTestKit.h"
#include "tests/SaveListing.h"

namespace {

using namespace window_test;
using json = nlohmann::json;
using SilentShell = WindowTest;

constexpr const char* kSubscribeFallback = "no subscription notice in time, using the last known state";
constexpr const char* kBuyerFallback =
    "no buyer notice from the shell in 12 s, the player counts as not a buyer";

TEST_F(SilentShell, loading_ends_at_the_waits_limits_and_the_game_plays_on_safe_states) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  m_gameOptions.env = {"PUSHER_LOG=1"};
  fs::create_directories(m_dir / "data");
  const auto settings = [&](const std::string& text) {
    std::ofstream(m_dir / "data" / "shell.json") << text;
  };
  const auto save = [&] { return save_listing::Parse(SaveListing()); };
  const auto number = [](const save_listing::Listing& s, const std::string& key) {
    const auto it = s.values.find(key);
    return it == s.values.end() || it->second.empty() ? -1 : std::atoi(it->second.c_str());
  };
  // Milliseconds from the loading screen's opening to the data's arrival (all waits over).
  const auto waited = [&] {
    const std::string text = ReadFile(m_out);
    const auto open = LineOf(text, "loading_open"), arrived = LineOf(text, "data_arrived");
    return open.empty() || arrived.empty() ? -1 : std::stoi(arrived[0]) - std::stoi(open[0]);
  };
  // Plays a few seconds with the bot's taps and quits.
  const auto play = [&](const std::string& name) {
    if (StartPlayable(port, name, "--bot 4").window.empty()) return json::object();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return Quit();
  };

  // A subscribed buyer plays once with a shell that talks.
  settings(R"({"subscribe_state": 1, "buyer_state": 1})");
  const json first = play("talking");
  ASSERT_GT(first.value("taps", 0), 0) << ReadFile(m_out);
  const save_listing::Listing before = save();
  ASSERT_FALSE(before.unreadable);
  ASSERT_EQ(number(before, "_bridge_last_subscribe_state"), 1);
  ASSERT_GT(number(before, "_coin_click_drop_count"), 0) << "the first session saved no taps";

  // The shell says nothing at start.
  settings(R"({"subscribe_state": 1, "buyer_state": 1, "withhold_start_notices": true})");
  const json silent = play("silent");
  ASSERT_GT(silent.value("taps", 0), 0) << ReadFile(m_out);
  const std::string log = ReadFile(m_out);
  const int silentWait = waited();
  EXPECT_GE(silentWait, 15000) << "the loading went on before the subscription wait's limit\n" << log;
  EXPECT_NE(log.find(std::string(kSubscribeFallback) + " 1"), std::string::npos) << log;
  EXPECT_NE(log.find(kBuyerFallback), std::string::npos) << log;
  EXPECT_EQ(log.find("NotifyTargetState"), std::string::npos) << "the shell was not silent\n" << log;
  // Taps spent coins, and what fell paid back into the same counter (entry itself paid the coins of a level
  // whose dialog was still showing at the last quit).
  EXPECT_EQ(silent["coins_spent"].get<long long>(), silent["taps"].get<long long>()) << silent.dump();
  EXPECT_EQ(silent["coins"].get<long long>(),
            silent["coins_at_entry"].get<long long>() - silent["coins_spent"].get<long long>() +
                silent["coins_credited"].get<long long>() + silent["coins_regenerated"].get<long long>() -
                first["pending_level_coins"].get<long long>())
      << silent.dump();
  EXPECT_GT(silent["won"].get<int>(), 0) << silent.dump();
  // Nothing saved before is gone, progress is not behind, and the fallback did not overwrite the state the
  // shell last reported.
  const save_listing::Listing after = save();
  EXPECT_FALSE(after.unreadable);
  for (const auto& [key, value] : before.values) EXPECT_TRUE(after.values.count(key)) << key;
  for (const char* key : {"_level", "_coin_click_drop_count"})
    EXPECT_GE(number(after, key), number(before, key)) << key;
  EXPECT_GT(number(after, "_coin_click_drop_count"), number(before, "_coin_click_drop_count"));
  EXPECT_EQ(number(after, "_bridge_last_subscribe_state"), 1);

  // The shell talks again, with a lapsed subscription now: the game takes its states at once.
  settings(R"({"subscribe_state": 0, "buyer_state": 1})");
  const json again = play("again");
  ASSERT_GT(again.value("taps", 0), 0) << ReadFile(m_out);
  const std::string againLog = ReadFile(m_out);
  EXPECT_LT(waited(), 12000) << againLog;
  EXPECT_NE(againLog.find("NotifyTargetState: 1"), std::string::npos) << againLog;
  EXPECT_EQ(againLog.find(kSubscribeFallback), std::string::npos) << againLog;
  EXPECT_EQ(againLog.find(kBuyerFallback), std::string::npos) << againLog;
  EXPECT_EQ(number(save(), "_bridge_last_subscribe_state"), 0);
  std::printf("silent shell: data after %d ms of waiting, %d taps; talking again: data after %d ms\n",
              silentWait, silent["taps"].get<int>(), waited());
}

}  // namespace
