/*
 * Checks the UI widgets at three levels: single components fed hand-made vertices or sizes,
 * widgets built from JSON text on a 720 by 1280 canvas, and whole templates read from the asset
 * folder. Tests on CanvasWidgetTest share one set-up; the others make what they need. Widgets
 * advance when a test calls Frame, RunFor or Update, so a check placed between two such calls sees
 * a known moment. An ASSERT stands where later lines use the pointer or index it checks, while an
 * EXPECT lets the test go on and report more.
 */
#include <gtest/gtest.h>

#include <set>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/gamecore/ResMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "common/gamecore/prefs/PrefsTesting.h"
#include "common/ui/Flights.h"
#include "common/ui/Widgets.h"
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/platform/Window.h"
#include "engine/render/Image.h"
#include "engine/render/SceneRender.h"
#include "engine/render/SpriteAtlas.h"

namespace {

using namespace Common::UI;

// Collects the grid points PolyFill reports for one triangle. The set would hide a point reported
// twice, so the calls are counted as well and must equal the size of the set.
std::set<std::pair<int, int>> Points(glm::vec2 a, glm::vec2 b, glm::vec2 c) {
  std::set<std::pair<int, int>> out;
  PolyFill fill;
  int calls = 0;
  // The callback captures locals by reference, which is fine because fill does not outlive this
  // function.
  fill.drawPointCallback = [&](int x, int y) {
    out.insert({x, y});
    ++calls;
  };
  fill.drawTriangle(a, b, c);
  EXPECT_EQ(calls, int(out.size())) << "a point was reported twice";
  return out;
}

TEST(PolyFillTest, reports_covered_points_once_with_left_and_bottom_edges_in) {
  // With x and y from 0 and x + y below 4, the rows hold 4, 3, 2 and 1 points, 10 in all. Points
  // on the slanted edge, such as (4,0) or (2,2), are out.
  auto tri = Points({0, 0}, {4, 0}, {0, 4});
  EXPECT_EQ(tri.size(), 10u);
  for (auto [x, y] : tri) {
    EXPECT_LT(x + y, 4) << x << "," << y;
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
  }
  EXPECT_EQ(Points({0, 0}, {0, 4}, {4, 0}), tri);  // clockwise gives the same
  // Three corners on one line enclose no area, so not even the points along that line are
  // reported.
  EXPECT_TRUE(Points({0, 0}, {2, 0}, {5, 0}).empty());
  // An arbitrary triangle against a direct test of the rule.
  glm::vec2 a(1.3f, 0.2f), b(9.7f, 3.1f), c(4.2f, 8.8f);
  auto got = Points(a, b, c);
  // Twice the signed area of p, q, r: positive when r lies to the left of the line from p to q.
  // The corners a, b, c run counter-clockwise, so an inner point gives three positive values.
  auto side = [](glm::vec2 p, glm::vec2 q, glm::vec2 r) {
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  };
  int inside = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 11; ++x) {
      glm::vec2 p(x, y);
      // The 0.01 margin leaves out points so near an edge that float rounding could put them on
      // either side. The check runs one way: each clearly inner point must be reported.
      if (side(a, b, p) > 0.01f && side(b, c, p) > 0.01f && side(c, a, p) > 0.01f) {
        ++inside;
        EXPECT_TRUE(got.count({x, y})) << x << "," << y;
      }
    }
  // Keeps the loop above from passing without having tested much; the triangle's area is about 32,
  // so well over 20 grid points should qualify.
  EXPECT_GT(inside, 20);
}

