// The game in a real window while the lottery service fails in every way it can: error statuses, unknown
// codes, answers that do not decipher, dropped connections, answers slower than the time-out, and the
// service down when the game starts. The game plays on (or asks to retry), quits cleanly with requests
// still open, and every cash item won reaches the service exactly once: credited, or still kept to be.
//
// Each cash draw pays exactly one dollar here, so the service's books count the items.
#include <httplib.h>

#include "game/screens/boot/WindowTestKit.h"
#include "tests/SaveListing.h"

namespace {

using namespace window_test;
using json = nlohmann::json;

class ServiceFaults : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    json settings =
        json::parse(ReadFile(fs::path(PUSHER_TEST_SOURCE_DIR) / "services" / "dev-settings.json"));
    m_adminToken = settings.value("adminToken", "");
    settings["cashLotteries"]["22038"] = json::array({{{"amount", "1"}, {"weight", 1}}});
    std::ofstream(m_dir / "service-settings.json") << settings.dump(2);
    m_gameOptions.limit = std::chrono::seconds(30);  // Wait asks it to quit after that
  }

  // The service with the one-dollar draws, on `port` (0: a free one) and with `fault` from its start;
  // returns the lottery port.
  int StartOneDollarService(int port, const std::string& fault = "none") {
    return StartService(port, 0,
                        "--settings " + (m_dir / "service-settings.json").string() + " --fault " + fault);
  }

  // Replaces the service's fault through its admin route.
  void SetFault(int port, const std::string& fault) {
    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path((m_certs / "ca.pem").c_str());
    client.enable_server_certificate_verification(true);
    auto answer = client.Post("/admin/fault", {{"X-Admin-Token", m_adminToken}}, fault, "text/plain");
    ASSERT_TRUE(answer) << "the service did not take the fault " << fault;
    ASSERT_EQ(answer->status, 200) << fault;
  }

  // Waits for the game's end (asking it to quit after half a minute).
  int ExitStatus() {
    const test_kit::Outcome end = m_game->Wait();
    EXPECT_FALSE(end.killed) << ReadFile(m_out);
    return end.signal ? -end.signal : end.status;
  }
  bool Playable(double seconds = 40) {
    return WaitFor([&] { return !LineOf(ReadFile(m_out), "playable").empty(); }, seconds);
  }

  // One number from the service's books.
  long long Books(const std::string& sql) {
    return std::atoll(
        Shell("sqlite3 " + (m_dir / "service" / "service.sqlite").string() + " \"" + sql + "\"").c_str());
  }

  // A key's clear value as pusher-save shows the game's store; empty when it is not there.
  std::string Saved(const std::string& key) {
    const auto values = save_listing::Parse(SaveListing()).values;
    const auto it = values.find(key);
    return it == values.end() ? "" : it->second;
  }
  // The cash the game keeps in its store until the service has it: ids waiting and plays not yet claimed.
  json Pending() {
    const json state = json::parse(Saved("cash_lottery_pending"), nullptr, false);
    if (state.is_object()) return state;
    return json{{"groups", json::array()}, {"plays", json::array()}};
  }

  std::string m_adminToken;
};

