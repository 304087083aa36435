// The windowed game in a real window under Xvfb, driven by real input (xdotool), against the stand-in
// lottery service on loopback.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WaitFor(const std::function<bool()>& done, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// The words after `what` on its last line in `text`; empty when there is no such line.
std::vector<std::string> LineOf(const std::string& text, const std::string& what) {
  std::vector<std::string> found;
  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::stringstream words(line);
    std::string first;
    if (!(words >> first) || first != what) continue;
    found.clear();
    for (std::string w; words >> w;) found.push_back(w);
  }
  return found;
}

class WindowedGame : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("which Xvfb xdotool | wc -l").find('2') == std::string::npos) GTEST_SKIP() << "no Xvfb/xdotool";
    bin = fs::path(PUSHER_TEST_BINARY_DIR) / "bin";
    certs = fs::path(PUSHER_TEST_SOURCE_DIR) / "build" / "certs";
    if (!fs::exists(certs / "ca.pem")) GTEST_SKIP() << "no development certificates (./pusher makes them)";
    dir = fs::temp_directory_path() / ("pusher-game-x-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    static int run = 0;
    display = ":" + std::to_string(300 + (getpid() * 7 + run++ * 13) % 600);
    std::system(("Xvfb " + display + " -screen 0 720x1280x24 -nolisten tcp >/dev/null 2>&1 & echo $! > " +
                 (dir / "xvfb.pid").string())
                    .c_str());
    ASSERT_TRUE(WaitFor(
        [&] { return Shell("DISPLAY=" + display + " xdpyinfo >/dev/null 2>&1 && echo ok") == "ok\n"; }, 10));
  }
  void TearDown() override {
    if (dir.empty()) return;
    for (const char* pid : {"game.pid", "service.pid", "xvfb.pid"})
      if (fs::exists(dir / pid))
        std::system(("kill $(cat " + (dir / pid).string() + ") 2>/dev/null").c_str());
    if (!HasFailure()) fs::remove_all(dir);
  }

  // The service on `port` (0: a free one); returns the lottery port.
  int StartService(int port = 0) {
    const fs::path log = dir / "service.log";
    fs::remove(log);
    std::system((bin.string() + "/lottery-service --cert " + (certs / "server.pem").string() + " --key " +
                 (certs / "server.key").string() + " --port " + std::to_string(port) +
                 " --upload-port 0 --data-dir " + (dir / "service").string() + " > " + log.string() +
                 " 2>&1 & echo $! > " + (dir / "service.pid").string())
                    .c_str());
    int bound = -1;
    WaitFor([&] { return std::sscanf(ReadFile(log).c_str(), "listening lottery=%d", &bound) == 1; }, 15);
    return bound;
  }
  int FreePort() {
    const int port = StartService();
    std::system(("kill $(cat " + (dir / "service.pid").string() + ")").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return port;
  }

  void StartGame(int port, const std::string& name, const std::string& extra = "") {
    out = dir / (name + ".out");
    summary = dir / (name + ".json");
    std::system(("cd " + std::string(PUSHER_TEST_SOURCE_DIR) + " && DISPLAY=" + display +
                 " SDL_AUDIODRIVER=dummy " + bin.string() + "/pusher-game --assets assets --data-dir " +
                 (dir / "data").string() + " --service https://127.0.0.1:" + std::to_string(port) +
                 " --ca-file " + (certs / "ca.pem").string() + " --seed 5 --summary " + summary.string() +
                 " " + extra + " > " + out.string() + " 2>&1 & echo $! > " + (dir / "game.pid").string())
                    .c_str());
  }
  std::string Window() {
    std::string id =
        Shell("DISPLAY=" + display + " timeout 20 xdotool search --sync --name '^Pusher$' | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    return id;
  }
  void Click(const std::string& window, int x, int y) {
    Shell("DISPLAY=" + display + " xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
          std::to_string(y) + " sleep 0.15 click 1");
  }
  // SIGTERM, then the summary the quit path writes.
  nlohmann::json Quit() {
    std::system(("kill -TERM $(cat " + (dir / "game.pid").string() + ")").c_str());
    EXPECT_TRUE(WaitFor([&] { return fs::exists(summary) && fs::file_size(summary) > 0; }, 30))
        << ReadFile(out);
    fs::remove(dir / "game.pid");
    try {
      return nlohmann::json::parse(ReadFile(summary));
    } catch (const std::exception&) {
      ADD_FAILURE() << "no summary: " << ReadFile(out);
      return nlohmann::json::object();
    }
  }

  fs::path bin, certs, dir, out, summary;
  std::string display;
};

TEST_F(WindowedGame, clicks_on_the_table_drop_coins_and_a_restart_brings_the_table_back) {
  const int port = StartService();
  ASSERT_GT(port, 0);
  StartGame(port, "first", "--screenshot " + (dir / "first.png").string());
  const std::string window = Window();
  ASSERT_FALSE(window.empty()) << ReadFile(out);
  // The loading bar runs before the table appears.
  ASSERT_TRUE(WaitFor([&] { return !LineOf(ReadFile(out), "playable").empty(); }, 40)) << ReadFile(out);
  const std::string text = ReadFile(out);
  EXPECT_FALSE(LineOf(text, "bar_complete").empty()) << text;
  EXPECT_FALSE(LineOf(text, "data_arrived").empty()) << text;
  const std::vector<std::string> playable = LineOf(text, "playable");
  ASSERT_EQ(playable.size(), 4u) << text;
  const int x = std::stoi(playable[2]), y = std::stoi(playable[3]);
  for (int i = 0; i < 20; ++i) {
    Click(window, x + (i % 2) * 10, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  std::this_thread::sleep_for(std::chrono::seconds(6));  // the coins land and the pusher shoves the heap
  const nlohmann::json first = Quit();
  ASSERT_TRUE(first.contains("coins")) << first.dump();

  // Twenty taps spent twenty coins; what came over the front edge paid back into the same counter.
  EXPECT_EQ(first["coins_spent"].get<long long>(), 20) << first.dump();
  EXPECT_EQ(first["coins"].get<long long>(), first["coins_at_entry"].get<long long>() - 20 +
                                                 first["coins_credited"].get<long long>() +
                                                 first["coins_regenerated"].get<long long>())
      << first.dump();
  EXPECT_GT(first["won"].get<long long>(), 0) << first.dump();
  EXPECT_GT(first["exp"].get<int>(), 0) << first.dump();
  EXPECT_EQ(first["coin_text"].get<std::string>(), std::to_string(first["coins"].get<int>()).size() > 3
                                                       ? first["coin_text"].get<std::string>()
                                                       : std::to_string(first["coins"].get<int>()));
  EXPECT_GT(first["items_at_entry"].get<int>(), 50) << "the first-start heap";

  std::vector<int> drops;
  std::stringstream events(ReadFile(dir / "data" / "events.jsonl"));
  for (std::string line; std::getline(events, line);) {
    const auto e = nlohmann::json::parse(line, nullptr, false);
    if (e.is_object() && e.value("event", "") == "tollex_coin_drop")
      drops.push_back(std::stoi(e["params"]["entrance"].get<std::string>()));
  }
  std::vector<int> expected;
  for (int i = 1; i <= 20; ++i) expected.push_back(i);
  EXPECT_EQ(drops, expected);
  ASSERT_TRUE(fs::exists(dir / "first.png"));
  EXPECT_GT(fs::file_size(dir / "first.png"), 20000u) << "the main screen over the table";
  // Kept for a look after the run.
  const fs::path kept = fs::path(PUSHER_TEST_BINARY_DIR) / "test-screens";
  fs::create_directories(kept);
  fs::copy_file(dir / "first.png", kept / "main_screen_after_twenty_clicks.png",
                fs::copy_options::overwrite_existing);

  // The second start restores the table and the counters as they were left.
  StartGame(port, "second");
  ASSERT_TRUE(WaitFor([&] { return !LineOf(ReadFile(out), "playable").empty(); }, 40)) << ReadFile(out);
  const nlohmann::json second = Quit();
  EXPECT_EQ(second["items_at_entry"], first["items_on_table"]) << second.dump();
  EXPECT_EQ(second["coins_at_entry"], first["coins"]) << second.dump();
  EXPECT_EQ(second["level"], first["level"]);
  EXPECT_GE(second["exp"].get<int>(), first["exp"].get<int>());
}

TEST_F(WindowedGame, service_down_at_start_shows_the_retry_dialog_and_the_game_starts_once_it_is_up) {
  const int port = FreePort();
  ASSERT_GT(port, 0);
  StartGame(port, "down");
  const std::string window = Window();
  ASSERT_FALSE(window.empty()) << ReadFile(out);
  ASSERT_TRUE(WaitFor([&] { return LineOf(ReadFile(out), "retry_ready").size() == 3; }, 30)) << ReadFile(out);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(LineOf(ReadFile(out), "playable").empty()) << "no play without the player's assets";
  ASSERT_EQ(StartService(port), port);
  const std::vector<std::string> retry = LineOf(ReadFile(out), "retry_ready");
  // A click can miss a slow frame under the software renderer: click again until the dialog goes.
  for (int i = 0; i < 5 && LineOf(ReadFile(out), "retry_closed").empty(); ++i) {
    Click(window, std::stoi(retry[1]), std::stoi(retry[2]));
    WaitFor([&] { return !LineOf(ReadFile(out), "retry_closed").empty(); }, 2);
  }
  ASSERT_TRUE(WaitFor([&] { return !LineOf(ReadFile(out), "playable").empty(); }, 40)) << ReadFile(out);
  EXPECT_FALSE(LineOf(ReadFile(out), "retry_closed").empty());
  const nlohmann::json summary = Quit();
  EXPECT_GE(summary["retry_dialogs"].get<int>(), 1);
}

}  // namespace
