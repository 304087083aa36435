/*
 * Runs coroutines in steps for the components that host them. A start takes over the coroutine's
 * handle, stores it in an entry of the single scheduler and runs it to its first wait; later
 * RunRoutines passes resume the entries whose wait is over. Both sides meet in RoutineState:
 * awaiters write the wait and the innermost handle there, Ready reads the one and Resume the
 * other. Entries that end during a loop are only marked dead, and Compact erases them once no loop
 * is in progress.
 */
#include "engine/core/Routine.h"

#include "engine/core/Engine.h"
#include "engine/core/Internal.h"
#include "engine/core/Log.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

namespace engine {

class RoutineScheduler {
 public:
  struct Entry {
    RoutineId id = 0;
    Handle<Component> host;
    GameObject* hostObject = nullptr;
    Routine::handle_type top;
    detail::RoutineState state;
    bool running = false;
    bool stopRequested = false;
    bool dead = false;
  };

  static RoutineId Start(Component& host, Routine routine);

  static RoutineScheduler& Get() {
    static RoutineScheduler scheduler;
    return scheduler;
  }

  // Held by pointer because promises keep the address of an entry's state, which must survive
  // growth of this vector.
  std::vector<std::unique_ptr<Entry>> entries;
  RoutineId nextId = 1;
  // Counts RunRoutines calls of all phases together.
  std::uint64_t pass = 0;
  // Depth of loops and first stretches in progress; above zero, entries may be appended but not
  // erased.
  int iterating = 0;

  Entry* FindEntry(RoutineId id) {
    for (auto& e : entries)
      if (e->id == id && !e->dead) return e.get();
    return nullptr;
  }

  void Finish(Entry& e) {
    if (e.dead) return;
    e.dead = true;
    if (e.hostObject) --e.hostObject->m_routineCount;
    auto top = std::exchange(e.top, {});
    if (top) top.destroy();  // locals' destructors may start or stop routines: entry already dead
    Compact();
  }

  // A coroutine cannot be destroyed while it executes, so a routine that stops itself is finished
  // when Resume regains control.
  void Stop(Entry& e) {
    if (e.running)
      e.stopRequested = true;
    else
      Finish(e);
  }

  // The old wait is cleared first because the body sets a new one at its next co_await. The leaf
  // is resumed, not the top, since a sub-routine may be the one waiting.
  void Resume(Entry& e) {
    e.running = true;
    e.state.wait = detail::WaitKind::None;
    e.state.condition = nullptr;
    e.state.leaf.resume();
    e.running = false;
    if (e.state.done || e.stopRequested) Finish(e);
  }

  void Compact() {
    if (iterating > 0) return;
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](auto& e) { return e->dead; }),
                  entries.end());
  }

  bool Ready(const Entry& e, detail::WaitKind phase) {
    using detail::WaitKind;
    const auto& s = e.state;
    bool frameWait = phase == WaitKind::NextFrame;
    bool laterFrame = s.suspendFrame < Time::FrameCount();
    switch (s.wait) {
      case WaitKind::None:
        return false;
      case WaitKind::NextFrame:
        return frameWait && laterFrame;
      case WaitKind::GameSeconds:
        // The slack absorbs rounding in the clock: with until at 0.5, a time of 0.4999995 already
        // counts as due.
        return frameWait && laterFrame && Time::GameTime() + 1e-6 >= s.until;
      case WaitKind::RealSeconds:
        return frameWait && laterFrame && Time::RealTime() + 1e-6 >= s.until;
      case WaitKind::Until:
        return frameWait && laterFrame && s.condition && s.condition();
      case WaitKind::While:
        return frameWait && laterFrame && !(s.condition && s.condition());
      case WaitKind::EndOfFrame:
        // A wait begun during pass 7 stores 7, so only a pass numbered 8 or more can end it.
        return phase == WaitKind::EndOfFrame && s.until < static_cast<double>(pass);
      case WaitKind::FixedStep:
        return phase == WaitKind::FixedStep && s.until < static_cast<double>(pass);
    }
    return false;
  }
};

void detail::SetWait(RoutineState& state, WaitKind kind, double seconds, std::function<bool()> condition) {
  state.wait = kind;
  state.suspendFrame = Time::FrameCount();
  state.condition = std::move(condition);
  switch (kind) {
    case WaitKind::GameSeconds:
      state.until = Time::GameTime() + seconds;
      break;
    case WaitKind::RealSeconds:
      state.until = Time::RealTime() + seconds;
      break;
    default:
      state.until = static_cast<double>(RoutineScheduler::Get().pass);
      break;
  }
}

