/*
 * Loads font faces, rasterises glyphs on demand into one atlas per font, and turns UTF-8 text into
 * positioned glyph quads. LayoutText drives the path: ParseColorMarkup splits rich text into
 * coloured runs, DecodeUtf8 makes them code points, BreakLines cuts these into lines by glyph
 * advances, and each visible glyph becomes a quad with the uv from GetGlyph. The glyph cache, the
 * atlas and the faces' current pixel size are shared state without a lock, and measuring changes
 * them too, so calls on one font must not overlap between threads. PreferredWidth and
 * PreferredHeight run the same layout with limits lifted.
 */
#include "engine/render/Text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/core/Log.h"
#include "engine/render/Image.h"

namespace engine {

const char* Font::kLatinPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* Font::kJapanesePath = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

namespace {
constexpr int kAtlasSize = 2048;
constexpr int kPadding = 2;  // keeps bilinear sampling and outline copies from bleeding into neighbours
}  // namespace

struct Font::Impl {
  FT_Library library = nullptr;
  std::vector<FT_Face> faces;
  std::unordered_map<uint64_t, Glyph> glyphs;
  std::shared_ptr<Texture> atlas;
  int shelfX = kPadding, shelfY = kPadding, shelfH = 0;
  int currentSize = 0;

  void SetSize(int size) {
    // Each FT_Face holds its size as state, so all faces are switched together and currentSize
    // stands for all of them; code that resized one face directly would make this early return
    // wrong.
    if (size == currentSize) return;
    for (FT_Face f : faces) FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(size));
    currentSize = size;
  }

  bool Place(int w, int h, int& x, int& y) {
    // A full shelf is closed and the next begins below its tallest glyph: with shelfY 2 and shelfH
    // 30 it starts at 34. On a false return x and y are untouched and the caller has to Reset
    // before trying again.
    if (shelfX + w + kPadding > kAtlasSize) {
      shelfX = kPadding;
      shelfY += shelfH + kPadding;
      shelfH = 0;
    }
    if (shelfY + h + kPadding > kAtlasSize) return false;
    x = shelfX;
    y = shelfY;
    shelfX += w + kPadding;
    shelfH = std::max(shelfH, h);
    return true;
  }

  void Reset() {
    LogWarning("[Font] glyph atlas full; starting it again");
    // The cache must go along with the pixels, as each entry's uv points at its old place; glyphs
    // are rasterised again when next asked for. References handed out by GetGlyph end here.
    glyphs.clear();
    std::fill(atlas->MutableImage().pixels.begin(), atlas->MutableImage().pixels.end(), 0);
    atlas->Touch();
    shelfX = shelfY = kPadding;
    shelfH = 0;
  }
};

Font::Font(const std::vector<std::string>& facePaths) : m_impl(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&m_impl->library) != 0) {
    LogError("[Font] FreeType init failed");
    m_impl->library = nullptr;
    return;
  }
  for (const std::string& path : facePaths) {
    FT_Face face = nullptr;
    if (FT_New_Face(m_impl->library, path.c_str(), 0, &face) != 0) {
      LogError("[Font] cannot open font " + path);
      continue;
    }
    m_impl->faces.push_back(face);
  }
  Image img;
  img.width = img.height = kAtlasSize;
  img.channels = 1;
  img.pixels.assign(static_cast<size_t>(kAtlasSize) * kAtlasSize, 0);
  // A solid texel at (0, 0) for the replacement box.
  img.pixels[0] = img.pixels[1] = img.pixels[kAtlasSize] = img.pixels[kAtlasSize + 1] = 255;
  m_impl->atlas = std::make_shared<Texture>(std::move(img));
}

Font::~Font() {
  for (FT_Face f : m_impl->faces) FT_Done_Face(f);
  if (m_impl->library) FT_Done_FreeType(m_impl->library);
}