TEST(MeshEffectsTest, circle_outline_spacing_and_flash_vertex_streams) {
  engine::TestLoop loop;
  engine::SceneManager::CreateScene("Test");
  auto& go = engine::GameObject::Create("fx");
  auto& circle = go.AddComponent<CircleImage>();
  circle.fillPercent = 0.5f;
  auto half = circle.BuildMesh({100, 100}, 0.5f);
  // A full circle has 40 steps of 9 degrees. Half of it gives 20 outer points, which span 19
  // triangles around the centre.
  EXPECT_EQ(half.vertices.size(), 21u);  // centre + 20 outer
  EXPECT_EQ(half.indices.size(), 19u * 3);
  // The last outer point is number 19 counted from 0, at 19 * 9 = 171 degrees, on a radius of 50
  // for a width of 100.
  EXPECT_NEAR(half.vertices[20].position.x, 50 * std::cos(glm::radians(171.0f)), 1e-3);
  circle.fillPercent = 1;
  auto full = circle.BuildMesh({100, 100}, 0.5f);
  EXPECT_EQ(full.vertices.size(), 41u);
  EXPECT_EQ(full.indices.size(), 40u * 3);
  // The last triangle starts at vertex 40, the final outer point, because a full circle has no
  // extra vertex at 360 degrees and has to join back to the first one.
  EXPECT_EQ(full.indices[full.indices.size() - 3], 40);  // closes 351° to 360°
  circle.fill = false;
  auto ring = circle.BuildMesh({100, 100}, 0.5f);
  // A ring has no centre vertex: each of the 40 steps has one inner and one outer point, 80 in
  // all.
  EXPECT_EQ(ring.vertices.size(), 80u);
  // Vertex 0 lies on the inner edge, 5 in from the outer radius of 50.
  EXPECT_NEAR(glm::length(ring.vertices[0].position), 45, 1e-3);
  // Neighbouring steps are joined by two triangles, 39 times over, and two more close the ring: 80
  // triangles, 240 indices.
  EXPECT_EQ(ring.indices.size(), (39u * 2 + 2) * 3);

  auto& text = go.AddComponent<engine::ui::Text>();
  auto& outline = go.AddComponent<OutlineAndShadow>();
  outline.outlineDistance = {1, 1};
  outline.shadowDistance = {2, -2};
  // Six vertices make one glyph, two triangles with no shared corners. The effect returns six
  // copies of them: one shadow, four outline copies and the glyph, 6 * 6 = 36.
  std::vector<UIVertex> glyph(6);
  // Half alpha on the glyph shows whether the copies take their alpha from it or stay opaque.
  for (auto& v : glyph) v.color = {1, 1, 1, 0.5f};
  auto out = outline.ModifyMesh(glyph);
  ASSERT_EQ(out.size(), 36u);
  EXPECT_EQ(out[0].position, glm::vec2(2, -2));  // shadow first
  EXPECT_EQ(out[0].color.a, 0.5f);               // alpha follows the glyph
  // The outline copies fill 6 to 29, one block of six per diagonal shift; the first goes by (1,1)
  // and the fourth, from 24, by (-1,-1).
  EXPECT_EQ(out[6].position, glm::vec2(1, 1));
  EXPECT_EQ(out[24].position, glm::vec2(-1, -1));
  EXPECT_EQ(out[30].position, glm::vec2(0, 0));  // the glyph itself last, unshifted
  EXPECT_EQ(out[30].color, glm::vec4(1, 1, 1, 0.5f));

  auto& spacing = go.AddComponent<TextSpacing>();
  spacing._textSpacing = 2;
  text.SetText("ab\ncd");
  // Five characters at six vertices each, the line break included. That is why c starts at 18 and
  // not at 12.
  std::vector<UIVertex> stream(30);
  spacing.ModifyMesh(stream);
  EXPECT_EQ(stream[0].position.x, 0);   // a
  EXPECT_EQ(stream[6].position.x, 2);   // b
  // Spacing adds up along a line and starts again from 0 after a break, so c is not moved although
  // it is the third letter.
  EXPECT_EQ(stream[18].position.x, 0);  // c
  EXPECT_EQ(stream[24].position.x, 2);  // d

  auto& flash = go.AddComponent<FlashHelper>();
  // The four numbers are two corners, (0.1, 0.2) and (0.3, 0.4). The quad's vertices take them in
  // the order low-low, low-high, high-high, high-low.
  flash.uvs = {0.1f, 0.2f, 0.3f, 0.4f};
  std::vector<UIVertex> quad(4);
  flash.ModifyMesh(quad);
  EXPECT_EQ(quad[0].uv1, glm::vec2(0.1f, 0.2f));
  EXPECT_EQ(quad[1].uv1, glm::vec2(0.1f, 0.4f));
  EXPECT_EQ(quad[2].uv1, glm::vec2(0.3f, 0.4f));
  EXPECT_EQ(quad[3].uv1, glm::vec2(0.3f, 0.2f));
}

