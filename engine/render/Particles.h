// CPU particle emitters (coin sparkles, door and banner bursts), drawn by the renderer as camera-facing
// additive sprites. Deterministic for a given seed.
#pragma once

#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

namespace engine {

struct ParticleSettings {
  int maxParticles = 256;
  float lifetime = 0.8f;           // in seconds
  float lifetimeJitter = 0.3f;     // share of the lifetime, random either way
  float speed = 2.0f;              // in metres per second
  float speedJitter = 0.5f;        // share of the speed
  glm::vec3 direction{0, 1, 0};    // centre of the emission cone
  float spread = 0.6f;             // cone half angle, in radians (pi: every direction)
  glm::vec3 gravity{0, -4.0f, 0};  // in metres per second squared
  float drag = 1.0f;               // velocity lost per second, as a share
  float startSize = 0.12f;         // in metres
  float endSize = 0.0f;
  glm::vec4 startColor{1.0f, 0.9f, 0.5f, 1.0f};
  glm::vec4 endColor{1.0f, 0.6f, 0.1f, 0.0f};
  float emissionRate = 0.0f;   // particles per second while emitting; bursts come on top
  float emitterRadius = 0.0f;  // in metres, spawn points spread in a sphere
};

struct Particle {
  glm::vec3 position;
  glm::vec3 velocity;
  float age;
  float life;
};

class ParticleEmitter {
 public:
  explicit ParticleEmitter(ParticleSettings settings = {}, uint32_t seed = 1);

  ParticleSettings settings;
  glm::vec3 position{0.0f};
  bool emitting = false;  // continuous emission at settings.emissionRate

  void Burst(int count);
  void Update(float dt);  // in seconds
  void Clear() { m_particles.clear(); }
  const std::vector<Particle>& Particles() const { return m_particles; }
  size_t AliveCount() const { return m_particles.size(); }
  // Colour and size of a particle now, for drawing.
  glm::vec4 ColorOf(const Particle& p) const;
  float SizeOf(const Particle& p) const;

 private:
  void Spawn();
  float Random();  // 0..1

  std::vector<Particle> m_particles;
  uint32_t m_state;
  float m_emitDebt = 0;
};

}  // namespace engine
