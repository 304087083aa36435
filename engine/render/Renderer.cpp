// Sections: GL helpers and shaders; textures and meshes; cameras; frame submission; EndFrame passes
// (shadow, lit meshes, particles, canvas); screenshots.
#include "engine/render/Renderer.h"

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "engine/core/Log.h"

namespace engine {
namespace {

// Set while a renderer with GL is alive, so textures and meshes freed later do not call into a dead context.
int g_glRenderers = 0;
// Each GL renderer is a new generation: a texture uploaded under an earlier one (perhaps another context) is
// uploaded again rather than bound by a stale name, and its old name is never deleted under the new one.
uint64_t g_glGeneration = 0;

// Attributes 3 to 6 carry the columns of the instance's model matrix and 7 its tint.
// BindInstanceAttributes feeds them per instance, while merged draws supply the matrix as
// constants and the tint per vertex, so one shader serves both. Normals go through the upper 3 x 3
// of the matrix, which keeps their direction right under rotation and uniform scale; the fragment
// shader normalises them again.
const char* kMeshVert =
    R"(layout(location=0) in vec3 aPos; layout(location=1) in vec3 aNormal; layout(location=2) in vec2 aUV;
layout(location=3) in vec4 aM0; layout(location=4) in vec4 aM1; layout(location=5) in vec4 aM2; layout(location=6) in vec4 aM3;
layout(location=7) in vec4 aTint;
uniform mat4 uViewProj; uniform mat4 uLightViewProj;
out vec3 vWorld; out vec3 vNormal; out vec2 vUV; flat out vec4 vTint; out vec4 vShadow;
void main() {
  mat4 m = mat4(aM0, aM1, aM2, aM3);
  vec4 w = m * vec4(aPos, 1.0);
  vWorld = w.xyz; vNormal = mat3(m) * aNormal; vUV = aUV; vTint = aTint; vShadow = uLightViewProj * w;
  gl_Position = uViewProj * w;
})";

// The lit-mesh shader, built once per variant (MeshVariant): a software rasteriser runs both sides of every
// branch, so what a material does not use is left out by the preprocessor rather than skipped at run time.
const char* kMeshFrag =
    R"(in vec3 vWorld; in vec3 vNormal; in vec2 vUV; flat in vec4 vTint; in vec4 vShadow;
out vec4 oColor;
uniform vec4 uBase; uniform float uMetallic; uniform float uRoughness; uniform vec3 uEmissive;
uniform sampler2D uTex; uniform vec4 uUvRect;
uniform vec3 uToLight; uniform vec3 uLightColor; uniform vec3 uSky; uniform vec3 uGround;
uniform float uAmbient; uniform float uReflect; uniform vec3 uEye; uniform float uRelief;
uniform sampler2DShadow uShadowMap; uniform float uShadowTexel;
const float PI = 3.14159265;
float pow5(float x) { float x2 = x * x; return x2 * x2 * x; }
// x^n near x = 1 (a lobe around a direction) with one exp2 instead of a pow.
float lobe(float x, float n) { return exp2(n * 1.4427 * (max(x, 0.0) - 1.0)); }
// A studio environment: sky over a warm floor with soft boxes, so metals have something to mirror.
vec3 envColor(vec3 r, float rough) {
  vec3 horizon = mix(uGround, uSky, 0.6) * 1.2;
  vec3 c = r.y > 0.0 ? mix(horizon, uSky, sqrt(r.y)) : mix(horizon, uGround * 0.6, sqrt(-r.y));
  float sharp = mix(60.0, 3.0, rough), keep = 1.0 - 0.6 * rough;
  c += vec3(2.2, 2.1, 1.9) * lobe(dot(r, normalize(vec3(0.2, 0.9, 0.4))), sharp) * keep;
  c += vec3(1.2, 1.25, 1.4) * lobe(dot(r, normalize(vec3(-0.6, 0.5, -0.2))), sharp * 0.7) * keep;
  // The lit panel above the far end, which faces lying flat mirror towards a camera in front of them.
  c += vec3(1.6, 1.45, 1.1) * lobe(dot(r, normalize(vec3(0.0, 0.55, -0.85))), sharp * 0.9) * keep;
  return c;
}
#ifdef RELIEF
float bump(float r, float at, float width) { float d = clamp((r - at) / width, -1.0, 1.0); d = 1.0 - d * d; return d * d; }
// A struck coin's relief on a flat face whose UVs span the disc: the slope of its height along the radius
// (boss edge down, rim up then down) tilts the normal, so rims catch the light as the coin turns.
vec3 reliefNormal(vec3 N) {
  vec2 q = vUV - 0.5;
  float r = length(q) * 2.0;
  vec3 dpx = dFdx(vWorld), dpy = dFdy(vWorld);
  vec2 dux = dFdx(vUV), duy = dFdy(vUV);
  // The world directions in which u and v grow, from the screen derivatives (no tangents needed).
  vec3 gu = cross(dpy, N) * dux.x + cross(N, dpx) * duy.x;
  vec3 gv = cross(dpy, N) * dux.y + cross(N, dpx) * duy.y;
  vec3 outward = gu * q.x + gv * q.y;
  float len = length(outward);
  float slope = -0.9 * bump(r, 0.52, 0.05) + 1.6 * bump(r, 0.82, 0.045) - 2.2 * bump(r, 0.95, 0.04);
  // The edge band's UVs lie outside the disc: no relief there.
  slope *= step(r, 0.985) * step(1e-8, len);
  return normalize(N - outward / max(len, 1e-8) * slope * uRelief);
}
#endif
float shadowAt() {
#ifdef SHADOWS
  vec3 p = vShadow.xyz / vShadow.w * 0.5 + 0.5;
  // Each tap is a hardware-filtered comparison of four texels; soft shadows take four of them. Outside the
  // map the comparison texture clamps to its border texels, which nothing covers: lit.
  float z = p.z - 0.0015;
  // Outside the map's box nothing is shadowed.
  float outside = 1.0 - step(0.0, p.x) * step(p.x, 1.0) * step(0.0, p.y) * step(p.y, 1.0) * step(p.z, 1.0);
#ifdef SOFT_SHADOWS
  vec2 o = vec2(0.75 * uShadowTexel);
  float lit = 0.25 * (texture(uShadowMap, vec3(p.xy + vec2(-o.x, -o.y), z)) + texture(uShadowMap, vec3(p.xy + vec2(o.x, -o.y), z)) +
                      texture(uShadowMap, vec3(p.xy + vec2(-o.x, o.y), z)) + texture(uShadowMap, vec3(p.xy + o, z)));
#else
  float lit = texture(uShadowMap, vec3(p.xy, z));
#endif
  return max(lit, outside);
#else
  return 1.0;
#endif
}
void main() {
  vec3 N = normalize(vNormal);
  if (!gl_FrontFacing) N = -N;
#ifdef RELIEF
  N = reliefNormal(N);
#endif
  vec3 V = normalize(uEye - vWorld), L = uToLight;
  // Untextured, the tint comes as the instance's linear colour, worked out once on the CPU.
  vec3 albedo = vTint.rgb;
#ifdef TEXTURED
  // Mesh UVs have v up; image rows (and atlas rects) run top down. sRGB to linear by a cubic fit.
  vec3 t = (uBase * vTint * texture(uTex, uUvRect.xy + vec2(vUV.x, 1.0 - vUV.y) * uUvRect.zw)).rgb;
  albedo = t * (t * (t * 0.3053 + 0.6822) + 0.0125);
#endif
  float rough = clamp(uRoughness, 0.04, 1.0);
  vec3 F0 = mix(vec3(0.04), albedo, uMetallic);
  float NdotL = max(dot(N, L), 0.0), NdotV = max(dot(N, V), 1e-4);
  float sh = shadowAt();
  vec3 hemi = mix(uGround, uSky, N.y * 0.5 + 0.5) * uAmbient;
  vec3 Fr = F0 + (max(vec3(1.0 - rough), F0) - F0) * pow5(1.0 - NdotV);
  float ao = mix(0.6, 1.0, sh);
#ifdef MATTE
  // Rough dielectrics (felt, wood, paper): diffuse light and the sky's sheen at grazing angles only.
  vec3 direct = albedo / PI * 2.0 * (1.0 - Fr) * uLightColor * NdotL * sh;
  vec3 color = (albedo * hemi * (1.0 - Fr) + Fr * hemi * uReflect * mix(1.05, 0.32, rough)) * ao + direct + uEmissive;
#else
  vec3 H = normalize(L + V);
  float a2 = rough * rough * rough * rough;
  float NdotH = max(dot(N, H), 0.0), VdotH = max(dot(V, H), 0.0);
  float d = NdotH * NdotH * (a2 - 1.0) + 1.0;
  float D = a2 / (PI * d * d);
  float k = (rough + 1.0) * (rough + 1.0) / 8.0;
  float G = NdotL / (NdotL * (1.0 - k) + k) * NdotV / (NdotV * (1.0 - k) + k);
  vec3 F = F0 + (1.0 - F0) * pow5(1.0 - VdotH);
  vec3 specular = D * G * F / (4.0 * NdotL * NdotV + 1e-4);
  vec3 kd = (1.0 - F) * (1.0 - uMetallic);
  vec3 direct = (kd * albedo / PI * 2.0 + specular) * uLightColor * NdotL * sh;
  vec3 env = envColor(reflect(-V, N), rough) * uAmbient * uReflect;
  vec3 color = (kd * albedo * hemi + Fr * env * mix(1.0, 0.3, rough * (1.0 - uMetallic))) * ao + direct + uEmissive;
#endif
  color = color * (2.51 * color + 0.03) / (color * (2.43 * color + 0.59) + 0.14);
  oColor = vec4(pow(clamp(color, 0.0, 1.0), vec3(1.0 / 2.2)), 1.0);
})";

// Reads the same locations for position and matrix as the mesh shader, so a mesh's own vertex
// array and the merged shadow stream can both be drawn with it.
const char* kShadowVert = R"(layout(location=0) in vec3 aPos;
layout(location=3) in vec4 aM0; layout(location=4) in vec4 aM1; layout(location=5) in vec4 aM2; layout(location=6) in vec4 aM3;
uniform mat4 uLightViewProj;
void main() { gl_Position = uLightViewProj * mat4(aM0, aM1, aM2, aM3) * vec4(aPos, 1.0); })";

