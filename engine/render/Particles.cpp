/*
 * Simulates particles on the CPU. Update ages, moves and removes the living ones, then emits new
 * ones at a steady rate, while Burst adds a batch at once. Both go through Spawn, which enforces
 * the cap and draws on one random state, so results depend on the seed and the sequence of calls.
 */
#include "engine/render/Particles.h"

#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <cmath>

namespace engine {

// A zero state would stay zero through every xorshift step, so seed 0 becomes 1.
ParticleEmitter::ParticleEmitter(ParticleSettings s, uint32_t seed) : settings(s), m_state(seed ? seed : 1) {}

float ParticleEmitter::Random() {
  m_state ^= m_state << 13;
  m_state ^= m_state >> 17;
  m_state ^= m_state << 5;
  return static_cast<float>(m_state & 0xFFFFFF) / static_cast<float>(0x1000000);
}

void ParticleEmitter::Spawn() {
  if (static_cast<int>(m_particles.size()) >= settings.maxParticles) return;
  glm::vec3 axis =
      glm::length(settings.direction) > 0 ? glm::normalize(settings.direction) : glm::vec3(0, 1, 0);
  // An axis close to vertical takes X as helper, since a cross product with a parallel vector has
  // no length to normalise.
  glm::vec3 helper = std::abs(axis.y) < 0.99f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
  glm::vec3 u = glm::normalize(glm::cross(axis, helper)), v = glm::cross(axis, u);
  // Uniform over the spherical cap of the cone.
  float cosMax = std::cos(std::clamp(settings.spread, 0.0f, glm::pi<float>()));
  float z = 1.0f - Random() * (1.0f - cosMax), phi = Random() * glm::two_pi<float>();
  float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
  glm::vec3 dir = axis * z + u * (r * std::cos(phi)) + v * (r * std::sin(phi));
  float speed = settings.speed * (1.0f + settings.speedJitter * (Random() * 2 - 1));
  float life = std::max(0.05f, settings.lifetime * (1.0f + settings.lifetimeJitter * (Random() * 2 - 1)));
  glm::vec3 offset(Random() * 2 - 1, Random() * 2 - 1, Random() * 2 - 1);
  m_particles.push_back({position + offset * settings.emitterRadius, dir * speed, 0.0f, life});
}

void ParticleEmitter::Burst(int count) {
  for (int i = 0; i < count; ++i) Spawn();
}

void ParticleEmitter::Update(float dt) {
  if (dt <= 0) return;
  float damp = std::max(0.0f, 1.0f - settings.drag * dt);
  for (Particle& p : m_particles) {
    p.age += dt;
    p.velocity = (p.velocity + settings.gravity * dt) * damp;
    p.position += p.velocity * dt;
  }
  // Expired particles go first, so their places under the cap are free for this step's emission.
  std::erase_if(m_particles, [](const Particle& p) { return p.age >= p.life; });
  if (emitting && settings.emissionRate > 0) {
    // Fractions carry over: 30 a second at dt 1/60 adds 0.5, giving one particle every second
    // call. Debt is paid even when Spawn refuses at the cap, so no backlog builds up.
    m_emitDebt += settings.emissionRate * dt;
    while (m_emitDebt >= 1.0f) {
      Spawn();
      m_emitDebt -= 1.0f;
    }
  }
}

glm::vec4 ParticleEmitter::ColorOf(const Particle& p) const {
  return glm::mix(settings.startColor, settings.endColor, std::clamp(p.age / p.life, 0.0f, 1.0f));
}

float ParticleEmitter::SizeOf(const Particle& p) const {
  return glm::mix(settings.startSize, settings.endSize, std::clamp(p.age / p.life, 0.0f, 1.0f));
}

}  // namespace engine
