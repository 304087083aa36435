// The play script as a player runs it, twice on one data folder under Xvfb: the first run plays with the
// bot and wins dollars, the second finds the same dollars, because both runs' lottery service keeps its
// books in DATA-service beside the player's data.
#include <sys/wait.h>

#include "game/screens/boot/WindowTestKit.h"

namespace {

using namespace window_test;

class PlayScript : public WindowTest {
 protected:
  // One run of bin/play.sh with the game's options `extra`; its exit status, its output in `name`.out and
  // the game's summary in `name`.json.
  int Play(const std::string& name, const std::string& extra) {
    out = dir / (name + ".out");
    summary = dir / (name + ".json");
    // A bound, not a speed goal: the script's own service start and the game's quit are waited for.
    const int status =
        std::system(("cd " + dir.string() + " && DISPLAY=" + display + " SDL_AUDIODRIVER=dummy timeout 600 " +
                     (bin / "play.sh").string() + " --data-dir " + (dir / "data").string() + " --summary " +
                     summary.string() + " " + extra + " > " + out.string() + " 2>&1")
                        .c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  nlohmann::json Summary() { return nlohmann::json::parse(ReadFile(summary), nullptr, false); }
  // The cash the service's books hold for its one player, in cents; -1 when there is no such book.
  long long BookedCents() {
    const fs::path books = dir / "data-service" / "service.sqlite";
    if (!fs::exists(books)) return -1;
    const std::string cents =
        Shell("sqlite3 " + books.string() + " \"SELECT COALESCE(SUM(cash_cents), -1) FROM accounts\"");
    return cents.empty() ? -1 : std::stoll(cents);
  }
};

TEST_F(PlayScript, two_runs_in_a_row_keep_the_dollars_the_first_won) {
  if (Shell("which sqlite3").empty()) GTEST_SKIP() << "no sqlite3 command to read the service's books";
  // Enough taps for bills to come over the front edge and be credited by the service.
  ASSERT_EQ(Play("first", "--seed 3 --bot 8 --seconds 25"), 0) << ReadFile(out);
  const nlohmann::json first = Summary();
  ASSERT_TRUE(first.is_object()) << ReadFile(out);
  ASSERT_GT(first["bills"].get<long long>(), 0)
      << "no dollars won; the test proves nothing: " << first.dump();
  EXPECT_TRUE(first["cash_settled"].get<bool>()) << "cash still waiting for the service at quit";
  EXPECT_NE(ReadFile(out).find("books in " + (dir / "data-service").string()), std::string::npos)
      << ReadFile(out);
  EXPECT_EQ(BookedCents(), first["bills"].get<long long>() * 100) << "the books beside the data";

  // The second run, without taps: its balance is the service's answer, the same dollars.
  ASSERT_EQ(Play("second", "--seed 4 --seconds 3"), 0) << ReadFile(out);
  const nlohmann::json second = Summary();
  ASSERT_TRUE(second.is_object()) << ReadFile(out);
  EXPECT_EQ(second["bills"], first["bills"]) << second.dump();
  EXPECT_EQ(second["coins_at_entry"].get<long long>(),
            first["coins"].get<long long>() + first.value("pending_level_coins", 0))
      << second.dump();
  EXPECT_EQ(BookedCents(), first["bills"].get<long long>() * 100);
}

}  // namespace
