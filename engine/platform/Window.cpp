/*
 * Opens the SDL window and its GL context, turns SDL events into the engine's own input events,
 * and feeds them to listeners once a frame. SDL events and events pushed by code meet in
 * PollEvents, which InputSystem drains at the start of each frame. A headless window skips SDL
 * entirely and delivers only pushed events. Under X11, error handlers record a refused display in
 * a process-wide flag that shows up as a quit request, or run a last handler when the connection
 * is lost.
 */
#include "engine/platform/Window.h"

#include <GL/glew.h>
#include <SDL.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>
#include <thread>
#include <utility>

#include "engine/core/Log.h"

namespace engine {

namespace {
// Xlib's default handlers end the process on any error, so a window destroyed under the game would take
// its unsaved session with it. Ours let the game quit through its save path instead. Xlib is reached
// through the copy SDL loaded, so the engine does not link it itself.
std::atomic<bool> g_displayRefused{false};
// A function-local static is built on first use, so the handler can be set at any point of
// startup.
std::function<void()>& DisplayLost() {
  static std::function<void()> handler;
  return handler;
}
// Returning hands control back to Xlib and the process carries on; the flag then makes
// QuitRequested true.
int OnXError(void*, void*) {
  g_displayRefused = true;
  return 0;
}
int OnXIOError(void*) {
  static const char kText[] = "the display connection is gone; saving and quitting\n";
  (void)!write(2, kText, sizeof kText - 1);
  if (DisplayLost()) DisplayLost()();
  // Xlib ends the process if this handler returns. Leaving through _exit skips static destructors
  // and exit handlers, which could touch the dead connection, so all saving must be done in the
  // handler above.
  _exit(0);
}
void InstallXHandlers() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  // RTLD_NOLOAD gives a handle only if the library is already in the process, and never loads a
  // second copy.
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!x11) return;
  using ErrorHandler = int (*)(void*, void*);
  using IOErrorHandler = int (*)(void*);
  auto setError = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(dlsym(x11, "XSetErrorHandler"));
  auto setIOError = reinterpret_cast<IOErrorHandler (*)(IOErrorHandler)>(dlsym(x11, "XSetIOErrorHandler"));
  if (setError) setError(&OnXError);
  if (setIOError) setIOError(&OnXIOError);
}
}  // namespace

// The handler belongs to the process rather than to one window; a later call replaces the earlier
// one.
void Window::SetDisplayLostHandler(std::function<void()> handler) {
  DisplayLost() = std::move(handler);
}

struct Window::Impl {
  WindowSettings settings;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool open = false;
  bool quit = false;
  int width = 0;
  int height = 0;
  bool mouseDown = false;
  float lastX = 0;
  float lastY = 0;
  std::deque<InputEvent> pushed;
  SDL_FingerID finger = 0;  // the finger that is down
  // Tells whether a finger is down; the id cannot, as it starts at 0 and keeps its old value after
  // a lift.
  bool fingerDown = false;
  // Read from the environment in Open. When set, SDL sends finger copies of the mouse, and
  // Translate drops the mouse's own buttons and motion so that a click is not counted twice.
  bool mouseAsTouch = false;
  bool exposed = false;  // the mouse's own events are dropped: its touch copies drive input
  std::chrono::steady_clock::time_point lastPresent = std::chrono::steady_clock::now();

  void Translate(const SDL_Event& e, std::vector<InputEvent>& out);
  // Asks for the drawable size in pixels, which on a high-density screen can be larger than the
  // size the window was created with.
  void RefreshSize() {
    if (window) SDL_GL_GetDrawableSize(window, &width, &height);
  }
};

// The requested size stands until a real window reports its own, so a headless window keeps it for
// good.
Window::Window(WindowSettings settings) : m_impl(std::make_unique<Impl>()) {
  m_impl->settings = std::move(settings);
  m_impl->width = m_impl->settings.width;
  m_impl->height = m_impl->settings.height;
}