TEST(CameraAdapterTest, widens_tall_screens_only) {
  engine::TestLoop loop;
  engine::SceneManager::CreateScene("Test");
  auto& go = engine::GameObject::Create("cam");
  go.transform().SetLocalPosition({9, 5, -3});
  auto& cam = go.AddComponent<engine::Camera>();
  cam.fieldOfView = 60;
  auto& adapter = go.AddComponent<CameraAdapter>();
  adapter.isFixX = true;
  adapter.fieldOfView = 60;
  adapter.positionX = 9;
  adapter.Adapter({1080, 2160});
  // 2160/1080 is 1.125 times as tall as 1920/1080. tan(30) * 1.125 = 0.6495, the tangent of 33.005
  // degrees, and twice that angle is 66.01.
  EXPECT_NEAR(cam.fieldOfView, 66.01f, 0.01f);
  // x shrinks by the same factor the view grew by: 9 / 1.125 = 8.
  EXPECT_NEAR(go.transform().LocalPosition().x,
              9 * std::tan(glm::radians(30.0f)) / std::tan(glm::radians(33.005f)), 1e-3);
  // The second call must bring back exactly 60 and 9. That holds only if the adapter works from
  // its own stored values and not from what the first call left in the camera.
  adapter.Adapter({1080, 1920});
  EXPECT_NEAR(cam.fieldOfView, 60, 1e-4);
  EXPECT_NEAR(go.transform().LocalPosition().x, 9, 1e-4);
}

// Shared set-up for tests that build widgets from JSON. The members are built before SetUp runs,
// so the loop and the UI system exist by the time the scene is created.
class CanvasWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The JSON below names widget types such as UIScrollBanner, so they are registered before
    // anything is instantiated.
    RegisterWidgets();
    engine::SceneManager::CreateScene("Test");
  }
  engine::TestLoop m_loop;
  // Declared after m_loop because it is built from that loop's engine, and so it is also destroyed
  // first.
  engine::ui::UISystem m_ui{m_loop.engine(), 720, 1280};
};

TEST_F(CanvasWidgetTest, banner_steps_through_pictures_and_ignores_swipes_mid_step) {
  auto* root =
      engine::Templates::InstantiateText(R"({"name":"Root","components":[{"type":"Canvas"}],"children":[
    {"name":"Banner","components":[{"type":"RectTransform","size":[400,200]},{"type":"Image"},{"type":"UIScrollBanner"}],
     "children":[{"name":"BannerA","components":[{"type":"RectTransform","stretch":true},{"type":"RawImage"}]},
                 {"name":"BannerB","components":[{"type":"RectTransform","stretch":true},{"type":"RawImage"}]}]}]})");
  auto* banner = root->transform().Find("Banner")->gameObject().GetComponent<UIScrollBanner>();
  // The pictures are empty textures: the test follows the index and has no need of their content.
  for (int i = 0; i < 3; ++i)
    banner->TextureArray.push_back(std::make_shared<engine::Texture>(engine::Image{}));
  m_loop.Frame();
  std::vector<int> shown{banner->NextIndex()};
  for (int i = 0; i < 3; ++i) {
    // 5.05 seconds carries the banner just past the start of its next automatic step, so NextIndex
    // has moved on while the pictures are still sliding.
    m_loop.RunFor(5.05);
    shown.push_back(banner->NextIndex());
    banner->Scroll(true);  // mid-step: ignored
    EXPECT_EQ(banner->NextIndex(), shown.back());
  }
  // The index wraps after the third picture, so the third step comes back to 0.
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 0}));
  // Lets the step in progress finish; until then the manual scroll below would be ignored like the
  // ones in the loop.
  m_loop.RunFor(1.1);
  banner->Scroll(false);
  // Scrolling backwards from picture 0 wraps to the last one, 2.
  EXPECT_EQ(banner->NextIndex(), 2);
  // One picture: never scrolls by itself.
  banner->TextureArray.resize(1);
  auto* single =
      engine::Templates::InstantiateText(R"({"name":"One","components":[{"type":"Canvas"}],"children":[
    {"name":"Banner","components":[{"type":"RectTransform","size":[400,200]},{"type":"UIScrollBanner"}]}]})");
  auto* one = single->transform().Find("Banner")->gameObject().GetComponent<UIScrollBanner>();
  one->TextureArray.push_back(std::make_shared<engine::Texture>(engine::Image{}));
  // Longer than two of the 5.05 second runs above, so a banner that did step by itself would have
  // been caught.
  m_loop.RunFor(11);
  EXPECT_EQ(one->NextIndex(), 0);
}

