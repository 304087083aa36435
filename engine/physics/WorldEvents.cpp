// Contact and trigger events of a step, gathered from the dispatcher's manifolds.
#include "engine/physics/WorldImpl.h"

#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include <algorithm>

namespace engine {

// Works in two passes over the manifolds. The first folds them into one slot per pair with the
// smallest distance; the second decides which pairs touch, so a pair with several manifolds yields
// at most one event.
void PhysicsWorld::Impl::DispatchEvents() {
  // This step's pairs go into one table while the other still holds the last step's; no sorting, and the
  // buffers keep their size from step to step.
  std::swap(pairsNow, pairsBefore);
  pairsNow.Reset();
  penetrations.clear();
  contactPairs = 0;
  const int n = dispatcher->getNumManifolds();
  // -1 ends a pair's chain of manifolds.
  nextManifold.assign(static_cast<std::size_t>(n), -1);
  nowTouching.clear();
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
    if (m->getNumContacts() == 0) continue;
    float d = BT_LARGE_FLOAT;
    for (int p = 0; p < m->getNumContacts(); ++p) d = std::min(d, m->getContactPoint(p).getDistance());
    std::uint32_t k0 = KeyOf(m->getBody0()), k1 = KeyOf(m->getBody1());
    if (k0 > k1) std::swap(k0, k1);
    // The smaller key goes in the upper half, so the order of the two objects does not matter: 7
    // and 3 give the same key as 3 and 7.
    const std::uint64_t key = (static_cast<std::uint64_t>(k0) << 32) | k1;
    bool fresh = false;
    PairTable::Slot& slot = pairsNow.Insert(key, &fresh);
    if (fresh) {
      slot.distance = d;
      slot.first = i;
      slot.last = i;
    } else {
      slot.distance = std::min(slot.distance, d);
      // Manifolds 2 and 5 of one pair give first = 2, nextManifold[2] = 5 and last = 5.
      nextManifold[static_cast<std::size_t>(slot.last)] = i;
      slot.last = i;
    }
    const bool t0 = IsTrigger(m->getBody0()), t1 = IsTrigger(m->getBody1());
    if (!t0 && !t1) ++contactPairs;
    const Body* b0 = BodyOf(m->getBody0());
    const Body* b1 = BodyOf(m->getBody1());
    if (d < 0 && b0->type == BodyType::Dynamic && b1->type == BodyType::Dynamic && !t0 && !t1) {
      // Depths are stored as positive numbers, one entry per manifold, so a body can appear
      // several times.
      penetrations.emplace_back(b0->id, -d);
      penetrations.emplace_back(b1->id, -d);
    }
  }

  // Gather everything first: callbacks may create and destroy bodies.
  contacts.clear();
  enters.clear();
  exits.clear();
  auto triggerEvent = [&](std::uint64_t key) {
    const std::uint32_t k0 = static_cast<std::uint32_t>(key >> 32), k1 = static_cast<std::uint32_t>(key);
    TriggerEvent e;
    const std::uint32_t trig = (k0 & kTriggerKeyBit) ? k0 : k1;
    const std::uint32_t other = (k0 & kTriggerKeyBit) ? k1 : k0;
    e.trigger = trig & ~kTriggerKeyBit;
    const Collider* c = FindCollider(e.trigger);
    // For an exit the collider may already be gone; the event then carries kNoBody.
    e.triggerBody = c ? c->body->id : kNoBody;
    if (other & kTriggerKeyBit) {
      e.otherCollider = other & ~kTriggerKeyBit;
      const Collider* oc = FindCollider(e.otherCollider);
      e.other = oc ? oc->body->id : kNoBody;
    } else {
      e.other = other;
    }
    return e;
  };
  auto isTriggerKey = [](std::uint64_t key) {
    return ((static_cast<std::uint32_t>(key >> 32) | static_cast<std::uint32_t>(key)) & kTriggerKeyBit) != 0;
  };
  // In the dispatcher's order of pairs, which is the same from run to run.
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* first = dispatcher->getManifoldByIndexInternal(i);
    if (first->getNumContacts() == 0) continue;
    std::uint32_t k0 = KeyOf(first->getBody0()), k1 = KeyOf(first->getBody1());
    if (k0 > k1) std::swap(k0, k1);
    const std::uint64_t key = (static_cast<std::uint64_t>(k0) << 32) | k1;
    // The first pass inserted a slot for every manifold with contacts, so this lookup always finds
    // one.
    PairTable::Slot& slot = *const_cast<PairTable::Slot*>(pairsNow.Lookup(key));
    if (slot.first != i) continue;  // the pair's later manifolds
    const PairTable::Slot* before = pairsBefore.Lookup(key);
    const bool was = before && before->touching;
    const float d = slot.distance;
    // Two distances keep a touch from flickering: with begin at 0.01 and end at 0.02, a gap of
    // 0.015 keeps an old touch but does not start a new one.
    if (!(d <= settings.contactBeginDistance || (was && d <= settings.contactEndDistance))) continue;
    slot.touching = true;
    nowTouching.push_back(key);
    if (was) continue;
    if (isTriggerKey(key)) {
      enters.push_back(triggerEvent(key));
      continue;
    }
    ContactEvent e;
    e.a = BodyOf(first->getBody0())->id;
    e.b = BodyOf(first->getBody1())->id;
    btVector3 normal(0, 0, 0);
    for (int j = i; j >= 0; j = nextManifold[static_cast<std::size_t>(j)]) {
      const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(j);
      // A later manifold may hold the two bodies the other way round; its normals are negated so
      // that all of them point from e.b towards e.a before they are summed.
      const bool flipped = BodyOf(m->getBody0())->id != e.a;
      for (int p = 0; p < m->getNumContacts(); ++p) {
        const btManifoldPoint& pt = m->getContactPoint(p);
        if (pt.getDistance() > settings.contactEndDistance) continue;
        e.points.push_back(ToGlm((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f));
        normal += flipped ? -pt.m_normalWorldOnB : pt.m_normalWorldOnB;
      }
    }
    // Opposed normals can cancel out; a zero sum is not normalized and leaves e.normal at its
    // default.
    if (normal.length2() > 0) e.normal = ToGlm(normal.normalized());
    e.relativeVelocity =
        ToGlm(BodyOf(first->getBody0())->stepStartVelocity - BodyOf(first->getBody1())->stepStartVelocity);
    contacts.push_back(std::move(e));
  }
  // touching still holds the last step's keys here, so this must run before the swap below. Only
  // trigger pairs report an end.
  for (std::uint64_t key : touching) {
    const PairTable::Slot* now = pairsNow.Lookup(key);
    if ((!now || !now->touching) && isTriggerKey(key)) exits.push_back(triggerEvent(key));
  }
  std::swap(touching, nowTouching);

  // Events hold ids, and each is looked up again just before its call, since an earlier callback
  // may have destroyed the body. The loops walk member vectors, so a callback must not cause
  // DispatchEvents to run again.
  for (const ContactEvent& e : contacts)
    if (onContact && Find(e.a) && Find(e.b)) onContact(e);
  for (const TriggerEvent& e : enters)
    if (onEnter && FindCollider(e.trigger) && Find(e.other)) onEnter(e);
  // If either side no longer exists, the exit is dropped without a call.
  for (const TriggerEvent& e : exits)
    if (onExit && FindCollider(e.trigger) && Find(e.other)) onExit(e);
}

}  // namespace engine
