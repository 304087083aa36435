// The animator: clips of keyed properties played on a UI object.
#include "engine/ui/UI.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/UIParts.h"

namespace engine::ui {

// Plays named states made of keyed tracks on a UI object. Load fills the states, triggers and
// bools from JSON, and Start plays the default if nothing was chosen before it. Triggers, bools
// and the next state of a finished clip all go through Play, which sets the current name and time
// and poses the object at once, without waiting for an Update. Update then moves the time on and
// has Apply sample every track of the current state. An unknown state name logs a warning and
// leaves the running state alone.
void Animator::Play(const std::string& state, float normalizedTime) {
  auto it = states.find(state);
  if (it == states.end()) {
    LogWarning("[Animator] no state \"" + state + "\" on " + gameObject().Name());
    return;
  }
  m_state = state;
  m_time = normalizedTime * it->second.length;
  Apply();
}

void Animator::SetTrigger(const std::string& trigger) {
  auto it = triggers.find(trigger);
  if (it == triggers.end()) {
    LogWarning("[Animator] no trigger \"" + trigger + "\" on " + gameObject().Name());
    return;
  }
  Play(it->second);
}

void Animator::SetBool(const std::string& name, bool value) {
  bool old = GetBool(name);
  m_bools[name] = value;
  auto it = bools.find(name);
  // Replays only on a change, so setting the same value every frame does not restart the clip.
  // With no state yet it plays even when unchanged: a first SetBool(name, false) still shows the
  // false state.
  if (it != bools.end() && (old != value || m_state.empty()))
    Play(value ? it->second.second : it->second.first);
}

bool Animator::GetBool(const std::string& name) const {
  auto it = m_bools.find(name);
  return it != m_bools.end() && it->second;
}

// A missing state or a length of zero counts as finished and gives 1. The time of a looping state
// is not wrapped, so 5 seconds into a 2 second loop gives 2.5.
float Animator::NormalizedTime() const {
  auto it = states.find(m_state);
  if (it == states.end() || it->second.length <= 0) return 1;
  return m_time / it->second.length;
}

void Animator::Start() {
  if (m_state.empty() && !m_default.empty()) Play(m_default);
}

void Animator::Update(float dt) {
  auto it = states.find(m_state);
  if (it == states.end()) return;
  const State& s = it->second;
  m_time += dt * speed;
  if (m_time >= s.length && !s.loop) {
    // The time is pinned to the end and applied first, so the last keys are written even when a
    // long frame steps over them. A clip with no next state stays here and writes its final pose
    // on each update.
    m_time = s.length;
    Apply();
    if (!s.next.empty() && s.next != m_state) Play(s.next);
    return;
  }
  Apply();
}

void Animator::Apply() {
  auto it = states.find(m_state);
  if (it == states.end()) return;
  const State& s = it->second;
  // A loop wraps here: time 5 on length 2 samples at 1. The length test keeps fmod from dividing
  // by zero.
  float t = s.loop && s.length > 0 ? std::fmod(m_time, s.length) : std::min(m_time, s.length);
  for (const Track& track : s.tracks) {
    if (track.keys.empty()) continue;
    Transform* target = track.path.empty() ? &transform() : transform().Find(track.path);
    if (!target) continue;
    // Times before the first key hold its value, and times after the last key end on the last one.
    // The walk needs keys in ascending time: with 0:0, 1:10 and 3:20, t = 2 first takes 10, then
    // mixes halfway to 15.
    glm::vec3 v = track.keys.front().second;
    for (std::size_t i = 1; i < track.keys.size(); ++i) {
      auto& [t0, v0] = track.keys[i - 1];
      auto& [t1, v1] = track.keys[i];
      if (t <= t0) break;
      v = t >= t1 ? v1 : glm::mix(v0, v1, (t - t0) / std::max(1e-6f, t1 - t0));
    }
    GameObject& go = target->gameObject();
    if (track.property == "scale") {
      target->SetLocalScale(v);
    } else if (track.property == "position") {
      // UI rects move by anchored position, so a position key is relative to the anchors; other
      // objects take it as a local position.
      if (auto* rt = go.GetComponent<RectTransform>())
        rt->SetAnchoredPosition(glm::vec2(v));
      else
        target->SetLocalPosition(v);
    } else if (track.property == "rotation") {
      target->SetLocalEulerAngles(v);
    } else if (track.property == "alpha") {
      if (auto* g = go.GetComponent<CanvasGroup>())
        g->alpha = v.x;
      else if (auto* gr = go.GetComponent<Graphic>())
        gr->color.a = v.x;
    } else if (track.property == "active") {
      // The value is mixed like any other, so keys 0:0 and 1:1 switch the object on just after
      // 0.5.
      go.SetActive(v.x > 0.5f);
    }
  }
}

void Animator::Load(const json& p, const LoadContext&) {
  ReadValue(p, "default", m_default);
  ReadValue(p, "speed", speed);
  if (auto it = p.find("states"); it != p.end() && it->is_object()) {
    for (auto& [name, node] : it->items()) {
      if (!node.is_object()) continue;
      State s;
      ReadValue(node, "length", s.length);
      ReadValue(node, "loop", s.loop);
      ReadValue(node, "next", s.next);
      if (auto tr = node.find("tracks"); tr != node.end() && tr->is_array()) {
        for (const json& tj : *tr) {
          Track track;
          ReadValue(tj, "path", track.path);
          ReadValue(tj, "property", track.property);
          if (auto keys = tj.find("keys"); keys != tj.end() && keys->is_array())
            for (const json& k : *keys) {
              // A key is [time, x, y, z]. Malformed keys are skipped, and missing components stay
              // 0.
              if (!k.is_array() || k.size() < 2 || !k[0].is_number()) continue;
              glm::vec3 v(0);
              for (std::size_t i = 1; i < k.size() && i < 4; ++i)
                if (k[i].is_number()) v[int(i - 1)] = k[i].get<float>();
              // A lone number fills all three components, so [0.5, 2] is a uniform scale of 2.
              if (k.size() == 2) v = glm::vec3(v.x);
              // Keys stay in file order; nothing sorts them for Apply.
              track.keys.emplace_back(k[0].get<float>(), v);
            }
          s.tracks.push_back(std::move(track));
        }
      }
      states[name] = std::move(s);
    }
  }
  if (auto it = p.find("triggers"); it != p.end() && it->is_object())
    for (auto& [name, v] : it->items())
      if (v.is_string()) triggers[name] = v.get<std::string>();
  // Each pair is the state for false, then the state for true.
  if (auto it = p.find("bools"); it != p.end() && it->is_object())
    for (auto& [name, v] : it->items())
      if (v.is_array() && v.size() == 2 && v[0].is_string() && v[1].is_string())
        bools[name] = {v[0].get<std::string>(), v[1].get<std::string>()};
}

}  // namespace engine::ui
