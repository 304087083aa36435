/*
 * Chooses a quality tier and turns it into render settings. ChooseTier applies a forced or stored
 * tier at once and returns null; otherwise it returns a TierWarmUp whose Step must be called until
 * it is done. Each Step times one frame of a test scene at medium quality, and the last has the
 * average classified, recorded in the settings and applied.
 */
#include "engine/render/Quality.h"

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>

#include <chrono>
#include <cstring>
#include <vector>

#include "engine/core/Log.h"
#include "engine/platform/DisplaySettings.h"

namespace engine {

const char* TierName(QualityTier tier) {
  switch (tier) {
    case QualityTier::Low:
      return "low";
    case QualityTier::High:
      return "high";
    default:
      return "medium";
  }
}

// Matches exactly against TierName, so "High" with a capital is unknown and gives nullopt.
std::optional<QualityTier> TierFromName(std::string_view name) {
  for (QualityTier t : {QualityTier::Low, QualityTier::Medium, QualityTier::High})
    if (name == TierName(t)) return t;
  return std::nullopt;
}

// Fields left out keep the defaults of RenderQuality, as meshDetail does outside the low tier.
RenderQuality TierQuality(QualityTier tier) {
  switch (tier) {
    case QualityTier::Low:
      return {.renderScale = 0.6f,
              .shadowMapSize = 512,
              .softShadows = false,
              .msaa = 0,
              .particleShare = 0.5f,
              .meshDetail = 0.67f};
    case QualityTier::High:
      return {
          .renderScale = 1.0f, .shadowMapSize = 2048, .softShadows = true, .msaa = 4, .particleShare = 1.0f};
    default:
      return {
          .renderScale = 1.0f, .shadowMapSize = 1024, .softShadows = false, .msaa = 0, .particleShare = 1.0f};
  }
}

struct TierWarmUp::Scene {
  std::shared_ptr<Mesh> coin, slab;
  Material gold{.baseColor = {1.0f, 0.78f, 0.34f, 1.0f}, .metallic = 1.0f, .roughness = 0.28f};
  Material felt{.baseColor = {0.42f, 0.12f, 0.2f, 1.0f}, .roughness = 0.55f};
  std::vector<glm::mat4> coins;
  CameraView camera;
};

TierWarmUp::TierWarmUp(Renderer& renderer, DisplaySettings& settings, std::filesystem::path file, int frames)
    : m_renderer(renderer),
      m_settings(settings),
      m_file(std::move(file)),
      m_frames(frames),
      m_scene(std::make_unique<Scene>()) {
  // A heap of coins on a slab filling the screen, about what the table costs.
  m_scene->coin = renderer.CreateMesh(MeshData::Coin());
  m_scene->slab = renderer.CreateMesh(MeshData::TableSlab());
  // Two layers of 15 by 10 coins: i = 299 is column 14, row 9, layer 1, at x 2.1, y 0.12, z 1.65.
  for (int i = 0; i < 300; ++i)
    m_scene->coins.push_back(glm::translate(
        glm::mat4(1.0f),
        glm::vec3(static_cast<float>(i % 15) * 0.3f - 2.1f, 0.04f + static_cast<float>(i / 150) * 0.08f,
                  static_cast<float>(i / 15 % 10) * 0.35f - 1.5f)));
  m_scene->camera.fieldOfView = 55.0f;
  m_scene->camera.LookAt({0, 6.2f, 8.2f}, {0, 0, 0.6f});
  renderer.SetQuality(TierQuality(QualityTier::Medium));
}

// Defaulted here, where Scene is complete, because unique_ptr needs the full type to delete it.
TierWarmUp::~TierWarmUp() = default;

void TierWarmUp::Step(int width, int height) {
  if (Done()) return;
  if (!m_renderer.HasGL()) {
    Finish(0);
    return;
  }
  // The quality in force is put back after the timed frame, so the frames drawn between steps keep
  // their own look while each measurement runs at medium.
  const RenderQuality kept = m_renderer.Quality();
  m_renderer.SetQuality(TierQuality(QualityTier::Medium));
  Scene& s = *m_scene;
  m_renderer.BeginFrame(width, height);
  m_renderer.AddCamera(s.camera);
  m_renderer.Draw(*s.slab, s.felt, glm::mat4(1.0f));
  // Moving a little every frame, so nothing is kept from the frame before.
  s.coins[0][3].y = 0.04f + 0.01f * static_cast<float>(m_done);
  m_renderer.DrawInstanced(*s.coin, s.gold, s.coins);
  // Only EndFrame and Finish are timed; the calls above that queue the scene are not.
  auto t0 = std::chrono::steady_clock::now();
  m_renderer.EndFrame();
  m_renderer.Finish();
  if (m_done++ > 0)  // the first frame compiles shaders
    m_totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  m_renderer.SetQuality(kept);
  m_renderer.Invalidate();  // the frame itself draws over the warm-up's picture
  // One more frame is drawn than is timed: with m_frames at 5, the sixth step ends it and divides
  // five timings by 5. The count must therefore be at least 1. This comes after kept is restored,
  // so the chosen tier is what stays set.
  if (m_done > m_frames) Finish(m_totalMs / m_frames);
}

void TierWarmUp::Finish(double ms) {
  const auto* name = m_renderer.HasGL() ? reinterpret_cast<const char*>(glGetString(GL_RENDERER)) : nullptr;
  const bool software =
      !name || std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") || std::strstr(name, "swrast");
  // Without GL the time is 0 and the missing name counts as software, which rules out high and
  // gives medium.
  m_tier = TierForWarmUp(ms, software);
  m_finished = true;
  LogInfo("[Quality] warm-up frame " + std::to_string(ms) + " ms on " + (name ? name : "no GL") + ": " +
          TierName(m_tier) + " tier");
  // With the name stored, a later ChooseTier on these settings takes it without measuring again.
  m_settings.tier = TierName(m_tier);
  m_settings.tierForced = false;
  if (!m_file.empty()) m_settings.Save(m_file);
  m_renderer.SetQuality(TierQuality(m_tier));
}

// Both limits are inclusive: 5.0 ms is high on hardware but medium in software, and 9.1 ms is low
// on either.
QualityTier TierForWarmUp(double frameMs, bool softwareRenderer) {
  // Headroom for the game's own work and the canvas above the 3D passes: a 60 fps frame is 16.7 ms.
  if (frameMs <= 5.0 && !softwareRenderer) return QualityTier::High;
  if (frameMs <= 9.0) return QualityTier::Medium;
  return QualityTier::Low;
}

// A forced name wins over the stored one and is not written to the settings. An unknown forced
// name falls back to the stored tier, and only when that fails too is a warm-up created.
std::unique_ptr<TierWarmUp> ChooseTier(Renderer& renderer, DisplaySettings& settings,
                                       const std::filesystem::path& file, const std::string& forced) {
  std::optional<QualityTier> tier;
  if (!forced.empty()) {
    tier = TierFromName(forced);
    if (!tier) LogWarning("[Quality] unknown tier \"" + forced + "\" (low, medium, high); choosing one");
  }
  if (!tier && !settings.tier.empty()) {
    tier = TierFromName(settings.tier);
    if (!tier)
      LogWarning("[Quality] unknown tier \"" + settings.tier + "\" in the settings; measuring again");
  }
  if (tier) {
    renderer.SetQuality(TierQuality(*tier));
    return nullptr;
  }
  return std::make_unique<TierWarmUp>(renderer, settings, file);
}

QualityTier MeasureTier(Renderer& renderer, int width, int height) {
  // Throwaway settings and an empty path keep the result from being saved, yet the renderer is
  // left at the measured tier.
  DisplaySettings none;
  TierWarmUp warmUp(renderer, none, {});
  while (!warmUp.Done()) warmUp.Step(width, height);
  return warmUp.Tier();
}

}  // namespace engine
