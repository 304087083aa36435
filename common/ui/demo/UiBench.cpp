// Frame cost of the demo table with 300 items and an open dialog: one engine frame (updates, UI layout and
// hit lists, draw submission) with the headless renderer, so our own CPU work alone. "n" is the item count.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/ui/demo/UiDemo.h"
#include "engine/core/Log.h"

int main() {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  engine::SetLogEnabled(false);
  const int items = 300, frames = 300;
  std::string res =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "res").string();
  setenv("PUSHER_RES_DIR", res.c_str(), 0);
  engine::TestLoop loop;
  engine::Renderer renderer(false);
  engine::RenderSystem render(loop.engine(), renderer, nullptr, 720, 1280);
  Common::UI::Demo::UiDemo demo(loop.engine(), render, res, items, 720, 1280);
  std::vector<double> cpu;
  for (int f = 0; f < frames + 20; ++f) {
    auto t0 = std::chrono::steady_clock::now();
    loop.Frame();
    auto t1 = std::chrono::steady_clock::now();
    if (f >= 20) cpu.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(cpu.begin(), cpu.end());
  double mean = 0;
  for (double x : cpu) mean += x;
  mean /= double(cpu.size());
  double p99 = cpu[std::min(cpu.size() - 1, size_t(double(cpu.size()) * 0.99))];
  std::printf("ui_frame_cpu_ms n=%d mean=%.3f p99=%.3f graphics=%d\n", items, mean, p99,
              demo.UI().GraphicsDrawn());
  return 0;
}