std::shared_ptr<Font> Font::Default() {
  // Weak, so the font and its atlas live only as long as some caller holds them; a call after that
  // builds a new one.
  static std::weak_ptr<Font> shared;
  std::shared_ptr<Font> font = shared.lock();
  if (!font) {
    font = std::make_shared<Font>(std::vector<std::string>{kLatinPath, kJapanesePath});
    shared = font;
  }
  return font;
}

bool Font::IsValid() const {
  return !m_impl->faces.empty();
}
const std::shared_ptr<Texture>& Font::Atlas() const {
  return m_impl->atlas;
}

float Font::LineHeight(int pixelSize) {
  if (m_impl->faces.empty()) return static_cast<float>(pixelSize);
  m_impl->SetSize(pixelSize);
  // FreeType gives these metrics in 1/64 pixel: a height of 2112 is 33 pixels. The first face sets
  // the line height even when glyphs come from a fallback face.
  return static_cast<float>(m_impl->faces[0]->size->metrics.height) / 64.0f;
}

float Font::Ascender(int pixelSize) {
  if (m_impl->faces.empty()) return static_cast<float>(pixelSize);
  m_impl->SetSize(pixelSize);
  return static_cast<float>(m_impl->faces[0]->size->metrics.ascender) / 64.0f;
}

const Glyph& Font::GetGlyph(char32_t codepoint, int pixelSize) {
  pixelSize = std::clamp(pixelSize, 1, 512);
  // The size takes the low 10 bits, which hold up to 1023, so the clamp to 512 keeps keys from
  // overlapping: 'A' (65) at size 28 gives 65 * 1024 + 28 = 66588.
  uint64_t key = (static_cast<uint64_t>(codepoint) << 10) | static_cast<uint64_t>(pixelSize);
  auto it = m_impl->glyphs.find(key);
  if (it != m_impl->glyphs.end()) return it->second;

  Glyph g;
  // Half the size is the advance that remains when there is no face or the load fails; that result
  // is cached as well, so it is not retried.
  g.advance = static_cast<float>(pixelSize) * 0.5f;
  FT_Face face = nullptr;
  FT_UInt index = 0;
  for (FT_Face f : m_impl->faces) {
    index = FT_Get_Char_Index(f, codepoint);
    if (index != 0) {
      face = f;
      break;
    }
  }
  if (!face && !m_impl->faces.empty()) face = m_impl->faces[0];  // its .notdef box
  if (face) {
    m_impl->SetSize(pixelSize);
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
      FT_GlyphSlot slot = face->glyph;
      g.found = index != 0;
      g.advance = static_cast<float>(slot->advance.x) / 64.0f;
      g.width = static_cast<int>(slot->bitmap.width);
      g.height = static_cast<int>(slot->bitmap.rows);
      g.bearingX = slot->bitmap_left;
      g.bearingY = slot->bitmap_top;
      if (g.width > 0 && g.height > 0) {
        int x = 0, y = 0;
        if (!m_impl->Place(g.width, g.height, x, y)) {
          m_impl->Reset();
          m_impl->Place(g.width, g.height, x, y);
        }
        Image& img = m_impl->atlas->MutableImage();
        for (int row = 0; row < g.height; ++row) {
          // Source rows are `pitch` bytes apart, which may be more than the width; the atlas has
          // one byte per pixel, so its rows are kAtlasSize apart.
          const unsigned char* src = slot->bitmap.buffer + row * slot->bitmap.pitch;
          std::copy(src, src + g.width,
                    img.pixels.begin() + (static_cast<ptrdiff_t>(y + row) * kAtlasSize + x));
        }
        m_impl->atlas->Touch();
        float inv = 1.0f / kAtlasSize;
        g.uv = {x * inv, y * inv, (x + g.width) * inv, (y + g.height) * inv};
      }
    }
  }
  return m_impl->glyphs.emplace(key, g).first->second;
}

