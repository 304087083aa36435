// Shared by the UI's parts: reading their colours from a scene file's JSON (other properties: ReadValue),
// text alignment, child lookup and the list of live canvases.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/JsonRead.h"
#include "engine/core/Log.h"
#include "engine/ui/UI.h"

namespace engine::ui {

using json = nlohmann::json;

// [r,g,b,a] in 0..1 or "#RRGGBB[AA]".
inline bool ReadColor(const json& p, const char* key, glm::vec4& out) {
  auto it = p.find(key);
  if (it == p.end()) return false;
  if (it->is_array() && (it->size() == 3 || it->size() == 4)) {
    for (std::size_t i = 0; i < it->size(); ++i)
      if ((*it)[i].is_number()) out[static_cast<int>(i)] = (*it)[i].get<float>();
    if (it->size() == 3) out.a = 1;
    return true;
  }
  if (it->is_string()) {
    std::string s = it->get<std::string>();
    if (s.size() == 7 || s.size() == 9) {
      if (s[0] != '#') return false;
      unsigned long v = std::strtoul(s.c_str() + 1, nullptr, 16);
      if (s.size() == 7) v = (v << 8) | 0xFF;
      out = {((v >> 24) & 0xFF) / 255.0f, ((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f,
             (v & 0xFF) / 255.0f};
      return true;
    }
  }
  LogWarning("[UI] bad colour for \"" + std::string(key) + "\"");
  return false;
}

inline TextAlign AlignFromName(const std::string& s, TextAlign fallback) {
  static const std::pair<const char*, TextAlign> names[] = {
      {"UpperLeft", TextAlign::UpperLeft},       {"UpperCenter", TextAlign::UpperCenter},
      {"UpperRight", TextAlign::UpperRight},     {"MiddleLeft", TextAlign::MiddleLeft},
      {"MiddleCenter", TextAlign::MiddleCenter}, {"MiddleRight", TextAlign::MiddleRight},
      {"LowerLeft", TextAlign::LowerLeft},       {"LowerCenter", TextAlign::LowerCenter},
      {"LowerRight", TextAlign::LowerRight}};
  for (auto& [n, a] : names)
    if (s == n) return a;
  return fallback;
}

inline glm::vec2 AlignFactors(TextAlign a) {
  int i = static_cast<int>(a);
  return {(i % 3) * 0.5f, (i / 3) * 0.5f};  // x: 0 left; y: 0 top
}

// Every canvas alive, in the order they were enabled.
std::vector<Canvas*>& AllCanvases();

inline Transform* FindChild(const Component& c, const std::string& path) {
  if (path.empty()) return nullptr;
  return c.transform().Find(path);
}

}  // namespace engine::ui
