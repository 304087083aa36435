// The device's display settings, kept in a small JSON file in the player's folder: the GL context, the
// quality tier and the screen's unsafe insets (a phone's notch and rounded corners).
//
//   {"gles": false, "tier": "medium", "tierForced": false, "safeInsets": [top, right, bottom, left]}
#pragma once

#include <filesystem>
#include <string>

namespace engine {

struct SafeInsets {
  float top = 0, right = 0, bottom = 0, left = 0;  // in window pixels
};

struct DisplaySettings {
  bool gles = false;        // OpenGL ES 3.0 instead of desktop GL
  std::string tier;         // "low", "medium", "high"; empty: measured at the next start
  bool tierForced = false;  // the player chose the tier: it is never measured again
  SafeInsets safeInsets;

  // Defaults when the file is missing; a broken file or bad value is logged and its default kept.
  static DisplaySettings Load(const std::filesystem::path& file);
  bool Save(const std::filesystem::path& file) const;
};

}  // namespace engine
