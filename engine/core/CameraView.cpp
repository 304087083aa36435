/*
 * Builds the view and projection matrices from the camera's fields and uses their product in both
 * directions: world points go out to pixels, and pixels come back as rays. Both directions place
 * the viewport on the screen with the same sums, which must stay alike or a ray misses the point
 * that was projected.
 */
#include "engine/core/CameraView.h"

#include <glm/gtc/matrix_transform.hpp>

namespace engine {

void CameraView::LookAt(glm::vec3 eye, glm::vec3 target, glm::vec3 up) {
  position = eye;
  rotation = glm::quatLookAt(glm::normalize(target - eye), up);
}

glm::mat4 CameraView::View() const {
  // The conjugate undoes the rotation only while the quaternion has unit length.
  return glm::mat4_cast(glm::conjugate(rotation)) * glm::translate(glm::mat4(1.0f), -position);
}

glm::mat4 CameraView::ProjectionMatrix(float aspect) const {
  if (projection == Projection::Orthographic) {
    float h = orthographicSize, w = h * aspect;
    return glm::ortho(-w, w, -h, h, nearClip, farClip);
  }
  return glm::perspective(glm::radians(fieldOfView), aspect, nearClip, farClip);
}

Ray CameraView::ScreenPointToRay(glm::vec2 point, glm::vec2 screen) const {
  // Viewport y counts from the bottom, pixels from the top: y 0 and height 0.5 on 1280 rows start
  // at row 640.
  glm::vec2 vpMin(viewport.x * screen.x, (1.0f - viewport.y - viewport.w) * screen.y);
  glm::vec2 vpSize(viewport.z * screen.x, viewport.w * screen.y);
  glm::vec2 ndc = (point - vpMin) / vpSize * 2.0f - 1.0f;
  ndc.y = -ndc.y;
  glm::mat4 inv = glm::inverse(ProjectionMatrix(vpSize.x / vpSize.y) * View());
  glm::vec4 nearP = inv * glm::vec4(ndc, -1, 1), farP = inv * glm::vec4(ndc, 1, 1);
  glm::vec3 a = glm::vec3(nearP) / nearP.w, b = glm::vec3(farP) / farP.w;
  return {a, glm::normalize(b - a)};
}

glm::vec3 CameraView::WorldToScreenPoint(glm::vec3 world, glm::vec2 screen) const {
  glm::vec2 vpMin(viewport.x * screen.x, (1.0f - viewport.y - viewport.w) * screen.y);
  glm::vec2 vpSize(viewport.z * screen.x, viewport.w * screen.y);
  glm::vec4 view = View() * glm::vec4(world, 1);
  glm::vec4 clip = ProjectionMatrix(vpSize.x / vpSize.y) * view;
  glm::vec2 ndc = glm::vec2(clip) / clip.w;
  return {vpMin.x + (ndc.x * 0.5f + 0.5f) * vpSize.x, vpMin.y + (0.5f - ndc.y * 0.5f) * vpSize.y, -view.z};
}

}  // namespace engine
