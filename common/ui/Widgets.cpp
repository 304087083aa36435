/*
 * Implements UI components and effects: flying icons, mesh effects, round images, timed carousels,
 * camera fitting, and text with links and inline images. Configurable components read their fields
 * in Load and act later from hooks such as Start, Draw or a pointer event. The text widgets parse
 * their tags anew on each pass, lay the result out and map characters to glyph quads to find where
 * a link or an image gap lies. A click on a link therefore runs the layout first and then tests
 * the link boxes. RegisterWidgets enters the types in the component registry by name.
 */
#include "common/ui/Widgets.h"

#include "common/ui/RotatedImage.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <regex>

#include "common/gamecore/ResMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "engine/core/Engine.h"
#include "engine/core/JsonRead.h"
#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"
#include "engine/render/Image.h"
#include "engine/render/SceneRender.h"

namespace Common::UI {

using json = nlohmann::json;
using engine::GameObject;
using engine::ReadValue;
using engine::Transform;

namespace {

// Calls step after first seconds and then once a period, without end, so its owner has to stop it.
// The parameters are taken by value since they must live on in the coroutine across the waits.
// With 5 and 5, step runs at about 5, 10 and 15 seconds.
engine::Routine Every(float first, float period, std::function<void()> step) {
  co_await engine::WaitSeconds(first);
  for (;;) {
    step();
    co_await engine::WaitSeconds(period);
  }
}

// A missing object counts as x = 0, which the scroll code reads as standing still.
float LocalX(GameObject* go) {
  return go ? go->transform().LocalPosition().x : 0.0f;
}

void SetLocalX(GameObject* go, float x) {
  if (!go) return;
  auto& rt = engine::ui::GetRect(*go);
  rt.SetAnchoredPosition({x, rt.AnchoredPosition().y});
}

engine::Tween MoveX(GameObject* go, float x, float seconds) {
  glm::vec3 p = go->transform().LocalPosition();
  return engine::tween::MoveLocal(go->transform(), {x, p.y, p.z}, seconds).SetEase(engine::Ease::Linear);
}

}  // namespace

// ---- AnimHelper

namespace AnimHelper {

engine::ui::Animator* PlayEffect(const std::string& path, Transform& parent, const std::string& state) {
  // UI/Effects/Win gives Win; with no slash find_last_of returns npos, and npos + 1 is 0, so the
  // whole path is the name. Reuse works only while the template's root object carries this name.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  Transform* effect = parent.Find(name);
  if (!effect) {
    GameObject* made = engine::Templates::Instantiate(path, &parent);
    if (!made) {
      engine::LogError("[AnimHelper] no effect " + path);
      return nullptr;
    }
    effect = &made->transform();
  }
  auto* animator = effect->gameObject().GetComponent<engine::ui::Animator>();
  if (!animator) {
    engine::LogError("[AnimHelper] the effect " + path + " has no animator");
    return nullptr;
  }
  animator->Play(state);
  return animator;
}

// Builds the flight of count pooled copies as one sequence: each bursts out from start, rests,
// then flies to end and goes back to the pool. If the pool gives no more, the sequence holds just
// the copies made so far and may be empty.
engine::Sequence FlyAnim(const std::string& path, Transform& parent, glm::vec3 start, glm::vec3 end,
                         int count, float duration) {
  engine::Sequence outer;
  for (int i = 0; i < count; ++i) {
    GameObject* copy = GameCore::ResMgr::Instance().GetObjectFromPool(path, &parent, 0);
    if (!copy) break;
    copy->SetActive(false);
    copy->transform().SetParent(&parent, false);
    copy->transform().SetPosition(start);
    // 30 radians are four full turns and about 279 degrees, so neighbouring copies leave about 81
    // degrees apart, to a distance of 0.085 to 0.85 units.
    float angle = 30.0f * float(i);  // radians, as the burst has always been laid out
    glm::vec3 offset =
        glm::vec3(std::cos(angle), std::sin(angle), 0) * 0.85f * engine::Rng().Range(0.1f, 1.0f);
    // The callbacks run later, when the copy may be gone; a handle can tell, a raw pointer could
    // not.
    engine::ObjectHandle handle(copy);
    engine::Tween scatter = engine::tween::Move(copy->transform(), start + offset, 0.5f)
                                .SetEase(engine::Ease::OutSine)
                                .SetDelay(engine::Rng().Range(0.0f, 0.01f))
                                .OnStart([handle] {
                                  if (handle) handle->SetActive(true);
                                });
    engine::Tween flight = engine::tween::Move(copy->transform(), end, duration)
                               .SetEase(engine::Ease::InQuad)
                               .OnComplete([handle] {
                                 if (!handle) return;
                                 handle->SetActive(false);
                                 GameCore::ResMgr::Instance().RecycleObject(*handle.Get());
                               });
    engine::Sequence own;
    // Copy 10 rests 0.1 s longer than copy 0, which strings the flights out. Inserting each copy's
    // sequence at time 0 runs them side by side, where appending would run them one after the
    // other.
    own.Append(scatter).AppendInterval(0.5f + 0.01f * float(i)).Append(flight);
    outer.Insert(0, own);
  }
  return outer;
}

engine::Sequence FlyStarAnim(const std::string& path, Transform& parent, glm::vec3 start, glm::vec3 end,
                             float duration) {
  engine::Sequence seq;
  GameObject* copy = GameCore::ResMgr::Instance().GetObjectFromPool(path, &parent, 0);
  if (!copy) return seq;
  copy->SetActive(true);
  copy->transform().SetParent(&parent, false);
  copy->transform().SetPosition(start);
  engine::ObjectHandle handle(copy);
  seq.Append(engine::tween::Move(copy->transform(), end, duration)
                 .SetEase(engine::Ease::Linear)
                 .OnComplete([handle] {
                   if (!handle) return;
                   handle->SetActive(false);
                   GameCore::ResMgr::Instance().RecycleObject(*handle.Get());
                 }));
  return seq;
}

}  // namespace AnimHelper

// ---- PolyFill

void PolyFill::drawTriangle(glm::vec2 v1, glm::vec2 v2, glm::vec2 v3) {
  // Scanline fill: climbs the left and the right side from the lowest corner and reports the
  // whole-number points between them. For (0,0), (4,0), (0,4) the rows hold 4, 3, 2 and 1 points,
  // 10 in all.
  glm::vec2 p[3] = {v1, v2, v3};
  // Twice the signed area. A negative value means clockwise order with y up, and the swap reverses
  // it, so that stepping back through the corners follows the left side and stepping forward the
  // right.
  float cross = (v2.x - v1.x) * (v3.y - v1.y) - (v2.y - v1.y) * (v3.x - v1.x);
  if (cross < 0) std::swap(p[1], p[2]);
  const int n = 3;
  int bottom = 0;
  for (int i = 1; i < n; ++i)
    if (p[i].y < p[bottom].y) bottom = i;
  struct Edge {
    float x = 0, step = 0;
    int top = 0;  // first row no longer on this edge
  } left, right;
  int li = bottom, ri = bottom;
  // Rounding up at both ends makes rows and spans half-open: a point on the bottom or left border
  // is drawn, one on the top or right border is not, so neighbouring triangles do not both draw
  // it.
  int y = int(std::ceil(p[bottom].y));
  left.top = right.top = y;
  int remaining = n;
  // Moves one side on to the next edge that reaches above row y. Both sides draw on one count of
  // three edges, which ends the outer loop. Flat edges are used up here without dividing by their
  // zero height.
  auto advance = [&](Edge& e, int& index, int dir) {
    while (e.top <= y && remaining > 0) {
      int next = (index + dir + n) % n;
      --remaining;
      e.top = int(std::ceil(p[next].y));
      if (e.top > y) {
        e.step = (p[next].x - p[index].x) / (p[next].y - p[index].y);
        e.x = p[index].x + e.step * (float(y) - p[index].y);
      }
      index = next;
    }
  };
  while (remaining > 0) {
    advance(left, li, -1);
    advance(right, ri, +1);
    for (; y < left.top && y < right.top; ++y) {
      for (int x = int(std::ceil(left.x)); x < int(std::ceil(right.x)); ++x)
        if (drawPointCallback) drawPointCallback(x, y);
      left.x += left.step;
      right.x += right.step;
    }
  }
}

// ---- Mesh effects

void OutlineAndShadow::SetColor(glm::vec4 outline) {
  SetColor(outline, outline);
}

void OutlineAndShadow::SetColor(glm::vec4 outline, glm::vec4 shadow) {
  outlineColor = outline;
  shadowColor = shadow;
  Apply();
}

// Each pass moves and tints the vertices of its range in place and appends untouched copies for
// the next pass. From n vertices come 6n: the shadow, four outlines, and the plain glyphs last, so
// they are drawn on top.
std::vector<UIVertex> OutlineAndShadow::ModifyMesh(const std::vector<UIVertex>& stream) const {
  std::vector<UIVertex> verts;
  verts.reserve(stream.size() * 6);
  verts = stream;
  auto pass = [&](std::size_t start, std::size_t end, glm::vec4 color, glm::vec2 offset) {
    for (std::size_t i = start; i < end; ++i) {
      UIVertex original = verts[i];
      verts.push_back(original);
      // Taken after push_back, which may move the storage and leave an earlier reference dangling.
      UIVertex& v = verts[i];
      v.position += offset;
      glm::vec4 c = color;
      if (useGraphicAlpha) c.a *= original.color.a;
      v.color = c;
    }
  };
  const std::size_t n = stream.size();
  pass(0, n, shadowColor, shadowDistance);
  glm::vec2 d = outlineDistance;
  for (glm::vec2 offset :
       {glm::vec2(d.x, d.y), glm::vec2(d.x, -d.y), glm::vec2(-d.x, d.y), glm::vec2(-d.x, -d.y)})
    pass(verts.size() - n, verts.size(), outlineColor, offset);
  return verts;
}

void OutlineAndShadow::Apply() {
  auto* text = gameObject().GetComponent<engine::ui::Text>();
  if (!text) return;
  text->settings.outline = true;
  text->settings.outlineColor = outlineColor;
  text->settings.outlineDistance = glm::abs(outlineDistance);
  text->settings.shadow = true;
  text->settings.shadowColor = shadowColor;
  text->settings.shadowDistance = {shadowDistance.x, -shadowDistance.y};  // the batch's +y is down
}

void OutlineAndShadow::Load(const json& p, const engine::LoadContext&) {
  ReadValue(p, "outlineColor", outlineColor);
  ReadValue(p, "outlineDistance", outlineDistance);
  ReadValue(p, "shadowColor", shadowColor);
  ReadValue(p, "shadowDistance", shadowDistance);
}

// Shifts glyphs by their place in the line, counting six vertices per character and the line break
// as a character too. With ab, a break and cd, line one spans vertices 0 to 17 and line two 18 to
// 29; b and d each move by one spacing.
void TextSpacing::ModifyMesh(std::vector<UIVertex>& stream) const {
  if (stream.empty()) return;
  auto* text = gameObject().GetComponent<engine::ui::Text>();
  if (!text) {
    engine::LogError("Missing Text component");
    return;
  }
  std::u32string chars = engine::DecodeUtf8(text->GetText());
  std::vector<std::size_t> lengths{0};
  for (char32_t c : chars) {
    if (c == U'\n')
      lengths.push_back(0);
    else
      ++lengths.back();
  }
  struct Line {
    long start, end;
  };
  std::vector<Line> lines;
  for (std::size_t k = 0; k < lengths.size(); ++k) {
    // Lines before the last hold their line break as one more character. A lone first line gets
    // the extra one too, and the check against the stream size below stops it there.
    long length = long(lengths[k]) + (k == 0 || k + 1 < lengths.size() ? 1 : 0);
    long start = k == 0 ? 0 : lines.back().end + 1;
    lines.push_back({start, start + 6 * length - 1});
  }
  for (const Line& line : lines)
    for (long i = line.start + 6; i <= line.end && i < long(stream.size()); ++i)
      stream[std::size_t(i)].position.x += _textSpacing * float((i - line.start) / 6);
}

void TextSpacing::Start() {
  if (auto* text = gameObject().GetComponent<engine::ui::Text>())
    text->settings.letterSpacing = _textSpacing;
  else
    engine::LogError("Missing Text component");
}

void TextSpacing::Load(const json& p, const engine::LoadContext&) {
  ReadValue(p, "spacing", _textSpacing);
}

void FlashHelper::ModifyMesh(std::vector<UIVertex>& mesh) const {
  if (mesh.size() < 4) return;
  glm::vec2 lo(uvs.x, uvs.y), hi(uvs.z, uvs.w);
  for (std::size_t i = 0; i < mesh.size(); ++i) {
    // Indices 0 to 3 give the corners (0,0), (0,1), (1,1), (1,0) of the uvs range, so the vertices
    // must go round the quad in that order.
    std::size_t a = i / 2, b = (i / 2) ^ (i % 2);
    mesh[i].uv1 = lo + (hi - lo) * glm::vec2(float(a), float(b));
  }
}

void FlashHelper::Load(const json& p, const engine::LoadContext&) {
  ReadValue(p, "uvs", uvs);
}

// ---- CircleImage

CircleImage::Mesh CircleImage::BuildMesh(glm::vec2 size, float pivotX) const {
  // Builds a disc, or a ring when fill is off, around the origin. n points are laid on the circle,
  // so a part fill draws n - 1 slices; the slice back to the first point is added only at a fill
  // of exactly 1. With 4 segments a full disc has 5 vertices and 4 triangles.
  Mesh mesh;
  const float w = size.x, h = size.y;
  const int segments = std::max(1, segements);
  const int n = int(fillPercent * float(segments));
  const float step = 2.0f * float(M_PI) / float(segments);
  const float outer = w * pivotX, inner = outer - thickness;
  glm::vec4 uv = sprite.texture ? sprite.uv : glm::vec4(0);
  auto vertex = [&](glm::vec2 pos) {
    UIVertex v;
    v.position = pos;
    v.color = color;
    // The origin takes the middle of the sprite and a point half a width away its edge. An empty
    // size would divide by zero, so uv0 then keeps its default.
    if (w > 0 && h > 0)
      v.uv0 = {(uv.x + uv.z) / 2 + pos.x * (uv.z - uv.x) / w, (uv.y + uv.w) / 2 + pos.y * (uv.w - uv.y) / h};
    mesh.vertices.push_back(v);
  };
  auto tri = [&](int a, int b, int c) { mesh.indices.insert(mesh.indices.end(), {a, b, c}); };
  const bool full = fillPercent == 1.0f;
  if (fill) {
    vertex({0, 0});
    for (int k = 0; k < n; ++k)
      vertex(outer * glm::vec2(std::cos(step * float(k)), std::sin(step * float(k))));
    for (int k = 1; k <= n - 1; ++k) tri(k, 0, k + 1);
    if (full && n > 0) tri(n, 0, 1);
  } else {
    // Point k lies at index 2k on the inner circle and 2k + 1 on the outer one; two neighbouring
    // points span two triangles.
    for (int k = 0; k < n; ++k) {
      glm::vec2 dir(std::cos(step * float(k)), std::sin(step * float(k)));
      vertex(inner * dir);
      vertex(outer * dir);
    }
    for (int k = 0; k <= n - 2; ++k) {
      tri(2 * k + 1, 2 * k, 2 * k + 3);
      tri(2 * k, 2 * k + 2, 2 * k + 3);
    }
    if (full && n > 0) {
      tri(2 * n - 1, 2 * n - 2, 1);
      tri(2 * n - 2, 0, 1);
    }
  }
  return mesh;
}

void CircleImage::Draw(engine::SpriteBatch& batch, const engine::Rect& rect, float alpha) {
  if (!clip) {
    Image::Draw(batch, rect, alpha);
    return;
  }
  // The batch draws the disc as a radial fill of the sprite (the ring outline is not cut out).
  engine::ImageType saved = type;
  engine::FillMethod savedMethod = fillMethod;
  float savedAmount = fillAmount;
  type = engine::ImageType::Filled;
  fillMethod = engine::FillMethod::Radial360;
  fillAmount = fillPercent;
  Image::Draw(batch, rect, alpha);
  type = saved;
  fillMethod = savedMethod;
  fillAmount = savedAmount;
}

void CircleImage::Load(const json& p, const engine::LoadContext& context) {
  Image::Load(p, context);
  ReadValue(p, "fillPercent", fillPercent);
  ReadValue(p, "fill", fill);
  ReadValue(p, "thickness", thickness);
  ReadValue(p, "segements", segements);
  ReadValue(p, "clip", clip);
}

// ---- Layout, carousels, camera, behaviours

void ImageLayoutElement::CalculateLayoutInputVertical() {
  auto* img = gameObject().GetComponent<engine::ui::Image>();
  if (!img || img->PreferredWidth() <= 0) return;
  // Keeps the picture's shape: 200 x 100 at a preferred width of 300 gives a height of 150.
  preferredHeight = img->PreferredHeight() / img->PreferredWidth() * preferredWidth;
}

void UIScrollBanner::Show(GameObject* banner, int picture) {
  if (!banner || TextureArray.empty()) return;
  if (auto* raw = banner->GetComponent<engine::ui::RawImage>())
    raw->texture = TextureArray[std::size_t(picture) % TextureArray.size()];
}

void UIScrollBanner::Start() {
  m_nextIndex = 0;
  m_bannerIndex = 0;
  Transform *a = transform().Find(bannerA), *b = transform().Find(bannerB);
  Show(a ? &a->gameObject() : nullptr, 0);
  if (TextureArray.size() >= 2) Show(b ? &b->gameObject() : nullptr, 1);
  if (TextureArray.size() > 1) StartRoutine(Every(5.0f, 5.0f, [this] { ScrollNext(); }));
}

// Turns the carousel by one picture using just two banners: the hidden one takes the next picture
// and is set at the edge where it enters, at +w when going left, and both slide by one width.
void UIScrollBanner::Scroll(bool left) {
  Transform *ta = transform().Find(bannerA), *tb = transform().Find(bannerB);
  GameObject* a = ta ? &ta->gameObject() : nullptr;
  GameObject* b = tb ? &tb->gameObject() : nullptr;
  if (!a || !b || TextureArray.empty()) return;
  // The front banner stands at exactly 0 only between steps, so timer ticks and drags during the
  // one-second slide are dropped.
  if (LocalX(m_bannerIndex == 0 ? a : b) != 0.0f) return;  // a step is running
  int d = left ? 1 : -1;
  int count = int(TextureArray.size());
  float w = engine::ui::GetRect(gameObject()).Size().x;
  // count is added because the remainder keeps the sign in C++: from 0 back with 3 pictures is (0
  // - 1 + 3) % 3 = 2.
  m_nextIndex = (m_nextIndex + d + count) % count;
  m_bannerIndex = (d + m_bannerIndex + 2) % 2;
  GameObject* front = m_bannerIndex == 0 ? a : b;
  Show(front, m_nextIndex);
  SetLocalX(front, float(d) * w);
  MoveX(a, m_bannerIndex == 0 ? 0.0f : -float(d) * w, 1.0f).SetTarget(gameObject().GetHandle());
  MoveX(b, m_bannerIndex == 1 ? 0.0f : -float(d) * w, 1.0f).SetTarget(gameObject().GetHandle());
}

void UIScrollBanner::OnEndDrag(const engine::ui::PointerEventData& e) {
  if (e.delta.x > 0)
    Scroll(false);
  else if (e.delta.x < 0)
    Scroll(true);
}

void UIScrollBanner::Load(const json& p, const engine::LoadContext&) {
  ReadValue(p, "bannerA", bannerA);
  ReadValue(p, "bannerB", bannerB);
  ReadValue(p, "scrollToLeft", ScrollToLeft);
}

void UIScrollPanel::Start() {
  m_nextIndex = 0;
  if (m_PanelArray.size() > 1) StartRoutine(Every(5.0f, 5.0f, [this] { ScrollNext(); }));
}

// The next panel is put at the entering edge, then all panels shift by one width: with w = 720
// going left, it moves from 720 to 0 and the current one from 0 to -720. Panels further off drift
// along and are put in place when their turn comes.
void UIScrollPanel::Scroll(bool left) {
  if (m_PanelArray.empty()) return;
  auto panel = [&](int i) -> GameObject* {
    Transform* t = transform().Find(m_PanelArray[std::size_t(i)]);
    return t ? &t->gameObject() : nullptr;
  };
  if (LocalX(panel(m_nextIndex)) != 0.0f) return;
  int d = left ? 1 : -1;
  int count = int(m_PanelArray.size());
  float w = engine::ui::GetRect(gameObject()).Size().x;
  m_nextIndex = (m_nextIndex + d + count) % count;
  SetLocalX(panel(m_nextIndex), float(d) * w);
  for (int i = 0; i < count; ++i)
    if (GameObject* p = panel(i))
      MoveX(p, LocalX(p) - float(d) * w, 1.0f).SetTarget(gameObject().GetHandle());
}

void UIScrollPanel::OnEndDrag(const engine::ui::PointerEventData& e) {
  if (e.delta.x > 0)
    Scroll(false);
  else if (e.delta.x < 0)
    Scroll(true);
}

void UIScrollPanel::Load(const json& p, const engine::LoadContext&) {
  if (auto it = p.find("panels"); it != p.end() && it->is_array())
    for (const json& v : *it)
      if (v.is_string()) m_PanelArray.push_back(v.get<std::string>());
  ReadValue(p, "scrollToLeft", ScrollToLeft);
}

void CameraAdapter::Start() {
  auto* camera = gameObject().GetComponent<engine::Camera>();
  if (!camera) return;
  // Kept as the base for later fits. Adapter overwrites the camera's own value, so working from
  // that would add up from call to call.
  fieldOfView = camera->fieldOfView;
  positionX = transform().LocalPosition().x;
  Adapter();
}

// Keeps the visible width on screens taller than 16:9 by opening up the vertical angle; other
// screens use the stored values. A width of 0 or less asks for the current screen, or 720 x 1280
// without a render system.
void CameraAdapter::Adapter(glm::vec2 screen) {
  auto* camera = gameObject().GetComponent<engine::Camera>();
  if (!camera) return;
  if (screen.x <= 0) {
    auto* render = engine::RenderSystem::Current();
    screen = render ? render->ScreenSize() : glm::vec2(720, 1280);
  }
  float r = screen.y / screen.x;
  glm::vec3 p = transform().LocalPosition();
  if (r > 16.0f / 9.0f) {
    float half = glm::radians(fieldOfView) / 2;
    // The tangent of half the angle grows with the screen's relative height. For 60 degrees on
    // 1080 x 2340, r is 2.167, the factor 1.219 and the new angle about 70.3 degrees.
    float fov = 2 * std::atan(std::tan(half) * 9.0f / 16.0f * r);
    camera->fieldOfView = glm::degrees(fov);
    if (isFixX) transform().SetLocalPosition({positionX * std::tan(half) / std::tan(fov / 2), p.y, p.z});
  } else {
    camera->fieldOfView = fieldOfView;
    transform().SetLocalPosition({positionX, p.y, p.z});
  }
  if (!background.empty())
    if (Transform* bg = transform().Find(background))
      bg->SetLocalScale(glm::vec3(camera->fieldOfView / fieldOfView));
}

void CameraAdapter::Load(const json& p, const engine::LoadContext&) {
  ReadValue(p, "isFixX", isFixX);
  ReadValue(p, "background", background);
}

void DontDestroyBehaviour::Awake() {
  if (!transform().Parent()) GameObject::DontDestroyOnLoad(gameObject());
}

// ---- NewLinkText

namespace {
// Clamped first so that each channel fits two digits; (1, 0.5, 0, 1) gives FF8000FF.
std::string Hex8(glm::vec4 c) {
  auto b = [](float v) { return unsigned(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X", b(c.r), b(c.g), b(c.b), b(c.a));
  return buf;
}
// Counts the code points left once colour tags are taken out, which is how link and image
// positions are numbered.
std::size_t VisibleLength(const std::string& text) {
  std::size_t n = 0;
  for (const auto& run : engine::ParseColorMarkup(text, glm::vec4(1)))
    n += engine::DecodeUtf8(run.text).size();
  return n;
}
}  // namespace

NewLinkText::NewLinkText() {
  settings.richText = true;  // link colours are markup; the texts come from the message table
  raycastTarget = true;
}

// Takes out the link tags and returns the text with colour markup, noting for each link its name
// and the visible characters it covers. The list is rebuilt from nothing, so boxes from an earlier
// Populate are gone after this call.
std::string NewLinkText::GetOutputText(const std::string& text) {
  static const std::regex hrefRegex(R"(<a href=([^>\n\s]+)>([\s\S]*?)(</a>))");
  static const std::regex colorRegex(R"(<color=#(\w+)>)");
  std::string out;
  m_HrefInfos.clear();
  auto begin = std::sregex_iterator(text.begin(), text.end(), hrefRegex);
  std::size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    out += text.substr(last, std::size_t(m.position(0)) - last);
    last = std::size_t(m.position(0) + m.length(0));
    std::string label = m[2].str();
    HrefInfo info;
    info.name = m[1].str();
    if (label.find("<AddUnderLineDistance>") != std::string::npos) {
      // The marker is 22 characters long and has to open the label, as the first 22 are what is
      // cut.
      label = label.size() > 22 ? label.substr(22) : std::string();
      info.isAddUnderLineDistance = true;
    }
    info.linkTextColor = linkTextColor;
    bool addColor = false;
    std::smatch cm;
    if (std::regex_search(label, cm, colorRegex)) {
      std::string hex = cm[1].str();
      unsigned long v = std::strtoul(hex.c_str(), nullptr, 16);
      // Six digits carry no alpha, so a full one is added: FF8000 becomes FF8000FF.
      if (hex.size() == 6) v = (v << 8) | 0xFF;
      info.linkTextColor = {((v >> 24) & 0xFF) / 255.0f, ((v >> 16) & 0xFF) / 255.0f,
                            ((v >> 8) & 0xFF) / 255.0f, (v & 0xFF) / 255.0f};
    } else if (needLinkTextColor) {
      out += "<color=#" + Hex8(linkTextColor) + ">";
      addColor = true;
    }
    // Measured before the label is added. A link labelled "you" after "Hi " starts at 3 and covers
    // characters 3 to 5; an empty label ends one before its start and covers nothing.
    std::size_t start = VisibleLength(out);
    std::size_t length = VisibleLength(label);
    info.charStartIndex = int(start);
    info.charEndIndex = int(start + length) - 1;
    out += label;
    if (addColor) out += "</color>";
    m_HrefInfos.push_back(std::move(info));
  }
  out += text.substr(last);
  return out;
}

// Finds the boxes of each link by laying the text out at this size; the boxes count from the
// rect's top-left corner.
void NewLinkText::Populate(glm::vec2 size) {
  std::string output = GetOutputText(m_text);
  engine::TextSettings s = settings;
  auto* rt = gameObject().GetComponent<engine::ui::RectTransform>();
  m_scale = rt && rt->LastRect().h > 0 ? size.y / rt->LastRect().h : 1.0f;
  s.fontSize = std::max(1, int(std::lround(float(s.fontSize) * m_scale)));
  if (!font) font = engine::Font::Default();
  engine::TextLayout layout = engine::LayoutText(*font, output, s, size);
  // Glyph quads in character order; whitespace has none.
  std::string plain;
  for (const auto& run : engine::ParseColorMarkup(output, glm::vec4(1))) plain += run.text;
  std::u32string chars = engine::DecodeUtf8(plain);
  // Maps a character to its quad, or to -1 for whitespace: "ab c" gives 0, 1, -1, 2.
  std::vector<int> quadOf(chars.size(), -1);
  for (std::size_t i = 0, q = 0; i < chars.size() && q < layout.quads.size(); ++i)
    if (chars[i] != U' ' && chars[i] != U'\n' && chars[i] != U'\t') quadOf[i] = int(q++);
  for (HrefInfo& info : m_HrefInfos) {
    info.boxes.clear();
    engine::Rect box{};
    bool open = false;
    float lineY = 0;
    for (int c = info.charStartIndex; c <= info.charEndIndex && c < int(chars.size()); ++c) {
      if (c < 0 || quadOf[std::size_t(c)] < 0) continue;
      glm::vec4 r = layout.quads[std::size_t(quadOf[std::size_t(c)])].rect;
      float lineHeight = font->LineHeight(layout.fontSize);
      // A glyph whose top is more than half a line away from the box's first glyph sits on another
      // line, so a wrapped link gets one box per line. Smaller steps are glyphs of different
      // height.
      if (open && std::abs(r.y - lineY) > lineHeight * 0.5f) {
        info.boxes.push_back(box);
        open = false;
      }
      if (!open) {
        box = {r.x, r.y, r.z - r.x, r.w - r.y};
        lineY = r.y;
        open = true;
      } else {
        // The right and bottom edges are worked out first, since w and h count from the x and y
        // that are about to move.
        float x1 = std::max(box.x + box.w, r.z), y1 = std::max(box.y + box.h, r.w);
        box.x = std::min(box.x, r.x);
        box.y = std::min(box.y, r.y);
        box.w = x1 - box.x;
        box.h = y1 - box.y;
      }
    }
    if (open) info.boxes.push_back(box);
  }
}

void NewLinkText::Draw(engine::SpriteBatch& batch, const engine::Rect& rect, float alpha) {
  Populate({rect.w, rect.h});
  std::string saved = m_text;
  // The base class draws m_text, so the parsed text takes its place for the call. The source has
  // to come back, or the next parse would find no link tags.
  m_text = GetOutputText(saved);
  Text::Draw(batch, rect, alpha);
  m_text = saved;
  if (!needUnderLine) return;
  float fontSize = float(settings.fontSize) * m_scale;
  for (const HrefInfo& info : m_HrefInfos) {
    glm::vec4 c = needLinkTextColor ? info.linkTextColor : color;
    c.a *= alpha;
    float drop = (-underLineOffset + (info.isAddUnderLineDistance ? 0.205f * fontSize : 0.0f)) * m_scale;
    float thick = std::max(1.0f, underLineWidth * fontSize);
    for (const engine::Rect& b : info.boxes)
      batch.DrawRect({rect.x + b.x, rect.y + b.y + b.h + drop - thick, b.w, thick}, c);
  }
}

// local counts from the same corner as the boxes, which must be up to date from Populate. The
// first box hit wins.
void NewLinkText::ClickAt(glm::vec2 local) {
  for (const HrefInfo& info : m_HrefInfos)
    for (const engine::Rect& b : info.boxes)
      if (b.Contains(local)) {
        if (onHrefClick) onHrefClick(info.name);
        return;
      }
}

void NewLinkText::Load(const json& p, const engine::LoadContext& context) {
  Text::Load(p, context);
  settings.richText = true;
  ReadValue(p, "linkTextColor", linkTextColor);
  ReadValue(p, "needLinkTextColor", needLinkTextColor);
  ReadValue(p, "needUnderLine", needUnderLine);
  ReadValue(p, "underLineWidth", underLineWidth);
  ReadValue(p, "underLineOffset", underLineOffset);
}

// ---- NewLinkImageText

std::string NewLinkImageText::GetFinalText(const std::string& text) {
  // Swaps each quad tag for a run of spaces and binds an image to the gap. For ab, a tag of width
  // 20 and c, with spaces 6 wide, 4 spaces go in; preCharIndex is 1, the b, and charIndex is 6,
  // the c.
  static const std::regex quadRegex(
      R"(<quad name=\"(.+?)\" width=(\d*\.?\d+%?) offset=(\-?\d*\.?\d+%?)></quad>)");
  m_infos.clear();
  // Destroyed images are dropped first, as pool entries are used below without a null check.
  std::erase_if(m_ImagesPool, [](const engine::Handle<engine::ui::Image>& h) { return !h; });
  if (m_ImagesPool.empty())
    for (auto* img : gameObject().GetComponentsInChildren<engine::ui::Image>(true))
      if (&img->gameObject() != &gameObject()) m_ImagesPool.emplace_back(img);
  if (!font) font = engine::Font::Default();
  const float space =
      std::max(1.0f, font->GetGlyph(U' ', settings.fontSize).advance + settings.letterSpacing);
  std::string out;
  std::size_t last = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), quadRegex); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    out += text.substr(last, std::size_t(m.position(0)) - last);
    last = std::size_t(m.position(0) + m.length(0));
    ImageInfo info;
    int visible = int(VisibleLength(settings.richText ? out : std::string()));
    if (!settings.richText) visible = int(engine::DecodeUtf8(out).size());
    info.preCharIndex = visible - 1;
    info.name = m[1].str();
    info.width = std::strtof(m[2].str().c_str(), nullptr);
    info.offset = std::strtof(m[3].str().c_str(), nullptr);
    std::size_t index = m_infos.size();
    if (m_ImagesPool.size() <= index) {
      auto& child = GameObject::Create("quad" + std::to_string(index), &transform());
      child.SetLayer(gameObject().Layer());
      auto& rt = engine::ui::GetRect(child);
      rt.anchorMin = rt.anchorMax = {0, 1};
      auto& img = child.AddComponent<engine::ui::Image>();
      img.raycastTarget = false;
      m_ImagesPool.emplace_back(&img);
    }
    engine::ui::Image* img = m_ImagesPool[index].Get();
    // The sprite is looked up only when the name differs or the texture is missing: through
    // funLoadSprite, then among the placeholders by name, then the placeholder at the same index;
    // otherwise it stays empty.
    if (img->sprite.name != info.name || !img->sprite.texture) {
      const engine::Sprite* found = funLoadSprite ? funLoadSprite(info.name) : nullptr;
      for (const auto& s : placeHolder)
        if (!found && s.name == info.name) found = &s;
      if (!found && index < placeHolder.size()) found = &placeHolder[index];
      img->sprite = found ? *found : engine::Sprite{};
    }
    // Height follows the sprite's shape: width 20 with a 100 x 50 sprite gives 10; without a
    // sprite size the image is square.
    info.height = img->sprite.size.x > 0 ? info.width * img->sprite.size.y / img->sprite.size.x : info.width;
    img->SetEnabled(true);
    img->gameObject().SetActive(true);
    int spaces = std::max(1, int(std::ceil(info.width / space)));
    out.append(std::size_t(spaces), ' ');
    info.charIndex = visible + spaces;
    m_infos.push_back(info);
  }
  out += text.substr(last);
  // Images left over from a longer text are hidden, not destroyed, and are turned on again when a
  // tag needs them.
  for (std::size_t i = m_infos.size(); i < m_ImagesPool.size(); ++i)
    if (auto* img = m_ImagesPool[i].Get()) img->gameObject().SetActive(false);
  return out;
}