// Empty because the shadow targets have no colour attachment; the depth write happens without it.
const char* kShadowFrag = R"(void main() {})";

// Expands one instance into a quad facing the camera. The two low bits of gl_VertexID choose the
// corner, giving (-1,-1), (1,-1), (-1,1), (1,1) in triangle strip order, so no corner buffer is
// needed. The size is the full width, hence the factor of 0.5 on corners that run from -1 to 1.
const char* kParticleVert = R"(layout(location=0) in vec4 aPosSize; layout(location=1) in vec4 aColor;
uniform mat4 uViewProj; uniform vec3 uRight; uniform vec3 uUp;
out vec2 vCorner; out vec4 vColor;
void main() {
  vec2 c = vec2((gl_VertexID & 1) == 0 ? -1.0 : 1.0, (gl_VertexID & 2) == 0 ? -1.0 : 1.0);
  vCorner = c; vColor = aColor;
  vec3 p = aPosSize.xyz + (uRight * c.x + uUp * c.y) * aPosSize.w * 0.5;
  gl_Position = uViewProj * vec4(p, 1.0);
})";

// A round glow plus a four-pointed star. The core has fallen to exp(-7), about 0.001, at the
// middle of the quad's edge, so no square outline shows. The colour leaves already multiplied by
// its alpha because the pass blends with GL_ONE, GL_ONE.
const char* kParticleFrag = R"(in vec2 vCorner; in vec4 vColor; out vec4 oColor;
void main() {
  float d = length(vCorner);
  float core = exp(-d * d * 7.0);
  vec2 q = abs(vCorner);
  float rays = max(0.0, 1.0 - q.x * 9.0) * max(0.0, 1.0 - q.y) + max(0.0, 1.0 - q.y * 9.0) * max(0.0, 1.0 - q.x);
  float a = clamp(core + rays * 0.7, 0.0, 1.0) * vColor.a;
  oColor = vec4(vColor.rgb * a, a);
})";

// Turns pixels with the origin at the top left into clip space, where y points up: y = 0 becomes 1
// and y = uScreen.y becomes -1.
const char* kSpriteVert =
    R"(layout(location=0) in vec2 aPos; layout(location=1) in vec2 aUV; layout(location=2) in vec4 aColor; layout(location=3) in float aMode;
uniform vec2 uScreen;
out vec2 vUV; out vec4 vColor; out float vMode;
void main() {
  vUV = aUV; vColor = aColor; vMode = aMode;
  gl_Position = vec4(aPos.x / uScreen.x * 2.0 - 1.0, 1.0 - aPos.y / uScreen.y * 2.0, 0.0, 1.0);
})";

// The mode arrives as an interpolated float, so it is compared halfway between the whole numbers:
// 0 is a plain sprite, 1 grey, 2 a glyph whose red channel is its coverage, 3 a solid rect. The
// texture is sampled in every mode, and a solid rect discards the result, so such rects can share
// a command with whatever texture is bound. Grey is worked out after the tint.
const char* kSpriteFrag = R"(in vec2 vUV; in vec4 vColor; in float vMode; out vec4 oColor;
uniform sampler2D uTex;
void main() {
  vec4 t = texture(uTex, vUV);
  if (vMode > 2.5) t = vec4(1.0);
  else if (vMode > 1.5) t = vec4(1.0, 1.0, 1.0, t.r);
  vec4 c = t * vColor;
  if (vMode > 0.5 && vMode < 1.5) c.rgb = vec3(dot(c.rgb, vec3(0.299, 0.587, 0.114)));
  oColor = c;
})";

// One shader source for both kinds of context: only the version line (and ES's precisions) differ.
const char* kDesktopHeader = "#version 330 core\n";
// ES gives fragment shaders no default precision for float or for sampler2DShadow, so both must be
// declared before the shared source uses them.
const char* kGlesHeader =
    "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2DShadow;\n";

// GL joins the two strings, and the header must be first because a #version line may follow
// nothing but comments and blanks. A failed compile is logged and the shader's name is returned
// all the same, so the link in Build then fails and logs as well.
GLuint Compile(GLenum type, const char* header, const char* src) {
  GLuint s = glCreateShader(type);
  const char* parts[] = {header, src};
  glShaderSource(s, 2, parts, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    LogError(std::string("[Renderer] shader compile failed: ") + log);
  }
  return s;
}

// A linked program with its uniform locations remembered by name. An id of 0 means not built yet,
// which MeshProgram uses to build variants on demand.
struct Program {
  GLuint id = 0;
  std::map<std::string, GLint> uniforms;
  void Build(const char* header, const char* vs, const char* fs) {
    GLuint v = Compile(GL_VERTEX_SHADER, header, vs), f = Compile(GL_FRAGMENT_SHADER, header, fs);
    id = glCreateProgram();
    glAttachShader(id, v);
    glAttachShader(id, f);
    glLinkProgram(id);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048];
      glGetProgramInfoLog(id, sizeof log, nullptr, log);
      LogError(std::string("[Renderer] shader link failed: ") + log);
    }
    // The shaders are still attached, so GL only marks them for deletion and frees them together
    // with the program.
    glDeleteShader(v);
    glDeleteShader(f);
  }
  uint64_t camera = 0;  // the camera pass whose uniforms it holds
  // Asks GL once per name and keeps the answer, including -1 for a uniform the variant does not
  // use. GL ignores a set on location -1, so DrawLitMeshes can set the same list on each variant
  // without asking which of them exist.
  GLint U(const char* name) {
    auto it = uniforms.find(name);
    if (it != uniforms.end()) return it->second;
    return uniforms[name] = glGetUniformLocation(id, name);
  }
};

// What a material's lit-mesh shader variant leaves in.
enum MeshVariant : unsigned {
  kTextured = 1,
  kRelief = 2,
  kMatte = 4,
  kShadows = 8,
  kSoftShadows = 16,
};

unsigned VariantOf(const Material& m, bool shadows, bool soft) {
  unsigned v = 0;
  if (m.texture) v |= kTextured;
  if (m.relief > 0) v |= kRelief;
  if (m.metallic <= 0.05f && m.roughness >= 0.5f) v |= kMatte;
  if (shadows) v |= soft ? kShadows | kSoftShadows : kShadows;
  return v;
}

// The lines go between the version header and the shared source. A value of 9, for example, yields
// the defines for TEXTURED and SHADOWS.
std::string VariantDefines(unsigned v) {
  std::string d;
  for (auto [bit, name] : {std::pair{kTextured, "TEXTURED"},
                           {kRelief, "RELIEF"},
                           {kMatte, "MATTE"},
                           {kShadows, "SHADOWS"},
                           {kSoftShadows, "SOFT_SHADOWS"}})
    if (v & bit) d += std::string("#define ") + name + "\n";
  return d;
}

// Five vec4s in a row, 80 bytes, uploaded as they stand. BindInstanceAttributes steps through them
// by that layout and the hashes read them as raw bytes, so a new field needs a change in the
// attributes, and padding would upset the hashes.
struct Instance {
  glm::mat4 model;
  glm::vec4 tint;
};

// A vertex of the frame's merged stream: a small mesh drawn many times, placed on the CPU, so a software
// rasteriser makes one draw of it instead of paying a whole pipeline pass per instance.
struct MergedVertex {
  glm::vec3 position;
  glm::vec3 normal;
  glm::vec2 uv;
  glm::vec4 tint;
};

// Shadow maps in a row a caster must stay put in before the resting map takes it.
constexpr int kSettledMaps = 30;

// Meshes up to this size keep their data for merging.
constexpr size_t kMergeableVertices = 2048;

// The position is in xyz and the size in w. The constructor's two particle attributes mirror this
// layout.
struct ParticleInstance {
  glm::vec4 posSize;
  glm::vec4 color;
};

}  // namespace

// The name is deleted only while a GL renderer lives and the texture was uploaded under the
// current generation. Otherwise the number could belong to another texture in the present context.
Texture::~Texture() {
  if (glName && g_glRenderers > 0 && glGeneration == g_glGeneration) glDeleteTextures(1, &glName);
}

Mesh::~Mesh() {
  if (g_glRenderers > 0 && m_vao) {
    glDeleteVertexArrays(1, &m_vao);
    glDeleteBuffers(1, &m_vbo);
    glDeleteBuffers(1, &m_ibo);
  }
}

// A sprite's uv holds two corners, while the shader wants an origin and a size: (0.25, 0.5, 0.75,
// 1) becomes (0.25, 0.5, 0.5, 0.5). The base is taken by value, so the caller's material stays as
// it was.
Material SpriteMaterial(const Sprite& sprite, Material base) {
  base.texture = sprite.texture;
  base.uvRect = {sprite.uv.x, sprite.uv.y, sprite.uv.z - sprite.uv.x, sprite.uv.w - sprite.uv.y};
  return base;
}

namespace {

// A quick 64-bit hash of the frame's submission, to tell a still frame from a changed one.
struct FrameHash {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  // Mixes eight bytes at a time, then the remaining zero to seven together with the length. Twenty
  // bytes make two full words and one padded word. The low byte of the length sits above the
  // leftover bytes on a little-endian machine, so a buffer that ends in zeros differs from a
  // slightly shorter one.
  void Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      Word(w);
    }
    uint64_t rest = 0;
    if (size > i) std::memcpy(&rest, p + i, size - i);  // an empty vector's data may be null
    Word(rest ^ (static_cast<uint64_t>(size) << 56));
  }
  // Each step depends on the hash so far, so the same words in another order give another result.
  // Callers must feed equal frames in an equal order.
  void Word(uint64_t w) {
    h ^= w + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xFF51AFD7ED558CCDull;
  }
  // Hashes the object's raw bytes, so T must be trivially copyable and free of padding; stray
  // padding would make equal values look different.
  template <class T>
  void Value(const T& v) {
    Bytes(&v, sizeof v);
  }
};

// Hashes the contents and not the material's address, so a colour changed in place is noticed in
// the next frame. A texture counts by its address and its version, the version shifted into the
// top 16 bits, which user-space addresses on common 64-bit platforms leave clear.
void HashMaterial(FrameHash& f, const Material& m) {
  f.Value(m.baseColor);
  f.Value(m.metallic);
  f.Value(m.roughness);
  f.Value(m.emissive);
  f.Value(m.uvRect);
  f.Word(reinterpret_cast<uintptr_t>(m.texture.get()) ^ (m.texture ? m.texture->Version() << 48 : 0));
  f.Word(m.castShadows);
  f.Value(m.relief);
}

