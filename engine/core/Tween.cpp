/*
 * Moves values over time through easing curves, alone or arranged on a sequence's timeline.
 * Creating a tween or sequence puts its shared data in one active list; UpdateTweens then advances
 * each entry through Goto, which handles delay, loops and callbacks and hands the eased value to
 * the tween's apply function. A sequence's data is driven the same way, but its step calls Goto on
 * its children instead, so a child leaves the active list once inserted. Tween objects are handles
 * to that data, and the Tween methods do nothing on an empty handle. Death is a state flag or a
 * lost target, and dead entries are swept out at the end of an update.
 */
#include "engine/core/Tween.h"

#include "engine/core/Engine.h"
#include "engine/core/Internal.h"

#include <glm/gtc/constants.hpp>
#include <glm/gtx/rotate_vector.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace engine {

// Maps progress 0..1 to an eased value, clamping t first. Back and Elastic curves leave 0..1 on
// the way: InBack at 0.5 gives about -0.088, so an apply function must accept overshoot.
float Evaluate(Ease ease, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  constexpr float kPi = glm::pi<float>();
  // c3 is c1 + 1 so that InBack ends on c3 - c1 = 1.
  constexpr float c1 = 1.70158f, c2 = c1 * 1.525f, c3 = c1 + 1.0f;
  constexpr float c4 = 2 * kPi / 3, c5 = 2 * kPi / 4.5f;
  // Four parabolas of equal steepness, each shifted to its own centre by the comma expression
  // before it is evaluated. At x = 1 the last one gives 7.5625 * 0.04545² + 0.984375 = 1.
  auto outBounce = [](float x) {
    constexpr float n1 = 7.5625f, d1 = 2.75f;
    if (x < 1 / d1) return n1 * x * x;
    if (x < 2 / d1) return x -= 1.5f / d1, n1 * x * x + 0.75f;
    if (x < 2.5f / d1) return x -= 2.25f / d1, n1 * x * x + 0.9375f;
    return x -= 2.625f / d1, n1 * x * x + 0.984375f;
  };
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::InSine:
      return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine:
      return std::sin(t * kPi / 2);
    case Ease::InOutSine:
      return -(std::cos(kPi * t) - 1) / 2;
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return 1 - (1 - t) * (1 - t);
    case Ease::InOutQuad:
      return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.0f) / 2;
    case Ease::InCubic:
      return t * t * t;
    case Ease::OutCubic:
      return 1 - std::pow(1 - t, 3.0f);
    case Ease::InOutCubic:
      return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.0f) / 2;
    case Ease::InQuart:
      return t * t * t * t;
    case Ease::OutQuart:
      return 1 - std::pow(1 - t, 4.0f);
    case Ease::InOutQuart:
      return t < 0.5f ? 8 * t * t * t * t : 1 - std::pow(-2 * t + 2, 4.0f) / 2;
    case Ease::InQuint:
      return t * t * t * t * t;
    case Ease::OutQuint:
      return 1 - std::pow(1 - t, 5.0f);
    case Ease::InOutQuint:
      return t < 0.5f ? 16 * t * t * t * t * t : 1 - std::pow(-2 * t + 2, 5.0f) / 2;
    case Ease::InExpo:
      // The formula alone gives 2^-10, about 0.001, at t = 0, which would show as a small jump at
      // the start; OutExpo has the same case at t = 1.
      return t == 0 ? 0 : std::pow(2.0f, 10 * t - 10);
    case Ease::OutExpo:
      return t == 1 ? 1 : 1 - std::pow(2.0f, -10 * t);
    case Ease::InOutExpo:
      if (t == 0 || t == 1) return t;
      return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2 : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
    case Ease::InCirc:
      return 1 - std::sqrt(1 - t * t);
    case Ease::OutCirc:
      return std::sqrt(1 - (t - 1) * (t - 1));
    case Ease::InOutCirc:
      return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2
                      : (std::sqrt(1 - std::pow(-2 * t + 2, 2.0f)) + 1) / 2;
    case Ease::InBack:
      return c3 * t * t * t - c1 * t * t;
    case Ease::OutBack:
      return 1 + c3 * std::pow(t - 1, 3.0f) + c1 * std::pow(t - 1, 2.0f);
    case Ease::InOutBack:
      return t < 0.5f ? (std::pow(2 * t, 2.0f) * ((c2 + 1) * 2 * t - c2)) / 2
                      : (std::pow(2 * t - 2, 2.0f) * ((c2 + 1) * (t * 2 - 2) + c2) + 2) / 2;
    case Ease::InElastic:
      if (t == 0 || t == 1) return t;
      return -std::pow(2.0f, 10 * t - 10) * std::sin((t * 10 - 10.75f) * c4);
    case Ease::OutElastic:
      if (t == 0 || t == 1) return t;
      return std::pow(2.0f, -10 * t) * std::sin((t * 10 - 0.75f) * c4) + 1;
    case Ease::InOutElastic:
      if (t == 0 || t == 1) return t;
      return t < 0.5f ? -(std::pow(2.0f, 20 * t - 10) * std::sin((20 * t - 11.125f) * c5)) / 2
                      : (std::pow(2.0f, -20 * t + 10) * std::sin((20 * t - 11.125f) * c5)) / 2 + 1;
    case Ease::InBounce:
      return 1 - outBounce(1 - t);
    case Ease::OutBounce:
      return outBounce(t);
    case Ease::InOutBounce:
      return t < 0.5f ? (1 - outBounce(1 - 2 * t)) / 2 : (1 + outBounce(2 * t - 1)) / 2;
  }
  return t;
}

