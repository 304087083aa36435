// Shared by the window tests: the game in a real window under Xvfb, driven by real input (xdotool), against
// the stand-in lottery service on loopback. The game runs with --probe, so each view reports where its
// buttons settled and what its texts show; tests click by button path and read the numbers from there.
#pragma once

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

namespace window_test {

namespace fs = std::filesystem;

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

class WindowTest : public ::testing::Test {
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
    // Removed only once they are gone: a game still closing its files would leave half a folder.
    for (const char* pid : {"game.pid", "service.pid", "xvfb.pid"}) Ended(dir / pid, 20);
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir, ec);
  }
  // True once the process of `pidFile` has ended (or there is none), waiting up to `seconds`.
  bool Ended(const fs::path& pidFile, double seconds) {
    if (!fs::exists(pidFile)) return true;
    return WaitFor(
        [&] { return std::system(("kill -0 $(cat " + pidFile.string() + ") 2>/dev/null").c_str()) != 0; },
        seconds);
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
                 " SDL_AUDIODRIVER=dummy " + gameEnv + " " + bin.string() +
                 "/pusher-game --assets assets --data-dir " + (dir / "data").string() +
                 " --service https://127.0.0.1:" + std::to_string(port) + " --ca-file " +
                 (certs / "ca.pem").string() + " --seed 5 --probe --summary " + summary.string() + " " +
                 extra + " > " + out.string() + " 2>&1 & echo $! > " + (dir / "game.pid").string())
                    .c_str());
  }
  // The game started and waited for until its table takes taps: its window and a spot of the tap area
  // (empty window on failure, which is reported).
  struct Started {
    std::string window;
    int x = 0, y = 0;
  };
  Started StartPlayable(int port, const std::string& name, const std::string& extra = "") {
    StartGame(port, name, extra);
    Started started{Window()};
    if (started.window.empty() ||
        !WaitFor([&] { return LineOf(ReadFile(out), "playable").size() == 4; }, 40)) {
      ADD_FAILURE() << "the game did not become playable\n" << ReadFile(out);
      return {};
    }
    const std::vector<std::string> playable = LineOf(ReadFile(out), "playable");
    started.x = std::stoi(playable[2]);
    started.y = std::stoi(playable[3]);
    return started;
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
  // SIGTERM, then the summary the quit path writes, once the game has ended.
  nlohmann::json Quit() {
    std::system(("kill -TERM $(cat " + (dir / "game.pid").string() + ")").c_str());
    EXPECT_TRUE(WaitFor([&] { return fs::exists(summary) && fs::file_size(summary) > 0; }, 30))
        << ReadFile(out);
    // The summary comes before the last writes: the next start must not find this game's window or files.
    EXPECT_TRUE(Ended(dir / "game.pid", 30)) << "the game did not end after its summary";
    fs::remove(dir / "game.pid");
    try {
      return nlohmann::json::parse(ReadFile(summary));
    } catch (const std::exception&) {
      ADD_FAILURE() << "no summary: " << ReadFile(out);
      return nlohmann::json::object();
    }
  }

  // Where the output stands now; waits below look only at what comes after a mark.
  std::size_t Mark() { return ReadFile(out).size(); }
  // The last report of `view` after `since` that is open and satisfies `ok`; null once `seconds` passed.
  nlohmann::json WaitView(const std::string& view, std::size_t since = 0, double seconds = 20,
                          const std::function<bool(const nlohmann::json&)>& ok = {}) {
    nlohmann::json found;
    WaitFor(
        [&] {
          found = nullptr;
          const std::string text = ReadFile(out);
          std::stringstream lines(text.substr(std::min(since, text.size())));
          for (std::string line; std::getline(lines, line);) {
            if (line.rfind("probe ", 0) != 0) continue;
            auto j = nlohmann::json::parse(line.substr(6), nullptr, false);
            if (!j.is_object() || j.value("view", "") != view) continue;
            if (j.value("closed", false))
              found = nullptr;
            else if (!ok || ok(j))
              found = j;
          }
          return !found.is_null();
        },
        seconds);
    return found;
  }
  // True once `view` reported closed after `since`.
  bool WaitClosed(const std::string& view, std::size_t since, double seconds = 20) {
    return WaitFor(
        [&] {
          const std::string text = ReadFile(out);
          return text.find("probe {\"view\":\"" + view + "\",\"closed\":true}",
                           std::min(since, text.size())) != std::string::npos;
        },
        seconds);
  }
  // Clicks the centre of `button` of `view` once the view has settled with that button reachable.
  bool ClickButton(const std::string& window, const std::string& view, const std::string& button,
                   std::size_t since = 0, double seconds = 20) {
    const nlohmann::json j = WaitView(view, since, seconds,
                                      [&](const nlohmann::json& v) { return v["buttons"].contains(button); });
    if (j.is_null()) {
      ADD_FAILURE() << view << " never offered " << button;
      return false;
    }
    Click(window, j["buttons"][button][0].get<int>(), j["buttons"][button][1].get<int>());
    return true;
  }
  // When `view` shows within `seconds`, presses its `button` until the view is gone. True when it showed and
  // went.
  bool CloseByButton(const std::string& window, const std::string& view, const std::string& button,
                     double seconds) {
    if (WaitView(view, 0, seconds).is_null()) return false;
    return ClickUntilClosed(window, view, button);
  }
  // Clicks `button` until `view` reports closed (a click can miss a slow frame of the software renderer).
  bool ClickUntilClosed(const std::string& window, const std::string& view, const std::string& button) {
    const std::size_t mark = Mark();
    for (int i = 0; i < 5 && !WaitClosed(view, mark, 0); ++i) {
      const nlohmann::json j =
          WaitView(view, 0, 5, [&](const nlohmann::json& v) { return v["buttons"].contains(button); });
      if (j.is_null()) break;
      Click(window, j["buttons"][button][0].get<int>(), j["buttons"][button][1].get<int>());
      WaitClosed(view, mark, 3);
    }
    return WaitClosed(view, mark, 0);
  }
  // Clicks `button` of `view` until `next` opens (a click can miss a slow frame); `next`'s report or null.
  nlohmann::json ClickUntilOpen(const std::string& window, const std::string& view, const std::string& button,
                                const std::string& next) {
    const std::size_t mark = Mark();
    for (int i = 0; i < 8; ++i) {
      if (!ClickButton(window, view, button, 0, 5)) break;
      const nlohmann::json opened = WaitView(next, mark, 3);
      if (!opened.is_null()) return opened;
    }
    return WaitView(next, mark, 5);
  }
  // The daily chain at game entry, as a player who only wants the table passes it: today's sign-in
  // claimed, then the card flip offer closed without a pick, and any popup that comes up meanwhile (a
  // level-up from the start heap) answered. Either may be missing (signed in already, or no offer left
  // today); returns once no popup has shown for `seconds`.
  void PassDailyChain(const std::string& window, double seconds = 8) {
    const auto anyOpen = [&] {
      for (const auto& [view, button] : Popups())
        if (!WaitView(view, 0, 0).is_null()) return true;
      return false;
    };
    for (int round = 0; round < 10 && WaitFor(anyOpen, seconds); ++round) AnswerPopups(window);
    EXPECT_TRUE(WaitView("DailyRewardDialog", 0, 0).is_null() &&
                WaitView("TranslateCardView", 0, 0).is_null())
        << "the daily chain is still showing";
  }
  // What play may open over the main screen by itself, and the button a player who wants to go on presses.
  static const std::vector<std::pair<std::string, std::string>>& Popups() {
    static const std::vector<std::pair<std::string, std::string>> popups = {
        {"DailyRewardDialog", "Panel/btn_claim"},
        {"TranslateCardView", "Panel/btn_close"},
        {"LeveUpDialog", "Panel/btn_continue"},
        {"BoxDoubleDialog", "Panel/btn_close"},
        {"PromotionDialog", "Panel/btn_close"},
        {"RateDialog", "Panel/Title/btn_close"},
        {"TranslateRewardDialogView", "Panel/bg_reward/btn_play"},
        {"ArdSubscribeView", "Panel/btn_close"},
        {"SubscribeDelayDialog", "Panel/btn_without"},
        {"SubRewardDialog", "Panel/btn_reward"},
        {"HelpDialog", "Panel/btn_close"}};
    return popups;
  }
  // Presses through every popup showing now; how many went.
  int AnswerPopups(const std::string& window) {
    int closed = 0;
    for (const auto& [view, button] : Popups()) {
      const std::string& press = button;
      const auto reachable = [&](const nlohmann::json& v) { return v["buttons"].contains(press); };
      if (!WaitView(view, 0, 0, reachable).is_null() && ClickUntilClosed(window, view, button)) ++closed;
    }
    return closed;
  }
  // Clicks a button of the main screen, first answering whatever popup covers it.
  // A jackpot stage hides the side menu for its whole length, so the wait is long.
  bool ClickMain(const std::string& window, const std::string& button, double seconds = 75) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      AnswerPopups(window);
      const nlohmann::json j =
          WaitView("GameView", 0, 2, [&](const nlohmann::json& v) { return v["buttons"].contains(button); });
      if (!j.is_null() && AnswerPopups(window) == 0) {
        Click(window, j["buttons"][button][0].get<int>(), j["buttons"][button][1].get<int>());
        return true;
      }
    }
    ADD_FAILURE() << "GameView never offered " << button;
    return false;
  }
  // A finger drag: press, move in steps, release.
  void Drag(const std::string& window, int x0, int y0, int x1, int y1, int steps = 12) {
    std::string cmd = "DISPLAY=" + display + " xdotool mousemove --window " + window + " " +
                      std::to_string(x0) + " " + std::to_string(y0) + " sleep 0.1 mousedown 1";
    for (int i = 1; i <= steps; ++i)
      cmd += " sleep 0.03 mousemove --window " + window + " " + std::to_string(x0 + (x1 - x0) * i / steps) +
             " " + std::to_string(y0 + (y1 - y0) * i / steps);
    cmd += " sleep 0.1 mouseup 1";
    Shell(cmd);
  }
  // A PNG of the whole display, kept under the build's test-screens folder for a look after the run.
  void Shot(const std::string& name) {
    const fs::path kept = fs::path(PUSHER_TEST_BINARY_DIR) / "test-screens";
    fs::create_directories(kept);
    Shell("import -display " + display + " -window root " + (kept / (name + ".png")).string() +
          " 2>/dev/null");
  }
  void Key(const std::string& window, const std::string& key) {
    Shell("DISPLAY=" + display + " xdotool key --window " + window + " " + key);
  }

  fs::path bin, certs, dir, out, summary;
  std::string gameEnv;  // "NAME=value ..." for the game's environment
  std::string display;
};

}  // namespace window_test
