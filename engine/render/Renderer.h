// The renderer, on a GL 3.3 core or an OpenGL ES 3.0 context (found from the current context; the shaders
// are one source with a version line for each). Each frame the caller submits cameras, lights, meshes
// (instanced by mesh and material), particles and the 2D canvas batch; EndFrame draws it in passes:
//
//   shadow     the light's depth map of every shadow caster; redrawn only when a caster or the light moved
//   table      per camera in depth order, the lit meshes: buckets and their instances nearest first (the
//              large backdrop meshes last), so the depth test rejects hidden pixels before they are shaded
//   particles  per camera, additive camera-facing sprites over the lit meshes, depth-tested, not written
//   canvas     the 2D batch over everything, at the window's full size
//   present    the caller's swap (RenderSystem), timed through NotePresent
//
// With a render scale below 1 or MSAA the table and particle passes draw into an off-screen target that is
// resolved and scaled onto the window before the canvas. A frame whose submission is the same as the last
// one (a still screen) draws nothing: EndFrame returns false and the last picture stays up.
// Without GL (headless) the frame is collected and counted but nothing is drawn, so the same code runs in
// tests and bots.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/CameraView.h"
#include "engine/render/Image.h"
#include "engine/render/Mesh.h"
#include "engine/render/Particles.h"
#include "engine/render/SpriteBatch.h"

namespace engine {

struct Material {
  glm::vec4 baseColor{1.0f};         // sRGB, alpha unused (opaque)
  float metallic = 0.0f;             // 0 dielectric .. 1 metal
  float roughness = 0.5f;            // 0 mirror .. 1 matte
  glm::vec3 emissive{0.0f};          // added light, linear
  std::shared_ptr<Texture> texture;  // multiplies baseColor
  glm::vec4 uvRect{0, 0, 1, 1};  // u, v, width, height of the texture area on the mesh's 0..1 UVs (a sprite)
  bool castShadows = true;
  // Height of a coin's struck relief (raised boss, recessed field, raised rim) that the shader lights on a
  // flat round face whose UVs span the disc; 0: none. The relief costs no triangles.
  float relief = 0.0f;
};

// A material showing one sprite of an atlas, e.g. the banknote picture on a bill's faces.
Material SpriteMaterial(const Sprite& sprite, Material base = {});

struct DirectionalLight {
  glm::vec3 direction{-0.35f, -1.0f, -0.45f};  // the way the light travels
  glm::vec3 color{1.0f, 0.97f, 0.9f};
  float intensity = 2.6f;
  bool shadows = true;
  glm::vec3 shadowCenter{0.0f};  // middle of the region that gets shadows
  float shadowExtent = 6.0f;     // half size of that region, in metres
};

struct AmbientLight {
  glm::vec3 sky{0.55f, 0.6f, 0.75f};
  glm::vec3 ground{0.25f, 0.2f, 0.18f};
  float intensity = 0.7f;
  float reflections = 1.0f;  // strength of the environment seen in metals
};

// The cost of each pass of the last frame, in milliseconds; measured only while profiling, when every pass
// is finished before the next one starts so the parts add up to the frame.
struct PassTimes {
  double shadow = 0;
  double table = 0;
  double particles = 0;
  double canvas = 0;
  double present = 0;
};

struct RenderStats {
  int drawCalls = 0;  // GL draws (or, headless, the draws a GPU frame would make)
  int instances = 0;
  int triangles = 0;
  int spriteVertices = 0;
  bool redrawn = true;                  // false: the frame was the same as the last one and nothing was drawn
  bool shadowRedrawn = true;            // false: the shadow map of an earlier frame was used again
  int sceneWidth = 0, sceneHeight = 0;  // the resolution the 3D passes drew at (render scale)
  int verticesPlaced = 0;               // of small meshes, placed on the CPU (0: as in the last frame)
  PassTimes passMs;
};

// What the frame may cost: the quality tier's settings.
struct RenderQuality {
  float renderScale = 1.0f;  // the 3D passes' resolution as a share of the window's (the canvas stays sharp)
  int shadowMapSize = 1024;  // texels a side; 0 turns shadows off
  bool softShadows = false;  // four filtered comparison taps instead of one
  int msaa = 0;              // samples per pixel of the 3D passes (0 or 1: none)
  float particleShare = 1.0f;  // share of each emitter's particles drawn
  float meshDetail = 1.0f;     // share of the round built-in meshes' segments (coins)
};

class Mesh {
 public:
  ~Mesh();
  glm::vec3 BoundsMin() const { return m_min; }
  glm::vec3 BoundsMax() const { return m_max; }
  uint32_t IndexCount() const { return m_indexCount; }
  // Small meshes keep their data: drawn many times, they are merged into one draw each frame.
  bool Mergeable() const { return !m_data.vertices.empty(); }

