// Real GL frames through Mesa's llvmpipe (SDL's offscreen EGL driver, pixel-identical to Xvfb; a desktop GPU
// would not match the reference) compared with a committed reference image. PUSHER_UPDATE_REFERENCE=1
// rewrites the reference (and fails, so it is looked at).
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/platform/Window.h"
#include "engine/render/Quality.h"
#include "engine/render/demo/DemoScene.h"
#include "tests/TestKit.h"

namespace fs = std::filesystem;

using test_kit::BinaryDir;
using test_kit::SourceDir;

namespace engine {
namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 640;

class ScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    s_window =
        new Window({.width = kWidth, .height = kHeight, .resizable = false, .hidden = true, .vsync = false});
    ASSERT_TRUE(s_window->Open());
    ASSERT_TRUE(s_window->HasGL());
  }
  static void TearDownTestSuite() {
    delete s_window;
    s_window = nullptr;
  }
  static std::string Res() { return (BinaryDir() / "res").string(); }

  // A small scene: 80 items on the table, text, icons; 10 frames in so the sparkles are spread out.
  static Image RenderDemo(Renderer& renderer, int items, RenderStats* stats = nullptr) {
    TestLoop loop;
    RenderSystem render(loop.engine(), renderer, nullptr, kWidth, kHeight);
    demo::DemoScene scene(Res(), items, 3);
    scene.Attach(render);
    loop.Frames(10);
    if (stats) *stats = render.Stats();
    return renderer.ReadPixels();
  }

  static inline Window* s_window = nullptr;
};

double MeanError(const Image& a, const Image& b) {
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); i += 4)
    for (size_t c = 0; c < 3; ++c) sum += std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c]));
  return sum / (double(a.width) * a.height * 3);
}

TEST_F(ScreenTest, demo_scene_matches_the_reference_image) {
  ASSERT_NE(SpriteAtlas::Load(Res() + "/UI/Atlas/Goods"), nullptr);
  Renderer renderer(true);
  Image shot = RenderDemo(renderer, 80);
  ASSERT_EQ(shot.width, kWidth);
  ASSERT_EQ(shot.height, kHeight);
  fs::path out = BinaryDir() / "test-output";
  fs::create_directories(out);
  shot.SavePng((out / "screen_demo.png").string());

  // The scene drew: most pixels are not the camera's background.
  int background = 0;
  for (size_t i = 0; i < shot.pixels.size(); i += 4)
    if (std::abs(shot.pixels[i] - 18) <= 2 && std::abs(shot.pixels[i + 1] - 13) <= 2 &&
        std::abs(shot.pixels[i + 2] - 31) <= 2)
      ++background;
  EXPECT_LT(background, kWidth * kHeight / 2);

  fs::path ref = SourceDir() / "engine/render/testdata/screen_demo.png";
  if (std::getenv("PUSHER_UPDATE_REFERENCE") || !fs::exists(ref)) {
    shot.SavePng(ref.string());
    FAIL() << "reference image written to " << ref << "; check it and commit it";
  }
  Image reference = Image::Load(ref.string());
  ASSERT_EQ(reference.width, kWidth);
  ASSERT_EQ(reference.height, kHeight);
  double error = MeanError(shot, reference);
  RecordProperty("mean_error", std::to_string(error));
  EXPECT_LT(error, 2.0) << "see " << (out / "screen_demo.png");
}

// The same renderer in an OpenGL ES 3.0 context draws the same picture, and so does each quality tier
// within a looser bound (the low tier draws the 3D at a lower resolution).
TEST_F(ScreenTest, es_contexts_and_every_tier_match_the_same_reference) {
  fs::path ref = SourceDir() / "engine/render/testdata/screen_demo.png";
  Image reference = Image::Load(ref.string());
  ASSERT_FALSE(reference.Empty());
  fs::path out = BinaryDir() / "test-output";
  fs::create_directories(out);
  const struct {
    bool gles;
    QualityTier tier;
    double tolerance;
  } cases[] = {
      {true, QualityTier::Medium, 2.0}, {false, QualityTier::High, 4.0}, {true, QualityTier::High, 4.0},
      {false, QualityTier::Low, 8.0},   {true, QualityTier::Low, 8.0},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.gles ? "gles" : "gl") + "_" + TierName(c.tier);
    Window window({.width = kWidth,
                   .height = kHeight,
                   .resizable = false,
                   .hidden = true,
                   .vsync = false,
                   .gles = c.gles});
    ASSERT_TRUE(window.Open()) << name;
    Renderer renderer(true);
    EXPECT_EQ(renderer.IsGles(), c.gles) << name;
    renderer.SetQuality(TierQuality(c.tier));
    Image shot = RenderDemo(renderer, 80);
    shot.SavePng((out / ("screen_demo_" + name + ".png")).string());
    EXPECT_LT(MeanError(shot, reference), c.tolerance) << name << ": see " << out;
  }
  s_window->MakeCurrent();
}

