// The table's prizes as the things they are: a goods template's mesh name and look become a generated mesh
// the size of its collider and a material showing its face drawing from the "Items" atlas (coins with an
// embossed face and rim, bills, tickets, chests, props, and the collection pieces with their module's
// symbol, tinted by tier). Meshes and materials are made once and shared, so items still draw instanced.
#pragma once

#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "engine/render/Mesh.h"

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

// A box whose every face shows the whole drawing (its top and bottom along x), added to `m`.
void AddPictureBox(engine::MeshData& m, glm::vec3 lo, glm::vec3 hi);
// A shared material showing `sprite` of the "Items" atlas over `base`; `base` alone without the atlas.
std::shared_ptr<engine::Material> ItemsAtlasMaterial(const std::string& sprite, const engine::Material& base);

}  // namespace Game
