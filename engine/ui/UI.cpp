// Sections: JSON helpers, RectTransform, Canvas and groups, graphics, controls, layout, Animator, UISystem.
#include "engine/ui/UI.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/platform/Window.h"
#include "engine/render/Image.h"
#include "engine/render/SpriteAtlas.h"

namespace engine::ui {

using json = nlohmann::json;

namespace {

// Implements a UI whose components are loaded from JSON, laid out under root canvases, flattened
// into a draw list and fed with pointer and key events. UISystem registers two engine callbacks:
// one handles queued events, the other runs Build, which lays out the canvas trees parents first
// and collects graphics into sorted segments. Draw walks that list bottom first and Pick walks it
// top first, so input meets what was last built. Controls react by changing rectangles, which the
// next Build turns into new screen positions. Enabled canvases share one static list, and the
// current system is a global pointer.
bool ReadVec2(const json& p, const char* key, glm::vec2& out) {
  auto it = p.find(key);
  if (it == p.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
    return false;
  out = {(*it)[0].get<float>(), (*it)[1].get<float>()};
  return true;
}

// A missing key or a value of another JSON type leaves out untouched, so callers set the default
// first. The bool case comes first because bool is also arithmetic in C++.
template <class T>
void ReadValue(const json& p, const char* key, T& out) {
  auto it = p.find(key);
  if (it == p.end()) return;
  if constexpr (std::is_same_v<T, bool>) {
    if (it->is_boolean()) out = it->get<bool>();
  } else if constexpr (std::is_arithmetic_v<T>) {
    if (it->is_number()) out = it->get<T>();
  } else {
    if (it->is_string()) out = it->get<std::string>();
  }
}

// [r,g,b,a] in 0..1 or "#RRGGBB[AA]".
bool ReadColor(const json& p, const char* key, glm::vec4& out) {
  auto it = p.find(key);
  if (it == p.end()) return false;
  if (it->is_array() && (it->size() == 3 || it->size() == 4)) {
    for (std::size_t i = 0; i < it->size(); ++i)
      if ((*it)[i].is_number()) out[static_cast<int>(i)] = (*it)[i].get<float>();
    if (it->size() == 3) out.a = 1;
    return true;
  }
  if (it->is_string()) {
    std::string s = it->get<std::string>();
    if (s.size() == 7 || s.size() == 9) {
      if (s[0] != '#') return false;
      unsigned long v = std::strtoul(s.c_str() + 1, nullptr, 16);
      // Six digits get an opaque alpha byte appended so both forms unpack alike: #FF8000 becomes
      // 0xFF8000FF, which is (1, 0.502, 0, 1).
      if (s.size() == 7) v = (v << 8) | 0xFF;
      out = {((v >> 24) & 0xFF) / 255.0f, ((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f,
             (v & 0xFF) / 255.0f};
      return true;
    }
  }
  LogWarning("[UI] bad colour for \"" + std::string(key) + "\"");
  return false;
}

TextAlign AlignFromName(const std::string& s, TextAlign fallback) {
  static const std::pair<const char*, TextAlign> names[] = {
      {"UpperLeft", TextAlign::UpperLeft},       {"UpperCenter", TextAlign::UpperCenter},
      {"UpperRight", TextAlign::UpperRight},     {"MiddleLeft", TextAlign::MiddleLeft},
      {"MiddleCenter", TextAlign::MiddleCenter}, {"MiddleRight", TextAlign::MiddleRight},
      {"LowerLeft", TextAlign::LowerLeft},       {"LowerCenter", TextAlign::LowerCenter},
      {"LowerRight", TextAlign::LowerRight}};
  for (auto& [n, a] : names)
    if (s == n) return a;
  return fallback;
}

// Gives the share of free space that goes before the content on each axis. The arithmetic needs
// the enum to count row by row from the upper left: value 5 is column 2, row 1, so (1, 0.5).
glm::vec2 AlignFactors(TextAlign a) {
  int i = static_cast<int>(a);
  return {(i % 3) * 0.5f, (i / 3) * 0.5f};  // x: 0 left; y: 0 top
}

// Filled by Canvas::OnEnable and emptied by OnDisable. The pointers are not owned, so a canvas has
// to leave the list before it is destroyed.
std::vector<Canvas*>& AllCanvases() {
  static std::vector<Canvas*> list;
  return list;
}

UISystem* g_current = nullptr;

// An empty path means the part is not configured and gives null, not the component's own object.
Transform* FindChild(const Component& c, const std::string& path) {
  if (path.empty()) return nullptr;
  return c.transform().Find(path);
}

}  // namespace

// ---- RectTransform

RectTransform& GetRect(GameObject& go) {
  if (auto* r = go.GetComponent<RectTransform>()) return *r;
  auto& r = go.AddComponent<RectTransform>();
  r.Stretch();
  return r;
}

void RectTransform::Stretch() {
  anchorMin = {0, 0};
  anchorMax = {1, 1};
  sizeDelta = {0, 0};
  m_anchoredPosition = {0, 0};
}

// Other code may move the transform directly, which leaves the stored position behind. The gap to
// the last written local position is added here: stored (0, 30), last written y 80 and current y
// 70 give (0, 20).
glm::vec2 RectTransform::AnchoredPosition() const {
  glm::vec2 local(transform().LocalPosition());
  if (m_wrote && local != m_lastLocal) return m_anchoredPosition + (local - m_lastLocal);
  return m_anchoredPosition;
}

void RectTransform::SetAnchoredPosition(glm::vec2 p) {
  m_anchoredPosition = p;
  // Before the first Refresh there is no anchor reference to add, so the value is just stored.
  // Afterwards m_lastLocal must follow the transform, or AnchoredPosition would count this move
  // twice.
  if (m_wrote) {
    glm::vec3 local = transform().LocalPosition();
    m_lastLocal = m_anchorRef + p;
    transform().SetLocalPosition({m_lastLocal, local.z});
  }
}

glm::vec2 RectTransform::OffsetMin() const {
  return AnchoredPosition() - sizeDelta * pivot;
}
glm::vec2 RectTransform::OffsetMax() const {
  return AnchoredPosition() + sizeDelta * (glm::vec2(1) - pivot);
}
// Moves the min corner and holds the max corner. The offset is taken before sizeDelta changes, as
// OffsetMin depends on it. With pivot 0.25, size 100 and position 0, moving min from -25 to -45
// gives size 120 and position -15, and max stays at 75.
void RectTransform::SetOffsetMin(glm::vec2 v) {
  glm::vec2 offset = v - OffsetMin();
  sizeDelta -= offset;
  SetAnchoredPosition(AnchoredPosition() + offset * (glm::vec2(1) - pivot));
}
void RectTransform::SetOffsetMax(glm::vec2 v) {
  glm::vec2 offset = v - OffsetMax();
  sizeDelta += offset;
  SetAnchoredPosition(AnchoredPosition() + offset * pivot);
}

// Reads the parent's stored rectangle, which must be up to date; LayoutNode ensures this by
// refreshing parents first. The result is measured from this object's pivot with y up, while the
// local position is measured from the parent's pivot.
void RectTransform::Refresh() {
  Rect parent{0, 0, 0, 0};
  Canvas* canvas = gameObject().GetComponent<Canvas>();
  // A root canvas covers the whole screen in canvas units, whatever its anchors say: 1440x2560
  // pixels at scale 2 make 720x1280.
  if (canvas && canvas->IsRoot()) {
    UISystem* ui = UISystem::Current();
    glm::vec2 screen = ui ? glm::vec2(ui->ScreenSize()) : glm::vec2(720, 1280);
    glm::vec2 size = screen / canvas->ScaleFactor();
    m_rect = {-size.x * pivot.x, -size.y * pivot.y, size.x, size.y};
    return;
  }
  if (Transform* p = transform().Parent())
    if (auto* pr = p->gameObject().GetComponent<RectTransform>()) parent = pr->m_rect;
  glm::vec2 pmin(parent.x, parent.y), psize(parent.w, parent.h);
  glm::vec2 amin = pmin + anchorMin * psize, amax = pmin + anchorMax * psize;
  glm::vec2 size = glm::max(amax - amin + sizeDelta, glm::vec2(0));
  // Read before m_anchorRef and m_lastLocal change, so that a direct move of the transform is
  // folded into the stored position and not overwritten.
  glm::vec2 anchoredPos = AnchoredPosition();
  m_anchoredPosition = anchoredPos;
  // The point the anchored position is measured from: in a centred 400x200 parent, anchors at (0,
  // 1) give (-200, 100), and position (60, -40) then puts the pivot at (-140, 60).
  m_anchorRef = amin + (amax - amin) * pivot;
  glm::vec2 local = m_anchorRef + anchoredPos;
  glm::vec3 current = transform().LocalPosition();
  if (!m_wrote || glm::vec2(current) != local) transform().SetLocalPosition({local, current.z});
  m_lastLocal = local;
  m_wrote = true;
  m_rect = {-size.x * pivot.x, -size.y * pivot.y, size.x, size.y};
}

Rect RectTransform::LocalRect() {
  Refresh();
  return m_rect;
}

// sizeDelta is relative to the anchor span, so the difference is added: over a span of 400, -20
// gives 380, and asking for 300 turns it into -100.
void RectTransform::SetSize(glm::vec2 size) {
  glm::vec2 now = Size();
  sizeDelta += size - now;
  Refresh();
}

void RectTransform::SetHeight(float height) {
  SetSize({Size().x, height});
}

// Runs lower left, upper left, upper right, lower right. The rectangle is the one from the last
// Refresh, which is not repeated here.
std::array<glm::vec3, 4> RectTransform::WorldCorners() {
  Rect r = m_rect;
  const Transform& t = transform();
  return {t.TransformPoint({r.x, r.y, 0}), t.TransformPoint({r.x, r.y + r.h, 0}),
          t.TransformPoint({r.x + r.w, r.y + r.h, 0}), t.TransformPoint({r.x + r.w, r.y, 0})};
}

void RectTransform::Load(const json& p, const LoadContext&) {
  bool stretch = false;
  ReadValue(p, "stretch", stretch);
  if (stretch) Stretch();
  ReadVec2(p, "anchorMin", anchorMin);
  ReadVec2(p, "anchorMax", anchorMax);
  ReadVec2(p, "pivot", pivot);
  ReadVec2(p, "size", sizeDelta);
  glm::vec2 v;
  if (ReadVec2(p, "pos", v)) m_anchoredPosition = v;
  // The edges are an alternative to size and pos and discard them. With pivot 0.5, offsetMin 10
  // gives sizeDelta -10 and position 5; offsetMax -10 then gives sizeDelta -20 and position 0, an
  // inset of 10 on both sides.
  if (ReadVec2(p, "offsetMin", v)) {
    sizeDelta = glm::vec2(0);
    m_anchoredPosition = glm::vec2(0);
    SetOffsetMin(v);
  }
  if (ReadVec2(p, "offsetMax", v)) SetOffsetMax(v);
}

// ---- Canvas and groups

bool Canvas::IsRoot() const {
  // A disabled canvas above does not count, so a canvas under one becomes a root with its own
  // screen-sized rectangle.
  for (Transform* t = transform().Parent(); t; t = t->Parent())
    if (auto* c = t->gameObject().GetComponent<Canvas>(); c && c->Enabled()) return false;
  return true;
}

Canvas& Canvas::RootCanvas() {
  Canvas* root = this;
  for (Transform* t = transform().Parent(); t; t = t->Parent())
    if (auto* c = t->gameObject().GetComponent<Canvas>(); c && c->Enabled()) root = c;
  return *root;
}

// Pixels per canvas unit, taken from the outermost enabled canvas so that nested ones share its
// scale. The ratios are blended as logarithms, which lets doubling and halving cancel out: a
// 720x1280 reference on a 1440x640 screen with a match of 0.5 gives lw 1, lh -1 and scale 1. A
// match of 0 follows the width alone, 1 the height.
float Canvas::ScaleFactor() const {
  const Canvas* root = this;
  for (Transform* t = transform().Parent(); t; t = t->Parent())
    if (auto* c = t->gameObject().GetComponent<Canvas>(); c && c->Enabled()) root = c;
  UISystem* ui = UISystem::Current();
  glm::vec2 screen = ui ? glm::vec2(ui->ScreenSize()) : root->referenceResolution;
  float lw = std::log2(screen.x / root->referenceResolution.x);
  float lh = std::log2(screen.y / root->referenceResolution.y);
  return std::exp2(lw + (lh - lw) * root->matchWidthOrHeight);
}

void Canvas::Load(const json& p, const LoadContext&) {
  ReadValue(p, "sortOrder", sortOrder);
  ReadValue(p, "overrideSorting", overrideSorting);
  ReadVec2(p, "referenceResolution", referenceResolution);
  ReadValue(p, "matchWidthOrHeight", matchWidthOrHeight);
  ReadValue(p, "raycaster", raycaster);
}

void Canvas::OnEnable() {
  GetRect(gameObject());
  AllCanvases().push_back(this);
}

void Canvas::OnDisable() {
  auto& all = AllCanvases();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void CanvasGroup::Load(const json& p, const LoadContext&) {
  ReadValue(p, "alpha", alpha);
  ReadValue(p, "interactable", interactable);
  ReadValue(p, "blocksRaycasts", blocksRaycasts);
}

// ---- Graphics

void Graphic::Load(const json& p, const LoadContext&) {
  ReadColor(p, "color", color);
  ReadValue(p, "raycastTarget", raycastTarget);
  std::string m;
  ReadValue(p, "material", m);
  if (m == "grey") material = UIMaterial::Grey;
  if (m == "shadow") material = UIMaterial::Shadow;
}

// On failure, which includes having no current system, the old sprite is dropped and the requested
// name is kept. Draw fills the rectangle with plain colour when there is no texture.
bool Image::SetSprite(std::string_view atlasPath, std::string_view spriteName) {
  UISystem* ui = UISystem::Current();
  auto atlas = ui ? ui->Atlas(atlasPath) : nullptr;
  const Sprite* s = atlas ? atlas->Find(std::string(spriteName)) : nullptr;
  if (!s) {
    LogWarning("[UI] no sprite \"" + std::string(spriteName) + "\" in " + std::string(atlasPath));
    sprite = Sprite{};
    sprite.name = std::string(spriteName);
    return false;
  }
  sprite = *s;
  return true;
}

void Image::Draw(SpriteBatch& batch, const Rect& rect, float alpha) {
  glm::vec4 c = color;
  c.a *= alpha;
  if (c.a <= 0) return;
  if (!sprite.texture) {
    batch.DrawRect(rect, c);
    return;
  }
  Rect r = rect;
  // Fits the sprite inside the rectangle and centres it: 50x50 in 200x100 takes the smaller scale,
  // 2, and draws at 100x100, moved right by 50. Sliced and filled images fill the rectangle
  // regardless.
  if (preserveAspect && sprite.size.x > 0 && sprite.size.y > 0 && type == ImageType::Simple) {
    float s = std::min(rect.w / sprite.size.x, rect.h / sprite.size.y);
    r = {rect.x + (rect.w - sprite.size.x * s) / 2, rect.y + (rect.h - sprite.size.y * s) / 2,
         sprite.size.x * s, sprite.size.y * s};
  }
  ImageStyle style;
  style.type = type;
  style.fillMethod = fillMethod;
  style.fillAmount = fillAmount;
  style.fillClockwise = fillClockwise;
  style.fillFromEnd = fillFromEnd;
  style.color = c;
  style.grey = material == UIMaterial::Grey;
  batch.DrawSprite(sprite, r, style);
}

void Image::Load(const json& p, const LoadContext& context) {
  Graphic::Load(p, context);
  std::string atlas, name, t, method;
  ReadValue(p, "atlas", atlas);
  ReadValue(p, "sprite", name);
  if (!atlas.empty() && !name.empty()) SetSprite(atlas, name);
  ReadValue(p, "imageType", t);
  if (t == "sliced") type = ImageType::Sliced;
  if (t == "filled") type = ImageType::Filled;
  ReadValue(p, "fillMethod", method);
  if (method == "vertical") fillMethod = FillMethod::Vertical;
  if (method == "radial") fillMethod = FillMethod::Radial360;
  ReadValue(p, "fillAmount", fillAmount);
  ReadValue(p, "fillClockwise", fillClockwise);
  ReadValue(p, "fillFromEnd", fillFromEnd);
  ReadValue(p, "preserveAspect", preserveAspect);
}

void RawImage::Draw(SpriteBatch& batch, const Rect& rect, float alpha) {
  glm::vec4 c = color;
  c.a *= alpha;
  if (!texture) {
    batch.DrawRect(rect, c);
    return;
  }
  Sprite s;
  s.texture = texture;
  s.uv = uvRect;
  s.size = {float(texture->Width()), float(texture->Height())};
  ImageStyle style;
  style.color = c;
  style.grey = material == UIMaterial::Grey;
  batch.DrawSprite(s, rect, style);
}

// Labels start out ignored by Pick, so a press goes through them to what lies behind. Load can
// change this.
Text::Text() {
  raycastTarget = false;
}

static Font& FontOf(std::shared_ptr<Font>& font) {
  if (!font) font = Font::Default();
  return *font;
}

float Text::PreferredWidth() {
  return engine::PreferredWidth(FontOf(font), m_text, settings);
}

// The height depends on where lines wrap, so it needs the width from the last layout. Without a
// rectangle a huge width stands in.
float Text::PreferredHeight() {
  auto* rt = gameObject().GetComponent<RectTransform>();
  float width = rt ? rt->LastRect().w : 1e6f;
  return engine::PreferredHeight(FontOf(font), m_text, settings, width);
}

void Text::Draw(SpriteBatch& batch, const Rect& rect, float alpha) {
  // A rect scaled to nothing (a panel shrunk away) shows none of its text either.
  if (m_text.empty() || rect.w <= 0 || rect.h <= 0) return;
  TextSettings s = settings;
  s.color = color;
  s.color.a *= alpha;
  s.outlineColor.a *= alpha;
  s.shadowColor.a *= alpha;
  if (s.color.a <= 0) return;
  // The batch works in screen pixels; sizes in the settings are canvas units.
  float scale = rect.h > 0 && gameObject().GetComponent<RectTransform>()
                    ? rect.h / std::max(1e-3f, gameObject().GetComponent<RectTransform>()->LastRect().h)
                    : 1.0f;
  // Pixel height over canvas height gives the scale: 60 pixels for 40 units is 1.5, so size 24
  // becomes 36. Sizes stay at 1 or above, since rounding a small one could give 0.
  if (std::abs(scale - 1.0f) > 1e-3f) {
    s.fontSize = std::max(1, int(std::lround(s.fontSize * scale)));
    s.minSize = std::max(1, int(std::lround(s.minSize * scale)));
    s.maxSize = std::max(1, int(std::lround(s.maxSize * scale)));
    s.letterSpacing *= scale;
    s.outlineDistance *= scale;
    s.shadowDistance *= scale;
  }
  const Fitted& fitted = Fit(s, {rect.w, rect.h});
  s.fontSize = fitted.fontSize;
  batch.DrawText(FontOf(font), fitted.text, rect, s);
}

bool Text::Fits(const TextSettings& s, std::string_view text, glm::vec2 box) {
  Font& f = FontOf(font);
  constexpr float kSlack = 0.5f;  // rounding of glyph advances
  if (!s.wrap) return engine::PreferredWidth(f, text, s) <= box.x + kSlack;
  if (engine::PreferredHeight(f, text, s, box.x) > box.y + kSlack) return false;
  // A word of a spaced script wider than the box would be broken inside; scripts without spaces break
  // anywhere anyway.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(" \n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    // In UTF-8, bytes from 0xE3 up start the code points from U+3000, where kana, CJK ideographs
    // and Hangul syllables lie. A word holding one is not tested for width.
    const bool spaced =
        std::none_of(word.begin(), word.end(), [](char c) { return (unsigned char)c >= 0xE3; });
    if (spaced && !word.empty()) {
      TextSettings one = s;
      one.wrap = false;
      if (engine::PreferredWidth(f, word, one) > box.x + kSlack) return false;
    }
    start = end + 1;
  }
  return true;
}

// Looks for the largest size and then the longest text that goes into the box. It tries the given
// size, then smaller ones down to half of it or kMinFitSize, whichever is larger, so 40 can go
// down to 20 at most. If none fits, plain text is cut and ends in an ellipsis. The last result is
// cached, as Draw asks for it each time.
Text::Fitted Text::Fit(const TextSettings& s, glm::vec2 box) {
  const std::string key = std::to_string(s.fontSize) + "|" + std::to_string(int(box.x)) + "x" +
                          std::to_string(int(box.y)) + "|" + (s.wrap ? "w" : "l") + m_text;
  if (key == m_fitFor) return m_fitted;
  m_fitFor = key;
  m_fitted = {s.fontSize, m_text, true};
  if (s.bestFit || m_text.empty() || box.x <= 0 || box.y <= 0) return m_fitted;
  TextSettings t = s;
  if (Fits(t, m_text, box)) return m_fitted;
  const int smallest = std::max(kMinFitSize, s.fontSize / 2);
  for (t.fontSize = s.fontSize - 1; t.fontSize >= smallest; --t.fontSize)
    if (Fits(t, m_text, box)) {
      m_fitted.fontSize = t.fontSize;
      return m_fitted;
    }
  // The loop ends one below the limit, so the size is set again; a text that started below the
  // limit keeps its own size.
  t.fontSize = m_fitted.fontSize = std::min(s.fontSize, smallest);
  // Markup cut in the middle would show its tags: a marked-up text only shrinks.
  if (s.richText) {
    m_fitted.fits = false;
    return m_fitted;
  }
  // The longest start of the text that fits with an ellipsis after it (whole code points).
  std::vector<std::size_t> cuts;
  // UTF-8 continuation bytes have the top bits 10. Skipping them leaves the offsets where a code
  // point starts, so a cut cannot split one.
  for (std::size_t i = 0; i < m_text.size(); ++i)
    if (((unsigned char)m_text[i] & 0xC0) != 0x80) cuts.push_back(i);
  auto cut = [&](std::size_t n) {
    std::string head = m_text.substr(0, cuts[n]);
    while (!head.empty() && head.back() == ' ') head.pop_back();
    return head + "\u2026";
  };
  // Binary search for the longest cut that fits. Rounding mid up is what ends it: with lo 3 and hi
  // 4, rounding down would give 3 again and lo would not move.
  std::size_t lo = 0, hi = cuts.size() - 1;  // cut(lo) is tried last as the fallback
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (Fits(t, cut(mid), box))
      lo = mid;
    else
      hi = mid - 1;
  }
  m_fitted.text = cut(lo);
  // The search can end at 0 without having tested it. That cut is the ellipsis alone, and even
  // this may be too wide.
  m_fitted.fits = Fits(t, m_fitted.text, box);
  return m_fitted;
}

void Text::Load(const json& p, const LoadContext& context) {
  Graphic::Load(p, context);
  ReadValue(p, "text", m_text);
  ReadValue(p, "key", key);
  ReadValue(p, "fontSize", settings.fontSize);
  std::string align;
  ReadValue(p, "align", align);
  settings.align = AlignFromName(align, settings.align);
  ReadValue(p, "wrap", settings.wrap);
  ReadValue(p, "bestFit", settings.bestFit);
  ReadValue(p, "minSize", settings.minSize);
  ReadValue(p, "maxSize", settings.maxSize);
  ReadValue(p, "lineSpacing", settings.lineSpacing);
  ReadValue(p, "letterSpacing", settings.letterSpacing);
  ReadValue(p, "richText", settings.richText);
  ReadValue(p, "outline", settings.outline);
  ReadColor(p, "outlineColor", settings.outlineColor);
  ReadVec2(p, "outlineDistance", settings.outlineDistance);
  ReadValue(p, "shadow", settings.shadow);
  ReadColor(p, "shadowColor", settings.shadowColor);
  ReadVec2(p, "shadowDistance", settings.shadowDistance);
}

// ---- Controls

bool Selectable::IsInteractable() const {
  if (!interactable) return false;
  // One group with interactable off disables the controls below it, however deep, and a group
  // further down cannot turn them on again.
  for (const Transform* t = &transform(); t; t = t->Parent())
    if (auto* g = t->gameObject().GetComponent<CanvasGroup>(); g && !g->interactable) return false;
  return true;
}

Graphic* Selectable::TargetGraphic() const {
  return gameObject().GetComponent<Graphic>();
}

void Selectable::Load(const json& p, const LoadContext&) {
  ReadValue(p, "interactable", interactable);
}

void Button::OnPointerClick(const PointerEventData&) {
  if (!IsActiveAndEnabled() || !IsInteractable()) return;
  auto handlers = onClick;  // a handler may replace the list
  for (auto& h : handlers)
    if (h) h();
}

// The mark is brought in line even if the value is unchanged. The callback comes last, so a
// handler sees the finished state.
void Toggle::SetIsOn(bool on, bool notify) {
  bool changed = on != m_on;
  m_on = on;
  if (Transform* mark = FindChild(*this, graphicPath)) mark->gameObject().SetActive(on);
  if (changed && notify && onValueChanged) onValueChanged(on);
}

void Toggle::OnPointerClick(const PointerEventData&) {
  if (IsInteractable()) SetIsOn(!m_on);
}

void Toggle::Load(const json& p, const LoadContext& context) {
  Selectable::Load(p, context);
  ReadValue(p, "isOn", m_on);
  ReadValue(p, "graphic", graphicPath);
}

float Slider::NormalizedValue() const {
  return maxValue > minValue ? (m_value - minValue) / (maxValue - minValue) : 0.0f;
}

// Brings the value into range, moves the parts, then reports a change. Fill and handle move by
// their anchors, so they follow when their parent is resized: value 5 in 0 to 20 gives t 0.25, and
// the fill's anchors span the left quarter.
void Slider::SetValue(float value, bool notify) {
  value = std::clamp(value, std::min(minValue, maxValue), std::max(minValue, maxValue));
  if (wholeNumbers) value = std::round(value);
  bool changed = value != m_value;
  m_value = value;
  float t = NormalizedValue();
  if (Transform* fill = FindChild(*this, fillPath)) {
    RectTransform& r = GetRect(fill->gameObject());
    r.anchorMin.x = 0;
    r.anchorMax.x = t;
  }
  if (Transform* handle = FindChild(*this, handlePath)) {
    RectTransform& r = GetRect(handle->gameObject());
    r.anchorMin.x = r.anchorMax.x = t;
  }
  if (changed && notify && onValueChanged) onValueChanged(m_value);
}

// Maps the pointer's x across the slider to a value: left edge 100, width 200 and pointer 150 give
// 0.25, which is 2.5 in a range of 0 to 10. Pointers beyond the ends count as the ends.
void Slider::SetFromScreen(glm::vec2 screen) {
  UISystem* ui = UISystem::Current();
  auto* rt = gameObject().GetComponent<RectTransform>();
  if (!ui || !rt || !IsInteractable()) return;
  Rect r = ui->ScreenRect(*rt);
  if (r.w <= 0) return;
  SetValue(minValue + std::clamp((screen.x - r.x) / r.w, 0.0f, 1.0f) * (maxValue - minValue));
}

void Slider::OnPointerDown(const PointerEventData& e) {
  SetFromScreen(e.position);
}
void Slider::OnDrag(const PointerEventData& e) {
  SetFromScreen(e.position);
}

void Slider::Load(const json& p, const LoadContext& context) {
  Selectable::Load(p, context);
  ReadValue(p, "min", minValue);
  ReadValue(p, "max", maxValue);
  ReadValue(p, "value", m_value);
  ReadValue(p, "wholeNumbers", wholeNumbers);
  ReadValue(p, "fill", fillPath);
  ReadValue(p, "handle", handlePath);
}

RectTransform* ScrollRect::Content() const {
  Transform* t = FindChild(*this, contentPath);
  return t ? &GetRect(t->gameObject()) : nullptr;
}

RectTransform* ScrollRect::Viewport() const {
  Transform* t = FindChild(*this, viewportPath);
  return t ? &GetRect(t->gameObject()) : gameObject().GetComponent<RectTransform>();
}

namespace {
// Content and viewport extents on one axis, in the viewport's local units.
struct Extents {
  glm::vec2 cmin, cmax, vmin, vmax;
};
// Adding the content's local position turns its pivot-based rectangle into the viewport's space.
// This needs the content to be a direct child of the viewport, without scale or rotation.
Extents Measure(RectTransform& content, RectTransform& viewport) {
  Rect c = content.LocalRect(), v = viewport.LocalRect();
  glm::vec2 cp(content.transform().LocalPosition());
  return {cp + glm::vec2(c.x, c.y), cp + glm::vec2(c.x + c.w, c.y + c.h), {v.x, v.y}, {v.x + v.w, v.y + v.h}};
}
}  // namespace

// Returns the move that would bring the content back in bounds after a shift by delta; zero means
// it is in place. Content longer than the view has to cover it: with the view at -100 to 100 and
// content at -250 to 50, the top is 50 short, so the answer is 50 upwards.
glm::vec2 ScrollRect::Overshoot(glm::vec2 delta) {
  RectTransform *content = Content(), *viewport = Viewport();
  if (!content || !viewport) return glm::vec2(0);
  Extents e = Measure(*content, *viewport);
  e.cmin += delta;
  e.cmax += delta;
  glm::vec2 out(0);
  for (int axis = 0; axis < 2; ++axis) {
    if ((axis == 0 && !horizontal) || (axis == 1 && !vertical)) continue;
    float csize = e.cmax[axis] - e.cmin[axis], vsize = e.vmax[axis] - e.vmin[axis];
    if (csize < vsize) {
      // Short content rests at the top (vertical) or the left (horizontal).
      out[axis] = axis == 1 ? e.vmax[axis] - e.cmax[axis] : e.vmin[axis] - e.cmin[axis];
    } else if (e.cmin[axis] > e.vmin[axis]) {
      out[axis] = e.vmin[axis] - e.cmin[axis];
    } else if (e.cmax[axis] < e.vmax[axis]) {
      out[axis] = e.vmax[axis] - e.cmax[axis];
    }
  }
  return out;
}

void ScrollRect::OnBeginDrag(const PointerEventData&) {
  m_dragging = true;
  m_velocity = glm::vec2(0);
}

void ScrollRect::OnDrag(const PointerEventData& e) {
  RectTransform* content = Content();
  auto* canvas = gameObject().GetComponentInParent<Canvas>();
  if (!content || !canvas) return;
  // Pointer movement is in screen pixels with y down, while the content moves in canvas units with
  // y up.
  glm::vec2 d = e.delta / canvas->ScaleFactor();
  d.y = -d.y;
  if (!horizontal) d.x = 0;
  if (!vertical) d.y = 0;
  // This is the overshoot after the full step. Content that is not elastic takes the correction at
  // once and stops at the edge; elastic content may pass it and is pulled back by LateUpdate after
  // release.
  glm::vec2 over = Overshoot(d);
  if (elastic) {
    for (int a = 0; a < 2; ++a)
      if (over[a] != 0) d[a] *= 0.5f;  // pulling past the edge is stiffer
  } else {
    d += over;
  }
  content->SetAnchoredPosition(content->AnchoredPosition() + d);
  float dt = std::max(1e-3f, Time::UnscaledDeltaTime());
  m_velocity = d / dt;
  if (onValueChanged) onValueChanged(NormalizedPosition());
}

void ScrollRect::OnScroll(const PointerEventData& e) {
  RectTransform* content = Content();
  if (!content || m_dragging) return;
  // Wheel down shows what lies below (or, on a sideways-only list, to the right).
  glm::vec2 d(horizontal ? -e.scrollDelta.x + (vertical ? 0 : e.scrollDelta.y) : 0,
              vertical ? -e.scrollDelta.y : 0);
  d *= scrollSensitivity;
  d += Overshoot(d);  // the wheel stops at the ends, it does not pull past them
  m_velocity = glm::vec2(0);
  content->SetAnchoredPosition(content->AnchoredPosition() + d);
  if (onValueChanged) onValueChanged(NormalizedPosition());
}

void ScrollRect::OnEndDrag(const PointerEventData&) {
  m_dragging = false;
  if (!inertia) m_velocity = glm::vec2(0);
}

// Moves the content while it is not being dragged: a spring back from past the edge, a snap if not
// elastic, or a decaying glide within bounds. The axes are independent, so one can spring while
// the other glides.
void ScrollRect::LateUpdate(float) {
  RectTransform* content = Content();
  if (!content || m_dragging) return;
  float dt = Time::UnscaledDeltaTime();
  if (dt <= 0) return;
  glm::vec2 over = Overshoot(glm::vec2(0));
  glm::vec2 move(0);
  for (int a = 0; a < 2; ++a) {
    if (over[a] != 0 && elastic) {
      // Critically damped spring that settles in about `elasticity` seconds.
      float omega = 2.0f / std::max(1e-3f, elasticity), x = -over[a], v = m_springVelocity[a];
      // This is the exact solution for one step, so long frames do not make it unstable. With x
      // -100, omega 20, no velocity and dt 0.016, nx is about -95.85 and the content moves about
      // 4.15 towards rest.
      float ex = std::exp(-omega * dt);
      float temp = (v + omega * x) * dt;
      float nx = (x + temp) * ex;
      m_springVelocity[a] = (v - omega * temp) * ex;
      if (std::abs(nx) < 0.1f) nx = 0, m_springVelocity[a] = 0;
      move[a] = nx - x;
      m_velocity[a] = 0;
    } else if (over[a] != 0) {
      move[a] = over[a];
      m_velocity[a] = 0;
    } else if (inertia && m_velocity[a] != 0) {
      // decelerationRate is the fraction of velocity left after one second, whatever the frame
      // rate: at 0.25, half a second leaves half of it.
      m_velocity[a] *= std::pow(decelerationRate, dt);
      if (std::abs(m_velocity[a]) < 1) m_velocity[a] = 0;
      move[a] = m_velocity[a] * dt;
    }
  }
  if (move != glm::vec2(0)) {
    content->SetAnchoredPosition(content->AnchoredPosition() + move);
    if (onValueChanged) onValueChanged(NormalizedPosition());
  }
}

// x 0 is the left end and y 1 is the top. Content at -150 to 150 behind a view of -100 to 100 has
// a range of 100 and gives 0.5. During an elastic overshoot the result can lie outside 0 to 1.
glm::vec2 ScrollRect::NormalizedPosition() {
  RectTransform *content = Content(), *viewport = Viewport();
  if (!content || !viewport) return glm::vec2(0);
  Extents e = Measure(*content, *viewport);
  glm::vec2 out(0);
  for (int a = 0; a < 2; ++a) {
    float range = (e.cmax[a] - e.cmin[a]) - (e.vmax[a] - e.vmin[a]);
    out[a] = range > 0 ? (e.vmin[a] - e.cmin[a]) / range : (a == 1 ? 1.0f : 0.0f);
  }
  return out;
}

// Inverse of NormalizedPosition: for content 300 high and a view of -100 to 100, y 1 wants the
// lower edge at -200, so the upper edge meets the view's at 100. Any glide is stopped, or it would
// carry the content away again.
void ScrollRect::SetNormalizedPosition(glm::vec2 p) {
  RectTransform *content = Content(), *viewport = Viewport();
  if (!content || !viewport) return;
  Extents e = Measure(*content, *viewport);
  glm::vec2 d(0);
  for (int a = 0; a < 2; ++a) {
    float range = (e.cmax[a] - e.cmin[a]) - (e.vmax[a] - e.vmin[a]);
    if (range <= 0) continue;
    float wantMin = e.vmin[a] - std::clamp(p[a], 0.0f, 1.0f) * range;
    d[a] = wantMin - e.cmin[a];
  }
  content->SetAnchoredPosition(content->AnchoredPosition() + d);
  m_velocity = glm::vec2(0);
  if (onValueChanged) onValueChanged(NormalizedPosition());
}

void ScrollRect::Load(const json& p, const LoadContext&) {
  ReadValue(p, "viewport", viewportPath);
  ReadValue(p, "content", contentPath);
  ReadValue(p, "horizontal", horizontal);
  ReadValue(p, "vertical", vertical);
  ReadValue(p, "elastic", elastic);
  ReadValue(p, "elasticity", elasticity);
  ReadValue(p, "inertia", inertia);
  ReadValue(p, "scrollSensitivity", scrollSensitivity);
}

// The limit counts code points, not bytes: with a limit of 3, "héllo" is cut at the fourth
// starting byte and keeps "hél", which is 4 bytes. A limit of 0 or below means none.
void InputField::SetText(std::string text) {
  if (characterLimit > 0) {
    std::size_t count = 0, i = 0;
    for (; i < text.size(); ++i)
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == std::size_t(characterLimit))
        break;
    text.resize(i);
  }
  bool changed = text != m_text;
  m_text = std::move(text);
  Refresh();
  if (changed && onValueChanged) onValueChanged(m_text);
}

// onEndEdit fires on the change from focused to unfocused, while m_focused is still true.
void InputField::SetFocused(bool focused) {
  if (m_focused && !focused && onEndEdit) onEndEdit(m_text);
  m_focused = focused;
}

void InputField::OnPointerClick(const PointerEventData&) {
  if (IsInteractable()) SetFocused(true);
}

void InputField::Refresh() {
  if (Transform* t = FindChild(*this, textPath))
    if (auto* text = t->gameObject().GetComponent<Text>()) {
      text->settings.richText = false;  // what a player types is shown as typed
      text->SetText(m_text);
    }
  if (Transform* ph = FindChild(*this, placeholderPath)) ph->gameObject().SetActive(m_text.empty());
}

void InputField::Input(const InputEvent& e) {
  if (e.type == InputEventType::Text) {
    SetText(m_text + e.text);
  } else if (e.type == InputEventType::KeyDown && e.key == 8 && !m_text.empty()) {  // backspace
    // Steps back over continuation bytes to the start of the last code point, so both bytes of é
    // go at once.
    std::size_t i = m_text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(m_text[i]) & 0xC0) == 0x80) --i;
    SetText(m_text.substr(0, i));
  } else if (e.type == InputEventType::KeyDown && e.key == 13) {  // return
    SetFocused(false);
  }
}