// A render scale draws the 3D passes smaller, with or without MSAA, and the picture still reaches the window.
TEST_F(ScreenTest, a_render_scale_draws_the_3d_smaller_and_scales_it_onto_the_window) {
  Image reference = Image::Load((SourceDir() / "engine/render/testdata/screen_demo.png").string());
  ASSERT_FALSE(reference.Empty());
  const struct {
    bool gles;
    float scale;
    int msaa;
    int width, height;
  } cases[] = {
      {false, 1.0f, 0, kWidth, kHeight},         {false, 0.5f, 0, kWidth / 2, kHeight / 2},
      {false, 0.5f, 4, kWidth / 2, kHeight / 2}, {false, 1.0f, 4, kWidth, kHeight},
      {true, 0.5f, 0, kWidth / 2, kHeight / 2},  {true, 0.5f, 4, kWidth / 2, kHeight / 2},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.gles ? "gles" : "gl") + " scale " + std::to_string(c.scale) +
                             " msaa " + std::to_string(c.msaa);
    Window window({.width = kWidth,
                   .height = kHeight,
                   .resizable = false,
                   .hidden = true,
                   .vsync = false,
                   .gles = c.gles});
    ASSERT_TRUE(window.Open()) << name;
    Renderer renderer(true);
    RenderQuality quality = TierQuality(QualityTier::Medium);
    quality.renderScale = c.scale;
    quality.msaa = c.msaa;
    renderer.SetQuality(quality);
    RenderStats stats;
    const Image shot = RenderDemo(renderer, 80, &stats);
    EXPECT_EQ(stats.sceneWidth, c.width) << name;
    EXPECT_EQ(stats.sceneHeight, c.height) << name;
    EXPECT_LT(MeanError(shot, reference), 8.0) << name;
  }
  s_window->MakeCurrent();
}

TEST_F(ScreenTest, frames_missing_the_heap_or_everything_fail_the_tolerance) {
  fs::path ref = SourceDir() / "engine/render/testdata/screen_demo.png";
  Image reference = Image::Load(ref.string());
  ASSERT_FALSE(reference.Empty());
  Renderer renderer(true);
  renderer.BeginFrame(kWidth, kHeight);
  CameraView cam;  // the bare renderer: a cleared frame and nothing else
  cam.background = {0.07f, 0.05f, 0.12f, 1};
  renderer.AddCamera(cam);
  renderer.EndFrame();
  EXPECT_GT(MeanError(renderer.ReadPixels(), reference), 20.0);
  Renderer noHeap(true);
  EXPECT_GT(MeanError(RenderDemo(noHeap, 0), reference), 4.0);
}

// A coin seen from straight above: its relief shades the boss edge and the rim, and leaves the middle of
// the boss and the field as a flat face would be.
TEST_F(ScreenTest, a_coins_relief_lights_its_rim_and_leaves_its_flat_parts_alone) {
  auto shoot = [](float relief) {
    Renderer renderer(true);
    auto coin = renderer.CreateMesh(MeshData::Coin(0.25f, 0.08f, 48));
    Material gold{.baseColor = {1.0f, 0.78f, 0.34f, 1}, .metallic = 1, .roughness = 0.3f, .relief = relief};
    renderer.BeginFrame(kWidth, kHeight);
    CameraView top;
    top.projection = CameraView::Projection::Orthographic;
    top.orthographicSize = 0.3f;
    top.LookAt({0, 2, 0}, {0, 0, 0}, {0, 0, -1});
    renderer.AddCamera(top);
    renderer.Draw(*coin, gold, glm::mat4(1.0f));
    renderer.Draw(*coin, gold, glm::translate(glm::mat4(1.0f), {0, 0, 5}));  // two: the merged path
    renderer.EndFrame();
    return renderer.ReadPixels();
  };
  const Image flat = shoot(0), struck = shoot(0.8f);
  // Pixels along the coin's radius towards the bottom of the screen, at shares of the radius.
  const float pixelsPerRadius = 0.25f / 0.3f * kHeight / 2;
  auto brightness = [&](const Image& img, float share) {
    const int y = kHeight / 2 + static_cast<int>(share * pixelsPerRadius);
    const uint8_t* p = &img.pixels[(static_cast<size_t>(y) * kWidth + kWidth / 2) * 4];
    return p[0] + p[1] + p[2];
  };
  const struct {
    float share;
    bool changed;
  } cases[] = {{0.2f, false}, {0.68f, false}, {0.52f, true}, {0.82f, true}, {0.95f, true}};
  for (const auto& c : cases) {
    const int difference = std::abs(brightness(struck, c.share) - brightness(flat, c.share));
    if (c.changed)
      EXPECT_GT(difference, 30) << "at " << c.share << " of the radius";
    else
      EXPECT_LT(difference, 6) << "at " << c.share << " of the radius";
  }
  s_window->MakeCurrent();
}

