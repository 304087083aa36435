#include "game/screens/main/Cabinet.h"

#include <cmath>
#include <cstdint>
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "engine/render/Renderer.h"
#include "engine/render/SceneRender.h"
#include "game/playfield/GameManager.h"
#include "game/playfield/Jackpot.h"
#include "game/screens/main/ItemMeshes.h"

namespace Game {

namespace {

// The main table's playfield: x within +-3, its top at y 0, from the back wall at z -4 to the front edge
// at z 3.5; the winnings drop in front of it at z 4.8.
constexpr float kHalfWidth = 3.0f, kBack = -4.0f, kFront = 3.5f;
// The jackpot table's, in its own coordinates: x within +-3.4 between side walls 1.2 high, the pusher's
// back at z -4.1, the glass over it at z -2.05 up to y 2.02, the front edge at z 3.5, the bin's front
// plate at z 4.8.
constexpr float kJackpotHalf = 3.4f, kJackpotBack = -4.1f, kJackpotFront = 3.5f;

engine::Material Plain(glm::vec3 color, float metallic, float roughness, glm::vec3 emissive = glm::vec3(0)) {
  engine::Material m;
  m.baseColor = glm::vec4(color, 1.0f);
  m.metallic = metallic;
  m.roughness = roughness;
  m.emissive = emissive;
  return m;
}

// `shadows` false: a piece outside the light's shadow region, which would only cost the shadow pass.
std::shared_ptr<engine::Material> Shared(glm::vec3 color, float metallic, float roughness,
                                         glm::vec3 emissive = glm::vec3(0), bool shadows = true) {
  return engine::SharedMaterial({{"baseColor", {color.r, color.g, color.b}},
                                 {"metallic", metallic},
                                 {"roughness", roughness},
                                 {"emissive", {emissive.r, emissive.g, emissive.b}},
                                 {"castShadows", shadows}});
}

// Places one cabinet's pieces under its root, in the coordinates of the table it stands around.
class Builder {
 public:
  Builder(const std::string& prefix, glm::vec3 origin, std::shared_ptr<engine::Mesh> lamp)
      : m_prefix(prefix), m_root(engine::GameObject::Create(prefix)), m_lamp(std::move(lamp)) {
    m_root.transform().SetPosition(origin);
  }
  engine::GameObject& Root() { return m_root; }

  engine::GameObject& Piece(const std::string& name, const std::string& meshName,
                            std::shared_ptr<engine::Material> material) {
    engine::GameObject& go = engine::GameObject::Create(m_prefix + "/" + name, &m_root.transform());
    auto& mr = go.AddComponent<engine::MeshRenderer>();
    mr.meshName = meshName;
    mr.material = std::move(material);
    return go;
  }
  // A plain slab from lo to hi, drawn with the built-in box; `turn` turns it about its centre.
  engine::GameObject& Slab(const std::string& name, glm::vec3 lo, glm::vec3 hi,
                           std::shared_ptr<engine::Material> material,
                           glm::quat turn = glm::quat(1, 0, 0, 0)) {
    engine::GameObject& go = Piece(name, "box", std::move(material));
    go.transform().SetLocalPosition((lo + hi) * 0.5f);
    go.transform().SetLocalRotation(turn);
    go.transform().SetLocalScale(hi - lo);
    return go;
  }
  // A box from lo to hi showing `sprite` of the "Items" atlas on its faces.
  void Picture(const std::string& name, glm::vec3 lo, glm::vec3 hi, const std::string& sprite,
               const engine::Material& base) {
    engine::RenderSystem* render = engine::RenderSystem::Current();
    engine::MeshData m;
    AddPictureBox(m, lo, hi);
    engine::GameObject& go = Piece(name, "", ItemsAtlasMaterial(sprite, base));
    go.GetComponent<engine::MeshRenderer>()->mesh = render->GetRenderer().CreateMesh(m);
  }
  // Winnings lying in a tray whose floor is at `y`, between x +-halfWidth and z from `z0` to `z1`.
  void TrayCoins(int count, float halfWidth, float y, float z0, float z1, const ItemLook& coins) {
    for (int i = 0; i < count; ++i) {
      engine::GameObject& coin = Piece("TrayCoin", "", coins.material);
      coin.GetComponent<engine::MeshRenderer>()->mesh = coins.mesh;
      const float x = -halfWidth + 0.4f + float((i * 37) % 53) / 53.0f * (2 * halfWidth - 0.8f);
      const float z = z0 + 0.25f + float((i * 17) % 11) / 11.0f * (z1 - z0 - 0.5f);
      coin.transform().SetLocalPosition({x, y + 0.04f + 0.02f * float(i % 3), z});
      coin.transform().SetLocalRotation(glm::angleAxis(0.2f * float(i % 5) - 0.4f, glm::vec3(1, 0, 0)));
    }
  }
  // Gold twinkles drifting out of a ball of `radius` round `at`, for as long as the cabinet shows.
  void Sparkles(glm::vec3 at, float radius, std::uint32_t seed) {
    engine::GameObject& go = engine::GameObject::Create(m_prefix + "/Sparkles", &m_root.transform());
    go.transform().SetLocalPosition(at);
    engine::ParticleSettings twinkle;
    twinkle.maxParticles = 48;
    twinkle.lifetime = 0.9f;
    twinkle.speed = 0.25f;
    twinkle.spread = 3.14159f;
    twinkle.gravity = glm::vec3(0, 0.15f, 0);
    twinkle.startSize = 0.3f;
    twinkle.endSize = 0.0f;
    twinkle.startColor = {1.0f, 0.95f, 0.7f, 1.0f};
    twinkle.endColor = {1.0f, 0.7f, 0.2f, 0.0f};
    twinkle.emissionRate = 16.0f;
    twinkle.emitterRadius = radius;
    auto& ps = go.AddComponent<engine::ParticleSystem>();
    ps.emitter = engine::ParticleEmitter(twinkle, seed);
    ps.playOnAwake = true;
    ps.burstCount = 0;
  }
  void Bulb(std::vector<engine::ObjectHandle>& bulbs, glm::vec3 at, float size,
            std::shared_ptr<engine::Material> off) {
    engine::GameObject& go = Piece("Bulb", "", std::move(off));
    go.GetComponent<engine::MeshRenderer>()->mesh = m_lamp;
    go.transform().SetLocalPosition(at);
    go.transform().SetLocalScale(glm::vec3(size));
    bulbs.push_back(&go);
  }

