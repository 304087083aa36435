/*
 * Runs the UI without a window: canvases are built from JSON text, frames are stepped by hand, and
 * rectangles, clicks, text and animation are read back. A frame runs after a scene is built, so
 * layout is worked out before positions are checked. Input comes in two ways: ClickPath delivers
 * its click at once, while pushed events are checked only after the next frame. Expected numbers
 * rest on a 720 by 1280 screen, whose centre is (360, 640). Screen y grows downward, while canvas
 * positions grow upward.
 */
#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/platform/Window.h"
#include "engine/ui/UI.h"

namespace {

using namespace engine;
using namespace engine::ui;

// Member order matters: m_ui is built from m_loop's engine, so m_loop has to be declared first and
// is destroyed last.
class UITest : public ::testing::Test {
 protected:
  // Runs after both members are constructed. Component types are registered here because the JSON
  // names them by string, and the scene is created before a test instantiates anything.
  void SetUp() override {
    RegisterUIComponents();
    SceneManager::CreateScene("Test");
  }
  GameObject* Make(const std::string& json) { return Templates::InstantiateText(json); }
  void Frame() { m_loop.Frame(); }
  TestLoop m_loop;
  UISystem m_ui{m_loop.engine(), 720, 1280};
};

// Checks anchoring by hand-worked numbers, first on a stretched bar, then on a fixed-size box, and
// then checks that both follow the screen scale and direct transform moves.
TEST_F(UITest, anchors_pivot_and_offsets_give_rects_and_screen_corners) {
  GameObject* root = Make(R"({"name":"Root","components":[{"type":"Canvas"}],"children":[
    {"name":"TopBar","components":[{"type":"RectTransform","anchorMin":[0,1],"anchorMax":[1,1],"pivot":[0.5,1],
      "size":[-40,100],"pos":[0,-10]}]},
    {"name":"Box","components":[{"type":"RectTransform","size":[200,100],"pos":[100,50]}]}]})");
  ASSERT_NE(root, nullptr);
  Frame();
  // The bar's anchors span the full width, so its size is relative to the parent: 720 - 40 = 680
  // wide, centred, which leaves 20 on the left. The top pivot and a y of -10 put its upper edge 10
  // below the top of the screen.
  auto& bar = *root->transform().Find("TopBar")->gameObject().GetComponent<RectTransform>();
  Rect r = m_ui.ScreenRect(bar);
  EXPECT_NEAR(r.x, 20, 1e-3);
  EXPECT_NEAR(r.w, 680, 1e-3);
  EXPECT_NEAR(r.y, 10, 1e-3);
  EXPECT_NEAR(r.h, 100, 1e-3);
  auto& box = *root->transform().Find("Box")->gameObject().GetComponent<RectTransform>();
  Rect b = m_ui.ScreenRect(box);
  // The box centre is 100 right of the screen centre, at 460, and half its width of 200 comes off
  // to give the left edge, 360.
  EXPECT_NEAR(b.x, 360 + 100 - 100, 1e-3);
  // A canvas y of 50 moves the box up, so it is subtracted on screen, and then half the height of
  // 100: 640 - 50 - 50 = 540 is the top edge.
  EXPECT_NEAR(b.y, 640 - 50 - 50, 1e-3);
  // Corners are measured from the canvas centre. The box centre is (100, 50) and its half size is
  // (100, 50), so the corners run from (0, 0) to (200, 100).
  auto corners = box.WorldCorners();
  EXPECT_NEAR(corners[0].x, 0, 1e-3);  // bottom-left in canvas units
  EXPECT_NEAR(corners[2].y, 100, 1e-3);
  // Screen and canvas conversions are inverse; a double-size screen doubles the scale factor.
  Canvas& canvas = *root->GetComponent<Canvas>();
  glm::vec3 w = m_ui.ScreenToWorld({100, 200}, canvas);
  glm::vec2 s = m_ui.WorldToScreen(w, canvas);
  EXPECT_NEAR(s.x, 100, 1e-3);
  EXPECT_NEAR(s.y, 200, 1e-3);
  m_ui.SetScreenSize(1440, 2560);
  EXPECT_NEAR(canvas.ScaleFactor(), 2.0f, 1e-5);
  // The scale factor is already 2 when it is read above, but a frame is run before the rectangle
  // is read: 200 canvas units become 400 pixels.
  Frame();
  EXPECT_NEAR(m_ui.ScreenRect(box).w, 400, 1e-3);
  // Moving the transform (a tween) moves the anchored position with it.
  box.transform().SetLocalPosition({0, 0, 0});
  // The box has centre anchors and a centre pivot, so a local position of zero is also an anchored
  // position of zero.
  Frame();
  EXPECT_NEAR(box.AnchoredPosition().x, 0, 1e-3);
}

