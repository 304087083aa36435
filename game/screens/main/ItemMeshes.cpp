#include "game/screens/main/ItemMeshes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <glm/gtc/constants.hpp>

#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"
#include "engine/render/SceneRender.h"
#include "engine/render/SpriteAtlas.h"
#include "engine/ui/UI.h"
#include "game/playfield/Table.h"

namespace Game {

namespace {

using engine::MeshData;
using engine::Vertex;

// One flat-shaded triangle, turned so its normal points along `outward`.
void Tri(MeshData& m, Vertex a, Vertex b, Vertex c, glm::vec3 outward) {
  glm::vec3 n = glm::cross(b.position - a.position, c.position - a.position);
  if (glm::dot(n, n) < 1e-14f) return;
  if (glm::dot(n, outward) < 0) {
    std::swap(b, c);
    n = -n;
  }
  n = glm::normalize(n);
  for (Vertex* v : {&a, &b, &c}) {
    v->normal = n;
    m.indices.push_back(static_cast<uint32_t>(m.vertices.size()));
    m.vertices.push_back(*v);
  }
}

void Quad(MeshData& m, const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d,
          glm::vec3 outward) {
  Tri(m, a, b, c, outward);
  Tri(m, a, c, d, outward);
}

Vertex V(glm::vec3 p, glm::vec2 uv) {
  Vertex v;
  v.position = p;
  v.uv = uv;
  return v;
}

// A solid of revolution about +Y from a profile of (radius, height) running from the top centre round the
// rim to the bottom centre. Faces take the face drawing by a projection from above (`extent` is the radius
// that reaches the drawing's edge; `turn` rotates the drawing a quarter), so relief and picture line up.
void Lathe(MeshData& m, const std::vector<glm::vec2>& profile, int segments, float phase, float extent,
           float lift = 0, bool turn = false) {
  const auto uv = [&](glm::vec3 p) {
    const glm::vec2 q = turn ? glm::vec2(p.z, p.x) : glm::vec2(p.x, -p.z);
    return glm::vec2(0.5f + 0.5f * q.x / extent, 0.5f - 0.5f * q.y / extent);
  };
  for (int i = 0; i < segments; ++i) {
    const float a0 = phase + glm::two_pi<float>() * float(i) / float(segments);
    const float a1 = phase + glm::two_pi<float>() * float(i + 1) / float(segments);
    for (std::size_t k = 0; k + 1 < profile.size(); ++k) {
      const glm::vec2 p = profile[k], q = profile[k + 1];
      const auto at = [&](glm::vec2 s, float a) {
        const glm::vec3 pos(s.x * std::cos(a), s.y + lift, s.x * std::sin(a));
        return V(pos, uv(pos));
      };
      const glm::vec2 n2(-(q.y - p.y), q.x - p.x);
      const float mid = 0.5f * (a0 + a1);
      const glm::vec3 outward(n2.x * std::cos(mid), n2.y, n2.x * std::sin(mid));
      Quad(m, at(p, a0), at(p, a1), at(q, a1), at(q, a0), outward);
    }
  }
}

// A coin of radius r and thickness t at height `lift`: flat faces (its relief is the material's) and a
// smooth edge, with the face drawing projected from above as Lathe does.
void AddCoin(MeshData& m, float r, float t, int segments, float lift = 0) {
  MeshData coin = MeshData::Coin(r, t, segments);
  const auto base = static_cast<uint32_t>(m.vertices.size());
  for (Vertex v : coin.vertices) {
    v.position.y += lift;
    v.uv = glm::vec2(0.5f + 0.5f * v.position.x / r, 0.5f + 0.5f * v.position.z / r);
    m.vertices.push_back(v);
  }
  for (uint32_t i : coin.indices) m.indices.push_back(base + i);
}

// A flat token: a prism of `sides` with bevelled edges.
std::vector<glm::vec2> TokenProfile(float r, float t) {
  const float h = t / 2, b = std::min(t * 0.3f, r * 0.2f);
  return {{0, h}, {r - b, h}, {r, h - b}, {r, -h + b}, {r - b, -h}, {0, -h}};
}

}  // namespace

void AddPictureBox(MeshData& m, glm::vec3 lo, glm::vec3 hi) {
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      glm::vec3 n(0);
      n[axis] = side ? 1.0f : -1.0f;
      const int u = (axis + 1) % 3, w = (axis + 2) % 3;
      glm::vec3 corner[4];
      for (int k = 0; k < 4; ++k) {
        glm::vec3 p;
        p[axis] = side ? hi[axis] : lo[axis];
        p[u] = (k == 1 || k == 2) ? hi[u] : lo[u];
        p[w] = (k >= 2) ? hi[w] : lo[w];
        corner[k] = p;
      }
      // The top and bottom show the drawing along the box's length (x).
      const auto uv = [&](glm::vec3 p) {
        if (axis == 1) return glm::vec2((p.x - lo.x) / (hi.x - lo.x), (p.z - lo.z) / (hi.z - lo.z));
        // Upright as seen from outside; the front (+z) reads left to right from in front of the box.
        if (axis == 2)
          return glm::vec2(side ? (p.x - lo.x) / (hi.x - lo.x) : 1.0f - (p.x - lo.x) / (hi.x - lo.x),
                           (p.y - lo.y) / (hi.y - lo.y));
        return glm::vec2((p[u] - lo[u]) / (hi[u] - lo[u]), (p[w] - lo[w]) / (hi[w] - lo[w]));
      };
      Quad(m, V(corner[0], uv(corner[0])), V(corner[1], uv(corner[1])), V(corner[2], uv(corner[2])),
           V(corner[3], uv(corner[3])), n);
    }
}

