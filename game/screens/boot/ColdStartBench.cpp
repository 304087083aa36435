// Start-up cost of the windowed game against the stand-in service on loopback, fresh data folder each run.
//   cold_start_ms: process start to the first frame of the playable table (median of runs).
//   loading_bar_wait_ms: the part of it that is the loading bar's own designed wait, from the moment the
//   last piece of data arrived to the bar's completion.
// Without a display it runs in a virtual one (Xvfb), else draws off-screen.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestKit.h"

namespace fs = std::filesystem;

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
  const fs::path root = test_kit::SourceDir();
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
  const test_kit::TempDir dir("pusher-cold-start");
  test_kit::ServiceProgram service(
      bin / "lottery-service", test_kit::CertDir(),
      {"--port", "0", "--upload-port", "0", "--data-dir", (dir.Path() / "service").string()}, dir.Path());
  if (!service.Listening()) {
    std::fprintf(stderr, "the lottery service did not start:\n%s\n", service.Process().Out().c_str());
    return 1;
  }
  // Without a display: a virtual one when Xvfb is there (as the player's window), else off-screen drawing.
  std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy"};
  std::unique_ptr<test_kit::VirtualDisplay> display;
  if (!std::getenv("DISPLAY")) {
    display = std::make_unique<test_kit::VirtualDisplay>(dir.Path());
    env.push_back(display->Name().empty() ? "SDL_VIDEODRIVER=offscreen" : "DISPLAY=" + display->Name());
  }
  std::vector<double> cold, bar;
  for (int run = 0; run < 3; ++run) {
    const fs::path data = dir.Path() / ("data" + std::to_string(run));
    const test_kit::Outcome end = test_kit::RunProgram(
        {(bin / "pusher-game").string(), "--assets", "assets", "--data-dir", data.string(), "--service",
         "https://127.0.0.1:" + std::to_string(service.Port()), "--ca-file",
         (test_kit::CertDir() / "ca.pem").string(), "--seconds", "0.2"},
        dir.Path(), {.env = env, .name = "run" + std::to_string(run), .errToOut = true, .workDir = root});
    if (end.status != 0) {
      std::fprintf(stderr, "the game failed:\n%s\n", end.out.c_str());
      break;
    }
    auto m = Milestones(end.out);
    if (!m.count("playable") || !m.count("bar_complete") || !m.count("data_arrived")) {
      std::fprintf(stderr, "no milestones:\n%s\n", end.out.c_str());
      break;
    }
    cold.push_back(m["playable"]);
    bar.push_back(std::max(0.0, m["bar_complete"] - m["data_arrived"]));
  }
  if (cold.empty()) return 1;
  std::printf("cold_start_ms n=%zu ms=%.0f\nloading_bar_wait_ms n=%zu ms=%.0f\n", cold.size(), Median(cold),
              bar.size(), Median(bar));
  return 0;
}