// Backdrops (the table, the cabinet) cover much of the screen behind everything else: they go last so the
// depth test spares their hidden pixels.
bool IsBackdrop(const Mesh& mesh, size_t instances) {
  // The size is the diagonal of the mesh's own bounds, before any model scale. A mesh with several
  // instances never counts, however large it is.
  return instances == 1 && glm::length(mesh.BoundsMax() - mesh.BoundsMin()) > 3.0f;
}

}  // namespace

// Holds three kinds of state with different lifetimes: GL objects that last as long as the
// renderer or its quality settings, the submissions that BeginFrame clears, and the caches that
// carry work from one frame to the next (shadow and rest maps, merged streams). Each cache has a
// hash or key list saying what it holds, and that must be reset whenever the GL object behind it
// is remade.
struct Renderer::Impl {
  Program shadow, particle, sprite;
  std::map<unsigned, Program> meshVariants;  // built on first use
  const char* header = nullptr;
  bool gl = false;  // false: passes count their draws and make no GL calls
  uint64_t cameraPass = 0;

  // References into a std::map stay valid when other entries are added, so a program returned here
  // survives the building of a later variant.
  Program& MeshProgram(unsigned variant) {
    Program& p = meshVariants[variant];
    if (!p.id) p.Build((header + VariantDefines(variant)).c_str(), kMeshVert, kMeshFrag);
    return p;
  }
  GLuint instanceVbo = 0, particleVao = 0, particleVbo = 0, spriteVao = 0, spriteVbo = 0, spriteIbo = 0;
  GLuint shadowFbo = 0, shadowTex = 0;
  // The depth of the casters at rest: copied into the shadow map, which then takes only what moves.
  GLuint restFbo = 0, restTex = 0, casterVbo = 0;
  std::vector<uint64_t> restKeys;  // sorted: what the rest map holds
  // The last map's casters, sorted, and how many maps in a row each was in, unmoved.
  std::vector<uint64_t> lastKeys;
  std::vector<int> lastStill;
  // The texels of the shadow map that differ from the rest map: where the last frame's movers were drawn.
  struct TexelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    // The smallest rect around both, so (10,10,20,20) and (30,5,40,15) give (10,5,40,20). Empty
    // rects are passed over first; their zeros would otherwise stretch the result to the map's
    // corner.
    TexelRect Union(const TexelRect& o) const {
      if (Empty()) return o;
      if (o.Empty()) return *this;
      return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
  };
  TexelRect moversRect;
  uint64_t restLight = 0;  // the light the rest map was drawn from
  int shadowSize = 0;
  uint64_t shadowHash = 0;  // of what the shadow map now holds
  // The off-screen target of the 3D passes (render scale, MSAA) and, for MSAA at a reduced scale, the
  // single-sample copy it resolves to before scaling.
  GLuint sceneFbo = 0, sceneColor = 0, sceneDepth = 0, resolveFbo = 0, resolveColor = 0;
  int targetWidth = 0, targetHeight = 0, targetSamples = 0;
  std::shared_ptr<Texture> white;

  // The instances of one mesh, material and layer, drawn together. Mesh and material are plain
  // pointers that EndFrame reads, so both objects must live from the Draw call until then.
  struct Bucket {
    const Mesh* mesh;
    const Material* material;
    uint32_t layer;
    std::vector<Instance> instances;
    size_t firstInstance = 0;  // into the frame's instance buffer
    float nearest = 0;         // distance of the nearest instance to the main camera
    // Index ranges in the frame's merged streams (count 0: drawn instanced).
    size_t mergedFirst = 0, mergedCount = 0;
    // A single instance is already one draw, so placing its vertices on the CPU would gain
    // nothing.
    bool Merged() const { return instances.size() >= 2 && mesh->Mergeable(); }
  };
  std::vector<Bucket> buckets;
  std::map<std::tuple<const Mesh*, const Material*, uint32_t>, size_t> bucketIndex;
  struct ParticleBatch {
    uint32_t layer;
    std::vector<ParticleInstance> items;
  };
  std::vector<ParticleBatch> particles;
  std::vector<CameraView> cameras;

  // Returns the GL name of a texture, uploading it first when it is new, its version has changed
  // or it was uploaded under another generation. The upload binds to the active texture unit, so
  // callers select unit 0 beforehand; they also bind the returned name themselves, since the early
  // return binds nothing.
  GLuint TextureName(const Texture& t) {
    // A name from an earlier generation is forgotten and not deleted, because in this context it
    // may stand for something else.
    if (t.glGeneration != g_glGeneration) t.glName = 0;
    if (t.glName && t.glVersion == t.Version()) return t.glName;
    const Image& img = t.GetImage();
    if (t.glName == 0) glGenTextures(1, &t.glName);
    t.glGeneration = g_glGeneration;
    glBindTexture(GL_TEXTURE_2D, t.glName);
    // Image rows are packed tightly. With GL's default alignment of 4, a one-channel image 5
    // pixels wide would be read as if its rows were 8 bytes long.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLenum format = img.channels == 1 ? GL_RED : GL_RGBA;
    GLint internal = img.channels == 1 ? GL_R8 : GL_RGBA8;
    glTexImage2D(GL_TEXTURE_2D, 0, internal, img.width, img.height, 0, format, GL_UNSIGNED_BYTE,
                 img.pixels.data());
    // No mipmaps are uploaded, so the minifying filter must be a plain one; under GL's mipmapped
    // default the texture would be incomplete.
    GLint filter = t.Smooth() ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    t.glVersion = t.Version();
    return t.glName;
  }

  // The merged streams: lit vertices of the colour passes, positions of the shadow pass.
  GLuint mergedVao = 0, mergedVbo = 0, mergedIbo = 0, shadowVao = 0, shadowVbo = 0, shadowIbo = 0;
  std::vector<MergedVertex> mergedVertices;
  std::vector<glm::vec3> shadowVertices;
  std::vector<uint32_t> mergedIndices, shadowIndices;

  std::vector<uint64_t> CasterKeys() const;
  TexelRect CasterRect(const std::vector<uint64_t>& keys, const std::function<bool(uint64_t)>& keep,
                       const glm::mat4& lightViewProj) const;
  void DrawCasters(const std::vector<uint64_t>& keys, const std::function<bool(uint64_t)>& keep,
                   RenderStats& stats);
  // The passes of EndFrame.
  struct FramePlan;
  struct PassClock;
  FramePlan Plan(Renderer& r);
  uint64_t HashFrame(Renderer& r, FramePlan& plan) const;
  void CountHeadless(Renderer& r, const FramePlan& plan);
  void UploadInstances(Renderer& r);
  void DrawShadowMap(Renderer& r, const FramePlan& plan);
  glm::mat4 BeginCamera(const CameraView& cam, int tw, int th);
  void DrawLitMeshes(Renderer& r, const CameraView& cam, const glm::mat4& viewProj, const FramePlan& plan);
  void DrawParticleSprites(const CameraView& cam, const glm::mat4& viewProj, RenderStats& stats);
  void ShowTarget(int tw, int th, int width, int height, bool scaled);
  void DrawCanvas(Renderer& r);

  // What the merged streams now hold (0: nothing), and each bucket's ranges in them: a heap at rest is
  // placed on the CPU and uploaded once, not every frame.
  uint64_t mergedHash = 0;
  std::vector<std::pair<size_t, size_t>> mergedRanges;  // each bucket's first index and count

  // The number of vertices placed (0: the streams of the last frame serve again).
  int MergeBuckets(const std::vector<Instance>& all);
  // Transforms the vertices of each mergeable bucket into one world-space stream and records the
  // bucket's index range in it. The bucket ranges follow bucket order, but drawing may follow
  // another order because each range stands alone.
  void BuildMergedStream(const std::vector<Instance>& all) {
    mergedVertices.clear();
    mergedIndices.clear();
    for (Bucket& b : buckets) {
      b.mergedCount = 0;
      if (!b.Merged()) continue;
      const MeshData& d = b.mesh->m_data;
      b.mergedFirst = mergedIndices.size();
      for (size_t k = 0; k < b.instances.size(); ++k) {
        // Taken from the gathered list and not from the bucket, because UploadInstances has
        // already turned the tints of untextured materials into linear colour there.
        const Instance& in = all[b.firstInstance + k];
        const auto base = static_cast<uint32_t>(mergedVertices.size());
        const glm::mat3 turn(in.model);
        for (const Vertex& v : d.vertices)
          mergedVertices.push_back(
              {glm::vec3(in.model * glm::vec4(v.position, 1.0f)), turn * v.normal, v.uv, in.tint});
        // Indices are moved to where this copy's vertices begin: with a mesh of 24 vertices, index
        // 5 of the third copy becomes 53.
        for (uint32_t i : d.indices) mergedIndices.push_back(base + i);
      }
      b.mergedCount = mergedIndices.size() - b.mergedFirst;
    }
    Upload(mergedVao, mergedVbo, mergedIbo, mergedVertices, mergedIndices);
  }

