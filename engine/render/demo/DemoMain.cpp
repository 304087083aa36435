// pusher-demo [--headless] [--frames N] [--screenshot FILE] [--res DIR]: the renderer's demo scene in a
// window.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/core/Log.h"
#include "engine/platform/Window.h"
#include "engine/render/demo/DemoScene.h"

int main(int argc, char** argv) {
  bool headless = false;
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
  if (!screenshot.empty() && frames < 0) frames = 30;
  engine::Window window({.title = "Pusher demo", .headless = headless, .hidden = !screenshot.empty()});
  if (!window.Open()) return 1;
  engine::Renderer renderer(window.HasGL());
  engine::demo::DemoScene scene(renderer, res);
  for (int frame = 0; frames < 0 || frame < frames; ++frame) {
    for (const engine::InputEvent& e : window.PollEvents())
      if (e.type == engine::InputEventType::Quit || e.type == engine::InputEventType::Back) frames = frame;
    if (window.QuitRequested()) break;
    scene.Update(1.0f / 60.0f);
    scene.Submit(renderer, window.Width(), window.Height());
    renderer.EndFrame();
    bool last = frames >= 0 && frame + 1 == frames;
    if (last && !screenshot.empty()) {
      if (!renderer.HasGL()) {
        engine::LogError("[demo] no GL: no screenshot in headless mode");
        return 1;
      }
      if (!renderer.ReadPixels().SavePng(screenshot)) return 1;
      engine::LogInfo("[demo] screenshot written to " + screenshot);
    }
    window.SwapBuffers();
  }
  return 0;
}