namespace detail {

struct TweenData {
  double duration = 0;
  // Seconds before the start, counted once and not per loop.
  double delay = 0;
  // Negative means endless.
  int loops = 1;
  LoopType loopType = LoopType::Restart;
  Ease ease = Ease::OutQuad;
  TweenTime time = TweenTime::Frame;
  ObjectHandle target;
  // Kept apart from the handle so that a tween that was given no target is not taken for one whose
  // target is gone.
  bool hasTarget = false;
  // Runs once, when the delay is over, to read the start value.
  std::function<void()> capture;
  std::function<void(float)> apply;
  std::function<void()> onStart, onUpdate, onComplete;
  // Seconds since creation, delay included.
  double elapsed = 0;
  // inSequence means a sequence drives this tween, so UpdateTweens must leave it alone or it would
  // advance twice.
  bool started = false, completed = false, killed = false, paused = false, inSequence = false;

  struct Item {
    double at = 0;
    std::shared_ptr<TweenData> tween;
    std::function<void()> callback;
    bool fired = false;
  };
  bool isSequence = false;
  std::vector<Item> items;
  // Start time of the last inserted tween, where Join places the next one.
  double lastStart = 0;
  // Loop that SequenceAt last played; a different index re-arms the items.
  long loopIndex = 0;

