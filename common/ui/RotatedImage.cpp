/*
 * Draws a sprite as a quad whose corners follow the object's turned world corners, each projected
 * to the screen through the root canvas. Images that are not simple, or that lack a texture, a
 * canvas or a UI system, fall back to the upright base drawing.
 */
#include "common/ui/RotatedImage.h"

namespace Common::UI {

void RotatedImage::Draw(engine::SpriteBatch& batch, const engine::Rect& rect, float alpha) {
  engine::ui::UISystem* ui = engine::ui::UISystem::Current();
  auto* canvas = gameObject().GetComponentInParent<engine::ui::Canvas>();
  if (!sprite.texture || !ui || !canvas || type != engine::ImageType::Simple) {
    Image::Draw(batch, rect, alpha);
    return;
  }
  glm::vec4 c = color;
  c.a *= alpha;
  if (c.a <= 0) return;
  const auto corners = engine::ui::GetRect(gameObject()).WorldCorners();
  // Corners run bottom-left, top-left, top-right, bottom-right; the sprite's v0 is its top.
  const glm::vec2 uv[4] = {{sprite.uv.x, sprite.uv.w},
                           {sprite.uv.x, sprite.uv.y},
                           {sprite.uv.z, sprite.uv.y},
                           {sprite.uv.z, sprite.uv.w}};
  engine::Vertex2D v[4];
  for (int i = 0; i < 4; ++i)
    v[i] = {ui->WorldToScreen(corners[static_cast<std::size_t>(i)], canvas->RootCanvas()), uv[i],
            engine::PackColor(c), 0.0f};
  // Two triangles that share the diagonal from corner 0 to corner 2 make the quad.
  batch.Triangle(sprite.texture, v[0], v[1], v[2]);
  batch.Triangle(sprite.texture, v[0], v[2], v[3]);
}

}  // namespace Common::UI
