#include "engine/render/Mesh.h"

#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

void AddQuad(MeshData& m, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec2 uvScale = {1, 1}) {
  // a b c d counter-clockwise seen from outside; one flat normal.
  glm::vec3 n = glm::normalize(glm::cross(b - a, d - a));
  auto base = static_cast<uint32_t>(m.vertices.size());
  m.vertices.push_back({a, n, glm::vec2(0, 0) * uvScale});
  m.vertices.push_back({b, n, glm::vec2(1, 0) * uvScale});
  m.vertices.push_back({c, n, glm::vec2(1, 1) * uvScale});
  m.vertices.push_back({d, n, glm::vec2(0, 1) * uvScale});
  m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void AddBox(MeshData& m, glm::vec3 lo, glm::vec3 hi, float uvPerMetre = 0.0f) {
  auto uv = [&](float a, float b) { return uvPerMetre > 0 ? glm::vec2(a, b) * uvPerMetre : glm::vec2(1); };
  glm::vec3 s = hi - lo;
  // +Y, -Y, +X, -X, +Z, -Z
  AddQuad(m, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}, uv(s.x, s.z));
  AddQuad(m, {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, uv(s.x, s.z));
  AddQuad(m, {hi.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, uv(s.z, s.y));
  AddQuad(m, {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}, uv(s.z, s.y));
  AddQuad(m, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, uv(s.x, s.y));
  AddQuad(m, {hi.x, lo.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, uv(s.x, s.y));
}

// Revolves a profile of (radius, height) points around +Y. Each profile segment gets its own ring of vertices
// so creases stay sharp; `flatAround` also makes each angular step a flat facet (gems, tokens).
// Caps (radius 0 at either end) need no special case: the degenerate ring collapses to a point.
// Top-face UVs are planar (x, z) over the disc so a face texture sits straight on it.
MeshData Lathe(const std::vector<glm::vec2>& profile, int segments, bool flatAround, float phase = 0.0f) {
  MeshData m;
  float maxR = 0;
  for (glm::vec2 p : profile) maxR = std::max(maxR, p.x);
  auto point = [&](glm::vec2 p, float angle) {
    return glm::vec3(p.x * std::cos(angle), p.y, -p.x * std::sin(angle));
  };
  auto planarUv = [&](glm::vec3 p) { return glm::vec2(0.5f + p.x / (2 * maxR), 0.5f - p.z / (2 * maxR)); };
  float step = glm::two_pi<float>() / static_cast<float>(segments);
  for (size_t s = 0; s + 1 < profile.size(); ++s) {
    glm::vec2 a = profile[s], b = profile[s + 1];
    if (a == b) continue;
    // Profile runs from the top centre outward and down: outward normal of the segment in (r, y).
    glm::vec2 d = glm::normalize(b - a);
    glm::vec2 n2(-d.y, d.x);
    if (!flatAround) {
      auto base = static_cast<uint32_t>(m.vertices.size());
      for (int i = 0; i <= segments; ++i) {
        float ang = phase + step * static_cast<float>(i);
        glm::vec3 n(n2.x * std::cos(ang), n2.y, -n2.x * std::sin(ang));
        glm::vec3 pa = point(a, ang), pb = point(b, ang);
        bool face = std::abs(n2.y) > 0.9f;
        float u = static_cast<float>(i) / static_cast<float>(segments);
        m.vertices.push_back({pa, n, face ? planarUv(pa) : glm::vec2(u, 0)});
        m.vertices.push_back({pb, n, face ? planarUv(pb) : glm::vec2(u, 1)});
      }
      for (int i = 0; i < segments; ++i) {
        uint32_t i0 = base + 2 * static_cast<uint32_t>(i);
        m.indices.insert(m.indices.end(), {i0, i0 + 1, i0 + 3, i0, i0 + 3, i0 + 2});
      }
    } else {
      for (int i = 0; i < segments; ++i) {
        float a0 = phase + step * static_cast<float>(i), a1 = a0 + step;
        glm::vec3 p0 = point(a, a0), p1 = point(b, a0), p2 = point(b, a1), p3 = point(a, a1);
        glm::vec3 n = glm::cross(p1 - p0, p2 - p0);
        if (glm::length(n) < 1e-9f) n = glm::cross(p2 - p0, p3 - p0);
        n = glm::normalize(n);
        auto base = static_cast<uint32_t>(m.vertices.size());
        for (glm::vec3 p : {p0, p1, p2, p3}) m.vertices.push_back({p, n, planarUv(p)});
        m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
      }
    }
  }
  // Drop triangles that collapsed to a point at the axis.
  std::vector<uint32_t> kept;
  kept.reserve(m.indices.size());
  for (size_t t = 0; t < m.indices.size(); t += 3) {
    glm::vec3 p0 = m.vertices[m.indices[t]].position, p1 = m.vertices[m.indices[t + 1]].position,
              p2 = m.vertices[m.indices[t + 2]].position;
    if (glm::length(glm::cross(p1 - p0, p2 - p0)) > 1e-10f)
      kept.insert(kept.end(), {m.indices[t], m.indices[t + 1], m.indices[t + 2]});
  }
  m.indices = std::move(kept);
  return m;
}

std::vector<glm::vec2> MirrorDown(std::vector<glm::vec2> top) {
  // Profile of the upper half from the centre outward; the lower half mirrors it back to the centre.
  std::vector<glm::vec2> out = top;
  for (auto it = top.rbegin(); it != top.rend(); ++it) out.push_back({it->x, -it->y});
  return out;
}

}  // namespace

glm::vec3 MeshData::BoundsMin() const {
  glm::vec3 lo(0.0f);
  if (vertices.empty()) return lo;
  lo = vertices[0].position;
  for (const Vertex& v : vertices) lo = glm::min(lo, v.position);
  return lo;
}

glm::vec3 MeshData::BoundsMax() const {
  glm::vec3 hi(0.0f);
  if (vertices.empty()) return hi;
  hi = vertices[0].position;
  for (const Vertex& v : vertices) hi = glm::max(hi, v.position);
  return hi;
}

MeshData MeshData::Coin(float radius, float thickness, int segments) {
  // Flat faces and a round edge: the struck relief is the shader's (Material::relief), since a coin is a
  // few pixels wide and most of a frame's triangles.
  float h = thickness / 2;
  return Lathe({{0, h}, {radius, h}, {radius, -h}, {0, -h}}, segments, false);
}

MeshData MeshData::Bill(float width, float depth, float thickness) {
  MeshData m;
  AddBox(m, {-width / 2, -thickness / 2, -depth / 2}, {width / 2, thickness / 2, depth / 2});
  return m;
}

MeshData MeshData::Box(glm::vec3 size) {
  MeshData m;
  AddBox(m, -size / 2.0f, size / 2.0f);
  return m;
}

MeshData MeshData::Gem(float radius, float height, int facets) {
  float crown = height * 0.35f;
  return Lathe(
      {{0, crown}, {radius * 0.55f, crown}, {radius, crown * 0.25f}, {radius, 0}, {0, crown - height}},
      facets, true);
}

MeshData MeshData::Token(float radius, float thickness, int sides) {
  float h = thickness / 2, b = thickness * 0.25f;
  return Lathe(MirrorDown({{0, h}, {radius - b, h}, {radius, h - b}}), sides, true,
               glm::pi<float>() / static_cast<float>(sides));
}

MeshData MeshData::TableSlab(float width, float depth, float thickness, float lip) {
  MeshData m;
  float w = width / 2, d = depth / 2, wall = 0.15f;
  AddBox(m, {-w, -thickness, -d}, {w, 0, d}, 1.0f);
  AddBox(m, {-w - wall, -thickness, -d - wall}, {w + wall, lip, -d}, 1.0f);
  AddBox(m, {-w - wall, -thickness, -d}, {-w, lip, d}, 1.0f);
  AddBox(m, {w, -thickness, -d}, {w + wall, lip, d}, 1.0f);
  return m;
}

MeshData MeshData::Cylinder(float radius, float height, int segments) {
  float h = height / 2;
  return Lathe({{0, h}, {radius, h}, {radius, -h}, {0, -h}}, segments, false);
}

MeshData MeshData::Sphere(float radius, int segments, int rings) {
  std::vector<glm::vec2> profile;
  for (int i = 0; i <= rings; ++i) {
    float a = glm::pi<float>() * static_cast<float>(i) / static_cast<float>(rings);
    // Exact zeros at the poles, so the cap triangles collapse and are dropped instead of turning inside out.
    float r = i == 0 || i == rings ? 0.0f : radius * std::sin(a);
    profile.push_back({r, radius * std::cos(a)});
  }
  MeshData m = Lathe(profile, segments, false);
  for (Vertex& v : m.vertices) v.normal = glm::normalize(v.position);  // smooth along the profile too
  return m;
}

}  // namespace engine
