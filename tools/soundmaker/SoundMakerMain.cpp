// soundmaker RECIPES.json OUT_DIR: writes OUT_DIR/<name>.wav for every recipe.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "engine/core/CommandLine.h"
#include "tools/soundmaker/SoundMaker.h"

// Reads the recipes, creates the output folder and lets BuildAll write the clips. Parsing runs
// with exceptions off, so bad JSON yields a discarded value and exit code 1. The folder must exist
// before BuildAll, because opening an output file doesn't create its directories.
int main(int argc, char** argv) {
  std::string recipesFile, outDir;
  CLI::App app("Writes OUT_DIR/<name>.wav for every recipe", "soundmaker");
  app.add_option("RECIPES", recipesFile, "The recipes (JSON)")->required()->check(CLI::ExistingFile);
  app.add_option("OUT_DIR", outDir, "Where the sounds go")->required();
  if (const int code = engine::cli::Parse(app, argc, argv); code >= 0) return code;
  std::ifstream in(recipesFile);
  nlohmann::json recipes = nlohmann::json::parse(in, nullptr, false);
  if (recipes.is_discarded()) {
    std::cerr << "soundmaker: " << recipesFile << " is not valid JSON\n";
    return 1;
  }
  std::filesystem::create_directories(outDir);
  return soundmaker::BuildAll(recipes, outDir) >= 0 ? 0 : 1;
}