namespace {

// The code point starting at byte `i` of `s` and its length in bytes; a malformed sequence is one byte of
// U+FFFD.
char32_t DecodeAt(std::string_view s, size_t i, size_t& len) {
  auto c = static_cast<unsigned char>(s[i]);
  const int n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // The lead byte's payload bits come first, then six from each following byte: E3 82 A2 starts as
  // 3, becomes 0xC2 and then 0x30A2. A stray continuation byte has n = 0 and is rejected below.
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  bool ok = n > 0 && i + static_cast<size_t>(n) <= s.size();
  for (int k = 1; ok && k < n; ++k) {
    auto cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((cc & 0xC0) != 0x80) ok = false;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    len = 1;
    return 0xFFFD;
  }
  len = static_cast<size_t>(n);
  return cp;
}

}  // namespace

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0, len = 0; i < s.size(); i += len) out.push_back(DecodeAt(s, i, len));
  return out;
}

namespace {

// Six digits leave alpha at 1: FF8000 gives about (1, 0.502, 0, 1). `color` is written only on
// success.
bool ParseHexColor(std::string_view hex, glm::vec4& color) {
  if (hex.size() != 6 && hex.size() != 8) return false;
  float parts[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < hex.size() / 2; ++i) {
    int v = 0;
    for (size_t k = 0; k < 2; ++k) {
      char ch = hex[i * 2 + k];
      int d = ch >= '0' && ch <= '9'   ? ch - '0'
              : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
              : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                       : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    parts[i] = static_cast<float>(v) / 255.0f;
  }
  color = {parts[0], parts[1], parts[2], parts[3]};
  return true;
}

bool IsCjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x2FFFF);
}

// Japanese line rules: a katakana word is not split between lines where a break elsewhere serves, a line
// never starts with a mark that belongs to the character before it (long vowel, small kana, closing
// punctuation) and never ends with an opening bracket.
bool IsKatakanaLetter(char32_t c) {
  return (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC;
}

bool NoLineStart(char32_t c) {
  static constexpr std::u32string_view kMarks =
      U"\u30FC\u3041\u3043\u3045\u3047\u3049\u3063\u3083\u3085\u3087\u308E\u30A1\u30A3\u30A5\u30A7\u30A9"
      U"\u30C3\u30E3\u30E5\u30E7\u30EE\u30F5\u30F6\u3001\u3002\uFF0C\uFF0E\u30FB\uFF1A\uFF1B\uFF1F\uFF01"
      U"\uFF09\u300D\u300F\u3011\u3015\u3009\u300B\u3005\u309D\u309E\u30FD\u30FE\u2026";
  return kMarks.find(c) != std::u32string_view::npos;
}

bool NoLineEnd(char32_t c) {
  return c == 0xFF08 || c == 0x300C || c == 0x300E || c == 0x3010 || c == 0x3014 || c == 0x3008 ||
         c == 0x300A;
}

struct Char {
  char32_t cp;
  glm::vec4 color;
};

struct Line {
  size_t begin, end;  // [begin, end) into the chars, trailing spaces and the line feed excluded
  float width;
};

// Walks the characters once, remembering the last place where the line may end, and cuts there
// when the next one no longer fits. Line feeds always cut. A wrapped line holds at least one
// character, so a glyph wider than maxWidth overflows. Empty text gives one empty line, and text
// ending in a line feed has an empty last line.
std::vector<Line> BreakLines(Font& font, const std::vector<Char>& chars, int size, float letterSpacing,
                             float maxWidth) {
  std::vector<Line> lines;
  auto adv = [&](size_t i) { return font.GetGlyph(chars[i].cp, size).advance + letterSpacing; };
  size_t begin = 0;
  float width = 0;
  size_t lastBreak = SIZE_MAX;  // index where the line may end (exclusive)
  auto trimmedWidth = [&](size_t b, size_t e) {
    while (e > b && chars[e - 1].cp == U' ') --e;
    float w = 0;
    for (size_t k = b; k < e; ++k) w += adv(k);
    if (e > b) w -= letterSpacing;  // spacing goes between characters
    return std::pair<size_t, float>(e, w);
  };
  auto emit = [&](size_t b, size_t e) {
    auto [end, w] = trimmedWidth(b, e);
    lines.push_back({b, end, w});
  };
  for (size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i].cp;
    if (c == U'\n') {
      emit(begin, i);
      begin = i + 1;
      width = 0;
      lastBreak = SIZE_MAX;
      continue;
    }
    float a = adv(i);
    // `width` counts spacing after every character, but none belongs after the last, so one is
    // taken off. With advance 10, spacing 2 and maxWidth 34 the third character fits (24 + 12 - 2
    // = 34) and the fourth does not. Spaces never trigger a wrap, since trailing ones are trimmed.
    if (c != U' ' && width + a - letterSpacing > maxWidth && i > begin) {
      size_t cut = lastBreak != SIZE_MAX && lastBreak > begin ? lastBreak : i;
      // A cut forced inside a word still keeps a trailing mark with the character before it.
      if (cut == i)
        while (cut > begin + 1 && NoLineStart(chars[cut].cp)) --cut;
      emit(begin, cut);
      begin = cut;
      while (begin < chars.size() && chars[begin].cp == U' ') ++begin;
      width = 0;
      // The loop has already passed the characters between the cut and `i`, so their width is
      // counted again for the new line.
      for (size_t k = begin; k < i; ++k) width += adv(k);
      lastBreak = SIZE_MAX;
    }
    width += a;
    // Lines break after spaces and around Japanese characters, which have no spaces between words.
    const char32_t next = i + 1 < chars.size() ? chars[i + 1].cp : U' ';
    const bool japanese = (IsCjk(c) || IsCjk(next)) && !NoLineStart(next) && !NoLineEnd(c) &&
                          !(IsKatakanaLetter(c) && IsKatakanaLetter(next));
    if (c == U' ' || japanese) lastBreak = i + 1;
  }
  emit(begin, chars.size());
  return lines;
}