  // A lost target ends the tween without running onComplete.
  bool Dead() const { return killed || completed || (hasTarget && !target); }
  double LoopDuration() const { return duration; }
  // An endless tween counts as one loop. Delay 0.5, duration 2 and 3 loops give 6.5.
  double FullDuration() const { return delay + duration * (loops < 0 ? 1 : loops); }
};

namespace {
std::vector<std::shared_ptr<TweenData>>& Active() {
  static std::vector<std::shared_ptr<TweenData>> active;
  return active;
}

// Declared ahead because Goto, ApplyAt and SequenceAt call each other in a circle when a sequence
// has children.
void Goto(TweenData& d, double t);

// Brings the items to `local` seconds within the loop. Items run in insertion order, not by time,
// and a long step reaches each item whose start has passed.
void SequenceAt(TweenData& d, double local, long loopIndex) {
  if (loopIndex != d.loopIndex) {
    d.loopIndex = loopIndex;
    for (auto& item : d.items) {
      item.fired = false;
      // started stays set, so a child does not capture again and replays from the start value of
      // its first run.
      if (item.tween) item.tween->completed = false, item.tween->elapsed = 0;
    }
  }
  for (auto& item : d.items) {
    // A callback or child of this sequence may have killed it, so the rest must not run.
    if (d.killed) return;
    if (local < item.at) continue;
    if (item.callback) {
      if (!item.fired) {
        item.fired = true;
        item.callback();
      }
    } else if (item.tween && !item.tween->Dead()) {
      // The child counts its own delay and loops from its place in the timeline.
      Goto(*item.tween, local - item.at);
    }
  }
}

// A plain tween needs the eased fraction, a sequence the plain seconds, so ease does not bend a
// sequence's timeline.
void ApplyAt(TweenData& d, double fraction, double local, long loopIndex) {
  if (d.isSequence)
    SequenceAt(d, local, loopIndex);
  else if (d.apply)
    d.apply(Evaluate(d.ease, static_cast<float>(fraction)));
}

// Puts the tween at absolute time t, delay included. The caller must keep the data alive, since
// callbacks can drop other references.
void Goto(TweenData& d, double t) {
  if (d.Dead()) return;
  d.elapsed = t;
  if (t < d.delay) return;
  if (!d.started) {
    d.started = true;
    if (d.capture) d.capture();
    if (d.onStart) d.onStart();
    // capture and onStart run user code that may kill the tween.
    if (d.Dead()) return;
  }
  double local = t - d.delay;
  double len = d.duration;
  bool finite = d.loops >= 0;
  // Zero length is handled here, before the division by len below. The small tolerance lets a sum
  // of frame times that falls just short of the end still finish.
  if (len <= 0 || (finite && local + 1e-6 >= len * d.loops)) {
    // An even number of Yoyo loops ends where it began: with 2 loops the last one runs back to
    // fraction 0.
    bool atStart = d.loopType == LoopType::Yoyo && d.loops > 0 && d.loops % 2 == 0;
    long last = finite ? std::max(0, d.loops - 1) : 0;
    ApplyAt(d, atStart ? 0.0 : 1.0, atStart ? 0.0 : len, last);
    if (d.Dead()) return;
    // Set before the callbacks, so a Kill made inside them finds the tween dead and returns.
    d.completed = true;
    if (d.onUpdate) d.onUpdate();
    if (d.onComplete) d.onComplete();
    return;
  }
  // With duration 2, delay 0.5 and Yoyo, t = 3 gives local 2.5, index 1 and within 0.5; that loop
  // runs backwards, so fraction 0.25 becomes 0.75 and within 1.5.
  auto index = static_cast<long>(std::floor(local / len));
  double within = local - static_cast<double>(index) * len;
  bool backwards = d.loopType == LoopType::Yoyo && (index % 2) == 1;
  double fraction = within / len;
  if (backwards) fraction = 1 - fraction, within = len - within;
  ApplyAt(d, fraction, within, index);
  if (!d.Dead() && d.onUpdate) d.onUpdate();
}

}  // namespace

// Advances the tweens that run on the given clock by dt seconds.
void UpdateTweens(TweenTime time, double dt) {
  auto& active = Active();
  // Tweens added by callbacks lie past this count and get their first step in a later update.
  std::size_t count = active.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Hold a reference: callbacks may kill or add tweens.
    std::shared_ptr<TweenData> d = active[i];
    if (d->Dead() || d->inSequence || d->paused || d->time != time) continue;
    Goto(*d, d->elapsed + dt);
  }
  active.erase(std::remove_if(active.begin(), active.end(),
                              [](const std::shared_ptr<TweenData>& d) { return d->Dead() || d->inSequence; }),
               active.end());
}

void KillAllTweens() {
  // The flag matters for handles still held elsewhere: they report inactive. No callbacks run.
  for (auto& d : Active()) d->killed = true;
  Active().clear();
}

}  // namespace detail

