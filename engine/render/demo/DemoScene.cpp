/*
 * Builds a coin-pusher scene once, in the constructor, and paints a 2D canvas whenever the render
 * system runs its pass. The scene objects move through their own components, one tied to the game
 * clock and one to a timer of its own. The font and atlases loaded at construction stay in members
 * because the canvas reads them later. Attach hands the render system a callback into this object,
 * so the DemoScene must stay alive for as long as that pass can run.
 */
#include "engine/render/demo/DemoScene.h"

#include <glm/gtc/matrix_transform.hpp>
#include <nlohmann/json.hpp>

#include <cmath>

namespace engine::demo {

namespace {
// Linear congruential generator whose state wraps modulo 2^32, so the same seed repeats the same
// heap.
struct Rng {
  uint32_t s;
  float Next() {
    s = s * 1664525u + 1013904223u;
    // Keeps the top 24 bits, which a float holds exactly, so the result is at least 0 and below 1:
    // a state of 0x80000000 gives 8388608 / 16777216 = 0.5.
    return static_cast<float>(s >> 8) / static_cast<float>(1 << 24);
  }
  float Range(float a, float b) { return a + (b - a) * Next(); }
};

constexpr float kTableWidth = 5.0f;  // in metres
constexpr float kTableDepth = 7.0f;

// The pusher's stroke: back and forth along z, in game time.
class PusherStroke : public Component {
 public:
  void Update(float) override {
    // Computed from the clock rather than moved by steps, so the swing does not drift with the
    // frame rate. z swings around -3.5 + 0.8 = -2.7, from -3.1 to -2.3, with a full cycle in 2 pi
    // / 1.5, about 4.2 s.
    transform().SetLocalPosition(
        {0, 0.3f, -kTableDepth / 2 + 0.8f + 0.4f * std::sin(static_cast<float>(Time::GameTime()) * 1.5f)});
  }
};

// Sparkles over the heap every half second.
class SparkleBursts : public Component {
 public:
  void Update(float dt) override {
    m_clock += dt;
    if (m_clock < 0.5f) return;
    // Subtracting instead of zeroing carries the overshoot on: 0.52 leaves 0.02. An Update emits
    // at most one burst, so the surplus of a long frame is worked off over the following ones.
    m_clock -= 0.5f;
    if (auto* ps = gameObject().GetComponent<ParticleSystem>()) ps->Emit(30);
  }

