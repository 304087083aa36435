// The scene components through a RenderSystem on the headless renderer, driven by the test loop.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/Scene.h"
#include "engine/render/SceneRender.h"

namespace engine {
namespace {

// Members are built top down and destroyed bottom up. The loop and the renderer must stay declared
// above m_render, which is constructed from references to both and is destroyed before either of
// them.
class SceneRenderTest : public ::testing::Test {
 protected:
  TestLoop m_loop;
  Renderer m_renderer{false};
  RenderSystem m_render{m_loop.engine(), m_renderer};

  // Only the mesh name is set, so the render system has to supply the mesh itself when a frame is
  // drawn. The material may be null, as the bounds test passes it.
  GameObject& Coin(glm::vec3 at, const std::shared_ptr<Material>& mat) {
    GameObject& go = GameObject::Create("coin");
    go.transform().SetPosition(at);
    auto& mr = go.AddComponent<MeshRenderer>();
    mr.meshName = "coin";
    mr.material = mat;
    return go;
  }
  Camera& MakeCamera(const char* name = "cam") {
    GameObject& go = GameObject::Create(name);
    return go.AddComponent<Camera>();
  }
};

TEST_F(SceneRenderTest, renderers_sharing_mesh_and_material_draw_as_one_instanced_call) {
  MakeCamera();
  auto gold = SharedMaterial({{"baseColor", {1.0, 0.8, 0.3}}, {"metallic", 1.0}});
  std::vector<GameObject*> coins;
  for (int i = 0; i < 200; ++i)
    coins.push_back(
        &Coin({i * 0.1f, 0, 0}, SharedMaterial({{"baseColor", {1.0, 0.8, 0.3}}, {"metallic", 1.0}})));
  // The 200 SharedMaterial calls pass equal descriptions and so yield one material. That is what
  // lets the coins collapse into a single instanced draw per pass.
  m_loop.Frame();
  EXPECT_EQ(m_render.Stats().instances, 200);
  EXPECT_EQ(m_render.Stats().drawCalls, 2);  // shadow pass and the camera
  coins[0]->SetActive(false);
  Object::Destroy(*coins[1]);
  m_loop.Frame();
  m_loop.Frame();
  // 200 coins less the deactivated one and the destroyed one.
  EXPECT_EQ(m_render.Stats().instances, 198);
  // Only the base colour differs from the other coins, which is enough to make a separate material
  // and break the instancing.
  Coin({0, 0, 0}, SharedMaterial({{"baseColor", {0.9, 0.9, 0.9}}, {"metallic", 1.0}}));
  m_loop.Frame();
  // A second material: its own camera draw; the shadow map takes the new coin over the resting ones.
  EXPECT_EQ(m_render.Stats().drawCalls, 3);
}

TEST_F(SceneRenderTest, the_shadow_map_is_redrawn_only_when_a_caster_moves) {
  Camera& cam = MakeCamera();
  auto gold = SharedMaterial({{"baseColor", {1.0, 0.8, 0.3}}, {"metallic", 1.0}});
  GameObject& coin = Coin({0, 0, 0}, gold);
  Coin({1, 0, 0}, gold);
  m_loop.Frame();
  EXPECT_TRUE(m_render.Stats().shadowRedrawn);
  EXPECT_EQ(m_render.Stats().drawCalls, 2);
  cam.transform().SetPosition({0, 2, 10});  // the view changes, the shadows do not
  m_loop.Frame();
  EXPECT_TRUE(m_render.Stats().redrawn);
  EXPECT_FALSE(m_render.Stats().shadowRedrawn);
  // Just the camera's draw is left, because the shadow map from the first frame is reused.
  EXPECT_EQ(m_render.Stats().drawCalls, 1);
  coin.transform().SetPosition({0, 0.5f, 0});
  m_loop.Frame();
  EXPECT_TRUE(m_render.Stats().shadowRedrawn);
  // The coin that stayed goes into the map of resting casters, the moved one over its copy; the camera.
  EXPECT_EQ(m_render.Stats().drawCalls, 3);
  // The same coin moves a second time. The other coin is already in the map of resting casters, so
  // the count drops from 3 to 2: the mover into the shadow map, and the camera.
  coin.transform().SetPosition({0, 0.6f, 0});
  m_loop.Frame();
  EXPECT_TRUE(m_render.Stats().shadowRedrawn);
  EXPECT_EQ(m_render.Stats().drawCalls, 2) << "only the moving coin is drawn into the shadow map";
}

TEST_F(SceneRenderTest, cameras_draw_only_their_layers) {
  int ui = GameObject::LayerFromName("TestOverlay");
  Camera& world = MakeCamera("world");
  LoadContext ctx;
  world.Load({{"layers", {"Default"}}}, ctx);
  Camera& overlay = MakeCamera("overlay");
  overlay.Load({{"layers", {"TestOverlay"}}, {"depth", 1}}, ctx);
  // With shadows off no shadow pass adds to the count, so drawCalls shows the camera draws alone.
  auto mat = SharedMaterial({{"castShadows", false}});
  Coin({0, 0, 0}, mat);
  Coin({1, 0, 0}, mat).SetLayer(ui);
  Coin({2, 0, 0}, mat).SetLayer(ui);
  m_loop.Frame();
  // Two buckets (one per layer), each seen by one camera; no shadow casters.
  EXPECT_EQ(m_render.Stats().drawCalls, 2);
  // One coin on the default layer and two on the overlay layer. Each is counted once because the
  // layer masks of the two cameras do not overlap.
  EXPECT_EQ(m_render.Stats().instances, 3);
  EXPECT_EQ(Camera::Main(), &world);  // lowest depth without a MainCamera tag
  // The tag outranks depth: the overlay camera wins although its depth of 1 is the higher one.
  overlay.gameObject().SetTag("MainCamera");
  EXPECT_EQ(Camera::Main(), &overlay);
}

TEST_F(SceneRenderTest, camera_follows_its_object_and_looks_along_forward) {
  Camera& cam = MakeCamera();
  cam.transform().SetPosition({0, 5, 10});
  cam.transform().SetRotation(glm::angleAxis(glm::radians(180.0f), glm::vec3(0, 1, 0)));  // forward is now -z
  m_loop.Frame();
  // The screen is 720 x 1280 here, so the ray goes through pixel (360, 640). At the exact centre
  // the perspective spread is zero and the direction must equal Forward().
  Ray r = cam.ScreenPointToRay(m_render.ScreenSize() / 2.0f);
  EXPECT_NEAR(glm::distance(r.direction, cam.transform().Forward()), 0.0f, 1e-5f);
  // Rays start on the near plane, not at the camera's position, hence a distance of nearClip.
  EXPECT_NEAR(glm::distance(r.origin, glm::vec3(0, 5, 10)), cam.nearClip, 1e-3f);
  // Looking down -z, world +x is screen right.
  glm::vec3 p = cam.WorldToScreenPoint(
      cam.transform().Position() + cam.transform().Forward() * 5.0f + glm::vec3(1, 0, 0) * 1.0f,
      m_render.ScreenSize());
  // 360 is half of the 720 pixel width, so a larger x means the right half of the screen.
  EXPECT_GT(p.x, 360.0f);
}

TEST_F(SceneRenderTest, world_bounds_follow_position_rotation_and_scale) {
  GameObject& go = Coin({1, 2, 3}, nullptr);
  go.transform().SetLocalScale(glm::vec3(2.0f));
  // No frame runs in this test, so the bounds have to be right before anything has been drawn.
  Bounds b = go.GetComponent<MeshRenderer>()->WorldBounds();
  EXPECT_NEAR(glm::distance(b.Center(), glm::vec3(1, 2, 3)), 0.0f, 1e-5f);
  // The scale of 2 doubles a coin 0.5 across and 0.08 thick to 1.0 and 0.16.
  EXPECT_NEAR(b.Size().x, 1.0f, 1e-4f);
  EXPECT_NEAR(b.Size().y, 0.16f, 1e-4f);
  go.transform().SetLocalRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0)));  // stood on edge
  // Bounds are a snapshot returned by value, so they are fetched again after the turn. The quarter
  // turn about x swaps the y and z extents.
  b = go.GetComponent<MeshRenderer>()->WorldBounds();
  EXPECT_NEAR(b.Size().y, 1.0f, 1e-4f);
  EXPECT_NEAR(b.Size().z, 0.16f, 1e-4f);
  // Standing on edge the coin reaches from y 1.5 to 2.5, so 2.4 is inside. Lying flat it would end
  // at 2.08.
  EXPECT_TRUE(b.Contains({1, 2.4f, 3}));
  GameObject& none = GameObject::Create("empty");
  EXPECT_EQ(none.AddComponent<MeshRenderer>().WorldBounds().Size(), glm::vec3(0.0f));
}