TEST_F(CanvasWidgetTest, link_text_colours_underlines_and_reports_taps_by_name) {
  auto* root =
      engine::Templates::InstantiateText(R"({"name":"Root","components":[{"type":"Canvas"}],"children":[
    {"name":"lb","components":[{"type":"RectTransform","size":[400,200]},
      {"type":"NewLinkText","fontSize":24,"linkTextColor":[0,0,1,1]},{"type":"LinkClickRelay"}]}]})");
  auto* text = root->transform().Find("lb")->gameObject().GetComponent<NewLinkText>();
  m_loop.Frame();
  text->SetText("plain words only");
  // Text with no link passes through unchanged and leaves no link record.
  EXPECT_EQ(text->GetOutputText(text->GetText()), "plain words only");
  EXPECT_TRUE(text->HrefInfos().empty());
  // The label is long enough to wrap in a box 400 wide, so one link has to be tappable in two
  // places.
  text->SetText("Attach <a href=pick>a screenshot of the problem please</a> now");
  std::string out = text->GetOutputText(text->GetText());
  // The link tag is replaced by a colour tag made from linkTextColor: 0,0,1,1 is written as
  // 0000FFFF.
  EXPECT_EQ(out, "Attach <color=#0000FFFF>a screenshot of the problem please</color> now");
  text->Populate({400, 200});
  ASSERT_EQ(text->HrefInfos().size(), 1u);
  const auto& info = text->HrefInfos()[0];
  // "Attach " is seven visible characters, so the label starts at index 7.
  EXPECT_EQ(info.charStartIndex, 7);
  EXPECT_EQ(info.name, "pick");
  ASSERT_EQ(info.boxes.size(), 2u) << "the label wraps onto a second line";
  std::string tapped;
  text->onHrefClick = [&](const std::string& name) { tapped = name; };
  for (const auto& box : info.boxes) {
    tapped.clear();
    // The centre of each box is tapped, with the name cleared before each tap, so every box has to
    // report the link by itself.
    text->ClickAt({box.x + box.w / 2, box.y + box.h / 2});
    EXPECT_EQ(tapped, "pick");
  }
  tapped.clear();
  // Near the bottom left corner of the 200 high label, away from both text lines, so no link may
  // answer.
  text->ClickAt({1, 199});
  EXPECT_TRUE(tapped.empty());
  // A real click through the canvas on the first box.
  engine::Rect r = m_ui.ScreenRect(engine::ui::GetRect(root->transform().Find("lb")->gameObject()));
  engine::InputEvent e;
  e.type = engine::InputEventType::PointerDown;
  // Boxes are relative to the label, so its screen position is added. The point is 5 units inside
  // the left edge of boxes[1], the part of the link on the second line.
  e.x = r.x + info.boxes[1].x + 5;
  e.y = r.y + info.boxes[1].y + info.boxes[1].h / 2;
  m_ui.PushEvent(e);
  e.type = engine::InputEventType::PointerUp;
  m_ui.PushEvent(e);
  // Cleared after both events are queued, so the name can only come from the frame that handles
  // them.
  tapped.clear();
  m_loop.Frame();
  EXPECT_EQ(tapped, "pick");
  // Own colour kept; the distance marker is dropped from the label.
  text->SetText("<a href=x><color=#FF0000FF>red</color></a> <a href=y><AddUnderLineDistance>far</a>");
  out = text->GetOutputText(text->GetText());
  EXPECT_EQ(out, "<color=#FF0000FF>red</color> <color=#0000FFFF>far</color>");
  ASSERT_EQ(text->HrefInfos().size(), 2u);
  // The label's own FF0000FF is read back as the link's colour, and the output above shows no
  // second colour tag around it.
  EXPECT_EQ(text->HrefInfos()[0].linkTextColor, glm::vec4(1, 0, 0, 1));
  EXPECT_TRUE(text->HrefInfos()[1].isAddUnderLineDistance);
  // "red " is four visible characters; neither tags nor the distance marker count towards the
  // index.
  EXPECT_EQ(text->HrefInfos()[1].charStartIndex, 4);
}

