// Build step: checks each clear table and writes it scrambled with the build's table key.
// Usage: table_scrambler <output folder> <table.json>...; the output is named after the file, without
// ".json".
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "BuildSettings.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "engine/core/CommandLine.h"

int main(int argc, char** argv) {
  std::filesystem::path outDir;
  std::vector<std::filesystem::path> tables;
  CLI::App app("Checks each clear table and writes it scrambled with the build's table key",
               "table_scrambler");
  app.add_option("OUT_DIR", outDir, "The output folder")->required();
  app.add_option("TABLES", tables, "The clear tables (JSON)")->required();
  if (const int code = engine::cli::Parse(app, argc, argv); code >= 0) return code;
  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  for (const std::filesystem::path& source : tables) {
    std::ifstream in(source, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
      std::cerr << source << ": cannot be read\n";
      return 1;
    }
    // A table that would not load in the game stops the build here, with the reason.
    try {
      const nlohmann::json rows = nlohmann::json::parse(text.str());
      if (!rows.is_array()) throw std::runtime_error("the table is not a JSON array of rows");
    } catch (const std::exception& e) {
      std::cerr << source << ": " << e.what() << "\n";
      return 1;
    }
    const std::filesystem::path target = outDir / source.stem();
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << Common::GameCore::TextDecrypt(text.str(), BuildSettings::kTableKey);
    if (!out) {
      std::cerr << target << ": cannot be written\n";
      return 1;
    }
  }
  return 0;
}
