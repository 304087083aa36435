/*
 * Runs the engine's frame loop on one file-wide clock, current-engine pointer and random
 * generator, which every Engine in the process shares. Constructing an Engine resets the clock and
 * seeds the generator; after that, Run or a test driver calls Tick once per frame. Tick first
 * settles the frame's real, unscaled and scaled times, then hands them to components, routines,
 * tweens and registered systems in a fixed order. Pausing and quitting only set flags that act on
 * a later Tick or at the end of the current one, apart from the pause callbacks, which run at
 * once.
 */
#include "engine/core/Engine.h"

#include "engine/core/Internal.h"
#include "engine/core/Log.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace engine {
namespace {

struct Clock {
  double fixedStep = 0.02;
  double gameTime = 0;
  double fixedTime = 0;
  double realTime = 0;
  // Game seconds not yet consumed by physics steps, carried from frame to frame.
  double accumulator = 0;
  float deltaTime = 0;
  float unscaledDeltaTime = 0;
  float timeScale = 1;
  std::uint64_t frameCount = 0;
  std::uint64_t fixedSteps = 0;
  bool inFixedStep = false;
};
Clock g_clock;
Engine* g_current = nullptr;
bool g_inFrame = false;
Random g_rng;

// Frame lengths like 1/60 s do not sum exactly; this keeps 50 steps in 50 × 0.02 s of them.
constexpr double kStepTolerance = 1e-9;

}  // namespace

struct Engine::State {
  struct System {
    SystemId id;
    SystemPhase phase;
    int order;
    std::function<void(float)> run;
  };
  std::vector<System> systems;
  SystemId nextId = 1;
  std::vector<std::function<void(bool)>> pauseListeners;
  std::vector<std::function<void()>> quitListeners;
};

bool detail::InFrame() {
  return g_inFrame;
}

void detail::ResetClock(double fixedStep) {
  g_clock = Clock{};
  g_clock.fixedStep = fixedStep;
}

float Time::DeltaTime() {
  // Code called from a physics step reads the step length here, so the same integration code works
  // in both Update and FixedUpdate.
  return g_clock.inFixedStep ? static_cast<float>(g_clock.fixedStep) : g_clock.deltaTime;
}
float Time::UnscaledDeltaTime() {
  return g_clock.unscaledDeltaTime;
}
float Time::FixedDeltaTime() {
  return static_cast<float>(g_clock.fixedStep);
}
double Time::GameTime() {
  return g_clock.gameTime;
}
double Time::FixedTime() {
  return g_clock.fixedTime;
}
double Time::RealTime() {
  return g_clock.realTime;
}
std::uint64_t Time::FrameCount() {
  return g_clock.frameCount;
}
std::uint64_t Time::FixedStepCount() {
  return g_clock.fixedSteps;
}
float Time::TimeScale() {
  return g_clock.timeScale;
}
void Time::SetTimeScale(float scale) {
  // A negative scale becomes 0, so game time never runs backwards. Tick reads the scale once near
  // its start, so a change made during a frame counts from the next one.
  g_clock.timeScale = std::max(0.0f, scale);
}
bool Time::InFixedStep() {
  return g_clock.inFixedStep;
}

// ---- Random: xoshiro256** seeded through splitmix64

void Random::Seed(std::uint64_t seed) {
  // The four words come from different counter values through a one-to-one mix, so at most one can
  // be zero. This matters because xoshiro would stay stuck on an all-zero state.
  for (auto& s : m_s) {
    seed += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    s = z ^ (z >> 31);
  }
}

std::uint64_t Random::Next() {
  auto rotl = [](std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
  std::uint64_t result = rotl(m_s[1] * 5, 7) * 9;
  std::uint64_t t = m_s[1] << 17;
  m_s[2] ^= m_s[0];
  m_s[3] ^= m_s[1];
  m_s[1] ^= m_s[2];
  m_s[0] ^= m_s[3];
  m_s[2] ^= t;
  m_s[3] = rotl(m_s[3], 45);
  return result;
}

float Random::Value() {
  // Keeps the top 24 bits, which a float holds exactly, so the largest result is 16777215/16777216
  // and never rounds up to 1.
  return static_cast<float>(Next() >> 40) * (1.0f / 16777216.0f);
}
float Random::Range(float min, float max) {
  return min + (max - min) * Value();
}
int Random::Range(int min, int maxExclusive) {
  if (maxExclusive <= min) return min;
  // Widened to 64 bits because the span of two ints can overflow int. Range(-2, 3) has span 5, so
  // the remainder 0..4 gives -2..2.
  auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - min);
  return static_cast<int>(min + static_cast<std::int64_t>(Next() % span));
}

