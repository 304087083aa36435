// Physics on scene objects: Rigidbody and the colliders bind PhysicsWorld bodies to GameObjects.
//
// Sections: the module (install, world, layer matrix); Rigidbody; colliders.
// Each physics step the module moves kinematic and static bodies to their transforms, steps the world,
// writes dynamic bodies back to their transforms, and calls OnContactBegin / OnTriggerEnter / OnTriggerExit
// on the live components of both objects. A collider joins the Rigidbody on its object or nearest parent;
// without one it is a static body of its own. A body's layer is its object's layer.
#pragma once

#include "engine/core/GameObject.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine {

class Engine;
class Rigidbody;

class Physics {
 public:
  // Makes a fresh world, steps it in the engine's physics step and registers the component types for scene
  // files ("Rigidbody", "BoxCollider", "CylinderCollider", "ConvexCollider", "MeshCollider").
  static void Install(Engine& engine, const PhysicsSettings& settings = {});
  static PhysicsWorld& World();
  static void SetLayerCollision(int layerA, int layerB, bool collide);
  static GameObject* ObjectOf(BodyId body);
};

class Rigidbody : public Component {
 public:
  float mass = 1.0f;
  float drag = 0.0f;          // per second; v /= 1 + drag·dt each step
  float angularDrag = 0.05f;  // per second, same law
  bool useGravity = true;
  bool isKinematic = false;

  BodyId Body() const { return m_body; }
  void SetKinematic(bool kinematic);
  void SetDrag(float value);
  void SetAngularDrag(float value);
  void SetMass(float value);
  void SetUseGravity(bool value);

  glm::vec3 Velocity() const;
  void SetVelocity(const glm::vec3& v);
  glm::vec3 AngularVelocity() const;
  void SetAngularVelocity(const glm::vec3& w);
  glm::vec3 Position() const;
  glm::quat Rotation() const;
  void AddForce(const glm::vec3& force, ForceMode mode = ForceMode::Force);
  void AddForceAtPosition(const glm::vec3& force, const glm::vec3& point, ForceMode mode = ForceMode::Force);
  void AddTorque(const glm::vec3& torque, ForceMode mode = ForceMode::Force);
  bool IsSleeping() const;
  void Sleep();
  void WakeUp();

  void Load(const nlohmann::json& properties, const LoadContext& context) override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class Physics;
  friend class Collider;
  void EnsureBody();
  BodyId m_body = kNoBody;
};

class Collider : public Component {
 public:
  bool isTrigger = false;
  glm::vec3 center{0.0f};  // in the object's frame

  ColliderId Id() const { return m_collider; }
  BodyId Body() const { return m_body; }
  Rigidbody* AttachedRigidbody() const { return m_rigidbody; }
  void SetTrigger(bool trigger);
  void SetCenter(const glm::vec3& c);
  Aabb Bounds() const;  // world bounds; empty when not live
  bool Raycast(const glm::vec3& origin, const glm::vec3& direction, RayHit* hit) const;  // no length limit

  void Load(const nlohmann::json& properties, const LoadContext& context) override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 protected:
  virtual ColliderDesc Describe(const glm::vec3& scale) const = 0;
  void Rebuild();  // after a shape property changed

 private:
  friend class Physics;
  friend class Rigidbody;
  void Attach();
  void Detach();
  ColliderId m_collider = kNoCollider;
  BodyId m_body = kNoBody;
  bool m_ownsBody = false;
  Rigidbody* m_rigidbody = nullptr;
};

class BoxCollider : public Collider {
 public:
  glm::vec3 size{1.0f};
  void SetSize(const glm::vec3& s);
  void Load(const nlohmann::json& properties, const LoadContext& context) override;

 protected:
  ColliderDesc Describe(const glm::vec3& scale) const override;
};

// A disc or cylinder about the object's y axis.
class CylinderCollider : public Collider {
 public:
  float radius = 0.5f;
  float height = 1.0f;
  void SetShape(float newRadius, float newHeight);
  void Load(const nlohmann::json& properties, const LoadContext& context) override;

 protected:
  ColliderDesc Describe(const glm::vec3& scale) const override;
};

class ConvexCollider : public Collider {
 public:
  std::vector<glm::vec3> points;
  void SetPoints(std::vector<glm::vec3> p);
  void Load(const nlohmann::json& properties, const LoadContext& context) override;

 protected:
  ColliderDesc Describe(const glm::vec3& scale) const override;
};

// Triangles; solid only on static and kinematic bodies (a moving body uses the hull of its points).
class MeshCollider : public Collider {
 public:
  std::vector<glm::vec3> points;
  std::vector<std::uint32_t> indices;
  void SetMesh(std::vector<glm::vec3> p, std::vector<std::uint32_t> i);
  void Load(const nlohmann::json& properties, const LoadContext& context) override;

 protected:
  ColliderDesc Describe(const glm::vec3& scale) const override;
};

}  // namespace engine