TEST_F(CanvasWidgetTest, fly_anim_scatters_pooled_copies_and_gives_them_back) {
  auto* root = engine::Templates::InstantiateText(R"({"name":"Root","components":[{"type":"Canvas"}]})");
  bool done = false;
  auto seq = AnimHelper::FlyAnim("ui/Common/UI/Blank", root->transform(), {0, 0, 0}, {200, 500, 0}, 10, 0.5f);
  // Set right after FlyAnim returns and before the first frame, so the end of the sequence cannot
  // be missed.
  seq.OnComplete([&] { done = true; });
  m_loop.Frame();
  auto* pool = Common::GameCore::ResMgr::Instance().PoolOf("ui/Common/UI/Blank");
  ASSERT_NE(pool, nullptr);
  // One pooled object for each of the 10 copies asked for.
  EXPECT_EQ(pool->PoolObjects().size(), 10u);
  m_loop.RunFor(1.0);
  int active = 0;
  for (auto* go : pool->PoolObjects()) active += go->ActiveSelf() ? 1 : 0;
  EXPECT_EQ(active, 10);  // on their way
  EXPECT_FALSE(done);
  m_loop.RunFor(0.8);
  EXPECT_TRUE(done);
  // Copies that are given back stay in the pool's list but are inactive, so the same list serves
  // for both checks.
  for (auto* go : pool->PoolObjects()) EXPECT_FALSE(go->ActiveSelf());
}

TEST_F(CanvasWidgetTest, image_text_makes_room_for_inline_images_and_picks_their_sprites) {
  auto* root =
      engine::Templates::InstantiateText(R"({"name":"Root","components":[{"type":"Canvas"}],"children":[
    {"name":"lb","components":[{"type":"RectTransform","size":[600,100]},
      {"type":"NewLinkImageText","fontSize":30,"align":"UpperLeft"}]}]})");
  auto* text = root->transform().Find("lb")->gameObject().GetComponent<NewLinkImageText>();
  engine::Sprite coin, gem;
  coin.name = "coin";
  coin.size = {40, 20};
  gem.name = "gem";
  gem.size = {10, 10};
  // Both the source of sprites looked up by name and the fallback by position: the second quad's
  // name matches neither, so it takes entry 1, gem.
  text->placeHolder = {coin, gem};
  text->SetText("plain");
  EXPECT_EQ(text->GetFinalText(text->GetText()), "plain");
  EXPECT_TRUE(text->ImageInfos().empty());
  text->SetText(
      R"(<quad name="coin" width=40 offset=0></quad>Win 5<quad name="nothing" width=30 offset=2></quad> now)");
  std::string out = text->GetFinalText(text->GetText());
  ASSERT_EQ(text->ImageInfos().size(), 2u);
  // No visible character comes before the first image, which is recorded as -1.
  EXPECT_EQ(text->ImageInfos()[0].preCharIndex, -1);
  // The height follows from the width in the tag: 40 * 20 / 40 = 20.
  EXPECT_EQ(text->ImageInfos()[0].height, 20);  // the sprite's aspect
  // The room for the leading image is made of spaces, so the first character that is not a space
  // must be the W of "Win", with nothing left of the tag.
  EXPECT_EQ(out.substr(out.find_first_not_of(' ')), out.substr(out.find("Win")));
  auto images = text->Images();
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0]->sprite.name, "coin");
  EXPECT_EQ(images[1]->sprite.name, "gem");  // no sprite of that name: the placeholder at its position
  m_loop.Frame();
  m_loop.Frame();
  // The leading image sits left of "W", the second right of "5"; the text after it moved aside.
  engine::Rect first = m_ui.ScreenRect(engine::ui::GetRect(images[0]->gameObject()));
  engine::Rect second = m_ui.ScreenRect(engine::ui::GetRect(images[1]->gameObject()));
  engine::Rect textRect = m_ui.ScreenRect(engine::ui::GetRect(text->gameObject()));
  EXPECT_NEAR(first.w, 40, 1e-3);
  EXPECT_GE(first.x, textRect.x - 1);
  // The second image comes after the first, 40 wide, and after "Win 5", which must take up at
  // least 30 more.
  EXPECT_GT(second.x, first.x + 40 + 30);
  float plainWidth = engine::PreferredWidth(*engine::Font::Default(), "Win 5 now", text->settings);
  // The images are 40 and 30 wide, 70 together. Asking for more than 60 leaves some slack, since
  // the padding need not match the widths exactly.
  EXPECT_GT(engine::PreferredWidth(*engine::Font::Default(), out, text->settings), plainWidth + 60);
  // Fewer quads later: the extra pool image is hidden.
  text->SetText(R"(only <quad name="coin" width=40 offset=0></quad>)");
  // Called for its effect on the images; the returned text is not needed here.
  text->GetFinalText(text->GetText());
  EXPECT_FALSE(images[1]->gameObject().ActiveSelf());
}