  // Replaces the contents of both buffers. The vertex array is bound first because the element
  // buffer binding is recorded in it. With no indices the old contents stay, which does no harm as
  // no range refers to them.
  template <class V>
  static void Upload(GLuint vao, GLuint vbo, GLuint ibo, const std::vector<V>& vertices,
                     const std::vector<uint32_t>& indices) {
    if (indices.empty()) return;
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(V)), vertices.data(),
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)),
                 indices.data(), GL_STREAM_DRAW);
    glBindVertexArray(0);
  }

  // Creates the two vertex arrays for geometry placed on the CPU. Locations 3 to 6 stay disabled
  // on purpose: for a disabled array the shader reads the constant set by PlacedInWorld. The tint
  // at location 7 is a per-vertex field here, without a divisor.
  void MakeMergedStreams() {
    glGenVertexArrays(1, &mergedVao);
    glGenBuffers(1, &mergedVbo);
    glGenBuffers(1, &mergedIbo);
    glBindVertexArray(mergedVao);
    glBindBuffer(GL_ARRAY_BUFFER, mergedVbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mergedIbo);
    const struct {
      GLuint location;
      GLint size;
      size_t offset;
    } fields[] = {{0, 3, offsetof(MergedVertex, position)},
                  {1, 3, offsetof(MergedVertex, normal)},
                  {2, 2, offsetof(MergedVertex, uv)},
                  {7, 4, offsetof(MergedVertex, tint)}};
    for (const auto& f : fields) {
      glEnableVertexAttribArray(f.location);
      glVertexAttribPointer(f.location, f.size, GL_FLOAT, GL_FALSE, sizeof(MergedVertex),
                            reinterpret_cast<const void*>(f.offset));
    }
    glGenVertexArrays(1, &shadowVao);
    glGenBuffers(1, &shadowVbo);
    glGenBuffers(1, &shadowIbo);
    glBindVertexArray(shadowVao);
    glBindBuffer(GL_ARRAY_BUFFER, shadowVbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, shadowIbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(glm::vec3), nullptr);
    glBindVertexArray(0);
  }

  // Merged vertices are already in the world: the model matrix the shaders read is the identity.
  static void PlacedInWorld() {
    // One matrix column per location. These constants belong to the context and not to the vertex
    // array, so DrawRange sets them ahead of each merged draw.
    for (GLuint i = 0; i < 4; ++i)
      glVertexAttrib4f(3 + i, i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f,
                       i == 3 ? 1.0f : 0.0f);
  }

  // The range is counted in indices while GL wants a byte offset: starting at index 36 means byte
  // 144.
  static void DrawRange(GLuint vao, size_t first, size_t count) {
    glBindVertexArray(vao);
    PlacedInWorld();
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(first * sizeof(uint32_t)));
  }

  void BindInstances(const Bucket& b) { BindInstanceAttributes(instanceVbo, b.firstInstance); }
  // Points the bound vertex array at a run of instances, so the right array must be bound before
  // the call. Moving the base offset replaces a base-instance draw, which neither GL 3.3 nor ES
  // 3.0 has: instance 10 starts at byte 800. The setting stays in the mesh's vertex array, so it
  // has to be made anew before each instanced draw.
  static void BindInstanceAttributes(GLuint vbo, size_t first) {
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    auto base = static_cast<uintptr_t>(first * sizeof(Instance));
    for (GLuint i = 0; i < 5; ++i) {
      glEnableVertexAttribArray(3 + i);
      glVertexAttribPointer(3 + i, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                            reinterpret_cast<const void*>(base + i * sizeof(glm::vec4)));
      glVertexAttribDivisor(3 + i, 1);
    }
  }

  // The depth map at the asked size (0: none).
  void ResizeShadowMap(int size) {
    if (size == shadowSize) return;
    for (GLuint* f : {&shadowFbo, &restFbo})
      if (*f) glDeleteFramebuffers(1, f), *f = 0;
    for (GLuint* t : {&shadowTex, &restTex})
      if (*t) glDeleteTextures(1, t), *t = 0;
    shadowSize = size;
    // The new textures hold nothing yet, so all records of their contents go too. With the hash at
    // 0 the next frame with shadows redraws the map. The counts of how long casters have stayed
    // put are kept, so those already settled can enter the new rest map at once.
    shadowHash = restLight = 0;
    restKeys.clear();
    moversRect = {};
    if (size <= 0) return;
    MakeDepthTarget(size, shadowFbo, shadowTex);
    MakeDepthTarget(size, restFbo, restTex);
  }

  // Used for the shadow map and the rest map alike: a depth blit between them needs the same depth
  // format on both sides.
  static void MakeDepthTarget(int size, GLuint& fbo, GLuint& tex) {
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                 nullptr);
    // Linear filtering of a comparison texture is the hardware's 2x2 percentage-closer filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With this mode a texture lookup returns the result of comparing the given depth with the
    // stored one: 1, lit, where the given depth is less or equal.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, tex, 0);
    const GLenum none = GL_NONE;
    // Desktop GL expects a draw and a read buffer by default, and a framebuffer with depth alone
    // would count as incomplete.
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      LogError("[Renderer] shadow framebuffer incomplete");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // Zeroing the names and sizes makes PrepareTarget build a new target the next time one is
  // needed.
  void FreeTarget() {
    for (GLuint* f : {&sceneFbo, &resolveFbo})
      if (*f) glDeleteFramebuffers(1, f), *f = 0;
    for (GLuint* r : {&sceneColor, &sceneDepth, &resolveColor})
      if (*r) glDeleteRenderbuffers(1, r), *r = 0;
    targetWidth = targetHeight = targetSamples = 0;
  }

  static GLuint Renderbuffer(GLenum format, int samples, int w, int h) {
    GLuint rb = 0;
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    if (samples > 1)
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, w, h);
    else
      glRenderbufferStorage(GL_RENDERBUFFER, format, w, h);
    return rb;
  }

  // The off-screen target of the 3D passes at w x h with `samples`; false when the window is drawn directly.
  // `resolveCopy`: multisampled pixels go through a single-sample copy before they reach the window.
  bool PrepareTarget(int w, int h, int samples, bool scaled, bool resolveCopy) {
    // Nothing to resolve and nothing to scale, so the passes can go straight to the window. A
    // target left from earlier settings is freed here.
    if (samples <= 1 && !scaled) {
      if (sceneFbo) FreeTarget();
      return false;
    }
    resolveCopy = resolveCopy && samples > 1;
    // The usual case: the target of the last drawn frame still fits. A change of size, sample
    // count or need for the resolve copy rebuilds it.
    if (sceneFbo && targetWidth == w && targetHeight == h && targetSamples == samples &&
        (resolveFbo != 0) == resolveCopy)
      return true;
    FreeTarget();
    targetWidth = w, targetHeight = h, targetSamples = samples;
    glGenFramebuffers(1, &sceneFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
    sceneColor = Renderbuffer(GL_RGBA8, samples, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, sceneColor);
    sceneDepth = Renderbuffer(GL_DEPTH_COMPONENT24, samples, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, sceneDepth);
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok && resolveCopy) {
      // Multisampled pixels resolve only at the same size (and, in ES, only into a like buffer); scaling
      // comes after, from this copy.
      glGenFramebuffers(1, &resolveFbo);
      glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo);
      resolveColor = Renderbuffer(GL_RGBA8, 0, w, h);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColor);
      ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // After a failure the caller draws to the window instead. As no framebuffer name is kept, the
    // next drawn frame tries again.
    if (!ok) {
      LogError("[Renderer] off-screen target incomplete; drawing to the window at full size");
      FreeTarget();
    }
    return ok;
  }
};

// Hashes what the merged stream would contain and rebuilds it only when that differs from what the
// buffers hold. The instance data comes from the gathered list, so a change of tint, placement or
// order counts as a change.
int Renderer::Impl::MergeBuckets(const std::vector<Instance>& all) {
  FrameHash h;
  for (size_t i = 0; i < buckets.size(); ++i) {
    const Bucket& b = buckets[i];
    if (!b.Merged()) continue;
    // The bucket's position is hashed because the saved ranges are matched to buckets by position.
    h.Word(i);
    h.Word(b.mesh->m_serial);
    h.Bytes(&all[b.firstInstance], b.instances.size() * sizeof(Instance));
  }
  h.Word(buckets.size());
  if (h.h == mergedHash && mergedRanges.size() == buckets.size()) {
    // Buckets are created afresh each frame with a merged count of 0. Without copying the ranges
    // back they would be drawn instanced, although the stream is ready.
    for (size_t i = 0; i < buckets.size(); ++i)
      std::tie(buckets[i].mergedFirst, buckets[i].mergedCount) = mergedRanges[i];
    return 0;
  }
  BuildMergedStream(all);
  mergedHash = h.h;
  mergedRanges.clear();
  for (const Bucket& b : buckets) mergedRanges.emplace_back(b.mergedFirst, b.mergedCount);
  return static_cast<int>(mergedVertices.size());
}

// Keys of the shadow casters' instances (mesh and placement), in bucket order.
std::vector<uint64_t> Renderer::Impl::CasterKeys() const {
  std::vector<uint64_t> keys;
  for (const Bucket& b : buckets) {
    if (!b.material->castShadows) continue;
    for (const Instance& in : b.instances) {
      FrameHash h;
      // The serial identifies the mesh better than its address, which a later mesh could reuse.
      // Material and tint are left out because they do not alter depth.
      h.Word(b.mesh->m_serial);
      h.Value(in.model);
      keys.push_back(h.h);
    }
  }
  return keys;
}

// The texels of the shadow map that the casters `keep` accepts may cover (their bounding boxes in light
// space, a texel or two wider for rounding), clamped to the map.
Renderer::Impl::TexelRect Renderer::Impl::CasterRect(const std::vector<uint64_t>& keys,
                                                     const std::function<bool(uint64_t)>& keep,
                                                     const glm::mat4& lightViewProj) const {
  TexelRect rect;
  glm::vec2 lo(1e9f), hi(-1e9f);
  // Walks the keys in step with the loops of CasterKeys: the same buckets are skipped, and the
  // counter moves on for rejected instances too. A change to the loop in one place must be made in
  // the others.
  size_t key = 0;
  for (const Bucket& b : buckets) {
    if (!b.material->castShadows) continue;
    const glm::vec3 mn = b.mesh->BoundsMin(), mx = b.mesh->BoundsMax();
    for (const Instance& in : b.instances) {
      if (!keep(keys[key++])) continue;
      const glm::mat4 toMap = lightViewProj * in.model;
      // The three low bits of the counter pick minimum or maximum per axis, which visits the eight
      // corners of the bounding box.
      for (int c = 0; c < 8; ++c) {
        const glm::vec4 p =
            toMap * glm::vec4(c & 1 ? mx.x : mn.x, c & 2 ? mx.y : mn.y, c & 4 ? mx.z : mn.z, 1);
        const glm::vec2 xy = glm::vec2(p) / p.w;
        lo = glm::min(lo, xy);
        hi = glm::max(hi, xy);
      }
    }
  }
  // No caster was accepted, so the bounds still have their inverted starting values; the empty
  // rect is returned.
  if (lo.x > hi.x) return rect;
  const auto texel = [&](float ndc, float pad) {
    // Maps -1..1 to texels. On a map of 1024 the centre is 512; the low side is padded to 510 and
    // the high side to 515, which is exclusive. Clamping keeps parts outside the map from reaching
    // the blit.
    const float t = (ndc * 0.5f + 0.5f) * static_cast<float>(shadowSize) + pad;
    return std::clamp(static_cast<int>(std::floor(t)), 0, shadowSize);
  };
  rect = {texel(lo.x, -2), texel(lo.y, -2), texel(hi.x, 3), texel(hi.y, 3)};
  return rect;
}