Window::~Window() {
  // A display that refused the window answers its teardown with more errors, which SDL hands back to
  // Xlib's default handler (it ends the process with a failure) as it closes the connection. The process
  // is on its way out after its save: the window goes with it.
  if (g_displayRefused) return;
  // The context goes before the window it was made for. The subsystem is released only if a window
  // was created, because Open already releases it when window creation fails.
  if (m_impl->context) SDL_GL_DeleteContext(m_impl->context);
  if (m_impl->window) SDL_DestroyWindow(m_impl->window);
  if (m_impl->window || m_impl->context) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// Gives 0 to leave the choice to the driver: 8 cores give 0, 9 or 64 give 8.
int SoftwareRasterThreads(unsigned cores) {
  constexpr unsigned kMost = 8;
  return cores > kMost ? static_cast<int>(kMost) : 0;
}

bool Window::Open() {
  Impl& m = *m_impl;
  if (m.open) return true;
  if (m.settings.headless) {
    // No window or context is made, so HasGL stays false and the drawing calls below do nothing.
    m.open = true;
    return true;
  }
  // Read by Mesa's software rasteriser when the first context is made; a GPU driver ignores it.
  if (const int threads = SoftwareRasterThreads(std::thread::hardware_concurrency()); threads > 0)
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 0);
  // Touches arrive as finger events; SDL's mouse copies of them would count every tap twice.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  const char* asTouch = std::getenv("PUSHER_MOUSE_AS_TOUCH");
  m.mouseAsTouch = asTouch && std::string_view(asTouch) == "1";
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, m.mouseAsTouch ? "1" : "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    LogError(std::string("[Window] SDL video init failed: ") + SDL_GetError());
    return false;
  }
  // SDL applies these attributes when the window and context are created, so they must be set
  // before both. ES asks for 3.0, desktop for 3.3 core.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, m.settings.gles ? 0 : 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                      m.settings.gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (m.settings.resizable) flags |= SDL_WINDOW_RESIZABLE;
  flags |= m.settings.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  m.window = SDL_CreateWindow(m.settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              m.settings.width, m.settings.height, flags);
  if (!m.window) {
    LogError(std::string("[Window] cannot create window: ") + SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return false;
  }
  // Placed after video init, since without a running driver the install returns at once, and
  // before the context, so errors from creating it already reach our handlers.
  InstallXHandlers();
  m.context = SDL_GL_CreateContext(m.window);
  if (!m.context) {
    LogError(std::string("[Window] cannot create an ") +
             (m.settings.gles ? "OpenGL ES 3.0" : "OpenGL 3.3 core") + " context: " + SDL_GetError());
    return false;
  }
  SDL_GL_MakeCurrent(m.window, m.context);
  SDL_GL_SetSwapInterval(m.settings.vsync ? 1 : 0);
  // Makes GLEW load entry points even when the driver does not list their extension the old way,
  // as happens in core contexts.
  glewExperimental = GL_TRUE;
  GLenum glewStatus = glewInit();
  // Under EGL (offscreen driver) GLEW reports "no GLX display" after loading everything it needs.
  if (glewStatus != GLEW_OK && glewStatus != GLEW_ERROR_NO_GLX_DISPLAY) {
    LogError(std::string("[Window] GLEW init failed: ") +
             reinterpret_cast<const char*>(glewGetErrorString(glewStatus)));
    return false;
  }
  // glewInit can leave an error behind in a core context; draining it keeps it from being blamed
  // on the first later check.
  while (glGetError() != GL_NO_ERROR) {
  }
  m.RefreshSize();
  m.open = true;
  LogInfo(std::string("[Window] OpenGL ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) + " on " +
          reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  return true;
}

bool Window::IsOpen() const {
  return m_impl->open;
}
bool Window::IsHeadless() const {
  return m_impl->settings.headless;
}
bool Window::HasGL() const {
  // Both are needed: a context can exist although Open failed afterwards at GLEW.
  return m_impl->context != nullptr && m_impl->open;
}
int Window::Width() const {
  return m_impl->width;
}
int Window::Height() const {
  return m_impl->height;
}
bool Window::QuitRequested() const {
  return m_impl->quit || g_displayRefused;
}

bool Window::DisplayRefused() const {
  return g_displayRefused;
}

// The event waits here until the next PollEvents. The queue has no lock, so push from the thread
// that polls.
void Window::Push(InputEvent event) {
  m_impl->pushed.push_back(std::move(event));
}

void Window::SwapBuffers() {
  if (m_impl->window && m_impl->context) SDL_GL_SwapWindow(m_impl->window);
  m_impl->lastPresent = std::chrono::steady_clock::now();
}

// Paces a frame that presents nothing, where no buffer swap would wait for the display. It sleeps
// until one refresh period after the last present: 16666 microseconds at 60 Hz.
void Window::IdleFrame() {
  if (!m_impl->settings.vsync || !m_impl->window) return;
  SDL_DisplayMode mode;
  // SDL reports 0 for an unknown rate; that and anything below 30 falls back to 60.
  int hz = SDL_GetWindowDisplayMode(m_impl->window, &mode) == 0 && mode.refresh_rate >= 30 ? mode.refresh_rate
                                                                                           : 60;
  auto next = m_impl->lastPresent + std::chrono::microseconds(1000000 / hz);
  std::this_thread::sleep_until(next);
  // Advancing by the deadline rather than the wake-up time keeps oversleeping from adding up. The
  // lower limit bounds the catch-up: after a ten-second stall the loop is treated as one second
  // behind, not ten.
  m_impl->lastPresent = std::max(next, std::chrono::steady_clock::now() - std::chrono::seconds(1));
}

bool Window::TakeExposed() {
  // Reading clears the flag, so each exposure is reported once, however many events raised it.
  return std::exchange(m_impl->exposed, false);
}

bool Window::IsGles() const {
  return m_impl->settings.gles;
}

void Window::MakeCurrent() {
  if (m_impl->window && m_impl->context) SDL_GL_MakeCurrent(m_impl->window, m_impl->context);
}

void Window::SetTitle(const std::string& title) {
  // Kept in the settings too, so a title set before Open is used when the window is created.
  m_impl->settings.title = title;
  if (m_impl->window) SDL_SetWindowTitle(m_impl->window, title.c_str());
}

void Window::ShowError(const std::string& title, const std::string& text) {
  if (m_impl->settings.headless || !m_impl->window) return;
  // Over the window, or on its own where the desktop's message system takes no parent window.
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), m_impl->window) != 0 &&
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr) != 0)
    LogError(std::string("[Window] cannot show a message: ") + SDL_GetError());
}