// One row of the table below, checked by the test that follows it.
struct TemplateCase {
  // Path below "ui/", which the test puts in front: "UI/MainView" is loaded as "ui/UI/MainView".
  const char* path;
  // True when the root must have exactly one child, named Panel.
  bool dialog;
  // Paths from the view's root, in the form Transform::Find takes.
  std::vector<std::string> children;
};

// Every view template and the child paths its screen finds.
const TemplateCase kTemplates[] = {
    {"UI/LoadingView",
     false,
     {"Panel/Slider/countdown/countdown_number", "Panel/lb_tips", "Panel/lb_progress"}},
    {"UI/MainView", false, {"Panel"}},
    {"UI/GameView",
     false,
     {"Panel/top/grid/level/Text", "Panel/top/grid/coin/Text", "Panel/top/grid/cash/Text",
      "Panel/top/grid/exp/Text", "Panel/top/grid/exp/Slider", "Panel/right/btn_reward", "Panel/left/btn_shop",
      "Panel/leftSlider/btn_jackpot", "Panel/right/btn_boost", "Panel/right/btn_prop/Bottom",
      "Panel/right/btn_prop/Icon", "Panel/rightSlide/btn_wall", "Panel/left/btn_task", "Panel/Test",
      "Panel/Background"}},
    {"UI/RewardDialog",
     true,
     {"Panel/Title/btn_close", "Panel/Title/btn_setting", "Panel/btn_coin/name", "Panel/btn_dollars/name",
      "Panel/btn_task/name", "Panel/btn_fortune/name", "Panel/btn_collect/name", "Panel/btn_scratch/name",
      "Panel/btn_task/mask_lock", "Panel/btn_fortune/mask_lock", "Panel/btn_collect/mask_lock",
      "Panel/btn_scratch/mask_lock", "Panel/btn_coin/icon", "Panel/btn_dollars/icon"}},
    {"UI/SlotRewardDialog",
     true,
     {"Panel/bg_reward/goods/Image", "Panel/bg_reward/goods/Text", "Panel/bg_reward/tips"}},
    {"UI/ExchangeDialog",
     true,
     {"Panel/Title/btn_close", "Panel/Goods/goods1/button", "Panel/Goods/goods2/button",
      "Panel/Goods/goods3/button", "Panel/Goods/goods4/button", "Panel/Goods/goods5/button",
      "Panel/Goods/goods6/button", "Panel/Goods/goods1/icon", "Panel/Goods/goods2/icon",
      "Panel/Goods/goods3/icon", "Panel/Goods/goods4/icon", "Panel/Goods/goods5/icon",
      "Panel/Goods/goods1/button/Text", "Panel/Goods/goods5/button/Text"}},
    {"UI/MoreCoinDialog",
     true,
     {"Panel/btn_close", "Panel/time/lb_time", "Panel/btn_shop", "Panel/btn_buy", "Panel/btn_free"}},
    {"UI/RestartDialog", true, {"Panel/btn_close", "Panel/goodsNum", "Panel/btn_restart"}},
    {"UI/RecoverRuleDialog", true, {"Panel/btn_close", "Panel/lb_rule"}},
    {"UI/BoxDoubleDialog",
     true,
     {"Panel/goodsIcon", "Panel/goodsNum", "Panel/goodsName", "Panel/box", "Panel/btn_double",
      "Panel/btn_close"}},
    {"UI/BoxOpenDialog",
     true,
     {"Panel/goodsIcon", "Panel/goodsNum", "Panel/goodsName", "Panel/box", "Panel/btn_claim"}},
};