void InputField::Load(const json& p, const LoadContext& context) {
  Selectable::Load(p, context);
  ReadValue(p, "text", m_text);
  ReadValue(p, "characterLimit", characterLimit);
  ReadValue(p, "textPath", textPath);
  ReadValue(p, "placeholder", placeholderPath);
}

// ---- Layout

void LayoutElement::Load(const json& p, const LoadContext&) {
  ReadValue(p, "preferredWidth", preferredWidth);
  ReadValue(p, "preferredHeight", preferredHeight);
  ReadValue(p, "flexibleWidth", flexibleWidth);
  ReadValue(p, "flexibleHeight", flexibleHeight);
  ReadValue(p, "ignoreLayout", ignoreLayout);
}

namespace {
// Inactive children and those marked ignoreLayout take no space. A child without a rectangle gets
// one, stretched by GetRect.
std::vector<RectTransform*> LayoutChildren(RectTransform& self) {
  std::vector<RectTransform*> out;
  Transform& t = self.transform();
  for (std::size_t i = 0; i < t.ChildCount(); ++i) {
    GameObject& c = t.GetChild(i).gameObject();
    if (!c.ActiveSelf()) continue;
    if (auto* le = c.GetComponent<LayoutElement>(); le && le->ignoreLayout) continue;
    out.push_back(&GetRect(c));
  }
  return out;
}

// Later sources override earlier ones: the present size, the child's own layout group, the height
// of its text, then its LayoutElement. Negative preferred values mean not set. Nested groups
// recurse through PreferredSize, so a change deep down reaches the outer group.
glm::vec2 Preferred(RectTransform& r) {
  glm::vec2 size = r.Size();
  GameObject& go = r.gameObject();
  if (auto* g = go.GetComponent<LayoutGroup>()) size = g->PreferredSize(r);
  if (auto* gr = go.GetComponent<Graphic>(); gr && dynamic_cast<Text*>(gr)) {
    float h = gr->PreferredHeight();
    if (h >= 0) size.y = h;
  }
  if (auto* le = go.GetComponent<LayoutElement>()) {
    le->CalculateLayoutInputVertical();
    if (le->preferredWidth >= 0) size.x = le->preferredWidth;
    if (le->preferredHeight >= 0) size.y = le->preferredHeight;
  }
  return size;
}
}  // namespace

