// Mesh generators, the 2D batch, particles, cameras and the headless renderer: all on the CPU.
#include <gtest/gtest.h>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <functional>

#include "engine/render/Renderer.h"

namespace engine {
namespace {

// Checks on the CPU, with no window or GL context, that generated meshes are sound solids, that
// the 2D batch emits the expected quads and commands, that particles follow their settings, and
// that a headless renderer counts its draws. The two area and volume helpers reduce a triangle
// list to one number, so a test can compare whole shapes with a closed formula instead of listing
// vertices. The sprite tests reuse one batch and call Begin before each new case, which is what
// empties it. The last test drives a whole frame in the required order: BeginFrame, cameras and
// draws, EndFrame, then the statistics.
double SignedVolume(const MeshData& m) {
  double v = 0;
  for (size_t t = 0; t < m.indices.size(); t += 3) {
    glm::dvec3 a = m.vertices[m.indices[t]].position, b = m.vertices[m.indices[t + 1]].position,
               c = m.vertices[m.indices[t + 2]].position;
    // Each triangle spans a tetrahedron with the origin, whose signed volume is a·(b×c)/6. Over a
    // closed surface the parts outside the solid cancel, so the sum is the solid's volume wherever
    // the origin lies, and it turns negative when the winding faces inwards.
    v += glm::dot(a, glm::cross(b, c)) / 6.0;
  }
  return v;
}

// A generator with the range its volume must fall in. Round shapes made of flat facets stay a
// little below the ideal solid, so the coin, sphere and cylinder have the exact formula as their
// upper bound and a fraction of it as the lower one.
struct MeshCase {
  const char* name;
  std::function<MeshData()> make;
  double minVolume, maxVolume;  // in cubic metres
};

// Closed, outward-wound surfaces (signed volume near the solid's), normals that agree with the winding.
TEST(MeshGenerators, are_closed_outward_and_have_unit_normals_that_match_their_faces) {
  const double pi = glm::pi<double>();
  std::vector<MeshCase> cases = {
      {"coin", [] { return MeshData::Coin(0.25f, 0.08f, 40); }, 0.75 * pi * 0.0625 * 0.08,
       pi * 0.0625 * 0.08},
      {"box",
       [] {
         // The exact volume of 1 x 2 x 3 is 6, so the sizes are full edge lengths; half extents
         // would give 48.
         return MeshData::Box({1, 2, 3});
       },
       5.999, 6.001},
      {"bill", [] { return MeshData::Bill(0.6f, 0.3f, 0.02f); }, 0.0036 - 1e-6, 0.0036 + 1e-6},
      {"gem", [] { return MeshData::Gem(0.2f, 0.3f, 8); }, 0.004, 0.03},
      {"token", [] { return MeshData::Token(0.22f, 0.06f, 6); }, 0.0055, 0.0076},
      {"sphere", [] { return MeshData::Sphere(0.5f, 32, 16); }, 0.95 * 4.0 / 3 * pi * 0.125,
       4.0 / 3 * pi * 0.125},
      {"cylinder", [] { return MeshData::Cylinder(0.25f, 0.08f, 64); }, 0.995 * pi * 0.0625 * 0.08,
       pi * 0.0625 * 0.08},
  };
  for (const MeshCase& c : cases) {
    SCOPED_TRACE(c.name);
    MeshData m = c.make();
    ASSERT_FALSE(m.indices.empty());
    ASSERT_EQ(m.indices.size() % 3, 0u);
    // This has to come before SignedVolume, which looks vertices up by these indices without a
    // range check. ASSERT leaves the test at the first bad index, so nothing is read out of
    // bounds.
    for (uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size());
    double vol = SignedVolume(m);
    EXPECT_GE(vol, c.minVolume);
    EXPECT_LE(vol, c.maxVolume);
    int disagree = 0;
    for (size_t t = 0; t < m.indices.size(); t += 3) {
      const Vertex &a = m.vertices[m.indices[t]], &b = m.vertices[m.indices[t + 1]],
                   &d = m.vertices[m.indices[t + 2]];
      glm::vec3 face = glm::cross(b.position - a.position, d.position - a.position);
      // A triangle with two equal or three collinear corners has a zero cross product. It would
      // add nothing to the volume and so pass unnoticed there.
      ASSERT_GT(glm::length(face), 0.0f);
      for (const Vertex* v : {&a, &b, &d}) {
        EXPECT_NEAR(glm::length(v->normal), 1.0f, 1e-4f);
        // The face vector is not normalised because only the sign matters. A vertex normal at
        // exactly 90 degrees to its face counts as a disagreement too.
        if (glm::dot(v->normal, face) <= 0) ++disagree;
      }
    }
    EXPECT_EQ(disagree, 0);
  }
  // The slab's top lies at its fourth argument, 0.4, and its side at -3.15, which is half of 6
  // plus half of 0.3.
  MeshData slab = MeshData::TableSlab(6, 8, 0.3f, 0.4f);
  EXPECT_NEAR(slab.BoundsMax().y, 0.4f, 1e-6f);
  EXPECT_NEAR(slab.BoundsMin().x, -3.15f, 1e-6f);
  MeshData coin = MeshData::Coin(0.25f, 0.08f, 40);
  EXPECT_NEAR(coin.BoundsMax().x, 0.25f, 1e-5f);
  EXPECT_NEAR(coin.BoundsMax().y, 0.04f, 1e-6f);
  // The faces' UVs span the disc from above, so the relief the material draws sits centred on them; the
  // edge's UVs lie outside the disc, where the relief leaves the normal alone.
  int faces = 0;
  // UV (0.5, 0.5) is the centre of the disc, and the doubling makes the distance 1 at the rim. A
  // face vertex at x = 0.125 on this coin of radius 0.25 must therefore give 0.5. The relief code
  // in the mesh shader measures its radius in the same way.
  for (const Vertex& v : coin.vertices) {
    const float fromCentre = glm::length(v.uv - glm::vec2(0.5f)) * 2.0f;
    if (std::abs(v.normal.y) > 0.99f) {
      ++faces;
      EXPECT_NEAR(fromCentre, glm::length(glm::vec2(v.position.x, v.position.z)) / 0.25f, 1e-4f);
    } else {
      EXPECT_GE(fromCentre, 0.999f);
    }
  }
  // Without this the loop would pass on a coin that has no flat faces at all, since the face check
  // would never run.
  EXPECT_GT(faces, 0);
}

// A texture of w x h pixels with four bytes of 255 each. The batch tests need it for its size and
// its identity, as nothing here is uploaded or sampled.
std::shared_ptr<Texture> TestTexture(int w, int h) {
  Image img;
  img.width = w;
  img.height = h;
  img.pixels.assign(static_cast<size_t>(w) * h * 4, 255);
  return std::make_shared<Texture>(std::move(img));
}

// Sums the absolute area of each triangle, so winding does not matter but overlaps count twice. A
// result equal to the rect's area therefore shows that the quads neither overlap nor fold back,
// provided they stay inside the rect.
double TriangleArea(const SpriteBatch& b) {
  double area = 0;
  const auto& v = b.Vertices();
  const auto& idx = b.Indices();
  for (size_t t = 0; t < idx.size(); t += 3) {
    glm::vec2 p = v[idx[t]].position, q = v[idx[t + 1]].position, r = v[idx[t + 2]].position;
    area += std::abs((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y)) / 2;
  }
  return area;
}

TEST(SpriteBatch, sliced_sprites_keep_their_corners_and_stretch_the_middle) {
  // The sprite takes the top-left quarter of a 128 x 128 texture, so 64 x 64 texels, with a border
  // of 16 on each side.
  Sprite s{"panel", TestTexture(128, 128), {0, 0, 0.5f, 0.5f}, {64, 64}, {16, 16, 16, 16}};
  SpriteBatch b;
  b.Begin(800, 600);
  b.DrawSprite(s, {100, 100, 300, 200}, {.type = ImageType::Sliced});
  // Three columns by three rows make nine quads of four vertices. Vertex 2 of a quad is its
  // bottom-right corner, which the index arithmetic below relies on.
  ASSERT_EQ(b.Vertices().size(), 9u * 4);
  const auto& v = b.Vertices();
  // Top-left corner quad: 16 px on screen and 16 texels (0.125 of the 128 texture) in uv.
  EXPECT_FLOAT_EQ(v[2].position.x, 116);
  EXPECT_FLOAT_EQ(v[2].position.y, 116);
  EXPECT_FLOAT_EQ(v[2].uv.x, 0.125f);
  // Bottom-right corner quad ends at the rect and the sprite's uv corner.
  EXPECT_FLOAT_EQ(v[8 * 4 + 2].position.x, 400);
  EXPECT_FLOAT_EQ(v[8 * 4 + 2].uv.y, 0.5f);
  EXPECT_NEAR(TriangleArea(b), 300.0 * 200.0, 1e-3);
  // A rect smaller than the borders squeezes them instead of folding over.
  b.Begin(800, 600);
  // The two borders need 16 + 16 = 32 pixels but the rect offers 20. The full area of 400 shows
  // that the squeezed pieces still tile it.
  b.DrawSprite(s, {0, 0, 20, 20}, {.type = ImageType::Sliced});
  for (const Vertex2D& vert : b.Vertices()) EXPECT_LE(vert.position.x, 20.0f);
  EXPECT_NEAR(TriangleArea(b), 400.0, 1e-3);
}

TEST(SpriteBatch, filled_images_cover_the_fill_share_of_their_rect) {
  Sprite s{"bar", TestTexture(4, 4), {0, 0, 1, 1}, {4, 4}, {}};
  SpriteBatch b;
  // At 0.1 the sweep is 36 degrees from the top. On a 200 x 100 rect that cuts a triangle 50 high
  // and about 36.3 wide, an area near 908 where a linear share would be 2000; the loose bound of
  // 2400 allows for that gap.
  for (float amount : {0.0f, 0.1f, 0.25f, 0.5f, 0.7f, 1.0f}) {
    SCOPED_TRACE(amount);
    b.Begin(400, 400);
    b.DrawSprite(s, {0, 0, 200, 100},
                 {.type = ImageType::Filled, .fillMethod = FillMethod::Radial360, .fillAmount = amount});
    // Area swept by the angle on a rect is not linear in it, so check the quarters exactly and the rest
    // loosely.
    double area = TriangleArea(b);
    if (amount == 0.25f || amount == 0.5f || amount == 1.0f || amount == 0.0f)
      EXPECT_NEAR(area, 200.0 * 100.0 * amount, 1.0);
    else
      EXPECT_NEAR(area, 200.0 * 100.0 * amount, 200.0 * 100.0 * 0.12);
  }
  // Clockwise from the top: a quarter lies in the top-right quadrant.
  b.Begin(400, 400);
  b.DrawSprite(s, {0, 0, 200, 100},
               {.type = ImageType::Filled, .fillMethod = FillMethod::Radial360, .fillAmount = 0.25f});
  // The rect's centre is (100, 50) and y grows downwards, so the top-right quadrant has x of at
  // least 100 and y of at most 50.
  for (const Vertex2D& v : b.Vertices()) {
    EXPECT_GE(v.position.x, 100.0f - 1e-3f);
    EXPECT_LE(v.position.y, 50.0f + 1e-3f);
  }
  b.Begin(400, 400);
  // With no fill method given, the fill grows from the left. The quad's right edge stops at half
  // of 200 and its uv is cut by the same share, so the picture is cropped and not squeezed.
  b.DrawSprite(s, {0, 0, 200, 100}, {.type = ImageType::Filled, .fillAmount = 0.5f});
  ASSERT_EQ(b.Vertices().size(), 4u);
  EXPECT_FLOAT_EQ(b.Vertices()[1].position.x, 100);
  EXPECT_FLOAT_EQ(b.Vertices()[1].uv.x, 0.5f);
  b.Begin(400, 400);
  b.DrawSprite(s, {0, 0, 200, 100},
               {.type = ImageType::Filled, .fillMethod = FillMethod::Vertical, .fillAmount = 0.25f});
  EXPECT_FLOAT_EQ(b.Vertices()[0].position.y, 75);  // from the bottom up
  EXPECT_FLOAT_EQ(b.Vertices()[0].uv.y, 0.75f);
}

TEST(SpriteBatch, batches_by_texture_and_clip_and_marks_grey_and_glyph_vertices) {
  auto a = TestTexture(8, 8), c = TestTexture(8, 8);
  Sprite sa{"a", a, {0, 0, 1, 1}, {8, 8}, {}}, sc{"c", c, {0, 0, 1, 1}, {8, 8}, {}};
  SpriteBatch b;
  b.Begin(100, 100);
  // A hundred quads with the same texture and clip stay in one command and take up vertices 0 to
  // 399, which is why the grey sprite drawn next begins at vertex 400.
  for (int i = 0; i < 100; ++i) b.DrawSprite(sa, {float(i), 0, 8, 8});
  EXPECT_EQ(b.Commands().size(), 1u);
  b.DrawSprite(sc, {0, 0, 8, 8}, {.grey = true});
  b.PushClip({10, 10, 50, 50});
  // Nested clips intersect. The outer one spans 10 to 60 on both axes, the inner one 40 to 90 in x
  // and 0 to 45 in y, which leaves x 40 to 60 and y 10 to 45: 20 wide and 35 high.
  b.PushClip({40, 0, 50, 45});
  b.DrawSprite(sc, {0, 0, 8, 8});
  b.PopClip();
  b.DrawSprite(sc, {0, 0, 8, 8});
  b.PopClip();
  // Texture and clip match the grey sprite's command again, yet a new command opens: a draw can
  // only join the last command, or the painting order would change.
  b.DrawSprite(sc, {0, 0, 8, 8});
  ASSERT_EQ(b.Commands().size(), 5u);
  EXPECT_EQ(b.Commands()[1].indexCount, 6u);
  EXPECT_EQ(b.Vertices()[400].mode, 1.0f);
  const auto& nested = b.Commands()[2];
  EXPECT_TRUE(nested.clipped);
  EXPECT_FLOAT_EQ(nested.clip.x, 40);
  EXPECT_FLOAT_EQ(nested.clip.y, 10);
  EXPECT_FLOAT_EQ(nested.clip.w, 20);
  EXPECT_FLOAT_EQ(nested.clip.h, 35);
  EXPECT_FLOAT_EQ(b.Commands()[3].clip.w, 50);
  EXPECT_FALSE(b.Commands()[4].clipped);

  // Solid rects read no texture: they join the open command, and a command of rects takes the next texture.
  b.Begin(100, 100);
  b.DrawRect({0, 0, 10, 10}, {1, 0, 0, 1});
  b.DrawSprite(sa, {0, 0, 8, 8});
  b.DrawRect({0, 0, 10, 10}, {0, 1, 0, 1});
  b.DrawSprite(sa, {0, 0, 8, 8});
  ASSERT_EQ(b.Commands().size(), 1u);
  EXPECT_EQ(b.Commands()[0].texture, a);
  // Four quads of six indices each, two rects and two sprites, in one command.
  EXPECT_EQ(b.Commands()[0].indexCount, 24u);
  EXPECT_EQ(b.Vertices()[0].mode, 3.0f);
  EXPECT_EQ(b.Vertices()[4].mode, 0.0f);
  b.DrawSprite(sc, {0, 0, 8, 8});
  b.PushClip({10, 10, 50, 50});
  b.DrawRect({0, 0, 10, 10}, {0, 0, 1, 1});
  b.PopClip();
  ASSERT_EQ(b.Commands().size(), 3u);
  EXPECT_EQ(b.Commands()[1].texture, c);
  EXPECT_EQ(b.Commands()[2].texture, nullptr) << "a clip of its own: drawn with any texture";

  auto font = Font::Default();
  TextSettings s{.fontSize = 20, .outline = true, .shadow = true};
  TextLayout l = LayoutText(*font, "Hi", s, {200, 50});
  b.Begin(100, 100);
  b.DrawText(*font, l, {0, 0, 200, 50}, s);
  ASSERT_EQ(b.Vertices().size(), l.quads.size() * 4 * 6);  // shadow, four outline copies, the glyphs
  EXPECT_EQ(b.Vertices().back().mode, 2.0f);
  EXPECT_EQ(b.Vertices().back().color, PackColor(s.color));  // glyphs on top
  EXPECT_EQ(b.Vertices().front().color, PackColor(s.shadowColor));
}

TEST(Particles, bursts_follow_their_cone_and_die_after_their_lifetime) {
  // Jitter, spread, gravity and drag are all zero, so the motion is exact: speed 3 for 0.1 s along
  // x gives 0.3.
  ParticleSettings s{.maxParticles = 100,
                     .lifetime = 0.5f,
                     .lifetimeJitter = 0,
                     .speed = 3,
                     .speedJitter = 0,
                     .direction = {1, 0, 0},
                     .spread = 0,
                     .gravity = {0, 0, 0},
                     .drag = 0};
  ParticleEmitter e(s, 42);
  e.Burst(150);
  EXPECT_EQ(e.AliveCount(), 100u);  // capped
  e.Update(0.1f);
  for (const Particle& p : e.Particles()) {
    EXPECT_NEAR(p.position.x, 0.3f, 1e-4f);
    EXPECT_NEAR(p.position.y, 0.0f, 1e-4f);
  }
  EXPECT_GT(e.ColorOf(e.Particles()[0]).a, 0.0f);
  // Five more steps bring the age to about 0.6 s, a whole step past the lifetime of 0.5, so
  // rounding in the summed steps cannot decide the result.
  for (int i = 0; i < 5; ++i) e.Update(0.1f);
  EXPECT_EQ(e.AliveCount(), 0u);
  // Two emitters with equal settings and the same seed must give identical positions, compared
  // without a tolerance.
  ParticleEmitter a(ParticleSettings{}, 7), b(ParticleSettings{}, 7);
  a.Burst(20);
  b.Burst(20);
  a.Update(0.2f);
  b.Update(0.2f);
  ASSERT_EQ(a.AliveCount(), b.AliveCount());
  for (size_t i = 0; i < a.AliveCount(); ++i) EXPECT_EQ(a.Particles()[i].position, b.Particles()[i].position);
  // Ten steps of 0.1 s at 50 per second emit 50 particles, and a lifetime of 10 s keeps any of
  // them from dying within that second.
  ParticleEmitter stream(ParticleSettings{.lifetime = 10, .emissionRate = 50});
  stream.emitting = true;
  for (int i = 0; i < 10; ++i) stream.Update(0.1f);
  EXPECT_EQ(stream.AliveCount(), 50u);
}

TEST(HeadlessRenderer, instances_share_one_draw_per_mesh_material_and_camera) {
  Renderer r(false);
  auto coin = r.CreateMesh(MeshData::Coin());
  auto box = r.CreateMesh(MeshData::Box());
  // Gold and silver have equal contents but are separate objects. The renderer groups draws by the
  // material's address, so they form two buckets.
  Material gold{.metallic = 1}, silver{.metallic = 1}, glass{.castShadows = false};
  r.BeginFrame(720, 1280);
  CameraView main, overlay;
  main.cullingMask = 1;
  overlay.depth = 1;
  overlay.cullingMask = 2;
  r.AddCamera(main);
  r.AddCamera(overlay);
  for (int i = 0; i < 300; ++i)
    r.Draw(*coin, i % 3 ? gold : silver, glm::translate(glm::mat4(1), {i * 0.01f, 0, 0}));
  std::vector<glm::mat4> boxes(5, glm::mat4(1));
  r.DrawInstanced(*box, glass, boxes, 2);
  r.Canvas().DrawRect({0, 0, 10, 10}, glm::vec4(1));
  r.EndFrame();
  // Shadows: gold and silver coins (glass casts none). Main camera: both coin buckets. Overlay: the boxes.
  EXPECT_EQ(r.Stats().drawCalls, 2 + 2 + 1 + 1);
  // An instance counts once here, 300 coins and 5 boxes, even though the coins are drawn into the
  // shadow map as well. The triangle count likewise leaves the shadow pass out.
  EXPECT_EQ(r.Stats().instances, 305);
  EXPECT_EQ(r.Stats().triangles, static_cast<int>(300 * coin->IndexCount() / 3 + 5 * box->IndexCount() / 3));
  EXPECT_TRUE(r.ReadPixels().Empty());
  // The empty frame shows that BeginFrame drops the earlier submissions and statistics.
  r.BeginFrame(720, 1280);
  r.EndFrame();
  EXPECT_EQ(r.Stats().drawCalls, 0);
}

}  // namespace
}  // namespace engine
