#include "engine/physics/DiscCollision.h"

#include "engine/physics/DiscContacts.h"

#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include <cmath>
#include <numbers>

namespace engine {
namespace {

btVector3 ToBt(const glm::vec3& v) {
  return {v.x, v.y, v.z};
}
glm::vec3 ToGlm(const btVector3& v) {
  return {v.x(), v.y(), v.z()};
}

// A disc: Bullet's general routines see the hull of discSides sides; the pairs it has with boxes and other
// discs go to the closed-form routines, which see the true disc.
class DiscShape : public btConvexHullShape {
 public:
  DiscShape(float radius, float height) : m_radius(radius), m_halfHeight(0.5f * height) {
    m_shapeType = CUSTOM_CONVEX_SHAPE_TYPE;
  }
  const char* getName() const override { return "Disc"; }
  disc::Disc At(const btTransform& t) const {
    const btVector3 axis = t.getBasis().getColumn(1);
    return {ToGlm(t.getOrigin()), ToGlm(axis), m_radius, m_halfHeight};
  }

  // The same vertex the hull's own search finds, without trying them all: the general routine asks this
  // dozens of times a pair. The hull holds a top and a bottom point at each of its sides' angles, in turn.
  btVector3 localGetSupportingVertexWithoutMargin(const btVector3& d) const override {
    const int sides = getNumPoints() / 2;
    const int first = disc::PrismQuarter(sides, d.x(), d.z());
    if (first < 0) return btConvexHullShape::localGetSupportingVertexWithoutMargin(d);
    const int top = d.y() >= 0 ? 0 : 1;
    int best = 0;
    btScalar bestDot = -BT_LARGE_FLOAT;
    for (int i = first; i <= first + sides / 4; ++i) {
      const int k = 2 * (i % sides) + top;
      const btScalar dot = getScaledPoint(k).dot(d);
      if (dot > bestDot) {
        bestDot = dot;
        best = k;
      }
    }
    return getScaledPoint(best);
  }
  void batchedUnitVectorGetSupportingVertexWithoutMargin(const btVector3* vectors, btVector3* out,
                                                         int n) const override {
    for (int i = 0; i < n; ++i) {
      out[i] = localGetSupportingVertexWithoutMargin(vectors[i]);
      out[i][3] = out[i].dot(vectors[i]);
    }
  }

 private:
  float m_radius;
  float m_halfHeight;
};

// Disc against box or disc, in the disc-first order whatever order the dispatcher gives. Where the closed
// form says General, Bullet's convex routine runs on the hull and shares the manifold.
class DiscAlgorithm : public btActivatingCollisionAlgorithm {
 public:
  DiscAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
                const btCollisionObjectWrapper* w1, bool swapped, btCollisionAlgorithmCreateFunc* general)
      : btActivatingCollisionAlgorithm(ci, w0, w1),
        m_manifold(ci.m_manifold),
        m_swapped(swapped),
        m_generalFunc(general) {}
  ~DiscAlgorithm() override { Release(); }

