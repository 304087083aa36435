/*
 * Turns rects, sprites and laid-out text into one shared vertex list, one index list and a list of
 * draw commands. DrawRect, DrawSprite and DrawText reduce their shape to quads or triangles; Quad
 * and Triangle first call Reserve, which extends or opens a command, then append geometry and add
 * to that command's index count. Commands keep call order. Begin must start each frame, since it
 * empties the lists and the clip stack; a clip acts only on what is drawn while it is pushed.
 */
#include "engine/render/SpriteBatch.h"

#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <cmath>

#include "engine/render/Image.h"

namespace engine {

Rect Rect::Intersect(const Rect& o) const {
  float x0 = std::max(x, o.x), y0 = std::max(y, o.y);
  float x1 = std::min(x + w, o.x + o.w), y1 = std::min(y + h, o.y + o.h);
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

uint32_t PackColor(glm::vec4 c) {
  auto b = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return b(c.r) | (b(c.g) << 8) | (b(c.b) << 16) | (b(c.a) << 24);
}

SpriteBatch::SpriteBatch() {
  Image white;
  white.width = white.height = 1;
  white.pixels = {255, 255, 255, 255};
  m_white = std::make_shared<Texture>(std::move(white), false);
}

void SpriteBatch::Begin(int width, int height) {
  m_width = width;
  m_height = height;
  m_vertices.clear();
  m_indices.clear();
  m_commands.clear();
  m_clips.clear();
}

void SpriteBatch::PushClip(const Rect& rect) {
  // Each entry is already cut down by those below it, so the last one alone is the effective clip
  // and popping it brings back the outer one.
  m_clips.push_back(m_clips.empty() ? rect : m_clips.back().Intersect(rect));
}

void SpriteBatch::PopClip() {
  if (!m_clips.empty()) m_clips.pop_back();
}

void SpriteBatch::Reserve(const std::shared_ptr<Texture>& tex, uint32_t, uint32_t) {
  bool clipped = !m_clips.empty();
  Rect clip = clipped ? m_clips.back() : Rect{};
  if (!m_commands.empty()) {
    DrawCommand2D& last = m_commands.back();
    bool sameClip = last.clipped == clipped && (!clipped || (last.clip.x == clip.x && last.clip.y == clip.y &&
                                                             last.clip.w == clip.w && last.clip.h == clip.h));
    if (sameClip && (!tex || last.texture == tex)) return;
    // Two DrawRect calls and then a sprite under the same clip end up in one command: the rects
    // open it with no texture and the sprite fills that in here. The earlier quads are unaffected,
    // as mode 3 reads no texture.
    if (sameClip && !last.texture) {
      last.texture = tex;
      return;
    }
  }
  DrawCommand2D cmd;
  cmd.texture = tex;
  cmd.firstIndex = static_cast<uint32_t>(m_indices.size());
  cmd.clipped = clipped;
  cmd.clip = clip;
  m_commands.push_back(std::move(cmd));
}

void SpriteBatch::Triangle(const std::shared_ptr<Texture>& tex, const Vertex2D& a, const Vertex2D& b,
                           const Vertex2D& c) {
  Reserve(tex, 3, 3);
  auto base = static_cast<uint32_t>(m_vertices.size());
  m_vertices.insert(m_vertices.end(), {a, b, c});
  m_indices.insert(m_indices.end(), {base, base + 1, base + 2});
  m_commands.back().indexCount += 3;
}

void SpriteBatch::Quad(const std::shared_ptr<Texture>& tex, glm::vec4 p, glm::vec4 uv, uint32_t color,
                       float mode) {
  // Empty quads are dropped before Reserve, so they never open a command. DrawSprite leans on this
  // for zero fills and for 9-slice cells without area.
  if (p.z <= p.x || p.w <= p.y) return;
  Reserve(tex, 4, 6);
  auto base = static_cast<uint32_t>(m_vertices.size());
  m_vertices.push_back({{p.x, p.y}, {uv.x, uv.y}, color, mode});
  m_vertices.push_back({{p.z, p.y}, {uv.z, uv.y}, color, mode});
  m_vertices.push_back({{p.z, p.w}, {uv.z, uv.w}, color, mode});
  m_vertices.push_back({{p.x, p.w}, {uv.x, uv.w}, color, mode});
  m_indices.insert(m_indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  m_commands.back().indexCount += 6;
}

void SpriteBatch::DrawRect(const Rect& r, glm::vec4 color) {
  Quad(nullptr, {r.x, r.y, r.x + r.w, r.y + r.h}, {0, 0, 1, 1}, PackColor(color), 3);
}

void SpriteBatch::DrawSprite(const Sprite& sprite, const Rect& r, const ImageStyle& style) {
  const std::shared_ptr<Texture>& tex = sprite.texture ? sprite.texture : m_white;
  uint32_t color = PackColor(style.color);
  float mode = style.grey ? 1.0f : 0.0f;
  glm::vec4 uv = sprite.uv;
  float x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
  float amount = std::clamp(style.fillAmount, 0.0f, 1.0f);

  if (style.type == ImageType::Sliced && sprite.size.x > 0 && sprite.size.y > 0) {
    glm::vec4 b = sprite.border;
    float sx = (b.x + b.z) > r.w ? r.w / (b.x + b.z) : 1.0f;  // a rect smaller than the borders squeezes them
    float sy = (b.y + b.w) > r.h ? r.h / (b.y + b.w) : 1.0f;
    // UV per sprite pixel, so borders keep their own texels at any rect size. A 30 px wide sprite
    // with 10 px borders in a 100 px rect gets x offsets 0, 10, 90, 100 and u at 0, 1/3, 2/3, 1 of
    // the sprite's range.
    float du = (uv.z - uv.x) / sprite.size.x, dv = (uv.w - uv.y) / sprite.size.y;
    float xs[4] = {x0, x0 + b.x * sx, x1 - b.z * sx, x1};
    float ys[4] = {y0, y0 + b.y * sy, y1 - b.w * sy, y1};
    float us[4] = {uv.x, uv.x + b.x * du, uv.z - b.z * du, uv.z};
    float vs[4] = {uv.y, uv.y + b.y * dv, uv.w - b.w * dv, uv.w};
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i)
        Quad(tex, {xs[i], ys[j], xs[i + 1], ys[j + 1]}, {us[i], vs[j], us[i + 1], vs[j + 1]}, color, mode);
    return;
  }
  if (style.type == ImageType::Filled && style.fillMethod != FillMethod::Radial360) {
    if (style.fillMethod == FillMethod::Horizontal) {
      if (style.fillFromEnd) {
        // Position and uv shrink by the same share, so the image is cut off rather than squeezed:
        // at amount 0.25 a 200 px wide rect keeps its last 50 px and the last quarter of the uv
        // range.
        x0 = x1 - r.w * amount;
        uv.x = uv.z - (uv.z - uv.x) * amount;
      } else {
        x1 = x0 + r.w * amount;
        uv.z = uv.x + (uv.z - uv.x) * amount;
      }
    } else if (style.fillFromEnd) {
      y1 = y0 + r.h * amount;
      uv.w = uv.y + (uv.w - uv.y) * amount;
    } else {
      y0 = y1 - r.h * amount;
      uv.y = uv.w - (uv.w - uv.y) * amount;
    }
    Quad(tex, {x0, y0, x1, y1}, uv, color, mode);
    return;
  }
  if (style.type == ImageType::Filled) {
    if (amount <= 0 || r.w <= 0 || r.h <= 0) return;
    // A fan from the centre to points on the rect's edge, with the corners as extra samples so they stay
    // sharp.
    float hw = r.w / 2, hh = r.h / 2, sign = style.fillClockwise ? 1.0f : -1.0f;
    float end = amount * glm::two_pi<float>();
    std::vector<float> angles;
    const int steps = 64;
    for (int k = 0; k <= steps; ++k) angles.push_back(end * static_cast<float>(k) / steps);
    for (glm::vec2 c : {glm::vec2(hw, -hh), glm::vec2(hw, hh), glm::vec2(-hw, hh), glm::vec2(-hw, -hh)}) {
      // Angle from the top in the fill direction. In a square the top-right corner lies at pi/4
      // clockwise; counter-clockwise atan2 gives -pi/4, which becomes 7/4 pi. Corners at or past
      // the end angle are left out.
      float a = std::atan2(sign * c.x, -c.y);
      if (a < 0) a += glm::two_pi<float>();
      if (a < end) angles.push_back(a);
    }
    std::sort(angles.begin(), angles.end());
    glm::vec2 centre(r.x + hw, r.y + hh);
    auto vertexAt = [&](glm::vec2 p) {
      glm::vec2 t = (p - glm::vec2(r.x, r.y)) / glm::vec2(r.w, r.h);
      return Vertex2D{p, {uv.x + (uv.z - uv.x) * t.x, uv.y + (uv.w - uv.y) * t.y}, color, mode};
    };
    auto edge = [&](float a) {
      glm::vec2 d(sign * std::sin(a), -std::cos(a));
      // Distance along the ray to the left or right side and to the top or bottom; the nearer one
      // is where it leaves the rect. 1e30 stands for a ray parallel to that pair, avoiding a
      // division by almost zero.
      float t = std::min(std::abs(d.x) > 1e-6f ? hw / std::abs(d.x) : 1e30f,
                         std::abs(d.y) > 1e-6f ? hh / std::abs(d.y) : 1e30f);
      return centre + d * t;
    };
    Vertex2D c = vertexAt(centre);
    for (size_t k = 0; k + 1 < angles.size(); ++k) {
      // A corner can coincide with a step, as pi/4 does with step 8 of a full square, and would
      // give a triangle without area.
      if (angles[k + 1] - angles[k] < 1e-6f) continue;
      Triangle(tex, c, vertexAt(edge(angles[k])), vertexAt(edge(angles[k + 1])));
    }
    return;
  }
  Quad(tex, {x0, y0, x1, y1}, uv, color, mode);
}

void SpriteBatch::GlyphPass(const TextLayout& layout, const Rect& rect, glm::vec2 offset,
                            const glm::vec4* color, const std::shared_ptr<Texture>& atlas) {
  for (const TextLayout::Quad& q : layout.quads) {
    // Shadow and outline bring their own rgb but are faded by the glyph's alpha: a shadow alpha of
    // 0.5 under half-transparent text becomes 0.25.
    glm::vec4 c = color ? glm::vec4(glm::vec3(*color), color->a * q.color.a) : q.color;
    glm::vec2 o = glm::vec2(rect.x, rect.y) + offset;
    Quad(atlas, {q.rect.x + o.x, q.rect.y + o.y, q.rect.z + o.x, q.rect.w + o.y}, q.uv, PackColor(c), 2.0f);
  }
}

void SpriteBatch::DrawText(Font& font, const TextLayout& layout, const Rect& rect, const TextSettings& s) {
  const std::shared_ptr<Texture>& atlas = font.Atlas();
  if (s.shadow) GlyphPass(layout, rect, s.shadowDistance, &s.shadowColor, atlas);
  if (s.outline) {
    glm::vec2 d = s.outlineDistance;
    for (glm::vec2 o :
         {glm::vec2(d.x, d.y), glm::vec2(d.x, -d.y), glm::vec2(-d.x, d.y), glm::vec2(-d.x, -d.y)})
      GlyphPass(layout, rect, o, &s.outlineColor, atlas);
  }
  GlyphPass(layout, rect, {0, 0}, nullptr, atlas);
}

void SpriteBatch::DrawText(Font& font, std::string_view text, const Rect& rect, const TextSettings& s) {
  DrawText(font, LayoutText(font, text, s, {rect.w, rect.h}), rect, s);
}

}  // namespace engine