// Sums the children along the main axis, takes the largest across it and adds the padding, stored
// as left, right, top, bottom. A row of 100x40 and 80x60 with spacing 20 and no padding needs
// 200x60.
glm::vec2 LayoutGroup::PreferredSize(RectTransform& self) {
  auto children = LayoutChildren(self);
  glm::vec2 inner(0);
  if (kind == Kind::Grid) {
    float width = self.Size().x - padding.x - padding.y;
    // The gap added to the width stands for the one the last column does not need: width 320,
    // cells of 100 and gaps of 10 give 330 / 110 = 3 columns. The minimum of 1 prevents a division
    // by zero below.
    int cols = constraintCount > 0
                   ? constraintCount
                   : std::max(1, int((width + gridSpacing.x) / std::max(1.0f, cellSize.x + gridSpacing.x)));
    int rows = (int(children.size()) + cols - 1) / cols;
    inner = {cols * cellSize.x + (cols - 1) * gridSpacing.x,
             rows * cellSize.y + std::max(0, rows - 1) * gridSpacing.y};
  } else {
    int main = kind == Kind::Horizontal ? 0 : 1;
    for (auto* c : children) {
      glm::vec2 p = Preferred(*c);
      inner[main] += p[main];
      inner[1 - main] = std::max(inner[1 - main], p[1 - main]);
    }
    if (!children.empty()) inner[main] += spacing * float(children.size() - 1);
  }
  return inner + glm::vec2(padding.x + padding.y, padding.z + padding.w);
}

