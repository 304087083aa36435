// Draws the playfield's table in 3D, submitted straight to the renderer every frame: the table camera's
// shaken view, the light, every collider of a visible table part as a box at its world bounds, and every
// item in play with the mesh of its template (made once per template). Items share one material per look
// so the renderer merges or instances them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace engine {
class Mesh;
class Renderer;
struct Material;
}  // namespace engine

namespace Game {

class GameManager;
struct ObjectTemplate;
class Cabinet;
class CatcherLook;

class TableRender {
 public:
  explicit TableRender(GameManager& manager);
  ~TableRender();
  TableRender(const TableRender&) = delete;
  TableRender& operator=(const TableRender&) = delete;
  // Moves the cabinet's lights and the catcher's glow; call once a frame before drawing.
  void Sync();
  // The items of the last frame drawn.
  int ItemsDrawn() const { return m_itemsDrawn; }

 private:
  struct Part {
    std::string name;
    unsigned collider;
    std::shared_ptr<engine::Material> material;
  };
  // How a template's items are drawn: a built-in mesh by name (the renderer's detail) or a mesh of its own.
  struct ItemDraw {
    std::string meshName;
    std::shared_ptr<engine::Mesh> mesh;
    std::shared_ptr<engine::Material> material;
    glm::vec3 scale{1.0f};
  };
  void Submit(engine::Renderer& renderer);
  const ItemDraw& DrawOf(const ObjectTemplate& tmpl);
  static std::shared_ptr<engine::Material> Look(const std::string& material);

  GameManager& m_manager;
  int m_pass = 0;
  std::vector<Part> m_parts;
  std::map<const ObjectTemplate*, ItemDraw> m_items;
  int m_itemsDrawn = 0;
  std::shared_ptr<Cabinet> m_cabinet;
  std::shared_ptr<CatcherLook> m_catcher;
};

}  // namespace Game
