// Shared pieces of the game's headless tests: the repository's data tables, a table that records what the
// rules drop onto it, and the rules' services answering as a game with nobody watching (by group, so a test
// can put them over a real part of the game's services).
#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/gamecore/config/ConfigMgr.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameData.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/rules/GameTimeMgr.h"
#include "game/rules/GoodsManager.h"
#include "game/rules/PlayerlessScreens.h"
#include "game/store/PlayerPrefsMgr.h"
#include "tests/TestKit.h"

namespace game_test {

// The source tree as text, for paths built by joining.
inline std::string SourceDir() {
  return test_kit::SourceDir().string();
}

using test_kit::ReadFile;

inline std::string DataDir() {
  return SourceDir() + "/assets/data";
}

// The JSON text of the data table `name` ("GlobalCfg").
inline std::string DataTable(const std::string& name) {
  return ReadFile(DataDir() + "/" + name + ".json");
}

// The rules as at a fresh install: no save (values last for the test), nothing counted, an empty bag and
// the clocks not yet started.
inline void FreshPlayer() {
  Game::PlayerPrefsMgr::Instance().ResetMemory();
  Game::GameModel::Instance().ResetRunState();
  Game::GoodsManager::Instance().Clear();
  Game::GameTimeMgr::Instance().Reset();
  Game::GameControl::Instance().ResetCounters();
}

// Every shipped table through the configuration manager, the game's one table reader, with the named ones
// replaced by the given clear JSON (a small fixture where a case needs one), read as at start-up. False
// when a table the rules need does not load.
inline bool UseShippedTables(std::map<std::string, std::string> replaced = {}) {
  for (const auto& file : std::filesystem::directory_iterator(DataDir())) {
    if (file.path().extension() != ".json") continue;
    replaced.try_emplace(file.path().stem().string(), ReadFile(file.path().string()));
  }
  Common::GameCore::ConfigMgr::Instance().SetTextLoader(
      Common::GameCore::ConfigMgr::InMemoryLoader(std::move(replaced)));
  return Game::GameData::Instance().LoadFromConfig();
}

// Fixture rows in the tables' own columns, for tables handed to UseShippedTables.
inline nlohmann::json GoodsColumns(int key, const std::string& path, int type, int param1,
                                   const std::string& explaination) {
  return {{"key", key},
          {"path", path},
          {"type", type},
          {"param1", param1},
          {"param2", ""},
          {"icon", ""},
          {"effectPath", ""},
          {"group", 0},
          {"flyAnim", ""},
          {"name", ""},
          {"explaination", explaination}};
}
inline nlohmann::json LotteryColumns(int key, int group, int goodsId, int goodsNum, int condition, int module,
                                     int weight) {
  return {{"key", key},           {"group", group},         {"goodsId", goodsId},
          {"goodsNum", goodsNum}, {"condition", condition}, {"module", module},
          {"weight", weight}};
}
// `reward` as the table writes it: "goods id,count,goods id,count…".
inline nlohmann::json LevelColumns(int key, int needExp, const std::string& reward = "") {
  return {{"key", key}, {"need_exp", needExp}, {"reward1", nlohmann::json::array()}, {"reward2", reward}};
}
// The global table with one row of the given clear JSON columns ("\"maxLv\": 30, …").
inline std::string GlobalTable(const std::string& columns) {
  return "[{\"key\": 1, " + columns + "}]";
}
// A lottery table's text (the shipped one unless given) with the rows of `group` replaced by `rows`.
inline std::string LotteryWithGroup(int group, const nlohmann::json& rows, const std::string& base = {}) {
  nlohmann::json table = nlohmann::json::array();
  for (const auto& row : nlohmann::json::parse(base.empty() ? DataTable("LotteryGroupCfg") : base))
    if (row.value("group", 0) != group) table.push_back(row);
  for (const auto& row : rows) table.push_back(row);
  return table.dump();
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

// Sound, analytics, native shell, switches and the ad-break screen: nothing is heard or granted.
template <class Base>
struct PlatformAnswers : Base {
  void PlaySound(int) override {}
  void StopSound(int) override {}
  void Vibrate(int) override {}
  void PlayMusic(int) override {}
  void SetMusicPaused(bool) override {}
  void Upload(const std::string&, const std::string&) override {}
  void UploadAf(const std::string&) override {}
  void PlayVideo(std::function<void(bool)> done) override { done(false); }
  void Subscribe(const std::string&, std::function<void(const std::string&)> done) override { done("0"); }
  void ShowToast(const std::string&) override {}
  void Notice(Common::GameCore::ENotice id, float payload) override { Game::SendNotice(id, payload); }
  void SetBadge(int, int) override {}
  void OnLevelUpBadge() override {}
  // The saved ad values.
  std::pair<int, int> AdSwitch() override {
    return {Game::GameModel::Instance().OpenAdLvCondition(), Game::GameModel::Instance().SecondAd()};
  }
  bool SubscribeOfferAtEntry() override { return false; }
  bool IsAdViewOpen() override { return false; }
  void OpenAdView() override {}
  void CloseAdView() override {}
};

// No collections and no tasks.
template <class Base>
struct ProgressAnswers : Base {
  int GetAttrByCollectMid(int) override { return 0; }
  int UpgradableCollections() override { return 0; }
  void UpdateTaskProgress(int, int, int) override {}
  void ClearTodayTask() override {}
  void SaveTaskInfos() override {}
  void SaveCollectInfos() override {}
  void OpenMainScreens() override {}
};

// No lottery service behind the cash.
template <class Base>
struct CashAnswers : Base {
  void CacheTheGroup(int) override {}
  void UploadCoinBalance(int) override {}
  bool OfficialServer() override { return false; }
};

// Every screen answers as the headless game's do.
template <class Base>
struct ScreenAnswers : Game::PlayerlessScreens<Base> {
  // Tests of the daily tasks draw and credit the chest themselves.
  void OpenTaskBox(int, std::function<void(const Pellora::Data::LotteryGroupCfg&)>) override {}
};

// The whole seam for a test of the rules alone.
using TestServices = ScreenAnswers<CashAnswers<ProgressAnswers<PlatformAnswers<Game::GameServices>>>>;

// Installed while no test has its own, so rules reached outside a fixture still have services.
inline TestServices& DefaultServices() {
  static TestServices services;
  return services;
}
inline void RestoreServices() {
  Game::GameServices::Set(&DefaultServices());
}
inline const bool kDefaultServicesInstalled = (RestoreServices(), true);

}  // namespace game_test