Random& Rng() {
  return g_rng;
}

// ---- Engine

Engine::Engine(LoopSettings settings) : m_settings(settings), m_state(std::make_unique<State>()) {
  if (g_current) LogWarning("[Engine] a second engine replaces the running one");
  g_current = this;
  // Unusable settings fall back here because Tick's step loop needs a positive step and Run
  // divides by the frame rate.
  if (m_settings.fixedStep <= 0) m_settings.fixedStep = 0.02;
  if (m_settings.maxStepsPerFrame < 1) m_settings.maxStepsPerFrame = 1;
  if (m_settings.targetFrameRate < 1) m_settings.targetFrameRate = 60;
  detail::ResetClock(m_settings.fixedStep);
  g_rng.Seed(m_settings.seed);
}

Engine::~Engine() {
  detail::StopAllRoutines();
  World::Get().DestroyAll();
  // Repeated to catch routines started while the objects were being destroyed.
  detail::StopAllRoutines();
  detail::KillAllTweens();
  detail::ResetScenes();
  // An engine that was already replaced must not clear its successor's pointer.
  if (g_current == this) g_current = nullptr;
}

Engine* Engine::Current() {
  return g_current;
}
void Engine::SetTargetFrameRate(int fps) {
  m_settings.targetFrameRate = std::max(1, fps);
}

SystemId Engine::AddSystem(SystemPhase phase, std::function<void(float)> system, int order) {
  SystemId id = m_state->nextId++;
  auto& list = m_state->systems;
  // Keeps the list sorted by phase, then order. The search stops at the first strictly later
  // entry, so equal orders run in registration order: adding order 0 to 0, 0, 5 puts it just
  // before the 5.
  auto at = std::find_if(list.begin(), list.end(), [&](const State::System& s) {
    return s.phase == phase ? s.order > order : static_cast<int>(s.phase) > static_cast<int>(phase);
  });
  list.insert(at, State::System{id, phase, order, std::move(system)});
  return id;
}

void Engine::RemoveSystem(SystemId id) {
  auto& list = m_state->systems;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const State::System& s) { return s.id == id; }),
             list.end());
}

void Engine::OnPause(std::function<void(bool)> listener) {
  m_state->pauseListeners.push_back(std::move(listener));
}
void Engine::OnQuit(std::function<void()> listener) {
  m_state->quitListeners.push_back(std::move(listener));
}

void Engine::RunPhase(SystemPhase phase, float dt) {
  // Copy: a system may add or remove systems.
  std::vector<std::function<void(float)>> run;
  for (auto& s : m_state->systems)
    if (s.phase == phase) run.push_back(s.run);
  for (auto& f : run) f(dt);
}

namespace {
// Walks by index because a callback may add components and reallocate the list. Empty slots are
// skipped, and liveness is tested right before each call, so a component disabled by an earlier
// one is passed over.
template <class F>
void ForLiveComponents(F&& f) {
  auto& list = World::Get().components;
  // Components added during the pass wait for the next one; the list only grows until compaction.
  std::size_t count = list.size();
  for (std::size_t i = 0; i < count; ++i) {
    Component* c = list[i];
    if (c && c->IsActiveAndEnabled()) f(*c);
  }
}
}  // namespace

