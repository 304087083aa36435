// Draws the playfield's table in 3D: every collider of a visible table part as a box at its world bounds,
// every item in play with the mesh of its first collider's shape, and the render camera at the table
// camera's pose. Items share one material per look so the renderer draws them instanced.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"

namespace engine {
class Material;
}

namespace Game {

class GameManager;
class CoinObject;
class Cabinet;
class CatcherLook;

class TableRender {
 public:
  explicit TableRender(GameManager& manager);
  // Copies the table's poses into the scene objects; call once a frame before drawing.
  void Sync();
  int ItemsDrawn() const { return itemsDrawn_; }

 private:
  struct Part {
    engine::ObjectHandle object;
    unsigned collider;
  };
  engine::GameObject& MakeProxy(const CoinObject& coin);
  static std::shared_ptr<engine::Material> Look(const std::string& material);

  GameManager& manager_;
  engine::ObjectHandle camera_;
  std::vector<Part> parts_;
  std::map<const CoinObject*, engine::ObjectHandle> items_;
  int itemsDrawn_ = 0;
  std::shared_ptr<Cabinet> cabinet_;
  std::shared_ptr<CatcherLook> catcher_;
};

}  // namespace Game