std::vector<engine::ui::Image*> NewLinkImageText::Images() const {
  std::vector<engine::ui::Image*> out;
  for (std::size_t i = 0; i < m_infos.size() && i < m_ImagesPool.size(); ++i)
    out.push_back(m_ImagesPool[i].Get());
  return out;
}

void NewLinkImageText::Populate(glm::vec2 size) {
  // Comes first: it fills m_infos and makes sure there is a font for the layout below.
  std::string output = GetFinalText(m_text);
  auto* rt = gameObject().GetComponent<engine::ui::RectTransform>();
  float scale = rt && rt->LastRect().h > 0 ? size.y / rt->LastRect().h : 1.0f;
  engine::TextSettings s = settings;
  s.fontSize = std::max(1, int(std::lround(float(s.fontSize) * scale)));
  engine::TextLayout layout = engine::LayoutText(*font, output, s, size);
  std::string plain = output;
  if (settings.richText) {
    plain.clear();
    for (const auto& run : engine::ParseColorMarkup(output, glm::vec4(1))) plain += run.text;
  }
  std::u32string chars = engine::DecodeUtf8(plain);
  std::vector<int> quadOf(chars.size(), -1);
  for (std::size_t i = 0, q = 0; i < chars.size() && q < layout.quads.size(); ++i)
    if (chars[i] != U' ' && chars[i] != U'\n' && chars[i] != U'\t') quadOf[i] = int(q++);
  auto images = Images();
  for (std::size_t k = 0; k < m_infos.size(); ++k) {
    const ImageInfo& info = m_infos[k];
    engine::ui::Image* img = images[k];
    if (!img) continue;
    // The gap starts at the right edge of the glyph before it, or ends at the left edge of the one after.
    float x = 0, bottom = float(s.fontSize);
    // At scale 1, a left neighbour ending at 40 puts the centre of a 20 wide image at 50. If
    // neither neighbour has a glyph, x stays 0 and the bottom one font size down.
    if (info.preCharIndex >= 0 && quadOf[std::size_t(info.preCharIndex)] >= 0) {
      glm::vec4 r = layout.quads[std::size_t(quadOf[std::size_t(info.preCharIndex)])].rect;
      x = r.z + info.width * scale / 2;
      bottom = r.w;
    } else if (info.charIndex < int(chars.size()) && quadOf[std::size_t(info.charIndex)] >= 0) {
      glm::vec4 r = layout.quads[std::size_t(quadOf[std::size_t(info.charIndex)])].rect;
      x = r.x - info.width * scale / 2;
      bottom = r.w;
    }
    // Canvas units from the rect's top-left (+y up) for the child's anchored position.
    auto& child = engine::ui::GetRect(img->gameObject());
    child.sizeDelta = {info.width, info.height};
    // At scale 1, a bottom of 30 with height 10 and no offset gives y = -25, the middle of the
    // image.
    child.SetAnchoredPosition({x / scale + offset_X, -(bottom / scale) + info.height / 2 + info.offset});
  }
}

