// The play script as a player runs it, on one data folder under Xvfb: the first run plays with the bot and
// wins dollars, the second finds the same dollars, because every run's lottery service keeps its books in
// DATA-service beside the player's data; a third sends a feedback with a picture, which the upload service
// that run's script started stores.
#include <signal.h>

#include <memory>

#include "game/screens/boot/WindowTestKit.h"

namespace {

using namespace window_test;

class PlayScript : public WindowTest {
 protected:
  void TearDown() override {
    if (m_played > 0) kill(m_played, SIGTERM);  // the script's game, should the test end early
    m_play.reset();
    WindowTest::TearDown();
  }
  // One run of bin/play.sh with the game's options `extra`, in the background, its output in `name`.out and
  // the game's summary in `name`.json.
  void StartPlay(const std::string& name, const std::string& extra) {
    m_out = m_dir / (name + ".out");
    m_summary = m_dir / (name + ".json");
    std::vector<std::string> argv = {(m_bin / "play.sh").string(), "--data-dir", (m_dir / "data").string(),
                                     "--summary", m_summary.string()};
    for (const std::string& word : Words(extra)) argv.push_back(word);
    // A bound, not a speed goal: the script's own service start and the game's quit are waited for.
    m_play = std::make_unique<test_kit::Program>(
        argv, m_dir,
        test_kit::RunOptions{.env = {"DISPLAY=" + m_display, "SDL_AUDIODRIVER=dummy"},
                             .limit = std::chrono::seconds(600),
                             .name = name,
                             .errToOut = true,
                             .workDir = m_dir});
  }
  // The same to its end; its exit status.
  int Play(const std::string& name, const std::string& extra) {
    StartPlay(name, extra);
    return m_play->Wait().status;
  }
  nlohmann::json Summary() { return nlohmann::json::parse(ReadFile(m_summary), nullptr, false); }
  // The cash the service's books hold for its one player, in cents; -1 when there is no such book.
  long long BookedCents() {
    const fs::path books = m_dir / "data-service" / "service.sqlite";
    if (!fs::exists(books)) return -1;
    const std::string cents =
        Shell("sqlite3 " + books.string() + " \"SELECT COALESCE(SUM(cash_cents), -1) FROM accounts\"");
    return cents.empty() ? -1 : std::stoll(cents);
  }
  std::unique_ptr<test_kit::Program> m_play;
  pid_t m_played = 0;
};

TEST_F(PlayScript, two_runs_in_a_row_keep_the_dollars_the_first_won) {
  if (Shell("which sqlite3").empty()) GTEST_SKIP() << "no sqlite3 command to read the service's books";
  // Enough taps for bills to come over the front edge and be credited by the service.
  ASSERT_EQ(Play("first", "--seed 3 --bot 8 --seconds 60"), 0) << ReadFile(m_out);
  const nlohmann::json first = Summary();
  ASSERT_TRUE(first.is_object()) << ReadFile(m_out);
  ASSERT_GT(first["bills"].get<long long>(), 0)
      << "no dollars won; the test proves nothing: " << first.dump();
  EXPECT_NE(ReadFile(m_out).find("books in " + (m_dir / "data-service").string()), std::string::npos)
      << ReadFile(m_out);
  // A bill won in the last moments may still be on its way at the summary; the save keeps it for the
  // service, which has it by the next start at the latest.
  const long long won = first["bills"].get<long long>();
  const bool settled = first["cash_settled"].get<bool>();
  const long long booked = BookedCents();
  EXPECT_GE(booked, won * 100) << "the books beside the data";
  if (settled) {
    EXPECT_EQ(booked, won * 100);
  }

  // The second run, without taps: its balance is the service's answer, the dollars of the first.
  ASSERT_EQ(Play("second", "--seed 4 --seconds 3"), 0) << ReadFile(m_out);
  const nlohmann::json second = Summary();
  ASSERT_TRUE(second.is_object()) << ReadFile(m_out);
  // The pusher moves without taps too, so a bill hanging over the edge can fall in the second run, and
  // the service may have booked it before its answer reached the balance.
  if (second["cash_settled"].get<bool>()) {
    EXPECT_EQ(second["bills"].get<long long>() * 100, BookedCents()) << second.dump();
  } else {
    EXPECT_LE(second["bills"].get<long long>() * 100, BookedCents()) << second.dump();
  }
  EXPECT_GE(second["bills"].get<long long>(), won) << second.dump();
  if (settled && second["cash_items_won"].get<int>() == 0) {
    EXPECT_EQ(second["bills"].get<long long>(), won) << second.dump();
  }
  EXPECT_EQ(second["coins_at_entry"].get<long long>(),
            first["coins"].get<long long>() + first.value("pending_level_coins", 0))
      << second.dump();
}

TEST_F(PlayScript, the_feedback_picture_lands_in_the_upload_service_the_script_started) {
  if (Shell("which sqlite3 convert").find("convert") == std::string::npos)
    GTEST_SKIP() << "no sqlite3/convert";
  const fs::path picture = m_dir / "table_glitch.jpg";
  Shell("convert -size 96x64 gradient:gold-firebrick -quality 85 " + picture.string());
  ASSERT_TRUE(fs::exists(picture));
  // The shell's configured picture stands in for the desktop's chooser.
  fs::create_directories(m_dir / "data");
  std::ofstream(m_dir / "data" / "shell.json")
      << nlohmann::json{{"use_file_chooser", false}, {"picker_path", picture.string()}}.dump();
  StartPlay("feedback", "--seed 6 --probe");
  const std::string window = Window();
  ASSERT_FALSE(window.empty()) << ReadFile(m_out);
  // The script's game, which the player quits.
  m_played = std::atoi(Shell("DISPLAY=" + m_display + " xdotool getwindowpid " + window).c_str());
  ASSERT_GT(m_played, 0);
  ASSERT_TRUE(WaitFor([&] { return !LineOf(ReadFile(m_out), "playable").empty(); }, 60)) << ReadFile(m_out);
  int uploads = 0;
  ASSERT_EQ(std::sscanf(ReadFile(m_out).substr(ReadFile(m_out).find("uploads on")).c_str(),
                        "uploads on https://127.0.0.1:%d", &uploads),
            1)
      << ReadFile(m_out);
  PassDailyChain(window);

  // The form from the settings, typed in, the picture picked, sent.
  ASSERT_FALSE(OpenSettings(window).is_null()) << ReadFile(m_out);
  bool pressed = false;
  for (int attempt = 0; attempt < 3 && !pressed; ++attempt) {
    const std::size_t mark = Mark();
    ASSERT_TRUE(ClickButton(window, "SettingDialog", "Panel/button/btn_feed"));
    pressed = WaitFor(
        [&] {
          return WaitClosed("SettingDialog", mark, 0) || !WaitView("FeedBackDialog", mark, 0).is_null();
        },
        5);
  }
  ASSERT_TRUE(pressed) << ReadFile(m_out);
  const fs::path form = fs::path(PUSHER_TEST_SOURCE_DIR) / "assets/ui/shop/FeedBackDialog.json";
  const std::string email = "coin.player@example.com", words = "The pusher stops at the left wall.";
  EXPECT_TRUE(TypeInto(window, "FeedBackDialog", form, "Panel/input_email", email)) << ReadFile(m_out);
  EXPECT_TRUE(TypeInto(window, "FeedBackDialog", form, "Panel/input_content", words)) << ReadFile(m_out);
  bool picked = false;
  for (int attempt = 0; attempt < 3 && !picked; ++attempt) {
    const std::size_t mark = Mark();
    ASSERT_TRUE(ClickButton(window, "FeedBackDialog", "Panel/txt_upload"));
    picked = !WaitView("FeedBackDialog", mark, 10, [&](const nlohmann::json& v) {
                return Text(v, "Panel/txt_upload") == "<a href=1>" + picture.filename().string() + "</a>";
              }).is_null();
  }
  ASSERT_TRUE(picked) << ReadFile(m_out);
  const std::size_t mark = Mark();
  ASSERT_TRUE(ClickButton(window, "FeedBackDialog", "Panel/btn_submit"));
  EXPECT_TRUE(WaitClosed("FeedBackDialog", mark, 30)) << "the form closes once sent\n" << ReadFile(m_out);
  Shot("play_feedback_sent");
  kill(m_played, SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return m_play->Ended(); }, 60)) << ReadFile(m_out);
  m_played = 0;
  EXPECT_EQ(m_play->Wait().status, 0) << ReadFile(m_out);

  // The books beside the data hold the feedback, its picture stored byte for byte by that run's uploads.
  const auto rows =
      nlohmann::json::parse(Shell("sqlite3 -json " + (m_dir / "data-service" / "service.sqlite").string() +
                                  " \"SELECT email, content, image FROM feedback ORDER BY id DESC LIMIT 1\""),
                            nullptr, false);
  ASSERT_TRUE(rows.is_array() && rows.size() == 1) << rows.dump();
  EXPECT_EQ(rows[0]["email"], email);
  EXPECT_EQ(rows[0]["content"], words);
  const std::string url = rows[0].value("image", "");
  const std::string prefix = "https://127.0.0.1:" + std::to_string(uploads) + "/uploads/";
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  const fs::path stored = m_dir / "data-service" / "uploads" / url.substr(prefix.size());
  ASSERT_TRUE(fs::exists(stored)) << url;
  EXPECT_TRUE(ReadFile(stored) == ReadFile(picture)) << "the stored picture is the one picked";
}

}  // namespace
