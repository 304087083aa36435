/*
 * Turns the live scene components into one submitted frame. Components fill their fields from JSON
 * in Load and enter a per-type list while enabled; at the end of each frame Render walks those
 * lists and hands light, cameras, meshes and particles to the Renderer. Registered scene and
 * canvas passes then add their own drawing before EndFrame, and the window swaps only if something
 * was drawn. Meshes and materials come from caches, so equal objects share one pointer and the
 * Renderer can draw them as instances.
 */
#include "engine/render/SceneRender.h"

#include <glm/gtc/constants.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/platform/Window.h"
#include "engine/render/Image.h"
#include "engine/render/Quality.h"

namespace engine {

namespace {

// Live components of each kind, in the order they became live.
template <class T>
std::vector<T*>& Live() {
  // One list per T, shared by the whole program. The pointers are not owned, so a component must
  // leave the list before it is destroyed.
  static std::vector<T*> list;
  return list;
}
template <class T>
void AddLive(T* t) {
  auto& l = Live<T>();
  // A component enabled twice is listed once; a second entry would submit it twice per frame.
  if (std::find(l.begin(), l.end(), t) == l.end()) l.push_back(t);
}
template <class T>
void RemoveLive(T* t) {
  auto& l = Live<T>();
  // Keeps the order of the rest, which decides the light used and ties in Camera::Main. An absent
  // pointer changes nothing.
  l.erase(std::remove(l.begin(), l.end(), t), l.end());
}

// The system built last. Destroying it leaves null; an earlier system does not come back.
RenderSystem* g_current = nullptr;

// Falls back per element as well as for the whole value: [0.2, "x", 0.4] with a fallback of four
// ones gives (0.2, 1, 0.4, 1). Elements past N are ignored.
template <int N>
glm::vec<N, float> ReadVec(const nlohmann::json& j, const char* key, glm::vec<N, float> fallback) {
  if (!j.contains(key) || !j[key].is_array()) return fallback;
  const nlohmann::json& a = j[key];
  glm::vec<N, float> v = fallback;
  for (int i = 0; i < N && i < static_cast<int>(a.size()); ++i)
    if (a[static_cast<size_t>(i)].is_number()) v[i] = a[static_cast<size_t>(i)].get<float>();
  return v;
}

float ReadFloat(const nlohmann::json& j, const char* key, float fallback) {
  return j.contains(key) && j[key].is_number() ? j[key].get<float>() : fallback;
}
bool ReadBool(const nlohmann::json& j, const char* key, bool fallback) {
  return j.contains(key) && j[key].is_boolean() ? j[key].get<bool>() : fallback;
}

// The clamp keeps the shift defined, since shifting a 32-bit value by 32 or more is not. Layers
// above 31 share the top bit, negative ones count as layer 0.
uint32_t LayerBit(const GameObject& go) {
  return 1u << std::clamp(go.Layer(), 0, 31);
}

}  // namespace

// The table is built on the first call and never changes, so the returned pointers stay valid and
// can serve as keys, as in WorldBounds. An unknown name gives null.
const MeshData* BuiltinMeshData(const std::string& name) {
  static const std::map<std::string, MeshData> meshes = {
      {"coin", MeshData::Coin()},     {"bill", MeshData::Bill()},         {"box", MeshData::Box()},
      {"gem", MeshData::Gem()},       {"token", MeshData::Token()},       {"table", MeshData::TableSlab()},
      {"sphere", MeshData::Sphere()}, {"cylinder", MeshData::Cylinder()},
  };
  auto it = meshes.find(name);
  return it == meshes.end() ? nullptr : &it->second;
}

// Caches by the JSON text. Object keys are dumped sorted, so their order does not matter, but 1
// and 1.0 give different texts and thus two materials. The cache keeps each material for the
// program's life, and changing one changes it for every mesh that shares it.
std::shared_ptr<Material> SharedMaterial(const nlohmann::json& d) {
  static std::map<std::string, std::shared_ptr<Material>> cache;
  std::string key = d.dump();
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  auto m = std::make_shared<Material>();
  // Anything but an object yields the default material, cached under its own text.
  if (d.is_object()) {
    glm::vec4 base = ReadVec<4>(d, "baseColor", m->baseColor);
    if (d.contains("baseColor") && d["baseColor"].is_array() && d["baseColor"].size() == 3) base.a = 1;
    m->baseColor = base;
    m->metallic = std::clamp(ReadFloat(d, "metallic", m->metallic), 0.0f, 1.0f);
    m->roughness = std::clamp(ReadFloat(d, "roughness", m->roughness), 0.0f, 1.0f);
    m->emissive = ReadVec<3>(d, "emissive", m->emissive);
    m->castShadows = ReadBool(d, "castShadows", m->castShadows);
    m->relief = std::clamp(ReadFloat(d, "relief", m->relief), 0.0f, 2.0f);
  }
  cache.emplace(key, m);
  return m;
}

// World-space box around the transformed local box. It works before Render has assigned a mesh by
// using the built-in data, and returns a default Bounds when there is neither.
Bounds MeshRenderer::WorldBounds() const {
  glm::vec3 lo, hi;
  if (mesh) {
    lo = mesh->BoundsMin();
    hi = mesh->BoundsMax();
  } else if (const MeshData* data = BuiltinMeshData(meshName)) {
    // Bounds are taken once per built-in shape, as its data never changes.
    static std::map<const MeshData*, std::pair<glm::vec3, glm::vec3>> cached;
    auto it = cached.find(data);
    if (it == cached.end()) it = cached.emplace(data, std::pair{data->BoundsMin(), data->BoundsMax()}).first;
    lo = it->second.first;
    hi = it->second.second;
  } else {
    return {};
  }
  const glm::mat4& m = transform().LocalToWorld();
  // Starts inside out, so the first corner replaces both ends.
  Bounds b{glm::vec3(1e30f), glm::vec3(-1e30f)};
  for (int i = 0; i < 8; ++i) {
    // Each bit of i picks low or high on one axis: i = 5 (binary 101) is high x, low y, high z.
    // All eight are needed because rotation can make any corner the extreme one; a box from -1 to
    // 1 turned 45 degrees about y reaches about 1.41 in x.
    glm::vec3 corner((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
    glm::vec3 w = glm::vec3(m * glm::vec4(corner, 1.0f));
    b.min = glm::min(b.min, w);
    b.max = glm::max(b.max, w);
  }
  return b;
}

void MeshRenderer::Load(const nlohmann::json& p, const LoadContext& context) {
  if (p.contains("mesh") && p["mesh"].is_string()) {
    meshName = p["mesh"].get<std::string>();
    if (!BuiltinMeshData(meshName))
      LogError("[MeshRenderer] unknown mesh \"" + meshName + "\" in " + context.Source());
  }
  // Without this key the material pointer is left alone; if it is null, Render uses the default
  // material.
  if (p.contains("material")) material = SharedMaterial(p["material"]);
  tint = ReadVec<4>(p, "tint", tint);
}

void MeshRenderer::OnEnable() {
  AddLive(this);
}
void MeshRenderer::OnDisable() {
  RemoveLive(this);
}

// The first live camera tagged MainCamera wins, whatever its depth. Otherwise the lowest depth
// does, and on a tie the one enabled earlier: depths 2, 0, 0 give the second. Null when no camera
// is live.
Camera* Camera::Main() {
  Camera* best = nullptr;
  for (Camera* c : Live<Camera>()) {
    if (c->gameObject().CompareTag("MainCamera")) return c;
    if (!best || c->depth < best->depth) best = c;
  }
  return best;
}

void Camera::SyncFromTransform() {
  position = transform().Position();
  // The view looks down its local -z; turned half a turn it looks along the object's +z.
  rotation = transform().Rotation() * glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0));
}

Ray Camera::ScreenPointToRay(glm::vec2 point) const {
  RenderSystem* rs = RenderSystem::Current();
  // Without a render system a 720 by 1280 screen is assumed, so picking still gives a ray.
  return CameraView::ScreenPointToRay(point, rs ? rs->ScreenSize() : glm::vec2(720, 1280));
}

void Camera::Load(const nlohmann::json& p, const LoadContext&) {
  fieldOfView = ReadFloat(p, "fieldOfView", fieldOfView);
  if (ReadBool(p, "orthographic", false)) projection = Projection::Orthographic;
  orthographicSize = ReadFloat(p, "orthographicSize", orthographicSize);
  nearClip = ReadFloat(p, "near", nearClip);
  farClip = ReadFloat(p, "far", farClip);
  depth = static_cast<int>(ReadFloat(p, "depth", static_cast<float>(depth)));
  viewport = ReadVec<4>(p, "viewport", viewport);
  background = ReadVec<4>(p, "background", background);
  clearColor = ReadBool(p, "clearColor", clearColor);
  clearDepth = ReadBool(p, "clearDepth", clearDepth);
  if (p.contains("layers") && p["layers"].is_array()) {
    // A given list replaces the mask instead of adding to it: layers 1 and 3 give binary 1010, and
    // an empty list leaves no bit set.
    cullingMask = 0;
    for (const nlohmann::json& l : p["layers"])
      if (l.is_string())
        cullingMask |= 1u << std::clamp(GameObject::LayerFromName(l.get<std::string>()), 0, 31);
  }
}

void Camera::OnEnable() {
  AddLive(this);
}
void Camera::OnDisable() {
  RemoveLive(this);
}

// The direction is not read here, because Render takes it from the transform's forward axis.
void Light::Load(const nlohmann::json& p, const LoadContext&) {
  directional.color = ReadVec<3>(p, "color", directional.color);
  directional.intensity = ReadFloat(p, "intensity", directional.intensity);
  directional.shadows = ReadBool(p, "shadows", directional.shadows);
  directional.shadowCenter = ReadVec<3>(p, "shadowCenter", directional.shadowCenter);
  directional.shadowExtent = ReadFloat(p, "shadowExtent", directional.shadowExtent);
  ambient.sky = ReadVec<3>(p, "sky", ambient.sky);
  ambient.ground = ReadVec<3>(p, "ground", ambient.ground);
  ambient.intensity = ReadFloat(p, "ambientIntensity", ambient.intensity);
  ambient.reflections = ReadFloat(p, "reflections", ambient.reflections);
}

void Light::OnEnable() {
  AddLive(this);
}
void Light::OnDisable() {
  RemoveLive(this);
}

void ParticleSystem::Play() {
  // Set before the burst, which would otherwise use the position of the last Update.
  emitter.position = transform().Position();
  emitter.Burst(burstCount);
  emitter.emitting = emitter.settings.emissionRate > 0;
}

void ParticleSystem::Stop() {
  // Only ends continuous emission; Update keeps advancing the emitter.
  emitter.emitting = false;
}

void ParticleSystem::Emit(int count) {
  emitter.position = transform().Position();
  emitter.Burst(count);
}

void ParticleSystem::Load(const nlohmann::json& p, const LoadContext&) {
  ParticleSettings& s = emitter.settings;
  playOnAwake = ReadBool(p, "playOnAwake", playOnAwake);
  burstCount = static_cast<int>(ReadFloat(p, "burst", static_cast<float>(burstCount)));
  s.maxParticles = std::clamp(
      static_cast<int>(ReadFloat(p, "maxParticles", static_cast<float>(s.maxParticles))), 0, 100000);
  s.lifetime = ReadFloat(p, "lifetime", s.lifetime);
  s.speed = ReadFloat(p, "speed", s.speed);
  s.spread = ReadFloat(p, "spread", s.spread);
  s.gravity = ReadVec<3>(p, "gravity", s.gravity);
  s.startSize = ReadFloat(p, "startSize", s.startSize);
  s.endSize = ReadFloat(p, "endSize", s.endSize);
  s.startColor = ReadVec<4>(p, "startColor", s.startColor);
  s.endColor = ReadVec<4>(p, "endColor", s.endColor);
  s.emissionRate = ReadFloat(p, "emissionRate", s.emissionRate);
  s.emitterRadius = ReadFloat(p, "radius", s.emitterRadius);
}

void ParticleSystem::Start() {
  if (playOnAwake) Play();
}

void ParticleSystem::Update(float dt) {
  // Moved before the step so emission follows a moving object.
  emitter.position = transform().Position();
  emitter.Update(dt);
}

void ParticleSystem::OnEnable() {
  AddLive(this);
}
void ParticleSystem::OnDisable() {
  RemoveLive(this);
}

void RegisterRenderComponents() {
  ComponentRegistry::Register<MeshRenderer>("MeshRenderer");
  ComponentRegistry::Register<Camera>("Camera");
  ComponentRegistry::Register<Light>("Light");
  ComponentRegistry::Register<ParticleSystem>("ParticleSystem");
}

RenderSystem::RenderSystem(Engine& engine, Renderer& renderer, Window* window, int width, int height)
    : m_engine(engine), m_renderer(renderer), m_window(window), m_width(width), m_height(height) {
  RegisterRenderComponents();
  m_defaultMaterial.baseColor = {0.7f, 0.7f, 0.7f, 1.0f};
  // The callback captures this, so the destructor must remove it before the object goes away.
  m_system = engine.AddSystem(
      SystemPhase::EndOfFrame, [this](float) { Render(); }, 100);
  g_current = this;
}

RenderSystem::~RenderSystem() {
  m_engine.RemoveSystem(m_system);
  // A newer system may have taken over and must stay current.
  if (g_current == this) g_current = nullptr;
}

RenderSystem* RenderSystem::Current() {
  return g_current;
}

// Asked anew each frame, so a resized window takes effect on the next Render. The constructor's
// size serves only without a GL window.
glm::vec2 RenderSystem::ScreenSize() const {
  if (m_window && m_window->HasGL()) return {m_window->Width(), m_window->Height()};
  return {m_width, m_height};
}

// The returned id is the handle for RemoveScenePass. A pass must not remove itself while running,
// since Render is iterating over the container.
int RenderSystem::AddScenePass(std::function<void(Renderer&)> pass) {
  m_scenePasses.emplace(m_nextScenePass, std::move(pass));
  return m_nextScenePass++;
}

void RenderSystem::RemoveScenePass(int id) {
  m_scenePasses.erase(id);
}

// Canvas passes have no handle and stay until the system is destroyed, so whatever they capture
// must live as long.
void RenderSystem::AddCanvasPass(std::function<void(SpriteBatch&, int, int)> pass) {
  m_canvasPasses.push_back(std::move(pass));
}

// Holds one request: a second path set before the next Render replaces the first.
void RenderSystem::RequestScreenshot(std::string path) {
  m_screenshot = std::move(path);
}

std::shared_ptr<Mesh> RenderSystem::BuiltinMesh(const std::string& name) {
  // Coins are most of the vertices of a frame: a lower tier draws them with fewer segments.
  const int coinSegments =
      std::clamp(static_cast<int>(std::lround(24 * m_renderer.Quality().meshDetail)), 8, 24);
  // The segment count is part of a coin's key, so each detail level has its own mesh: detail 0.5
  // gives "coin/12", while 0.2 rounds to 5 and is raised to 8.
  const std::string key = name == "coin" ? name + "/" + std::to_string(coinSegments) : name;
  auto it = m_meshes.find(key);
  if (it != m_meshes.end()) return it->second;
  const MeshData* data = BuiltinMeshData(name);
  std::shared_ptr<Mesh> mesh;
  if (data) {
    static const MeshData coinShadow = MeshData::Cylinder(0.25f, 0.08f, 10);
    if (name == "coin" && coinSegments != 24)
      mesh = m_renderer.CreateMesh(MeshData::Coin(0.25f, 0.08f, coinSegments), &coinShadow);
    else
      mesh = m_renderer.CreateMesh(*data, name == "coin" ? &coinShadow : nullptr);
  }
  // Null is stored for unknown names too, so later calls end at the lookup.
  m_meshes[key] = mesh;
  return mesh;
}

void RenderSystem::RunWarmUp(std::unique_ptr<TierWarmUp> warmUp) {
  m_warmUp = std::move(warmUp);
}

void RenderSystem::Render() {
  // The frames of the quit path after the display took the window away draw nothing.
  if (m_window && m_window->DisplayRefused()) return;
  glm::vec2 size = ScreenSize();
  int w = static_cast<int>(size.x), h = static_cast<int>(size.y);
  // Spread over the loading screen, after its first frames, so the start does not wait for it.
  if (m_warmUp && ++m_warmUpFrames > 10 && m_warmUpFrames % 4 == 0) {
    // The counter must pass 10 and be a multiple of 4, so steps fall on frames 12, 16, 20 and so
    // on.
    m_warmUp->Step(w, h);
    if (m_warmUp->Done()) m_warmUp.reset();
  }
  m_renderer.BeginFrame(w, h);
  if (!Live<Light>().empty()) {
    // Only the light enabled first counts. Its settings are copied, so the direction from the
    // transform does not overwrite the component's own field.
    Light& light = *Live<Light>().front();
    DirectionalLight d = light.directional;
    d.direction = light.transform().Forward();
    m_renderer.SetLight(d);
    m_renderer.SetAmbient(light.ambient);
  }
  for (Camera* cam : Live<Camera>()) {
    // Must come before AddCamera, which takes the pose written here.
    cam->SyncFromTransform();
    m_renderer.AddCamera(*cam);
  }
  for (MeshRenderer* mr : Live<MeshRenderer>()) {
    if (!mr->meshName.empty() && (!mr->mesh || mr->meshDetail != m_renderer.Quality().meshDetail)) {
      // Fetched on first use and again when the quality's mesh detail changes. A mesh assigned
      // without a name is left alone.
      mr->mesh = BuiltinMesh(mr->meshName);
      mr->meshDetail = m_renderer.Quality().meshDetail;
    }
    if (!mr->mesh) continue;
    const Material& mat = mr->material ? *mr->material : m_defaultMaterial;
    m_renderer.Draw(*mr->mesh, mat, mr->transform().LocalToWorld(), mr->tint, LayerBit(mr->gameObject()));
  }
  for (ParticleSystem* ps : Live<ParticleSystem>())
    m_renderer.DrawParticles(ps->emitter, LayerBit(ps->gameObject()));
  for (auto& [id, pass] : m_scenePasses) pass(m_renderer);
  for (auto& pass : m_canvasPasses) pass(m_renderer.Canvas(), w, h);
  // The picture is read back from this frame's buffer, or the window lost the one it showed.
  if (!m_screenshot.empty() || (m_window && m_window->TakeExposed())) m_renderer.Invalidate();
  const bool drawn = m_renderer.EndFrame();
  // Read before SwapBuffers, after which the back buffer's content is undefined.
  if (!m_screenshot.empty()) {
    if (!m_renderer.HasGL())
      LogWarning("[RenderSystem] no GL, no screenshot for " + m_screenshot);
    else if (m_renderer.ReadPixels().SavePng(m_screenshot))
      LogInfo("[RenderSystem] screenshot written to " + m_screenshot);
    // Dropped after one try, also without GL; otherwise every later frame would be forced to
    // redraw.
    m_screenshot.clear();
  }
  if (!m_window || !m_window->HasGL()) return;
  if (!drawn) {
    // A still screen: the last picture stays up and nothing is presented.
    m_window->IdleFrame();
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  m_window->SwapBuffers();
  if (m_renderer.Profiling()) {
    // A swap can return before the GPU is done, so the wait makes the measured time include the
    // remaining work.
    m_renderer.Finish();
    m_renderer.NotePresent(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
}

}  // namespace engine
