// Shared by the window tests: the game in a real window under Xvfb, driven by real input (xdotool), against
// the stand-in lottery service on loopback. The game runs with --probe, so each view reports where its
// buttons settled and what its texts show; tests click by button path and read the numbers from there.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/TestKit.h"

namespace window_test {

namespace fs = std::filesystem;

inline std::string Shell(const std::string& command) {
  return test_kit::RunCommand(command);
}

using test_kit::ReadFile;

inline bool WaitFor(const std::function<bool()>& done, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// The words after `what` on its last line in `text`; empty when there is no such line.
inline std::vector<std::string> LineOf(const std::string& text, const std::string& what) {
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

// The words of `text` split at spaces: a test's extra arguments for a program.
inline std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::stringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test_kit::Which("Xvfb").empty() || test_kit::Which("xdotool").empty())
      GTEST_SKIP() << "no Xvfb/xdotool";
    m_bin = fs::path(PUSHER_TEST_BINARY_DIR) / "bin";
    m_certs = fs::path(PUSHER_TEST_SOURCE_DIR) / "build" / "certs";
    if (!fs::exists(m_certs / "ca.pem")) GTEST_SKIP() << "no development certificates (./pusher makes them)";
    m_dir = fs::temp_directory_path() / ("pusher-game-x-" + std::to_string(getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // A display of our own: a game or a click sent to another run's display would drive that run's game.
    m_xvfb = std::make_unique<test_kit::VirtualDisplay>(m_dir);
    m_display = m_xvfb->Name();
    ASSERT_FALSE(m_display.empty()) << "no display of our own";
    ASSERT_TRUE(WaitFor(
        [&] { return Shell("DISPLAY=" + m_display + " xdpyinfo >/dev/null 2>&1 && echo ok") == "ok\n"; }, 10))
        << "the display " << m_display << " does not answer";
  }
  void TearDown() override {
    if (m_dir.empty()) return;
    // Asked to quit, then given their time: a game still closing its files would leave half a folder, and
    // the folder goes only once they are gone. One that does not end is killed.
    for (auto* program : {&m_game, &m_bot})
      if (*program) (*program)->Signal(SIGTERM);
    for (auto* program : {&m_game, &m_bot})
      if (*program) {
        WaitFor([&] { return (*program)->Ended(); }, 20);
        program->reset();
      }
    m_service.reset();
    m_xvfb.reset();
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(m_dir, ec);
  }
  // True once the game has ended (or none was started), waiting up to `seconds`.
  bool GameEnded(double seconds) {
    return !m_game || WaitFor([&] { return m_game->Ended(); }, seconds);
  }
  // How the game ended, once it has (see GameEnded): its exit status, or -1 when a signal ended it.
  int GameStatus() { return m_game && m_game->Ended() ? m_game->Wait().status : -1; }
  // SIGKILL: nothing of the game's quit path runs.
  void KillGame() {
    if (m_game) m_game->Kill();
  }

  // The service on `port` (0: a free one); returns the lottery port.
  int StartService(int port = 0) { return StartService(port, 0); }
  // Asks the service to quit and waits for it to go, so its ports are free again.
  void StopService() { m_service.reset(); }
  int FreePort() {
    const int port = StartService();
    StopService();
    return port;
  }

  // The windowed game's arguments against the service on `port` (and the upload service StartService
  // started), playing with `seed` and writing its quit summary to `summary`.
  std::vector<std::string> GameArgs(int port, int seed, const fs::path& summary) const {
    std::vector<std::string> argv = {(m_bin / "pusher-game").string(),
                                     "--assets",
                                     "assets",
                                     "--data-dir",
                                     (m_dir / "data").string(),
                                     "--service",
                                     "https://127.0.0.1:" + std::to_string(port),
                                     "--ca-file",
                                     (m_certs / "ca.pem").string(),
                                     "--seed",
                                     std::to_string(seed),
                                     "--summary",
                                     summary.string()};
    if (m_uploadPort > 0) {
      argv.push_back("--upload-service");
      argv.push_back("https://127.0.0.1:" + std::to_string(m_uploadPort));
    }
    return argv;
  }
  // The game `argv` in the window, its output in <name>.out (stderr too); m_gameOptions' environment,
  // file limit and time limit apply.
  void LaunchGame(const std::vector<std::string>& argv, const std::string& name) {
    m_out = m_dir / (name + ".out");
    test_kit::RunOptions options = m_gameOptions;
    options.env.insert(options.env.begin(), {"DISPLAY=" + m_display, "SDL_AUDIODRIVER=dummy"});
    options.name = name;
    options.errToOut = true;
    options.workDir = PUSHER_TEST_SOURCE_DIR;
    // One game at a time: one left running (a test that failed before its quit) is killed first.
    m_game.reset();
    m_game = std::make_unique<test_kit::Program>(argv, m_dir, options);
  }
  // The game in the window with --probe, its quit summary in <name>.json; `extra` are more arguments,
  // split at spaces.
  void StartGame(int port, const std::string& name, const std::string& extra = "") {
    m_summary = m_dir / (name + ".json");
    std::vector<std::string> argv = GameArgs(port, 5, m_summary);
    argv.push_back("--probe");
    for (const std::string& word : Words(extra)) argv.push_back(word);
    LaunchGame(argv, name);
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
    // Bounds for a small machine, where loading under the software renderer takes many times as long.
    if (started.window.empty() ||
        !WaitFor([&] { return LineOf(ReadFile(m_out), "playable").size() == 4; }, 120)) {
      ADD_FAILURE() << "the game did not become playable\n" << ReadFile(m_out);
      return {};
    }
    const std::vector<std::string> playable = LineOf(ReadFile(m_out), "playable");
    started.x = std::stoi(playable[2]);
    started.y = std::stoi(playable[3]);
    return started;
  }
  std::string Window() {
    std::string id =
        Shell("DISPLAY=" + m_display + " timeout 60 xdotool search --sync --name '^Pusher$' | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    return id;
  }
  void Click(const std::string& window, int x, int y) {
    Shell("DISPLAY=" + m_display + " xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
          std::to_string(y) + " sleep 0.15 click 1");
  }
  // SIGTERM, then the summary the quit path writes, once the game has ended.
  nlohmann::json Quit() {
    if (m_game) m_game->Signal(SIGTERM);
    EXPECT_TRUE(WaitFor([&] { return fs::exists(m_summary) && fs::file_size(m_summary) > 0; }, 30))
        << ReadFile(m_out);
    // The summary comes before the last writes: the next start must not find this game's window or files.
    EXPECT_TRUE(GameEnded(30)) << "the game did not end after its summary";
    try {
      return nlohmann::json::parse(ReadFile(m_summary));
    } catch (const std::exception&) {
      ADD_FAILURE() << "no summary: " << ReadFile(m_out);
      return nlohmann::json::object();
    }
  }

  // Where the output stands now; waits below look only at what comes after a mark.
  std::size_t Mark() { return ReadFile(m_out).size(); }
  // The last report of `view` after `since` that is open and satisfies `ok`; null once `seconds` passed.
  nlohmann::json WaitView(const std::string& view, std::size_t since = 0, double seconds = 20,
                          const std::function<bool(const nlohmann::json&)>& ok = {}) {
    nlohmann::json found;
    WaitFor(
        [&] {
          found = nullptr;
          const std::string text = ReadFile(m_out);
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
  // The view's latest report after `since` once that report offers `button`; null once `seconds` passed.
  // A click goes where the screen is now: an earlier report that offered the button says nothing of a
  // stage or a dialog that has hidden it since.
  nlohmann::json WaitOffering(const std::string& view, const std::string& button, std::size_t since = 0,
                              double seconds = 20) {
    nlohmann::json now;
    WaitFor(
        [&] {
          now = WaitView(view, since, 0);
          return !now.is_null() && now["buttons"].contains(button);
        },
        seconds);
    return !now.is_null() && now["buttons"].contains(button) ? now : nlohmann::json();
  }
  // The first open report of `view` after `since`, even when it has closed again since; null once `seconds`
  // passed.
  nlohmann::json WaitShown(const std::string& view, std::size_t since, double seconds = 20) {
    nlohmann::json found;
    WaitFor(
        [&] {
          const std::string text = ReadFile(m_out);
          std::stringstream lines(text.substr(std::min(since, text.size())));
          for (std::string line; std::getline(lines, line);) {
            if (line.rfind("probe ", 0) != 0) continue;
            auto j = nlohmann::json::parse(line.substr(6), nullptr, false);
            if (j.is_object() && j.value("view", "") == view && !j.value("closed", false)) {
              found = j;
              return true;
            }
          }
          return false;
        },
        seconds);
    return found;
  }
  // True once `view` reported closed after `since`.
  bool WaitClosed(const std::string& view, std::size_t since, double seconds = 20) {
    return WaitFor(
        [&] {
          const std::string text = ReadFile(m_out);
          return text.find("probe {\"view\":\"" + view + "\",\"closed\":true}",
                           std::min(since, text.size())) != std::string::npos;
        },
        seconds);
  }
  // Clicks the centre of `button` of `view` once the view has settled with that button reachable.
  bool ClickButton(const std::string& window, const std::string& view, const std::string& button,
                   std::size_t since = 0, double seconds = 20) {
    const nlohmann::json j = WaitOffering(view, button, since, seconds);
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
      const nlohmann::json j = WaitOffering(view, button, 0, 5);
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
        {"HelpDialog", "Panel/btn_close"},
        // Not one of play's own: seen once over the table just after the card flip's offer closed.
        {"ExchangeDialog", "Panel/Title/btn_close"}};
    return popups;
  }
  // The day's sign-in at game entry once what the entry shows before it is answered (a first start's help,
  // an offer the shell was told to make); null when it never came.
  nlohmann::json WaitSignIn(const std::string& window, double seconds = 60) {
    nlohmann::json signIn;
    WaitFor(
        [&] {
          for (const auto& [view, button] : Popups()) {
            if (view != "HelpDialog" && view != "ArdSubscribeView" && view != "SubscribeDelayDialog")
              continue;
            if (!WaitOffering(view, button, 0, 0).is_null()) ClickUntilClosed(window, view, button);
          }
          signIn = WaitView("DailyRewardDialog", 0, 0);
          return !signIn.is_null();
        },
        seconds);
    return signIn;
  }
  // True when one of play's popups has shown since `since`, even if it has gone again.
  bool PopupSince(std::size_t since) {
    for (const auto& [view, button] : Popups())
      if (!WaitShown(view, since, 0).is_null()) return true;
    return false;
  }
  // Presses through every popup showing now; how many went.
  int AnswerPopups(const std::string& window) {
    int closed = 0;
    for (const auto& [view, button] : Popups()) {
      if (!WaitOffering(view, button, 0, 0).is_null() && ClickUntilClosed(window, view, button)) ++closed;
    }
    return closed;
  }
  // Clicks a button of the main screen, first answering whatever popup covers it.
  // A jackpot stage hides the side menu for its whole length, so the wait is long.
  bool ClickMain(const std::string& window, const std::string& button, double seconds = 75) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      AnswerPopups(window);
      const nlohmann::json j = WaitOffering("GameView", button, 0, 2);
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
    std::string cmd = "DISPLAY=" + m_display + " xdotool mousemove --window " + window + " " +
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
    Shell("import -display " + m_display + " -window root " + (kept / (name + ".png")).string() +
          " 2>/dev/null");
  }
  void Key(const std::string& window, const std::string& key) {
    Shell("DISPLAY=" + m_display + " xdotool key --window " + window + " " + key);
  }

  // The service on `port`, its upload service on `upload` (0: a free one for either), with `extra`
  // arguments (split at spaces), its output in service.out; returns the lottery port.
  int StartService(int port, int upload, const std::string& extra = "") {
    std::vector<std::string> args = Words(extra);
    for (const std::string& word :
         {std::string("--port"), std::to_string(port), std::string("--upload-port"), std::to_string(upload),
          std::string("--data-dir"), (m_dir / "service").string()})
      args.push_back(word);
    StopService();
    m_service = std::make_unique<test_kit::ServiceProgram>(m_bin / "lottery-service", m_certs, args, m_dir);
    if (!m_service->Listening()) ADD_FAILURE() << "the service did not start\n" << m_service->Process().Out();
    if (m_service->Port() > 0 && upload > 0 && m_service->UploadPort() != upload)
      ADD_FAILURE() << "uploads not on " << upload;
    m_uploadPort = m_service->UploadPort();
    return m_service->Port();
  }
  // The game's headless bot playing the folder `data` at 8 taps a second for `seconds` of play, in the
  // background (stopped at tear-down), its log and summary line in `log` (a name ending ".out").
  void StartBot(const fs::path& data, int seed, double seconds, const fs::path& log) {
    m_bot = std::make_unique<test_kit::Program>(
        std::vector<std::string>{(m_bin / "pusher-game").string(), "--headless", "--assets", "assets",
                                 "--data-dir", data.string(), "--seed", std::to_string(seed), "--bot", "8",
                                 "--seconds", std::to_string(seconds)},
        log.parent_path(),
        test_kit::RunOptions{.env = {"PUSHER_LOG=1"},
                             .name = log.stem().string(),
                             .errToOut = true,
                             .workDir = PUSHER_TEST_SOURCE_DIR});
  }
  // The bot's summary once it has ended, waited for up to `seconds`; null otherwise.
  nlohmann::json BotSummary(const fs::path& log, double seconds) {
    nlohmann::json summary;
    WaitFor(
        [&] {
          std::stringstream lines(ReadFile(log));
          for (std::string line; std::getline(lines, line);)
            if (line.rfind("{", 0) == 0) summary = nlohmann::json::parse(line, nullptr, false);
          return summary.is_object();
        },
        seconds);
    return summary.is_object() ? summary : nlohmann::json();
  }
  // What the save inspector prints for the game's folder `data` (the test's own when empty).
  std::string SaveListing(const fs::path& data = {}) {
    return test_kit::RunProgram(
               {(m_bin / "pusher-save").string(), (data.empty() ? m_dir / "data" : data).string()}, m_dir,
               {.name = "pusher-save"})
        .out;
  }

  // ---- the screens a player reaches from the main screen, and typing into their forms ----

  // Opens `view` from the main screen's `button`; false (and a failure) when it never showed.
  bool Open(const std::string& window, const std::string& button, const std::string& view) {
    // A popup that comes up just as the button is pressed takes the click, and popups come in a row (a
    // level-up, the rate prompt its close brings): each is answered and the press made again. Presses that
    // no popup took count, three at most.
    for (int missed = 0, taken = 0; missed < 3 && taken < 10;) {
      AnswerPopups(window);
      const std::size_t mark = Mark();
      if (!ClickMain(window, button)) return false;
      if (!WaitView(view, mark, 10).is_null()) return true;
      if (PopupSince(mark)) {
        ++taken;
        continue;
      }
      ++missed;
      // Something else took the press (a screen that slid under the pointer): the back key leaves it, as a
      // player would, until the main screen offers the button again.
      for (int back = 0; back < 3 && WaitOffering("GameView", button, 0, 2).is_null(); ++back)
        Key(window, "Escape");
    }
    ADD_FAILURE() << button << " did not open " << view;
    return false;
  }
  // The settings through the rewards hub, once laid out; null (and a failure) when they never showed.
  nlohmann::json OpenSettings(const std::string& window) {
    if (!Open(window, "Panel/right/btn_reward", "RewardDialogView")) return nullptr;
    const std::size_t mark = Mark();
    if (!ClickButton(window, "RewardDialogView", "Panel/Title/btn_setting")) return nullptr;
    return WaitView("SettingDialog", mark, 20, [](const nlohmann::json& v) {
      return v.contains("toggles") && v["toggles"].contains("Panel/bg/Sound") &&
             LaidOut(v, "Panel/Title/btn_close", "Panel/button/btn_feed");
    });
  }
  // True when `view` reports buttons `a` and `b` apart: a dialog that pops in may hold still for a moment
  // as a dot before it grows, with every button at its centre.
  static bool LaidOut(const nlohmann::json& view, const std::string& a, const std::string& b) {
    return view["buttons"].contains(a) && view["buttons"].contains(b) &&
           view["buttons"][a] != view["buttons"][b];
  }
  // Where a part of `view` that the probe does not report (a text input) is on the screen: its place in
  // the view's template (offsets from the parent's centre, y up), scaled and moved as the reported places
  // of two buttons of the template show.
  static std::optional<std::pair<int, int>> Place(const nlohmann::json& view, const fs::path& templ,
                                                  const std::string& path, const std::string& a,
                                                  const std::string& b) {
    const auto root = nlohmann::json::parse(ReadFile(templ), nullptr, false);
    const auto at = [&](const std::string& of) -> std::optional<std::pair<double, double>> {
      const nlohmann::json* node = &root;
      double x = 0, y = 0;
      std::stringstream parts(of);
      for (std::string name; std::getline(parts, name, '/');) {
        const nlohmann::json* child = nullptr;
        if (node->contains("children"))
          for (const auto& c : (*node)["children"])
            if (c.value("name", "") == name) child = &c;
        if (!child) return std::nullopt;
        node = child;
        for (const auto& c : node->contains("components") ? (*node)["components"] : nlohmann::json::array())
          if (c.value("type", "") == "RectTransform" && c.contains("pos")) {
            x += c["pos"][0].get<double>();
            y += c["pos"][1].get<double>();
          }
      }
      return std::make_pair(x, y);
    };
    const auto pa = at(a), pb = at(b), p = at(path);
    if (!pa || !pb || !p || !view["buttons"].contains(a) || !view["buttons"].contains(b) ||
        pa->second == pb->second)
      return std::nullopt;
    const double ya = view["buttons"][a][1].get<double>(), yb = view["buttons"][b][1].get<double>();
    const double scale = (ya - yb) / (pb->second - pa->second);
    const double cx = view["buttons"][a][0].get<double>() - scale * pa->first, cy = ya + scale * pa->second;
    return std::make_pair(int(std::lround(cx + scale * p->first)), int(std::lround(cy - scale * p->second)));
  }
  // A tap on the text input `input` of `view`, then `text` typed on the keyboard: true once the input
  // shows it. The first key shows where the typing goes; a tap lost to a slow frame is made again.
  bool TypeInto(const std::string& window, const std::string& view, const fs::path& templ,
                const std::string& input, const std::string& text) {
    const nlohmann::json now = WaitView(view, 0, 10, [](const nlohmann::json& v) {
      return LaidOut(v, "Panel/Title/btn_close", "Panel/btn_submit");
    });
    const auto place = Place(now, templ, input, "Panel/Title/btn_close", "Panel/btn_submit");
    if (!place) {
      ADD_FAILURE() << "no place for " << input << " in " << now.dump();
      return false;
    }
    // The keys go to the window under the pointer, as a player's keyboard does.
    const auto type = [&](const std::string& keys) {
      Shell("DISPLAY=" + m_display + " xdotool type --delay 40 '" + keys + "'");
    };
    const auto shows = [&](const std::string& typed) {
      return [&, typed](const nlohmann::json& v) { return Text(v, input + "/Text") == typed; };
    };
    bool focused = false;
    for (int attempt = 0; attempt < 3 && !focused; ++attempt) {
      const std::size_t mark = Mark();
      Click(window, place->first, place->second);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      type(text.substr(0, 1));
      focused = !WaitView(view, mark, 5, shows(text.substr(0, 1))).is_null();
    }
    if (!focused) {
      ADD_FAILURE() << "typing never reached " << input;
      return false;
    }
    const std::size_t mark = Mark();
    type(text.substr(1));
    return !WaitView(view, mark, 15, shows(text)).is_null();
  }

  // ---- the ticket games' checks, shared by the window tests that play them ----

  static std::string Text(const nlohmann::json& view, const std::string& path) {
    return view.is_null() ? "" : view["texts"].value(path, "");
  }
  // Cash the service has credited to players through custom adds (the mini-games' and the sign-in's), in
  // cents; the table's bills go through lotteries and are not counted.
  long long CustomCents() {
    const std::string out =
        Shell("sqlite3 " + (m_dir / "service" / "service.sqlite").string() +
              " \"SELECT COALESCE(SUM(amount_cents), 0) FROM plays WHERE kind = 'custom'\"");
    return out.empty() ? -1 : std::stoll(out);
  }
  // The last report of `view` after `since` once `path`'s text has held still for `quiet` seconds.
  nlohmann::json Quiet(const std::string& view, std::size_t since, const std::string& path, double quiet,
                       double seconds) {
    nlohmann::json last;
    std::string text;
    auto still = std::chrono::steady_clock::now();
    WaitFor(
        [&] {
          const nlohmann::json now = WaitView(view, since, 0);
          if (!now.is_null() && (last.is_null() || Text(now, path) != text)) {
            last = now;
            text = Text(now, path);
            still = std::chrono::steady_clock::now();
          }
          return !last.is_null() &&
                 std::chrono::steady_clock::now() - still > std::chrono::duration<double>(quiet);
        },
        seconds);
    return last;
  }
  // The prize of one ticket game, as the summary's ledger shows it: exactly one payout kind, of `amount`.
  void ExpectPaidOnce(const nlohmann::json& ledger, int amount, long long cents, const std::string& game) {
    SCOPED_TRACE(game + " " + ledger.dump());
    ASSERT_TRUE(ledger.is_object());
    const long long coins = ledger["coins"], cash = ledger["cash"];
    const auto queued = ledger["queued"].get<std::vector<int>>();
    EXPECT_EQ((coins > 0) + (cash > 0) + !queued.empty(), 1) << "one prize, of one kind";
    if (coins > 0) {
      EXPECT_EQ(coins, amount);
    }
    // Cash only counts once the service has it: its records moved by exactly the prize.
    EXPECT_EQ(cents, cash * 100);
    if (cash > 0) {
      EXPECT_EQ(cash, amount);
    }
    if (!queued.empty()) {
      EXPECT_EQ(static_cast<int>(queued.size()), amount);
      EXPECT_EQ(std::count(queued.begin(), queued.end(), queued[0]), amount) << "one goods kind";
      // Goods reach the table when the screen closes, all of them, once.
      EXPECT_EQ(ledger["dropped"].get<std::vector<int>>(), queued);
    }
  }
  // `view` opened by a click at `button` ([x, y]) of the main screen; when a popup took the click (a
  // level-up a prize brought), it is answered and the click made again. Its first report, or null.
  nlohmann::json OpenAt(const std::string& window, const nlohmann::json& button, const std::string& view) {
    AnswerPopups(window);
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::size_t mark = Mark();
      Click(window, button[0].get<int>(), button[1].get<int>());
      const nlohmann::json opened = WaitView(view, mark, 10);
      if (!opened.is_null()) return opened;
      // Nothing took the click: the view is slow to settle, and a second click would land on it.
      if (AnswerPopups(window) == 0) return WaitView(view, mark, 20);
    }
    return nullptr;
  }
  // A step's screenshot, named by the test.
  using ShotOf = std::function<void(const std::string& step)>;

  // The slot machine opened by a click at `button` (the main screen's slot button, [x, y]): pulled until a
  // win (a loss is a fair outcome and pays nothing), at most one pull a ticket, then left. Shots "slot"
  // and "slot_prize".
  struct SlotPlay {
    int tickets = 0;      // before the first pull
    std::string prize;    // what the machine named; empty: no win
    long long cents = 0;  // the service's custom credits meanwhile
  };
  void PlaySlot(const std::string& window, const nlohmann::json& button, SlotPlay& play, const ShotOf& shot) {
    ASSERT_FALSE(OpenAt(window, button, "SlotView").is_null()) << ReadFile(m_out);
    const nlohmann::json slot = WaitView("SlotView", 0, 20, [](const nlohmann::json& v) {
      return v["buttons"].contains("bg_machine/btn_spin");
    });
    ASSERT_FALSE(slot.is_null()) << ReadFile(m_out);
    std::smatch left;
    const std::string face = Text(slot, "bg_machine/btn_spin/state2/Text");
    ASSERT_TRUE(std::regex_search(face, left, std::regex("([0-9]+)"))) << face;
    play.tickets = std::stoi(left[1]);
    shot("slot");
    const long long cents = CustomCents();
    // A press while the reels still turn is ignored by the machine, so presses are not pulls: the ledger
    // counts the pulls. No press is made without a ticket (that would ask for a video).
    for (int press = 0; play.prize.empty() && press < play.tickets + 3; ++press) {
      const nlohmann::json now = WaitView("SlotView", 0, 5);
      ASSERT_FALSE(now.is_null()) << ReadFile(m_out);
      if (Text(now, "bg_machine/btn_spin/state2/Text").empty()) break;
      const std::size_t mark = Mark();
      ASSERT_TRUE(ClickButton(window, "SlotView", "bg_machine/btn_spin"));
      std::this_thread::sleep_for(std::chrono::seconds(3));
      const nlohmann::json pulled = Quiet("SlotView", mark, "bg_machine/bg_reward/Text", 5, 30);
      if (!pulled.is_null()) play.prize = Text(pulled, "bg_machine/bg_reward/Text");
    }
    // The payout follows the name by a second, then the flight or the prize dialog.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    play.cents = CustomCents() - cents;
    shot("slot_prize");
    EXPECT_TRUE(ClickUntilClosed(window, "SlotView", "TopBar/BackBtn"));
  }
  // The quit summary's mini-games after PlaySlot: one ticket a pull, the named prize paid once.
  void ExpectSlotPaid(const nlohmann::json& minigames, const SlotPlay& play) {
    ASSERT_TRUE(minigames.contains("slot")) << minigames.dump();
    const nlohmann::json& ledger = minigames["slot"];
    const int pulls = ledger["plays"];
    EXPECT_GE(pulls, 1);
    EXPECT_EQ(minigames["tickets"]["slot"].get<int>(),
              play.tickets - pulls + minigames["tickets_won_on_table"]["slot"].get<int>())
        << "one ticket a pull";
    // A loss pays nothing and names nothing; a win names its prize, whose count leads the name when above 1.
    if (play.prize.empty()) {
      EXPECT_TRUE(ledger["coins"] == 0 && ledger["cash"] == 0 && ledger["queued"].empty()) << ledger.dump();
      EXPECT_EQ(play.cents, 0);
    } else {
      std::smatch count;
      const int amount =
          std::regex_search(play.prize, count, std::regex("^([0-9]+) ")) ? std::stoi(count[1]) : 1;
      ExpectPaidOnce(ledger, amount, play.cents, "slot");
    }
  }

  // A scratch card opened by a click at `button` (the main screen's scratch button, [x, y]), scratched by
  // one finger stroke until it pays, then left. Shots "scratch_card", "scratch_scratched", "scratch_paid".
  struct ScratchPlay {
    int tickets = 0;                 // before the card
    std::vector<std::string> cells;  // the card's nine prizes, as shown
    long long cents = 0;             // the service's custom credits meanwhile
  };
  void PlayScratch(const std::string& window, const nlohmann::json& button, ScratchPlay& play,
                   const ShotOf& shot) {
    const nlohmann::json card = OpenAt(window, button, "ScratchCardView");
    ASSERT_FALSE(card.is_null()) << ReadFile(m_out);
    play.tickets = std::stoi(Text(card, "lb_num"));
    for (int i = 0; i < 9; ++i)
      play.cells.push_back(Text(card, "GridBlock/Grid/cell" + std::to_string(i) + "/num"));
    shot("scratch_card");
    const long long cents = CustomCents();
    // One finger stroke across the middle of the foil: it touches the locked card (a ticket), then erases
    // a band through the whole flag, which opens the card.
    Drag(window, 130, 580, 590, 580, 16);
    shot("scratch_scratched");
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the flight or the goods dialog
    play.cents = CustomCents() - cents;
    shot("scratch_paid");
    EXPECT_TRUE(ClickUntilClosed(window, "ScratchCardView", "TopBar/BackBtn"));
  }
  // The quit summary's mini-games after PlayScratch: one ticket, the prize the card showed three times
  // paid once.
  void ExpectScratchPaid(const nlohmann::json& minigames, const ScratchPlay& play) {
    ASSERT_TRUE(minigames.contains("scratch")) << "the card never paid: " << minigames.dump();
    const nlohmann::json& scratch = minigames["scratch"];
    EXPECT_EQ(scratch["plays"], 1);
    EXPECT_EQ(minigames["tickets"]["scratch"].get<int>(),
              play.tickets - 1 + minigames["tickets_won_on_table"]["scratch"].get<int>());
    const long long paid = scratch["coins"].get<long long>() + scratch["cash"].get<long long>() +
                           static_cast<long long>(scratch["queued"].size());
    ExpectPaidOnce(scratch, static_cast<int>(paid), play.cents, "scratch");
    EXPECT_GE(std::count(play.cells.begin(), play.cells.end(), "x" + std::to_string(paid)), 3)
        << nlohmann::json(play.cells).dump();
  }

  // ---- what the probe read ----

  // Every report in `outputs` (this game's output when empty) whose texts show a message key, a name shaped
  // like one or a template placeholder, a label left blank where its template put a word, or a text that
  // overflows its box; outside English also a template's English word left untranslated.
  // "view: path \"text\"" each.
  std::vector<std::string> UnfitOrUnresolved(std::vector<fs::path> outputs = {}, bool english = true) {
    if (outputs.empty()) outputs.push_back(m_out);
    std::set<std::string> keys;
    for (const auto& row :
         nlohmann::json::parse(ReadFile(fs::path(PUSHER_TEST_SOURCE_DIR) / "assets/data/MessageCfg.json")))
      keys.insert(row.value("key", ""));
    const std::regex placeholder(R"(\{[0-9]+(:[^}]*)?\})"), keyShaped(R"(^[a-z][a-z0-9]*(_[a-z0-9]+)+$)");
    const std::set<std::string> english_words = english ? std::set<std::string>{} : TemplateWords();
    std::set<std::string> found;
    for (const fs::path& output : outputs) {
      std::stringstream lines(ReadFile(output));
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("probe ", 0) != 0) continue;
        const auto j = nlohmann::json::parse(line.substr(6), nullptr, false);
        if (!j.is_object() || !j.contains("texts")) continue;
        const std::string view = j.value("view", "");
        for (const auto& [path, text] : j["texts"].items()) {
          const std::string shown = text.get<std::string>();
          if (keys.count(shown) || std::regex_search(shown, placeholder) ||
              std::regex_search(shown, keyShaped) || english_words.count(shown))
            found.insert(view + ": " + path + " \"" + shown + "\"");
        }
        for (const char* list : {"overflow", "blank"})
          if (j.contains(list))
            for (const auto& path : j[list]) found.insert(view + ": " + path.get<std::string>() + " " + list);
      }
    }
    return {found.begin(), found.end()};
  }
  // The words the templates carry as they stand (no message key), which a view must replace in French and
  // Japanese: what stays shows English to a player of another language.
  static std::set<std::string> TemplateWords() {
    std::set<std::string> words;
    const std::regex word("[A-Za-z]{2,}");
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
      if (node.is_object()) {
        if (node.value("type", "") == "Text" && node.value("key", "").empty()) {
          const std::string text = node.value("text", "");
          if (std::regex_search(text, word)) words.insert(text);
        }
        for (const auto& [k, v] : node.items()) walk(v);
      } else if (node.is_array()) {
        for (const auto& v : node) walk(v);
      }
    };
    for (const auto& file : fs::recursive_directory_iterator(fs::path(PUSHER_TEST_SOURCE_DIR) / "assets/ui"))
      if (file.path().extension() == ".json")
        walk(nlohmann::json::parse(ReadFile(file.path()), nullptr, false));
    words.erase("COIN PUSHER");  // the game's name reads the same in every language
    return words;
  }

  fs::path m_bin, m_certs, m_dir, m_out, m_summary;
  test_kit::RunOptions m_gameOptions;  // the game's environment ("NAME=value" each) and limits
  std::unique_ptr<test_kit::VirtualDisplay> m_xvfb;
  std::unique_ptr<test_kit::ServiceProgram> m_service;
  std::unique_ptr<test_kit::Program> m_game, m_bot;
  int m_uploadPort = 0;  // the upload service StartService started last; 0: none
  std::string m_display;
};

}  // namespace window_test
