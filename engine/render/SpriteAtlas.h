// A sprite atlas built by tools/atlas: "<Name>.png" with its index "<Name>.json" of sprite rects in pixels.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/render/SpriteBatch.h"

namespace engine {

class SpriteAtlas {
 public:
  // `basePath` without suffix, e.g. "build/res/UI/Atlas/Goods". None (with a log line) when missing or
  // broken.
  static std::shared_ptr<SpriteAtlas> Load(const std::string& basePath);

  const std::string& Name() const { return m_name; }
  const Sprite* Find(const std::string& spriteName) const;
  const std::map<std::string, Sprite>& Sprites() const { return m_sprites; }
  const std::shared_ptr<Texture>& GetTexture() const { return m_texture; }

 private:
  std::string m_name;
  std::shared_ptr<Texture> m_texture;
  std::map<std::string, Sprite> m_sprites;
};

}  // namespace engine