// Draws the casters whose key `keep` accepts into the bound depth target: small proxies placed on the CPU
// into one draw, the rest instanced.
void Renderer::Impl::DrawCasters(const std::vector<uint64_t>& keys, const std::function<bool(uint64_t)>& keep,
                                 RenderStats& stats) {
  shadowVertices.clear();
  shadowIndices.clear();
  std::vector<Instance> chosen;
  size_t key = 0;
  for (const Bucket& b : buckets) {
    if (!b.material->castShadows) continue;
    // A caster with a proxy is drawn by the proxy's shape. Its key still comes from the full mesh,
    // so the choice of casters is unaffected.
    const Mesh& caster = b.mesh->m_shadowProxy ? *b.mesh->m_shadowProxy : *b.mesh;
    chosen.clear();
    for (const Instance& in : b.instances)
      if (keep(keys[key++])) chosen.push_back(in);
    if (chosen.empty()) continue;
    // Mergeable casters are only collected here, across buckets, and drawn together after the
    // loop; their materials do not matter for depth.
    if (caster.Mergeable()) {
      for (const Instance& in : chosen) {
        const auto base = static_cast<uint32_t>(shadowVertices.size());
        for (const Vertex& v : caster.m_data.vertices)
          shadowVertices.emplace_back(in.model * glm::vec4(v.position, 1.0f));
        for (uint32_t i : caster.m_data.indices) shadowIndices.push_back(base + i);
      }
      continue;
    }
    ++stats.drawCalls;
    if (!gl) continue;
    // A buffer apart from the frame's instance buffer, which was filled before this pass and is
    // still needed by the colour passes.
    glBindBuffer(GL_ARRAY_BUFFER, casterVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(chosen.size() * sizeof(Instance)), chosen.data(),
                 GL_STREAM_DRAW);
    glBindVertexArray(caster.m_vao);
    // This leaves the mesh's vertex array pointing at the caster buffer. DrawLitMeshes calls
    // BindInstances before its own instanced draw, which points it back.
    BindInstanceAttributes(casterVbo, 0);
    glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(caster.IndexCount()), GL_UNSIGNED_INT, nullptr,
                            static_cast<GLsizei>(chosen.size()));
  }
  if (shadowIndices.empty()) return;
  ++stats.drawCalls;
  if (!gl) return;
  Upload(shadowVao, shadowVbo, shadowIbo, shadowVertices, shadowIndices);
  DrawRange(shadowVao, 0, shadowIndices.size());
}

// Without GL the object is ready after the white texture is made, and no GL call follows. With GL
// the context must already be current, since the version is queried and programs and buffers are
// created at once. Mesh shader variants wait until a material first needs them.
Renderer::Renderer(bool useGL) : m_impl(std::make_unique<Impl>()), m_gl(useGL) {
  Image white;
  white.width = white.height = 1;
  white.pixels = {255, 255, 255, 255};
  m_impl->white = std::make_shared<Texture>(std::move(white), false);
  if (!m_gl) return;
  ++g_glRenderers;
  // Raised before anything is uploaded, so textures uploaded from now on carry this renderer's
  // generation.
  ++g_glGeneration;
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  m_gles = version && std::string_view(version).starts_with("OpenGL ES");
  const char* header = m_gles ? kGlesHeader : kDesktopHeader;
  Impl& m = *m_impl;
  m.gl = true;
  m.header = header;
  m.shadow.Build(header, kShadowVert, kShadowFrag);
  m.particle.Build(header, kParticleVert, kParticleFrag);
  m.sprite.Build(header, kSpriteVert, kSpriteFrag);
  glGenBuffers(1, &m.instanceVbo);
  glGenBuffers(1, &m.casterVbo);
  m.MakeMergedStreams();

  glGenVertexArrays(1, &m.particleVao);
  glGenBuffers(1, &m.particleVbo);
  glBindVertexArray(m.particleVao);
  glBindBuffer(GL_ARRAY_BUFFER, m.particleVbo);
  // Both attributes advance once per instance. The quad's corners come from the vertex number in
  // the shader, so no per-vertex attribute exists.
  for (GLuint i = 0; i < 2; ++i) {
    glEnableVertexAttribArray(i);
    glVertexAttribPointer(i, 4, GL_FLOAT, GL_FALSE, sizeof(ParticleInstance),
                          reinterpret_cast<const void*>(i * sizeof(glm::vec4)));
    glVertexAttribDivisor(i, 1);
  }

  glGenVertexArrays(1, &m.spriteVao);
  glGenBuffers(1, &m.spriteVbo);
  glGenBuffers(1, &m.spriteIbo);
  glBindVertexArray(m.spriteVao);
  glBindBuffer(GL_ARRAY_BUFFER, m.spriteVbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.spriteIbo);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex2D),
                        reinterpret_cast<const void*>(offsetof(Vertex2D, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex2D),
                        reinterpret_cast<const void*>(offsetof(Vertex2D, uv)));
  glEnableVertexAttribArray(2);
  // The colour is packed into four bytes; the normalise flag makes the shader see 0 to 255 as 0 to
  // 1.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex2D),
                        reinterpret_cast<const void*>(offsetof(Vertex2D, color)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, sizeof(Vertex2D),
                        reinterpret_cast<const void*>(offsetof(Vertex2D, mode)));
  glBindVertexArray(0);
  m.ResizeShadowMap(m_quality.shadowMapSize);
}

// The context must still be current here. The GL objects go first and the count of live renderers
// last.
Renderer::~Renderer() {
  if (!m_gl) return;
  Impl& m = *m_impl;
  for (GLuint p : {m.shadow.id, m.particle.id, m.sprite.id}) glDeleteProgram(p);
  for (auto& [variant, p] : m.meshVariants) glDeleteProgram(p.id);
  for (GLuint b : {m.instanceVbo, m.casterVbo, m.particleVbo, m.spriteVbo, m.spriteIbo, m.mergedVbo,
                   m.mergedIbo, m.shadowVbo, m.shadowIbo})
    glDeleteBuffers(1, &b);
  for (GLuint a : {m.particleVao, m.spriteVao, m.mergedVao, m.shadowVao}) glDeleteVertexArrays(1, &a);
  m.ResizeShadowMap(0);
  m.FreeTarget();
  // The white texture is destroyed with m_impl, after this body has lowered the count, when its
  // own destructor may no longer be allowed to delete the name. It is therefore deleted here, and
  // zeroing the name prevents a second deletion.
  if (m.white->glName) glDeleteTextures(1, &m.white->glName);
  m.white->glName = 0;
  --g_glRenderers;
}

// Brings each number into the range the passes can handle, so a render scale of 0.1 becomes 0.25.
// With GL the shadow map is resized at once, which needs the context to be current.
void Renderer::SetQuality(const RenderQuality& quality) {
  m_quality = quality;
  m_quality.renderScale = std::clamp(quality.renderScale, 0.25f, 1.0f);
  m_quality.shadowMapSize = std::clamp(quality.shadowMapSize, 0, 4096);
  m_quality.msaa = std::clamp(quality.msaa, 0, 8);
  m_quality.particleShare = std::clamp(quality.particleShare, 0.0f, 1.0f);
  // Forgets the last frame, so the next EndFrame draws even if the scene is unchanged.
  m_lastFrameHash = 0;
  if (m_gl) m_impl->ResizeShadowMap(m_quality.shadowMapSize);
}

