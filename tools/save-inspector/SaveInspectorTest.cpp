/*
 * Runs the built pusher-save program on stores made in fresh folders and checks its printed rows,
 * its exit status and the files it leaves behind. The stores come from three sources: the
 * preference classes in the fixture, headless game sessions, and the rows of an old save. RunToEnd
 * returns a run's text and Rows cuts it into fields, which the tests then look up by key or filter
 * for unnamed keys. The fixture's store stays open while the two listing tests run, whereas the
 * tests that compare files close it first.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/gamecore/prefs/CommonPrefsMgr.h"
#include "common/gamecore/prefs/PrefsTesting.h"
#include "engine/store/KeyValueStore.h"
#include "game/store/PlayerPrefsMgr.h"
#include "game/store/testdata/OldSave.h"

namespace {

using Common::GameCore::CommonPrefsMgr;
using Common::GameCore::Testing::TempDir;

// One run of our program `argv` to its end: what it printed (its errors too, unless `withErrors` is
// false); its exit status in `exitCode`. Its output files go to a folder of their own, never the save's.
std::string RunToEnd(const std::vector<std::string>& argv, int* exitCode, bool withErrors = true) {
  const TempDir outputs("pusher-save-run");
  // With errToOut set, an error message joins the rows. Tests that pass the output on to
  // UnnamedRows turn it off, since a stray error line would count there as an unnamed row.
  const test_kit::Outcome ran = test_kit::RunProgram(argv, outputs.Path(), {.errToOut = withErrors});
  *exitCode = ran.status;
  return ran.out;
}

// The three fields after the key in a row of the clear listing; the key itself indexes the map
// that holds these.
struct Line {
  std::string property, type, value;
};

// Splitting on bare tabs and line breaks is enough because the program escapes both inside keys
// and values. Empty fields are kept, so a row has one field more than it has tabs: "k\t\tv" gives
// "k", "" and "v". Empty output gives no rows.
std::vector<std::vector<std::string>> Rows(const std::string& output) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      fields.push_back(line.substr(start, tab - start));
    }
    // The last field has no tab behind it, so the loop never reaches it.
    fields.push_back(line.substr(start));
    rows.push_back(fields);
  }
  return rows;
}

// Every file of the folder with its size and a hash of its bytes. The "-shm" file is SQLite's shared
// lock and index memory, which every reader of a write-ahead-logged file takes part in; it holds no data.
std::map<std::string, std::pair<std::size_t, std::size_t>> Snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::pair<std::size_t, std::size_t>> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().string().ends_with("-shm")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // The file name is the map key, so a file that appears or vanishes makes two snapshots differ
    // just as changed bytes do.
    files[entry.path().filename().string()] = {bytes.size(), std::hash<std::string>{}(bytes)};
  }
  return files;
}

class SaveInspectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_store.Open(m_dir.Path()));
    // Leaves the three installation rows the listing test expects: device identifier, first
    // version code and first run time.
    m_store.InitMgr("device-X", 7, 1797968660000, nullptr);
    Game::PlayerPrefsMgr save(m_store);
    save.SetCoinCount(120);
    save.SetBagGoodsInfo(Game::ToJson(std::vector<Game::BagGoodsRecord>{{1001, 120, 1}, {2001, 3, 2}}));
    save.SetFallPercent(0.5f);
    save.SetVip(true);
    save.SetJackpotActive(true);
    // Printed unescaped, this value would break its row into two lines and add a field.
    save.SetClickSpawnInfo("a\tb\nc");
    save.SetLastExecuteClock(0, 1797897600000);
    m_store.SetBool("_MusicOn", false);
    // No key list names this one, so the listing has to fall back to the stored hash and question
    // marks.
    m_store.SetString("mystery_key", "hello");
    // Written straight to the key-value store without enciphering, so deciphering fails, while the
    // properly hashed key still leads to the _level entry.
    engine::KeyValueStore::Open(m_dir.Path() / CommonPrefsMgr::kFileName)
        ->Set(CommonPrefsMgr::StoredKey("_level"), "%%%");
  }

  std::string Inspect(const std::vector<std::string>& args, int* exitCode) const {
    std::vector<std::string> argv = {PUSHER_SAVE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunToEnd(argv, exitCode);
  }

  // Declared before m_store, so it is destroyed after it: the store goes before its folder object.
  TempDir m_dir;
  CommonPrefsMgr m_store;
};

TEST_F(SaveInspectorTest, lists_every_stored_key_with_its_logical_name_and_clear_value) {
  int exitCode = -1;
  const auto rows = Rows(Inspect({m_dir.Path().string()}, &exitCode));
  ASSERT_EQ(exitCode, 0);
  std::map<std::string, Line> byKey;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 4u) << ::testing::PrintToString(row);
    byKey[row[0]] = {row[1], row[2], row[3]};
  }
  const auto expect = [&](const std::string& key, const std::string& property, const std::string& type,
                          const std::string& value) {
    SCOPED_TRACE(key);
    // Inside the lambda a failed ASSERT returns from the lambda alone, so the remaining keys are
    // still checked.
    ASSERT_TRUE(byKey.contains(key));
    EXPECT_EQ(byKey[key].property, property);
    EXPECT_EQ(byKey[key].type, type);
    EXPECT_EQ(byKey[key].value, value);
  };
  expect("device_unique_identifier", "DeviceUniqueIdentifier", "text", "device-X");
  expect("version_code_for_first_install", "VersionCodeForFirstInstall", "int", "7");
  expect("first_run_local_timestamp", "FirstRunLocalTimestamp", "long", "1797968660000");
  expect("_coin_count", "CoinCount", "int", "120");
  expect("_bag_goods_info", "BagGoodsInfo", "json",
         R"([{"GoodsId":1001,"GoodsNum":120,"GoodsType":1},{"GoodsId":2001,"GoodsNum":3,"GoodsType":2}])");
  expect("_fall_percent", "FallPercent", "float", "0.5");
  expect("_buy_vip", "Vip", "bool", "1");
  expect("_jackpot_energy_active", "JackpotActive", "int flag", "1");
  expect("_click_spawn_info", "ClickSpawnInfo", "text", "a\\tb\\nc");
  expect("_last_execute_clock_0", "LastExecuteClock(0)", "date-time", "1797897600000");
  expect("_MusicOn", "MusicOn", "bool", "0");
  expect(CommonPrefsMgr::StoredKey("mystery_key"), "?", "?", "hello");
  expect("_level", "Level", "int", "(unreadable: %%%)");
  // Three installation rows, seven from the save's setters and three written directly. Counting
  // rows instead of byKey also catches a key listed twice, which the map would merge.
  EXPECT_EQ(rows.size(), 13u);
}

TEST_F(SaveInspectorTest, raw_lists_hashed_keys_and_enciphered_values) {
  int exitCode = -1;
  const auto rows = Rows(Inspect({"--raw", m_dir.Path().string()}, &exitCode));
  ASSERT_EQ(exitCode, 0);
  const auto stored = engine::KeyValueStore::Open(m_dir.Path() / CommonPrefsMgr::kFileName)->All();
  ASSERT_EQ(rows.size(), stored.size());
  std::map<std::string, std::string> expected(stored.begin(), stored.end());
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 2u);
    // The program escapes raw output too, so this equality holds only for stored text without
    // tabs, line breaks, backslashes or control characters.
    EXPECT_EQ(expected[row[0]], row[1]);
  }
  // Relies on enciphering the same text twice giving the same result.
  EXPECT_EQ(expected[CommonPrefsMgr::StoredKey("_coin_count")], m_store.Encipher("120"));
}

TEST_F(SaveInspectorTest, never_changes_the_store) {
  // Closed before the first snapshot, so that no write of the store's own falls between the two.
  m_store.Close();
  const auto before = Snapshot(m_dir.Path());
  int exitCode = -1;
  Inspect({m_dir.Path().string()}, &exitCode);
  EXPECT_EQ(exitCode, 0);
  Inspect({"--raw", m_dir.Path().string()}, &exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(Snapshot(m_dir.Path()), before);
}

TEST_F(SaveInspectorTest, reads_a_store_without_a_log_and_leaves_it_without_one) {
  m_store.SaveRecord();  // everything into the main file, so the log can go
  m_store.Close();
  const auto file = m_dir.Path() / CommonPrefsMgr::kFileName;
  // Without this file the program takes its immutable read path. Removing a file that does not
  // exist is no error here.
  std::filesystem::remove(file.string() + "-wal");
  std::filesystem::remove(file.string() + "-shm");
  int exitCode = -1;
  const auto output = Inspect({m_dir.Path().string()}, &exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_NE(output.find("_coin_count\tCoinCount\tint\t120\n"), std::string::npos) << output;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order.
  std::sort(names.begin(), names.end());
  // The game's lock on its folder stays; no log or index appears.
  EXPECT_EQ(names, (std::vector<std::string>{"prefs.sqlite", "pusher.lock"}));
}

// The rows whose key no list names.
std::vector<std::vector<std::string>> UnnamedRows(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::vector<std::string>> unnamed;
  // The size test comes first, so a row of one field is reported as unnamed and row[1] is never
  // read past its end.
  for (const auto& row : rows)
    if (row.size() != 4 || row[1] == "?") unnamed.push_back(row);
  return unnamed;
}

TEST(SaveInspector, names_every_key_a_headless_bot_session_writes) {
  TempDir dir;
  int exitCode = -1;
  const auto play = [&](const char* seed, const char* taps, const char* seconds) {
    return RunToEnd({PUSHER_GAME_EXE, "--headless", "--data-dir", dir.Path().string(), "--seed", seed,
                     "--bot", taps, "--seconds", seconds},
                    &exitCode);
  };
  play("5", "6", "20");
  ASSERT_EQ(exitCode, 0);
  play("6", "8", "5");  // a second session restores the first
  ASSERT_EQ(exitCode, 0);
  const auto rows = Rows(RunToEnd({PUSHER_SAVE_EXE, dir.Path().string()}, &exitCode, false));
  ASSERT_EQ(exitCode, 0);
  // An empty listing would pass the next check without proving anything.
  EXPECT_GT(rows.size(), 20u);
  EXPECT_EQ(UnnamedRows(rows), decltype(rows){});
}

TEST(SaveInspector, names_every_key_of_a_save_written_before_the_one_key_list) {
  const auto old = Game::Testing::OldSave();
  ASSERT_FALSE(old.empty());
  // The clear values compared below can be read back only with the cipher that wrote them.
  if (!Game::Testing::SameCipherAsOldSave(old)) GTEST_SKIP() << "built with another preference-store key";
  TempDir dir;
  ASSERT_TRUE(Game::Testing::WriteOldSave(dir.Path(), old));
  int exitCode = -1;
  const auto rows = Rows(RunToEnd({PUSHER_SAVE_EXE, dir.Path().string()}, &exitCode, false));
  ASSERT_EQ(exitCode, 0);
  EXPECT_EQ(UnnamedRows(rows), decltype(rows){});
  std::map<std::string, std::string> shown;
  // The value is the last of the four fields, in its escaped form.
  for (const auto& row : rows) shown[row[0]] = row.back();
  for (const auto& e : old) EXPECT_EQ(shown[e.key], e.clear) << e.key;
}

TEST(SaveInspector, a_folder_without_a_store_is_an_error_and_stays_empty) {
  TempDir dir;
  int exitCode = -1;
  const auto output = RunToEnd({PUSHER_SAVE_EXE, dir.Path().string()}, &exitCode);
  EXPECT_EQ(exitCode, 1);
  EXPECT_NE(output.find("no store"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  // With the required folder argument left out, the command line parser ends the run before any
  // store is looked for, hence a status other than the 1 above.
  RunToEnd({PUSHER_SAVE_EXE}, &exitCode);
  EXPECT_EQ(exitCode, 2);
}

}  // namespace