float BlockHeight(Font& font, int size, float spacing, size_t lines) {
  if (lines == 0) return 0;
  return font.LineHeight(size) * spacing * static_cast<float>(lines - 1) + font.LineHeight(size);
}

}  // namespace

// Decodes as it goes, so both ends of a word fall on character boundaries. The returned views
// point into `text`, which must outlive them.
std::vector<std::string_view> KatakanaWords(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0, letters = 0;
  const auto close = [&](size_t end) {
    if (letters > 1) words.push_back(text.substr(start, end - start));
    letters = 0;
  };
  for (size_t i = 0, len = 0; i < text.size(); i += len) {
    if (!IsKatakanaLetter(DecodeAt(text, i, len)))
      close(i);
    else if (letters++ == 0)
      start = i;
  }
  close(text.size());
  return words;
}

// The stack's last entry is the current colour. Text gathered so far has to be flushed before each
// push or pop, or it would take the wrong colour. The base colour is never popped, so a surplus
// closing tag stays as text.
std::vector<TextRun> ParseColorMarkup(std::string_view text, glm::vec4 baseColor) {
  std::vector<TextRun> runs;
  std::vector<glm::vec4> stack{baseColor};
  std::string current;
  auto flush = [&] {
    if (!current.empty()) runs.push_back({std::move(current), stack.back()});
    current.clear();
  };
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '<') {
      std::string_view rest = text.substr(i);
      size_t close = rest.find('>');
      if (close != std::string_view::npos) {
        std::string_view tag = rest.substr(1, close - 1);
        glm::vec4 c;
        if (tag.size() > 7 && tag.substr(0, 7) == "color=#" && ParseHexColor(tag.substr(7), c)) {
          flush();
          stack.push_back(c);
          i += close + 1;
          continue;
        }
        if (tag == "/color" && stack.size() > 1) {
          flush();
          stack.pop_back();
          i += close + 1;
          continue;
        }
      }
    }
    current.push_back(text[i]);
    ++i;
  }
  flush();
  return runs;
}

