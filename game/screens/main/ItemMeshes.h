// The table's prizes as the things they are: a goods template's mesh name and look become a generated mesh
// the size of its collider and a material showing its face drawing from the "Items" atlas (coins with an
// embossed face and rim, bills, tickets, chests, props, and the collection pieces with their module's
// symbol, tinted by tier). Meshes and materials are made once and shared, so items still draw instanced.
#pragma once

#include <memory>

#include <glm/glm.hpp>

namespace engine {
class Mesh;
struct Material;
}  // namespace engine

namespace Game {

struct ObjectTemplate;

struct ItemLook {
  std::shared_ptr<engine::Mesh> mesh;  // null: the template has no look of its own
  std::shared_ptr<engine::Material> material;
};

// Needs the render system (its renderer makes the meshes); the face drawings need the UI's atlases, and
// without them the items keep their colours.
ItemLook ItemLookFor(const ObjectTemplate& tmpl);

}  // namespace Game
