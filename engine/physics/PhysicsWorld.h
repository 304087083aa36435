// Rigid-body physics on Bullet, shaped for many thin discs that stack, slide, get shoved by kinematic bodies
// that never rest, and go to sleep one by one.
//
// Sections: settings; shapes and descriptions; events; the world (bodies, colliders, motion, queries, step).
// Units are the scene's (tuned for discs about 0.25 in radius), seconds and radians.
// Bullet stays behind the pimpl.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

// Every tunable of the world. Defaults are the ones the physics bench was tuned with.
struct PhysicsSettings {
  glm::vec3 gravity{0.0f, -9.81f, 0.0f};  // in units per second squared
  float fixedStep = 0.02f;                // length of one step, in seconds

  // Shapes
  int discSides = 12;               // sides of the hull that stands in for a disc or cylinder, a count
  float collisionMargin = 0.002f;   // Bullet's convex margin, in units; hulls shrink by it so sizes stay true
  bool polyhedralContacts = false;  // clip hull faces (full manifolds each step); jittery on thin discs
  int multipointIterations = 3;     // perturbation rounds for convex pairs that have few points, a count
  float contactBreakingThreshold = 0.02f;  // a contact point is dropped beyond this separation, in units

  // Solver
  int solverIterations = 40;                // sequential impulse rounds per step, a count
  bool splitImpulse = true;                 // push out of penetration without adding momentum
  float splitImpulsePenetration = -0.002f;  // deeper than this (negative, in units) uses split impulse
  float splitImpulseErp = 0.8f;             // share of penetration removed per step by split impulse, 0..1
  float splitImpulseTurnErp = 1.0f;   // share of its turn applied (Bullet's 0.1 leaves a landed rim deep)
  float erp = 0.2f;                   // Baumgarte share for shallow penetration, 0..1
  bool warmStarting = true;           // start each step from the last step's impulses
  float warmStartingFactor = 0.85f;   // share of the last impulse reused, 0..1
  float linearSlop = 0.0f;            // penetration allowed before correction, in units
  int minimumSolverBatch = 128;       // bodies gathered before the solver runs on a batch of islands
  float solverResidual = 0.0f;        // rounds stop once one moves the impulses less (squared); 0 never
  bool twoFrictionDirections = true;  // a second friction row per contact point, across the first

  // Broadphase
  float broadphaseMargin = 0.01f;  // padding of each body's box in the tree (Bullet's gDbvtMargin), in units

  // Continuous collision for fast items
  float ccdMotionFraction = 0.5f;  // sweep when a step moves a body more than this share of its thinnest size
  float ccdSphereFraction = 0.4f;  // swept sphere radius as a share of the thinnest size

  // Per-body sleeping
  float sleepLinearSpeed = 0.05f;   // below this a body counts as resting, in units per second
  float sleepAngularSpeed = 0.25f;  // below this a body counts as resting, in radians per second
  float sleepTime = 0.5f;           // resting this long puts a body to sleep, in seconds
  // A moving kinematic body wakes whatever it touches; a dynamic body wakes sleepers only this fast, and
  // never while it is itself slow enough to count as resting.
  float wakeLinearSpeed = 0.1f;        // in units per second
  float wakeAngularSpeed = 0.5f;       // in radians per second
  float wakeContactDistance = 0.002f;  // a moving body closer than this wakes a sleeper, in units

  float maxAngularSpeed = 7.0f;  // spin is clamped to this, in radians per second

  // Events
  float contactBeginDistance =
      0.01f;  // a pair starts touching at this separation or closer (Bullet acts from here), in units
  float contactEndDistance = 0.02f;  // and stops touching only beyond this one, in units

  // Materials unless a collider says otherwise
  float friction = 0.5f;         // Coulomb coefficient
  float restitution = 0.0f;      // bounce, 0..1
  float rollingFriction = 0.0f;  // resists rolling on an edge, in units
};

enum class BodyType { Static, Kinematic, Dynamic };
enum class ForceMode { Force, Acceleration, Impulse, VelocityChange };

using BodyId = std::uint32_t;
using ColliderId = std::uint32_t;
constexpr BodyId kNoBody = 0;
constexpr ColliderId kNoCollider = 0;
constexpr int kLayerCount = 32;

