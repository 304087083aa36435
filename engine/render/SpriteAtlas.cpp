/*
 * Turns a JSON index and a PNG sharing one base path into named sprites that all refer to a single
 * texture. Load returns null when the index or the image is unusable, but skips an entry that has
 * no name or does not fit the image. Find then serves lookups from the map Load filled.
 */
#include "engine/render/SpriteAtlas.h"

#include <nlohmann/json.hpp>

#include <fstream>

#include "engine/core/Log.h"
#include "engine/render/Image.h"

namespace engine {

std::shared_ptr<SpriteAtlas> SpriteAtlas::Load(const std::string& basePath) {
  std::ifstream in(basePath + ".json");
  if (!in) {
    LogError("[SpriteAtlas] no atlas index " + basePath + ".json");
    return nullptr;
  }
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // check catches.
  nlohmann::json index = nlohmann::json::parse(in, nullptr, false);
  if (index.is_discarded() || !index.is_object() || !index.contains("sprites") ||
      !index["sprites"].is_array()) {
    LogError("[SpriteAtlas] broken atlas index " + basePath + ".json");
    return nullptr;
  }
  Image image = Image::Load(basePath + ".png");
  if (image.Empty()) return nullptr;
  auto atlas = std::make_shared<SpriteAtlas>();
  size_t slash = basePath.find_last_of('/');
  atlas->m_name = slash == std::string::npos ? basePath : basePath.substr(slash + 1);
  // The size is read here because the image is moved into the texture on the next line.
  float w = static_cast<float>(image.width), h = static_cast<float>(image.height);
  atlas->m_texture = std::make_shared<Texture>(std::move(image));
  for (const nlohmann::json& s : index["sprites"]) {
    if (!s.is_object() || !s.contains("name") || !s["name"].is_string()) continue;
    Sprite sprite;
    sprite.name = s["name"].get<std::string>();
    float x = s.value("x", 0.0f), y = s.value("y", 0.0f), sw = s.value("w", 0.0f), sh = s.value("h", 0.0f);
    if (sw <= 0 || sh <= 0 || x < 0 || y < 0 || x + sw > w || y + sh > h) {
      LogWarning("[SpriteAtlas] sprite " + sprite.name + " lies outside " + basePath + ".png; skipped");
      continue;
    }
    sprite.texture = atlas->m_texture;
    sprite.size = {sw, sh};
    // Pixels become shares of the image: x 128 and width 64 in a 512 pixel wide image give 0.25 to
    // 0.375.
    sprite.uv = {x / w, y / h, (x + sw) / w, (y + sh) / h};
    if (s.contains("border") && s["border"].is_array() && s["border"].size() == 4) {
      for (int i = 0; i < 4; ++i)
        sprite.border[i] = s["border"][static_cast<size_t>(i)].is_number()
                               ? s["border"][static_cast<size_t>(i)].get<float>()
                               : 0.0f;
    }
    // When a name occurs twice, the later entry replaces the earlier one.
    atlas->m_sprites[sprite.name] = std::move(sprite);
  }
  return atlas;
}

// The pointer leads into the atlas's own map, so it must not outlive the atlas.
const Sprite* SpriteAtlas::Find(const std::string& spriteName) const {
  auto it = m_sprites.find(spriteName);
  return it == m_sprites.end() ? nullptr : &it->second;
}

}  // namespace engine
