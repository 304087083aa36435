// pusher-demo-ui [--frames N] [--screenshot FILE] [--items N] [--size WxH] [--exit-on-close]: the table with
// a dialog over it. Prints "ready <button> x y" (window pixels) once the dialog is fully open and one line
// per click, sound, back key and close, for the click test.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/ui/demo/UiDemo.h"
#include "engine/core/Log.h"
#include "engine/platform/Window.h"

int main(int argc, char** argv) {
  int frames = -1, items = 300, width = 720, height = 1280;
  bool exitOnClose = false;
  std::string screenshot;
  // Resources are looked for beside the program's folder: /x/build/bin/demo gives /x/build/res.
  // The link under /proc/self exists on Linux only.
  std::string res =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "res").string();
  for (int i = 1; i < argc; ++i) {
    // An option that needs a value but comes last matches no branch and is ignored, as is any
    // unknown argument.
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
      frames = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc)
      screenshot = argv[++i];
    else if (!std::strcmp(argv[i], "--items") && i + 1 < argc)
      items = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
      std::sscanf(argv[++i], "%dx%d", &width, &height);
    else if (!std::strcmp(argv[i], "--exit-on-close"))
      exitOnClose = true;
    else if (!std::strcmp(argv[i], "--res") && i + 1 < argc)
      res = argv[++i];
  }
  // A folder already named in the environment is kept, even when --res is given; UiDemo below
  // still receives res.
  if (!std::getenv("PUSHER_RES_DIR")) setenv("PUSHER_RES_DIR", res.c_str(), 1);
  // A negative count means run until quit. A screenshot needs a last frame, so it gets 40 unless
  // told otherwise.
  if (!screenshot.empty() && frames < 0) frames = 40;
  engine::Window window({.title = "Pusher UI demo",
                         .width = width,
                         .height = height,
                         .resizable = false,
                         .hidden = !screenshot.empty()});
  if (!window.Open()) return 1;
  engine::Engine loop;
  engine::Renderer renderer(window.HasGL());
  engine::RenderSystem render(loop, renderer, &window, window.Width(), window.Height());
  Common::UI::Demo::UiDemo demo(loop, render, res, items, window.Width(), window.Height());
  engine::InputSystem input(loop, window);
  input.AddListener([&](const engine::InputEvent& e) { demo.UI().PushEvent(e); });
  bool closed = false, ready = false;
  // Set after the constructor has opened the dialog, so it hears what happens from here on. Each
  // line is flushed so that a test reading through a pipe gets it at once.
  demo.Dialog().onEvent = [&](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (line.rfind("closed", 0) == 0) closed = true;
  };
  auto last = std::chrono::steady_clock::now();
  for (int frame = 0; frames < 0 || frame < frames; ++frame) {
    if (loop.QuitRequested()) break;
    // Asked for before the tick of the last frame, so that this tick still draws it.
    if (frames >= 0 && frame + 1 == frames && !screenshot.empty()) render.RequestScreenshot(screenshot);
    auto now = std::chrono::steady_clock::now();
    // A fixed step makes the picture independent of the machine's speed: 40 frames are always two
    // thirds of a second.
    double dt = screenshot.empty() ? std::chrono::duration<double>(now - last).count() : 1.0 / 60.0;
    last = now;
    loop.Tick(dt);
    if (!ready && demo.Dialog().IsOpenFully()) {
      ready = true;
      for (const char* name : {"btn_close", "btn_ok"}) {
        auto* button = demo.Dialog().Find(std::string("Panel/") + name);
        engine::Rect r = demo.UI().ScreenRect(engine::ui::GetRect(*button));
        // Prints the button's centre, so a click there lands well inside it.
        std::printf("ready %s %d %d\n", name, int(r.x + r.w / 2), int(r.y + r.h / 2));
      }
      std::fflush(stdout);
    }
    // The flag is set by the callback during Tick, so it is looked at afterwards.
    if (closed && exitOnClose) {
      // A few frames more so the sound starts before the device closes.
      for (int i = 0; i < 10; ++i) loop.Tick(1.0 / 60.0);
      break;
    }
  }
  return 0;
}
