// What the UI does under the pointer: selectables, buttons, toggles, sliders, scroll views and input fields.
#include "engine/ui/UI.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Engine.h"
#include "engine/platform/Window.h"
#include "engine/ui/UIParts.h"

namespace engine::ui {

// Turns pointer, wheel and key events into changes of control state. Buttons, toggles, sliders and
// input fields act on the pointer only if their own flag and every canvas group up the parent
// chain allow it. The setters of toggles, sliders and input fields store the value, update the
// visible parts and then call onValueChanged, so a handler reads the new state. Scroll views move
// their content directly while dragged; the velocity left by the last drag event is then used by
// LateUpdate to glide, or dropped when it springs the content back to an edge.
bool Selectable::IsInteractable() const {
  if (!interactable) return false;
  for (const Transform* t = &transform(); t; t = t->Parent())
    if (auto* g = t->gameObject().GetComponent<CanvasGroup>(); g && !g->interactable) return false;
  return true;
}

Graphic* Selectable::TargetGraphic() const {
  return gameObject().GetComponent<Graphic>();
}

void Selectable::Load(const json& p, const LoadContext&) {
  ReadValue(p, "interactable", interactable);
}

void Button::OnPointerClick(const PointerEventData&) {
  if (!IsActiveAndEnabled() || !IsInteractable()) return;
  auto handlers = onClick;  // a handler may replace the list
  for (auto& h : handlers)
    if (h) h();
}

void Toggle::SetIsOn(bool on, bool notify) {
  bool changed = on != m_on;
  m_on = on;
  // The mark is set even when the value is unchanged, so a repeated call still brings it in line
  // with m_on.
  if (Transform* mark = FindChild(*this, graphicPath)) mark->gameObject().SetActive(on);
  if (changed && notify && onValueChanged) onValueChanged(on);
}

void Toggle::OnPointerClick(const PointerEventData&) {
  if (IsInteractable()) SetIsOn(!m_on);
}

// Only stores the value: neither the mark nor onValueChanged is touched until SetIsOn runs.
void Toggle::Load(const json& p, const LoadContext& context) {
  Selectable::Load(p, context);
  ReadValue(p, "isOn", m_on);
  ReadValue(p, "graphic", graphicPath);
}

float Slider::NormalizedValue() const {
  // An empty or reversed range gives 0 and avoids a division by zero.
  return maxValue > minValue ? (m_value - minValue) / (maxValue - minValue) : 0.0f;
}

void Slider::SetValue(float value, bool notify) {
  // std::clamp needs its low bound first, so the limits are ordered in case min is above max.
  value = std::clamp(value, std::min(minValue, maxValue), std::max(minValue, maxValue));
  if (wholeNumbers) value = std::round(value);
  bool changed = value != m_value;
  m_value = value;
  // The parts are moved through their anchors, so they follow the slider when it is resized. Value
  // 30 in 20..60 gives t = 0.25: the fill spans the first quarter of its parent, and the handle
  // sits at the quarter mark.
  float t = NormalizedValue();
  if (Transform* fill = FindChild(*this, fillPath)) {
    RectTransform& r = GetRect(fill->gameObject());
    r.anchorMin.x = 0;
    r.anchorMax.x = t;
  }
  if (Transform* handle = FindChild(*this, handlePath)) {
    RectTransform& r = GetRect(handle->gameObject());
    r.anchorMin.x = r.anchorMax.x = t;
  }
  if (changed && notify && onValueChanged) onValueChanged(m_value);
}

void Slider::SetFromScreen(glm::vec2 screen) {
  UISystem* ui = UISystem::Current();
  auto* rt = gameObject().GetComponent<RectTransform>();
  if (!ui || !rt || !IsInteractable()) return;
  Rect r = ui->ScreenRect(*rt);
  if (r.w <= 0) return;
  // With the rect at x = 100 and 200 wide, a pointer at 150 picks a quarter of the range. Dragging
  // beyond either side holds the end value.
  SetValue(minValue + std::clamp((screen.x - r.x) / r.w, 0.0f, 1.0f) * (maxValue - minValue));
}

void Slider::OnPointerDown(const PointerEventData& e) {
  SetFromScreen(e.position);
}
void Slider::OnDrag(const PointerEventData& e) {
  SetFromScreen(e.position);
}

void Slider::Load(const json& p, const LoadContext& context) {
  Selectable::Load(p, context);
  ReadValue(p, "min", minValue);
  ReadValue(p, "max", maxValue);
  ReadValue(p, "value", m_value);
  ReadValue(p, "wholeNumbers", wholeNumbers);
  ReadValue(p, "fill", fillPath);
  ReadValue(p, "handle", handlePath);
}

RectTransform* ScrollRect::Content() const {
  Transform* t = FindChild(*this, contentPath);
  return t ? &GetRect(t->gameObject()) : nullptr;
}

RectTransform* ScrollRect::Viewport() const {
  Transform* t = FindChild(*this, viewportPath);
  // Without a separate viewport object, the scroll view's own rect serves as the viewport.
  return t ? &GetRect(t->gameObject()) : gameObject().GetComponent<RectTransform>();
}

namespace {
// Content and viewport extents on one axis, in the viewport's local units.
struct Extents {
  glm::vec2 cmin, cmax, vmin, vmax;
};
// Adding the content's local position brings its rect into the space of its parent. The comparison
// with the viewport therefore relies on the content being a direct child of it, unscaled and
// unrotated.
Extents Measure(RectTransform& content, RectTransform& viewport) {
  Rect c = content.LocalRect(), v = viewport.LocalRect();
  glm::vec2 cp(content.transform().LocalPosition());
  return {cp + glm::vec2(c.x, c.y), cp + glm::vec2(c.x + c.w, c.y + c.h), {v.x, v.y}, {v.x + v.w, v.y + v.h}};
}
}  // namespace

// Returns the correction that would bring the content back in bounds after a move by delta, or
// zero where it is already inside. With a viewport of 0..100 and content at 10..210 the result is
// -10. Axes that do not scroll stay 0.
glm::vec2 ScrollRect::Overshoot(glm::vec2 delta) {
  RectTransform *content = Content(), *viewport = Viewport();
  if (!content || !viewport) return glm::vec2(0);
  Extents e = Measure(*content, *viewport);
  e.cmin += delta;
  e.cmax += delta;
  glm::vec2 out(0);
  for (int axis = 0; axis < 2; ++axis) {
    if ((axis == 0 && !horizontal) || (axis == 1 && !vertical)) continue;
    float csize = e.cmax[axis] - e.cmin[axis], vsize = e.vmax[axis] - e.vmin[axis];
    if (csize < vsize) {
      // Short content rests at the top (vertical) or the left (horizontal).
      out[axis] = axis == 1 ? e.vmax[axis] - e.cmax[axis] : e.vmin[axis] - e.cmin[axis];
    } else if (e.cmin[axis] > e.vmin[axis]) {
      out[axis] = e.vmin[axis] - e.cmin[axis];
    } else if (e.cmax[axis] < e.vmax[axis]) {
      out[axis] = e.vmax[axis] - e.cmax[axis];
    }
  }
  return out;
}

void ScrollRect::OnBeginDrag(const PointerEventData&) {
  m_dragging = true;
  m_velocity = glm::vec2(0);
}

void ScrollRect::OnDrag(const PointerEventData& e) {
  RectTransform* content = Content();
  auto* canvas = gameObject().GetComponentInParent<Canvas>();
  if (!content || !canvas) return;
  // Pointer deltas are in screen pixels and positions in canvas units. The y sign flips next
  // because screen y grows downward and local y upward.
  glm::vec2 d = e.delta / canvas->ScaleFactor();
  d.y = -d.y;
  if (!horizontal) d.x = 0;
  if (!vertical) d.y = 0;
  glm::vec2 over = Overshoot(d);
  if (elastic) {
    for (int a = 0; a < 2; ++a)
      if (over[a] != 0) d[a] *= 0.5f;  // pulling past the edge is stiffer
  } else {
    // Without elasticity the correction is added to the drag, so the content lands exactly on the
    // edge.
    d += over;
  }
  content->SetAnchoredPosition(content->AnchoredPosition() + d);
  // The floor of one millisecond avoids a division by zero and a huge fling speed after a very
  // short frame.
  float dt = std::max(1e-3f, Time::UnscaledDeltaTime());
  m_velocity = d / dt;
  if (onValueChanged) onValueChanged(NormalizedPosition());
}

void ScrollRect::OnScroll(const PointerEventData& e) {
  RectTransform* content = Content();
  if (!content || m_dragging) return;
  // Wheel down shows what lies below (or, on a sideways-only list, to the right).
  glm::vec2 d(horizontal ? -e.scrollDelta.x + (vertical ? 0 : e.scrollDelta.y) : 0,
              vertical ? -e.scrollDelta.y : 0);
  d *= scrollSensitivity;
  d += Overshoot(d);  // the wheel stops at the ends, it does not pull past them
  // Stops a glide left over from an earlier drag, which would otherwise carry on after the wheel
  // step.
  m_velocity = glm::vec2(0);
  content->SetAnchoredPosition(content->AnchoredPosition() + d);
  if (onValueChanged) onValueChanged(NormalizedPosition());
}

void ScrollRect::OnEndDrag(const PointerEventData&) {
  m_dragging = false;
  // With inertia the speed of the last drag event is kept, and LateUpdate glides on from it.
  if (!inertia) m_velocity = glm::vec2(0);
}

// Each axis is settled on its own: out of bounds it springs or snaps back, inside it glides. A
// held drag suspends both, so the content stays under the pointer.
void ScrollRect::LateUpdate(float) {
  RectTransform* content = Content();
  if (!content || m_dragging) return;
  float dt = Time::UnscaledDeltaTime();
  if (dt <= 0) return;
  glm::vec2 over = Overshoot(glm::vec2(0));
  glm::vec2 move(0);
  for (int a = 0; a < 2; ++a) {
    if (over[a] != 0 && elastic) {
      // Critically damped spring that settles in about `elasticity` seconds.
      float omega = 2.0f / std::max(1e-3f, elasticity), x = -over[a], v = m_springVelocity[a];
      float ex = std::exp(-omega * dt);
      // x is the distance past the edge, and the step uses the closed solution of the spring, so
      // long frames do not make it overshoot wildly. With omega 20, dt 0.05, x = 10 and v = 0,
      // temp is 10, ex about 0.368 and nx about 7.4, so the content moves back by about 2.6.
      float temp = (v + omega * x) * dt;
      float nx = (x + temp) * ex;
      m_springVelocity[a] = (v - omega * temp) * ex;
      // Within a tenth of a unit the content snaps to the edge; the decay alone would only creep
      // toward it.
      if (std::abs(nx) < 0.1f) nx = 0, m_springVelocity[a] = 0;
      move[a] = nx - x;
      // The glide speed is dropped, so it cannot push the content out again once the spring is
      // done.
      m_velocity[a] = 0;
    } else if (over[a] != 0) {
      move[a] = over[a];
      m_velocity[a] = 0;
    } else if (inertia && m_velocity[a] != 0) {
      // The rate is the share of speed kept after one second. Raising it to dt makes the glide
      // independent of frame rate: two half-second steps slow it as much as one full second.
      m_velocity[a] *= std::pow(decelerationRate, dt);
      if (std::abs(m_velocity[a]) < 1) m_velocity[a] = 0;
      move[a] = m_velocity[a] * dt;
    }
  }
  if (move != glm::vec2(0)) {
    content->SetAnchoredPosition(content->AnchoredPosition() + move);
    if (onValueChanged) onValueChanged(NormalizedPosition());
  }
}

glm::vec2 ScrollRect::NormalizedPosition() {
  RectTransform *content = Content(), *viewport = Viewport();
  if (!content || !viewport) return glm::vec2(0);
  Extents e = Measure(*content, *viewport);
  glm::vec2 out(0);
  for (int a = 0; a < 2; ++a) {
    float range = (e.cmax[a] - e.cmin[a]) - (e.vmax[a] - e.vmin[a]);
    // 0 is the left or bottom end, 1 the right or top. A viewport of 0..100 over content at
    // -50..250 has range 200 and gives 50 / 200 = 0.25. Content with nothing to scroll reports 1
    // vertically and 0 horizontally, matching its resting place at the top left.
    out[a] = range > 0 ? (e.vmin[a] - e.cmin[a]) / range : (a == 1 ? 1.0f : 0.0f);
  }
  return out;
}

void ScrollRect::SetNormalizedPosition(glm::vec2 p) {
  RectTransform *content = Content(), *viewport = Viewport();
  if (!content || !viewport) return;
  Extents e = Measure(*content, *viewport);
  glm::vec2 d(0);
  for (int a = 0; a < 2; ++a) {
    float range = (e.cmax[a] - e.cmin[a]) - (e.vmax[a] - e.vmin[a]);
    if (range <= 0) continue;
    // The inverse of NormalizedPosition: 0.25 with range 200 puts the content's low edge 50 below
    // the viewport's. An axis with no range is left where it is.
    float wantMin = e.vmin[a] - std::clamp(p[a], 0.0f, 1.0f) * range;
    d[a] = wantMin - e.cmin[a];
  }
  content->SetAnchoredPosition(content->AnchoredPosition() + d);
  m_velocity = glm::vec2(0);
  if (onValueChanged) onValueChanged(NormalizedPosition());
}

void ScrollRect::Load(const json& p, const LoadContext&) {
  ReadValue(p, "viewport", viewportPath);
  ReadValue(p, "content", contentPath);
  ReadValue(p, "horizontal", horizontal);
  ReadValue(p, "vertical", vertical);
  ReadValue(p, "elastic", elastic);
  ReadValue(p, "elasticity", elasticity);
  ReadValue(p, "inertia", inertia);
  ReadValue(p, "scrollSensitivity", scrollSensitivity);
}

void InputField::SetText(std::string text) {
  if (characterLimit > 0) {
    std::size_t count = 0, i = 0;
    // The limit counts code points, not bytes: continuation bytes (10xxxxxx) are passed over, and
    // the scan stops at the first byte of the character beyond the limit. With limit 2, "aéb" is
    // cut at byte 3 and keeps "aé". A limit of 0 or less means no limit.
    for (; i < text.size(); ++i)
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == std::size_t(characterLimit))
        break;
    text.resize(i);
  }
  bool changed = text != m_text;
  m_text = std::move(text);
  Refresh();
  if (changed && onValueChanged) onValueChanged(m_text);
}

