// The 2D batch for the canvas: sprites from atlases (simple, 9-slice, filled horizontal/vertical/radial),
// tinted or grey, plain rects and laid-out text, with nested clip rects. Geometry is built on the CPU (so
// headless runs and tests see it); the renderer draws it after all cameras, one draw per texture/clip run.
#pragma once

#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/Text.h"

namespace engine {

class Texture;

struct Rect {
  float x = 0;  // in pixels, origin top-left, +y down
  float y = 0;
  float w = 0;
  float h = 0;
  bool Contains(glm::vec2 p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
  Rect Intersect(const Rect& o) const;
};

struct Sprite {
  std::string name;
  std::shared_ptr<Texture> texture;
  glm::vec4 uv{0, 0, 1, 1};  // u0, v0, u1, v1 with v0 at the top
  glm::vec2 size{0};         // in pixels
  glm::vec4 border{0};       // 9-slice insets left, top, right, bottom, in pixels
};

enum class ImageType { Simple, Sliced, Filled };
enum class FillMethod { Horizontal, Vertical, Radial360 };

struct ImageStyle {
  ImageType type = ImageType::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  float fillAmount = 1.0f;    // 0..1
  bool fillClockwise = true;  // radial: clockwise from the top
  bool fillFromEnd = false;   // horizontal from the right, vertical from the top
  glm::vec4 color{1.0f};      // tint, multiplied with the texture
  bool grey = false;          // drawn in luminance only (disabled buttons, locked items)
};

struct Vertex2D {
  glm::vec2 position;  // in pixels
  glm::vec2 uv;
  uint32_t color;  // RGBA8, R in the low byte
  float mode;      // 0 colour texture, 1 grey, 2 coverage texture (glyphs), 3 solid colour (no texture read)
};

struct DrawCommand2D {
  std::shared_ptr<Texture> texture;  // null: solid colours only, drawn with any texture bound
  uint32_t firstIndex = 0;
  uint32_t indexCount = 0;
  bool clipped = false;
  Rect clip;
};

class SpriteBatch {
 public:
  SpriteBatch();
  void Begin(int width, int height);
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  void DrawSprite(const Sprite& sprite, const Rect& rect, const ImageStyle& style = {});
  void DrawRect(const Rect& rect, glm::vec4 color);
  // Shadow and outline copies (as the settings ask) go under the glyphs.
  void DrawText(Font& font, const TextLayout& layout, const Rect& rect, const TextSettings& settings);
  void DrawText(Font& font, std::string_view text, const Rect& rect, const TextSettings& settings);
  void PushClip(const Rect& rect);  // intersected with the enclosing clip
  void PopClip();
  // One textured triangle in pixels (turned sprites and other shapes the calls above do not cover).
  void Triangle(const std::shared_ptr<Texture>& tex, const Vertex2D& a, const Vertex2D& b, const Vertex2D& c);

  const std::vector<Vertex2D>& Vertices() const { return m_vertices; }
  const std::vector<uint32_t>& Indices() const { return m_indices; }
  const std::vector<DrawCommand2D>& Commands() const { return m_commands; }

 private:
  void Quad(const std::shared_ptr<Texture>& tex, glm::vec4 pos, glm::vec4 uv, uint32_t color, float mode);
  // A command for `tex`: the last one when it can take it. Solid quads (null) read no texture, so they join
  // whatever command is open, and a command of solid quads takes the next texture.
  void Reserve(const std::shared_ptr<Texture>& tex, uint32_t vertexCount, uint32_t indexCount);
  void GlyphPass(const TextLayout& layout, const Rect& rect, glm::vec2 offset, const glm::vec4* color,
                 const std::shared_ptr<Texture>& atlas);

  int m_width = 0;
  int m_height = 0;
  std::shared_ptr<Texture> m_white;
  std::vector<Vertex2D> m_vertices;
  std::vector<uint32_t> m_indices;
  std::vector<DrawCommand2D> m_commands;
  std::vector<Rect> m_clips;
};

uint32_t PackColor(glm::vec4 color);

}  // namespace engine