// Places the images anew each frame, so they follow changes of the text and of the rect.
void NewLinkImageText::LateUpdate(float) {
  auto* ui = engine::ui::UISystem::Current();
  if (!ui) return;
  engine::Rect r = ui->ScreenRect(engine::ui::GetRect(gameObject()));
  Populate({r.w, r.h});
}

void NewLinkImageText::Draw(engine::SpriteBatch& batch, const engine::Rect& rect, float alpha) {
  std::string saved = m_text;
  m_text = GetFinalText(saved);
  Text::Draw(batch, rect, alpha);
  m_text = saved;
}

void LinkClickRelay::OnPointerClick(const engine::ui::PointerEventData& e) {
  auto* text = gameObject().GetComponent<NewLinkText>();
  auto* ui = engine::ui::UISystem::Current();
  if (!text || !ui) return;
  engine::Rect r = ui->ScreenRect(engine::ui::GetRect(gameObject()));
  // Populate comes first, as the boxes must match the size now on screen and a parse since the
  // last layout has cleared them.
  text->Populate({r.w, r.h});
  text->ClickAt(e.position - glm::vec2(r.x, r.y));
}

// The strings are the registry's keys and not tied to the class names, so a renamed class should
// keep its string.
void RegisterWidgets() {
  GameCore::MVC::RegisterMvcComponents();
  engine::ComponentRegistry::Register<OutlineAndShadow>("OutlineAndShadow");
  engine::ComponentRegistry::Register<TextSpacing>("TextSpacing");
  engine::ComponentRegistry::Register<FlashHelper>("FlashHelper");
  engine::ComponentRegistry::Register<CircleImage>("CircleImage");
  engine::ComponentRegistry::Register<RotatedImage>("RotatedImage");
  engine::ComponentRegistry::Register<UIBlank>("UIBlank");
  engine::ComponentRegistry::Register<SafeAreaClipper>("SafeAreaClipper");
  engine::ComponentRegistry::Register<ImageLayoutElement>("ImageLayoutElement");
  engine::ComponentRegistry::Register<UIScrollBanner>("UIScrollBanner");
  engine::ComponentRegistry::Register<UIScrollPanel>("UIScrollPanel");
  engine::ComponentRegistry::Register<CameraAdapter>("CameraAdapter");
  engine::ComponentRegistry::Register<AnimationEventListener>("AnimationEventListener");
  engine::ComponentRegistry::Register<DontDestroyBehaviour>("DontDestroyBehaviour");
  engine::ComponentRegistry::Register<NewLinkText>("NewLinkText");
  engine::ComponentRegistry::Register<LinkClickRelay>("LinkClickRelay");
  engine::ComponentRegistry::Register<NewLinkImageText>("NewLinkImageText");
}

}  // namespace Common::UI