using detail::TweenData;

// ---- Tween

Tween MakeTween(float duration, std::function<void()> capture, std::function<void(float)> apply) {
  // Listed at once but first stepped by an update, so setters chained after creation still take
  // effect. The start value is read later, by capture.
  auto d = std::make_shared<TweenData>();
  d->duration = std::max(0.0f, duration);
  d->capture = std::move(capture);
  d->apply = std::move(apply);
  detail::Active().push_back(d);
  return Tween(d);
}

Tween& Tween::SetEase(Ease ease) {
  if (m_data) m_data->ease = ease;
  return *this;
}
Tween& Tween::SetDelay(float seconds) {
  if (m_data) m_data->delay = std::max(0.0f, seconds);
  return *this;
}
Tween& Tween::SetLoops(int loops, LoopType type) {
  if (m_data) {
    // Zero loops is taken as one.
    m_data->loops = loops == 0 ? 1 : loops;
    m_data->loopType = type;
  }
  return *this;
}
Tween& Tween::SetTime(TweenTime time) {
  if (m_data) m_data->time = time;
  return *this;
}
Tween& Tween::SetTarget(const ObjectHandle& target) {
  if (m_data) {
    m_data->target = target;
    m_data->hasTarget = true;
  }
  return *this;
}
Tween& Tween::OnStart(std::function<void()> callback) {
  if (m_data) m_data->onStart = std::move(callback);
  return *this;
}
Tween& Tween::OnUpdate(std::function<void()> callback) {
  if (m_data) m_data->onUpdate = std::move(callback);
  return *this;
}
Tween& Tween::OnComplete(std::function<void()> callback) {
  if (m_data) m_data->onComplete = std::move(callback);
  return *this;
}

namespace {
// With complete, jumps to the end first, which runs the callbacks still due, including onStart
// when the tween had not begun.
void KillData(TweenData& d, bool complete) {
  if (d.Dead()) return;
  if (complete) {
    // Without this Goto would see local equal to one duration as the start of loop 1 and not
    // finish.
    if (d.loops < 0) d.loops = 1;
    detail::Goto(d, d.FullDuration());
  }
  d.killed = true;
}
}  // namespace

void Tween::Kill(bool complete) {
  if (m_data) KillData(*m_data, complete);
}
void Tween::Pause() {
  // UpdateTweens skips paused tweens; Goto does not look at the flag, so Kill(true) still
  // completes one.
  if (m_data) m_data->paused = true;
}
void Tween::Play() {
  if (m_data) m_data->paused = false;
}
bool Tween::IsActive() const {
  return m_data && !m_data->Dead();
}
bool Tween::IsPlaying() const {
  // A tween still waiting out its delay is active but not playing.
  return IsActive() && !m_data->paused && m_data->elapsed >= m_data->delay;
}
float Tween::Duration(bool includeLoops) const {
  if (!m_data) return 0;
  // Leaves out the delay in both cases; an endless tween reports one loop.
  return static_cast<float>(includeLoops ? m_data->FullDuration() - m_data->delay : m_data->duration);
}

// ---- Sequence

Sequence::Sequence() : Tween(std::make_shared<TweenData>()) {
  // The duration starts at 0 and grows with each insertion. An empty sequence completes on its
  // first update, so fill it before then.
  m_data->isSequence = true;
  m_data->ease = Ease::Linear;
  detail::Active().push_back(m_data);
}