TextLayout LayoutText(Font& font, std::string_view text, const TextSettings& s, glm::vec2 size) {
  std::vector<Char> chars;
  auto addRun = [&](std::string_view t, glm::vec4 color) {
    for (char32_t c : DecodeUtf8(t)) {
      if (c == U'\r') continue;
      chars.push_back({c == U'\t' ? U' ' : c, color});
    }
  };
  if (s.richText) {
    for (const TextRun& run : ParseColorMarkup(text, s.color)) addRun(run.text, run.color);
  } else {
    addRun(text, s.color);
  }

  const float inf = 1e30f;
  auto layoutAt = [&](int px) { return BreakLines(font, chars, px, s.letterSpacing, s.wrap ? size.x : inf); };
  // Width has to be checked even with wrapping on, as a single wide character can still exceed the
  // rect. The 0.01 px absorbs float rounding.
  auto fits = [&](int px, const std::vector<Line>& lines) {
    if (BlockHeight(font, px, s.lineSpacing, lines.size()) > size.y + 0.01f) return false;
    for (const Line& l : lines)
      if (l.width > size.x + 0.01f) return false;
    return true;
  };

  int px = std::max(1, s.fontSize);
  std::vector<Line> lines;
  if (s.bestFit) {
    int lo = std::max(1, s.minSize), hi = std::max(lo, s.maxSize);
    px = lo;
    lines = layoutAt(lo);
    while (lo < hi) {  // largest size that fits; the minimum when none does
      // Rounding up makes `lo = mid` progress: with lo 39 and hi 40, rounding down would try 39
      // forever. From 10..40 the first try is 25. `px` and `lines` change together, so the lines
      // kept are those of the chosen size.
      int mid = (lo + hi + 1) / 2;
      std::vector<Line> l = layoutAt(mid);
      if (fits(mid, l)) {
        lo = mid;
        px = mid;
        lines = std::move(l);
      } else {
        hi = mid - 1;
      }
    }
  } else {
    lines = layoutAt(px);
  }

  TextLayout out;
  out.fontSize = px;
  float lineStep = font.LineHeight(px) * s.lineSpacing;
  float ascender = font.Ascender(px);
  out.height = BlockHeight(font, px, s.lineSpacing, lines.size());
  // Relies on the enumerator order of TextAlign, three per row: MiddleRight is 5, so col is 2 and
  // row is 1.
  int col = static_cast<int>(s.align) % 3, row = static_cast<int>(s.align) / 3;
  float top = row == 0 ? 0 : row == 1 ? (size.y - out.height) / 2 : size.y - out.height;
  for (size_t li = 0; li < lines.size(); ++li) {
    const Line& line = lines[li];
    out.lineWidths.push_back(line.width);
    out.width = std::max(out.width, line.width);
    float x = col == 0 ? 0 : col == 1 ? (size.x - line.width) / 2 : size.x - line.width;
    float baseline = std::round(top + ascender + lineStep * static_cast<float>(li));
    x = std::round(x);
    for (size_t i = line.begin; i < line.end; ++i) {
      const Glyph& g = font.GetGlyph(chars[i].cp, px);
      if (g.width > 0 && g.height > 0) {
        float x0 = x + static_cast<float>(g.bearingX), y0 = baseline - static_cast<float>(g.bearingY);
        out.quads.push_back({{x0, y0, x0 + static_cast<float>(g.width), y0 + static_cast<float>(g.height)},
                             g.uv,
                             chars[i].color});
      }
      x += g.advance + s.letterSpacing;
    }
  }
  return out;
}

float PreferredWidth(Font& font, std::string_view text, const TextSettings& settings) {
  TextSettings s = settings;
  s.wrap = false;
  // With an unlimited rect best fit would pick the maximum size, so it is turned off and fontSize
  // is measured. Line feeds still split the text; the widest line counts.
  s.bestFit = false;
  return LayoutText(font, text, s, {1e30f, 1e30f}).width;
}

float PreferredHeight(Font& font, std::string_view text, const TextSettings& settings, float width) {
  TextSettings s = settings;
  // Height is unlimited here, so best fit would choose a size by width alone; the result is for
  // fontSize instead. With wrap off, `width` has no influence on it.
  s.bestFit = false;
  return LayoutText(font, text, s, {width, 1e30f}).height;
}

}  // namespace engine