// Copies the data into GL buffers and keeps the bounds for sorting and shadow rects. The optional
// proxy becomes a mesh of its own; it is created without a proxy, so the recursion ends after one
// level. Without GL everything but the buffers is filled in, which is what headless counting
// needs.
std::shared_ptr<Mesh> Renderer::CreateMesh(const MeshData& data, const MeshData* shadowProxy) {
  static uint64_t serial = 0;
  auto mesh = std::make_shared<Mesh>();
  // The counter is shared by all renderers and never goes back, so no two meshes have the same
  // serial and hashes can tell them apart even when one takes over another's address.
  mesh->m_serial = ++serial;
  if (shadowProxy) mesh->m_shadowProxy = CreateMesh(*shadowProxy);
  mesh->m_min = data.BoundsMin();
  mesh->m_max = data.BoundsMax();
  mesh->m_indexCount = static_cast<uint32_t>(data.indices.size());
  // A larger mesh leaves m_data empty. The limit bounds both the memory kept and the number of
  // vertices the CPU places per instance.
  if (data.vertices.size() <= kMergeableVertices) mesh->m_data = data;
  if (!m_gl) return mesh;
  glGenVertexArrays(1, &mesh->m_vao);
  glGenBuffers(1, &mesh->m_vbo);
  glGenBuffers(1, &mesh->m_ibo);
  glBindVertexArray(mesh->m_vao);
  glBindBuffer(GL_ARRAY_BUFFER, mesh->m_vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(Vertex)),
               data.vertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->m_ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.indices.size() * sizeof(uint32_t)),
               data.indices.data(), GL_STATIC_DRAW);
  // Only position, normal and uv are fixed here. The instance attributes at 3 to 7 are set at draw
  // time, as their offset changes with the bucket.
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<const void*>(offsetof(Vertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<const void*>(offsetof(Vertex, normal)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<const void*>(offsetof(Vertex, uv)));
  glBindVertexArray(0);
  return mesh;
}

// Drops the last frame's submissions but keeps the caches, which EndFrame compares with the new
// frame. A size of at least 1 keeps a minimised window from causing a division by zero in the
// aspect ratio and the sprite shader.
void Renderer::BeginFrame(int width, int height) {
  m_width = std::max(1, width);
  m_height = std::max(1, height);
  for (auto& b : m_impl->buckets) b.instances.clear();
  m_impl->buckets.clear();
  m_impl->bucketIndex.clear();
  m_impl->particles.clear();
  m_impl->cameras.clear();
  m_canvas.Begin(m_width, m_height);
  m_stats = {};
}

// Cameras may be added in any order: Plan sorts them by depth, and those of equal depth keep the
// order in which they were added.
void Renderer::AddCamera(const CameraView& camera) {
  m_impl->cameras.push_back(camera);
}

// Adds an instance to the bucket of this mesh, material and layer, opening one on first use. The
// key is made of addresses, so two materials with equal values give two draws, and a material
// changed between this call and EndFrame affects the instances already added.
void Renderer::Draw(const Mesh& mesh, const Material& material, const glm::mat4& model, glm::vec4 tint,
                    uint32_t layer) {
  auto key = std::make_tuple(&mesh, &material, layer);
  auto it = m_impl->bucketIndex.find(key);
  size_t index;
  if (it == m_impl->bucketIndex.end()) {
    index = m_impl->buckets.size();
    m_impl->buckets.push_back({&mesh, &material, layer, {}, 0});
    m_impl->bucketIndex.emplace(key, index);
  } else {
    index = it->second;
  }
  m_impl->buckets[index].instances.push_back({model, tint});
}

void Renderer::DrawInstanced(const Mesh& mesh, const Material& material, std::span<const glm::mat4> models,
                             uint32_t layer) {
  for (const glm::mat4& m : models) Draw(mesh, material, m, glm::vec4(1.0f), layer);
}

void Renderer::DrawParticles(const ParticleEmitter& emitter, uint32_t layer) {
  if (emitter.AliveCount() == 0) return;
  Impl::ParticleBatch batch{layer, {}};
  batch.items.reserve(emitter.AliveCount());
  // A lower tier draws an even share of them, spread over the whole burst.
  const float share = m_quality.particleShare;
  // Saves up the share per particle and draws one whenever it reaches 1. A share of 0.5 gives 0.5,
  // then 1.0, so every second particle is drawn; a share of 0 draws none. The small tolerance
  // accepts a sum that rounding has left just below 1.
  float debt = 0;
  for (const Particle& p : emitter.Particles()) {
    debt += share;
    if (debt < 1.0f - 1e-4f) continue;
    debt -= 1.0f;
    batch.items.push_back({glm::vec4(p.position, emitter.SizeOf(p)), emitter.ColorOf(p)});
  }
  if (!batch.items.empty()) m_impl->particles.push_back(std::move(batch));
}

// What a frame draws, worked out before any pass.
struct Renderer::Impl::FramePlan {
  std::vector<size_t> order;  // buckets, nearest first and backdrops last
  glm::mat4 lightViewProj{1.0f};
  glm::vec3 toLight{0.0f};
  bool shadows = false, redrawShadow = false;
  uint64_t shadowHash = 0;  // of what the shadow map would hold
};

// Times the passes while profiling, finishing each before the next.
struct Renderer::Impl::PassClock {
  bool on;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  void Mark(double& slot) {
    if (!on) return;
    // GL queues its work, so without waiting here the time would be that of issuing commands and
    // would fall to a later pass.
    glFinish();
    auto now = std::chrono::steady_clock::now();
    slot += std::chrono::duration<double, std::milli>(now - last).count();
    last = now;
  }
};

// Sorts the cameras and the instances, orders the buckets, assigns buffer positions and derives
// the light's matrix. It must run before HashFrame and the passes, because they read the instances
// in the order it leaves.
Renderer::Impl::FramePlan Renderer::Impl::Plan(Renderer& r) {
  FramePlan plan;
  std::stable_sort(cameras.begin(), cameras.end(),
                   [](const CameraView& a, const CameraView& b) { return a.depth < b.depth; });

  // Nearest first, as the camera that covers the most of the screen sees it.
  const CameraView* main = nullptr;
  // The strict comparison keeps the first camera on a tie, which after the sort is the one with
  // the lowest depth.
  for (const CameraView& c : cameras)
    if (!main || c.viewport.z * c.viewport.w > main->viewport.z * main->viewport.w) main = &c;
  if (main) {
    const glm::vec3 eye = main->position, forward = main->rotation * glm::vec3(0, 0, -1);
    // Distance along the view direction to the instance's origin, which is the fourth column of
    // its matrix. Drawing near things first lets the depth test reject hidden pixels before they
    // are shaded.
    auto depthOf = [&](const Instance& i) { return glm::dot(glm::vec3(i.model[3]) - eye, forward); };
    for (auto& b : buckets) {
      std::sort(b.instances.begin(), b.instances.end(),
                [&](const Instance& x, const Instance& y) { return depthOf(x) < depthOf(y); });
      b.nearest = b.instances.empty() ? 0.0f : depthOf(b.instances.front());
    }
  }
  plan.order.resize(buckets.size());
  for (size_t i = 0; i < plan.order.size(); ++i) plan.order[i] = i;
  std::stable_sort(plan.order.begin(), plan.order.end(), [&](size_t x, size_t y) {
    const auto &a = buckets[x], &b = buckets[y];
    bool backA = IsBackdrop(*a.mesh, a.instances.size()), backB = IsBackdrop(*b.mesh, b.instances.size());
    // When just one of the two is a backdrop, the other goes first whatever their distances.
    if (backA != backB) return backB;
    return a.nearest < b.nearest;
  });

  size_t totalInstances = 0;
  // Must follow the sorting of the instances. The offsets are running sums in bucket order, the
  // order in which UploadInstances fills the buffer.
  for (auto& b : buckets) {
    b.firstInstance = totalInstances;
    totalInstances += b.instances.size();
  }
  r.m_stats.instances = static_cast<int>(totalInstances);
  r.m_stats.spriteVertices = static_cast<int>(r.m_canvas.Vertices().size());

  // Light space: an orthographic box around the shadow region, looking along the light.
  const glm::vec3 dir = glm::normalize(r.m_light.direction);
  plan.toLight = -dir;
  // The eye stands three extents from the centre and the far plane lies at six, so the box reaches
  // equally far on both sides of the centre. With an extent of 5 the eye is 15 away and depth runs
  // from 0.1 to 30.
  float e = std::max(0.5f, r.m_light.shadowExtent);
  // For a light that is nearly vertical, the y axis would be parallel to the view direction and
  // lookAt could not form a basis.
  glm::vec3 up = std::abs(dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
  glm::mat4 lightView = glm::lookAt(r.m_light.shadowCenter - dir * e * 3.0f, r.m_light.shadowCenter, up);
  plan.lightViewProj = glm::ortho(-e, e, -e, e, 0.1f, e * 6.0f) * lightView;
  plan.shadows = r.m_light.shadows && r.m_quality.shadowMapSize > 0;
  return plan;
}

// Returns the hash of the whole frame and leaves that of the shadow map's contents in the plan.
// Whatever can change a pixel has to be included: an input left out would let EndFrame keep an
// outdated picture.
uint64_t Renderer::Impl::HashFrame(Renderer& r, FramePlan& plan) const {
  // What the shadow map would hold, and the whole frame: equal to the last ones, nothing needs drawing.
  FrameHash casters, frameHash;
  casters.Value(plan.lightViewProj);
  casters.Word(static_cast<uint64_t>(r.m_quality.shadowMapSize));
  // Tints and colours are left out of the caster hash, so a caster that only changes colour causes
  // a new frame but not a new shadow map.
  for (const auto& b : buckets) {
    if (!b.material->castShadows) continue;
    casters.Word(b.mesh->m_serial);
    for (const Instance& i : b.instances) casters.Value(i.model);
  }
  frameHash.Word(casters.h);
  frameHash.Word(static_cast<uint64_t>(r.m_width) << 32 | static_cast<uint32_t>(r.m_height));
  frameHash.Value(r.m_quality.renderScale);
  frameHash.Word(static_cast<uint64_t>(r.m_quality.msaa) << 1 | r.m_quality.softShadows);
  frameHash.Value(r.m_light.color);
  frameHash.Value(r.m_light.intensity);
  frameHash.Word(plan.shadows);
  frameHash.Value(r.m_ambient);
  for (const CameraView& c : cameras) {
    frameHash.Value(c.View());
    // A fixed aspect ratio is enough here, because the window size and the viewport that determine
    // the real one are hashed as well.
    frameHash.Value(c.ProjectionMatrix(1.0f));
    frameHash.Value(c.viewport);
    frameHash.Value(c.background);
    // The mask is shifted by two bits to make room for the two clear flags, so no combination
    // hides another.
    frameHash.Word(static_cast<uint64_t>(c.cullingMask) << 2 | c.clearColor << 1 | c.clearDepth);
  }
  for (const auto& b : buckets) {
    frameHash.Word(b.mesh->m_serial << 32 ^ b.layer);
    HashMaterial(frameHash, *b.material);
    frameHash.Bytes(b.instances.data(), b.instances.size() * sizeof(Instance));
  }
  for (const auto& p : particles) {
    frameHash.Word(p.layer);
    frameHash.Bytes(p.items.data(), p.items.size() * sizeof(ParticleInstance));
  }
  frameHash.Bytes(r.m_canvas.Vertices().data(), r.m_canvas.Vertices().size() * sizeof(Vertex2D));
  frameHash.Bytes(r.m_canvas.Indices().data(), r.m_canvas.Indices().size() * sizeof(uint32_t));
  for (const DrawCommand2D& c : r.m_canvas.Commands()) {
    frameHash.Word(reinterpret_cast<uintptr_t>(c.texture.get()) ^
                   (c.texture ? c.texture->Version() << 48 : 0));
    frameHash.Word(static_cast<uint64_t>(c.firstIndex) << 32 | c.indexCount);
    frameHash.Word(c.clipped);
    if (c.clipped) frameHash.Value(c.clip);
  }
  plan.shadowHash = casters.h;
  return frameHash.h;
}

void Renderer::Impl::CountHeadless(Renderer& r, const FramePlan& plan) {
  // Count what a GPU frame would draw, so headless runs report the same figures.
  if (plan.redrawShadow) DrawShadowMap(r, plan);
  shadowHash = plan.shadowHash;
  // A bucket is one draw for each camera whose mask matches its layer, whether it would be merged
  // or instanced. Triangles are counted for these passes and not for the shadow pass.
  for (const auto& b : buckets) {
    for (const CameraView& c : cameras)
      if ((c.cullingMask & b.layer) && !b.instances.empty()) {
        ++r.m_stats.drawCalls;
        r.m_stats.triangles += static_cast<int>(b.mesh->IndexCount() / 3 * b.instances.size());
      }
  }
  for (const auto& p : particles)
    for (const CameraView& c : cameras)
      if (c.cullingMask & p.layer) ++r.m_stats.drawCalls;
  for (const DrawCommand2D& c : r.m_canvas.Commands())
    if (c.indexCount) ++r.m_stats.drawCalls;
}

// Gathers the instances into one buffer in the order of the offsets from Plan, then has the merged
// stream brought up to date from the same list. It has to run before the mesh pass, which reads
// the merged ranges set here.
void Renderer::Impl::UploadInstances(Renderer& r) {
  std::vector<Instance> all;
  all.reserve(static_cast<size_t>(r.m_stats.instances));
  for (const auto& b : buckets) {
    all.insert(all.end(), b.instances.begin(), b.instances.end());
    // A textured material keeps its tint as given, because the shader multiplies it with the texel
    // first and converts the product to linear.
    if (b.material->texture) continue;
    // Without a texture the colour is constant, so it is made linear here once per instance: 0.5
    // becomes about 0.22. The change is made to the copy, which leaves the bucket's own instances
    // as they were hashed.
    for (auto i = all.end() - static_cast<ptrdiff_t>(b.instances.size()); i != all.end(); ++i)
      i->tint = glm::vec4(glm::pow(glm::vec3(b.material->baseColor * i->tint), glm::vec3(2.2f)), 1.0f);
  }
  glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(all.size() * sizeof(Instance)), all.data(),
               GL_STREAM_DRAW);
  r.m_stats.verticesPlaced = MergeBuckets(all);
}

// Headless, the same choices are made and counted, and nothing is drawn.
void Renderer::Impl::DrawShadowMap(Renderer& r, const FramePlan& plan) {
  const std::vector<uint64_t> keys = CasterKeys();
  // Two versions are needed: the one in bucket order is walked along with the buckets, and the
  // sorted one allows binary search and comparison with the last map whatever order the camera
  // sort has produced.
  std::vector<uint64_t> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  auto has = [](const std::vector<uint64_t>& set, uint64_t k) {
    return std::binary_search(set.begin(), set.end(), k);
  };
  FrameHash light;
  light.Value(plan.lightViewProj);
  light.Word(static_cast<uint64_t>(r.m_quality.shadowMapSize));
  // The rest map serves while all it holds is still in place; it is drawn again, from what stayed put since
  // the last map, when something in it moved or enough has come to rest beside it.
  // A caster joins it once it has stayed put for a while: items the pusher nudges now and then would
  // otherwise join and leave it every few frames, and each leaving draws the whole map again.
  // Both key lists are sorted, so one walk pairs each caster with its count of the last map.
  std::vector<int> still(sorted.size(), 1);
  // A caster new to this place starts at 1, and each further map that finds it unmoved adds 1, so
  // it is settled in its 30th map in a row. A move changes its key, which starts the count again.
  for (size_t i = 0, j = 0; i < sorted.size(); ++i) {
    while (j < lastKeys.size() && lastKeys[j] < sorted[i]) ++j;
    if (j < lastKeys.size() && lastKeys[j] == sorted[i]) still[i] = lastStill[j] + 1;
  }
  const auto settled = [&](size_t i) { return still[i] >= kSettledMaps; };
  size_t newlyResting = 0;
  for (size_t i = 0; i < sorted.size(); ++i)
    if (settled(i) && !has(restKeys, sorted[i])) ++newlyResting;
  // The rest map can be used only while the light and map size are the same and each key it holds
  // is still among the casters. One that moved or vanished would leave a stale shadow behind.
  const bool restValid =
      restLight == light.h && std::includes(sorted.begin(), sorted.end(), restKeys.begin(), restKeys.end());
  if (gl) {
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the stored depth slightly away from the light, so that a lit surface does not shadow
    // itself through rounding.
    glPolygonOffset(2.0f, 4.0f);
    glViewport(0, 0, shadowSize, shadowSize);
    glUseProgram(shadow.id);
    glUniformMatrix4fv(shadow.U("uLightViewProj"), 1, GL_FALSE, glm::value_ptr(plan.lightViewProj));
  }
  // Only the texels the movers covered last frame or cover now are copied back from the rest map: a
  // software rasteriser pays for every texel copied.
  TexelRect copy{0, 0, shadowSize, shadowSize};
  // A rest map of 80 casters is redrawn once 11 more have settled, since 80 / 8 = 10 must be
  // exceeded. An empty one is redrawn as soon as the first settles. Until then the newly settled
  // are drawn with the movers, which costs time but gives the same shadows.
  if (!restValid || newlyResting > restKeys.size() / 8) {
    restKeys.clear();
    for (size_t i = 0; i < sorted.size(); ++i)
      if (settled(i)) restKeys.push_back(sorted[i]);
    restLight = light.h;
    if (gl) {
      glBindFramebuffer(GL_FRAMEBUFFER, restFbo);
      glClear(GL_DEPTH_BUFFER_BIT);
    }
    DrawCasters(
        keys, [&](uint64_t k) { return has(restKeys, k); }, r.m_stats);
  } else {
    // The rest map is unchanged, so the shadow map differs from it only where movers were drawn.
    // After a redraw the rect stays at the full map instead.
    copy = {};
  }
  const auto moving = [&](uint64_t k) { return !has(restKeys, k); };
  const TexelRect movers = CasterRect(keys, moving, plan.lightViewProj);
  // The movers' previous rect must be included, or their old shadows would remain in the map.
  copy = copy.Union(moversRect).Union(movers);
  moversRect = movers;
  if (gl) {
    if (!copy.Empty()) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, restFbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, shadowFbo);
      // Depth can be blitted only with GL_NEAREST, and source and target rects are the same, so
      // texels are copied one to one.
      glBlitFramebuffer(copy.x0, copy.y0, copy.x1, copy.y1, copy.x0, copy.y0, copy.x1, copy.y1,
                        GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
  }
  // Drawn over the copied depth with the depth test on, so the surface nearest the light wins
  // whether it is at rest or moving.
  DrawCasters(keys, moving, r.m_stats);
  if (gl) {
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  // Saved for the walk of the next map. The two lists belong together index by index and must be
  // replaced together.
  lastKeys = std::move(sorted);
  lastStill = std::move(still);
  shadowHash = plan.shadowHash;
}

// The camera's viewport, cleared as it asks; its view-projection.
glm::mat4 Renderer::Impl::BeginCamera(const CameraView& cam, int tw, int th) {
  // The viewport is given as fractions of the target, so it works at a reduced render scale too:
  // 0.5 on a target 768 wide starts at pixel 384.
  GLint vx = static_cast<GLint>(cam.viewport.x * static_cast<float>(tw));
  GLint vy = static_cast<GLint>(cam.viewport.y * static_cast<float>(th));
  GLsizei vw = std::max(1, static_cast<GLsizei>(cam.viewport.z * static_cast<float>(tw)));
  GLsizei vh = std::max(1, static_cast<GLsizei>(cam.viewport.w * static_cast<float>(th)));
  glViewport(vx, vy, vw, vh);
  // glClear ignores the viewport but obeys the scissor rect. Without it an overlay camera that
  // clears would wipe the whole target.
  glEnable(GL_SCISSOR_TEST);
  glScissor(vx, vy, vw, vh);
  GLbitfield clear =
      (cam.clearColor ? GL_COLOR_BUFFER_BIT : 0u) | (cam.clearDepth ? GL_DEPTH_BUFFER_BIT : 0u);
  glClearColor(cam.background.r, cam.background.g, cam.background.b, cam.background.a);
  // A depth clear does nothing while depth writes are off.
  glDepthMask(GL_TRUE);
  if (clear) glClear(clear);
  glDisable(GL_SCISSOR_TEST);
  return cam.ProjectionMatrix(static_cast<float>(vw) / static_cast<float>(vh)) * cam.View();
}

void Renderer::Impl::DrawLitMeshes(Renderer& r, const CameraView& cam, const glm::mat4& viewProj,
                                   const FramePlan& plan) {
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glDisable(GL_BLEND);
  // A new pass number makes the uniforms held by every variant count as outdated, so each program
  // is given this camera's values when it is next used.
  ++cameraPass;
  const glm::vec3 lightColor = r.m_light.color * r.m_light.intensity;
  // A variant's program takes this camera's uniforms the first time it is used in the pass.
  auto use = [&](unsigned variant) -> Program& {
    Program& p = MeshProgram(variant);
    glUseProgram(p.id);
    if (p.camera == cameraPass) return p;
    p.camera = cameraPass;
    glUniformMatrix4fv(p.U("uViewProj"), 1, GL_FALSE, glm::value_ptr(viewProj));
    glUniformMatrix4fv(p.U("uLightViewProj"), 1, GL_FALSE, glm::value_ptr(plan.lightViewProj));
    glUniform3fv(p.U("uToLight"), 1, glm::value_ptr(plan.toLight));
    glUniform3fv(p.U("uLightColor"), 1, glm::value_ptr(lightColor));
    glUniform3fv(p.U("uSky"), 1, glm::value_ptr(r.m_ambient.sky));
    glUniform3fv(p.U("uGround"), 1, glm::value_ptr(r.m_ambient.ground));
    glUniform1f(p.U("uAmbient"), r.m_ambient.intensity);
    glUniform1f(p.U("uReflect"), r.m_ambient.reflections);
    glUniform3fv(p.U("uEye"), 1, glm::value_ptr(cam.position));
    // The width of one shadow texel in uv, from which the soft filter takes its spacing. The lower
    // bound avoids dividing by zero when there is no map.
    glUniform1f(p.U("uShadowTexel"), 1.0f / static_cast<float>(std::max(1, shadowSize)));
    glUniform1i(p.U("uTex"), 0);
    glUniform1i(p.U("uShadowMap"), 1);
    return p;
  };
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, plan.shadows ? shadowTex : 0);
  // Back to unit 0, because TextureName and the material textures below bind to the active unit;
  // otherwise they would replace the shadow map.
  glActiveTexture(GL_TEXTURE0);
  const Material* bound = nullptr;
  for (size_t index : plan.order) {
    const auto& b = buckets[index];
    if (!(cam.cullingMask & b.layer) || b.instances.empty()) continue;
    // Neighbouring buckets with the same material skip the program switch and the uniforms. The
    // check uses the address, which is enough as materials do not change during the pass.
    if (b.material != bound) {
      const Material& mat = *b.material;
      Program& p = use(VariantOf(mat, plan.shadows, r.m_quality.softShadows));
      glUniform4fv(p.U("uBase"), 1, glm::value_ptr(mat.baseColor));
      glUniform1f(p.U("uMetallic"), mat.metallic);
      glUniform1f(p.U("uRoughness"), mat.roughness);
      glUniform3fv(p.U("uEmissive"), 1, glm::value_ptr(mat.emissive));
      glUniform4fv(p.U("uUvRect"), 1, glm::value_ptr(mat.uvRect));
      glUniform1f(p.U("uRelief"), mat.relief);
      // An untextured material still gets the white texel, so the unit never keeps the texture of
      // the previous material.
      glBindTexture(GL_TEXTURE_2D, TextureName(mat.texture ? *mat.texture : *white));
      bound = b.material;
    }
    // A merged bucket is a plain range of the world-space stream; the others use the mesh's own
    // buffers and the instance buffer.
    if (b.mergedCount) {
      Impl::DrawRange(mergedVao, b.mergedFirst, b.mergedCount);
    } else {
      glBindVertexArray(b.mesh->m_vao);
      BindInstances(b);
      glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(b.mesh->IndexCount()), GL_UNSIGNED_INT,
                              nullptr, static_cast<GLsizei>(b.instances.size()));
    }
    ++r.m_stats.drawCalls;
    r.m_stats.triangles += static_cast<int>(b.mesh->IndexCount() / 3 * b.instances.size());
  }
}

