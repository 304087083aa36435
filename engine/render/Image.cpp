/*
 * Reads image files into RGBA bytes and writes pixels out as PNG through stb; a read or write that
 * stb refuses is logged.
 */
#include "engine/render/Image.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstring>

#include "engine/core/Log.h"

namespace engine {

Image Image::Load(const std::string& path) {
  Image img;
  int w = 0, h = 0, n = 0;
  // The final 4 makes stb expand every file to RGBA, so n, the file's own channel count, goes
  // unused.
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!data) {
    LogError("[Image] cannot read " + path + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "?"));
    return img;
  }
  img.width = w;
  img.height = h;
  img.channels = 4;
  img.pixels.assign(data, data + static_cast<size_t>(w) * h * 4);
  stbi_image_free(data);
  return img;
}

bool Image::SavePng(const std::string& path) const {
  if (Empty()) return false;
  if (stbi_write_png(path.c_str(), width, height, channels, pixels.data(), width * channels) == 0) {
    LogError("[Image] cannot write " + path);
    return false;
  }
  return true;
}

}  // namespace engine