Sequence& Sequence::Insert(float atSeconds, Tween tween) {
  // Inserting a sequence into itself would make Goto recurse without end.
  if (!tween.m_data || tween.m_data == m_data) return *this;
  tween.m_data->inSequence = true;
  tween.m_data->time = m_data->time;
  double at = std::max(0.0f, atSeconds);
  m_data->items.push_back({at, tween.m_data, {}, false});
  // The child's length is read now, so set its delay and loops before inserting it. A 1 s tween at
  // 1.5 stretches a 2 s sequence to 2.5.
  m_data->duration = std::max(m_data->duration, at + tween.m_data->FullDuration());
  m_data->lastStart = at;
  return *this;
}
Sequence& Sequence::Append(Tween tween) {
  double at = m_data->duration;
  Insert(static_cast<float>(at), std::move(tween));
  return *this;
}
// Starts together with the last inserted tween. Intervals and callbacks do not move that start.
// After a 1 s tween appended at 2, joining a 3 s one puts it at 2 too, and the next Append lands
// at 5.
Sequence& Sequence::Join(Tween tween) {
  double at = m_data->lastStart;
  Insert(static_cast<float>(at), std::move(tween));
  m_data->lastStart = at;
  return *this;
}
Sequence& Sequence::AppendInterval(float seconds) {
  m_data->duration += std::max(0.0f, seconds);
  return *this;
}
Sequence& Sequence::AppendCallback(std::function<void()> callback) {
  return InsertCallback(static_cast<float>(m_data->duration), std::move(callback));
}
Sequence& Sequence::InsertCallback(float atSeconds, std::function<void()> callback) {
  double at = std::max(0.0f, atSeconds);
  m_data->items.push_back({at, nullptr, std::move(callback), false});
  m_data->duration = std::max(m_data->duration, at);
  return *this;
}

// ---- Ready-made tweens

