// Quality tiers: what a frame may cost on this device. The tier is measured once, by a short warm-up of a
// table-like heap, and kept in the display settings; the player can force one there or with --tier.
//
//   low     3D at 60 % of the window's resolution, hard shadows, half the particles (software rasterisers)
//   medium  full resolution, one filtered shadow tap, every particle
//   high    full resolution, soft shadows from a larger map, 4x MSAA (a GPU)
#pragma once

#include <filesystem>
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

// Mean milliseconds of a warm-up frame at the medium tier at width x height (0 headless).
double WarmUpFrameMs(Renderer& renderer, int width, int height, int frames = 4);
// The tier a warm-up of that cost calls for; a software rasteriser never gets high.
QualityTier TierForWarmUp(double frameMs, bool softwareRenderer);

// The tier to play at: `forced` (a name), else the one kept in the settings, else measured now and kept (the
// settings saved to `file`). Sets it on the renderer.
QualityTier ChooseTier(Renderer& renderer, int width, int height, DisplaySettings& settings,
                       const std::filesystem::path& file, const std::string& forced = {});

}  // namespace engine
