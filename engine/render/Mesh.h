// CPU-side mesh data and the procedural generators of the table's items. Units are metres; +Y is up and
// flat items lie in the XZ plane with their faces up.
#pragma once

#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

namespace engine {

struct Vertex {
  glm::vec3 position{0.0f};
  glm::vec3 normal{0.0f, 1.0f, 0.0f};
  glm::vec2 uv{0.0f};
};

struct MeshData {
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;  // triangles, counter-clockwise seen from outside

  glm::vec3 BoundsMin() const;
  glm::vec3 BoundsMax() const;

  // A coin: flat faces whose UVs span the disc (the relief is drawn by the material) and a smooth edge.
  static MeshData Coin(float radius = 0.25f, float thickness = 0.08f, int segments = 24);
  // A banknote: a thin slab whose top face maps the whole texture.
  static MeshData Bill(float width = 0.6f, float depth = 0.3f, float thickness = 0.02f);
  static MeshData Box(glm::vec3 size = glm::vec3(1.0f));
  // A brilliant-cut gem with flat facets: crown above the girdle, pavilion below.
  static MeshData Gem(float radius = 0.2f, float height = 0.3f, int facets = 8);
  // A token: a flat polygonal prism (hexagon by default) with bevelled edges.
  static MeshData Token(float radius = 0.22f, float thickness = 0.06f, int sides = 6);
  // The table: a slab with a raised lip on the back and both sides; UVs tile once per metre.
  static MeshData TableSlab(float width = 6.0f, float depth = 8.0f, float thickness = 0.3f, float lip = 0.4f);
  static MeshData Sphere(float radius = 0.5f, int segments = 24, int rings = 12);
  // A plain closed cylinder: the cheap stand-in that coins cast shadows with.
  static MeshData Cylinder(float radius = 0.25f, float height = 0.08f, int segments = 10);
};

}  // namespace engine
