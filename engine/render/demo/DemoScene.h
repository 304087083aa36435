// The renderer's demo scene: a pusher table with a heap of metallic coins and prizes, sparkles, and a canvas
// with Latin and Japanese text, atlas icons, a 9-slice panel, a filled bar and a radial fill. Used by the
// screenshot test, the frame benchmark and the pusher-demo executable.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/render/Renderer.h"
#include "engine/render/SpriteAtlas.h"
#include "engine/render/Text.h"

namespace engine::demo {

class DemoScene {
 public:
  // `resRoot` is the built resource folder (holding UI/Atlas/...); missing atlases leave the icons out.
  DemoScene(Renderer& renderer, const std::string& resRoot, int itemCount = 300, uint32_t seed = 1);
  void Update(float dt);  // in seconds
  void Submit(Renderer& renderer, int width, int height);
  int ItemCount() const { return static_cast<int>(m_items.size()); }

 private:
  struct Item {
    const Mesh* mesh;
    const Material* material;
    glm::mat4 model;
  };
  void DrawCanvas(SpriteBatch& canvas, int width, int height);

  std::shared_ptr<Mesh> m_coin, m_bill, m_gem, m_token, m_box, m_table, m_pusher;
  Material m_gold, m_silver, m_billMat, m_gemMat, m_tokenMat, m_boxMat, m_tableMat, m_chrome;
  std::vector<Item> m_items;
  ParticleEmitter m_sparkles;
  std::shared_ptr<Font> m_font;
  std::shared_ptr<SpriteAtlas> m_goods, m_common;
  float m_time = 0;
  float m_burstClock = 0;
};

}  // namespace engine::demo
