// Quality tiers: what a frame may cost on this device. The tier is measured once, by a short warm-up of a
// table-like heap, and kept in the display settings; the player can force one there or with --tier.
//
//   low     3D at 60 % of the window's resolution, hard shadows, half the particles (software rasterisers)
//   medium  full resolution, one filtered shadow tap, every particle
//   high    full resolution, soft shadows from a larger map, 4x MSAA (a GPU)
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/render/Renderer.h"

namespace engine {

struct DisplaySettings;

enum class QualityTier { Low, Medium, High };

const char* TierName(QualityTier tier);
std::optional<QualityTier> TierFromName(std::string_view name);
RenderQuality TierQuality(QualityTier tier);

// The warm-up, a frame at a time so it can run while the loading screen shows: each step draws one frame of
// a coin heap at the medium tier (the caller's own frame then draws over it); after `frames` timed steps the
// tier is set on the renderer and kept in the settings (saved to `file`). Medium is set meanwhile.
class TierWarmUp {
 public:
  TierWarmUp(Renderer& renderer, DisplaySettings& settings, std::filesystem::path file, int frames = 4);
  ~TierWarmUp();
  void Step(int width, int height);
  bool Done() const { return m_finished; }
  QualityTier Tier() const { return m_tier; }

 private:
  struct Scene;
  void Finish(double frameMs);
  Renderer& m_renderer;
  DisplaySettings& m_settings;
  std::filesystem::path m_file;
  int m_frames, m_done = 0;
  double m_totalMs = 0;
  bool m_finished = false;
  QualityTier m_tier = QualityTier::Medium;
  std::unique_ptr<Scene> m_scene;
};

// The tier a warm-up frame of that cost calls for; a software rasteriser never gets high.
QualityTier TierForWarmUp(double frameMs, bool softwareRenderer);

// The tier to play at: `forced` (a name), else the one kept in the settings; set on the renderer. When
// neither names one, the warm-up that will choose it (hand it to RenderSystem::RunWarmUp).
std::unique_ptr<TierWarmUp> ChooseTier(Renderer& renderer, DisplaySettings& settings,
                                       const std::filesystem::path& file, const std::string& forced = {});
// The whole warm-up at once (benchmarks).
QualityTier MeasureTier(Renderer& renderer, int width, int height);

}  // namespace engine
