// The SDL2 window with its OpenGL 3.3 core (or OpenGL ES 3.0) context, and input delivered as plain event
// structs. Touch is one finger, as on the phone: while a finger is down the others are ignored. With env
// PUSHER_MOUSE_AS_TOUCH=1 the mouse acts as a finger (SDL turns its presses into touches and the mouse's own
// events are dropped), so a desktop, or a test driving X input, plays the phone's input path.
// Headless mode opens nothing at all (no SDL video, no GL) so tests and bots run anywhere; the off-screen
// path is the normal mode under SDL_VIDEODRIVER=offscreen or Xvfb.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Engine.h"

namespace engine {

struct WindowSettings {
  std::string title = "Pusher";
  int width = 720;    // in pixels; portrait by default
  int height = 1280;  // in pixels
  bool resizable = true;
  bool headless = false;  // no window and no GL; input only through Window::Push
  bool hidden = false;    // create the window without showing it (screenshots)
  bool vsync = true;
  bool gles = false;  // an OpenGL ES 3.0 context instead of desktop GL 3.3 core
};

enum class InputEventType {
  PointerDown,
  PointerUp,
  PointerMove,
  Drag,
  KeyDown,
  KeyUp,
  Back,
  Text,
  Resize,
  Quit,
  Pause,   // focus lost, minimised, or sent to the background
  Resume,  // back in front
  Scroll   // mouse wheel: dy > 0 away from the player (up), in notches
};

struct InputEvent {
  InputEventType type = InputEventType::PointerMove;
  float x = 0;   // in window pixels, origin top-left
  float y = 0;   // in window pixels
  float dx = 0;  // movement since the previous pointer event, in pixels
  float dy = 0;
  int pointerId = 0;  // 0 for the mouse, 1 + finger index for touches
  int key = 0;        // SDL keycode for key events
  int width = 0;      // new drawable size for Resize
  int height = 0;
  std::string text;  // UTF-8 for Text events
};

// Rasteriser threads for a software GL driver on a machine with `cores` cores, 0 for the driver's own
// choice (one a core). Past eight threads a frame of the game's size is no faster, and each further thread
// adds CPU time to every frame; Open sets LP_NUM_THREADS to this unless the user has set it.
int SoftwareRasterThreads(unsigned cores);

class Window {
 public:
  explicit Window(WindowSettings settings = {});
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Opens the window and the GL context (headless: only marks the window open). False, with a log line, on
  // failure.
  bool Open();
  bool IsOpen() const;
  bool IsHeadless() const;
  bool HasGL() const;
  int Width() const;   // drawable width in pixels
  int Height() const;  // drawable height in pixels

  // Events since the last call: SDL's, then the ones given to Push. Escape and the Android back key come as
  // Back.
  std::vector<InputEvent> PollEvents();
  // Queues a synthetic event (bots, headless tests).
  void Push(InputEvent event);
  // Also true once the display has refused the window (an X protocol error such as BadDrawable).
  bool QuitRequested() const;
  // True once the display has refused the window: nothing may be drawn to it any more (the GL driver would
  // draw into a drawable that is gone).
  bool DisplayRefused() const;
  // Runs when the connection to the display is gone for good, just before the process ends: the last
  // chance to save.
  static void SetDisplayLostHandler(std::function<void()> handler);
  void SwapBuffers();
  // A frame with nothing new to show: with vsync, waits out the display refresh the swap would have.
  void IdleFrame();
  bool IsGles() const;
  // True once after the window's picture was lost (shown again, uncovered): the next frame must be drawn.
  bool TakeExposed();
  // Makes this window's GL context the current one (when several windows exist).
  void MakeCurrent();
  void SetTitle(const std::string& title);
  // A message the player must read before the game goes on (or ends): a box over the window with one
  // button, waited for until it is closed. Headless, or with no display to show it on, it does nothing.
  void ShowError(const std::string& title, const std::string& text);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Pumps a window's events at the start of every frame of a loop and hands them to listeners in the order
// added; a Quit event ends the loop.
class InputSystem {
 public:
  InputSystem(Engine& engine, Window& window);
  ~InputSystem();
  InputSystem(const InputSystem&) = delete;
  InputSystem& operator=(const InputSystem&) = delete;

  void AddListener(std::function<void(const InputEvent&)> listener);
  // While off, events are read and dropped (the game's input switch).
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool Enabled() const { return m_enabled; }

 private:
  Engine& m_engine;
  Window& m_window;
  SystemId m_system = 0;
  bool m_enabled = true;
  std::vector<std::function<void(const InputEvent&)>> m_listeners;
};

}  // namespace engine
