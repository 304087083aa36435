// atlas-pack OUT_BASE NAME=PNG=SVG...: packs rasterised sprites into OUT_BASE.png and OUT_BASE.json.
#include <iostream>

#include "tools/atlas/AtlasPacker.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: atlas-pack OUT_BASE NAME=PNG=SVG...\n";
    return 2;
  }
  std::vector<atlas::SpriteInput> sprites;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    size_t a = arg.find('='), b = arg.find('=', a + 1);
    if (a == std::string::npos || b == std::string::npos) {
      std::cerr << "atlas-pack: bad sprite argument " << arg << "\n";
      return 2;
    }
    sprites.push_back(
        {arg.substr(0, a), arg.substr(a + 1, b - a - 1), atlas::ReadSliceBorder(arg.substr(b + 1))});
  }
  return atlas::BuildAtlas(sprites, argv[1]) ? 0 : 1;
}
