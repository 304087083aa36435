// What the UI draws: images (sprites, 9-slice, filled), raw images, text and their materials.
#include "engine/ui/UI.h"

#include <algorithm>
#include <cmath>

#include "engine/render/Image.h"
#include "engine/render/SpriteAtlas.h"
#include "engine/ui/UIParts.h"

namespace engine::ui {

// Turns images, raw textures and text into sprite batch calls. Each Draw gets a screen rect and an
// inherited alpha, and multiplies that alpha into a copy of the colour, so the component's own
// settings survive from frame to frame. Images without a texture become plain coloured rects. Text
// goes through more steps: its settings are scaled from canvas units to pixels, Fit picks a font
// size and perhaps a shortened string, and the result is cached until its key changes.
void Graphic::Load(const json& p, const LoadContext&) {
  ReadColor(p, "color", color);
  ReadValue(p, "raycastTarget", raycastTarget);
  std::string m;
  ReadValue(p, "material", m);
  // Other names, or none, leave the current material as it is.
  if (m == "grey") material = UIMaterial::Grey;
  if (m == "shadow") material = UIMaterial::Shadow;
}

bool Image::SetSprite(std::string_view atlasPath, std::string_view spriteName) {
  UISystem* ui = UISystem::Current();
  auto atlas = ui ? ui->Atlas(atlasPath) : nullptr;
  const Sprite* s = atlas ? atlas->Find(std::string(spriteName)) : nullptr;
  if (!s) {
    LogWarning("[UI] no sprite \"" + std::string(spriteName) + "\" in " + std::string(atlasPath));
    // A failed lookup clears the old sprite, so Draw falls back to a plain rect; the wanted name
    // is kept.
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
  if (preserveAspect && sprite.size.x > 0 && sprite.size.y > 0 && type == ImageType::Simple) {
    // The smaller ratio fits the whole sprite inside, and the rest is split evenly on both sides.
    // A 50x50 sprite in a 200x100 rect scales by 2 and is drawn 100x100, starting 50 from the
    // left.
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
  // An image that names no atlas or no sprite stays a plain coloured rect without a warning.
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
  // A temporary sprite wraps the texture, so raw images use the same DrawSprite path, with uvRect
  // choosing the part shown.
  Sprite s;
  s.texture = texture;
  s.uv = uvRect;
  s.size = {float(texture->Width()), float(texture->Height())};
  ImageStyle style;
  style.color = c;
  style.grey = material == UIMaterial::Grey;
  batch.DrawSprite(s, rect, style);
}

Text::Text() {
  // Text lets the pointer through by default, so a label does not take the hit from the control
  // under it. Graphic::Load can turn it back on.
  raycastTarget = false;
}

// Takes the pointer by reference, so the default font is stored in the text on first use and not
// fetched again.
static Font& FontOf(std::shared_ptr<Font>& font) {
  if (!font) font = Font::Default();
  return *font;
}

float Text::PreferredWidth() {
  return engine::PreferredWidth(FontOf(font), m_text, settings);
}

float Text::PreferredHeight() {
  auto* rt = gameObject().GetComponent<RectTransform>();
  // The height depends on where lines wrap, so it follows the width from LastRect. Without a rect
  // the width is so large that lines hardly ever wrap.
  float width = rt ? rt->LastRect().w : 1e6f;
  return engine::PreferredHeight(FontOf(font), m_text, settings, width);
}

void Text::Draw(SpriteBatch& batch, const Rect& rect, float alpha) {
  // A rect scaled to nothing (a panel shrunk away) shows none of its text either.
  if (m_text.empty() || rect.w <= 0 || rect.h <= 0) return;
  // Works on a copy; scaling the stored settings would compound on every frame.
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
  // A rect 60 pixels high for 30 canvas units gives scale 2, so font size 20 becomes 40. Sizes are
  // rounded and kept at 1 or more, and a scale close to 1 skips this.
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

// Unwrapped text only has to fit the width. Wrapped text must fit the height, and no word of a
// spaced script may be wider than the box; wholeKana asks the same of katakana words.
bool Text::Fits(const TextSettings& s, std::string_view text, glm::vec2 box, bool wholeKana) {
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
    // In UTF-8 the lead bytes from 0xE3 up start at U+3000, which takes in kana, Chinese
    // characters and Hangul. Continuation bytes end at 0xBF, so accented Latin letters do not trip
    // the test.
    const bool spaced =
        std::none_of(word.begin(), word.end(), [](char c) { return (unsigned char)c >= 0xE3; });
    if (spaced && !word.empty()) {
      TextSettings one = s;
      // Wrapping is off so that the word is measured as one unbroken line.
      one.wrap = false;
      if (engine::PreferredWidth(f, word, one) > box.x + kSlack) return false;
    }
    start = end + 1;
  }
  if (!wholeKana) return true;
  TextSettings one = s;
  one.wrap = false;
  for (std::string_view word : engine::KatakanaWords(text))
    if (engine::PreferredWidth(f, word, one) > box.x + kSlack) return false;
  return true;
}

Text::Fitted Text::Fit(const TextSettings& s, glm::vec2 box) {
  const std::string key = std::to_string(s.fontSize) + "|" + std::to_string(int(box.x)) + "x" +
                          std::to_string(int(box.y)) + "|" + (s.wrap ? "w" : "l") + m_text;
  // The key holds the font size, the box in whole pixels, the wrap flag and the text, so the
  // costly search below is not repeated on every frame.
  if (key == m_fitFor) return m_fitted;
  m_fitFor = key;
  m_fitted = {s.fontSize, m_text, true};
  if (s.bestFit || m_text.empty() || box.x <= 0 || box.y <= 0) return m_fitted;
  TextSettings t = s;
  const int smallest = std::max(kMinFitSize, s.fontSize / 2);
  // The first pass keeps katakana words whole but shrinks only to three quarters; the second lets
  // them break and goes down to the smallest size. At size 40 with a smallest of 20, that is 40 to
  // 30, then 40 to 20. The first size that fits is the largest for that pass.
  for (const bool wholeKana : {true, false})
    for (t.fontSize = s.fontSize;
         t.fontSize >= (wholeKana ? std::max(smallest, s.fontSize * 3 / 4) : smallest); --t.fontSize)
      if (Fits(t, m_text, box, wholeKana)) {
        m_fitted.fontSize = t.fontSize;
        return m_fitted;
      }
  // The minimum keeps text that was already below the smallest size from being enlarged.
  t.fontSize = m_fitted.fontSize = std::min(s.fontSize, smallest);
  // Markup cut in the middle would show its tags: a marked-up text only shrinks.
  if (s.richText) {
    m_fitted.fits = false;
    return m_fitted;
  }
  // The longest start of the text that fits with an ellipsis after it (whole code points).
  std::vector<std::size_t> cuts;
  // Collects the byte offset of every character start, so cut(n) keeps exactly n characters and
  // never splits one.
  for (std::size_t i = 0; i < m_text.size(); ++i)
    if (((unsigned char)m_text[i] & 0xC0) != 0x80) cuts.push_back(i);
  auto cut = [&](std::size_t n) {
    // Trailing spaces are dropped so the ellipsis sits right after the last word.
    std::string head = m_text.substr(0, cuts[n]);
    while (!head.empty() && head.back() == ' ') head.pop_back();
    return head + "\u2026";
  };
  std::size_t lo = 0, hi = cuts.size() - 1;  // cut(lo) is tried last as the fallback
  while (lo < hi) {
    // Rounding up is needed because lo = mid must make progress: with lo = 3 and hi = 4 the middle
    // is 4, whereas rounding down would give 3 forever.
    const std::size_t mid = (lo + hi + 1) / 2;
    if (Fits(t, cut(mid), box))
      lo = mid;
    else
      hi = mid - 1;
  }
  m_fitted.text = cut(lo);
  // When every tried cut failed, lo is still 0 and the bare ellipsis was never measured, so the
  // final text is checked here.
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
  // The current alignment is passed along as the fallback.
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
  ReadValue(p, "outlineDistance", settings.outlineDistance);
  ReadValue(p, "shadow", settings.shadow);
  ReadColor(p, "shadowColor", settings.shadowColor);
  ReadValue(p, "shadowDistance", settings.shadowDistance);
}

}  // namespace engine::ui