// Adds at most one event to out. A case that breaks reaches the push at the end; one that returns
// drops the SDL event.
void Window::Impl::Translate(const SDL_Event& e, std::vector<InputEvent>& out) {
  InputEvent ev;
  switch (e.type) {
    case SDL_QUIT:
      quit = true;
      ev.type = InputEventType::Quit;
      break;
    case SDL_WINDOWEVENT:
      // Noted ahead of the switch because exposed and shown events leave through its default
      // branch, while restored also becomes a Resume.
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
          e.window.event == SDL_WINDOWEVENT_RESTORED)
        exposed = true;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          RefreshSize();
          ev.type = InputEventType::Resize;
          ev.width = width;
          ev.height = height;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          ev.type = InputEventType::Pause;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED:
          ev.type = InputEventType::Resume;
          break;
        default:
          return;
      }
      break;
    // Both the "will" and the "did" event map to the same type, so one trip to the background can
    // deliver Pause twice, and coming back can deliver Resume twice.
    case SDL_APP_WILLENTERBACKGROUND:
    case SDL_APP_DIDENTERBACKGROUND:
      ev.type = InputEventType::Pause;
      break;
    case SDL_APP_WILLENTERFOREGROUND:
    case SDL_APP_DIDENTERFOREGROUND:
      ev.type = InputEventType::Resume;
      break;
    case SDL_APP_TERMINATING:
      quit = true;
      ev.type = InputEventType::Quit;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // A touch screen's fingers also come as mouse events; the finger events already drive the pointer.
      if (e.button.button != SDL_BUTTON_LEFT || mouseAsTouch || e.button.which == SDL_TOUCH_MOUSEID) return;
      // Remembered so that later motion is reported as Drag while the button is held and as
      // PointerMove otherwise.
      mouseDown = e.type == SDL_MOUSEBUTTONDOWN;
      ev.type = mouseDown ? InputEventType::PointerDown : InputEventType::PointerUp;
      ev.x = lastX = static_cast<float>(e.button.x);
      ev.y = lastY = static_cast<float>(e.button.y);
      break;
    case SDL_MOUSEMOTION:
      if (mouseAsTouch || e.motion.which == SDL_TOUCH_MOUSEID) return;
      ev.type = mouseDown ? InputEventType::Drag : InputEventType::PointerMove;
      ev.x = lastX = static_cast<float>(e.motion.x);
      ev.y = lastY = static_cast<float>(e.motion.y);
      ev.dx = static_cast<float>(e.motion.xrel);
      ev.dy = static_cast<float>(e.motion.yrel);
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
      // One finger drives everything; a second one while it is down is ignored, as is motion of no finger.
      if (e.type == SDL_FINGERDOWN) {
        // The first finger keeps control until it lifts; its id is stored so that the others'
        // motion and lifts can be told apart.
        if (fingerDown) return;
        fingerDown = true;
        finger = e.tfinger.fingerId;
      } else if (!fingerDown || e.tfinger.fingerId != finger) {
        return;
      } else if (e.type == SDL_FINGERUP) {
        fingerDown = false;
      }
      ev.type = e.type == SDL_FINGERDOWN ? InputEventType::PointerDown
                : e.type == SDL_FINGERUP ? InputEventType::PointerUp
                                         : InputEventType::Drag;
      // SDL gives touch positions and movement as fractions of the window, so they are scaled
      // here: 0.5 across a width of 720 is 360.
      ev.x = e.tfinger.x * static_cast<float>(width);
      ev.y = e.tfinger.y * static_cast<float>(height);
      ev.dx = e.tfinger.dx * static_cast<float>(width);
      ev.dy = e.tfinger.dy * static_cast<float>(height);
      // Touch pointers run from 1 to 65536: the low 16 bits of the id plus one, so finger 2 is
      // pointer 3.
      ev.pointerId = 1 + static_cast<int>(e.tfinger.fingerId & 0xffff);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      ev.key = e.key.keysym.sym;
      if (ev.key == SDLK_ESCAPE || ev.key == SDLK_AC_BACK) {
        // Only the first press counts. Holding the key would otherwise send a run of Back events
        // and leave several screens at once.
        if (e.type != SDL_KEYDOWN || e.key.repeat) return;
        ev.type = InputEventType::Back;
      } else {
        ev.type = e.type == SDL_KEYDOWN ? InputEventType::KeyDown : InputEventType::KeyUp;
      }
      break;
    case SDL_MOUSEWHEEL: {
      // Undoes a reversed scrolling direction, so a flipped -2 arrives as 2.
      const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      ev.type = InputEventType::Scroll;
      // The wheel event is placed where the mouse was last seen; touches do not update that
      // position.
      ev.x = lastX;
      ev.y = lastY;
      ev.dx = flip * static_cast<float>(e.wheel.x);
      ev.dy = flip * static_cast<float>(e.wheel.y);
      break;
    }
    case SDL_TEXTINPUT:
      ev.type = InputEventType::Text;
      ev.text = e.text.text;
      break;
    default:
      return;
  }
  out.push_back(std::move(ev));
}

