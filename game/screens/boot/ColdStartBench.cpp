// Start-up cost of the windowed game against the stand-in service on loopback, fresh data folder each run.
//   cold_start_ms: process start to the first frame of the playable table (median of runs).
//   loading_bar_wait_ms: the part of it that is the loading bar's own designed wait, from the moment the
//   last piece of data arrived to the bar's completion.
// Without a display it runs in a virtual one (Xvfb), else draws off-screen.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/TestKit.h"

namespace fs = std::filesystem;
using test_kit::ReadFile;
using test_kit::Which;

namespace {

std::map<std::string, double> Milestones(const std::string& text) {
  std::map<std::string, double> found;
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::stringstream words(line);
    std::string what;
    double ms = 0;
    if (words >> what >> ms) found[what] = ms;
  }
  return found;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}
}  // namespace

int main() {
  const char* source = std::getenv("PUSHER_SOURCE_DIR");
  const fs::path root = source ? source : fs::current_path();
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
  const fs::path certs = root / "build" / "certs";
  const fs::path dir = fs::temp_directory_path() / ("pusher-cold-start-" + std::to_string(getpid()));
  fs::create_directories(dir);
  test_kit::Program service({(bin / "lottery-service").string(), "--cert", (certs / "server.pem").string(),
                             "--key", (certs / "server.key").string(), "--port", "0", "--upload-port", "0",
                             "--data-dir", (dir / "service").string()},
                            dir, {.name = "service", .errToOut = true});
  int port = -1;
  for (int i = 0; i < 150 && port < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::sscanf(service.Out().c_str(), "listening lottery=%d", &port);
  }
  if (port < 0) {
    std::fprintf(stderr, "the lottery service did not start\n");
    return 1;
  }
  // Without a display: a virtual one when Xvfb is there (as the player's window), else off-screen drawing.
  std::vector<std::string> video;
  std::unique_ptr<test_kit::Program> xvfb;
  const std::string display = ":" + std::to_string(700 + getpid() % 200);
  if (!std::getenv("DISPLAY")) {
    if (!Which("Xvfb").empty()) {
      xvfb = std::make_unique<test_kit::Program>(
          std::vector<std::string>{Which("Xvfb"), display, "-screen", "0", "720x1280x24", "-nolisten", "tcp"},
          dir, test_kit::RunOptions{.name = "xvfb", .errToOut = true});
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      video = {"DISPLAY=" + display};
    } else {
      video = {"SDL_VIDEODRIVER=offscreen"};
    }
  }
  video.push_back("SDL_AUDIODRIVER=dummy");
  std::vector<double> cold, bar;
  for (int run = 0; run < 3; ++run) {
    const fs::path data = dir / ("data" + std::to_string(run));
    const std::string name = "run" + std::to_string(run);
    const test_kit::Outcome ran =
        test_kit::RunProgram({(bin / "pusher-game").string(), "--assets", "assets", "--data-dir",
                              data.string(), "--service", "https://127.0.0.1:" + std::to_string(port),
                              "--ca-file", (certs / "ca.pem").string(), "--seconds", "0.2"},
                             dir, {.env = video, .name = name, .errToOut = true, .workDir = root});
    if (ran.status != 0) {
      std::fprintf(stderr, "the game failed:\n%s\n", ran.out.c_str());
      break;
    }
    auto m = Milestones(ran.out);
    if (!m.count("playable") || !m.count("bar_complete") || !m.count("data_arrived")) {
      std::fprintf(stderr, "no milestones:\n%s\n", ran.out.c_str());
      break;
    }
    cold.push_back(m["playable"]);
    bar.push_back(std::max(0.0, m["bar_complete"] - m["data_arrived"]));
  }
  service.Signal(SIGTERM);
  service.Wait();
  if (xvfb) {
    xvfb->Signal(SIGTERM);
    xvfb->Wait();
  }
  fs::remove_all(dir);
  if (cold.empty()) return 1;
  std::printf("cold_start_ms n=%zu ms=%.0f\nloading_bar_wait_ms n=%zu ms=%.0f\n", cold.size(), Median(cold),
              bar.size(), Median(bar));
  return 0;
}