 private:
  std::string m_prefix;
  engine::GameObject& m_root;
  std::shared_ptr<engine::Mesh> m_lamp;
};

enum class Lamp { Off, On, Alt };

// The main cabinet's bulbs, six steps a second: one in four lit, one in four in the second colour.
Lamp MainLamp(int index, double seconds) {
  const int phase = (index + static_cast<int>(std::floor(seconds * 6.0))) % 4;
  return phase == 0 ? Lamp::On : phase == 2 ? Lamp::Alt : Lamp::Off;
}

Lamp JackpotLamp(int index, double seconds) {
  // Eight steps a second: 32 steps of chasing, then 8 of flashing from one colour to the other, never dark.
  const long long step = static_cast<long long>(std::floor(seconds * 8.0));
  const long long phase = ((step % 40) + 40) % 40;
  if (phase >= 32) return phase % 2 == 0 ? Lamp::On : Lamp::Alt;
  const long long at = (((index - phase) % 4) + 4) % 4;
  return at == 0 ? Lamp::On : at == 2 ? Lamp::Alt : Lamp::Off;
}

}  // namespace

Cabinet::Cabinet() {
  engine::RenderSystem* render = engine::RenderSystem::Current();
  if (!render) return;
  // A bulb is a dozen pixels across: a coarse sphere looks the same and costs a fifth of the built-in one.
  const std::shared_ptr<engine::Mesh> lamp =
      render->GetRenderer().CreateMesh(engine::MeshData::Sphere(0.5f, 10, 6));
  const auto chrome = Shared({0.85f, 0.86f, 0.9f}, 1.0f, 0.15f);
  const auto red = Shared({0.6f, 0.08f, 0.16f}, 0.2f, 0.45f);
  const auto dark = Shared({0.1f, 0.06f, 0.14f}, 0.1f, 0.6f);
  const auto gold = Shared({1.0f, 0.78f, 0.34f}, 1.0f, 0.3f);
  // The winnings in the trays are the table's own coins, drawn with them.
  ItemLook coins{render->BuiltinMesh("coin"), gold};
  if (GameManager* game = GameManager::Instance())
    if (const ObjectTemplate* coin = game->World().LoadTemplate("Items/Coin"))
      if (ItemLook look = ItemLookFor(*coin); look.mesh) coins = look;
  m_on = Shared({1.0f, 0.95f, 0.6f}, 0.0f, 0.3f, {1.6f, 1.3f, 0.5f});
  m_alt = Shared({1.0f, 0.5f, 0.7f}, 0.0f, 0.3f, {1.4f, 0.4f, 0.7f});
  m_off = Shared({0.45f, 0.35f, 0.3f}, 0.0f, 0.4f);

  {
    Builder b("Cabinet", glm::vec3(0), lamp);
    m_main.root = &b.Root();
    const float w = kHalfWidth;
    // The back panel behind the pusher, and the marquee above it, lit from inside.
    b.Picture("BackPanel", {-w - 0.2f, 0.0f, kBack - 0.35f}, {w + 0.2f, 4.2f, kBack - 0.15f}, "back_panel",
              Plain({1, 1, 1}, 0.0f, 0.7f, {0.12f, 0.06f, 0.18f}));
    b.Picture("Marquee", {-w - 0.6f, 4.2f, kBack - 0.5f}, {w + 0.6f, 5.6f, kBack + 0.1f}, "marquee",
              Plain({1, 1, 1}, 0.0f, 0.5f, {0.35f, 0.2f, 0.25f}));
    b.Slab("MarqueeTrim", {-w - 0.7f, 5.6f, kBack - 0.55f}, {w + 0.7f, 5.75f, kBack + 0.2f}, chrome);
    b.Slab("MarqueeSill", {-w - 0.7f, 4.05f, kBack - 0.55f}, {w + 0.7f, 4.2f, kBack + 0.2f}, chrome);

    // Side columns from the floor of the cabinet to the marquee, with a chrome edge facing the player.
    for (float side : {-1.0f, 1.0f}) {
      const std::string s = side < 0 ? "Left" : "Right";
      const float in = side * (w + 0.2f), out = side * (w + 0.75f);
      const glm::vec3 lo(std::min(in, out), -4.5f, kBack - 0.5f), hi(std::max(in, out), 4.1f, kFront + 1.6f);
      b.Slab("Side" + s, lo, hi, red);
      b.Slab("Trim" + s, {lo.x, lo.y, hi.z}, {hi.x, hi.y, hi.z + 0.08f}, chrome);
      // The side glass's frame: a rail along its top and a post at its front.
      const float g = side * (w + 0.15f);
      b.Slab("GlassRail" + s, {g - 0.05f, 2.4f, kBack}, {g + 0.05f, 2.5f, kFront}, chrome);
      b.Slab("GlassPost" + s, {g - 0.05f, 0.0f, kFront - 0.1f}, {g + 0.05f, 2.5f, kFront}, chrome);
    }

    // Below the front edge: the chrome lip, the drop gap, the tray and the cabinet front.
    b.Slab("FrontLip", {-w - 0.2f, -0.12f, kFront}, {w + 0.2f, 0.0f, kFront + 0.15f}, chrome);
    b.Slab("TrayBottom", {-w - 0.2f, -2.3f, kFront + 0.2f}, {w + 0.2f, -2.1f, kFront + 1.6f}, dark);
    b.Slab("TrayLip", {-w - 0.2f, -2.3f, kFront + 1.5f}, {w + 0.2f, -1.6f, kFront + 1.65f}, chrome);
    b.Picture("Front", {-w - 0.2f, -4.5f, kFront + 1.5f}, {w + 0.2f, -2.3f, kFront + 1.7f}, "cabinet_front",
              Plain({1, 1, 1}, 0.1f, 0.5f, {0.08f, 0.02f, 0.03f}));
    b.TrayCoins(14, w, -2.1f, kFront + 0.2f, kFront + 1.5f, coins);

    // Bulbs along the back panel's top and sides, chasing.
    const float z = kBack - 0.1f;
    for (int i = 0; i <= 14; ++i)
      b.Bulb(m_main.bulbs, {-w + 2 * w * float(i) / 14.0f, 3.9f, z}, 0.22f, m_off);
    for (int i = 0; i < 7; ++i) b.Bulb(m_main.bulbs, {w, 3.4f - 0.5f * float(i), z}, 0.22f, m_off);
    for (int i = 0; i < 7; ++i) b.Bulb(m_main.bulbs, {-w, 0.4f + 0.5f * float(i), z}, 0.22f, m_off);
  }

  JackpotManager* jackpot = JackpotManager::Instance();
  if (jackpot && jackpot->Ready()) {
    Builder b("JackpotCabinet", glm::vec3(JackpotManager::kOrigin), lamp);
    m_jackpot.root = &b.Root();
    const float w = kJackpotHalf, back = kJackpotBack, front = kJackpotFront;
    // Lacquer and glints shade as matte, the cheaper light; none of the jackpot table lies in the light's
    // shadow region, which covers the main table.
    const auto deepRed = Shared({0.62f, 0.04f, 0.08f}, 0.0f, 0.5f, {0.1f, 0.0f, 0.01f}, false);
    const auto glint = Shared({1.0f, 1.0f, 1.0f}, 0.0f, 0.5f, {0.7f, 0.72f, 0.8f}, false);
    const auto noShadow = [](engine::Material m) {
      m.castShadows = false;
      return m;
    };

    // The back panel: a sunburst behind the marquee, and the marquee in its gold frame.
    b.Picture("BackPanel", {-w - 1.0f, -0.5f, back - 0.65f}, {w + 1.0f, 4.8f, back - 0.4f}, "jackpot_back",
              noShadow(Plain({1, 1, 1}, 0.0f, 0.6f, {0.16f, 0.04f, 0.03f})));
    const float mw = w - 0.35f, m0 = 1.22f, m1 = 2.5f, mz = back - 0.35f;
    b.Picture("Marquee", {-mw, m0, mz - 0.05f}, {mw, m1, mz + 0.1f}, "jackpot_marquee",
              noShadow(Plain({1, 1, 1}, 0.0f, 0.6f, {0.2f, 0.1f, 0.04f})));
    b.Slab("MarqueeTop", {-mw - 0.12f, m1, mz - 0.05f}, {mw + 0.12f, m1 + 0.12f, mz + 0.16f}, gold);
    b.Slab("MarqueeSill", {-mw - 0.12f, m0 - 0.12f, mz - 0.05f}, {mw + 0.12f, m0, mz + 0.16f}, gold);
    for (float side : {-1.0f, 1.0f})
      b.Slab(side < 0 ? "MarqueeLeft" : "MarqueeRight", {side * mw - 0.06f, m0, mz - 0.05f},
             {side * mw + 0.06f, m1, mz + 0.16f}, gold);

    // Lamps round the marquee, in the order they chase: along the top left to right, down the right,
    // back along the bottom and up the left.
    const float lz = mz + 0.05f, top = m1 + 0.22f, bottom = m0 - 0.22f, edge = mw + 0.3f;
    constexpr int kRow = 15, kColumn = 4;
    for (int i = 0; i < kRow; ++i)
      b.Bulb(m_jackpot.bulbs, {-edge + 2 * edge * float(i) / (kRow - 1), top, lz}, 0.2f, m_off);
    for (int i = 1; i <= kColumn; ++i)
      b.Bulb(m_jackpot.bulbs, {edge, top - (top - bottom) * float(i) / (kColumn + 1), lz}, 0.2f, m_off);
    for (int i = kRow - 1; i >= 0; --i)
      b.Bulb(m_jackpot.bulbs, {-edge + 2 * edge * float(i) / (kRow - 1), bottom, lz}, 0.2f, m_off);
    for (int i = kColumn; i >= 1; --i)
      b.Bulb(m_jackpot.bulbs, {-edge, top - (top - bottom) * float(i) / (kColumn + 1), lz}, 0.2f, m_off);

    // Twinkles along the marquee; behind it they are hidden, in front they catch the eye.
    for (int k = 0; k < 3; ++k)
      b.Sparkles({-2.0f + 2.0f * float(k), 0.5f * (m0 + m1), mz + 0.2f}, 1.0f, 7u + k);

    // Gold side columns with a red inlay facing the table, from below the tray to above the marquee.
    for (float side : {-1.0f, 1.0f}) {
      const std::string s = side < 0 ? "Left" : "Right";
      const float in = side * (w + 0.22f), out = side * (w + 1.0f);
      const glm::vec3 lo(std::min(in, out), -1.6f, back - 0.65f), hi(std::max(in, out), 4.8f, front + 1.5f);
      b.Slab("Side" + s, lo, hi, gold);
      const float face = side * (w + 0.21f);
      b.Slab("Inlay" + s, {std::min(face, face - side * 0.02f), 2.9f, back - 0.4f},
             {std::max(face, face - side * 0.02f), 4.4f, front}, deepRed);
      b.Slab("Band" + s, {std::min(face, face - side * 0.04f), 2.75f, back - 0.4f},
             {std::max(face, face - side * 0.04f), 2.85f, front + 1.5f}, gold);
      // The side glass above the side wall: its frame, and glints across the pane.
      const float g = side * (w + 0.16f);
      b.Slab("GlassRail" + s, {g - 0.05f, 2.5f, back}, {g + 0.05f, 2.6f, -0.5f}, gold);
      b.Slab("GlassPost" + s, {g - 0.05f, 1.2f, -0.6f}, {g + 0.05f, 2.6f, -0.5f}, gold);
      for (int k = 0; k < 2; ++k) {
        const float z = back + 0.9f + 1.1f * float(k);
        b.Slab("GlassGlint" + s, {g - 0.005f, 1.3f, z - 0.03f - 0.03f * float(k)},
               {g + 0.005f, 2.4f, z + 0.03f + 0.03f * float(k)}, glint,
               glm::angleAxis(side * 0.6f, glm::vec3(1, 0, 0)));
      }
    }
    // The glass over the pusher: a gold rail on its top edge, posts at its ends and glints on its face.
    b.Slab("BlockerRail", {-w, 2.02f, -2.13f}, {w, 2.12f, -1.97f}, gold);
    for (float side : {-1.0f, 1.0f})
      b.Slab(side < 0 ? "BlockerPostLeft" : "BlockerPostRight", {side * w - 0.06f, 0.62f, -2.12f},
             {side * w + 0.06f, 2.12f, -1.98f}, gold);
    for (int k = 0; k < 3; ++k) {
      const float x = -2.2f + 1.9f * float(k) + 0.25f * float(k % 2), wide = k == 1 ? 0.05f : 0.03f;
      b.Slab("BlockerGlint", {x - wide, 0.75f, -1.995f}, {x + wide, 1.9f, -1.99f}, glint,
             glm::angleAxis(-0.5f, glm::vec3(0, 0, 1)));
    }

    // Below the front edge: a gold lip, the chute's red face with a lamp row, the tray and its winnings.
    b.Slab("FrontLip", {-w - 0.22f, -0.12f, front}, {w + 0.22f, 0.0f, front + 0.15f}, gold);
    b.Slab("Chute", {-w - 0.22f, -1.45f, front - 0.1f}, {w + 0.22f, -0.12f, front + 0.02f}, deepRed);
    b.Slab("ChuteBand", {-w - 0.22f, -0.42f, front + 0.02f}, {w + 0.22f, -0.36f, front + 0.05f}, gold);
    b.Slab("TrayBottom", {-w - 0.22f, -1.45f, front}, {w + 0.22f, -1.3f, front + 1.3f}, dark);
    b.TrayCoins(16, w, -1.3f, front, front + 1.25f, coins);
    constexpr int kChute = 13;
    for (int i = 0; i < kChute; ++i)
      b.Bulb(m_jackpot.bulbs, {-w + 0.3f + (2 * w - 0.6f) * float(i) / (kChute - 1), -0.8f, front + 0.06f},
             0.16f, m_off);
  }
  Animate(0);
}

Cabinet::~Cabinet() {
  for (Lamps* lamps : {&m_main, &m_jackpot})
    if (engine::GameObject* root = lamps->root.Get()) engine::Object::Destroy(*root);
}

void Cabinet::Light(Lamps& lamps, bool jackpot, double seconds) {
  for (std::size_t i = 0; i < lamps.bulbs.size(); ++i)
    if (engine::GameObject* go = lamps.bulbs[i].Get())
      if (auto* mr = go->GetComponent<engine::MeshRenderer>()) {
        const int index = static_cast<int>(i);
        const Lamp lamp = jackpot ? JackpotLamp(index, seconds) : MainLamp(index, seconds);
        mr->material = lamp == Lamp::On ? m_on : lamp == Lamp::Alt ? m_alt : m_off;
      }
}

void Cabinet::Animate(double seconds) {
  const JackpotManager* jackpot = JackpotManager::Instance();
  const int shown = jackpot && jackpot->Shown() && m_jackpot.root ? 1 : 0;
  // The lamps of the cabinet shown change eight (jackpot) or six (main) times a second.
  const int step = static_cast<int>(std::floor(seconds * (shown ? 8.0 : 6.0)));
  if (step == m_lastStep && shown == m_shown) return;
  if (shown != m_shown) {
    if (engine::GameObject* root = m_main.root.Get()) root->SetActive(!shown);
    if (engine::GameObject* root = m_jackpot.root.Get()) root->SetActive(shown);
  }
  m_lastStep = step;
  m_shown = shown;
  if (shown)
    Light(m_jackpot, true, seconds);
  else
    Light(m_main, false, seconds);
}

}  // namespace Game