// Coins at rest are placed on the CPU once; a coin that moves is placed again and drawn where it went.
TEST_F(ScreenTest, a_resting_heap_is_placed_once_and_a_moved_coin_is_drawn_where_it_went) {
  Renderer renderer(true);
  auto coin = renderer.CreateMesh(MeshData::Coin(0.25f, 0.08f, 32));
  Material gold{.baseColor = {1.0f, 0.78f, 0.34f, 1}, .metallic = 1, .roughness = 0.3f};
  CameraView top;
  top.projection = CameraView::Projection::Orthographic;
  top.orthographicSize = 2.0f;
  top.LookAt({0, 2, 0}, {0, 0, 0}, {0, 0, -1});
  auto frame = [&](float secondX, float tint) {
    renderer.BeginFrame(kWidth, kHeight);
    renderer.AddCamera(top);
    renderer.Draw(*coin, gold, glm::translate(glm::mat4(1.0f), {-0.7f, 0, 0}));
    renderer.Draw(*coin, gold, glm::translate(glm::mat4(1.0f), {secondX, 0, 0}), glm::vec4(tint));
    renderer.EndFrame();
    return renderer.ReadPixels();
  };
  // Screen x of a point on the table's x axis (the camera sees 4 m of height, kHeight pixels).
  auto lit = [](const Image& img, float x) {
    const int px = kWidth / 2 + static_cast<int>(x * kHeight / 4.0f);
    const uint8_t* p = &img.pixels[(static_cast<size_t>(kHeight / 2) * kWidth + px) * 4];
    return p[0] + p[1] + p[2] > 150;
  };
  const Image first = frame(0.0f, 1.0f);
  EXPECT_GT(renderer.Stats().verticesPlaced, 0);
  renderer.Invalidate();
  const Image again = frame(0.0f, 1.0f);
  EXPECT_EQ(renderer.Stats().verticesPlaced, 0) << "nothing moved";
  EXPECT_EQ(MeanError(first, again), 0.0);
  const Image moved = frame(0.7f, 1.0f);
  EXPECT_GT(renderer.Stats().verticesPlaced, 0);
  const Image darker = frame(0.7f, 0.3f);
  EXPECT_GT(renderer.Stats().verticesPlaced, 0) << "a new tint is placed too";
  const struct {
    const Image* shot;
    float x;
    bool coin;
  } cases[] = {{&first, -0.7f, true}, {&first, 0.0f, true},  {&first, 0.7f, false},
               {&moved, -0.7f, true}, {&moved, 0.0f, false}, {&moved, 0.7f, true}};
  for (const auto& c : cases) EXPECT_EQ(lit(*c.shot, c.x), c.coin) << "at x " << c.x;
  EXPECT_GT(MeanError(moved, darker), 0.0);
  s_window->MakeCurrent();
}