// Two canvases hold overlapping centred buttons, 200 square on the low one and 100 square on the
// high one. One click at the centre therefore shows which canvas wins as sort order, group flags
// and the input switch change.
TEST_F(UITest, clicks_reach_the_topmost_target_by_sort_order_and_respect_blockers_and_groups) {
  // The handlers capture these counters by reference, and the checks compare running totals, so a
  // new click added in the middle shifts the later expected values.
  int lowClicks = 0, highClicks = 0;
  GameObject* low = Make(R"({"name":"Low","components":[{"type":"Canvas","sortOrder":1}],"children":[
    {"name":"btn","components":[{"type":"RectTransform","size":[200,200]},{"type":"Image"},{"type":"Button"}]}]})");
  GameObject* high = Make(R"({"name":"High","components":[{"type":"Canvas","sortOrder":5}],"children":[
    {"name":"btn","components":[{"type":"RectTransform","size":[100,100]},{"type":"Image"},{"type":"Button"}]},
    {"name":"label","components":[{"type":"RectTransform","size":[100,100],"pos":[0,300]},{"type":"Text","text":"x"}]}]})");
  low->transform().Find("btn")->gameObject().GetComponent<Button>()->onClick.push_back([&] { ++lowClicks; });
  high->transform().Find("btn")->gameObject().GetComponent<Button>()->onClick.push_back(
      [&] { ++highClicks; });
  Frame();
  // Centre: both overlap; the higher sort order wins, though it was created later... and earlier in order.
  EXPECT_TRUE(m_ui.ClickPath("High/btn"));
  EXPECT_EQ(highClicks, 1);
  EXPECT_EQ(lowClicks, 0);
  // The low button's corner is outside the high one: a real pointer event reaches it.
  InputEvent down;
  down.type = InputEventType::PointerDown;
  // The point (270, 550) lies inside the low button, which covers 260 to 460 by 540 to 740, and
  // outside the high one, which covers 310 to 410 by 590 to 690.
  down.x = 360 - 90;
  down.y = 640 - 90;
  m_ui.PushEvent(down);
  // The release copies the press position, so press and release land on the same target and count
  // as a click.
  InputEvent up = down;
  up.type = InputEventType::PointerUp;
  m_ui.PushEvent(up);
  Frame();
  EXPECT_EQ(lowClicks, 1);
  // Swapping sort orders swaps the winner.
  low->GetComponent<Canvas>()->sortOrder = 10;
  // ClickPath still clicks when the named object is covered. The topmost target gets the click, so
  // lowClicks rises, and the false result says that High/btn was not the one hit.
  EXPECT_FALSE(m_ui.ClickPath("High/btn"));
  EXPECT_EQ(lowClicks, 2);
  // A group that does not block raycasts lets clicks through; a non-interactable one keeps the button quiet.
  auto& group = low->AddComponent<CanvasGroup>();
  group.blocksRaycasts = false;
  // The low canvas still has the higher sort order of 10, but its group is skipped in the hit
  // test, so the click falls through to the high button.
  EXPECT_TRUE(m_ui.ClickPath("High/btn"));
  EXPECT_EQ(highClicks, 2);
  group.blocksRaycasts = true;
  group.interactable = false;
  // The result reports the hit, not the handler. A non-interactable button is still found and
  // still covers what is below it, but onClick does not run and lowClicks stays at 2.
  EXPECT_TRUE(m_ui.ClickPath("Low/btn"));
  EXPECT_EQ(lowClicks, 2);
  // Input switched off: nothing is clicked.
  group.interactable = true;
  // With input off, ClickPath returns false even though the button is visible and interactable. It
  // is switched on again below so that the Pick check runs with input enabled.
  m_ui.SetInputEnabled(false);
  EXPECT_FALSE(m_ui.ClickPath("Low/btn"));
  EXPECT_EQ(lowClicks, 2);
  m_ui.SetInputEnabled(true);
  // Texts are not raycast targets by default.
  EXPECT_EQ(m_ui.Pick({360, 640 - 300}), nullptr);
}