namespace {

void Box(MeshData& m, glm::vec3 lo, glm::vec3 hi) {
  AddPictureBox(m, lo, hi);
}

// A chest: the body, and a rounded lid over it, along x.
MeshData Chest(glm::vec3 half) {
  MeshData m;
  const float split = -half.y + 1.4f * half.y;  // the lid starts at 70% of the height
  Box(m, {-half.x, -half.y, -half.z}, {half.x, split, half.z});
  const int steps = 8;
  const float rise = half.y - split;
  std::vector<glm::vec2> arch;  // (z, y)
  for (int i = 0; i <= steps; ++i) {
    const float a = glm::pi<float>() * float(i) / float(steps);
    arch.push_back({-half.z * std::cos(a), split + rise * std::sin(a)});
  }
  for (int i = 0; i < steps; ++i) {
    const glm::vec2 p = arch[i], q = arch[i + 1];
    const float v0 = float(i) / steps, v1 = float(i + 1) / steps;
    const glm::vec3 outward(0, 0.5f * (p.y + q.y) - split, 0.5f * (p.x + q.x));
    Quad(m, V({-half.x, p.y, p.x}, {0, v0}), V({half.x, p.y, p.x}, {1, v0}), V({half.x, q.y, q.x}, {1, v1}),
         V({-half.x, q.y, q.x}, {0, v1}), outward);
  }
  for (float x : {-half.x, half.x}) {
    const Vertex centre = V({x, split, 0}, {0.5f, 1.0f});
    for (int i = 0; i < steps; ++i) {
      const glm::vec2 p = arch[i], q = arch[i + 1];
      Tri(m, centre, V({x, p.y, p.x}, {0.5f + 0.5f * p.x / half.z, 1.0f - (p.y - split) / rise}),
          V({x, q.y, q.x}, {0.5f + 0.5f * q.x / half.z, 1.0f - (q.y - split) / rise}), {x, 0, 0});
    }
  }
  return m;
}

struct Face {
  std::string sprite;
  glm::vec3 color;
  float metallic, roughness;
};

// The looks of the templates' material names.
const Face* FaceOf(const std::string& material) {
  static const std::map<std::string, Face> faces = {
      {"coin_gold", {"coin_face", {1.0f, 0.8f, 0.38f}, 1.0f, 0.3f}},
      {"coin_big", {"coin_big_face", {1.0f, 0.72f, 0.25f}, 1.0f, 0.26f}},
      {"coin_bonus", {"coin_face", {1.0f, 0.62f, 0.3f}, 1.0f, 0.28f}},
      {"coin_attack", {"coin_face", {0.95f, 0.55f, 0.45f}, 1.0f, 0.3f}},
      {"coin_shake", {"prop_shake", {0.75f, 0.85f, 1.0f}, 1.0f, 0.25f}},
      {"coin_xp", {"coin_xp_face", {0.55f, 0.9f, 1.0f}, 1.0f, 0.3f}},
      {"coin_xp_medium", {"coin_xp_face", {0.65f, 0.75f, 1.0f}, 1.0f, 0.3f}},
      {"coin_xp_small", {"coin_xp_face", {0.6f, 1.0f, 0.75f}, 1.0f, 0.3f}},
      {"token_jackpot", {"token_jackpot", {1, 1, 1}, 0.2f, 0.35f}},
      {"bill_green", {"bill_face", {1, 1, 1}, 0.0f, 0.8f}},
      {"box_gold", {"chest_side", {1, 1, 1}, 0.35f, 0.45f}},
      {"card_scratch", {"scratch_card", {1, 1, 1}, 0.0f, 0.6f}},
      {"ticket_slot", {"ticket_slot", {1, 1, 1}, 0.0f, 0.6f}},
      {"ticket_wheel", {"ticket_wheel", {1, 1, 1}, 0.0f, 0.6f}},
      {"prop_wall", {"prop_wall", {1, 1, 1}, 0.1f, 0.5f}},
      {"prop_shower", {"prop_shower", {1, 1, 1}, 0.1f, 0.4f}},
  };
  if (auto it = faces.find(material); it != faces.end()) return &it->second;
  // Collection pieces, "piece_<module>_<tier>": the module's symbol, tinted bronze, silver or gold.
  static std::map<std::string, Face> pieces;
  if (auto it = pieces.find(material); it != pieces.end()) return &it->second;
  if (material.rfind("piece_", 0) != 0 || material.size() < 9) return nullptr;
  const std::size_t cut = material.rfind('_');
  const std::string module = material.substr(6, cut - 6);
  const int tier = std::atoi(material.c_str() + cut + 1);
  static const glm::vec3 tiers[] = {{1.0f, 0.86f, 0.72f}, {0.88f, 0.92f, 1.0f}, {1.0f, 0.93f, 0.6f}};
  return &pieces.emplace(material, Face{"piece_" + module, tiers[std::clamp(tier, 1, 3) - 1], 0.35f, 0.35f})
              .first->second;
}

std::shared_ptr<engine::Material> MaterialOf(const std::string& name, const Face& face) {
  static std::map<std::string, std::shared_ptr<engine::Material>> made;
  if (auto it = made.find(name); it != made.end()) return it->second;
  engine::Material base;
  base.baseColor = glm::vec4(face.color, 1.0f);
  base.metallic = face.metallic;
  base.roughness = face.roughness;
  if (name.rfind("coin", 0) == 0) base.relief = 0.6f;  // struck coins: rim and boss catch the light
  return made[name] = ItemsAtlasMaterial(face.sprite, base);
}

// The mesh of a template's mesh name at its collider's size; empty for names this file does not draw.
MeshData MeshOf(const ObjectTemplate& tmpl) {
  MeshData m;
  if (tmpl.colliders.empty()) return m;
  const engine::ColliderDesc& c = tmpl.colliders.front();
  const std::string& name = tmpl.mesh;
  using Shape = engine::ColliderDesc::Shape;
  if (c.shape == Shape::Cylinder) {
    const float r = c.radius, t = c.height;
    if (name == "disc_coin_stack") {
      // Three coins stuck together, as a pushed-together stack looks.
      for (int i = 0; i < 3; ++i) AddCoin(m, r * 0.97f, t / 3, 20, -t / 3 + t / 3 * float(i));
    } else if (name.rfind("disc_coin", 0) == 0) {
      AddCoin(m, r, t, 24);
    } else {
      Lathe(m, TokenProfile(r, t), 20, 0, r);
    }
  } else if (c.shape == Shape::Box) {
    const glm::vec3 h = c.halfExtents;
    if (name == "treasure_box")
      m = Chest(h);
    else
      Box(m, -h, h);
  } else if (c.shape == Shape::Convex && !c.points.empty()) {
    // A collection piece: the hexagonal plate of its hull.
    float r = 0, top = 0;
    for (const glm::vec3& p : c.points) {
      r = std::max(r, glm::length(glm::vec2(p.x, p.z)));
      top = std::max(top, p.y);
    }
    Lathe(m, TokenProfile(r, 2 * top), 6, 0, r, 0, true);
  }
  return m;
}

}  // namespace