TEST_F(CanvasWidgetTest, every_view_template_has_the_child_paths_its_screen_finds) {
  auto* root = engine::Templates::InstantiateText(R"({"name":"Root","components":[{"type":"Canvas"}]})");
  for (const TemplateCase& c : kTemplates) {
    // A new capture for each template, so that a logged complaint is charged to the template that
    // caused it.
    Common::GameCore::Testing::LogCapture log;
    auto ref = Common::GameCore::ResMgr::Instance().LoadUI(std::string("ui/") + c.path);
    ASSERT_TRUE(ref) << c.path;
    engine::GameObject* view = ref.Instantiate(&root->transform());
    ASSERT_NE(view, nullptr) << c.path;
    EXPECT_FALSE(log.Contains("unknown component")) << c.path;
    EXPECT_FALSE(log.Contains("no sprite")) << c.path;
    if (c.dialog) {
      ASSERT_EQ(view->transform().ChildCount(), 1u) << c.path << ": a dialog's root holds only its frame";
      EXPECT_EQ(view->transform().GetChild(0).gameObject().Name(), "Panel");
    }
    for (const std::string& child : c.children) {
      engine::Transform* t = view->transform().Find(child);
      ASSERT_NE(t, nullptr) << c.path << " lacks " << child;
      const std::string& name = t->gameObject().Name();
      // The test goes by the found object's own name, the last part of the path:
      // "Panel/btn_coin/icon" is checked as "icon" and needs no button.
      if (name.rfind("btn_", 0) == 0) {
        EXPECT_NE(t->gameObject().GetComponent<Common::GameCore::MVC::UIButton>(), nullptr) << child;
      }
      if (name.rfind("input_", 0) == 0) {
        EXPECT_NE(t->gameObject().GetComponent<engine::ui::InputField>(), nullptr) << child;
      }
    }
  }
  // The views were never removed, so this one frame lays them all out together under the same
  // canvas.
  m_loop.Frame();  // they lay out
}