// Follows one scroll list through layout, clipping, elastic return, dragging and the wheel.
// Position carries over between the stages, so the list is put back to the top before the elastic
// and wheel checks.
TEST_F(UITest, masks_clip_hits_and_layout_groups_place_children) {
  GameObject* root = Make(R"({"name":"Root","components":[{"type":"Canvas"}],"children":[
    {"name":"ScrollView","components":[{"type":"RectTransform","size":[300,300]},{"type":"Image"},
      {"type":"ScrollRect"}],"children":[
      {"name":"Viewport","components":[{"type":"RectTransform","stretch":true},{"type":"RectMask"}],"children":[
        {"name":"Content","components":[{"type":"RectTransform","anchorMin":[0,1],"anchorMax":[1,1],
          "pivot":[0.5,1],"size":[0,0]},{"type":"LayoutGroup","kind":"vertical","spacing":10,
          "padding":[5,5,20,0],"controlChildWidth":true,"forceExpandWidth":true,"fitContent":true}],
         "children":[
          {"name":"a","components":[{"type":"RectTransform","size":[50,100]},{"type":"Image"},{"type":"Button"}]},
          {"name":"b","components":[{"type":"RectTransform","size":[50,100]},{"type":"Image"},{"type":"Button"}]},
          {"name":"c","components":[{"type":"RectTransform","size":[50,100]},{"type":"Image"},{"type":"Button"}]},
          {"name":"d","components":[{"type":"RectTransform","size":[50,100]},{"type":"Image"},{"type":"Button"}]}
         ]}]}]}]})");
  ASSERT_NE(root, nullptr);
  Frame();
  Transform* content = root->transform().Find("ScrollView/Viewport/Content");
  ASSERT_NE(content, nullptr);
  auto& contentRect = *content->gameObject().GetComponent<RectTransform>();
  // fitContent gives the content its height: top padding 20, four children of 100 and three gaps
  // of 10 make 450. The viewport is 300 high, which leaves 150 to scroll.
  EXPECT_NEAR(contentRect.Size().y, 20 + 4 * 100 + 3 * 10, 1e-3);
  Rect a = m_ui.ScreenRect(*content->Find("a")->gameObject().GetComponent<RectTransform>());
  Rect b = m_ui.ScreenRect(*content->Find("b")->gameObject().GetComponent<RectTransform>());
  EXPECT_NEAR(a.w, 290, 1e-3);  // stretched to the padded width
  // The view is 300 high and centred, so its top is at 640 - 150 = 490, and the top padding of 20
  // puts the first child at 510.
  EXPECT_NEAR(a.y, 640 - 150 + 20, 1e-3);
  EXPECT_NEAR(b.y - a.y, 110, 1e-3);
  // "d" lies below the viewport: clipped, so not clickable.
  EXPECT_TRUE(m_ui.ClickPath("Root/ScrollView/Viewport/Content/a"));
  // Child d starts 330 below a, at 840, while the viewport ends at 790, so the mask rejects the
  // hit.
  EXPECT_FALSE(m_ui.ClickPath("Root/ScrollView/Viewport/Content/d"));
  auto* scroll = root->transform().Find("ScrollView")->gameObject().GetComponent<ScrollRect>();
  EXPECT_NEAR(scroll->NormalizedPosition().y, 1.0f, 1e-4);  // at the top
  // Zero is the bottom of the list. The content moves up by the hidden 150, so d covers 690 to 790
  // and just fits inside the viewport.
  scroll->SetNormalizedPosition({0, 0});
  Frame();
  EXPECT_TRUE(m_ui.ClickPath("Root/ScrollView/Viewport/Content/d"));
  // Dragged past the top, the content springs back (elastic).
  scroll->SetNormalizedPosition({0, 1});
  // Lowering y moves the content down, past its top limit. Eighty units over a scroll range of 150
  // is about 0.53 beyond 1, so one frame of spring still leaves it above 1.05.
  contentRect.SetAnchoredPosition(contentRect.AnchoredPosition() - glm::vec2(0, 80));
  Frame();
  EXPECT_GT(scroll->NormalizedPosition().y, 1.05f);
  // The spring works over several frames, so its end is checked only after sixty of them.
  m_loop.Frames(60);
  EXPECT_NEAR(scroll->NormalizedPosition().y, 1.0f, 1e-3);
  // A real drag moves the content and does not click the button it started on.
  int clicks = 0;
  content->Find("b")->gameObject().GetComponent<Button>()->onClick.push_back([&] { ++clicks; });
  // The rectangle is read now, after the content has settled, because earlier positions no longer
  // hold. The wheel events below reuse it.
  Rect br = m_ui.ScreenRect(*content->Find("b")->gameObject().GetComponent<RectTransform>());
  InputEvent e;
  e.type = InputEventType::PointerDown;
  e.x = br.x + 10;
  e.y = br.y + 10;
  m_ui.PushEvent(e);
  // Five moves of 12 pixels go 60 pixels up the screen. That is enough to be taken as a drag, so
  // the release does not click b, and the content follows upward, which lowers the normalized
  // position.
  for (int i = 1; i <= 5; ++i) {
    e.type = InputEventType::PointerMove;
    e.y -= 12;
    m_ui.PushEvent(e);
  }
  e.type = InputEventType::PointerUp;
  m_ui.PushEvent(e);
  Frame();
  EXPECT_EQ(clicks, 0);
  EXPECT_LT(scroll->NormalizedPosition().y, 1.0f);
  // The wheel over the list (over a button in it too): down shows what is below, and it stops at the end.
  scroll->SetNormalizedPosition({0, 1});
  m_loop.Frames(30);
  // Resets the event, so nothing from the drag, such as its type or position, carries over into
  // the wheel event.
  e = {};
  e.type = InputEventType::Scroll;
  e.x = br.x + 10;
  e.y = br.y + 10;
  e.dy = -1;
  m_ui.PushEvent(e);
  Frame();
  const float afterOne = scroll->NormalizedPosition().y;
  EXPECT_LT(afterOne, 1.0f);
  // Ten more notches go further than the list can scroll. The position has to stop at 0 and not
  // pass below it.
  for (int i = 0; i < 10; ++i) {
    m_ui.PushEvent(e);
    Frame();
  }
  EXPECT_NEAR(scroll->NormalizedPosition().y, 0.0f, 1e-3);
  // The opposite sign scrolls back up, which also shows that the list is not stuck at its end.
  e.dy = 1;
  m_ui.PushEvent(e);
  Frame();
  EXPECT_GT(scroll->NormalizedPosition().y, 0.0f);
}