TEST_F(SceneRenderTest, scene_file_properties_build_renderers_and_share_materials) {
  RegisterRenderComponents();
  ASSERT_TRUE(ComponentRegistry::Has("MeshRenderer"));
  ASSERT_TRUE(ComponentRegistry::Has("ParticleSystem"));
  LoadContext ctx;
  GameObject& a = GameObject::Create("a");
  GameObject& b = GameObject::Create("b");
  nlohmann::json props = {{"mesh", "gem"},
                          {"material", {{"baseColor", {0.2, 0.8, 0.9}}, {"roughness", 0.1}}}};
  a.AddComponent<MeshRenderer>().Load(props, ctx);
  b.AddComponent<MeshRenderer>().Load(props, ctx);
  auto* ma = a.GetComponent<MeshRenderer>();
  EXPECT_EQ(ma->meshName, "gem");
  // Compares pointers, not contents: two loads of equal JSON must return the same material object,
  // or the gems would not be instanced together.
  EXPECT_EQ(ma->material, b.GetComponent<MeshRenderer>()->material);
  EXPECT_FLOAT_EQ(ma->material->roughness, 0.1f);
  // The description gives three colour components, and alpha is filled in as 1.
  EXPECT_FLOAT_EQ(ma->material->baseColor.a, 1.0f);
  // Bad values keep the defaults; an unknown mesh draws nothing.
  auto odd = SharedMaterial({{"metallic", "shiny"}, {"roughness", 7}, {"baseColor", "red"}});
  EXPECT_FLOAT_EQ(odd->metallic, 0.0f);
  EXPECT_FLOAT_EQ(odd->roughness, 1.0f);
  EXPECT_EQ(odd->baseColor, glm::vec4(1.0f));
  GameObject& c = GameObject::Create("c");
  c.AddComponent<MeshRenderer>().Load({{"mesh", "teapot"}}, ctx);
  MakeCamera();
  m_loop.Frame();
  // The two gems count, while the teapot adds no instance and does not disturb the frame.
  EXPECT_EQ(m_render.Stats().instances, 2);
}

