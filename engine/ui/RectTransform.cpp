// The rectangle of a UI object: anchors, pivot and offsets in its parent, and its screen corners.
#include "engine/ui/UI.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/UIParts.h"

namespace engine::ui {

// Computes a UI object's rectangle from its parent's and keeps the object's transform in step with
// it. Refresh places the anchors inside the parent's last rectangle, derives size and local
// position, and stores a rectangle measured from the pivot. The corner query reads that stored
// result, so parents have to be refreshed before children, and both before corners are asked for.
// Moves made directly on the transform are picked up as a change of the anchored position. GetRect
// supplies a missing component, stretched over its parent.
RectTransform& GetRect(GameObject& go) {
  if (auto* r = go.GetComponent<RectTransform>()) return *r;
  auto& r = go.AddComponent<RectTransform>();
  r.Stretch();
  return r;
}

void RectTransform::Stretch() {
  anchorMin = {0, 0};
  anchorMax = {1, 1};
  sizeDelta = {0, 0};
  m_anchoredPosition = {0, 0};
}

glm::vec2 RectTransform::AnchoredPosition() const {
  glm::vec2 local(transform().LocalPosition());
  // Whatever the transform moved since the last write counts as anchored movement: stored (10, 0),
  // last written x 60 and current x 65 give (15, 0).
  if (m_wrote && local != m_lastLocal) return m_anchoredPosition + (local - m_lastLocal);
  return m_anchoredPosition;
}

void RectTransform::SetAnchoredPosition(glm::vec2 p) {
  m_anchoredPosition = p;
  if (m_wrote) {
    glm::vec3 local = transform().LocalPosition();
    m_lastLocal = m_anchorRef + p;
    transform().SetLocalPosition({m_lastLocal, local.z});
  }
}

glm::vec2 RectTransform::OffsetMin() const {
  return AnchoredPosition() - sizeDelta * pivot;
}
glm::vec2 RectTransform::OffsetMax() const {
  return AnchoredPosition() + sizeDelta * (glm::vec2(1) - pivot);
}
void RectTransform::SetOffsetMin(glm::vec2 v) {
  glm::vec2 offset = v - OffsetMin();
  // The far edge stays put: with pivot 0.5 and size 100 around 0, moving the min edge from -50 to
  // -70 gives size 120 and position -10, so the max edge is still at 50.
  sizeDelta -= offset;
  SetAnchoredPosition(AnchoredPosition() + offset * (glm::vec2(1) - pivot));
}
void RectTransform::SetOffsetMax(glm::vec2 v) {
  glm::vec2 offset = v - OffsetMax();
  sizeDelta += offset;
  SetAnchoredPosition(AnchoredPosition() + offset * pivot);
}

void RectTransform::Refresh() {
  Rect parent{0, 0, 0, 0};
  Canvas* canvas = gameObject().GetComponent<Canvas>();
  if (canvas && canvas->IsRoot()) {
    UISystem* ui = UISystem::Current();
    glm::vec2 screen = ui ? glm::vec2(ui->ScreenSize()) : glm::vec2(720, 1280);
    glm::vec2 size = screen / canvas->ScaleFactor();
    m_rect = {-size.x * pivot.x, -size.y * pivot.y, size.x, size.y};
    return;
  }
  if (Transform* p = transform().Parent())
    if (auto* pr = p->gameObject().GetComponent<RectTransform>()) parent = pr->m_rect;
  glm::vec2 pmin(parent.x, parent.y), psize(parent.w, parent.h);
  glm::vec2 amin = pmin + anchorMin * psize, amax = pmin + anchorMax * psize;
  // A sizeDelta more negative than the anchor span is wide would give a negative size, so the size
  // stops at zero.
  glm::vec2 size = glm::max(amax - amin + sizeDelta, glm::vec2(0));
  glm::vec2 anchoredPos = AnchoredPosition();
  m_anchoredPosition = anchoredPos;
  m_anchorRef = amin + (amax - amin) * pivot;
  glm::vec2 local = m_anchorRef + anchoredPos;
  glm::vec3 current = transform().LocalPosition();
  if (!m_wrote || glm::vec2(current) != local) transform().SetLocalPosition({local, current.z});
  m_lastLocal = local;
  m_wrote = true;
  m_rect = {-size.x * pivot.x, -size.y * pivot.y, size.x, size.y};
}

Rect RectTransform::LocalRect() {
  Refresh();
  return m_rect;
}

void RectTransform::SetSize(glm::vec2 size) {
  glm::vec2 now = Size();
  sizeDelta += size - now;
  Refresh();
}

void RectTransform::SetHeight(float height) {
  SetSize({Size().x, height});
}

std::array<glm::vec3, 4> RectTransform::WorldCorners() {
  Rect r = m_rect;
  const Transform& t = transform();
  return {t.TransformPoint({r.x, r.y, 0}), t.TransformPoint({r.x, r.y + r.h, 0}),
          t.TransformPoint({r.x + r.w, r.y + r.h, 0}), t.TransformPoint({r.x + r.w, r.y, 0})};
}

void RectTransform::Load(const json& p, const LoadContext&) {
  bool stretch = false;
  ReadValue(p, "stretch", stretch);
  if (stretch) Stretch();
  ReadValue(p, "anchorMin", anchorMin);
  ReadValue(p, "anchorMax", anchorMax);
  ReadValue(p, "pivot", pivot);
  ReadValue(p, "size", sizeDelta);
  glm::vec2 v;
  if (ReadValue(p, "pos", v)) m_anchoredPosition = v;
  // An offsetMin replaces any size and pos read above, since both are zeroed before the edge is
  // set.
  if (ReadValue(p, "offsetMin", v)) {
    sizeDelta = glm::vec2(0);
    m_anchoredPosition = glm::vec2(0);
    SetOffsetMin(v);
  }
  if (ReadValue(p, "offsetMax", v)) SetOffsetMax(v);
}

}  // namespace engine::ui