void InputField::SetFocused(bool focused) {
  // Fires only on the change from focused to unfocused, so losing focus twice ends the edit once.
  // The handler still sees m_focused as true.
  if (m_focused && !focused && onEndEdit) onEndEdit(m_text);
  m_focused = focused;
}

void InputField::OnPointerClick(const PointerEventData&) {
  if (IsInteractable()) SetFocused(true);
}

void InputField::Refresh() {
  if (Transform* t = FindChild(*this, textPath))
    if (auto* text = t->gameObject().GetComponent<Text>()) {
      text->settings.richText = false;  // what a player types is shown as typed
      text->SetText(m_text);
    }
  if (Transform* ph = FindChild(*this, placeholderPath)) ph->gameObject().SetActive(m_text.empty());
}

void InputField::Input(const InputEvent& e) {
  if (e.type == InputEventType::Text) {
    // Going through SetText applies the character limit, so typing into a full field changes
    // nothing.
    SetText(m_text + e.text);
  } else if (e.type == InputEventType::KeyDown && e.key == 8 && !m_text.empty()) {  // backspace
    // Steps back to the first byte of the last character: in "aé" it goes from byte 2 to byte 1
    // and leaves "a". Cutting a single byte would leave broken UTF-8.
    std::size_t i = m_text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(m_text[i]) & 0xC0) == 0x80) --i;
    SetText(m_text.substr(0, i));
  } else if (e.type == InputEventType::KeyDown && e.key == 13) {  // return
    SetFocused(false);
  }
}

void InputField::Load(const json& p, const LoadContext& context) {
  Selectable::Load(p, context);
  ReadValue(p, "text", m_text);
  ReadValue(p, "characterLimit", characterLimit);
  ReadValue(p, "textPath", textPath);
  ReadValue(p, "placeholder", placeholderPath);
}

}  // namespace engine::ui