void LayoutGroup::Apply(RectTransform& self) {
  auto children = LayoutChildren(self);
  Rect r = self.LocalRect();
  glm::vec2 inner(r.w - padding.x - padding.y, r.h - padding.z - padding.w);
  glm::vec2 align = AlignFactors(childAlignment);
  // Takes a top-left corner measured down from the parent's top. Both anchors sit on the parent's
  // upper left, so sizeDelta is the full size, and y is negated because it points up. Corner (10,
  // 20), size 100x40 and pivot 0.5 give position (60, -40).
  auto place = [&](RectTransform& c, glm::vec2 topLeft, glm::vec2 size) {
    c.anchorMin = c.anchorMax = {0, 1};
    c.sizeDelta = size;
    c.SetAnchoredPosition({topLeft.x + c.pivot.x * size.x, -topLeft.y - (1 - c.pivot.y) * size.y});
  };
  if (kind == Kind::Grid) {
    int cols = constraintCount > 0
                   ? constraintCount
                   : std::max(1, int((inner.x + gridSpacing.x) / std::max(1.0f, cellSize.x + gridSpacing.x)));
    // The alignment uses the width of a full row, so a partly filled last row stays in line with
    // the columns above.
    float used = cols * cellSize.x + (cols - 1) * gridSpacing.x;
    for (std::size_t i = 0; i < children.size(); ++i) {
      int col = int(i) % cols, row = int(i) / cols;
      glm::vec2 tl(padding.x + (inner.x - used) * align.x + col * (cellSize.x + gridSpacing.x),
                   padding.z + row * (cellSize.y + gridSpacing.y));
      place(*children[i], tl, cellSize);
    }
    return;
  }
  int main = kind == Kind::Horizontal ? 0 : 1, cross = 1 - main;
  bool controlMain = main == 0 ? controlChildWidth : controlChildHeight;
  bool controlCross = cross == 0 ? controlChildWidth : controlChildHeight;
  bool expandMain = main == 0 ? forceExpandWidth : forceExpandHeight;
  bool expandCross = cross == 0 ? forceExpandWidth : forceExpandHeight;
  std::vector<glm::vec2> sizes;
  float total = 0;
  for (auto* c : children) {
    glm::vec2 s = controlMain || controlCross ? Preferred(*c) : c->Size();
    if (!controlMain) s[main] = c->Size()[main];
    if (!controlCross) s[cross] = c->Size()[cross];
    if (controlCross && expandCross) s[cross] = inner[cross];
    sizes.push_back(s);
    total += s[main];
  }
  if (!children.empty()) total += spacing * float(children.size() - 1);
  // Space left after children and gaps: 300 to fill, sizes 100 and 80 and spacing 20 leave 100.
  // Expanding gives 50 to each child; otherwise the alignment puts a share of it in front.
  float extra = inner[main] - total;
  if (controlMain && expandMain && extra > 0 && !children.empty()) {
    for (auto& s : sizes) s[main] += extra / float(children.size());
    extra = 0;
  }
  float alignMain = main == 0 ? align.x : align.y, alignCross = cross == 0 ? align.x : align.y;
  // Children too long for the space start at the padding edge instead of moving out in front of
  // it.
  float pos = std::max(0.0f, extra) * alignMain;
  for (std::size_t i = 0; i < children.size(); ++i) {
    glm::vec2 tl;
    tl[main] = (main == 0 ? padding.x : padding.z) + pos;
    tl[cross] = (cross == 0 ? padding.x : padding.z) + (inner[cross] - sizes[i][cross]) * alignCross;
    place(*children[i], tl, sizes[i]);
    pos += sizes[i][main] + spacing;
  }
}

