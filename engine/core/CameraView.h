// A camera's view of the world with no drawing in it: pose, projection, and the maths between world points,
// screen points and rays. The renderer draws with it; taps, bots and screen markers use the same view, so a
// tap's ray goes through the very pixel that was drawn there.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>

namespace engine {

struct Ray {
  glm::vec3 origin{0.0f};
  glm::vec3 direction{0, 0, -1};  // unit length
};

struct CameraView {
  enum class Projection { Perspective, Orthographic };
  Projection projection = Projection::Perspective;
  float fieldOfView = 60.0f;      // vertical, in degrees
  float orthographicSize = 5.0f;  // half the view height, in metres
  float nearClip = 0.1f;          // in metres
  float farClip = 100.0f;
  glm::vec3 position{0, 0, 10};
  glm::quat rotation{1, 0, 0, 0};  // looks down -Z when identity
  glm::vec4 viewport{0, 0, 1, 1};  // x, y, width, height as shares of the screen, origin bottom-left
  int depth = 0;                   // lower draws first
  bool clearColor = true;
  bool clearDepth = true;
  glm::vec4 background{0.08f, 0.09f, 0.12f, 1.0f};
  uint32_t cullingMask = 0xFFFFFFFFu;  // layers this camera draws

  void LookAt(glm::vec3 eye, glm::vec3 target, glm::vec3 up = {0, 1, 0});
  glm::mat4 View() const;
  glm::mat4 ProjectionMatrix(float aspect) const;
  // A ray through a point given in screen pixels (origin top-left) of a screen of that size.
  Ray ScreenPointToRay(glm::vec2 point, glm::vec2 screen) const;
  glm::vec3 WorldToScreenPoint(glm::vec3 world, glm::vec2 screen) const;  // pixels, z = view depth
};

}  // namespace engine