// Events from SDL come first, then the pushed ones, each group in its own order.
std::vector<InputEvent> Window::PollEvents() {
  std::vector<InputEvent> out;
  if (m_impl->window) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) m_impl->Translate(e, out);
  }
  while (!m_impl->pushed.empty()) {
    InputEvent ev = std::move(m_impl->pushed.front());
    m_impl->pushed.pop_front();
    // A pushed Quit raises the same lasting flag as one from SDL, but only once it is polled.
    if (ev.type == InputEventType::Quit) m_impl->quit = true;
    out.push_back(std::move(ev));
  }
  return out;
}

InputSystem::InputSystem(Engine& engine, Window& window) : m_engine(engine), m_window(window) {
  // The callback holds this object's address and uses the engine and window by reference, so both
  // must outlive it.
  m_system = engine.AddSystem(SystemPhase::FrameStart, [this](float) {
    for (const InputEvent& e : m_window.PollEvents()) {
      // Comes before the enabled check, so disabled input cannot keep the game from quitting.
      if (e.type == InputEventType::Quit) m_engine.Quit();
      // Resize passes as well, so listeners do not miss a size change while input is off.
      if (!m_enabled && e.type != InputEventType::Quit && e.type != InputEventType::Resize) continue;
      for (auto& listener : m_listeners) listener(e);
    }
  });
}

InputSystem::~InputSystem() {
  // Without this the engine would go on calling a lambda whose object is gone.
  m_engine.RemoveSystem(m_system);
}

// Listeners are called in the order they were added, and whatever they capture must stay alive
// while frames still run.
void InputSystem::AddListener(std::function<void(const InputEvent&)> listener) {
  m_listeners.push_back(std::move(listener));
}

}  // namespace engine
