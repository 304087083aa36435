// Text layout and markup, with the real Debian fonts and no GPU.
#include <gtest/gtest.h>

#include <vector>

#include "engine/render/Text.h"

namespace engine {
namespace {

class TextLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_font = Font::Default();
    ASSERT_TRUE(m_font->IsValid());
  }
  TextLayout Layout(std::string_view text, TextSettings s, glm::vec2 size) {
    return LayoutText(*m_font, text, s, size);
  }
  std::shared_ptr<Font> m_font;
};

TEST_F(TextLayoutTest, wrapping_breaks_at_spaces_and_keeps_each_line_inside_the_width) {
  TextSettings s{.fontSize = 20};
  float pair = PreferredWidth(*m_font, "abc abc", s);
  float triple = PreferredWidth(*m_font, "abc abc abc", s);
  ASSERT_GT(triple, pair);
  TextLayout l = Layout("abc abc abc abc abc abc", s, {pair + 1, 1000});
  ASSERT_EQ(l.LineCount(), 3);
  for (float w : l.lineWidths) EXPECT_NEAR(w, pair, 0.5f);
  EXPECT_EQ(Layout("abc abc abc abc abc abc", {.fontSize = 20, .wrap = false}, {pair + 1, 1000}).LineCount(),
            1);
  // A word wider than the line is broken inside the word rather than overflowing.
  TextLayout narrow = Layout("abcdefghijklmnop", s, {PreferredWidth(*m_font, "abcd", s) + 1, 1000});
  EXPECT_EQ(narrow.LineCount(), 4);
  EXPECT_EQ(Layout("a\nb\n\nc", s, {500, 500}).LineCount(), 4);
}

TEST_F(TextLayoutTest, japanese_falls_back_to_ipa_gothic_and_wraps_between_characters) {
  const Glyph& ko = m_font->GetGlyph(U'コ', 20);
  EXPECT_TRUE(ko.found);
  EXPECT_NEAR(ko.advance, 20.0f, 0.5f);  // full-width: one em
  EXPECT_TRUE(m_font->GetGlyph(U'A', 20).found);
  TextLayout l = Layout("コインを落とそう", {.fontSize = 20}, {65, 1000});
  EXPECT_EQ(l.LineCount(), 3);  // 3 + 3 + 2 full-width characters
  EXPECT_EQ(l.quads.size(), 8u);
}

TEST_F(TextLayoutTest, japanese_lines_keep_katakana_words_and_marks_with_their_characters) {
  struct Case {
    const char* text;
    int perLine;             // full-width characters the line holds
    std::vector<int> lines;  // characters on each line
  };
  const Case cases[] = {
      {"コインを落とそう", 3, {3, 3, 2}},
      {"あいうえおかコイン", 7, {6, 3}},  // the katakana word goes whole to the next line
      {"ラッキールーレット", 5, {4, 5}},  // forced inside the word, never before the long vowel
      {"ゲームスーパー", 4, {3, 4}},      // nor before it when the cut falls there
      {"あいうえ「お」", 5, {4, 3}},      // an opening bracket stays with what it opens
      {"がんばって。はい", 5, {4, 4}},    // the small tsu and the full stop stay on their line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextLayout l = Layout(c.text, {.fontSize = 20}, {c.perLine * 20.0f + 5, 1000});
    ASSERT_EQ(l.LineCount(), int(c.lines.size()));
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_NEAR(l.lineWidths[i], c.lines[i] * 20.0f, 0.5f);
  }
}

TEST_F(TextLayoutTest, best_fit_takes_the_largest_size_that_fits_the_rect) {
  TextSettings s{.bestFit = true, .minSize = 10, .maxSize = 80};
  // DejaVu Sans: line height 2384/2048 em, so 40 pixels hold one line up to 34 pixels.
  TextLayout one = Layout("Hello", s, {400, 40});
  EXPECT_EQ(one.fontSize, 34);
  EXPECT_LE(one.height, 40.0f);
  TextLayout bigger = Layout("Hello", {.fontSize = 35}, {400, 40});
  EXPECT_GT(bigger.height, 40.0f);
  // Width-bound: a long line shrinks until it fits the width.
  TextLayout wide = Layout("A rather long title line",
                           {.wrap = false, .bestFit = true, .minSize = 8, .maxSize = 80}, {200, 200});
  EXPECT_LE(wide.width, 200.0f);
  EXPECT_GT(PreferredWidth(*m_font, "A rather long title line", {.fontSize = wide.fontSize + 1}), 200.0f);
  // Nothing fits: the minimum size, overflowing.
  EXPECT_EQ(Layout("Hello", s, {5, 5}).fontSize, 10);
}