// Text is measured and turned into vertices with no window, so the amount of geometry can stand in
// for what would be seen.
TEST_F(UITest, texts_measure_headless_and_parse_markup_only_when_enabled) {
  GameObject* root = Make(R"({"name":"Root","components":[{"type":"Canvas"}],"children":[
    {"name":"lb","components":[{"type":"RectTransform","size":[200,50]},{"type":"Text","fontSize":24,
      "text":"one two three four five six seven eight nine ten"}]}]})");
  Frame();
  auto* text = root->transform().Find("lb")->gameObject().GetComponent<Text>();
  EXPECT_GT(text->PreferredHeight(), 50);  // wraps onto several lines
  EXPECT_FALSE(text->settings.richText);
  SpriteBatch batch;
  batch.Begin(720, 1280);
  text->SetText("<color=#FF0000FF>a</color>");
  m_ui.Draw(batch);
  // With markup off, the whole string of 26 characters is laid out, tags included. With it on,
  // only the single letter between the tags is left to draw.
  std::size_t plain = batch.Vertices().size();
  text->settings.richText = true;
  // Begin has to start the vertex list afresh. If the second drawing were added to the first, its
  // count could not be the smaller one.
  batch.Begin(720, 1280);
  m_ui.Draw(batch);
  EXPECT_GT(plain, batch.Vertices().size());  // the tag is drawn as characters when markup is off
}