  void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                        const btDispatcherInfo& info, btManifoldResult* result) override {
    const btCollisionObjectWrapper* discWrap = m_swapped ? w1 : w0;
    const btCollisionObjectWrapper* otherWrap = m_swapped ? w0 : w1;
    const auto* shape = static_cast<const DiscShape*>(discWrap->getCollisionShape());
    const disc::Disc a = shape->At(discWrap->getWorldTransform());
    // What a new manifold of the pair would break at (the world sets a fixed threshold).
    const float reach = m_manifold ? m_manifold->getContactBreakingThreshold() : gContactBreakingThreshold;
    disc::Manifold contacts;
    disc::Outcome outcome;
    const btCollisionShape* other = otherWrap->getCollisionShape();
    if (other->getShapeType() == BOX_SHAPE_PROXYTYPE) {
      const btTransform& t = otherWrap->getWorldTransform();
      disc::Box b;
      b.center = ToGlm(t.getOrigin());
      for (int k = 0; k < 3; ++k) b.basis[k] = ToGlm(t.getBasis().getColumn(k));
      b.half = ToGlm(static_cast<const btBoxShape*>(other)->getHalfExtentsWithMargin());
      outcome = disc::DiscBox(a, b, reach, contacts);
    } else {
      const auto* otherDisc = static_cast<const DiscShape*>(other);
      outcome = disc::DiscDisc(a, otherDisc->At(otherWrap->getWorldTransform()), reach, contacts);
    }
    if (outcome == disc::Outcome::Separated) {
      // Most pairs the broadphase hands over are apart, and stay so: they hold no manifold, so that the
      // islands, the solver and the world's events never see them. A shared manifold is its owner's.
      if (!m_ownManifold) return;
      if (m_manifold->getNumContacts() == 0) {
        Release();
        return;
      }
    }
    if (!m_manifold) {
      m_manifold =
          m_dispatcher->getNewManifold(discWrap->getCollisionObject(), otherWrap->getCollisionObject());
      m_ownManifold = true;
    }
    result->setPersistentManifold(m_manifold);
    if (outcome == disc::Outcome::General) {
      if (!m_general) {
        btCollisionAlgorithmConstructionInfo ci(m_dispatcher, 1);
        ci.m_manifold = m_manifold;
        m_general = m_generalFunc->CreateCollisionAlgorithm(ci, discWrap, otherWrap);
      }
      m_general->processCollision(discWrap, otherWrap, info, result);
    } else {
      for (int i = 0; i < contacts.count; ++i) {
        const disc::Contact& c = contacts.points[static_cast<std::size_t>(i)];
        result->addContactPoint(ToBt(c.normalOnB), ToBt(c.pointOnB), c.distance);
      }
    }
    if (m_ownManifold) result->refreshContactPoints();
  }

  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    return 1;  // the world sweeps fast bodies itself
  }

  void getAllContactManifolds(btManifoldArray& manifolds) override {
    if (m_manifold && m_ownManifold) manifolds.push_back(m_manifold);
  }

  struct CreateFunc : btCollisionAlgorithmCreateFunc {
    CreateFunc(bool swap, btCollisionAlgorithmCreateFunc* g) : swapped(swap), general(g) {}
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* w0,
                                                   const btCollisionObjectWrapper* w1) override {
      void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(DiscAlgorithm));
      return new (mem) DiscAlgorithm(ci, w0, w1, swapped, general);
    }
    bool swapped;
    btCollisionAlgorithmCreateFunc* general;
  };

 private:
  btPersistentManifold* m_manifold;
  bool m_ownManifold = false;
  bool m_swapped;
  btCollisionAlgorithmCreateFunc* m_generalFunc;
  btCollisionAlgorithm* m_general = nullptr;

  // Drops the general routine and the manifold this pair owns, which that routine shares.
  void Release() {
    if (m_general) {
      m_general->~btCollisionAlgorithm();
      m_dispatcher->freeCollisionAlgorithm(m_general);
      m_general = nullptr;
    }
    if (m_ownManifold) m_dispatcher->releaseManifold(m_manifold);
    m_manifold = nullptr;
    m_ownManifold = false;
  }
};

}  // namespace

std::unique_ptr<btConvexHullShape> MakeDiscShape(float radius, float height, int sides, float margin) {
  const float r = radius - margin, h = 0.5f * height - margin;
  auto hull = std::make_unique<DiscShape>(radius, height);
  for (int i = 0; i < sides; ++i) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(sides);
    hull->addPoint(btVector3(r * std::cos(a), h, r * std::sin(a)), false);
    hull->addPoint(btVector3(r * std::cos(a), -h, r * std::sin(a)), false);
  }
  hull->recalcLocalAabb();
  hull->setMargin(margin);
  return hull;
}

DiscCollision::DiscCollision(btCollisionDispatcher& dispatcher, btDefaultCollisionConfiguration& config) {
  btCollisionAlgorithmCreateFunc* general =
      config.getCollisionAlgorithmCreateFunc(CONVEX_HULL_SHAPE_PROXYTYPE, CONVEX_HULL_SHAPE_PROXYTYPE);
  m_funcs[0] = std::make_unique<DiscAlgorithm::CreateFunc>(false, general);
  m_funcs[1] = std::make_unique<DiscAlgorithm::CreateFunc>(true, general);
  dispatcher.registerCollisionCreateFunc(CUSTOM_CONVEX_SHAPE_TYPE, CUSTOM_CONVEX_SHAPE_TYPE,
                                         m_funcs[0].get());
  dispatcher.registerCollisionCreateFunc(CUSTOM_CONVEX_SHAPE_TYPE, BOX_SHAPE_PROXYTYPE, m_funcs[0].get());
  dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, CUSTOM_CONVEX_SHAPE_TYPE, m_funcs[1].get());
}

DiscCollision::~DiscCollision() = default;

}  // namespace engine
