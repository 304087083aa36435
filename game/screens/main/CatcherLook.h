// The jackpot catcher as the player sees it: its drawn parts grow and shrink across the table with the
// catcher's own scale (its colliders keep their size), and a glow lights under it while a coin it caught
// still counts.
#pragma once

#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "engine/core/GameObject.h"

namespace engine {
struct Material;
}

namespace Game {

class GameManager;

class CatcherLook {
 public:
  explicit CatcherLook(GameManager& manager);
  // A drawn part's world box, narrowed about the catcher's middle as it grows or shrinks.
  void Shape(const std::string& part, glm::vec3& centre, glm::vec3& size) const;
  // The glow, once a frame; `seconds` of game time.
  void Sync(double seconds);

 private:
  GameManager& m_manager;
  engine::ObjectHandle m_glow;
};

}  // namespace Game
