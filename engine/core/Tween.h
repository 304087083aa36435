// Tweens: timed changes of a value with an ease, delay, loops and callbacks, grouped in sequences.
//
//   engine::tween::Move(walls.transform(), end, 2.0f)
//       .SetEase(engine::Ease::OutQuad).SetTime(engine::TweenTime::Fixed).OnComplete([] { ... });
//   engine::tween::Fade([&](float a) { image.SetAlpha(a); }, 1.0f, 0.0f, 0.3f).SetLoops(-1,
//   engine::LoopType::Yoyo); engine::Sequence seq;
//   seq.Append(a).AppendInterval(0.2f).Join(b).AppendCallback(done);
//
// The default ease is OutQuad; shakes are Linear. A tween starts by itself on the next tween update after it
// is made (its start values are taken then, after its delay). A tween tied to an object (every transform
// tween is) dies silently with the object.
#pragma once

#include "engine/core/GameObject.h"

#include <functional>
#include <memory>

namespace engine {

enum class Ease {
  Linear,
  InSine,
  OutSine,
  InOutSine,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  InQuart,
  OutQuart,
  InOutQuart,
  InQuint,
  OutQuint,
  InOutQuint,
  InExpo,
  OutExpo,
  InOutExpo,
  InCirc,
  OutCirc,
  InOutCirc,
  InBack,
  OutBack,
  InOutBack,
  InElastic,
  OutElastic,
  InOutElastic,
  InBounce,
  OutBounce,
  InOutBounce,
};
// Eased fraction of t in [0, 1]; Back and Elastic overshoot.
float Evaluate(Ease ease, float t);

enum class LoopType { Restart, Yoyo };
// Which clock advances a tween: game frame time, physics steps, or real time (runs while paused).
enum class TweenTime { Frame, Fixed, Real };

namespace detail {
struct TweenData;
}

class Tween {
 public:
  Tween() = default;  // an empty handle; every call on it does nothing

  Tween& SetEase(Ease ease);
  Tween& SetDelay(float seconds);
  // loops < 0 repeats for ever; one loop is the plain tween.
  Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
  Tween& SetTime(TweenTime time);
  // The tween dies with this object.
  Tween& SetTarget(const ObjectHandle& target);
  Tween& OnStart(std::function<void()> callback);
  Tween& OnUpdate(std::function<void()> callback);
  Tween& OnComplete(std::function<void()> callback);

  // With complete, jumps to the end and calls OnComplete first.
  void Kill(bool complete = false);
  void Pause();
  void Play();
  bool IsActive() const;                           // made and neither finished nor killed
  bool IsPlaying() const;                          // active, not paused, past its delay
  float Duration(bool includeLoops = true) const;  // seconds; infinite loops count one

 protected:
  friend class Sequence;
  friend Tween MakeTween(float duration, std::function<void()> capture, std::function<void(float)> apply);
  explicit Tween(std::shared_ptr<detail::TweenData> data) : m_data(std::move(data)) {}
  std::shared_ptr<detail::TweenData> m_data;
};

// Runs tweens one after another or together; the sequence owns what is added to it.
class Sequence : public Tween {
 public:
  Sequence();
  Sequence& Append(Tween tween);
  Sequence& Join(Tween tween);  // starts with the last appended one
  Sequence& Insert(float atSeconds, Tween tween);
  Sequence& AppendInterval(float seconds);
  Sequence& AppendCallback(std::function<void()> callback);
  Sequence& InsertCallback(float atSeconds, std::function<void()> callback);
};

// A tween of `duration` seconds: capture() runs when it starts, apply(eased fraction) on every update.
Tween MakeTween(float duration, std::function<void()> capture, std::function<void(float)> apply);

namespace tween {
Tween Move(Transform& target, const glm::vec3& to, float duration);       // world position
Tween MoveLocal(Transform& target, const glm::vec3& to, float duration);  // local position
Tween Scale(Transform& target, const glm::vec3& to, float duration);      // local scale
Tween Rotate(Transform& target, const glm::quat& to, float duration);     // world rotation
// Shakes the local position around where it was; vibrato is shakes per second, randomness in degrees
// (0 straight back and forth, 180 any direction).
Tween Shake(Transform& target, float duration, float strength, int vibrato = 10, float randomness = 90,
            bool fadeOut = true);
// Anything with an alpha (or any float) through a setter; `from` is fixed when the tween is made.
Tween Fade(std::function<void(float)> setAlpha, float from, float to, float duration);
// As Fade but reads the start value from a getter when the tween starts.
Tween To(std::function<float()> get, std::function<void(float)> set, float to, float duration);
Tween Value(float from, float to, float duration, std::function<void(float)> onValue);
// Kills every tween tied to this object.
void KillAll(const GameObject& target, bool complete = false);
int ActiveCount();
}  // namespace tween

}  // namespace engine
