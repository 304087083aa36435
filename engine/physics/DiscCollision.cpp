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

#include <algorithm>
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
  float Bound() const { return std::sqrt(m_radius * m_radius + m_halfHeight * m_halfHeight); }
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

  bool HoldsNothing() const { return !m_manifold && !m_general; }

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

bool IsDisc(const btCollisionShape* s) {
  return s->getShapeType() == CUSTOM_CONVEX_SHAPE_TYPE;
}

// The pairs the closed form answers: a disc with a disc or a box.
bool DiscPair(const btCollisionObject* o0, const btCollisionObject* o1) {
  const btCollisionShape* s0 = o0->getCollisionShape();
  const btCollisionShape* s1 = o1->getCollisionShape();
  if (IsDisc(s0)) return IsDisc(s1) || s1->getShapeType() == BOX_SHAPE_PROXYTYPE;
  return IsDisc(s1) && s0->getShapeType() == BOX_SHAPE_PROXYTYPE;
}

// Whether the disc's bounding sphere is further than `reach` from the other disc's, or from the box.
bool Apart(const btCollisionObject* disc, const btCollisionObject* other, float reach) {
  const btVector3& c = disc->getWorldTransform().getOrigin();
  const float bound = static_cast<const DiscShape*>(disc->getCollisionShape())->Bound() + reach;
  const btCollisionShape* shape = other->getCollisionShape();
  const btTransform& t = other->getWorldTransform();
  if (IsDisc(shape)) {
    const float both = bound + static_cast<const DiscShape*>(shape)->Bound();
    return (c - t.getOrigin()).length2() > both * both;
  }
  const btVector3 local = t.invXform(c);
  const btVector3& half = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
  btVector3 outside(0, 0, 0);
  for (int k = 0; k < 3; ++k) outside[k] = std::max(std::abs(local[k]) - half[k], btScalar(0));
  return outside.length2() > bound * bound;
}

// Bullet's near callback, with a sphere test in front for the disc pairs that held nothing at their last
// look: most of the pairs whose boxes overlap in a heap are apart and stay so, and waking their algorithms
// (cold in memory) cost more than the test. The pair's spare field remembers the last look.
void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
  auto* o0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
  auto* o1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
  const bool disc = DiscPair(o0, o1);
  if (disc && pair.m_internalTmpValue == 1 &&
      (IsDisc(o0->getCollisionShape()) ? Apart(o0, o1, gContactBreakingThreshold)
                                       : Apart(o1, o0, gContactBreakingThreshold)))
    return;
  btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
  pair.m_internalTmpValue =
      disc && pair.m_algorithm && static_cast<const DiscAlgorithm*>(pair.m_algorithm)->HoldsNothing() ? 1 : 0;
}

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
  dispatcher.setNearCallback(NearCallback);
}

DiscCollision::~DiscCollision() = default;

}  // namespace engine
