// Synthesises sound clips from recipes: layers of simple oscillators (or noise) with pitch sweeps, note
// sequences and attack/decay envelopes, mixed and normalised to 16-bit mono WAV.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace soundmaker {

// Samples in -1..1 for one recipe; `rate` in Hz. Unknown or bad fields fall back to defaults.
std::vector<float> Synthesize(const nlohmann::json& recipe, int rate);
bool WriteWav(const std::string& path, const std::vector<float>& samples, int rate);
// Every sound of a recipes document into `outDir`/<name>.wav. Returns the number written, -1 on failure.
int BuildAll(const nlohmann::json& recipes, const std::string& outDir);

}  // namespace soundmaker