void Engine::Tick(double realSeconds) {
  World& world = World::Get();
  Clock& clock = g_clock;
  realSeconds = std::max(0.0, realSeconds);
  clock.realTime += realSeconds;
  ++clock.frameCount;
  // With the defaults the bound is 0.02 × 5 = 0.1 s, so a 0.5 s hitch counts as 0.1 s, or 0.05 s
  // at time scale 0.5. RealTime still advances by the full 0.5 s.
  double maxFrame = m_settings.fixedStep * m_settings.maxStepsPerFrame;
  double unscaled = std::min(realSeconds, maxFrame);
  double scaled = m_paused ? 0.0 : unscaled * clock.timeScale;
  clock.unscaledDeltaTime = static_cast<float>(unscaled);
  clock.deltaTime = static_cast<float>(scaled);
  clock.gameTime += scaled;
  g_inFrame = true;

  RunPhase(SystemPhase::FrameStart, clock.deltaTime);

  ForLiveComponents([](Component& c) {
    if (c.m_started) return;
    // Set before the call so Start runs once per component. Later passes test this flag, so a
    // component added during this pass gets no update before its Start next frame.
    c.m_started = true;
    c.Start();
  });

  clock.accumulator += scaled;
  auto step = static_cast<float>(m_settings.fixedStep);
  for (int i = 0;
       i < m_settings.maxStepsPerFrame && clock.accumulator + kStepTolerance >= m_settings.fixedStep; ++i) {
    // At 1/60 s per frame, the first frame runs no step, the second runs one and leaves about
    // 0.0133 s, and the third runs one and leaves about 0.01 s.
    clock.accumulator -= m_settings.fixedStep;
    clock.fixedTime += m_settings.fixedStep;
    ++clock.fixedSteps;
    clock.inFixedStep = true;
    ForLiveComponents([&](Component& c) {
      if (c.m_started) c.FixedUpdate(step);
    });
    detail::RunRoutines(detail::WaitKind::FixedStep);
    detail::UpdateTweens(TweenTime::Fixed, m_settings.fixedStep);
    RunPhase(SystemPhase::FixedStep, step);
    clock.inFixedStep = false;
  }
  // Game time already is clamped to the bound, so this only drops rounding left-overs.
  clock.accumulator = std::clamp(clock.accumulator, 0.0, m_settings.fixedStep);

  float dt = clock.deltaTime;
  ForLiveComponents([&](Component& c) {
    if (c.m_started) c.Update(dt);
  });
  detail::RunRoutines(detail::WaitKind::NextFrame);
  detail::UpdateTweens(TweenTime::Frame, scaled);
  // Takes unscaled time, so these tweens keep moving while the game is paused or its time scale is
  // 0.
  detail::UpdateTweens(TweenTime::Real, unscaled);
  ForLiveComponents([&](Component& c) {
    if (c.m_started) c.LateUpdate(dt);
  });
  RunPhase(SystemPhase::LateFrame, dt);
  RunPhase(SystemPhase::EndOfFrame, dt);
  detail::RunRoutines(detail::WaitKind::EndOfFrame);
  world.FlushDestroyed();
  g_inFrame = false;
  SceneManager::Advance();
  // Announced once, even if Tick is called again after quitting.
  if (m_quit && !m_quitAnnounced) {
    m_quitAnnounced = true;
    auto& list = world.components;
    for (std::size_t i = 0, n = list.size(); i < n; ++i)
      if (list[i] && list[i]->IsActiveAndEnabled()) list[i]->OnApplicationQuit();
    auto listeners = m_state->quitListeners;
    for (auto& l : listeners) l();
  }
}

void Engine::Run(bool fakeClock, double maxGameSeconds) {
  using Steady = std::chrono::steady_clock;
  auto last = Steady::now();
  while (!m_quit) {
    double frame = 1.0 / m_settings.targetFrameRate;
    if (fakeClock) {
      Tick(frame);
    } else {
      // Due time counts from the last actual wake-up, so a late frame is not followed by a burst
      // of short ones.
      auto due = last + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(frame));
      std::this_thread::sleep_until(due);
      auto now = Steady::now();
      Tick(std::chrono::duration<double>(now - last).count());
      last = now;
    }
    // Compares total game time since the engine was created, not since this call. The tolerance
    // lets 60 frames of 1/60 s count as one second.
    if (maxGameSeconds > 0 && g_clock.gameTime + 1e-9 >= maxGameSeconds) break;
  }
}

void Engine::Quit() {
  m_quit = true;
}

void Engine::SetPaused(bool paused) {
  if (m_paused == paused) return;
  // Changed before the callbacks, so they already see the new state through Paused().
  m_paused = paused;
  auto& list = World::Get().components;
  for (std::size_t i = 0, n = list.size(); i < n; ++i)
    if (list[i] && list[i]->IsActiveAndEnabled()) list[i]->OnApplicationPause(paused);
  auto listeners = m_state->pauseListeners;
  for (auto& l : listeners) l(paused);
}

void TestLoop::RunFor(double seconds, double frameSeconds) {
  // The loop ends only if game time advances, so the engine must be unpaused, with time scale and
  // frame length above zero.
  double end = Time::GameTime() + seconds - 1e-9;
  while (Time::GameTime() < end) m_engine.Tick(frameSeconds);
}

}  // namespace engine
