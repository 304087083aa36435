// Contacts of a coin-shaped disc in closed form: against a plane, a box and another disc.
//
// The routines answer only where the answer is exact or all but exact (a face against the other shape's
// deepest points, two discs lying on each other or side by side); for the rest, such as a rim on a box edge,
// they say General and the caller runs the general convex routine. Conventions as in Bullet: the normal
// points from B towards A, the point lies on B, the point on A is point + normal·distance, a negative
// distance is a penetration.
#pragma once

#include <glm/glm.hpp>

#include <array>

namespace engine::disc {

struct Disc {
  glm::vec3 center{0.0f};
  glm::vec3 axis{0, 1, 0};  // unit, through the faces
  float radius = 0.25f;
  float halfHeight = 0.04f;
};

struct Box {
  glm::vec3 center{0.0f};
  glm::mat3 basis{1.0f};  // columns are the box's unit axes
  glm::vec3 half{0.5f};
};

struct Contact {
  glm::vec3 pointOnB{0.0f};
  glm::vec3 normalOnB{0, 1, 0};
  float distance = 0;
};

struct Manifold {
  std::array<Contact, 4> points{};
  int count = 0;
  void Add(const Contact& c);  // keeps the four deepest
  float Deepest() const;
};

enum class Outcome { Separated, Contacts, General };

// A disc A on the plane of B through `point` with outward unit `normal`; contacts closer than `reach`.
Outcome DiscPlane(const Disc& a, const glm::vec3& normal, const glm::vec3& point, float reach, Manifold& out);
Outcome DiscBox(const Disc& a, const Box& b, float reach, Manifold& out);
Outcome DiscDisc(const Disc& a, const Disc& b, float reach, Manifold& out);

// A regular prism of `sides` sides (side i at angle 2·pi·i/sides about y, from +x towards +z): the side
// furthest along the direction (x, z) is one of the sides/4 + 1 from the one returned on (taken round);
// -1 when the count is not a multiple of four.
int PrismQuarter(int sides, float x, float z);

}  // namespace engine::disc