void Renderer::Impl::DrawParticleSprites(const CameraView& cam, const glm::mat4& viewProj,
                                         RenderStats& stats) {
  if (particles.empty()) return;
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Light is simply added, and a sum does not depend on order, so particles need no sorting.
  glBlendFunc(GL_ONE, GL_ONE);
  // Particles are still tested against the meshes' depth and can be hidden by them, but write
  // none, so they do not cut holes in one another.
  glDepthMask(GL_FALSE);
  glUseProgram(particle.id);
  glUniformMatrix4fv(particle.U("uViewProj"), 1, GL_FALSE, glm::value_ptr(viewProj));
  glm::vec3 right = cam.rotation * glm::vec3(1, 0, 0), camUp = cam.rotation * glm::vec3(0, 1, 0);
  glUniform3fv(particle.U("uRight"), 1, glm::value_ptr(right));
  glUniform3fv(particle.U("uUp"), 1, glm::value_ptr(camUp));
  glBindVertexArray(particleVao);
  glBindBuffer(GL_ARRAY_BUFFER, particleVbo);
  for (const auto& p : particles) {
    if (!(cam.cullingMask & p.layer)) continue;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(p.items.size() * sizeof(ParticleInstance)),
                 p.items.data(), GL_STREAM_DRAW);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(p.items.size()));
    ++stats.drawCalls;
  }
  // Restored for the passes that follow: with depth writes off, neither meshes nor clears would
  // reach the depth buffer.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