namespace tween {
namespace {
// Shared base of the transform tweens. `from` is shared by both lambdas and filled at start, so
// tweens queued in a sequence each begin from where the object then is. The handle is used instead
// of the reference because the object may be gone by then.
template <class V, class Get, class Set, class Mix>
Tween OnTransform(Transform& target, V to, float duration, Get get, Set set, Mix mix) {
  ObjectHandle h(&target.gameObject());
  auto from = std::make_shared<V>();
  Tween t = MakeTween(
      duration,
      [h, from, get] {
        if (GameObject* go = h.Get()) *from = get(go->transform());
      },
      [h, from, to, set, mix](float e) {
        if (GameObject* go = h.Get()) set(go->transform(), mix(*from, to, e));
      });
  t.SetTarget(h);
  return t;
}
auto lerp3 = [](const glm::vec3& a, const glm::vec3& b, float e) { return a + (b - a) * e; };
}  // namespace

Tween Move(Transform& target, const glm::vec3& to, float duration) {
  return OnTransform(
      target, to, duration, [](Transform& t) { return t.Position(); },
      [](Transform& t, const glm::vec3& v) { t.SetPosition(v); }, lerp3);
}
Tween MoveLocal(Transform& target, const glm::vec3& to, float duration) {
  return OnTransform(
      target, to, duration, [](Transform& t) { return t.LocalPosition(); },
      [](Transform& t, const glm::vec3& v) { t.SetLocalPosition(v); }, lerp3);
}
Tween Scale(Transform& target, const glm::vec3& to, float duration) {
  return OnTransform(
      target, to, duration, [](Transform& t) { return t.LocalScale(); },
      [](Transform& t, const glm::vec3& v) { t.SetLocalScale(v); }, lerp3);
}
Tween Rotate(Transform& target, const glm::quat& to, float duration) {
  return OnTransform(
      target, to, duration, [](Transform& t) { return t.Rotation(); },
      [](Transform& t, const glm::quat& q) { t.SetRotation(q); },
      [](const glm::quat& a, const glm::quat& b, float e) { return glm::slerp(a, b, e); });
}

// Moves the local position along straight lines between random points around where it was at
// start, ending back there.
Tween Shake(Transform& target, float duration, float strength, int vibrato, float randomness, bool fadeOut) {
  ObjectHandle h(&target.gameObject());
  struct State {
    glm::vec3 origin{0.0f};
    std::vector<glm::vec3> points;
  };
  auto state = std::make_shared<State>();
  // Number of line segments. vibrato 10 over 0.5 s gives 5: the origin, four kicks and the origin
  // again, with fading strengths 0.8, 0.6, 0.4 and 0.2.
  int count = std::max(2, static_cast<int>(std::lround(static_cast<double>(vibrato) * duration)));
  float spread = glm::radians(std::clamp(randomness, 0.0f, 180.0f));
  Tween t = MakeTween(
      duration,
      [h, state, count, strength, spread, fadeOut] {
        GameObject* go = h.Get();
        if (!go) return;
        state->origin = go->transform().LocalPosition();
        state->points.assign(1, glm::vec3(0.0f));
        Random& rng = Rng();
        // The small offset keeps an exactly zero vector from being normalised into NaN; the axis
        // below does the same.
        glm::vec3 dir =
            glm::normalize(glm::vec3(rng.Range(-1.0f, 1.0f), rng.Range(-1.0f, 1.0f), rng.Range(-1.0f, 1.0f)) +
                           glm::vec3(1e-4f));
        for (int i = 1; i < count; ++i) {
          // Each kick turns back from the previous one, deviating by up to `randomness` degrees.
          glm::vec3 axis =
              glm::normalize(glm::cross(dir, glm::vec3(rng.Range(-1.0f, 1.0f), rng.Range(-1.0f, 1.0f),
                                                       rng.Range(-1.0f, 1.0f))) +
                             glm::vec3(1e-4f));
          dir = glm::rotate(-dir, rng.Range(-spread, spread), axis);
          float fade = fadeOut ? 1.0f - static_cast<float>(i) / count : 1.0f;
          state->points.push_back(dir * strength * fade);
        }
        state->points.push_back(glm::vec3(0.0f));
      },
      [h, state](float e) {
        GameObject* go = h.Get();
        if (!go || state->points.size() < 2) return;
        float at = e * static_cast<float>(state->points.size() - 1);
        // At e = 1 the plain index would be the last point, which has no successor; the limit
        // gives the last segment with f = 1. With six points, e = 0.5 gives at 2.5, halfway
        // between points 2 and 3.
        auto i = std::min(static_cast<std::size_t>(at), state->points.size() - 2);
        float f = at - static_cast<float>(i);
        glm::vec3 offset = state->points[i] + (state->points[i + 1] - state->points[i]) * f;
        go->transform().SetLocalPosition(state->origin + offset);
      });
  // Linear replaces the default OutQuad so that the kicks are evenly spaced in time.
  t.SetEase(Ease::Linear).SetTarget(h);
  return t;
}

Tween Fade(std::function<void(float)> setAlpha, float from, float to, float duration) {
  return Value(from, to, duration, std::move(setAlpha));
}

// Reads the start value through get when the tween starts, unlike Value, whose start is fixed at
// creation.
Tween To(std::function<float()> get, std::function<void(float)> set, float to, float duration) {
  auto from = std::make_shared<float>(0.0f);
  return MakeTween(
      duration, [get = std::move(get), from] { *from = get(); },
      [set = std::move(set), from, to](float e) { set(*from + (to - *from) * e); });
}

Tween Value(float from, float to, float duration, std::function<void(float)> onValue) {
  return MakeTween(duration, nullptr,
                   [onValue = std::move(onValue), from, to](float e) { onValue(from + (to - from) * e); });
}

// Matches by target, so tweens from Fade, To and Value are found here if SetTarget was called on
// them.
void KillAll(const GameObject& target, bool complete) {
  ObjectHandle h(const_cast<GameObject*>(&target));
  auto active = detail::Active();  // copy: Kill(complete) runs callbacks
  for (auto& d : active)
    if (d->hasTarget && d->target == h) KillData(*d, complete);
}

int ActiveCount() {
  int n = 0;
  for (auto& d : detail::Active())
    if (!d->Dead() && !d->inSequence) ++n;
  return n;
}

}  // namespace tween
}  // namespace engine
