// Components that draw scene objects, and the render system that submits them once per frame.
//
//   MeshRenderer    a mesh and a material on an object; renderers sharing both are drawn instanced
//   Camera          a CameraView placed by its object: it looks along the object's Forward() (+z), up Up()
//   Light           the scene's directional light (along Forward()) and ambient light; the first live one
//                   counts
//   ParticleSystem  a ParticleEmitter that follows its object, simulated in game time
//   RenderSystem    the loop's end-of-frame system: cameras, lights, meshes, particles, scene passes, then
//                   canvas drawing
//
// An object's layer L is render layer bit 1 << L; a camera's cullingMask selects layers.
// Scene-file types: "MeshRenderer", "Camera", "Light", "ParticleSystem" (properties in Load of each).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/render/Renderer.h"

#include <nlohmann/json_fwd.hpp>

namespace engine {

class Window;
class TierWarmUp;

struct Bounds {
  glm::vec3 min{0.0f};
  glm::vec3 max{0.0f};
  glm::vec3 Center() const { return (min + max) * 0.5f; }
  glm::vec3 Size() const { return max - min; }
  bool Contains(glm::vec3 p) const {
    return glm::all(glm::greaterThanEqual(p, min)) && glm::all(glm::lessThanEqual(p, max));
  }
};

// Procedural meshes by name for scene files: "coin", "bill", "box", "gem", "token", "table", "sphere",
// "cylinder". Default sizes (Mesh.h); scale them with the object's transform.
const MeshData* BuiltinMeshData(const std::string& name);
// One shared material per distinct description, so objects made from the same template instance together.
// Keys: "baseColor" [r,g,b(,a)], "metallic", "roughness", "emissive" [r,g,b], "castShadows", "relief". Bad
// values keep defaults.
std::shared_ptr<Material> SharedMaterial(const nlohmann::json& description);

class MeshRenderer : public Component {
 public:
  std::shared_ptr<Mesh> mesh;          // set directly, or
  std::string meshName;                // a built-in mesh the render system creates on first use
  std::shared_ptr<Material> material;  // none: plain grey
  glm::vec4 tint{1.0f};
  float meshDetail = 0;  // the detail the built-in mesh was made at

  // Axis-aligned box around the mesh as placed in the world; empty (zero size at the origin) without a mesh.
  Bounds WorldBounds() const;
  // {"mesh": "coin", "material": {...}, "tint": [r,g,b,a]}
  void Load(const nlohmann::json& properties, const LoadContext& context) override;
  void OnEnable() override;
  void OnDisable() override;
};

class Camera : public Component, public CameraView {
 public:
  // The camera tagged "MainCamera", else the live camera of lowest depth; null when none is live.
  static Camera* Main();
  // Copies the object's pose into the view (the render system does this every frame).
  void SyncFromTransform();
  using CameraView::ScreenPointToRay;
  // A ray through a point in pixels of the current render target.
  Ray ScreenPointToRay(glm::vec2 point) const;
  // {"fieldOfView", "orthographic", "orthographicSize", "near", "far", "depth", "viewport" [x,y,w,h],
  //  "background" [r,g,b,a], "clearColor", "clearDepth", "layers": ["Default", ...]}
  void Load(const nlohmann::json& properties, const LoadContext& context) override;
  void OnEnable() override;
  void OnDisable() override;
};

class Light : public Component {
 public:
  DirectionalLight directional;  // direction comes from the object's Forward()
  AmbientLight ambient;
  // {"color" [r,g,b], "intensity", "shadows", "shadowCenter" [x,y,z], "shadowExtent", "sky" [r,g,b],
  //  "ground" [r,g,b], "ambientIntensity", "reflections"}
  void Load(const nlohmann::json& properties, const LoadContext& context) override;
  void OnEnable() override;
  void OnDisable() override;
};

class ParticleSystem : public Component {
 public:
  ParticleEmitter emitter;
  bool playOnAwake = false;
  int burstCount = 30;  // particles of one Play()

  void Play();  // a burst, and continuous emission when the settings have an emission rate
  void Stop();  // no new particles; live ones fade out
  void Emit(int count);
  bool IsAlive() const { return emitter.AliveCount() > 0 || emitter.emitting; }
  // {"playOnAwake", "burst", "maxParticles", "lifetime", "speed", "spread", "gravity" [x,y,z], "startSize",
  //  "endSize", "startColor" [r,g,b,a], "endColor" [r,g,b,a], "emissionRate", "radius"}
  void Load(const nlohmann::json& properties, const LoadContext& context) override;
  void Start() override;
  void Update(float dt) override;
  void OnEnable() override;
  void OnDisable() override;
};

// Registers the component types above with the scene loader (done by RenderSystem too).
void RegisterRenderComponents();

class RenderSystem {
 public:
  // Without a window (headless) frames are still collected and counted at `width` x `height`.
  RenderSystem(Engine& engine, Renderer& renderer, Window* window = nullptr, int width = 720,
               int height = 1280);
  ~RenderSystem();
  RenderSystem(const RenderSystem&) = delete;
  RenderSystem& operator=(const RenderSystem&) = delete;

  static RenderSystem* Current();
  Renderer& GetRenderer() { return m_renderer; }
  glm::vec2 ScreenSize() const;
  const RenderStats& Stats() const { return m_renderer.Stats(); }

  // Submission beside the scene's objects, every frame (cameras, lights and meshes given to the renderer
  // straight, with no objects of their own); the id removes it again.
  int AddScenePass(std::function<void(Renderer&)> pass);
  void RemoveScenePass(int id);
  // Canvas drawing after the scene, every frame, in the order added (the UI draws here).
  void AddCanvasPass(std::function<void(SpriteBatch&, int width, int height)> pass);
  // Writes the next frame to a PNG (ignored headless, with a log line).
  void RequestScreenshot(std::string path);
  std::shared_ptr<Mesh> BuiltinMesh(const std::string& name);
  // Runs the quality warm-up a step before each of the next frames until it has chosen the tier.
  void RunWarmUp(std::unique_ptr<TierWarmUp> warmUp);
  // Draws one frame now (the end-of-frame system calls this).
  void Render();

 private:
  Engine& m_engine;
  Renderer& m_renderer;
  Window* m_window;
  int m_width, m_height;
  SystemId m_system = 0;
  std::map<int, std::function<void(Renderer&)>> m_scenePasses;
  int m_nextScenePass = 1;
  std::vector<std::function<void(SpriteBatch&, int, int)>> m_canvasPasses;
  std::string m_screenshot;
  std::map<std::string, std::shared_ptr<Mesh>> m_meshes;
  Material m_defaultMaterial;
  std::unique_ptr<TierWarmUp> m_warmUp;
  int m_warmUpFrames = 0;
};

}  // namespace engine