// Resolves the samples of the off-screen target and scales the picture onto the window.
void Renderer::Impl::ShowTarget(int tw, int th, int width, int height, bool scaled) {
  GLuint source = sceneFbo;
  if (resolveFbo) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo);
    // Resolving requires equal rects on both sides, so this step cannot scale as well; the blit to
    // the window below does that.
    glBlitFramebuffer(0, 0, tw, th, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    source = resolveFbo;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // Linear filtering smooths a picture that is being enlarged. At equal size nearest copies the
  // pixels, or resolves them when the source is still multisampled.
  glBlitFramebuffer(0, 0, tw, th, 0, 0, width, height, GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The 2D batch over everything, at the window's full size.
void Renderer::Impl::DrawCanvas(Renderer& r) {
  const auto& cmds = r.m_canvas.Commands();
  if (cmds.empty()) return;
  glViewport(0, 0, r.m_width, r.m_height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Colours use ordinary alpha blending. Alpha has factors of its own so that it accumulates as
  // coverage: half over half gives 0.5 + 0.5 * 0.5 = 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(sprite.id);
  glUniform2f(sprite.U("uScreen"), static_cast<float>(r.m_width), static_cast<float>(r.m_height));
  glUniform1i(sprite.U("uTex"), 0);
  glBindVertexArray(spriteVao);
  glBindBuffer(GL_ARRAY_BUFFER, spriteVbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(r.m_canvas.Vertices().size() * sizeof(Vertex2D)),
               r.m_canvas.Vertices().data(), GL_STREAM_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, spriteIbo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER,
               static_cast<GLsizeiptr>(r.m_canvas.Indices().size() * sizeof(uint32_t)),
               r.m_canvas.Indices().data(), GL_STREAM_DRAW);
  glActiveTexture(GL_TEXTURE0);
  for (const DrawCommand2D& c : cmds) {
    if (c.indexCount == 0) continue;
    if (c.clipped) {
      glEnable(GL_SCISSOR_TEST);
      // Clips count y from the top while the scissor counts from the bottom. In a window 600 high,
      // a clip at y 10 with height 35 starts at 600 - 10 - 35 = 555.
      glScissor(static_cast<GLint>(c.clip.x),
                static_cast<GLint>(static_cast<float>(r.m_height) - c.clip.y - c.clip.h),
                static_cast<GLsizei>(c.clip.w), static_cast<GLsizei>(c.clip.h));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    // A command made only of solid rects has no texture. The white one is bound for it, since the
    // shader samples in every mode.
    glBindTexture(GL_TEXTURE_2D, TextureName(c.texture ? *c.texture : *white));
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(c.indexCount), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(static_cast<uintptr_t>(c.firstIndex) * sizeof(uint32_t)));
    ++r.m_stats.drawCalls;
  }
  // A scissor left on by the last command would also limit the clears and blits of the next frame.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
}

// Plans and hashes the frame, then runs the passes in a fixed order: uploads, shadow map, cameras,
// scaling to the window, canvas. Returns false when the frame equals the last one drawn, in which
// case nothing is uploaded or drawn. The planning and hashing always run, as the comparison
// depends on them.
bool Renderer::EndFrame() {
  Impl& m = *m_impl;
  Impl::FramePlan plan = m.Plan(*this);
  const uint64_t frame = m.HashFrame(*this, plan);
  if (frame == m_lastFrameHash) {
    m_stats.redrawn = m_stats.shadowRedrawn = false;
    return false;
  }
  m_lastFrameHash = frame;
  // The shadow map has its own hash, so a frame in which only the canvas or a colour changed keeps
  // the map it has.
  plan.redrawShadow = plan.shadows && !m.buckets.empty() && plan.shadowHash != m.shadowHash;
  m_stats.shadowRedrawn = plan.redrawShadow;
  if (!m_gl) {
    m.CountHeadless(*this, plan);
    return true;
  }

  // The clock starts before the upload, so the time for instances and merged vertices is counted
  // with the shadow pass.
  Impl::PassClock clock{m_profiling};
  m.UploadInstances(*this);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  if (plan.redrawShadow) m.DrawShadowMap(*this, plan);
  clock.Mark(m_stats.passMs.shadow);

  // Rounded to the nearest pixel: a width of 1281 at a scale of 0.6 gives 769. The lower bound
  // keeps a tiny window from asking for an empty target.
  const int sw =
      std::max(1, static_cast<int>(std::lround(static_cast<float>(m_width) * m_quality.renderScale)));
  const int sh =
      std::max(1, static_cast<int>(std::lround(static_cast<float>(m_height) * m_quality.renderScale)));
  const bool scaled = sw != m_width || sh != m_height;
  // One sample per pixel is the same as no multisampling, so 0 and 1 are treated alike.
  const int samples = m_quality.msaa > 1 ? m_quality.msaa : 0;
  const bool offscreen = m.PrepareTarget(sw, sh, samples, scaled, scaled || m_gles);
  // If no target could be prepared, the cameras draw at the window's size, whatever the render
  // scale asks for.
  const int tw = offscreen ? sw : m_width, th = offscreen ? sh : m_height;
  m_stats.sceneWidth = tw;
  m_stats.sceneHeight = th;
  if (offscreen) {
    glBindFramebuffer(GL_FRAMEBUFFER, m.sceneFbo);
    glViewport(0, 0, tw, th);
    glClearColor(0, 0, 0, 1);
    // Cameras may cover only part of the target or not clear at all, so the whole of it starts out
    // black and at full depth.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // With no camera nothing else would clear the picture, and the canvas would be blended over an
  // old one.
  if (m.cameras.empty()) {
    glViewport(0, 0, tw, th);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  for (const CameraView& cam : m.cameras) {
    const glm::mat4 viewProj = m.BeginCamera(cam, tw, th);
    m.DrawLitMeshes(*this, cam, viewProj, plan);
    clock.Mark(m_stats.passMs.table);
    m.DrawParticleSprites(cam, viewProj, m_stats);
    clock.Mark(m_stats.passMs.particles);
  }
  if (offscreen) {
    m.ShowTarget(tw, th, m_width, m_height, scaled);
    // Resolving and scaling are added to the same slot as the mesh pass.
    clock.Mark(m_stats.passMs.table);
  }
  // Comes after the scaling, straight to the window, so text and sprites stay sharp at a reduced
  // render scale.
  m.DrawCanvas(*this);
  glBindVertexArray(0);
  clock.Mark(m_stats.passMs.canvas);
  return true;
}

// Blocks until the GPU has completed the work issued so far; headless it does nothing.
void Renderer::Finish() const {
  if (m_gl) glFinish();
}

// Reads the window's pixels back at the size given to BeginFrame. Headless the image is returned
// empty, which callers can test for.
Image Renderer::ReadPixels() const {
  Image img;
  if (!m_gl) return img;
  img.width = m_width;
  img.height = m_height;
  img.channels = 4;
  img.pixels.resize(static_cast<size_t>(m_width) * m_height * 4);
  std::vector<uint8_t> raw(img.pixels.size());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  size_t row = static_cast<size_t>(m_width) * 4;
  // GL delivers the bottom row first and images start at the top, so output row 0 is copied from
  // the last row read.
  for (int y = 0; y < m_height; ++y)
    std::copy_n(raw.begin() + static_cast<ptrdiff_t>(row * static_cast<size_t>(m_height - 1 - y)), row,
                img.pixels.begin() + static_cast<ptrdiff_t>(row * static_cast<size_t>(y)));
  for (size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;  // the frame is opaque
  return img;
}

}  // namespace engine
