#include "engine/render/demo/DemoScene.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace engine::demo {

namespace {
struct Rng {
  uint32_t s;
  float Next() {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / static_cast<float>(1 << 24);
  }
  float Range(float a, float b) { return a + (b - a) * Next(); }
};

constexpr float kTableWidth = 5.0f;  // in metres
constexpr float kTableDepth = 7.0f;
}  // namespace

DemoScene::DemoScene(Renderer& r, const std::string& resRoot, int itemCount, uint32_t seed) {
  MeshData coinShadow = MeshData::Cylinder(0.25f, 0.08f, 10);
  m_coin = r.CreateMesh(MeshData::Coin(), &coinShadow);
  m_bill = r.CreateMesh(MeshData::Bill());
  m_gem = r.CreateMesh(MeshData::Gem());
  m_token = r.CreateMesh(MeshData::Token());
  m_box = r.CreateMesh(MeshData::Box({0.45f, 0.35f, 0.35f}));
  m_table = r.CreateMesh(MeshData::TableSlab(kTableWidth, kTableDepth, 0.3f, 0.5f));
  m_pusher = r.CreateMesh(MeshData::Box({kTableWidth, 0.6f, 1.6f}));

  m_gold = {.baseColor = {1.0f, 0.78f, 0.34f, 1}, .metallic = 1.0f, .roughness = 0.28f};
  m_silver = {.baseColor = {0.9f, 0.91f, 0.93f, 1}, .metallic = 1.0f, .roughness = 0.22f};
  m_billMat = {.baseColor = {0.35f, 0.72f, 0.45f, 1}, .metallic = 0.0f, .roughness = 0.8f};
  m_gemMat = {.baseColor = {0.3f, 0.85f, 0.95f, 1},
              .metallic = 0.3f,
              .roughness = 0.08f,
              .emissive = {0.02f, 0.08f, 0.1f}};
  m_tokenMat = {.baseColor = {0.85f, 0.2f, 0.25f, 1}, .metallic = 0.2f, .roughness = 0.35f};
  m_boxMat = {.baseColor = {0.6f, 0.36f, 0.16f, 1}, .metallic = 0.0f, .roughness = 0.6f};
  m_tableMat = {.baseColor = {0.42f, 0.12f, 0.2f, 1}, .metallic = 0.0f, .roughness = 0.55f};
  m_chrome = {.baseColor = {0.8f, 0.82f, 0.86f, 1}, .metallic = 1.0f, .roughness = 0.15f};

  // A heap in front of the pusher: items fall in layers, each a bit narrower, tilted a little.
  Rng rng{seed};
  int perLayer = 70;
  for (int i = 0; i < itemCount; ++i) {
    int layer = i / perLayer;
    float spread = 1.0f - 0.15f * static_cast<float>(layer);
    float x = rng.Range(-2.2f, 2.2f) * spread;
    float z = rng.Range(-1.2f, 3.0f) * spread + 0.4f;
    float roll = rng.Range(-0.25f, 0.25f), yaw = rng.Range(0, 6.283f);
    float pick = rng.Next();
    const Mesh* mesh = m_coin.get();
    const Material* mat = &m_gold;
    float lift = 0.04f;
    if (pick > 0.97f) {
      mesh = m_box.get(), mat = &m_boxMat, lift = 0.175f;
    } else if (pick > 0.93f) {
      mesh = m_gem.get(), mat = &m_gemMat, lift = 0.2f;
    } else if (pick > 0.89f) {
      mesh = m_bill.get(), mat = &m_billMat, lift = 0.01f;
    } else if (pick > 0.85f) {
      mesh = m_token.get(), mat = &m_tokenMat, lift = 0.03f;
    } else if (pick > 0.72f) {
      mat = &m_silver;
    }
    glm::mat4 m = glm::translate(glm::mat4(1), {x, lift + 0.07f * static_cast<float>(layer), z});
    m = glm::rotate(m, yaw, {0, 1, 0});
    m = glm::rotate(m, roll, {1, 0, 0});
    m_items.push_back({mesh, mat, m});
  }

  ParticleSettings sparkle;
  sparkle.lifetime = 0.9f;
  sparkle.speed = 1.6f;
  sparkle.spread = 0.9f;
  sparkle.gravity = {0, -2.5f, 0};
  sparkle.startSize = 0.22f;
  sparkle.emitterRadius = 1.5f;
  m_sparkles = ParticleEmitter(sparkle, seed + 7);
  m_sparkles.position = {0, 0.4f, 1.2f};
  m_sparkles.Burst(60);

  m_font = Font::Default();
  m_goods = SpriteAtlas::Load(resRoot + "/UI/Atlas/Goods");
  m_common = SpriteAtlas::Load(resRoot + "/UI/Atlas/Common");
}