void LayoutGroup::Load(const json& p, const LoadContext&) {
  std::string k;
  ReadValue(p, "kind", k);
  if (k == "horizontal") kind = Kind::Horizontal;
  if (k == "grid") kind = Kind::Grid;
  auto pad = p.find("padding");
  if (pad != p.end() && pad->is_array() && pad->size() == 4)
    for (int i = 0; i < 4; ++i)
      if ((*pad)[i].is_number()) padding[i] = (*pad)[i].get<float>();
  ReadValue(p, "spacing", spacing);
  ReadVec2(p, "cellSize", cellSize);
  ReadVec2(p, "gridSpacing", gridSpacing);
  ReadValue(p, "constraintCount", constraintCount);
  std::string align;
  ReadValue(p, "childAlignment", align);
  childAlignment = AlignFromName(align, childAlignment);
  ReadValue(p, "controlChildWidth", controlChildWidth);
  ReadValue(p, "controlChildHeight", controlChildHeight);
  ReadValue(p, "forceExpandWidth", forceExpandWidth);
  ReadValue(p, "forceExpandHeight", forceExpandHeight);
  ReadValue(p, "fitContent", fitContent);
}

// ---- Animator

void Animator::Play(const std::string& state, float normalizedTime) {
  auto it = states.find(state);
  if (it == states.end()) {
    LogWarning("[Animator] no state \"" + state + "\" on " + gameObject().Name());
    return;
  }
  m_state = state;
  m_time = normalizedTime * it->second.length;
  Apply();
}