// The casters at rest are kept in a map of their own while another caster moves: their shadows stay, the
// mover's shadow follows it, and a resting coin that moves takes its shadow along.
TEST_F(ScreenTest, resting_shadows_stay_while_a_caster_moves_and_follow_a_coin_that_moves) {
  Renderer renderer(true);
  auto coin = renderer.CreateMesh(MeshData::Coin(0.25f, 0.08f, 32));
  auto floor = renderer.CreateMesh(MeshData::Box({4.0f, 0.1f, 6.0f}));
  Material gold{.baseColor = {1.0f, 0.78f, 0.34f, 1}, .metallic = 1, .roughness = 0.3f};
  Material felt{.baseColor = {0.8f, 0.8f, 0.8f, 1}, .roughness = 0.9f, .castShadows = false};
  CameraView top;
  top.projection = CameraView::Projection::Orthographic;
  top.orthographicSize = 2.0f;
  top.LookAt({0, 3, 0}, {0, 0, 0}, {0, 0, -1});
  DirectionalLight light;
  light.direction = {-1.0f, -1.0f, 0.0f};  // a coin 0.55 m over the floor throws its shadow 0.55 m to -x
  // Coins at x = -0.2 and 0.8, five more resting far back; the second coin moves along z.
  auto frame = [&](float firstZ, float secondZ) {
    renderer.BeginFrame(kWidth, kHeight);
    renderer.AddCamera(top);
    renderer.SetLight(light);
    renderer.Draw(*floor, felt, glm::mat4(1.0f));
    renderer.Draw(*coin, gold, glm::translate(glm::mat4(1.0f), {-0.2f, 0.6f, firstZ}));
    renderer.Draw(*coin, gold, glm::translate(glm::mat4(1.0f), {0.8f, 0.6f, secondZ}));
    for (int i = 0; i < 5; ++i)
      renderer.Draw(*coin, gold, glm::translate(glm::mat4(1.0f), {-0.6f + 0.3f * i, 0.6f, -1.6f}));
    renderer.EndFrame();
    return renderer.ReadPixels();
  };
  // Floor brightness at (x, z), as the camera above sees it (160 pixels a metre).
  auto floorAt = [](const Image& img, float x, float z) {
    const int px = kWidth / 2 + static_cast<int>(x * 160), py = kHeight / 2 + static_cast<int>(z * 160);
    const uint8_t* p = &img.pixels[(static_cast<size_t>(py) * kWidth + px) * 4];
    return p[0] + p[1] + p[2];
  };
  const float shadowX1 = -0.75f, shadowX2 = 0.25f;
  std::vector<Image> shots;
  for (float z : {0.0f, 0.3f, 0.6f, 0.9f, 1.2f}) shots.push_back(frame(0.0f, z));
  const int lit = floorAt(shots[0], shadowX1, 1.2f);
  for (size_t i = 0; i < shots.size(); ++i)
    EXPECT_LT(floorAt(shots[i], shadowX1, 0.0f), lit * 0.8) << "the resting coin's shadow, frame " << i;
  EXPECT_LT(floorAt(shots[0], shadowX2, 0.0f), lit * 0.8);
  EXPECT_GT(floorAt(shots[4], shadowX2, 0.0f), lit * 0.9) << "the mover's old shadow is gone";
  EXPECT_LT(floorAt(shots[4], shadowX2, 1.2f), lit * 0.8) << "and it is where it went";
  // A jump far from where it was: the texels it left are the resting map's again.
  const Image back = frame(0.0f, 0.0f);
  EXPECT_GT(floorAt(back, shadowX2, 1.2f), lit * 0.9) << "the shadow it jumped away from is gone";
  EXPECT_LT(floorAt(back, shadowX2, 0.0f), lit * 0.8) << "and it is where it jumped";
  EXPECT_LT(floorAt(back, shadowX1, 0.0f), lit * 0.8) << "the resting coin's shadow after the jump";
  const Image moved = frame(0.9f, 1.5f);
  EXPECT_GT(floorAt(moved, shadowX1, 0.0f), lit * 0.9) << "a resting coin that moved takes its shadow";
  EXPECT_LT(floorAt(moved, shadowX1, 0.9f), lit * 0.8);
  s_window->MakeCurrent();
}

TEST_F(ScreenTest, gl_frames_make_the_draws_the_headless_renderer_counts) {
  Renderer gl(true), headless(false);
  RenderStats a, b;
  RenderDemo(gl, 300, &a);
  RenderDemo(headless, 300, &b);
  EXPECT_EQ(a.drawCalls, b.drawCalls);
  EXPECT_EQ(a.instances, b.instances);
  EXPECT_EQ(a.triangles, b.triangles);
  EXPECT_LT(a.drawCalls, 40);  // 300 items, instanced
}

TEST_F(ScreenTest, screenshots_round_trip_through_png) {
  Renderer renderer(true);
  Image shot = RenderDemo(renderer, 20);
  fs::path file = fs::temp_directory_path() / ("pusher_shot_" + std::to_string(getpid()) + ".png");
  ASSERT_TRUE(shot.SavePng(file.string()));
  Image back = Image::Load(file.string());
  fs::remove(file);
  EXPECT_EQ(back.width, shot.width);
  EXPECT_EQ(back.pixels, shot.pixels);
}

// Glyphs uploaded under one context are uploaded again under a later renderer in another context.
TEST_F(ScreenTest, textures_survive_a_change_of_renderer_and_context) {
  auto font = Font::Default();
  TextSettings s{.fontSize = 60, .color = {1, 1, 1, 1}};
  auto whitePixels = [&](Renderer& r) {
    r.BeginFrame(kWidth, kHeight);
    r.Canvas().DrawText(*font, "HHHH", {10, 10, 340, 100}, s);
    r.EndFrame();
    Image img = r.ReadPixels();
    int white = 0;
    for (size_t i = 0; i < img.pixels.size(); i += 4) white += img.pixels[i] > 200 && img.pixels[i + 1] > 200;
    return white;
  };
  int first = 0;
  {
    Renderer r(true);
    first = whitePixels(r);
  }
  ASSERT_GT(first, 1000);
  {
    Window other({.width = kWidth, .height = kHeight, .resizable = false, .hidden = true, .vsync = false});
    ASSERT_TRUE(other.Open());
    Renderer r(true);
    EXPECT_EQ(whitePixels(r), first);
  }
  s_window->MakeCurrent();
}

}  // namespace
}  // namespace engine