// Every template of every view, in each language's art: each picture names a sprite its atlas has (none
// shows the missing-sprite placeholder), and every goods row's icon is drawn in the goods atlas.
TEST_F(CanvasWidgetTest, every_template_picture_and_goods_icon_names_a_drawn_sprite) {
  namespace fs = std::filesystem;
  auto* root = engine::Templates::InstantiateText(R"({"name":"Root","components":[{"type":"Canvas"}]})");
  const fs::path templates = fs::path(PUSHER_TEST_SOURCE_DIR) / "assets" / "ui";
  int checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(templates)) {
    if (entry.path().extension() != ".json") continue;
    // Turns a file into the name LoadUI takes: assets/ui/UI/MainView.json becomes "UI/MainView",
    // with forward slashes on any platform.
    std::string path = fs::relative(entry.path(), templates).replace_extension().generic_string();
    if (path.rfind("UI/Demo", 0) == 0) continue;  // the framework demo's own pictures
    Common::GameCore::Testing::LogCapture log;
    auto ref = Common::GameCore::ResMgr::Instance().LoadUI("ui/" + path);
    ASSERT_TRUE(ref) << path;
    engine::GameObject* view = ref.Instantiate(&root->transform());
    ASSERT_NE(view, nullptr) << path;
    // Run before the log is read, so complaints made while the view is updated and laid out count
    // too, not just those made on loading.
    m_loop.Frame();
    EXPECT_FALSE(log.Contains("no sprite")) << path;
    EXPECT_FALSE(log.Contains("no atlas")) << path;
    ++checked;
  }
  // Without a lower bound the test would pass on a folder with next to no templates in it.
  EXPECT_GT(checked, 30);
  auto goods = m_ui.Atlas("UI/Atlas/Goods");
  ASSERT_NE(goods, nullptr);
  std::ifstream table(fs::path(PUSHER_TEST_SOURCE_DIR) / "assets" / "data" / "GoodsCfg.json");
  std::set<std::string> pieceIcons;
  for (const auto& row : nlohmann::json::parse(table)) {
    const std::string icon = row.value("icon", "");
    EXPECT_NE(goods->Find(icon), nullptr) << row.value("key", 0) << " " << icon;
    const int type = row.value("type", 0);
    // A set keeps each name once, so two pieces sharing a picture would bring the count below 30.
    if (type >= 9 && type <= 18) pieceIcons.insert(icon);  // collection pieces
  }
  EXPECT_EQ(pieceIcons.size(), 30u) << "each piece of each collection has a picture of its own";
}

// A counter's label rises through values between its old and new totals at any frame rate, ends on the
// total, and shows a rise of one or a fall at once.
TEST(RollingCounterTest, counts_up_through_values_between_at_any_frame_rate_and_ends_on_the_total) {
  struct Case {
    long long rise;
    float frame;  // seconds
    int least;    // values strictly between shown
  };
  engine::TestLoop loop;
  engine::SceneManager::CreateScene("Test");
  // At 60 frames a second a rise of 5 must show all four values between, 101 to 104. The cases
  // with frames of 0.5 to 2 seconds make sure that a slow frame does not jump straight to the
  // total.
  for (const Case& c : {Case{200, 1 / 60.0f, 20}, Case{5, 1 / 60.0f, 4}, Case{5, 0.5f, 2}, Case{150, 2.0f, 3},
                        Case{2, 1.0f, 1}}) {
    // Adds the case to each failure message, since all cases share the same lines.
    SCOPED_TRACE("rise " + std::to_string(c.rise) + " frame " + std::to_string(c.frame));
    engine::GameObject& go = engine::GameObject::Create("counter");
    auto& text = go.AddComponent<engine::ui::Text>();
    RollingCounter counter;
    counter.Bind(&text);
    counter.Set(100);
    EXPECT_EQ(text.GetText(), "100") << "the first value shows at once";
    counter.Set(100 + c.rise);
    std::set<long long> between;
    long long last = 100;
    // The cap of 1000 frames ends the loop if the counter never stops rolling; the check on the
    // final text then fails.
    for (int frame = 0; frame < 1000 && counter.Rolling(); ++frame) {
      counter.Update(c.frame);
      const long long shown = std::stoll(text.GetText());
      EXPECT_GE(shown, last) << "never counts down on the way";
      last = shown;
      // Only values strictly between count: the start and the total would be shown even without
      // rolling.
      if (shown > 100 && shown < 100 + c.rise) between.insert(shown);
    }
    EXPECT_EQ(text.GetText(), std::to_string(100 + c.rise));
    EXPECT_GE(static_cast<int>(between.size()), c.least);
    // No Update follows, so the text has to change inside Set itself; the same goes for the fall
    // to 50.
    counter.Set(100 + c.rise + 1);
    EXPECT_EQ(text.GetText(), std::to_string(100 + c.rise + 1)) << "a coin off the table needs no count";
    counter.Set(50);
    EXPECT_EQ(text.GetText(), "50") << "spending shows at once";
    engine::GameObject::Destroy(go);
  }
}

}  // namespace