void Animator::SetTrigger(const std::string& trigger) {
  auto it = triggers.find(trigger);
  if (it == triggers.end()) {
    LogWarning("[Animator] no trigger \"" + trigger + "\" on " + gameObject().Name());
    return;
  }
  Play(it->second);
}

// The pair in bools holds the state for false first and the one for true second. Setting the same
// value again does not restart the state, unless none has been played yet.
void Animator::SetBool(const std::string& name, bool value) {
  bool old = GetBool(name);
  m_bools[name] = value;
  auto it = bools.find(name);
  if (it != bools.end() && (old != value || m_state.empty()))
    Play(value ? it->second.second : it->second.first);
}

bool Animator::GetBool(const std::string& name) const {
  auto it = m_bools.find(name);
  return it != m_bools.end() && it->second;
}

// No state, or one without length, counts as finished. Looping time is not wrapped here, so 3
// seconds into a 2 second loop gives 1.5.
float Animator::NormalizedTime() const {
  auto it = states.find(m_state);
  if (it == states.end() || it->second.length <= 0) return 1;
  return m_time / it->second.length;
}

void Animator::Start() {
  if (m_state.empty() && !m_default.empty()) Play(m_default);
}

void Animator::Update(float dt) {
  auto it = states.find(m_state);
  if (it == states.end()) return;
  const State& s = it->second;
  m_time += dt * speed;
  if (m_time >= s.length && !s.loop) {
    // Time is held at the end so that the last pose is applied exactly before the next state takes
    // over. A state that names itself as next stays at its end and does not restart.
    m_time = s.length;
    Apply();
    if (!s.next.empty() && s.next != m_state) Play(s.next);
    return;
  }
  Apply();
}

void Animator::Apply() {
  auto it = states.find(m_state);
  if (it == states.end()) return;
  const State& s = it->second;
  float t = s.loop && s.length > 0 ? std::fmod(m_time, s.length) : std::min(m_time, s.length);
  for (const Track& track : s.tracks) {
    if (track.keys.empty()) continue;
    Transform* target = track.path.empty() ? &transform() : transform().Find(track.path);
    if (!target) continue;
    glm::vec3 v = track.keys.front().second;
    // Keys have to be in rising time order, as the search stops at the first pair not yet reached.
    // Outside the keys the first or last value holds. With 0 at 0 s, 10 at 1 s and 0 at 2 s, time
    // 1.5 gets 10 from the first pair and then 5 from mixing the second.
    for (std::size_t i = 1; i < track.keys.size(); ++i) {
      auto& [t0, v0] = track.keys[i - 1];
      auto& [t1, v1] = track.keys[i];
      if (t <= t0) break;
      v = t >= t1 ? v1 : glm::mix(v0, v1, (t - t0) / std::max(1e-6f, t1 - t0));
    }
    GameObject& go = target->gameObject();
    if (track.property == "scale") {
      target->SetLocalScale(v);
    } else if (track.property == "position") {
      // Refresh derives a rectangle's local position from its anchors, so the key is an anchored
      // position there and a local position elsewhere.
      if (auto* rt = go.GetComponent<RectTransform>())
        rt->SetAnchoredPosition(glm::vec2(v));
      else
        target->SetLocalPosition(v);
    } else if (track.property == "rotation") {
      target->SetLocalEulerAngles(v);
    } else if (track.property == "alpha") {
      if (auto* g = go.GetComponent<CanvasGroup>())
        g->alpha = v.x;
      else if (auto* gr = go.GetComponent<Graphic>())
        gr->color.a = v.x;
    } else if (track.property == "active") {
      // Keys are mixed here too, so between a 0 and a 1 the switch comes just past halfway.
      go.SetActive(v.x > 0.5f);
    }
  }
}

void Animator::Load(const json& p, const LoadContext&) {
  ReadValue(p, "default", m_default);
  ReadValue(p, "speed", speed);
  if (auto it = p.find("states"); it != p.end() && it->is_object()) {
    for (auto& [name, node] : it->items()) {
      if (!node.is_object()) continue;
      State s;
      ReadValue(node, "length", s.length);
      ReadValue(node, "loop", s.loop);
      ReadValue(node, "next", s.next);
      if (auto tr = node.find("tracks"); tr != node.end() && tr->is_array()) {
        for (const json& tj : *tr) {
          Track track;
          ReadValue(tj, "path", track.path);
          ReadValue(tj, "property", track.property);
          if (auto keys = tj.find("keys"); keys != tj.end() && keys->is_array())
            for (const json& k : *keys) {
              if (!k.is_array() || k.size() < 2 || !k[0].is_number()) continue;
              glm::vec3 v(0);
              for (std::size_t i = 1; i < k.size() && i < 4; ++i)
                if (k[i].is_number()) v[int(i - 1)] = k[i].get<float>();
              // A single value goes to all three parts, so the scale key [0.5, 2] means an even
              // scale of 2 at half a second.
              if (k.size() == 2) v = glm::vec3(v.x);
              track.keys.emplace_back(k[0].get<float>(), v);
            }
          s.tracks.push_back(std::move(track));
        }
      }
      states[name] = std::move(s);
    }
  }
  if (auto it = p.find("triggers"); it != p.end() && it->is_object())
    for (auto& [name, v] : it->items())
      if (v.is_string()) triggers[name] = v.get<std::string>();
  if (auto it = p.find("bools"); it != p.end() && it->is_object())
    for (auto& [name, v] : it->items())
      if (v.is_array() && v.size() == 2 && v[0].is_string() && v[1].is_string())
        bools[name] = {v[0].get<std::string>(), v[1].get<std::string>()};
}

// ---- UISystem

struct UISystem::Entry {
  // A handle, as the graphic may be destroyed between Build and the next Draw or Pick.
  Handle<Graphic> graphic;
  Rect rect;
  Rect clip;
  bool clipped = false;
  float alpha = 1;
  bool blocks = true;  // raycasts reach it (groups, canvas raycaster)
  bool interactable = true;
};

// Segments collect the graphics of a root or separately sorted canvas; Build then sorts them and
// joins them into the flat entries.
struct UISystem::Frame {
  struct Segment {
    int sortOrder;
    int seq;
    std::vector<Entry> entries;
  };
  std::vector<Segment> segments;
  std::vector<Entry> entries;  // draw order, bottom first
};

UISystem::UISystem(Engine& engine, int screenWidth, int screenHeight)
    : m_engine(engine), m_screen(screenWidth, screenHeight), m_frame(std::make_unique<Frame>()) {
  // Two environment variables can name the resource folder. Failing these, it is found from the
  // executable: /app/bin/game looks in /app/res. If the link cannot be read, a relative folder is
  // used.
  if (const char* env = std::getenv("PUSHER_RES_DIR"); env && *env) {
    m_resRoot = env;
  } else if (const char* bin = std::getenv("PUSHER_BINARY_DIR"); bin && *bin) {
    m_resRoot = std::string(bin) + "/res";
  } else {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    m_resRoot = ec ? "res" : (exe.parent_path().parent_path() / "res").string();
  }
  g_current = this;
  // Events run at the start of a frame and Build late in it, so input is tested against the
  // rectangles of the previous Build, and changes made by handlers are laid out afterwards.
  m_systems.push_back(engine.AddSystem(
      SystemPhase::FrameStart, [this](float) { HandleEvents(); }, 10));
  m_systems.push_back(engine.AddSystem(
      SystemPhase::LateFrame, [this](float) { Build(); }, 100));
}

