#include "engine/physics/DiscContacts.h"

#include <algorithm>
#include <cmath>

namespace engine::disc {
namespace {

// Two discs count as parallel within this: their facing caps overlap as circles to a fraction of a
// millimetre.
constexpr float kParallelCos = 0.985f;  // about 10 degrees
constexpr float kTiny = 1e-6f;
// A disc counts as standing on its rim against a face within this: its axis within about 10 degrees of
// the face's plane.
constexpr float kEdgeOnCos = 0.17f;

// A unit vector across `axis` along `towards` when it has a part across, else a fixed one, so that a flat
// disc gets the same points from step to step.
glm::vec3 Across(const glm::vec3& axis, const glm::vec3& towards) {
  glm::vec3 u = towards - glm::dot(towards, axis) * axis;
  if (glm::dot(u, u) > 1e-8f) return glm::normalize(u);
  glm::vec3 ref = std::abs(axis.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 0, 1);
  return glm::normalize(ref - glm::dot(ref, axis) * axis);
}

// Points of disc `a` that can be deepest along -n: the rim of the facing cap at the deepest angle, a quarter
// either side and opposite, and the other cap's deepest rim point (a disc on its edge touches along a line).
int Candidates(const Disc& a, const glm::vec3& n, std::array<glm::vec3, 5>& out) {
  const float s = glm::dot(a.axis, n) >= 0 ? 1.0f : -1.0f;
  const glm::vec3 u = Across(a.axis, n);  // the rim point along -u is deepest
  const glm::vec3 w = glm::cross(a.axis, u);
  const glm::vec3 cap = a.center - s * a.halfHeight * a.axis;
  out[0] = cap - a.radius * u;
  out[1] = cap + a.radius * w;
  out[2] = cap - a.radius * w;
  out[3] = cap + a.radius * u;
  out[4] = a.center + s * a.halfHeight * a.axis - a.radius * u;
  return 5;
}

// The radial offset of x from the disc's axis.
float OffAxis(const Disc& d, const glm::vec3& x) {
  const glm::vec3 r = x - d.center;
  return glm::length(r - glm::dot(r, d.axis) * d.axis);
}

}  // namespace

void Manifold::Add(const Contact& c) {
  if (count < static_cast<int>(points.size())) {
    points[static_cast<std::size_t>(count++)] = c;
    return;
  }
  auto shallowest = std::max_element(points.begin(), points.end(), [](const Contact& x, const Contact& y) {
    return x.distance < y.distance;
  });
  if (c.distance < shallowest->distance) *shallowest = c;
}

float Manifold::Deepest() const {
  float d = 1e30f;
  for (int i = 0; i < count; ++i) d = std::min(d, points[static_cast<std::size_t>(i)].distance);
  return d;
}

Outcome DiscPlane(const Disc& a, const glm::vec3& normal, const glm::vec3& point, float reach,
                  Manifold& out) {
  out.count = 0;
  std::array<glm::vec3, 5> x;
  const int n = Candidates(a, normal, x);
  for (int i = 0; i < n; ++i) {
    const float d = glm::dot(x[static_cast<std::size_t>(i)] - point, normal);
    if (d < reach) out.Add({x[static_cast<std::size_t>(i)] - d * normal, normal, d});
  }
  return out.count > 0 ? Outcome::Contacts : Outcome::Separated;
}

namespace {

// A disc standing on its rim against a box face (its axis within kEdgeOnCos of the face's plane), as a coin
// lying on the table against the pusher's front: the touch is the line of its round side nearest the face.
// Each point off the face slides along that line, which runs up the disc's axis, until it is on the face;
// General when the line misses the face.
Outcome AlongSide(const Disc& a, const Box& b, int faceAxis, const glm::vec3& n, float reach, Manifold& out) {
  const float slope = glm::dot(a.axis, n);
  const glm::vec3 along = a.axis - slope * n;  // the line's direction, seen on the face
  Manifold moved;
  for (int i = 0; i < out.count; ++i) {
    const Contact& c = out.points[static_cast<std::size_t>(i)];
    const glm::vec3 onA = c.pointOnB + c.normalOnB * c.distance;
    const float up = glm::dot(onA - a.center, a.axis);
    // The line runs between the caps; the face bounds it across each of its other two axes.
    float lo = -a.halfHeight - up, hi = a.halfHeight - up;
    for (int k = 0; k < 3; ++k) {
      if (k == faceAxis) continue;
      const float x = glm::dot(c.pointOnB - b.center, b.basis[k]), e = glm::dot(along, b.basis[k]);
      if (std::abs(e) < kTiny) {
        if (std::abs(x) > b.half[k]) lo = 1.0f, hi = -1.0f;
        continue;
      }
      const float t0 = (-b.half[k] - x) / e, t1 = (b.half[k] - x) / e;
      lo = std::max(lo, std::min(t0, t1));
      hi = std::min(hi, std::max(t0, t1));
    }
    if (hi < lo) {
      out.count = 0;
      return Outcome::General;
    }
    const float t = std::clamp(0.0f, lo, hi);
    const float d = c.distance + t * slope;
    if (d < reach) moved.Add({c.pointOnB + t * along, n, d});
  }
  out = moved;
  return out.count > 0 ? Outcome::Contacts : Outcome::Separated;
}

}  // namespace

Outcome DiscBox(const Disc& a, const Box& b, float reach, Manifold& out) {
  out.count = 0;
  // The box face the disc is least deep behind; a face with the disc wholly outside separates them.
  int bestAxis = 0;
  float bestSign = 1, best = -1e30f;
  for (int k = 0; k < 3; ++k) {
    for (float sign : {1.0f, -1.0f}) {
      const glm::vec3 n = sign * b.basis[k];
      const float radial =
          a.radius * std::sqrt(std::max(0.0f, 1.0f - glm::dot(n, a.axis) * glm::dot(n, a.axis)));
      const float lowest = glm::dot(a.center, n) - std::abs(glm::dot(n, a.axis)) * a.halfHeight - radial;
      const float sep = lowest - glm::dot(b.center, n) - b.half[k];
      if (sep > best) {
        best = sep;
        bestAxis = k;
        bestSign = sign;
      }
    }
  }
  if (best >= reach) return Outcome::Separated;
  const glm::vec3 n = bestSign * b.basis[bestAxis];
  DiscPlane(a, n, b.center + n * b.half[bestAxis], reach, out);
  // Exact while every touching point lies on the face itself.
  auto outside = [&](const glm::vec3& p) {
    const glm::vec3 r = p - b.center;
    for (int k = 0; k < 3; ++k)
      if (k != bestAxis && std::abs(glm::dot(r, b.basis[k])) > b.half[k]) return true;
    return false;
  };
  bool offFace = false;
  for (int i = 0; i < out.count; ++i)
    offFace = offFace || outside(out.points[static_cast<std::size_t>(i)].pointOnB);
  if (!offFace) return out.count > 0 ? Outcome::Contacts : Outcome::Separated;
  // A disc lying flat on the face with its centre over it and its rim over an edge, as a coin hanging over
  // the front of the table: the touch is the part of its cap over the face, so each point off the face
  // moves in towards the cap's centre until it is on the face. Anything else at an edge is left to the
  // general routine.
  const float cosine = glm::dot(a.axis, n);
  if (std::abs(cosine) <= kEdgeOnCos) return AlongSide(a, b, bestAxis, n, reach, out);
  const glm::vec3 cap = a.center - (cosine >= 0 ? 1.0f : -1.0f) * a.halfHeight * a.axis;
  const glm::vec3 face = b.center + n * b.half[bestAxis];
  const glm::vec3 middle = cap - glm::dot(cap - face, n) * n;
  if (std::abs(cosine) < kParallelCos || outside(middle)) {
    out.count = 0;
    return Outcome::General;
  }
  Manifold inside;
  for (int i = 0; i < out.count; ++i) {
    glm::vec3 p = out.points[static_cast<std::size_t>(i)].pointOnB;
    float t = 1.0f;
    for (int k = 0; k < 3; ++k) {
      if (k == bestAxis) continue;
      const float from = glm::dot(middle - b.center, b.basis[k]), to = glm::dot(p - b.center, b.basis[k]);
      if (std::abs(to) > b.half[k]) t = std::min(t, ((to > 0 ? b.half[k] : -b.half[k]) - from) / (to - from));
    }
    p = middle + t * (p - middle);
    // Along n from the face to the cap's plane.
    const float d = glm::dot(cap - p, a.axis) / cosine;
    if (d < reach) inside.Add({p, n, d});
  }
  out = inside;
  return out.count > 0 ? Outcome::Contacts : Outcome::Separated;
}

namespace {

// Disc `o` on the facing cap of disc `f`, as contacts with f's face as B. Flat on it, the points span the
// overlap of the two caps; tilted, they are o's deepest rim points. General when a point misses the face.
Outcome OnFace(const Disc& f, const Disc& o, float reach, Manifold& out) {
  out.count = 0;
  const float s = glm::dot(o.center - f.center, f.axis) >= 0 ? 1.0f : -1.0f;
  const glm::vec3 n = s * f.axis;
  const glm::vec3 face = f.center + n * f.halfHeight;
  const float cosine = glm::dot(o.axis, n);
  if (std::abs(cosine) >= kParallelCos) {
    // The other's facing cap, projected on this face, overlaps it in a lens (or one circle holds the other).
    const float so = cosine >= 0 ? 1.0f : -1.0f;
    const glm::vec3 capO = o.center - so * o.halfHeight * o.axis;
    const glm::vec3 offset = (capO - face) - glm::dot(capO - face, n) * n;
    const float rho = glm::length(offset);
    if (rho >= f.radius + o.radius) return Outcome::General;
    const glm::vec3 l = Across(n, offset);
    const glm::vec3 w = glm::cross(n, l);
    std::array<glm::vec3, 4> x;
    const float small = std::min(f.radius, o.radius);
    if (rho + small <= std::max(f.radius, o.radius)) {
      const glm::vec3 c = f.radius <= o.radius ? face : face + offset;
      x = {c + small * l, c - small * l, c + small * w, c - small * w};
    } else {
      const float x0 = (rho * rho + f.radius * f.radius - o.radius * o.radius) / (2 * rho);
      const float y0 = std::sqrt(std::max(0.0f, f.radius * f.radius - x0 * x0));
      x = {face + (rho - o.radius) * l, face + f.radius * l, face + x0 * l + y0 * w, face + x0 * l - y0 * w};
    }
    for (const glm::vec3& p : x) {
      // Along n from the face to the other's cap plane.
      const float d = glm::dot(capO - p, o.axis) / glm::dot(n, o.axis);
      if (d < reach) out.Add({p, n, d});
    }
    return out.count > 0 ? Outcome::Contacts : Outcome::Separated;
  }
  DiscPlane(o, n, face, reach, out);
  for (int i = 0; i < out.count; ++i)
    if (OffAxis(f, out.points[static_cast<std::size_t>(i)].pointOnB) > f.radius) {
      out.count = 0;
      return Outcome::General;
    }
  return out.count > 0 ? Outcome::Contacts : Outcome::Separated;
}

// Separation of disc o behind the facing cap of disc f.
float FaceSeparation(const Disc& f, const Disc& o) {
  const float s = glm::dot(o.center - f.center, f.axis) >= 0 ? 1.0f : -1.0f;
  const glm::vec3 n = s * f.axis;
  const float c = glm::dot(n, o.axis);
  const float radial = o.radius * std::sqrt(std::max(0.0f, 1.0f - c * c));
  return glm::dot(o.center - f.center, n) - std::abs(c) * o.halfHeight - radial - f.halfHeight;
}

// Disc a against the round side of disc b, along the line from b's axis to a's nearest rim point; the
// separation is a's lowest along that line less b's radius. False when a's plane cuts b's axis inside a
// (no side touch to speak of).
bool SideAxis(const Disc& a, const Disc& b, glm::vec3& n, float& separation) {
  // The nearest point of a to b's axis line lies on the rim of a's cap on the line's side; found by
  // projecting back and forth between that rim and the line.
  glm::vec3 q = b.center + glm::dot(a.center - b.center, b.axis) * b.axis;
  glm::vec3 e(0.0f), p(0.0f);
  for (int i = 0; i < 4; ++i) {
    const float side = glm::dot(q - a.center, a.axis) >= 0 ? 1.0f : -1.0f;
    const glm::vec3 cap = a.center + side * a.halfHeight * a.axis;
    glm::vec3 r = q - cap;
    r -= glm::dot(r, a.axis) * a.axis;
    const float len = glm::length(r);
    if (len < kTiny) return false;
    e = r / len;
    p = cap + a.radius * e;
    q = b.center + glm::dot(p - b.center, b.axis) * b.axis;
  }
  const glm::vec3 radial = p - q;
  if (glm::dot(radial, e) >= 0) return false;  // the rim reaches past the axis: a spans b's axis
  const float len = glm::length(radial);
  if (len < kTiny) return false;
  n = radial / len;
  const float c = glm::dot(n, a.axis);
  const float lowest = glm::dot(a.center - b.center, n) - a.radius * std::sqrt(std::max(0.0f, 1.0f - c * c)) -
                       std::abs(c) * a.halfHeight;
  separation = lowest - b.radius;
  return true;
}

// Disc `o` against the round side of disc `s` along `n` (from SideAxis): o's deepest points against the
// side's tangent plane there. General when a point misses the side's band between the caps.
Outcome OnSide(const Disc& s, const Disc& o, const glm::vec3& n, float reach, Manifold& out) {
  out.count = 0;
  const glm::vec3 tangent = s.center + glm::dot(o.center - s.center, s.axis) * s.axis + s.radius * n;
  Manifold near;
  DiscPlane(o, n, tangent, reach, near);
  out.count = 0;
  for (int i = 0; i < near.count; ++i) {
    const Contact& c = near.points[static_cast<std::size_t>(i)];
    const float t = glm::dot(c.pointOnB - s.center, s.axis);
    if (std::abs(t) > s.halfHeight) {
      out.count = 0;
      return Outcome::General;
    }
    // Measured to the round side itself, which curves away from the tangent plane.
    const glm::vec3 x = c.pointOnB + c.normalOnB * c.distance;
    glm::vec3 r = x - s.center;
    r -= glm::dot(r, s.axis) * s.axis;
    const float len = glm::length(r);
    if (len < kTiny) continue;
    const glm::vec3 normal = r / len;
    const float d = len - s.radius;
    if (d < reach) out.Add({x - normal * d, normal, d});
  }
  return out.count > 0 ? Outcome::Contacts : Outcome::Separated;
}

}  // namespace

Outcome DiscDisc(const Disc& a, const Disc& b, float reach, Manifold& out) {
  out.count = 0;
  // Most pairs the broadphase hands over are apart: their bounding spheres or one face already say so.
  const float bound = std::sqrt(a.radius * a.radius + a.halfHeight * a.halfHeight) +
                      std::sqrt(b.radius * b.radius + b.halfHeight * b.halfHeight) + reach;
  const glm::vec3 between = a.center - b.center;
  if (glm::dot(between, between) >= bound * bound) return Outcome::Separated;
  const float faceA = FaceSeparation(a, b);  // b on a's face
  const float faceB = FaceSeparation(b, a);  // a on b's face
  if (std::max(faceA, faceB) >= reach) return Outcome::Separated;
  float rim = -1e30f;
  glm::vec3 across(0.0f);
  const bool parallel = std::abs(glm::dot(a.axis, b.axis)) >= kParallelCos;
  if (parallel) {
    const glm::vec3 d = a.center - b.center;
    across = d - glm::dot(d, b.axis) * b.axis;
    rim = glm::length(across) - a.radius - b.radius;
  }
  // Tilted discs: a's rim on b's round side, or b's on a's.
  float sideA = -1e30f, sideB = -1e30f;
  glm::vec3 nA(0.0f), nB(0.0f);
  if (!parallel) {
    if (!SideAxis(a, b, nB, sideB)) sideB = -1e30f;
    if (!SideAxis(b, a, nA, sideA)) sideA = -1e30f;
  }
  const float best = std::max({faceA, faceB, rim, sideA, sideB});
  if (best >= reach) return Outcome::Separated;
  if (rim >= faceA && rim >= faceB && rim >= sideA && rim >= sideB) {
    // Side by side: the rims touch along the span both discs share up the axis.
    if (glm::length(across) < kTiny) return Outcome::General;
    const glm::vec3 n = across / glm::length(across);
    const float ta = glm::dot(a.center - b.center, b.axis);
    const float lo = std::max(-b.halfHeight, ta - a.halfHeight),
                hi = std::min(b.halfHeight, ta + a.halfHeight);
    if (hi < lo) return Outcome::General;
    for (float h : {lo, hi}) out.Add({b.center + h * b.axis + b.radius * n, n, rim});
    return Outcome::Contacts;
  }
  if (sideA >= faceA && sideA >= faceB && sideA >= sideB) {
    // b's rim on a's side, found with a as B: turn it round as for a's face below.
    const Outcome o = OnSide(a, b, nA, reach, out);
    for (int i = 0; i < out.count; ++i) {
      Contact& c = out.points[static_cast<std::size_t>(i)];
      c.pointOnB = c.pointOnB + c.normalOnB * c.distance;
      c.normalOnB = -c.normalOnB;
    }
    return o;
  }
  if (sideB >= faceA && sideB >= faceB) return OnSide(b, a, nB, reach, out);
  if (faceB >= faceA) return OnFace(b, a, reach, out);
  // a's face is B in OnFace's terms: turn the contacts round.
  const Outcome o = OnFace(a, b, reach, out);
  for (int i = 0; i < out.count; ++i) {
    Contact& c = out.points[static_cast<std::size_t>(i)];
    c.pointOnB = c.pointOnB + c.normalOnB * c.distance;
    c.normalOnB = -c.normalOnB;
  }
  return o;
}

int PrismQuarter(int sides, float x, float z) {
  if (sides < 4 || sides % 4 != 0) return -1;
  return (z >= 0 ? (x >= 0 ? 0 : 1) : (x < 0 ? 2 : 3)) * (sides / 4);
}

}  // namespace engine::disc
