// Frame cost of the demo scene with 300 items, off-screen (Mesa llvmpipe, so the driver's vertex work runs on
// this thread too): one engine frame (component updates, submission, GL calls; swap excluded) and the draws
// it takes; then the same frame with the headless renderer, our own CPU work alone. "n" is the item count.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/core/Log.h"
#include "engine/platform/Window.h"
#include "engine/render/demo/DemoScene.h"

namespace {

void Report(const char* name, int n, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  double mean = 0;
  for (double x : v) mean += x;
  mean /= static_cast<double>(v.size());
  double p99 = v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * 0.99))];
  std::printf("%s n=%d mean=%.3f p99=%.3f\n", name, n, mean, p99);
}

}  // namespace

int main() {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  engine::SetLogEnabled(false);
  const int items = 300, frames = 300;
  std::string res =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "res").string();
  engine::Window window({.hidden = true, .vsync = false});
  if (!window.Open()) return 1;
  for (bool gl : {true, false}) {
    engine::TestLoop loop;
    engine::Renderer renderer(gl && window.HasGL());
    // Swapping is left out of the timing: the window is given only for its size.
    engine::RenderSystem render(loop.engine(), renderer, nullptr, window.Width(), window.Height());
    engine::demo::DemoScene scene(res, items);
    scene.Attach(render);
    std::vector<double> cpu, draws;
    for (int f = 0; f < frames + 20; ++f) {
      auto t0 = std::chrono::steady_clock::now();
      loop.Frame();
      auto t1 = std::chrono::steady_clock::now();
      if (gl) window.SwapBuffers();
      if (f < 20) continue;  // warm-up: shader compiles, glyph rasterising, buffer growth
      cpu.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      draws.push_back(render.Stats().drawCalls);
    }
    Report(gl ? "frame_cpu_ms" : "frame_cpu_ms_headless", items, cpu);
    if (gl) Report("render_draw_calls", items, draws);
  }
  return 0;
}