TEST_F(SceneRenderTest, particle_systems_follow_their_object_and_stop) {
  MakeCamera();
  GameObject& go = GameObject::Create("burst");
  go.transform().SetPosition({3, 1, 0});
  auto& ps = go.AddComponent<ParticleSystem>();
  LoadContext ctx;
  ps.Load({{"playOnAwake", true}, {"burst", 20}, {"lifetime", 0.3}, {"speed", 0.0}, {"gravity", {0, 0, 0}}},
          ctx);
  // Without jitter every particle lives exactly 0.3 s, which the timed checks below depend on. It
  // has to be set before the first frame emits the burst.
  ps.emitter.settings.lifetimeJitter = 0;
  m_loop.Frame();
  ASSERT_EQ(ps.emitter.AliveCount(), 20u);
  for (const Particle& p : ps.emitter.Particles())
    EXPECT_NEAR(glm::distance(p.position, glm::vec3(3, 1, 0)), 0.0f, 1e-4f);
  EXPECT_EQ(m_render.Stats().drawCalls, 1);  // the particles only
  // 0.4 s outlasts the 0.3 s lifetime. IsAlive() also needs emitting to be false, so this shows
  // that a burst without an emission rate does not leave the emitter running.
  m_loop.RunFor(0.4);
  EXPECT_FALSE(ps.IsAlive());
  // With a rate set, Play() starts continuous emission on top of the burst, and it lasts until
  // Stop().
  ps.emitter.settings.emissionRate = 100;
  ps.Play();
  m_loop.RunFor(0.1);
  EXPECT_TRUE(ps.emitter.emitting);
  ps.Stop();
  // Particles born just before Stop() still have up to 0.3 s to live, so the wait must be longer
  // than that.
  m_loop.RunFor(0.5);
  EXPECT_FALSE(ps.IsAlive());
}

TEST_F(SceneRenderTest, canvas_passes_run_every_frame_and_a_still_frame_draws_nothing) {
  int calls = 0;
  float x = 0;
  // x is captured by reference, so changing it later alters what the same pass draws in the next
  // frame.
  m_render.AddCanvasPass([&](SpriteBatch& c, int w, int h) {
    ++calls;
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 1280);
    c.DrawRect({x, 0, 10, 10}, glm::vec4(1));
  });
  m_loop.Frame();
  EXPECT_EQ(m_render.Stats().drawCalls, 1);
  EXPECT_TRUE(m_render.Stats().redrawn);
  m_loop.Frames(2);
  // The pass ran in all three frames, even in those that drew nothing: its output has to be
  // collected before it can be found unchanged.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(m_render.Stats().drawCalls, 0);
  EXPECT_FALSE(m_render.Stats().redrawn);
  x = 5;  // the rectangle moved: drawn again
  m_loop.Frame();
  EXPECT_EQ(m_render.Stats().drawCalls, 1);
  EXPECT_TRUE(m_render.Stats().redrawn);
  m_render.RequestScreenshot("/nonexistent/never.png");  // headless: skipped with a log line
  m_loop.Frame();
}

}  // namespace
}  // namespace engine