TEST_F(ServiceFaults, the_game_plays_through_every_fault_and_each_cash_item_is_credited_once) {
  if (Shell("which sqlite3").empty()) GTEST_SKIP() << "no sqlite3 command to read the service's books";
  ASSERT_FALSE(m_adminToken.empty()) << "the service settings have no admin token";
  const int port = StartOneDollarService(0);
  ASSERT_GT(port, 0);

  // Session one: the service fails in each way in turn while the bot taps.
  StartGame(port, "faults", "--bot 6");
  ASSERT_FALSE(Window().empty()) << ReadFile(m_out);
  ASSERT_TRUE(Playable()) << ReadFile(m_out);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const struct {
    const char* fault;
    int seconds;
  } faults[] = {{"status:500", 5}, {"unknowncode", 5}, {"badcipher", 5}, {"drop", 5}, {"delay:12000", 12}};
  for (const auto& f : faults) {
    SetFault(port, f.fault);
    std::this_thread::sleep_for(std::chrono::seconds(f.seconds));
  }
  // Quit with the slow answers still open: the store has what is waiting, and the exit is clean.
  const json first = Quit();
  EXPECT_EQ(ExitStatus(), 0) << ReadFile(m_out);
  const std::vector<std::string> quit = LineOf(ReadFile(m_out), "quit");
  ASSERT_EQ(quit.size(), 3u) << ReadFile(m_out);
  std::printf("quit with %s requests in flight\n", quit[2].c_str());
  ASSERT_TRUE(first.contains("cash_items_won")) << first.dump();
  // Game time: a slow frame counts at most 0.1 s, so under the software renderer it runs behind the clock.
  const double played = first["play_seconds"].get<double>();
  EXPECT_GT(played, 12) << first.dump();
  EXPECT_GE(first["taps"].get<long long>(), static_cast<long long>(played * 6 * 0.8))
      << "the bot's taps stalled while the service failed: " << first.dump();
  EXPECT_GT(first["frames"].get<long long>(), static_cast<long long>(played * 4)) << first.dump();
  const long long wonFirst = first["cash_items_won"].get<long long>();
  EXPECT_GT(wonFirst, 0) << "no cash item came over the edge; the test proves nothing about cash";
  EXPECT_FALSE(first["cash_settled"].get<bool>()) << "the faults left no cash waiting: " << first.dump();
  const json kept = Pending();
  EXPECT_GT(kept["groups"].size() + kept["plays"].size(), 0u) << "the waiting cash was not kept at quit";
  EXPECT_LE(Books("SELECT COALESCE(SUM(amount_cents), 0) FROM claims"), wonFirst * 100);

  // Session two starts with the service down, then back but slower than the time-out: each time the
  // retry dialog holds the start until the service answers.
  SetFault(port, "none");
  StopService();
  StartGame(port, "back", "--bot 0 --seconds 25");  // time for the last answers to land
  const std::string window = Window();
  ASSERT_FALSE(window.empty()) << ReadFile(m_out);
  ASSERT_FALSE(WaitView("RetryDialog", 0, 30).is_null()) << ReadFile(m_out);
  ASSERT_EQ(StartOneDollarService(port, "delay:12000"), port);
  // A click can miss a slow frame under the software renderer: click again until the dialog goes.
  auto retry = [&] {
    const std::size_t mark = Mark();
    for (int i = 0; i < 5 && !WaitClosed("RetryDialog", mark, 0); ++i) {
      ClickButton(window, "RetryDialog", "Panel/btn_retry");
      WaitClosed("RetryDialog", mark, 2);
    }
    EXPECT_TRUE(WaitClosed("RetryDialog", mark, 0)) << ReadFile(m_out);
    return mark;
  };
  const std::size_t slow = retry();
  const auto retried = std::chrono::steady_clock::now();
  ASSERT_FALSE(WaitView("RetryDialog", slow, 30).is_null()) << "the slow answer was waited for without end";
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - retried).count();
  EXPECT_TRUE(LineOf(ReadFile(m_out), "playable").empty()) << "no play without the player's assets";
  SetFault(port, "none");
  retry();
  ASSERT_TRUE(Playable()) << ReadFile(m_out);
  // It quits by itself after its play time.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(m_summary) && fs::file_size(m_summary) > 0; }, 60))
      << ReadFile(m_out);
  EXPECT_EQ(ExitStatus(), 0) << ReadFile(m_out);
  const json second = json::parse(ReadFile(m_summary));
  EXPECT_GE(second["retry_dialogs"].get<int>(), 1);

  // Every item is on the service's books once, or still kept by the game for its next run.
  const json left = Pending();
  long long keptIds = static_cast<long long>(left["groups"].size());
  for (const json& play : left["plays"])
    keptIds +=
        Books("SELECT amount_cents FROM plays WHERE play_id = " + std::to_string(play.get<long long>())) /
        100;
  const long long won = wonFirst + second["cash_items_won"].get<long long>();
  const long long credited = Books("SELECT COALESCE(SUM(amount_cents), 0) FROM claims");
  EXPECT_EQ(Books("SELECT COUNT(*) FROM accounts"), 1) << "both sessions are one player";
  EXPECT_EQ(credited % 100, 0);
  EXPECT_EQ(credited / 100 + keptIds, won) << "credited " << credited / 100 << ", kept " << keptIds
                                           << ", won " << won << "; pending " << left.dump();
  // What waited from the first session went in once the service was back (only items of the last
  // moments of the second may still wait).
  EXPECT_GE(credited / 100, wonFirst) << "cash kept from the faulty session was not credited";
  EXPECT_EQ(Books("SELECT cash_cents FROM accounts"), credited);
  // The local balance follows the service's.
  EXPECT_EQ(std::atoll(Saved("_bill_count").c_str()) * 100, credited) << second.dump();
  std::printf("a slow start was given up after %.1f s\n", waited);
  std::printf("cash items won %lld (%lld during the faults), credited %lld, kept %lld\n", won, wonFirst,
              credited / 100, keptIds);
}

}  // namespace
