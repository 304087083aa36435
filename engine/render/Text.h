// Text: fonts through FreeType with a glyph atlas, the optional <color=#RRGGBBAA> markup, and layout
// (alignment, wrapping, best fit, letter spacing). Everything here runs on the CPU, so layout and measuring
// work headless; the renderer uploads the glyph atlas when it draws.
#pragma once

#include <glm/glm.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Texture;

struct Glyph {
  float advance = 0;  // in pixels
  int width = 0;      // bitmap size in pixels
  int height = 0;
  int bearingX = 0;    // from the pen to the bitmap's left edge
  int bearingY = 0;    // from the baseline up to the bitmap's top edge
  glm::vec4 uv{0};     // u0, v0, u1, v1 in the atlas, v0 at the top
  bool found = false;  // false: no face has it (drawn as the replacement box)
};

class Font {
 public:
  // Faces in fallback order: the first face that has a character draws it.
  explicit Font(const std::vector<std::string>& facePaths);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // DejaVu Sans for Latin, IPA Gothic for Japanese, from the Debian font packages.
  static std::shared_ptr<Font> Default();
  static const char* kLatinPath;
  static const char* kJapanesePath;

  bool IsValid() const;
  const Glyph& GetGlyph(char32_t codepoint, int pixelSize);
  float LineHeight(int pixelSize);  // baseline to baseline, in pixels
  float Ascender(int pixelSize);
  const std::shared_ptr<Texture>& Atlas() const;  // one channel (coverage)

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

struct TextRun {
  std::string text;
  glm::vec4 color{1.0f};
};

// Splits `<color=#RRGGBB>` / `<color=#RRGGBBAA>` … `</color>` (nestable) into coloured runs. Anything that is
// not a well-formed tag stays in the text as written.
std::vector<TextRun> ParseColorMarkup(std::string_view text, glm::vec4 baseColor);
std::u32string DecodeUtf8(std::string_view text);
// The runs of two or more katakana letters (long vowel mark included) in UTF-8 `text`: Japanese words that
// a line should not split where it can break elsewhere.
std::vector<std::string_view> KatakanaWords(std::string_view text);

enum class TextAlign {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

struct TextSettings {
  int fontSize = 28;  // in pixels
  TextAlign align = TextAlign::UpperLeft;
  bool wrap = true;      // break lines at the rect's width
  bool bestFit = false;  // largest size in [minSize, maxSize] that fits the rect
  int minSize = 10;
  int maxSize = 40;
  float lineSpacing = 1.0f;    // multiple of the font's line height
  float letterSpacing = 0.0f;  // extra pixels after every character
  bool richText = false;       // parse colour markup; off for text that comes from outside
  glm::vec4 color{1.0f};
  bool outline = false;
  glm::vec4 outlineColor{0, 0, 0, 1};
  glm::vec2 outlineDistance{1.5f, 1.5f};  // in pixels
  bool shadow = false;
  glm::vec4 shadowColor{0, 0, 0, 0.5f};
  glm::vec2 shadowDistance{2.0f, 2.0f};  // in pixels, +y down
};

struct TextLayout {
  struct Quad {
    glm::vec4 rect{0};  // x0, y0, x1, y1 in pixels from the layout rect's top-left, +y down
    glm::vec4 uv{0};
    glm::vec4 color{1.0f};
  };
  std::vector<Quad> quads;
  std::vector<float> lineWidths;  // in pixels, trailing spaces excluded
  int fontSize = 0;               // the size used (best fit may change it)
  float width = 0;                // widest line, in pixels
  float height = 0;               // from the first line's top to the last line's bottom
  int LineCount() const { return static_cast<int>(lineWidths.size()); }
};

// Lays text out in a rect of `size` pixels. Text that overflows vertically is kept (no truncation).
TextLayout LayoutText(Font& font, std::string_view text, const TextSettings& settings, glm::vec2 size);
float PreferredWidth(Font& font, std::string_view text, const TextSettings& settings);
float PreferredHeight(Font& font, std::string_view text, const TextSettings& settings, float width);

}  // namespace engine
