// The renderer's demo scene, built from scene objects: a pusher table with a heap of metallic coins and
// prizes in static poses, a moving pusher, sparkle bursts, and a canvas with Latin and Japanese text, atlas
// icons, a 9-slice panel, a clipped bar and a radial fill. Used by the screenshot test, the frame benchmark
// and the pusher-demo executable.
#pragma once

#include <memory>
#include <string>

#include "engine/render/SceneRender.h"
#include "engine/render/SpriteAtlas.h"
#include "engine/render/Text.h"

namespace engine::demo {

class DemoScene {
 public:
  // Builds the objects in the running engine's scene. `resRoot` is the built resource folder (UI/Atlas/...);
  // missing atlases leave the icons out.
  DemoScene(const std::string& resRoot, int itemCount = 300, uint32_t seed = 1);
  // Draws the canvas through the render system from now on.
  void Attach(RenderSystem& system);
  int ItemCount() const { return m_itemCount; }

 private:
  void DrawCanvas(SpriteBatch& canvas, int width, int height) const;

  int m_itemCount = 0;
  std::shared_ptr<Font> m_font;
  std::shared_ptr<SpriteAtlas> m_goods, m_common;
};

}  // namespace engine::demo