// The callbacks capture this, so they are removed first. The global pointer is left alone if a
// newer system has taken it over.
UISystem::~UISystem() {
  for (auto id : m_systems) m_engine.RemoveSystem(id);
  if (g_current == this) g_current = nullptr;
}

UISystem* UISystem::Current() {
  return g_current;
}

void UISystem::SetScreenSize(int width, int height) {
  m_screen = {std::max(1, width), std::max(1, height)};
}

// A negative width means that no area was set, and the insets are taken off the screen instead:
// height 1280 with 40 at the top and 20 at the bottom leaves 1220.
Rect UISystem::SafeArea() const {
  if (m_safeArea.w < 0)
    return {m_insets.left, m_insets.top, std::max(0.0f, float(m_screen.x) - m_insets.left - m_insets.right),
            std::max(0.0f, float(m_screen.y) - m_insets.top - m_insets.bottom)};
  return m_safeArea;
}

// The resolver's paths are tried before the plain one. A failure is cached as null too, so later
// calls neither search the disk nor warn again.
std::shared_ptr<SpriteAtlas> UISystem::Atlas(std::string_view path) {
  if (auto it = m_atlases.find(path); it != m_atlases.end()) return it->second;
  std::vector<std::string> candidates;
  if (m_atlasResolver) candidates = m_atlasResolver(path);
  candidates.emplace_back(path);
  std::shared_ptr<SpriteAtlas> atlas;
  for (const std::string& c : candidates) {
    std::error_code ec;
    if (!std::filesystem::exists(m_resRoot + "/" + c + ".json", ec)) continue;
    if ((atlas = SpriteAtlas::Load(m_resRoot + "/" + c))) break;
  }
  if (!atlas) LogWarning("[UI] no atlas " + std::string(path) + " under " + m_resRoot);
  m_atlases.emplace(std::string(path), atlas);
  return atlas;
}

void UISystem::PushEvent(const InputEvent& e) {
  m_events.push_back(e);
}

// Canvas space has its origin mid-screen with y up, screen space at the top left with y down. At
// 720x1280 and scale 1, canvas point (100, 200) is pixel (460, 440).
glm::vec2 UISystem::WorldToScreen(glm::vec3 world, const Canvas& root) const {
  glm::vec3 local = root.transform().InverseTransformPoint(world);
  float s = root.ScaleFactor();
  return {local.x * s + m_screen.x * 0.5f, m_screen.y * 0.5f - local.y * s};
}

glm::vec3 UISystem::ScreenToWorld(glm::vec2 screen, const Canvas& root) const {
  float s = root.ScaleFactor();
  glm::vec3 local((screen.x - m_screen.x * 0.5f) / s, (m_screen.y * 0.5f - screen.y) / s, 0);
  return root.transform().TransformPoint(local);
}

