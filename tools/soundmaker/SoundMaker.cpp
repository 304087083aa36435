/*
 * Turns sound recipes into WAV clips. BuildAll hands each entry under "sounds" to Synthesize and
 * passes the resulting samples to WriteWav. Synthesize allocates a silent buffer, RenderNote adds
 * every note of every layer into it, and only then is the sum scaled to the recipe's volume, so
 * layer gains matter relative to one another. One noise state, seeded per recipe, runs through all
 * its layers: the same recipe repeats exactly, but reordering noise layers changes their samples.
 */
#include "tools/soundmaker/SoundMaker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>

namespace soundmaker {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Phase counts cycles, not radians, and only its fraction matters: 2.25 gives the same triangle
// value as 0.25, which is 0. An unrecognised wave name falls through to the sine. Only the "noise"
// wave advances the shared state.
double Oscillator(const std::string& wave, double phase, uint32_t& noise) {
  double p = phase - std::floor(phase);
  if (wave == "square") return p < 0.5 ? 1.0 : -1.0;
  if (wave == "saw") return 2.0 * p - 1.0;
  if (wave == "triangle") return 1.0 - 4.0 * std::abs(p - 0.5);
  if (wave == "noise") {
    // These xor-shift steps would map a zero state to zero for ever, so the state must start
    // nonzero.
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    return static_cast<double>(noise & 0xFFFF) / 32767.5 - 1.0;
  }
  return std::sin(kTwoPi * p);
}

// One note of a layer: starts at `t0`, lasts `len` seconds, sweeps f0 -> f1 exponentially.
void RenderNote(std::vector<float>& out, const nlohmann::json& layer, int rate, double t0, double len,
                double f0, double f1, uint32_t& noise) {
  std::string wave = layer.value("wave", "sine");
  double attack = std::max(1e-4, layer.value("attack", 0.005));
  double decay = std::max(1e-3, layer.value("decay", len / 3));  // time constant of the fall, in seconds
  double gain = layer.value("gain", 0.5);
  double vibRate = layer.value("vibrato_rate", 0.0), vibDepth = layer.value("vibrato_depth", 0.0);
  double phase = 0;
  // A start before zero is moved to the first sample; whatever runs past the end of the buffer is
  // cut by the loop condition.
  auto begin = static_cast<size_t>(std::max(0.0, t0) * rate);
  auto count = static_cast<size_t>(len * rate);
  double release = std::min(0.01, len / 4);
  for (size_t i = 0; i < count && begin + i < out.size(); ++i) {
    double t = static_cast<double>(i) / rate;
    double k = len > 0 ? t / len : 0;
    // The sweep multiplies by equal ratios in equal times: 200 to 800 Hz passes 400 Hz halfway.
    // Both ends must be above zero, which the caller's lower limits of 1 Hz provide.
    double f = f0 * std::pow(f1 / f0, k) * (1.0 + vibDepth * std::sin(kTwoPi * vibRate * t));
    // Summing the phase keeps the wave continuous while the pitch moves; computing it as f * t
    // would bend the pitch away from f.
    phase += f / rate;
    double env = std::min(1.0, t / attack) * std::exp(-std::max(0.0, t - attack) / decay);
    env *= std::min(1.0, (len - t) / release);  // no click at the end
    out[begin + i] += static_cast<float>(gain * env * Oscillator(wave, phase, noise));
  }
}

}  // namespace

std::vector<float> Synthesize(const nlohmann::json& recipe, int rate) {
  double length = std::clamp(recipe.value("length", 0.5), 0.01, 60.0);
  std::vector<float> out(static_cast<size_t>(length * rate), 0.0f);
  // Setting the lowest bit rules out a zero state, so seeds 4 and 5 sound alike.
  uint32_t noise = recipe.value("seed", 12345u) | 1u;
  if (recipe.contains("layers") && recipe["layers"].is_array()) {
    for (const nlohmann::json& layer : recipe["layers"]) {
      if (!layer.is_object()) continue;
      // A field of the wrong type throws before the layer's first sample is mixed, so a bad layer
      // leaves no trace and the others still play.
      try {
        double start = layer.value("start", 0.0);
        double freq = std::max(1.0, layer.value("freq", 440.0));
        double freqEnd = std::max(1.0, layer.value("freq_end", freq));
        int repeat = std::max(1, layer.value("repeat", 1));
        if (layer.contains("notes") && layer["notes"].is_array()) {
          // Semitone offsets from `freq`, one every `step` seconds; null is a rest.
          double step = std::max(0.01, layer.value("step", 0.25));
          double noteLen = layer.value("note_length", step);
          double t = start;
          for (int r = 0; r < repeat; ++r)
            for (const nlohmann::json& n : layer["notes"]) {
              if (n.is_number()) {
                double f = freq * std::pow(2.0, n.get<double>() / 12.0);
                // The end pitch is shifted with the start: with freq 440 and freq_end 880, a note
                // of 12 sweeps from 880 to 1760.
                RenderNote(out, layer, rate, t, noteLen, f, f * freqEnd / freq, noise);
              }
              // Time advances for non-numbers too, and runs on across repeats.
              t += step;
            }
        } else {
          double duration = layer.value("duration", length - start);
          double gap = layer.value("every", duration);
          for (int r = 0; r < repeat; ++r)
            RenderNote(out, layer, rate, start + r * gap, duration, freq, freqEnd, noise);
        }
      } catch (const nlohmann::json::exception& e) {
        std::cerr << "soundmaker: layer skipped: " << e.what() << "\n";
      }
    }
  }
  float peak = 0;
  for (float s : out) peak = std::max(peak, std::abs(s));
  float target = static_cast<float>(std::clamp(recipe.value("volume", 0.8), 0.0, 1.0));
  // A peak of 1.6 with volume 0.8 halves every sample; a silent clip is skipped to avoid dividing
  // by zero.
  if (peak > 0)
    for (float& s : out) s *= target / peak;
  return out;
}

bool WriteWav(const std::string& path, const std::vector<float>& samples, int rate) {
  std::ofstream f(path, std::ios::binary);
  if (!f) return false;
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  auto bytes = static_cast<uint32_t>(samples.size() * 2);
  f.write("RIFF", 4);
  // 36 is what follows this field besides the samples: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk's header.
  u32(36 + bytes);
  f.write("WAVE", 4);
  f.write("fmt ", 4);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate) * 2);
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(bytes);
  for (float s : samples) {
    auto v = static_cast<int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
    f.write(reinterpret_cast<const char*>(&v), 2);
  }
  return static_cast<bool>(f);
}

int BuildAll(const nlohmann::json& recipes, const std::string& outDir) {
  if (!recipes.is_object() || !recipes.contains("sounds") || !recipes["sounds"].is_object()) {
    std::cerr << "soundmaker: recipes need a \"sounds\" object\n";
    return -1;
  }
  int rate = recipes.value("sample_rate", 22050);
  int written = 0;
  for (const auto& [name, recipe] : recipes["sounds"].items()) {
    if (!WriteWav(outDir + "/" + name + ".wav", Synthesize(recipe, rate), rate)) {
      std::cerr << "soundmaker: cannot write " << outDir << "/" << name << ".wav\n";
      return -1;
    }
    ++written;
  }
  return written;
}

}  // namespace soundmaker
