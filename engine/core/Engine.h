// The main loop, its clock (Time), system hooks, the engine's random numbers and a test driver.
//
// One frame (Engine::Tick) runs, in this order:
//   1. SystemPhase::FrameStart systems         input, web request polling
//   2. Start() of components that became live
//   3. 0..maxStepsPerFrame physics steps, each:
//        components' FixedUpdate → routines waiting for a physics step → physics-time tweens →
//        SystemPhase::FixedStep systems (the physics world steps here and then delivers contacts/triggers)
//   4. components' Update
//   5. routines (next frame, seconds, conditions)
//   6. frame-time and real-time tweens
//   7. components' LateUpdate
//   8. SystemPhase::LateFrame systems          audio, UI layout
//   9. SystemPhase::EndOfFrame systems         rendering
//  10. routines waiting for the end of the frame
//  11. deferred destruction, then scene loads that are ready to activate
//
// Game time (Time::DeltaTime) is the real frame time clamped to maxStepsPerFrame physics steps and scaled by
// Time::TimeScale; it is 0 while paused. The physics steps consume exactly game time, so a game second
// always holds 50 steps of 0.02 s, and a long frame catches up at most maxStepsPerFrame steps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace engine {

struct LoopSettings {
  double fixedStep = 0.02;   // in seconds
  int maxStepsPerFrame = 5;  // bound of the physics catch-up after a long frame
  int targetFrameRate = 60;  // frames per second; pacing of Run() and the frame length of a fake clock
  std::uint64_t seed = 1;    // seed of the engine's random numbers
};

enum class SystemPhase { FrameStart, FixedStep, LateFrame, EndOfFrame };
using SystemId = std::uint64_t;

// Read-only view of the running loop's clock.
class Time {
 public:
  static float DeltaTime();           // game seconds of this frame
  static float UnscaledDeltaTime();   // real seconds of this frame (clamped like DeltaTime, not scaled)
  static float FixedDeltaTime();      // seconds of one physics step
  static double GameTime();           // game seconds since start; stops while paused
  static double FixedTime();          // game seconds consumed by physics steps
  static double RealTime();           // real seconds since start-up
  static std::uint64_t FrameCount();  // frames begun since start-up
  static std::uint64_t FixedStepCount();
  static float TimeScale();
  static void SetTimeScale(float scale);
  static bool InFixedStep();  // true while physics steps run
};

// Seeded generator (xoshiro256**) so a run repeats exactly.
class Random {
 public:
  explicit Random(std::uint64_t seed = 1) { Seed(seed); }
  void Seed(std::uint64_t seed);
  std::uint64_t Next();
  float Value();                         // [0, 1)
  float Range(float min, float max);     // [min, max)
  int Range(int min, int maxExclusive);  // [min, maxExclusive); min when the range is empty

 private:
  std::uint64_t m_s[4];
};

// The engine's shared generator, seeded from LoopSettings::seed when an Engine starts.
Random& Rng();

class Engine {
 public:
  explicit Engine(LoopSettings settings = {});
  ~Engine();  // destroys every object and stops every routine and tween
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  static Engine* Current();
  const LoopSettings& Settings() const { return m_settings; }
  void SetTargetFrameRate(int fps);

  // One frame with the given real seconds since the previous one.
  void Tick(double realSeconds);
  // Frames until Quit(): paced to the target frame rate by the real clock, or, with fakeClock, as fast as
  // possible with each frame 1/targetFrameRate long. maxGameSeconds > 0 stops after that much game time.
  void Run(bool fakeClock = false, double maxGameSeconds = 0);
  // Ends Run() after this frame, whose end calls OnApplicationQuit and the quit listeners.
  void Quit();
  bool QuitRequested() const { return m_quit; }

  // App pause (window hidden, phone call): game time stops; components get OnApplicationPause.
  void SetPaused(bool paused);
  bool Paused() const { return m_paused; }

  // Lower modules plug in here; lower order runs first within a phase. dt is the phase's step.
  SystemId AddSystem(SystemPhase phase, std::function<void(float dt)> system, int order = 0);
  void RemoveSystem(SystemId id);
  // Called on pause (true) / resume (false), and on quit, after the components' hooks.
  void OnPause(std::function<void(bool)> listener);
  void OnQuit(std::function<void()> listener);

  struct State;

 private:
  void RunPhase(SystemPhase phase, float dt);
  LoopSettings m_settings;
  bool m_quit = false;
  bool m_quitAnnounced = false;
  bool m_paused = false;
  std::unique_ptr<State> m_state;
};

// Drives an Engine by hand in tests: frames of a chosen length, no window, no real clock.
class TestLoop {
 public:
  explicit TestLoop(LoopSettings settings = {}) : m_engine(settings) {}
  Engine& engine() { return m_engine; }
  void Frame(double seconds = 1.0 / 60.0) { m_engine.Tick(seconds); }
  // One frame holding exactly one physics step.
  void Step() { m_engine.Tick(m_engine.Settings().fixedStep); }
  void Frames(int count, double seconds = 1.0 / 60.0) {
    for (int i = 0; i < count; ++i) m_engine.Tick(seconds);
  }
  // Frames of the given length until at least `seconds` of game time have passed.
  void RunFor(double seconds, double frameSeconds = 1.0 / 60.0);

 private:
  Engine m_engine;
};

}  // namespace engine