// Fitting goes in two stages: the font size is reduced first, and the text is cut with an ellipsis
// only if that is not enough. A table of cases covers both stages, with and without wrapping, for
// Latin and Japanese text.
TEST_F(UITest, texts_shrink_to_their_box_then_end_with_an_ellipsis) {
  struct Case {
    const char* text;
    bool wrap;
    float w, h;
    // shrinks expects a size below the starting 28, and cut expects changed text ending in an
    // ellipsis. A case can need both, as the long unwrapped sentence does.
    bool shrinks, cut;
  };
  const Case cases[] = {
      {"Shop", false, 200, 40, false, false},         // fits as it is
      {"Free dollars", false, 120, 40, true, false},  // a little smaller
      {"Free dollars for watching a video to the end", false, 120, 40, true, true},
      {"Collections", true, 110, 60, true, false},  // no word broken inside
      {"Coins come back faster while you play.", true, 300, 110, false, false},
      {"スクラッチカードスクラッチカード", true, 120, 60, true, false},  // no spaces: wraps, then shrinks
      {"コレクション", true, 130, 70, true, false},  // a katakana word shrinks a little rather than break
  };
  GameObject* root = Make(R"({"name":"Root","components":[{"type":"Canvas"}],"children":[
    {"name":"lb","components":[{"type":"RectTransform","size":[200,50]},{"type":"Text","fontSize":28}]}]})");
  Frame();
  Text& text = *root->transform().Find("lb")->gameObject().GetComponent<Text>();
  std::shared_ptr<Font> font = Font::Default();
  for (const Case& c : cases) {
    // Names the failing case in the output, since all cases share the same checks.
    SCOPED_TRACE(c.text);
    text.settings.fontSize = 28;
    text.settings.wrap = c.wrap;
    text.SetText(c.text);
    // Fit takes its box as an argument, so the 200 by 50 rectangle in the JSON plays no part in
    // these results.
    const Text::Fitted fitted = text.Fit(text.settings, {c.w, c.h});
    EXPECT_EQ(fitted.fontSize < 28, c.shrinks);
    EXPECT_GE(fitted.fontSize, Text::kMinFitSize);
    EXPECT_EQ(fitted.text != c.text, c.cut) << fitted.text;
    EXPECT_EQ(fitted.text.ends_with("\u2026"), c.cut) << fitted.text;
    EXPECT_TRUE(fitted.fits);
    TextSettings s = text.settings;
    // Measures again at the fitted size, independently of the fits flag. Wrapped text is checked
    // by its height at the box width, unwrapped text by its width, and half a unit is allowed for
    // rounding.
    s.fontSize = fitted.fontSize;
    if (c.wrap) {
      EXPECT_LE(PreferredHeight(*font, fitted.text, s, c.w), c.h + 0.5f);
    } else {
      EXPECT_LE(PreferredWidth(*font, fitted.text, s), c.w + 0.5f);
    }
  }
}