struct BodyDesc {
  BodyType type = BodyType::Dynamic;
  glm::vec3 position{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  float mass = 1.0f;          // in mass units; ignored unless dynamic
  float drag = 0.0f;          // linear drag, per second: v /= 1 + drag·dt each step
  float angularDrag = 0.05f;  // angular drag, per second, same law
  int layer = 0;              // 0..31
  bool useGravity = true;
  bool startAsleep = false;
  void* userData = nullptr;
};

struct ColliderDesc {
  enum class Shape { Box, Cylinder, Convex, Mesh };
  Shape shape = Shape::Box;
  glm::vec3 halfExtents{0.5f};         // box
  float radius = 0.5f;                 // cylinder/disc, about the local y axis
  float height = 1.0f;                 // cylinder/disc
  std::vector<glm::vec3> points;       // convex hull points, or mesh vertices
  std::vector<std::uint32_t> indices;  // mesh triangles, three a triangle
  glm::vec3 center{0.0f};              // offset in the body's frame
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  bool isTrigger = false;
  bool enabled = true;
  float friction = -1.0f;     // negative: the world's default
  float restitution = -1.0f;  // negative: the world's default
};

struct Aabb {
  glm::vec3 min{0.0f};
  glm::vec3 max{0.0f};
};

struct RayHit {
  glm::vec3 point{0.0f};
  glm::vec3 normal{0.0f};
  float distance = 0.0f;
};

// A new touch between two solid bodies. Normal points from b towards a; relative velocity is a's minus b's.
struct ContactEvent {
  BodyId a = kNoBody;
  BodyId b = kNoBody;
  std::vector<glm::vec3> points;
  glm::vec3 normal{0.0f};
  glm::vec3 relativeVelocity{0.0f};
};

// A body entering or leaving a trigger collider.
struct TriggerEvent {
  ColliderId trigger = kNoCollider;
  BodyId triggerBody = kNoBody;
  BodyId other = kNoBody;
  ColliderId otherCollider = kNoCollider;  // the other side's collider when it is a trigger too, else none
};

struct PhysicsStats {
  int bodies = 0;
  int awakeDynamic = 0;
  int sleepingDynamic = 0;
  int manifolds = 0;
  int touchingPairs = 0;
  int contactPairs = 0;  // pairs of solid bodies with contact points after the last step
  double stepMs = 0;     // wall time of the last step, in milliseconds
  double stepCpuMs = 0;  // CPU time of the stepping thread in the last step, in milliseconds
};

class PhysicsWorld {
 public:
  explicit PhysicsWorld(const PhysicsSettings& settings = {});
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  const PhysicsSettings& Settings() const;

  // Bodies and colliders. Ids are never reused within a world.
  BodyId CreateBody(const BodyDesc& desc);
  void DestroyBody(BodyId body);
  bool Exists(BodyId body) const;
  ColliderId AddCollider(BodyId body, const ColliderDesc& desc);
  void RemoveCollider(ColliderId collider);
  void SetColliderEnabled(ColliderId collider, bool enabled);
  bool ColliderEnabled(ColliderId collider) const;
  void SetColliderTrigger(ColliderId collider, bool isTrigger);
  BodyId ColliderBody(ColliderId collider) const;
  Aabb ColliderBounds(ColliderId collider) const;  // world bounds; empty box at the origin for a disabled one

  // Body state
  BodyType Type(BodyId body) const;
  void SetType(BodyId body, BodyType type);
  void* UserData(BodyId body) const;
  void SetUserData(BodyId body, void* userData);
  glm::vec3 Position(BodyId body) const;
  glm::quat Rotation(BodyId body) const;
  void SetPose(BodyId body, const glm::vec3& position, const glm::quat& rotation);  // a teleport
  void MoveKinematic(BodyId body, const glm::vec3& position,
                     const glm::quat& rotation);  // a motion, next step
  glm::vec3 LinearVelocity(BodyId body) const;
  glm::vec3 AngularVelocity(BodyId body) const;
  void SetLinearVelocity(BodyId body, const glm::vec3& velocity);
  void SetAngularVelocity(BodyId body, const glm::vec3& velocity);
  float Mass(BodyId body) const;
  void SetMass(BodyId body, float mass);
  float Drag(BodyId body) const;
  void SetDrag(BodyId body, float drag);
  float AngularDrag(BodyId body) const;
  void SetAngularDrag(BodyId body, float drag);
  void SetUseGravity(BodyId body, bool useGravity);
  int Layer(BodyId body) const;
  void SetLayer(BodyId body, int layer);

  // Forces. Force and Acceleration act over the next step; Impulse and VelocityChange at once.
  void AddForce(BodyId body, const glm::vec3& force, ForceMode mode = ForceMode::Force);
  void AddForceAtPosition(BodyId body, const glm::vec3& force, const glm::vec3& point,
                          ForceMode mode = ForceMode::Force);
  void AddTorque(BodyId body, const glm::vec3& torque, ForceMode mode = ForceMode::Force);

  // Sleeping is per body: a resting body sleeps on its own and wakes when something moving touches it.
  bool IsSleeping(BodyId body) const;
  void Sleep(BodyId body);
  void WakeUp(BodyId body);

  // Layers: which of the 32 layers collide with which. Symmetric; all pairs collide at first.
  void SetLayerCollision(int layerA, int layerB, bool collide);
  bool LayersCollide(int layerA, int layerB) const;

  // Queries
  bool RayCast(ColliderId collider, const glm::vec3& origin, const glm::vec3& direction, RayHit* hit) const;

  // Events, called at the end of the step that saw the change.
  void SetContactBeginCallback(std::function<void(const ContactEvent&)> callback);
  void SetTriggerEnterCallback(std::function<void(const TriggerEvent&)> callback);
  void SetTriggerExitCallback(std::function<void(const TriggerEvent&)> callback);

  void Step();  // one fixed step of Settings().fixedStep
  PhysicsStats Stats() const;
  std::vector<BodyId> Bodies() const;  // in creation order

  // Deepest penetration seen between two dynamic bodies in the last step's contacts, as a positive depth, per
  // body; for checks and the bench.
  std::vector<std::pair<BodyId, float>> DynamicPenetrations() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace engine
