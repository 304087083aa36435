// pusher-demo [--headless] [--frames N] [--screenshot FILE] [--res DIR]: the renderer's demo scene in a
// window.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/core/Log.h"
#include "engine/platform/Window.h"
#include "engine/render/demo/DemoScene.h"

// Returns 0 after a normal run, 1 when the window does not open and 2 for options that contradict
// each other. Unknown arguments are ignored, and so is an option whose value is missing, because i
// + 1 < argc fails for it.
int main(int argc, char** argv) {
  bool headless = false;
  // Negative means no limit: the loop then runs until something asks to quit.
  int frames = -1;
  std::string screenshot;
  // The build's resource root sits beside bin/.
  std::string res =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "res").string();
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--headless"))
      headless = true;
    else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
      frames = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc)
      screenshot = argv[++i];
    else if (!std::strcmp(argv[i], "--res") && i + 1 < argc)
      res = argv[++i];
  }
  // The picture is requested on the last frame, so an endless run would never get to it. 30 frames
  // at the fixed 1/60 s step are half a second of scene time; a count given with --frames is kept.
  if (!screenshot.empty() && frames < 0) frames = 30;
  if (!screenshot.empty() && headless) {
    engine::LogError(
        "[demo] --screenshot needs GL; drop --headless (SDL_VIDEODRIVER=offscreen works without a display)");
    return 2;
  }
  engine::Window window({.title = "Pusher demo", .headless = headless, .hidden = !screenshot.empty()});
  if (!window.Open()) return 1;
  engine::Engine loop;
  engine::Renderer renderer(window.HasGL());
  engine::RenderSystem render(loop, renderer, &window);
  engine::InputSystem input(loop, window);
  input.AddListener([&](const engine::InputEvent& e) {
    if (e.type == engine::InputEventType::Back) loop.Quit();
  });
  engine::demo::DemoScene scene(res);
  scene.Attach(render);
  auto last = std::chrono::steady_clock::now();
  for (int frame = 0; frames < 0 || frame < frames; ++frame) {
    if (loop.QuitRequested()) break;
    // Asked for before the last Tick, while one is still to come: with 30 frames that is frame 29.
    if (frames >= 0 && frame + 1 == frames && !screenshot.empty()) render.RequestScreenshot(screenshot);
    auto now = std::chrono::steady_clock::now();
    // Fixed frames for screenshots so the picture repeats; the real clock otherwise.
    double dt = screenshot.empty() ? std::chrono::duration<double>(now - last).count() : 1.0 / 60.0;
    last = now;
    loop.Tick(dt);
  }
  return 0;
}