// The limit and the deletion work on characters, not on UTF-8 bytes.
TEST_F(UITest, input_field_caps_characters_and_shows_placeholder) {
  GameObject* root = Make(R"({"name":"Root","components":[{"type":"Canvas"}],"children":[
    {"name":"Input","components":[{"type":"RectTransform","size":[300,60]},{"type":"Image"},
      {"type":"InputField","characterLimit":4}],"children":[
      {"name":"Text","components":[{"type":"Text"}]},
      {"name":"Placeholder","components":[{"type":"Text","text":"Type here"}]}]}]})");
  Frame();
  auto* field = root->transform().Find("Input")->gameObject().GetComponent<InputField>();
  EXPECT_TRUE(root->transform().Find("Input/Placeholder")->gameObject().ActiveSelf());
  // The click gives the field focus, which comes before the typed text is sent.
  EXPECT_TRUE(m_ui.ClickPath("Root/Input"));
  EXPECT_TRUE(field->IsFocused());
  InputEvent t;
  t.type = InputEventType::Text;
  t.text = "ab";
  m_ui.PushEvent(t);
  t.text = "日本語";
  m_ui.PushEvent(t);
  Frame();
  // Two letters are already in, so the limit of 4 leaves room for two of the three new characters
  // and the last is dropped. In UTF-8 this text is 8 bytes long, so a byte limit would have cut it
  // much earlier.
  EXPECT_EQ(field->GetText(), "ab日本");
  EXPECT_FALSE(root->transform().Find("Input/Placeholder")->gameObject().ActiveSelf());
  InputEvent bs;
  bs.type = InputEventType::KeyDown;
  // Key 8 removes the last character whole, all three of its bytes, and the visible Text child is
  // updated with it.
  bs.key = 8;
  m_ui.PushEvent(bs);
  Frame();
  EXPECT_EQ(field->GetText(), "ab日");
  EXPECT_EQ(root->transform().Find("Input/Text")->gameObject().GetComponent<Text>()->GetText(), "ab日");
}

// Covers the two value controls, then the back key, which is reported for one frame and does not
// depend on the input switch.
TEST_F(UITest, toggle_slider_and_back_key) {
  GameObject* root = Make(R"({"name":"Root","components":[{"type":"Canvas"}],"children":[
    {"name":"Toggle","components":[{"type":"RectTransform","size":[60,60],"pos":[0,200]},{"type":"Image"},
      {"type":"Toggle"}],"children":[{"name":"Checkmark","components":[{"type":"Image"}]}]},
    {"name":"Slider","components":[{"type":"RectTransform","size":[400,40]},{"type":"Image"},
      {"type":"Slider","min":0,"max":10,"value":5}],"children":[
      {"name":"Fill Area","children":[{"name":"Fill","components":[{"type":"Image"}]}]}]}]})");
  Frame();
  auto* toggle = root->transform().Find("Toggle")->gameObject().GetComponent<Toggle>();
  // The toggle starts off, so its checkmark must already be hidden after the first frame, before
  // any click.
  EXPECT_FALSE(root->transform().Find("Toggle/Checkmark")->gameObject().ActiveSelf());
  bool seen = false;
  toggle->onValueChanged = [&](bool on) { seen = on; };
  m_ui.ClickPath("Root/Toggle");
  EXPECT_TRUE(toggle->IsOn());
  EXPECT_TRUE(seen);
  EXPECT_TRUE(root->transform().Find("Toggle/Checkmark")->gameObject().ActiveSelf());
  auto* slider = root->transform().Find("Slider")->gameObject().GetComponent<Slider>();
  // A value of 5 in the range 0 to 10 fills half of the 400 wide slider, which is 200.
  EXPECT_NEAR(
      m_ui.ScreenRect(
              *root->transform().Find("Slider/Fill Area/Fill")->gameObject().GetComponent<RectTransform>())
          .w,
      200, 1e-3);
  InputEvent e;
  e.type = InputEventType::PointerDown;
  // The slider covers 160 to 560 on screen. A press at 460 is 300 of 400 along, or 0.75, which
  // gives 7.5 in the range 0 to 10.
  e.x = 360 + 100;
  e.y = 640;
  m_ui.PushEvent(e);
  e.type = InputEventType::PointerUp;
  m_ui.PushEvent(e);
  Frame();
  EXPECT_NEAR(slider->Value(), 7.5f, 1e-3);
  InputEvent back;
  back.type = InputEventType::Back;
  m_ui.PushEvent(back);
  Frame();
  EXPECT_TRUE(m_ui.BackPressedThisFrame());
  // A second frame with no new event must clear the flag, or one press would be acted on twice.
  Frame();
  EXPECT_FALSE(m_ui.BackPressedThisFrame());
  // Switching input off stops clicks, but the back key must still come through.
  m_ui.SetInputEnabled(false);
  m_ui.PushEvent(back);
  Frame();
  EXPECT_TRUE(m_ui.BackPressedThisFrame());
  m_ui.SetInputEnabled(true);
}

