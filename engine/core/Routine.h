// Routines: C++20 coroutines hosted by a component and resumed by the main loop.
//
//   engine::Routine Blink(Lamp& lamp) {
//     for (;;) {
//       lamp.Toggle();
//       co_await engine::WaitSeconds(0.5f);   // game time; also WaitRealSeconds, NextFrame(),
//     }                                       // EndOfFrame(), NextFixedStep(), WaitUntil(cond),
//     WaitWhile(cond)
//   }
//   RoutineId id = component.StartRoutine(Blink(lamp));   // runs at once up to its first co_await
//
// co_await on another Routine runs it to its end before continuing. A routine stops when its host's object
// is deactivated or destroyed, when the host component is destroyed, or through StopRoutine(id).
// Captured references must outlive the routine; prefer Handle<T> for objects.
#pragma once

#include "engine/core/GameObject.h"

#include <coroutine>
#include <functional>
#include <utility>

namespace engine {

namespace detail {
enum class WaitKind { None, NextFrame, EndOfFrame, FixedStep, GameSeconds, RealSeconds, Until, While };
struct RoutineState {
  WaitKind wait = WaitKind::None;
  double until = 0;  // time to resume for the seconds waits
  std::function<bool()> condition;
  std::uint64_t suspendFrame = 0;
  std::coroutine_handle<> leaf;  // innermost running coroutine
  bool done = false;
};
void SetWait(RoutineState& state, WaitKind kind, double seconds, std::function<bool()> condition);
}  // namespace detail

class Routine {
 public:
  struct promise_type;
  using handle_type = std::coroutine_handle<promise_type>;

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(handle_type h) noexcept;
    void await_resume() noexcept {}
  };

  struct promise_type {
    detail::RoutineState* state = nullptr;
    std::coroutine_handle<> continuation;
    bool failed = false;
    Routine get_return_object() { return Routine(handle_type::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };

  Routine() = default;
  Routine(Routine&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
  Routine& operator=(Routine&& other) noexcept;
  ~Routine();

  bool Valid() const { return static_cast<bool>(m_handle); }
  handle_type Release() { return std::exchange(m_handle, {}); }

  // Awaiting a routine runs it as a sub-routine of the awaiting one.
  bool await_ready() const noexcept { return !m_handle || m_handle.done(); }
  std::coroutine_handle<> await_suspend(handle_type parent) noexcept;
  void await_resume() const noexcept {}

 private:
  explicit Routine(handle_type h) : m_handle(h) {}
  handle_type m_handle;
};

namespace detail {
struct WaitAwaiter {
  WaitKind kind;
  double seconds = 0;
  std::function<bool()> condition;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::handle_type h) {
    h.promise().state->leaf = h;
    SetWait(*h.promise().state, kind, seconds, std::move(condition));
  }
  void await_resume() const noexcept {}
};
}  // namespace detail

inline detail::WaitAwaiter WaitSeconds(float seconds) {
  return {detail::WaitKind::GameSeconds, seconds, {}};
}
inline detail::WaitAwaiter WaitRealSeconds(float seconds) {
  return {detail::WaitKind::RealSeconds, seconds, {}};
}
inline detail::WaitAwaiter NextFrame() {
  return {detail::WaitKind::NextFrame, 0, {}};
}
inline detail::WaitAwaiter EndOfFrame() {
  return {detail::WaitKind::EndOfFrame, 0, {}};
}
inline detail::WaitAwaiter NextFixedStep() {
  return {detail::WaitKind::FixedStep, 0, {}};
}
inline detail::WaitAwaiter WaitUntil(std::function<bool()> condition) {
  return {detail::WaitKind::Until, 0, std::move(condition)};
}
inline detail::WaitAwaiter WaitWhile(std::function<bool()> condition) {
  return {detail::WaitKind::While, 0, std::move(condition)};
}

// A component with no behaviour of its own, for objects that only host routines ("HttpClient").
class RoutineHost : public Component {};

// Whether a routine started with StartRoutine is still running.
bool RoutineRunning(RoutineId id);
void StopRoutine(RoutineId id);

}  // namespace engine
