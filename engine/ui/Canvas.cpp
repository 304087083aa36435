// Canvases (the roots the UI draws from, in sort order) and canvas groups (alpha and hit tests of a subtree).
#include "engine/ui/UI.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/UIParts.h"

namespace engine::ui {

// Tracks the enabled canvases and works out the root and the pixel scale of each. OnEnable adds a
// canvas to one shared list and OnDisable takes it out, so the list holds plain pointers in
// enabling order and owns nothing. Parent walks count only enabled canvases.
std::vector<Canvas*>& AllCanvases() {
  static std::vector<Canvas*> list;
  return list;
}

bool Canvas::IsRoot() const {
  for (Transform* t = transform().Parent(); t; t = t->Parent())
    if (auto* c = t->gameObject().GetComponent<Canvas>(); c && c->Enabled()) return false;
  return true;
}

Canvas& Canvas::RootCanvas() {
  Canvas* root = this;
  // The walk does not stop at the first match, so the topmost enabled canvas wins.
  for (Transform* t = transform().Parent(); t; t = t->Parent())
    if (auto* c = t->gameObject().GetComponent<Canvas>(); c && c->Enabled()) root = c;
  return *root;
}

float Canvas::ScaleFactor() const {
  const Canvas* root = this;
  for (Transform* t = transform().Parent(); t; t = t->Parent())
    if (auto* c = t->gameObject().GetComponent<Canvas>(); c && c->Enabled()) root = c;
  UISystem* ui = UISystem::Current();
  glm::vec2 screen = ui ? glm::vec2(ui->ScreenSize()) : root->referenceResolution;
  float lw = std::log2(screen.x / root->referenceResolution.x);
  float lh = std::log2(screen.y / root->referenceResolution.y);
  // Blending logarithms makes doubling and halving weigh the same. A 3840x1080 screen on a
  // 1920x1080 reference has lw = 1 and lh = 0: match 0 gives 2, match 1 gives 1, and 0.5 gives
  // about 1.41. Without a UI system the ratios are 1, and so is the scale.
  return std::exp2(lw + (lh - lw) * root->matchWidthOrHeight);
}

void Canvas::Load(const json& p, const LoadContext&) {
  ReadValue(p, "sortOrder", sortOrder);
  ReadValue(p, "overrideSorting", overrideSorting);
  ReadValue(p, "referenceResolution", referenceResolution);
  ReadValue(p, "matchWidthOrHeight", matchWidthOrHeight);
  ReadValue(p, "raycaster", raycaster);
}

void Canvas::OnEnable() {
  GetRect(gameObject());
  AllCanvases().push_back(this);
}

void Canvas::OnDisable() {
  auto& all = AllCanvases();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void CanvasGroup::Load(const json& p, const LoadContext&) {
  ReadValue(p, "alpha", alpha);
  ReadValue(p, "interactable", interactable);
  ReadValue(p, "blocksRaycasts", blocksRaycasts);
}

}  // namespace engine::ui