 private:
  float m_clock = 0;
};

// Returns the object it was given, so creation and mesh setup fit in one expression.
GameObject& WithMesh(GameObject& go, const char* mesh, std::shared_ptr<Material> material) {
  auto& mr = go.AddComponent<MeshRenderer>();
  mr.meshName = mesh;
  mr.material = std::move(material);
  return go;
}

}  // namespace

DemoScene::DemoScene(const std::string& resRoot, int itemCount, uint32_t seed) : m_itemCount(itemCount) {
  auto gold = SharedMaterial(
      {{"baseColor", {1.0, 0.78, 0.34}}, {"metallic", 1.0}, {"roughness", 0.28}, {"relief", 0.6}});
  auto silver = SharedMaterial(
      {{"baseColor", {0.9, 0.91, 0.93}}, {"metallic", 1.0}, {"roughness", 0.22}, {"relief", 0.6}});
  m_font = Font::Default();
  m_goods = SpriteAtlas::Load(resRoot + "/UI/Atlas/Goods");
  m_common = SpriteAtlas::Load(resRoot + "/UI/Atlas/Common");
  // Banknotes wear the bill picture of the goods atlas.
  const Sprite* note = m_goods ? m_goods->Find("bill") : nullptr;
  // Without the atlas or its bill sprite the notes get a plain coloured material, so the heap has
  // the same items either way.
  auto bill = note ? std::make_shared<Material>(SpriteMaterial(*note, {.roughness = 0.8f}))
                   : SharedMaterial({{"baseColor", {0.35, 0.72, 0.45}}, {"roughness", 0.8}});
  auto gem = SharedMaterial({{"baseColor", {0.3, 0.85, 0.95}},
                             {"metallic", 0.3},
                             {"roughness", 0.08},
                             {"emissive", {0.02, 0.08, 0.1}}});
  auto token = SharedMaterial({{"baseColor", {0.85, 0.2, 0.25}}, {"metallic", 0.2}, {"roughness", 0.35}});
  auto box = SharedMaterial({{"baseColor", {0.6, 0.36, 0.16}}, {"roughness", 0.6}});
  auto table = SharedMaterial({{"baseColor", {0.42, 0.12, 0.2}}, {"roughness", 0.55}});
  auto chrome = SharedMaterial({{"baseColor", {0.8, 0.82, 0.86}}, {"metallic", 1.0}, {"roughness", 0.15}});

  GameObject& cam = GameObject::Create("Main Camera");
  cam.SetTag("MainCamera");
  auto& camera = cam.AddComponent<Camera>();
  camera.fieldOfView = 55.0f;
  camera.background = {0.07f, 0.05f, 0.12f, 1};
  cam.transform().SetPosition({0, 6.2f, 8.2f});
  // Look at the heap: the camera looks along its +z.
  glm::vec3 dir = glm::normalize(glm::vec3(0, 0, 0.6f) - glm::vec3(0, 6.2f, 8.2f));
  // quatLookAt turns -z towards the direction it gets, so the negated one leaves +z pointing at
  // the heap.
  cam.transform().SetRotation(glm::quatLookAt(-dir, glm::vec3(0, 1, 0)));

  GameObject& sun = GameObject::Create("Light");
  auto& light = sun.AddComponent<Light>();
  light.directional.shadowCenter = {0, 0, 0.5f};
  light.directional.shadowExtent = 5.0f;
  sun.transform().SetRotation(
      glm::quatLookAt(-glm::normalize(light.directional.direction), glm::vec3(0, 1, 0)));

  // The built-in table is 6 x 8 m; this one is narrower.
  GameObject& tableObj = WithMesh(GameObject::Create("Table"), "table", table);
  tableObj.transform().SetLocalScale({kTableWidth / 6.0f, 1.0f, kTableDepth / 8.0f});
  GameObject& pusher = WithMesh(GameObject::Create("Pusher"), "box", chrome);
  pusher.transform().SetLocalScale({kTableWidth, 0.6f, 1.6f});
  pusher.AddComponent<PusherStroke>();

  // A heap in front of the pusher: items in layers, each a bit narrower, tilted a little.
  GameObject& heap = GameObject::Create("Heap");
  // Each item takes five draws in a fixed order: x, z, roll, yaw, pick. An extra draw or a swap
  // changes the items after it, whereas a smaller count only cuts the heap short and leaves the
  // rest in place.
  Rng rng{seed};
  const int perLayer = 70;
  for (int i = 0; i < itemCount; ++i) {
    int layer = i / perLayer;
    // 300 items fill layers 0 to 3 and put 20 in layer 4, whose spread is 1 - 0.15 * 4 = 0.4. The
    // spread is positive up to layer 6, that is up to 490 items.
    float spread = 1.0f - 0.15f * static_cast<float>(layer);
    float x = rng.Range(-2.2f, 2.2f) * spread;
    float z = rng.Range(-1.2f, 3.0f) * spread + 0.4f;
    float roll = rng.Range(-0.25f, 0.25f), yaw = rng.Range(0, 6.283f);
    float pick = rng.Next();
    const char* mesh = "coin";
    std::shared_ptr<Material> mat = gold;
    float lift = 0.04f;
    glm::vec3 scale(1.0f);
    // Thresholds go from high to low and the first match wins: 0.90 fails 0.97 and 0.93 and
    // becomes a bill. About 72% stay gold coins.
    if (pick > 0.97f) {
      mesh = "box", mat = box, lift = 0.14f, scale = {0.36f, 0.28f, 0.28f};
    } else if (pick > 0.93f) {
      mesh = "gem", mat = gem, lift = 0.2f;
    } else if (pick > 0.89f) {
      mesh = "bill", mat = bill, lift = 0.01f;
    } else if (pick > 0.85f) {
      mesh = "token", mat = token, lift = 0.03f;
    } else if (pick > 0.72f) {
      mat = silver;
    }
    GameObject& item = WithMesh(GameObject::Create("Item", &heap.transform()), mesh, mat);
    item.transform().SetLocalPosition({x, lift + 0.07f * static_cast<float>(layer), z});
    // The right factor applies first: the item tilts about x, then turns about the vertical, so
    // the yaw does not change how steeply it lies.
    item.transform().SetLocalRotation(glm::angleAxis(yaw, glm::vec3(0, 1, 0)) *
                                      glm::angleAxis(roll, glm::vec3(1, 0, 0)));
    item.transform().SetLocalScale(scale);
  }

  GameObject& sparkles = GameObject::Create("Sparkles");
  sparkles.transform().SetPosition({0, 0.4f, 1.2f});
  auto& ps = sparkles.AddComponent<ParticleSystem>();
  ps.emitter = ParticleEmitter({.lifetime = 0.9f,
                                .speed = 1.6f,
                                .spread = 0.9f,
                                .gravity = {0, -2.5f, 0},
                                .startSize = 0.22f,
                                .emitterRadius = 1.5f},
                               seed + 7);
  ps.burstCount = 60;
  ps.playOnAwake = true;
  // Must sit on the same object as the particle system, which it looks up there at each burst.
  sparkles.AddComponent<SparkleBursts>();
}

void DemoScene::Attach(RenderSystem& system) {
  system.AddCanvasPass([this](SpriteBatch& c, int w, int h) { DrawCanvas(c, w, h); });
}

void DemoScene::DrawCanvas(SpriteBatch& c, int width, int height) const {
  // Scales by width alone: 1080 gives 1.5. The lower pieces are measured back from the height, so
  // a taller canvas only widens the gap between the groups.
  float s = static_cast<float>(width) / 720.0f;  // the canvas is laid out for 720 pixels wide
  // Null for a missing atlas as well as a missing sprite, which is why each use tests the pointer
  // first.
  auto sprite = [](const std::shared_ptr<SpriteAtlas>& atlas, const char* name) {
    return atlas ? atlas->Find(name) : nullptr;
  };
  Rect bar{20 * s, 20 * s, 680 * s, 150 * s};
  if (const Sprite* panel = sprite(m_common, "panel"))
    c.DrawSprite(*panel, bar, {.type = ImageType::Sliced});
  else
    c.DrawRect(bar, {1, 0.97f, 0.9f, 1});
  if (const Sprite* coin = sprite(m_goods, "coin")) c.DrawSprite(*coin, {40 * s, 35 * s, 120 * s, 120 * s});
  // The cast drops the fraction: at width 700, 44 * s is about 42.8 and the size becomes 42.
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
    // Balances the PushClip above; otherwise the pieces drawn next would be cut to the bar as
    // well.
    c.PopClip();
  }
  if (const Sprite* ring = sprite(m_common, "ring"))
    c.DrawSprite(*ring, {600 * s, 200 * s, 100 * s, 100 * s},
                 {.type = ImageType::Filled, .fillMethod = FillMethod::Radial360, .fillAmount = 0.7f});
  if (const Sprite* btn = sprite(m_common, "btn_green")) {
    // Button and label share this rect, which is what centres the text on the sprite.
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
