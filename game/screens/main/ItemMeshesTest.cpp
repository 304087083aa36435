// Every goods template on the table gets a shape of its own that fills its collider (what is seen is what
// collides) and one shared mesh and material per template, so items still draw instanced.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/render/SceneRender.h"
#include "game/playfield/Table.h"
#include "game/screens/main/ItemMeshes.h"

namespace Game {
namespace {

namespace fs = std::filesystem;

TEST(ItemMeshes, every_item_template_has_a_shape_that_fills_its_collider) {
  engine::TestLoop loop;
  engine::Renderer renderer(false);
  engine::RenderSystem render(loop.engine(), renderer);
  TableWorld world(std::string(PUSHER_TEST_SOURCE_DIR) + "/assets");
  std::set<const engine::Mesh*> meshes;
  std::set<const engine::Material*> pieceLooks;
  int items = 0;
  for (const auto& file :
       fs::directory_iterator(fs::path(PUSHER_TEST_SOURCE_DIR) / "assets/templates/Items")) {
    const std::string path = "Items/" + file.path().stem().string();
    SCOPED_TRACE(path);
    const ObjectTemplate* tmpl = world.LoadTemplate(path);
    ASSERT_NE(tmpl, nullptr);
    ASSERT_FALSE(tmpl->colliders.empty());
    const ItemLook look = ItemLookFor(*tmpl);
    ASSERT_TRUE(look.mesh && look.material)
        << "no look of its own for " << tmpl->mesh << "/" << tmpl->material;
    ++items;
    // The collider's half size, by shape.
    const engine::ColliderDesc& c = tmpl->colliders.front();
    glm::vec3 half = c.halfExtents;
    if (c.shape == engine::ColliderDesc::Shape::Cylinder) half = {c.radius, c.height / 2, c.radius};
    if (c.shape == engine::ColliderDesc::Shape::Convex) {
      half = glm::vec3(0);
      for (const glm::vec3& p : c.points) half = glm::max(half, glm::abs(p));
    }
    const glm::vec3 lo = look.mesh->BoundsMin(), hi = look.mesh->BoundsMax();
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_LE(hi[axis], half[axis] * 1.02f + 1e-4f) << "axis " << axis;
      EXPECT_GE(lo[axis], -half[axis] * 1.02f - 1e-4f) << "axis " << axis;
      EXPECT_GE(hi[axis] - lo[axis], 2 * half[axis] * 0.8f) << "axis " << axis;
    }
    // Made once: the same template gives the same mesh and material.
    const ItemLook again = ItemLookFor(*tmpl);
    EXPECT_EQ(again.mesh, look.mesh);
    EXPECT_EQ(again.material, look.material);
    meshes.insert(look.mesh.get());
    if (tmpl->material.rfind("piece_", 0) == 0) pieceLooks.insert(look.material.get());
  }
  EXPECT_GE(items, 40);
  // Thirty pieces of ten modules in three tiers, each its own look.
  EXPECT_EQ(pieceLooks.size(), 30u);
}

}  // namespace
}  // namespace Game
