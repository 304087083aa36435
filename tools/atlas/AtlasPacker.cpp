/*
 * Turns a list of sprite PNGs into one page image and a JSON index of where each sprite sits.
 * BuildAtlas loads the pixels, has Pack choose the page size and the positions, then copies the
 * sprites into place and writes both files. Pack tries growing pages through ShelfPack, which does
 * the placing. Sprites, images and rects are matched by index alone, so their order must stay the
 * same.
 */
#include "tools/atlas/AtlasPacker.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <numeric>
#include <regex>
#include <sstream>

namespace atlas {

namespace {
// Fills rows from left to right in the given order, each new row starting below the tallest rect
// of the last. Positions are written as it goes, so after a false they are leftovers that the next
// try overwrites.
bool ShelfPack(std::vector<PackRect>& rects, const std::vector<size_t>& order, int padding, int width,
               int height) {
  int x = padding, y = padding, shelf = 0;
  for (size_t i : order) {
    PackRect& r = rects[i];
    if (r.w + 2 * padding > width) return false;
    // With padding 2 and width 64, a second rect 30 wide would start at 34 and need 66, so it
    // opens a new shelf.
    if (x + r.w + padding > width) {
      x = padding;
      y += shelf + padding;
      shelf = 0;
    }
    if (y + r.h + padding > height) return false;
    r.x = x;
    r.y = y;
    x += r.w + padding;
    shelf = std::max(shelf, r.h);
  }
  return true;
}
}  // namespace

bool Pack(std::vector<PackRect>& rects, int padding, int& width, int& height) {
  std::vector<size_t> order(rects.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorting indices instead of rects keeps the caller's order, which BuildAtlas needs to match
  // rects to images.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rects[a].h > rects[b].h; });
  for (int size = 64; size <= 4096; size *= 2) {
    for (auto [w, h] : {std::pair{size, size / 2}, std::pair{size, size}}) {
      if (ShelfPack(rects, order, padding, w, h)) {
        width = w;
        height = h;
        return true;
      }
    }
  }
  return false;
}

std::array<float, 4> ReadSliceBorder(const std::string& svgPath) {
  std::ifstream in(svgPath);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  std::smatch m;
  // Stays all zeros when the file cannot be read or has no such attribute.
  std::array<float, 4> border{0, 0, 0, 0};
  if (std::regex_search(
          text, m, std::regex(R"(data-slice=\"([0-9.]+)[ ,]+([0-9.]+)[ ,]+([0-9.]+)[ ,]+([0-9.]+)\")"))) {
    for (size_t i = 0; i < 4; ++i) border[i] = std::stof(m[i + 1].str());
  }
  return border;
}

bool BuildAtlas(const std::vector<SpriteInput>& sprites, const std::string& outBase, int padding) {
  struct Loaded {
    int w, h;
    std::vector<unsigned char> rgba;
  };
  std::vector<Loaded> images;
  std::vector<PackRect> rects;
  for (const SpriteInput& s : sprites) {
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load(s.pngPath.c_str(), &w, &h, &n, 4);
    if (!data) {
      std::cerr << "atlas: cannot read " << s.pngPath << "\n";
      return false;
    }
    images.push_back({w, h, std::vector<unsigned char>(data, data + static_cast<size_t>(w) * h * 4)});
    stbi_image_free(data);
    rects.push_back({w, h, 0, 0});
  }
  int width = 0, height = 0;
  if (!Pack(rects, padding, width, height)) {
    std::cerr << "atlas: sprites do not fit in 4096x4096 for " << outBase << "\n";
    return false;
  }
  std::vector<unsigned char> page(static_cast<size_t>(width) * height * 4, 0);
  nlohmann::ordered_json index;
  size_t slash = outBase.find_last_of('/');
  index["image"] = (slash == std::string::npos ? outBase : outBase.substr(slash + 1)) + ".png";
  index["width"] = width;
  index["height"] = height;
  index["sprites"] = nlohmann::ordered_json::array();
  for (size_t i = 0; i < sprites.size(); ++i) {
    const PackRect& r = rects[i];
    // Copied row by row because the page is wider than the sprite: at (2, 2) on a page 64 wide,
    // the first row starts at byte (2 * 64 + 2) * 4 = 520.
    for (int row = 0; row < r.h; ++row)
      std::copy_n(images[i].rgba.begin() + static_cast<ptrdiff_t>(row) * r.w * 4, r.w * 4,
                  page.begin() + (static_cast<ptrdiff_t>(r.y + row) * width + r.x) * 4);
    nlohmann::ordered_json s;
    s["name"] = sprites[i].name;
    s["x"] = r.x;
    s["y"] = r.y;
    s["w"] = r.w;
    s["h"] = r.h;
    // A border of zeros is left out, so a reader of the index must take a missing one as zero.
    if (sprites[i].border != std::array<float, 4>{0, 0, 0, 0}) s["border"] = sprites[i].border;
    index["sprites"].push_back(s);
  }
  if (stbi_write_png((outBase + ".png").c_str(), width, height, 4, page.data(), width * 4) == 0) {
    std::cerr << "atlas: cannot write " << outBase << ".png\n";
    return false;
  }
  std::ofstream json(outBase + ".json");
  json << index.dump(1) << "\n";
  return static_cast<bool>(json);
}

}  // namespace atlas
