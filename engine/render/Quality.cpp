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

std::optional<QualityTier> TierFromName(std::string_view name) {
  for (QualityTier t : {QualityTier::Low, QualityTier::Medium, QualityTier::High})
    if (name == TierName(t)) return t;
  return std::nullopt;
}

RenderQuality TierQuality(QualityTier tier) {
  switch (tier) {
    case QualityTier::Low:
      return {.renderScale = 0.6f,
              .shadowMapSize = 1024,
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

double WarmUpFrameMs(Renderer& renderer, int width, int height, int frames) {
  if (!renderer.HasGL() || frames <= 0) return 0;
  const RenderQuality kept = renderer.Quality();
  renderer.SetQuality(TierQuality(QualityTier::Medium));
  // A heap of coins on a slab filling the screen, about what the table costs.
  auto coin = renderer.CreateMesh(MeshData::Coin());
  auto slab = renderer.CreateMesh(MeshData::TableSlab());
  Material gold{.baseColor = {1.0f, 0.78f, 0.34f, 1.0f}, .metallic = 1.0f, .roughness = 0.28f};
  Material felt{.baseColor = {0.42f, 0.12f, 0.2f, 1.0f}, .roughness = 0.55f};
  std::vector<glm::mat4> coins;
  for (int i = 0; i < 300; ++i)
    coins.push_back(glm::translate(
        glm::mat4(1.0f),
        glm::vec3(static_cast<float>(i % 15) * 0.3f - 2.1f, 0.04f + static_cast<float>(i / 150) * 0.08f,
                  static_cast<float>(i / 15 % 10) * 0.35f - 1.5f)));
  CameraView camera;
  camera.fieldOfView = 55.0f;
  camera.LookAt({0, 6.2f, 8.2f}, {0, 0, 0.6f});
  double total = 0;
  for (int f = 0; f < frames + 1; ++f) {
    renderer.BeginFrame(width, height);
    renderer.AddCamera(camera);
    renderer.Draw(*slab, felt, glm::mat4(1.0f));
    // Moving a little every frame, so nothing is kept from the frame before.
    coins[0][3].y = 0.04f + 0.01f * static_cast<float>(f);
    renderer.DrawInstanced(*coin, gold, coins);
    auto t0 = std::chrono::steady_clock::now();
    renderer.EndFrame();
    renderer.Finish();
    if (f > 0)  // the first frame compiles shaders
      total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  renderer.SetQuality(kept);
  renderer.Invalidate();
  return total / frames;
}

QualityTier TierForWarmUp(double frameMs, bool softwareRenderer) {
  // Headroom for the game's own work and the canvas above the 3D passes: a 60 fps frame is 16.7 ms.
  if (frameMs <= 5.0 && !softwareRenderer) return QualityTier::High;
  if (frameMs <= 9.0) return QualityTier::Medium;
  return QualityTier::Low;
}

QualityTier ChooseTier(Renderer& renderer, int width, int height, DisplaySettings& settings,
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
  if (!tier) {
    const double ms = WarmUpFrameMs(renderer, width, height);
    const auto* name = renderer.HasGL() ? reinterpret_cast<const char*>(glGetString(GL_RENDERER)) : nullptr;
    const bool software = name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
                                   std::strstr(name, "swrast"));
    tier = TierForWarmUp(ms, software || !renderer.HasGL());
    LogInfo("[Quality] warm-up frame " + std::to_string(ms) + " ms on " + (name ? name : "no GL") + ": " +
            TierName(*tier) + " tier");
    settings.tier = TierName(*tier);
    settings.tierForced = false;
    if (!file.empty()) settings.Save(file);
  }
  renderer.SetQuality(TierQuality(*tier));
  return *tier;
}

}  // namespace engine
