#include "engine/platform/Window.h"

#include <GL/glew.h>
#include <SDL.h>

#include <deque>

#include "engine/core/Log.h"

namespace engine {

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

  void Translate(const SDL_Event& e, std::vector<InputEvent>& out);
  void RefreshSize() {
    if (window) SDL_GL_GetDrawableSize(window, &width, &height);
  }
};

Window::Window(WindowSettings settings) : m_impl(std::make_unique<Impl>()) {
  m_impl->settings = std::move(settings);
  m_impl->width = m_impl->settings.width;
  m_impl->height = m_impl->settings.height;
}

Window::~Window() {
  if (m_impl->context) SDL_GL_DeleteContext(m_impl->context);
  if (m_impl->window) SDL_DestroyWindow(m_impl->window);
  if (m_impl->window || m_impl->context) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool Window::Open() {
  Impl& m = *m_impl;
  if (m.open) return true;
  if (m.settings.headless) {
    m.open = true;
    return true;
  }
  // Touches arrive as finger events; SDL's mouse copies of them would count every tap twice.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    LogError(std::string("[Window] SDL video init failed: ") + SDL_GetError());
    return false;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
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
  m.context = SDL_GL_CreateContext(m.window);
  if (!m.context) {
    LogError(std::string("[Window] cannot create an OpenGL 3.3 core context: ") + SDL_GetError());
    return false;
  }
  SDL_GL_MakeCurrent(m.window, m.context);
  SDL_GL_SetSwapInterval(m.settings.vsync ? 1 : 0);
  glewExperimental = GL_TRUE;
  GLenum glewStatus = glewInit();
  // Under EGL (offscreen driver) GLEW reports "no GLX display" after loading everything it needs.
  if (glewStatus != GLEW_OK && glewStatus != GLEW_ERROR_NO_GLX_DISPLAY) {
    LogError(std::string("[Window] GLEW init failed: ") +
             reinterpret_cast<const char*>(glewGetErrorString(glewStatus)));
    return false;
  }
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
  return m_impl->context != nullptr && m_impl->open;
}
int Window::Width() const {
  return m_impl->width;
}
int Window::Height() const {
  return m_impl->height;
}
bool Window::QuitRequested() const {
  return m_impl->quit;
}

void Window::Push(InputEvent event) {
  m_impl->pushed.push_back(std::move(event));
}

void Window::SwapBuffers() {
  if (m_impl->window && m_impl->context) SDL_GL_SwapWindow(m_impl->window);
}

void Window::MakeCurrent() {
  if (m_impl->window && m_impl->context) SDL_GL_MakeCurrent(m_impl->window, m_impl->context);
}

void Window::SetTitle(const std::string& title) {
  m_impl->settings.title = title;
  if (m_impl->window) SDL_SetWindowTitle(m_impl->window, title.c_str());
}

void Window::Impl::Translate(const SDL_Event& e, std::vector<InputEvent>& out) {
  InputEvent ev;
  switch (e.type) {
    case SDL_QUIT:
      quit = true;
      ev.type = InputEventType::Quit;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event != SDL_WINDOWEVENT_SIZE_CHANGED) return;
      RefreshSize();
      ev.type = InputEventType::Resize;
      ev.width = width;
      ev.height = height;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.button != SDL_BUTTON_LEFT) return;
      mouseDown = e.type == SDL_MOUSEBUTTONDOWN;
      ev.type = mouseDown ? InputEventType::PointerDown : InputEventType::PointerUp;
      ev.x = lastX = static_cast<float>(e.button.x);
      ev.y = lastY = static_cast<float>(e.button.y);
      break;
    case SDL_MOUSEMOTION:
      ev.type = mouseDown ? InputEventType::Drag : InputEventType::PointerMove;
      ev.x = lastX = static_cast<float>(e.motion.x);
      ev.y = lastY = static_cast<float>(e.motion.y);
      ev.dx = static_cast<float>(e.motion.xrel);
      ev.dy = static_cast<float>(e.motion.yrel);
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
      ev.type = e.type == SDL_FINGERDOWN ? InputEventType::PointerDown
                : e.type == SDL_FINGERUP ? InputEventType::PointerUp
                                         : InputEventType::Drag;
      ev.x = e.tfinger.x * static_cast<float>(width);
      ev.y = e.tfinger.y * static_cast<float>(height);
      ev.dx = e.tfinger.dx * static_cast<float>(width);
      ev.dy = e.tfinger.dy * static_cast<float>(height);
      ev.pointerId = 1 + static_cast<int>(e.tfinger.fingerId & 0xffff);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      ev.key = e.key.keysym.sym;
      if (ev.key == SDLK_ESCAPE || ev.key == SDLK_AC_BACK) {
        if (e.type != SDL_KEYDOWN || e.key.repeat) return;
        ev.type = InputEventType::Back;
      } else {
        ev.type = e.type == SDL_KEYDOWN ? InputEventType::KeyDown : InputEventType::KeyUp;
      }
      break;
    case SDL_MOUSEWHEEL: {
      const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      ev.type = InputEventType::Scroll;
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

std::vector<InputEvent> Window::PollEvents() {
  std::vector<InputEvent> out;
  if (m_impl->window) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) m_impl->Translate(e, out);
  }
  while (!m_impl->pushed.empty()) {
    InputEvent ev = std::move(m_impl->pushed.front());
    m_impl->pushed.pop_front();
    if (ev.type == InputEventType::Quit) m_impl->quit = true;
    out.push_back(std::move(ev));
  }
  return out;
}

InputSystem::InputSystem(Engine& engine, Window& window) : m_engine(engine), m_window(window) {
  m_system = engine.AddSystem(SystemPhase::FrameStart, [this](float) {
    for (const InputEvent& e : m_window.PollEvents()) {
      if (e.type == InputEventType::Quit) m_engine.Quit();
      if (!m_enabled && e.type != InputEventType::Quit && e.type != InputEventType::Resize) continue;
      for (auto& listener : m_listeners) listener(e);
    }
  });
}

InputSystem::~InputSystem() {
  m_engine.RemoveSystem(m_system);
}

void InputSystem::AddListener(std::function<void(const InputEvent&)> listener) {
  m_listeners.push_back(std::move(listener));
}

}  // namespace engine