void DemoScene::Update(float dt) {
  m_time += dt;
  m_burstClock += dt;
  if (m_burstClock >= 0.5f) {
    m_burstClock -= 0.5f;
    m_sparkles.Burst(30);
  }
  m_sparkles.Update(dt);
}

void DemoScene::Submit(Renderer& r, int width, int height) {
  r.BeginFrame(width, height);
  Camera cam;
  cam.fieldOfView = 55.0f;
  cam.LookAt({0, 6.2f, 8.2f}, {0, 0, 0.6f});
  cam.background = {0.07f, 0.05f, 0.12f, 1};
  r.AddCamera(cam);
  DirectionalLight light;
  light.shadowCenter = {0, 0, 0.5f};
  light.shadowExtent = 5.0f;
  r.SetLight(light);
  r.SetAmbient({});

  r.Draw(*m_table, m_tableMat, glm::mat4(1));
  float stroke = 0.4f * std::sin(m_time * 1.5f);
  r.Draw(*m_pusher, m_chrome, glm::translate(glm::mat4(1), {0, 0.3f, -kTableDepth / 2 + 0.8f + stroke}));
  for (const Item& it : m_items) r.Draw(*it.mesh, *it.material, it.model);
  r.DrawParticles(m_sparkles);
  DrawCanvas(r.Canvas(), width, height);
}

void DemoScene::DrawCanvas(SpriteBatch& c, int width, int height) {
  float s = static_cast<float>(width) / 720.0f;  // the canvas is laid out for 720 pixels wide
  auto sprite = [](const std::shared_ptr<SpriteAtlas>& atlas, const char* name) {
    return atlas ? atlas->Find(name) : nullptr;
  };
  Rect bar{20 * s, 20 * s, 680 * s, 150 * s};
  if (const Sprite* panel = sprite(m_common, "panel"))
    c.DrawSprite(*panel, bar, {.type = ImageType::Sliced});
  else
    c.DrawRect(bar, {1, 0.97f, 0.9f, 1});
  if (const Sprite* coin = sprite(m_goods, "coin")) c.DrawSprite(*coin, {40 * s, 35 * s, 120 * s, 120 * s});
  TextSettings title{.fontSize = static_cast<int>(44 * s),
                     .align = TextAlign::MiddleLeft,
                     .color = {0.23f, 0.16f, 0.42f, 1}};
  c.DrawText(*m_font, "Coins 12,345", {175 * s, 35 * s, 500 * s, 60 * s}, title);
  TextSettings jp{.fontSize = static_cast<int>(34 * s),
                  .align = TextAlign::MiddleLeft,
                  .richText = true,
                  .color = {0.3f, 0.2f, 0.2f, 1}};
  c.DrawText(*m_font, "コインを<color=#E04040FF>落とそう</color>！", {175 * s, 95 * s, 500 * s, 55 * s}, jp);

  float by = static_cast<float>(height) - 200 * s;
  if (const Sprite* bg = sprite(m_common, "bar_bg"))
    c.DrawSprite(*bg, {60 * s, by, 600 * s, 40 * s}, {.type = ImageType::Sliced});
  if (const Sprite* fill = sprite(m_common, "bar_fill")) {
    c.PushClip(
        {60 * s, by, 600 * s * 0.62f, 40 * s});  // the bar fills by clipping so its round end stays whole
    c.DrawSprite(*fill, {60 * s, by, 600 * s, 40 * s}, {.type = ImageType::Sliced});
    c.PopClip();
  }
  if (const Sprite* ring = sprite(m_common, "ring"))
    c.DrawSprite(*ring, {600 * s, 200 * s, 100 * s, 100 * s},
                 {.type = ImageType::Filled, .fillMethod = FillMethod::Radial360, .fillAmount = 0.7f});
  if (const Sprite* btn = sprite(m_common, "btn_green")) {
    Rect b{200 * s, static_cast<float>(height) - 140 * s, 320 * s, 100 * s};
    c.DrawSprite(*btn, b, {.type = ImageType::Sliced});
    TextSettings label{.fontSize = static_cast<int>(40 * s),
                       .align = TextAlign::MiddleCenter,
                       .outline = true,
                       .outlineColor = {0.1f, 0.35f, 0.1f, 1},
                       .shadow = true};
    c.DrawText(*m_font, "PLAY", b, label);
  }
  if (const Sprite* grey = sprite(m_common, "btn_grey")) {
    c.DrawSprite(*grey, {40 * s, static_cast<float>(height) - 130 * s, 120 * s, 80 * s},
                 {.type = ImageType::Sliced, .grey = true});
  }
  if (const Sprite* gem = sprite(m_goods, "gem"))
    c.DrawSprite(*gem, {560 * s, static_cast<float>(height) - 130 * s, 80 * s, 80 * s}, {.grey = true});
}

}  // namespace engine::demo