// Logs instead of rethrowing. The failed flag keeps FinalAwaiter from continuing the awaiting
// routine, so an error in a sub-routine ends the whole chain.
void Routine::promise_type::unhandled_exception() {
  failed = true;
  try {
    throw;
  } catch (const std::exception& e) {
    LogError(std::string("[Routine] stopped by an error: ") + e.what());
  } catch (...) {
    LogError("[Routine] stopped by an error");
  }
}

// After success an awaiting routine becomes the leaf again and continues directly. For the
// outermost routine, or after an error, done is set and the no-op handle gives control back to
// Resume, which finishes the entry.
std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(handle_type h) noexcept {
  auto& p = h.promise();
  if (p.continuation && !p.failed) {
    p.state->leaf = p.continuation;
    return p.continuation;
  }
  if (p.state) p.state->done = true;
  return std::noop_coroutine();
}

Routine& Routine::operator=(Routine&& other) noexcept {
  if (this != &other) {
    if (m_handle) m_handle.destroy();
    m_handle = std::exchange(other.m_handle, {});
  }
  return *this;
}

Routine::~Routine() {
  if (m_handle) m_handle.destroy();
}

// The sub-routine shares its parent's state and becomes the leaf, so its own waits suspend the
// whole chain.
std::coroutine_handle<> Routine::await_suspend(handle_type parent) noexcept {
  auto& p = m_handle.promise();
  p.state = parent.promise().state;
  p.continuation = parent;
  p.state->leaf = m_handle;
  return m_handle;
}

RoutineId detail::StartRoutine(Component& host, Routine routine) {
  return RoutineScheduler::Start(host, std::move(routine));
}

RoutineId RoutineScheduler::Start(Component& host, Routine routine) {
  // Ids begin at 1, which leaves 0 to mean that nothing was started.
  if (!routine.Valid()) return 0;
  GameObject& go = host.gameObject();
  if (!go.ActiveInHierarchy() || host.IsDestroying() || go.IsDestroying()) {
    LogWarning("[Routine] not started: host " + go.Name() + " is inactive or destroyed");
    return 0;
  }
  auto& s = RoutineScheduler::Get();
  auto entry = std::make_unique<RoutineScheduler::Entry>();
  RoutineScheduler::Entry& e = *entry;
  e.id = s.nextId++;
  e.host = Handle<Component>(host);
  e.hostObject = &go;
  e.top = routine.Release();
  // Must precede the first resume, because awaiters reach the state through the promise.
  e.top.promise().state = &e.state;
  e.state.leaf = e.top;
  ++go.m_routineCount;
  s.entries.push_back(std::move(entry));
  ++s.iterating;  // keep the entry while it runs its first stretch
  s.Resume(e);
  --s.iterating;
  // Copied before Compact, which frees the entry if the routine has already ended.
  RoutineId id = e.id;
  s.Compact();
  return id;
}

void detail::RunRoutines(WaitKind phase) {
  auto& s = RoutineScheduler::Get();
  ++s.pass;
  ++s.iterating;
  // Routines started during this pass land beyond count and are left for a later one.
  std::size_t count = s.entries.size();
  for (std::size_t i = 0; i < count; ++i) {
    RoutineScheduler::Entry& e = *s.entries[i];
    if (e.dead || !s.Ready(e, phase)) continue;
    if (!e.host || !e.hostObject->ActiveInHierarchy()) {
      s.Finish(e);
      continue;
    }
    s.Resume(e);
  }
  --s.iterating;
  s.Compact();
}

void detail::StopRoutinesOf(const GameObject& host) {
  auto& s = RoutineScheduler::Get();
  ++s.iterating;
  for (std::size_t i = 0; i < s.entries.size(); ++i)
    if (!s.entries[i]->dead && s.entries[i]->hostObject == &host) s.Stop(*s.entries[i]);
  --s.iterating;
  s.Compact();
}

void detail::StopRoutinesOf(const Component& host) {
  auto& s = RoutineScheduler::Get();
  ++s.iterating;
  for (std::size_t i = 0; i < s.entries.size(); ++i) {
    auto& e = *s.entries[i];
    // An empty handle means the host component is gone, so such routines are swept up too.
    if (!e.dead && (e.host.Get() == &host || !e.host)) s.Stop(e);
  }
  --s.iterating;
  s.Compact();
}

void detail::StopAllRoutines() {
  auto& s = RoutineScheduler::Get();
  ++s.iterating;
  // The size is read on each turn, so routines started by destructors during the sweep are
  // finished as well.
  for (std::size_t i = 0; i < s.entries.size(); ++i) s.Finish(*s.entries[i]);
  --s.iterating;
  s.entries.clear();
}

bool RoutineRunning(RoutineId id) {
  return RoutineScheduler::Get().FindEntry(id) != nullptr;
}

void StopRoutine(RoutineId id) {
  auto& s = RoutineScheduler::Get();
  if (auto* e = s.FindEntry(id)) s.Stop(*e);
}

}  // namespace engine