// Drives one animator through a looping default state, a timed state that returns by itself, and a
// state chosen by a bool.
TEST_F(UITest, animator_plays_keyframed_states_from_triggers_and_bools) {
  GameObject* root =
      Make(R"({"name":"Root","components":[{"type":"Canvas"},{"type":"Animator","default":"Idle",
    "states":{"Idle":{"length":1,"loop":true,"tracks":[{"path":"Star","property":"scale","keys":[[0,1],[1,1]]}]},
              "Pop":{"length":0.5,"next":"Idle","tracks":[{"path":"Star","property":"scale","keys":[[0,0],[0.5,2]]}]},
              "Win":{"length":1,"tracks":[{"path":"Star","property":"alpha","keys":[[0,0],[1,1]]}]},
              "Lose":{"length":1,"tracks":[]}},
    "triggers":{"pop":"Pop"},"bools":{"win":["Lose","Win"]}}],
    "children":[{"name":"Star","components":[{"type":"Image"}]}]})");
  Frame();
  auto* anim = root->GetComponent<Animator>();
  EXPECT_EQ(anim->CurrentState(), "Idle");
  anim->SetTrigger("pop");
  // Fifteen frames of 1/60 are 0.25 seconds, half of Pop's 0.5. Scale runs from 0 to 2 over that
  // length, so it is near 1 at this point. The tolerances leave room for a frame of difference.
  m_loop.Frames(15, 1.0 / 60.0);  // a quarter second
  EXPECT_EQ(anim->CurrentState(), "Pop");
  EXPECT_NEAR(anim->NormalizedTime(), 0.5f, 0.05f);
  EXPECT_NEAR(root->transform().Find("Star")->LocalScale().x, 1.0f, 0.1f);
  // Takes the time past Pop's length, so its next entry leads back to Idle without another
  // trigger.
  m_loop.Frames(20);
  EXPECT_EQ(anim->CurrentState(), "Idle");
  // The bool maps to a pair of states, and true selects the second, Win.
  anim->SetBool("win", true);
  EXPECT_TRUE(anim->GetBool("win"));
  m_loop.Frames(30);
  EXPECT_EQ(anim->CurrentState(), "Win");
  // Half a second into Win's one-second track, alpha is halfway from 0 to 1.
  EXPECT_NEAR(root->transform().Find("Star")->gameObject().GetComponent<Image>()->color.a, 0.5f, 0.05f);
}

}  // namespace