TEST_F(TextLayoutTest, preferred_height_counts_lines_with_line_spacing) {
  TextSettings s{.fontSize = 24, .lineSpacing = 1.5f};
  float lh = m_font->LineHeight(24);
  EXPECT_FLOAT_EQ(PreferredHeight(*m_font, "one", s, 500), lh);
  EXPECT_FLOAT_EQ(PreferredHeight(*m_font, "one\ntwo\nthree", s, 500), lh + 2 * 1.5f * lh);
}

TEST_F(TextLayoutTest, alignment_and_letter_spacing_move_the_glyphs) {
  TextSettings s{.fontSize = 30, .align = TextAlign::MiddleCenter};
  TextLayout l = Layout("Mid", s, {300, 200});
  float x0 = 1e9f, x1 = -1e9f;
  for (const auto& q : l.quads) {
    x0 = std::min(x0, q.rect.x);
    x1 = std::max(x1, q.rect.z);
  }
  EXPECT_NEAR((x0 + x1) / 2, 150.0f, 3.0f);
  float plain = PreferredWidth(*m_font, "abcd", {.fontSize = 30});
  EXPECT_NEAR(PreferredWidth(*m_font, "abcd", {.fontSize = 30, .letterSpacing = 4}), plain + 3 * 4, 0.01f);
  TextLayout right = Layout("R", {.fontSize = 30, .align = TextAlign::LowerRight}, {300, 200});
  ASSERT_EQ(right.quads.size(), 1u);
  EXPECT_GT(right.quads[0].rect.x, 250.0f);
  EXPECT_GT(right.quads[0].rect.w, 170.0f);
}

struct MarkupCase {
  const char* text;
  std::vector<std::pair<std::string, glm::vec4>> runs;
};

TEST(ColorMarkup, parses_well_formed_tags_and_leaves_everything_else_as_written) {
  const glm::vec4 w(1), red(1, 0, 0, 1), half(0, 1, 0, 128 / 255.0f), blue(0, 0, 1, 1);
  std::vector<MarkupCase> cases = {
      {"plain", {{"plain", w}}},
      {"a<color=#FF0000>b</color>c", {{"a", w}, {"b", red}, {"c", w}}},
      {"<color=#00FF0080>x<color=#0000ff>y</color>z</color>", {{"x", half}, {"y", blue}, {"z", half}}},
      {"<color=#GG0000>x", {{"<color=#GG0000>x", w}}},
      {"<color=red>x</color>", {{"<color=red>x</color>", w}}},
      {"a</color>b", {{"a</color>b", w}}},
      {"<b>bold</b> 1<2", {{"<b>bold</b> 1<2", w}}},
      {"<color=#FF0000>open", {{"open", red}}},
  };
  for (const MarkupCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto runs = ParseColorMarkup(c.text, w);
    ASSERT_EQ(runs.size(), c.runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].text, c.runs[i].first);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(runs[i].color[k], c.runs[i].second[k], 1e-6f);
    }
  }
}

TEST_F(TextLayoutTest, markup_is_parsed_only_when_rich_text_is_on) {
  const char* text = "<color=#FF0000FF>X</color>";
  TextLayout rich = Layout(text, {.fontSize = 20, .richText = true, .color = {1, 1, 1, 1}}, {500, 100});
  ASSERT_EQ(rich.quads.size(), 1u);
  EXPECT_EQ(rich.quads[0].color, glm::vec4(1, 0, 0, 1));
  TextLayout raw = Layout(text, {.fontSize = 20, .color = {1, 1, 1, 1}}, {500, 100});
  EXPECT_EQ(raw.quads.size(), std::string(text).size());  // every character drawn, none a space
  for (const auto& q : raw.quads) EXPECT_EQ(q.color, glm::vec4(1));
}

TEST(Utf8, invalid_bytes_become_replacement_characters) {
  EXPECT_EQ(DecodeUtf8("a\xC3\xA9"), std::u32string(U"aé"));
  EXPECT_EQ(DecodeUtf8("\xE3\x82\xB3"), std::u32string(U"コ"));
  EXPECT_EQ(DecodeUtf8("x\xFFy\xE3\x82"), std::u32string(U"x\uFFFDy\uFFFD\uFFFD"));
  EXPECT_EQ(DecodeUtf8("\xED\xA0\x80"), std::u32string(U"\uFFFD\uFFFD\uFFFD"));  // a lone surrogate
}

}  // namespace
}  // namespace engine
