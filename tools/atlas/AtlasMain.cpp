// atlas-pack OUT_BASE NAME=PNG=SVG...: packs rasterised sprites into OUT_BASE.png and OUT_BASE.json.
#include <iostream>

#include "engine/core/CommandLine.h"
#include "tools/atlas/AtlasPacker.h"

int main(int argc, char** argv) {
  std::string outBase;
  std::vector<std::string> specs;
  CLI::App app("Packs rasterised sprites into OUT_BASE.png and OUT_BASE.json", "atlas-pack");
  app.add_option("OUT_BASE", outBase, "Path of the atlas, without extension")->required();
  app.add_option("SPRITES", specs, "NAME=PNG=SVG of each sprite")->required();
  // A negative code means the arguments were read and packing goes on; any other becomes the exit
  // status.
  if (const int code = engine::cli::Parse(app, argc, argv); code >= 0) return code;
  std::vector<atlas::SpriteInput> sprites;
  for (const std::string& arg : specs) {
    // Only the first two equals signs split the argument, so the SVG path may hold more:
    // coin=c.png=c.svg gives a = 4 and b = 10. With none at all, a + 1 wraps round to 0 and b
    // comes out as npos too.
    size_t a = arg.find('='), b = arg.find('=', a + 1);
    if (a == std::string::npos || b == std::string::npos) {
      std::cerr << "atlas-pack: bad sprite argument " << arg << ", expected NAME=PNG=SVG\n";
      return engine::cli::kBadCommandLine;
    }
    sprites.push_back(
        {arg.substr(0, a), arg.substr(a + 1, b - a - 1), atlas::ReadSliceBorder(arg.substr(b + 1))});
  }
  return atlas::BuildAtlas(sprites, outBase) ? 0 : 1;
}
