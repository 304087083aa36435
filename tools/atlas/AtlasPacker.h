// Packs sprite images into one atlas image and writes it with its JSON index of sprite rects.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace atlas {

struct PackRect {
  int w = 0;  // in pixels
  int h = 0;
  int x = 0;  // result
  int y = 0;
};

// Shelf packing, tallest first, into the smallest power-of-two square or 2:1 page that fits (up to 4096).
// Returns false when the sprites do not fit. `padding` transparent pixels separate neighbours.
bool Pack(std::vector<PackRect>& rects, int padding, int& width, int& height);

struct SpriteInput {
  std::string name;
  std::string pngPath;
  std::array<float, 4> border{0, 0, 0, 0};  // 9-slice insets left, top, right, bottom, in pixels
};

// Reads the `data-slice="l t r b"` attribute of an SVG's root element, if any.
std::array<float, 4> ReadSliceBorder(const std::string& svgPath);

// Writes <outBase>.png and <outBase>.json. False (with a message on stderr) on any failure.
bool BuildAtlas(const std::vector<SpriteInput>& sprites, const std::string& outBase, int padding = 2);

}  // namespace atlas
