// soundmaker RECIPES.json OUT_DIR: writes OUT_DIR/<name>.wav for every recipe.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tools/soundmaker/SoundMaker.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: soundmaker RECIPES.json OUT_DIR\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  nlohmann::json recipes = nlohmann::json::parse(in, nullptr, false);
  if (recipes.is_discarded()) {
    std::cerr << "soundmaker: " << argv[1] << " is not valid JSON\n";
    return 1;
  }
  std::filesystem::create_directories(argv[2]);
  return soundmaker::BuildAll(recipes, argv[2]) >= 0 ? 0 : 1;
}