std::shared_ptr<engine::Material> ItemsAtlasMaterial(const std::string& spriteName,
                                                     const engine::Material& base) {
  if (auto* ui = engine::ui::UISystem::Current())
    if (auto atlas = ui->Atlas("UI/Atlas/Items"))
      if (const engine::Sprite* sprite = atlas->Find(spriteName))
        return std::make_shared<engine::Material>(engine::SpriteMaterial(*sprite, base));
  return std::make_shared<engine::Material>(base);
}

ItemLook ItemLookFor(const ObjectTemplate& tmpl) {
  const Face* face = FaceOf(tmpl.material);
  engine::RenderSystem* render = engine::RenderSystem::Current();
  if (!face || !render) return {};
  // Meshes belong to the renderer that made them.
  static std::map<std::pair<const engine::Renderer*, std::string>, std::shared_ptr<engine::Mesh>> meshes;
  const auto key = std::make_pair(&render->GetRenderer(), tmpl.mesh + "|" + tmpl.path);
  auto it = meshes.find(key);
  if (it == meshes.end()) {
    const MeshData data = MeshOf(tmpl);
    if (data.vertices.empty()) return {};
    // Shadows take the outline only: a plain box or prism of the same bounds.
    const glm::vec3 lo = data.BoundsMin(), hi = data.BoundsMax();
    const MeshData shadow = tmpl.colliders.front().shape == engine::ColliderDesc::Shape::Box
                                ? MeshData::Box(hi - lo)
                                : MeshData::Cylinder(std::max(hi.x, hi.z), hi.y - lo.y, 10);
    it = meshes.emplace(key, render->GetRenderer().CreateMesh(data, &shadow)).first;
  }
  return {it->second, MaterialOf(tmpl.material, *face)};
}

}  // namespace Game