// Bounding box of the corners in pixels, valid for the last Refresh. Minimum and maximum are
// needed because flipping y swaps top and bottom, and rotation can put an extreme at any corner.
// Without a canvas it is empty.
Rect UISystem::ScreenRect(RectTransform& rect) {
  auto* canvas = rect.gameObject().GetComponentInParent<Canvas>();
  if (!canvas) return {};
  Canvas& root = canvas->RootCanvas();
  glm::vec2 lo(1e30f), hi(-1e30f);
  for (const glm::vec3& c : rect.WorldCorners()) {
    glm::vec2 p = WorldToScreen(c, root);
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

namespace {
// Works from the top down, since a child's Refresh reads its parent's rectangle and the group's
// placing. A group that fits its content is resized before Apply, so that its children are placed
// in the final size.
void LayoutNode(GameObject& go) {
  if (!go.ActiveSelf()) return;
  RectTransform& rt = GetRect(go);
  LayoutGroup* group = go.GetComponent<LayoutGroup>();
  if (group && !group->Enabled()) group = nullptr;
  rt.Refresh();
  if (group && group->fitContent) {
    glm::vec2 pref = group->PreferredSize(rt), size = rt.Size();
    if (group->kind != LayoutGroup::Kind::Horizontal) size.y = pref.y;
    if (group->kind == LayoutGroup::Kind::Horizontal) size.x = pref.x;
    rt.SetSize(size);
  }
  if (group) group->Apply(rt);
  Transform& t = go.transform();
  for (std::size_t i = 0; i < t.ChildCount(); ++i) LayoutNode(t.GetChild(i).gameObject());
}
}  // namespace

void UISystem::Layout() {
  std::vector<Canvas*> roots;
  for (Canvas* c : AllCanvases())
    if (c->IsRoot()) roots.push_back(c);
  for (Canvas* c : roots) {
    c->transform().SetLocalPosition(glm::vec3(0));
    LayoutNode(c->gameObject());
  }
}

// Collects a subtree in drawing order, parents before children. Clip, alpha and input state are
// passed down as arguments, so siblings do not affect one another. An object without a rectangle
// ends the walk there, and nothing below it is drawn or picked.
void UISystem::Visit(GameObject& go, const Rect& clip, bool clipped, float alpha, bool blocks,
                     bool interactable, int segment, std::vector<std::pair<Canvas*, int>>& nested) {
  if (!go.ActiveInHierarchy()) return;
  auto* rt = go.GetComponent<RectTransform>();
  if (!rt) return;
  if (auto* g = go.GetComponent<CanvasGroup>(); g && g->Enabled()) {
    alpha *= g->alpha;
    blocks = blocks && g->blocksRaycasts;
    interactable = interactable && g->interactable;
  }
  Rect screen = ScreenRect(*rt);
  for (Graphic* g : go.GetComponents<Graphic>()) {
    if (!g->Enabled()) continue;
    Entry e;
    e.graphic = Handle<Graphic>(g);
    e.rect = screen;
    e.clip = clip;
    e.clipped = clipped;
    e.alpha = alpha;
    e.blocks = blocks;
    e.interactable = interactable;
    // Looked up by index each time, because adding segments for nested canvases can move the
    // vector's storage.
    m_frame->segments[std::size_t(segment)].entries.push_back(e);
  }
  // The object's own graphics were recorded above with the outer clip, so a mask cuts its children
  // and not itself.
  Rect childClip = clip;
  bool childClipped = clipped;
  if (auto* m = go.GetComponent<RectMask>();
      m && m->Enabled() && (m->ClipsWhenEmpty() || (screen.w > 0 && screen.h > 0))) {
    childClip = clipped ? clip.Intersect(screen) : screen;
    childClipped = true;
  }
  Transform& t = go.transform();
  for (std::size_t i = 0; i < t.ChildCount(); ++i) {
    GameObject& child = t.GetChild(i).gameObject();
    if (auto* c = child.GetComponent<Canvas>(); c && c->Enabled() && c->overrideSorting) {
      // Drawn in its own sort order; the clip, alpha and input state above it carry over.
      int seg = int(m_frame->segments.size());
      m_frame->segments.push_back({c->sortOrder, seg, {}});
      nested.emplace_back(c, seg);
      Visit(child, childClip, childClipped, alpha, blocks && c->raycaster, interactable, seg, nested);
      continue;
    }
    Visit(child, childClip, childClipped, alpha, blocks, interactable, segment, nested);
  }
}

// Layout has to run first, because Visit reads the rectangles and transforms it writes. During the
// walk a segment's number is also its index, so sorting has to wait until the walk is done.
void UISystem::Build() {
  Layout();
  m_frame->segments.clear();
  m_frame->entries.clear();
  std::vector<Canvas*> roots;
  for (Canvas* c : AllCanvases())
    if (c->IsRoot() && c->gameObject().ActiveInHierarchy()) roots.push_back(c);
  std::vector<std::pair<Canvas*, int>> nested;
  for (Canvas* c : roots) {
    int seg = int(m_frame->segments.size());
    m_frame->segments.push_back({c->sortOrder, seg, {}});
    Visit(c->gameObject(), {}, false, 1.0f, c->raycaster, true, seg, nested);
  }
  auto& segs = m_frame->segments;
  std::stable_sort(segs.begin(), segs.end(), [](const Frame::Segment& a, const Frame::Segment& b) {
    return a.sortOrder != b.sortOrder ? a.sortOrder < b.sortOrder : a.seq < b.seq;
  });
  for (auto& s : segs)
    for (auto& e : s.entries) m_frame->entries.push_back(std::move(e));
}

void UISystem::Draw(SpriteBatch& batch) {
  m_drawn = 0;
  for (const Entry& e : m_frame->entries) {
    Graphic* g = e.graphic.Get();
    // The graphic may have been disabled or destroyed since Build, so its state is checked again
    // here.
    if (!g || !g->IsActiveAndEnabled() || e.alpha <= 0) continue;
    if (e.clipped) batch.PushClip(e.clip);
    g->Draw(batch, e.rect, e.alpha);
    if (e.clipped) batch.PopClip();
    ++m_drawn;
  }
}

// Takes the topmost graphic that can be hit at the point, then climbs its parents to an object
// with a behaviour that wants the event. A hit on a button's icon therefore finds the button. The
// result is null if nothing was hit or nothing on the way up wants it.
GameObject* UISystem::Pick(glm::vec2 p, bool forDrag) {
  auto& entries = m_frame->entries;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    Graphic* g = it->graphic.Get();
    if (!g || !g->IsActiveAndEnabled() || !g->raycastTarget || !it->blocks) continue;
    if (it->clipped && !it->clip.Contains(p)) continue;
    if (!it->rect.Contains(p)) continue;
    // The topmost target takes the event even when nothing above it handles it (backdrops, blockers).
    for (Transform* t = &g->transform(); t; t = t->Parent()) {
      for (auto* b : t->gameObject().GetComponents<UIBehaviour>())
        if (b->IsActiveAndEnabled() && (forDrag ? b->WantsDrag() : b->WantsClick())) return &t->gameObject();
    }
    return nullptr;
  }
  return nullptr;
}

void UISystem::HandleEvents() {
  m_backPressed = false;
  // The queue is taken over first, so events pushed by a handler wait for the next call.
  auto events = std::move(m_events);
  m_events.clear();
  for (const InputEvent& e : events) {
    switch (e.type) {
      case InputEventType::Back:
        m_backPressed = true;  // the key, not a touch: the input switch does not hold it back
        break;
      case InputEventType::PointerDown:
      case InputEventType::PointerUp:
      case InputEventType::PointerMove:
      case InputEventType::Drag:
        if (m_inputEnabled) HandlePointer(e);
        break;
      case InputEventType::Scroll:
        if (m_inputEnabled) HandleScroll(e);
        break;
      case InputEventType::Text:
      case InputEventType::KeyDown:
        if (!m_inputEnabled) break;
        for (Canvas* c : AllCanvases())
          if (c->IsRoot())
            for (auto* field : c->gameObject().GetComponentsInChildren<InputField>())
              if (field->IsFocused()) field->Input(e);
        break;
      case InputEventType::Resize:
        if (e.width > 0 && e.height > 0) SetScreenSize(e.width, e.height);
        break;
      default:
        break;
    }
  }
}

namespace {
// Handles are gathered before the first call because a handler can destroy or disable the other
// behaviours; each one is checked again just before its turn.
template <class F>
void ForBehaviours(GameObject* go, F&& f) {
  if (!go) return;
  std::vector<Handle<UIBehaviour>> list;
  for (auto* b : go->GetComponents<UIBehaviour>()) list.emplace_back(b);
  for (auto& h : list)
    if (UIBehaviour* b = h.Get(); b && b->IsActiveAndEnabled()) f(*b);
}
}  // namespace

void UISystem::HandleScroll(const InputEvent& e) {
  // The wheel goes to the first scroller from the topmost target under the pointer up.
  const glm::vec2 p(e.x, e.y);
  for (auto it = m_frame->entries.rbegin(); it != m_frame->entries.rend(); ++it) {
    Graphic* g = it->graphic.Get();
    if (!g || !g->IsActiveAndEnabled() || !g->raycastTarget || !it->blocks) continue;
    if ((it->clipped && !it->clip.Contains(p)) || !it->rect.Contains(p)) continue;
    PointerEventData data = m_pointer;
    data.position = p;
    data.scrollDelta = {e.dx, e.dy};
    for (Transform* t = &g->transform(); t; t = t->Parent())
      if (auto* scroll = t->gameObject().GetComponent<ScrollRect>(); scroll && scroll->IsActiveAndEnabled()) {
        scroll->OnScroll(data);
        return;
      }
    // The topmost target ends the search even with no scroller above it, so a list behind a dialog
    // does not scroll.
    return;
  }
}

// Drives one press from down to up. Press and drag targets are picked separately at the start, so
// a button inside a list can take the click while the list takes the drag. A release is a click
// just when no drag began and the same object is still picked under the pointer.
void UISystem::HandlePointer(const InputEvent& e) {
  glm::vec2 p(e.x, e.y);
  m_pointer.delta = p - m_pointer.position;
  m_pointer.position = p;
  if (e.type == InputEventType::PointerDown) {
    m_pressed = true;
    m_pointer.pressPosition = p;
    m_pointer.dragging = false;
    // The stored position may belong to an earlier touch, so the jump to this one is not counted
    // as movement.
    m_pointer.delta = glm::vec2(0);
    GameObject* target = Pick(p, false);
    m_pressTarget = ObjectHandle(target);
    m_dragTarget = ObjectHandle(Pick(p, true));
    // A press anywhere but on a focused field ends its editing.
    for (Canvas* c : AllCanvases())
      if (c->IsRoot())
        for (auto* field : c->gameObject().GetComponentsInChildren<InputField>())
          if (field->IsFocused() && &field->gameObject() != target) field->SetFocused(false);
    ForBehaviours(target, [&](UIBehaviour& b) { b.OnPointerDown(m_pointer); });
    return;
  }
  if (!m_pressed) return;
  if (e.type == InputEventType::PointerMove || e.type == InputEventType::Drag) {
    // A drag starts once the pointer is 10 pixels from the press point, as at (6, 8). That same
    // event sends OnBeginDrag and then OnDrag.
    if (!m_pointer.dragging && m_dragTarget && glm::length(p - m_pointer.pressPosition) >= 10.0f) {
      m_pointer.dragging = true;
      ForBehaviours(m_dragTarget.Get(), [&](UIBehaviour& b) {
        if (b.WantsDrag()) b.OnBeginDrag(m_pointer);
      });
    }
    if (m_pointer.dragging)
      ForBehaviours(m_dragTarget.Get(), [&](UIBehaviour& b) {
        if (b.WantsDrag()) b.OnDrag(m_pointer);
      });
    return;
  }
  // PointerUp
  m_pressed = false;
  GameObject* press = m_pressTarget.Get();
  ForBehaviours(press, [&](UIBehaviour& b) { b.OnPointerUp(m_pointer); });
  if (m_pointer.dragging) {
    ForBehaviours(m_dragTarget.Get(), [&](UIBehaviour& b) {
      if (b.WantsDrag()) b.OnEndDrag(m_pointer);
    });
  } else if (press && Pick(p, false) == press) {
    ForBehaviours(press, [&](UIBehaviour& b) {
      if (b.WantsClick()) b.OnPointerClick(m_pointer);
    });
  }
  m_pointer.dragging = false;
  m_pressTarget = {};
  m_dragTarget = {};
}

// Builds first so that positions are current, then sends a press and release to the middle of the
// object. They go to whatever is picked there; the result is true if that is the target or one of
// its ancestors, so a covered button gives false.
bool UISystem::Click(GameObject& target) {
  Build();
  auto* rt = target.GetComponent<RectTransform>();
  if (!rt || !target.ActiveInHierarchy()) return false;
  Rect r = ScreenRect(*rt);
  glm::vec2 p(r.x + r.w * 0.5f, r.y + r.h * 0.5f);
  GameObject* picked = Pick(p, false);
  bool reached = picked && (picked == &target || target.transform().IsChildOf(picked->transform()));
  if (!m_inputEnabled) return false;
  InputEvent down;
  down.type = InputEventType::PointerDown;
  down.x = p.x;
  down.y = p.y;
  HandlePointer(down);
  InputEvent up = down;
  up.type = InputEventType::PointerUp;
  HandlePointer(up);
  return reached;
}

// Splits at the first slash: "Menu/Panel/Play" looks for an object named Menu, then for Panel/Play
// below it. Among roots of the same name the first one found wins, and null means that some part
// was not found.
GameObject* UISystem::FindPath(std::string_view path) {
  std::string_view first = path.substr(0, path.find('/'));
  std::string_view rest = first.size() < path.size() ? path.substr(first.size() + 1) : std::string_view();
  // Roots of loaded scenes first, then any object of that name (kept objects live outside the scenes).
  GameObject* base = nullptr;
  for (Scene* scene : SceneManager::LoadedScenes())
    for (GameObject* root : scene->RootObjects())
      if (!base && root->Name() == first) base = root;
  if (!base) base = GameObject::Find(first);
  if (!base) return nullptr;
  if (rest.empty()) return base;
  Transform* t = base->transform().Find(rest);
  return t ? &t->gameObject() : nullptr;
}

bool UISystem::ClickPath(std::string_view path) {
  GameObject* go = FindPath(path);
  if (!go) {
    LogWarning("[UI] nothing to click at " + std::string(path));
    return false;
  }
  return Click(*go);
}

void RegisterUIComponents() {
  ComponentRegistry::Register<RectTransform>("RectTransform");
  ComponentRegistry::Register<Canvas>("Canvas");
  ComponentRegistry::Register<CanvasGroup>("CanvasGroup");
  ComponentRegistry::Register<Image>("Image");
  ComponentRegistry::Register<RawImage>("RawImage");
  ComponentRegistry::Register<Text>("Text");
  ComponentRegistry::Register<RectMask>("RectMask");
  ComponentRegistry::Register<Button>("Button");
  ComponentRegistry::Register<Toggle>("Toggle");
  ComponentRegistry::Register<Slider>("Slider");
  ComponentRegistry::Register<ScrollRect>("ScrollRect");
  ComponentRegistry::Register<InputField>("InputField");
  ComponentRegistry::Register<LayoutElement>("LayoutElement");
  ComponentRegistry::Register<LayoutGroup>("LayoutGroup");
  ComponentRegistry::Register<Animator>("Animator");
  ComponentRegistry::Register<PointerClickListener>("PointerClickListener");
}

}  // namespace engine::ui