 private:
  friend class Renderer;
  glm::vec3 m_min{0}, m_max{0};
  uint32_t m_indexCount = 0;
  uint64_t m_serial = 0;  // unique per mesh made, so a later mesh at the same address hashes differently
  unsigned m_vao = 0, m_vbo = 0, m_ibo = 0;
  std::shared_ptr<Mesh> m_shadowProxy;
  MeshData m_data;
};

class Renderer {
 public:
  explicit Renderer(bool useGL);  // useGL needs a current GL 3.3 core or OpenGL ES 3.0 context
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  bool HasGL() const { return m_gl; }
  bool IsGles() const { return m_gles; }
  void SetQuality(const RenderQuality& quality);
  const RenderQuality& Quality() const { return m_quality; }
  // Profiling finishes every pass before the next and times it (Stats().passMs); it slows the frame a little.
  void SetProfiling(bool on) { m_profiling = on; }
  bool Profiling() const { return m_profiling; }
  // The next frame draws even if it is the same as the last (after the picture was lost or for a screenshot).
  void Invalidate() { m_lastFrameHash = 0; }
  // `shadowProxy`, when given, is drawn instead of the mesh into the shadow map (fewer vertices, same
  // outline).
  std::shared_ptr<Mesh> CreateMesh(const MeshData& data, const MeshData* shadowProxy = nullptr);

  void BeginFrame(int width, int height);
  void AddCamera(const CameraView& camera);
  void SetLight(const DirectionalLight& light) { m_light = light; }
  void SetAmbient(const AmbientLight& ambient) { m_ambient = ambient; }
  // Mesh and material must outlive EndFrame; draws sharing both (and the layer) become one instanced call.
  void Draw(const Mesh& mesh, const Material& material, const glm::mat4& model,
            glm::vec4 tint = glm::vec4(1.0f), uint32_t layer = 1);
  void DrawInstanced(const Mesh& mesh, const Material& material, std::span<const glm::mat4> models,
                     uint32_t layer = 1);
  void DrawParticles(const ParticleEmitter& emitter, uint32_t layer = 1);
  SpriteBatch& Canvas() { return m_canvas; }
  // Draws the frame; false when it was the same as the last one and nothing was drawn (nothing to present).
  bool EndFrame();
  // Waits until the GPU has done everything asked of it (profiling).
  void Finish() const;
  // The caller's present time of the frame, for the pass figures.
  void NotePresent(double ms) { m_stats.passMs.present = ms; }

  const RenderStats& Stats() const { return m_stats; }
  // The last frame's colour buffer, rows top to bottom (empty headless).
  Image ReadPixels() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  bool m_gl;
  bool m_gles = false;
  bool m_profiling = false;
  uint64_t m_lastFrameHash = 0;
  RenderQuality m_quality;
  int m_width = 0, m_height = 0;
  DirectionalLight m_light;
  AmbientLight m_ambient;
  SpriteBatch m_canvas;
  RenderStats m_stats;
};

}  // namespace engine
