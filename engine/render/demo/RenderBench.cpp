// Frame cost of the demo scene with 300 items in a window at 720x1280 (Mesa llvmpipe off-screen, so the
// rasteriser runs on this machine's cores): one whole engine frame, component updates, submission, every pass
// and the present, as the player gets it. The pass breakdown comes from further frames of the same scene with
// each pass finished before the next, so the parts add up (finishing them costs a little: their sum is
// printed beside them). cpu_all is the CPU time of every thread of the process per frame, the rasteriser's
// included: what a machine with fewer cores pays in wall time. Beside it, in the same run:
//
//   frame_floor_ms   a frame that only clears and presents, the least a frame of this size can cost
//   frame_still_ms   the same scene with the game paused (nothing moves: a still screen)
//   frame_cpu_ms_gles  the scene again in an OpenGL ES 3.0 context
//   frame_cpu_ms_headless  the headless renderer, our own CPU work alone
//
// "n" is the item count; the ratios compare with the floor (and the ES frame with desktop GL).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Measure.h"
#include "engine/platform/Window.h"
#include "engine/render/Quality.h"
#include "engine/render/demo/DemoScene.h"

namespace {

constexpr int kItems = 300, kFrames = 300, kPassFrames = 100, kWarmUp = 20;
engine::QualityTier g_tier = engine::QualityTier::Medium;  // the default: what the game's warm-up picks here

struct Figures {
  double mean = 0, p99 = 0;
  double cpuAll = 0;         // CPU time of all threads per frame, mean
  engine::PassTimes passes;  // means, from the profiled frames
  double profiledMean = 0;   // of the profiled frames
};

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

Figures Summarize(std::vector<double> v, const std::vector<engine::PassTimes>& passes) {
  Figures f;
  f.mean = Mean(v);
  f.p99 = engine::Percentile(v, 0.99);
  for (const auto& p : passes) {
    f.passes.shadow += p.shadow / static_cast<double>(passes.size());
    f.passes.table += p.table / static_cast<double>(passes.size());
    f.passes.particles += p.particles / static_cast<double>(passes.size());
    f.passes.canvas += p.canvas / static_cast<double>(passes.size());
    f.passes.present += p.present / static_cast<double>(passes.size());
  }
  return f;
}

enum class Scene { Demo, Still, Floor };

// `frames` timed frames after a warm-up (shader compiles, glyph rasterising, buffer growth).
Figures Measure(engine::Window& window, Scene what, const std::string& res, double* drawCalls = nullptr) {
  engine::TestLoop loop;
  engine::Renderer renderer(window.HasGL());
  engine::RenderQuality quality = engine::TierQuality(g_tier);
  // The floor clears and presents the window itself: no off-screen target, no scaled copy.
  if (what == Scene::Floor) quality.renderScale = 1.0f, quality.msaa = 0;
  renderer.SetQuality(quality);
  engine::RenderSystem render(loop.engine(), renderer, &window, window.Width(), window.Height());
  std::unique_ptr<engine::demo::DemoScene> scene;
  if (what != Scene::Floor) {
    scene = std::make_unique<engine::demo::DemoScene>(res, kItems);
    scene->Attach(render);
  } else {
    auto& cam = engine::GameObject::Create("Camera").AddComponent<engine::Camera>();
    cam.background = {0.07f, 0.05f, 0.12f, 1};
  }
  std::vector<double> times, profiled;
  std::vector<engine::PassTimes> passes;
  double draws = 0, cpu = 0;
  for (int f = 0; f < kWarmUp + kFrames + kPassFrames; ++f) {
    // The still screen: the scene settles, then the game pauses and nothing moves.
    if (what == Scene::Still && f == kWarmUp / 2) engine::Time::SetTimeScale(0.0f);
    if (what == Scene::Floor) renderer.Invalidate();  // the same clear every frame, drawn every time
    const bool timed = f >= kWarmUp && f < kWarmUp + kFrames;
    renderer.SetProfiling(f >= kWarmUp + kFrames);
    const double cpu0 = ProcessCpuMs();
    auto t0 = std::chrono::steady_clock::now();
    loop.Frame();
    renderer.Finish();
    auto t1 = std::chrono::steady_clock::now();
    if (f < kWarmUp) continue;
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    if (timed) {
      times.push_back(ms);
      cpu += ProcessCpuMs() - cpu0;
      draws += render.Stats().drawCalls;
    } else {
      profiled.push_back(ms);
      passes.push_back(render.Stats().passMs);
    }
  }
  engine::Time::SetTimeScale(1.0f);
  if (drawCalls) *drawCalls = draws / kFrames;
  Figures figures = Summarize(times, passes);
  figures.cpuAll = cpu / kFrames;
  figures.profiledMean = Mean(profiled);
  return figures;
}

}  // namespace

int main() {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  engine::SetLogEnabled(false);
  std::string res =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "res").string();
  Figures gl, floor, still, gles;
  double draws = 0;
  {
    engine::Window window({.hidden = true, .vsync = false});
    if (!window.Open()) return 1;
    if (const char* forced = std::getenv("PUSHER_TIER")) {
      g_tier = engine::TierFromName(forced).value_or(g_tier);
    } else {
      engine::Renderer probe(window.HasGL());
      g_tier = engine::MeasureTier(probe, window.Width(), window.Height());
    }
    std::printf("quality tier %s (PUSHER_TIER=low|medium|high forces one)\n", engine::TierName(g_tier));
    floor = Measure(window, Scene::Floor, res);
    gl = Measure(window, Scene::Demo, res, &draws);
    still = Measure(window, Scene::Still, res);
  }
  std::printf("frame_cpu_ms n=%d mean=%.3f p99=%.3f floor_ratio=%.2f cpu_all=%.3f\n", kItems, gl.mean, gl.p99,
              gl.mean / floor.mean, gl.cpuAll);
  std::printf(
      "frame_pass_ms n=%d shadow=%.3f table=%.3f particles=%.3f canvas=%.3f present=%.3f "
      "profiled_mean=%.3f\n",
      kItems, gl.passes.shadow, gl.passes.table, gl.passes.particles, gl.passes.canvas, gl.passes.present,
      gl.profiledMean);
  std::printf("render_draw_calls n=%d mean=%.1f\n", kItems, draws);
  std::printf("frame_floor_ms mean=%.3f p99=%.3f cpu_all=%.3f\n", floor.mean, floor.p99, floor.cpuAll);
  std::printf("frame_still_ms mean=%.3f p99=%.3f floor_ratio=%.2f\n", still.mean, still.p99,
              still.mean / floor.mean);
  {
    engine::Window window({.hidden = true, .vsync = false, .gles = true});
    if (window.Open()) {
      gles = Measure(window, Scene::Demo, res);
      std::printf("frame_cpu_ms_gles n=%d mean=%.3f p99=%.3f gl_ratio=%.2f cpu_all=%.3f\n", kItems, gles.mean,
                  gles.p99, gles.mean / gl.mean, gles.cpuAll);
    } else {
      std::printf("no OpenGL ES 3.0 context: frame_cpu_ms_gles not measured\n");
    }
  }
  {
    engine::Window headless({.headless = true});
    headless.Open();
    Figures h = Measure(headless, Scene::Demo, res);
    std::printf("frame_cpu_ms_headless n=%d mean=%.3f p99=%.3f\n", kItems, h.mean, h.p99);
  }
  return 0;
}
