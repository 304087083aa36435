// Discs as Bullet sees them: a hull for its general routines, and the dispatcher's pairs of discs with
// discs and boxes sent to the closed-form contacts of DiscContacts.h. Bullet's types stay declared only.
#pragma once

#include <array>
#include <memory>

class btCollisionAlgorithmCreateFunc;
class btCollisionDispatcher;
class btConvexHullShape;
class btDefaultCollisionConfiguration;

namespace engine {

// A disc about its local y axis: the general routines see a hull of `sides` sides shrunk by `margin`, so
// that with the margin its size stays true.
std::unique_ptr<btConvexHullShape> MakeDiscShape(float radius, float height, int sides, float margin);

// Registers the closed-form routines with the dispatcher for as long as it lives; where they cannot answer
// they hand the pair to the configuration's general convex routine. Also sets the dispatcher's near
// callback, which passes over disc pairs whose bounding spheres are still apart.
class DiscCollision {
 public:
  DiscCollision(btCollisionDispatcher& dispatcher, btDefaultCollisionConfiguration& config);
  ~DiscCollision();
  DiscCollision(const DiscCollision&) = delete;
  DiscCollision& operator=(const DiscCollision&) = delete;

 private:
  std::array<std::unique_ptr<btCollisionAlgorithmCreateFunc>, 2> m_funcs;  // disc first, and swapped
};

}  // namespace engine
