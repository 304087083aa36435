// Shared pieces of the game's headless tests: the repository's data tables, and a table that records
// what the rules drop onto it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/rules/GameServices.h"

namespace game_test {

inline std::string SourceDir() {
  const char* dir = std::getenv("PUSHER_SOURCE_DIR");
  return dir ? dir : ".";
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string DataDir() {
  return SourceDir() + "/assets/data";
}

// The JSON text of the data table `name` ("GlobalCfg").
inline std::string DataTable(const std::string& name) {
  return ReadFile(DataDir() + "/" + name + ".json");
}

// The table as the rules see it: every drop, shower, shake and stage switch is counted.
struct RecordingTable : Game::IPlayfield {
  std::vector<std::vector<int>> groups;
  int showers = 0, shakes = 0, windowOpens = 0, accumulates = 0;
  bool window = false;
  std::vector<bool> stages;
  void SpawnGroup(const std::vector<int>& ids) override { groups.push_back(ids); }
  void SpawnShower() override { ++showers; }
  void SpawnShakeCoin() override { ++shakes; }
  bool StartAccumulate() const override { return window; }
  void Accumulate() override { ++accumulates; }
  void RunAccumulate() override {
    window = true;
    ++windowOpens;
  }
  void OnJackpotStage(bool active) override { stages.push_back(active); }
  void TryOpenAdView() override {}
  // Every goods id dropped, in order.
  std::vector<int> Dropped() const {
    std::vector<int> all;
    for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
    return all;
  }
};

}  // namespace game_test
