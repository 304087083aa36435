/*
 * Exercises the table manager, text scrambling, number grouping, language codes and the default
 * loader with GoogleTest. A typical manager test builds a Fixture, puts clear JSON into it and
 * calls Make(), whose manager reads the scrambled copies back through a loader over the Fixture's
 * map; returned rows and captured log lines are then checked. Messages must be put in before
 * Make(), because the manager reads them while it is constructed, and other tables before their
 * first lookup. The log sink, the asset root and one environment variable outlive a single test,
 * so whoever sets them clears them again.
 */
#include "common/gamecore/config/ConfigMgr.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <climits>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "BuildSettings.h"
#include "engine/core/Assets.h"
#include "engine/core/Log.h"

using Common::GameCore::ConfigMgr;
using Common::GameCore::SystemLanguage;
using Common::GameCore::TextDecrypt;
using Common::GameCore::Config::AbstractConfig;
using Common::GameCore::Config::ConfigRow;

namespace {

// Eight ASCII units, so text unit i meets key character i mod 8, and the XOR changes only the low
// seven bits of a unit. Surrogate halves therefore stay halves of the same kind.
constexpr const char* kKey = "Dv7kQ2pX";

// Row class for the templates under test: kTableName names the default table, and the manager
// default-constructs each row before its columns are read.
struct TestCfg final : AbstractConfig {
  static constexpr const char* kTableName = "TestCfg";
  std::string name;
  int count = 0;
  void ReadColumns(const ConfigRow& row) override {
    row.Get("name", name);
    row.Get("count", count);
  }
  // Returning false rejects more than this row: the "malformed row" case below loses its good row
  // 1 as well.
  bool OnComplete() override { return name != "malformed"; }
};

// Resources held in memory, scrambled as the build ships them; the log is captured.
struct Fixture {
  std::map<std::string, std::string> files;
  std::vector<std::string> log;
  Fixture() {
    // The sink holds this object's address and copies each message, since the view need not stay
    // valid after the call.
    engine::SetLogSink([this](engine::LogLevel, std::string_view m) { log.emplace_back(m); });
  }
  // Without this reset, a message logged after the test would be appended to a destroyed vector.
  ~Fixture() { engine::SetLogSink({}); }
  void Put(const std::string& table, const std::string& clearJson) {
    // The "Data/" prefix matches the path the manager asks its loader for, so callers pass bare
    // table names.
    files["Data/" + table] = TextDecrypt(clearJson, kKey);
  }
  ConfigMgr Make() {
    // The loader reads this Fixture's map on each call, so the Fixture must outlive the manager;
    // declaring it first in a test ensures that. ConfigMgr cannot be copied, and returning the
    // temporary builds it directly in the caller's variable.
    return ConfigMgr(
        [this](const std::string& path) -> std::optional<std::string> {
          auto it = files.find(path);
          if (it == files.end()) return std::nullopt;
          return it->second;
        },
        kKey);
  }
  bool Logged(const std::string& part) const {
    for (const auto& line : log)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
};

}  // namespace

TEST(TextDecrypt, matches_an_independent_utf16_xor_vector) {
  // Made with Python: UTF-16 code units XOR the key's units, written back as UTF-8 ("surrogatepass").
  using namespace std::string_literals;
  const std::string clear = "[{\"key\":1,\"name\":\"🪙 コイン\"}]";
  // The s suffix is needed because the data contains a zero byte: unit 3 is 'k' in both text and
  // key, and the XOR gives 0. A plain C string would end there. The coin stays a four-byte
  // character, as D83E DE99 becomes D809 DEF2.
  const std::string scrambled =
      "\x1f\x0d\x15\x00\x34\x4b\x52\x62\x75\x5a\x15\x05\x30\x5f\x15\x7a\x7e\x54\xf0\x92\x9b\xb2\x71\xe3\x82"
      "\x81"
      "\xe3\x83\x94\xe3\x82\xab\x66\x0b\x6a"s;
  EXPECT_EQ(TextDecrypt(clear, kKey), scrambled);
  EXPECT_EQ(TextDecrypt(scrambled, kKey), clear);
}

TEST(TextDecrypt, round_trips_text_outside_the_basic_plane_and_unpaired_units) {
  // The second key carries a surrogate pair of its own, so its units can join or split pairs in
  // the text.
  for (const std::string& key :
       {std::string(kKey), std::string("x🪙yzabc"), std::string(BuildSettings::kTableKey)}) {
    for (const std::string& text :
         {std::string("🪙 コイン"), std::string("ab"), std::string("{\"a\":\"😀é\\n\"}")}) {
      const std::string once = TextDecrypt(text, key);
      // Guards against a TextDecrypt that does nothing, which would pass the round trip below.
      EXPECT_NE(once, text);
      EXPECT_EQ(TextDecrypt(once, key), text) << key << " / " << text;
    }
  }
  // "b" XOR the high half of the coin emoji is an unpaired surrogate: written in its three-byte form.
  EXPECT_EQ(TextDecrypt("ab", "x🪙yzabc"), "\x19\xed\xa1\x9c");
}

TEST(FormatN0, groups_thousands_with_commas) {
  // 999 and 1000 sit on either side of the first comma. LLONG_MIN has no positive counterpart in
  // long long, so negating it before grouping would overflow.
  const std::pair<long long, const char*> cases[] = {{0, "0"},
                                                     {7, "7"},
                                                     {999, "999"},
                                                     {1000, "1,000"},
                                                     {1285, "1,285"},
                                                     {-12000, "-12,000"},
                                                     {1234567, "1,234,567"},
                                                     {LLONG_MIN, "-9,223,372,036,854,775,808"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(Common::GameCore::FormatN0(value), text) << value;
}

TEST(ConfigMgr, duplicate_keys_keep_the_first_row_and_rows_stay_in_file_order) {
  Fixture f;
  f.Put(
      "TestCfg",
      R"([{"key":30,"name":"c"},{"key":10,"name":"a"},{"key":30,"name":"dup"},{"key":20,"name":"b","extra":1}])");
  ConfigMgr mgr = f.Make();
  // ASSERT stops the test on null, as the next line dereferences the row.
  ASSERT_NE(mgr.GetConfig<TestCfg>(30), nullptr);
  EXPECT_EQ(mgr.GetConfig<TestCfg>(30)->name, "c");
  std::vector<std::string> names;
  for (const TestCfg* row : mgr.GetAllConfig<TestCfg>()) names.push_back(row->name);
  // The second row with key 30 is missing from the row list too, not just from the index; the
  // unknown "extra" column does no harm.
  EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_TRUE(f.Logged("TestCfg.json中，id=30，有重复"));

  // Keys 30, 10 and 20 filtered by >= 20 give 30 then 20: file order, not key order.
  auto counted = mgr.GetAllConfig<TestCfg>([](const TestCfg& r) { return r.Key() >= 20; });
  ASSERT_EQ(counted.size(), 2u);
  EXPECT_EQ(counted[0]->Key(), 30);
  EXPECT_EQ(counted[1]->Key(), 20);

  EXPECT_EQ(mgr.GetConfig<TestCfg>(99), nullptr);
  EXPECT_TRUE(f.Logged("表TestCfg上没有此数据99"));
}

TEST(ConfigMgr, a_table_that_is_missing_or_broken_is_empty_and_logged_with_its_path) {
  struct Case {
    const char* what;
    // nullopt means that no resource is stored at all.
    std::optional<std::string> clear;
  };
  // Several cases hold a valid row 1 ahead of the bad part. It must not be found either, so a
  // table loads whole or not at all.
  const Case cases[] = {
      {"missing", std::nullopt},
      {"not json", std::string("[{\"key\":1,")},
      {"not an array", std::string("{\"key\":1}")},
      {"row not an object", std::string("[{\"key\":1},2]")},
      {"wrong member type", std::string(R"([{"key":1,"name":"a"},{"key":2,"count":"three"}])")},
      {"fraction in an integer column", std::string(R"([{"key":1.5}])")},
      {"malformed row", std::string(R"([{"key":1,"name":"ok"},{"key":2,"name":"malformed"}])")},
  };
  for (const Case& c : cases) {
    // A fresh Fixture for each case keeps a log line from an earlier case from satisfying the
    // check.
    Fixture f;
    if (c.clear) f.Put("TestCfg", *c.clear);
    ConfigMgr mgr = f.Make();
    EXPECT_EQ(mgr.GetConfig<TestCfg>(1), nullptr) << c.what;
    EXPECT_TRUE(mgr.GetAllConfig<TestCfg>().empty()) << c.what;
    EXPECT_TRUE(f.Logged("load json config file fail! path=Data/TestCfg")) << c.what;
  }
}

TEST(ConfigMgr, damaged_table_bytes_never_crash_and_either_load_or_log) {
  const std::string clear =
      R"([{"key":1,"name":"🪙 コイン","count":3},{"key":2,"name":"b","count":-4},{"key":3,"name":"c"}])";
  const std::string scrambled = TextDecrypt(clear, kKey);
  // The fixed seed repeats the same damage on each run, so the round number printed on failure is
  // enough to reproduce it.
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    std::string damaged = scrambled;
    const int edits = 1 + static_cast<int>(random() % 4);
    // Truncation can leave no bytes; stopping then avoids a remainder by zero when the next
    // position is picked.
    for (int e = 0; e < edits && !damaged.empty(); ++e) {
      const size_t at = random() % damaged.size();
      switch (random() % 3) {
        case 0:
          damaged[at] = static_cast<char>(random());
          break;
        case 1:
          // The count may run past the end, where erase stops at the last byte.
          damaged.erase(at, 1 + random() % 3);
          break;
        default:
          damaged.resize(at);
          break;
      }
    }
    Fixture f;
    f.files["Data/TestCfg"] = damaged;
    ConfigMgr mgr = f.Make();
    const size_t rows = mgr.GetAllConfig<TestCfg>().size();
    // Damage inside a string value can leave valid JSON, so loading is an accepted outcome; an
    // empty result must have been logged.
    EXPECT_TRUE(rows > 0 || f.Logged("path=Data/TestCfg")) << round;
  }
}

TEST(ConfigMgr, a_loader_that_throws_does_not_escape) {
  engine::SetLogSink([](engine::LogLevel, std::string_view) {});
  // The loader already throws during construction, when the messages are read, and again when
  // TestCfg is first looked up.
  ConfigMgr mgr([](const std::string&) -> std::optional<std::string> { throw std::runtime_error("disk"); },
                kKey);
  EXPECT_EQ(mgr.GetConfig<TestCfg>(1), nullptr);
  EXPECT_EQ(mgr.GetMessage("x"), "");
  engine::SetLogSink({});
}

TEST(ConfigMgr, explicitly_named_tables_load_their_own_resource) {
  Fixture f;
  f.Put("TestCfg", R"([{"key":1,"name":"main"}])");
  f.Put("OtherTestCfg", R"([{"key":1,"name":"other"}])");
  ConfigMgr mgr = f.Make();
  // One row class serves two tables. Both have a key 1, so a cache kept by class instead of by
  // table name would return the wrong row.
  ASSERT_NE(mgr.GetConfigByTable<TestCfg>("OtherTestCfg", 1), nullptr);
  EXPECT_EQ(mgr.GetConfigByTable<TestCfg>("OtherTestCfg", 1)->name, "other");
  EXPECT_EQ(mgr.GetConfig<TestCfg>(1)->name, "main");
  EXPECT_EQ(mgr.GetAllConfig<TestCfg>({}, "OtherTestCfg").size(), 1u);
}

TEST(ConfigMgr, messages_follow_the_device_language_and_atlases_their_variants) {
  Fixture f;
  f.Put(
      "MessageCfg",
      R"([{"key":"next_in","message":"Next in {0}s","fr":"Suivant dans {0} s","jp":"あと{0}秒","de":"Nächste in {0}s"},
                          {"key":"next_in","message":"duplicate"},
                          {"key":"pair","message":"{1} of {0}, {{literal}}, {2}"}])");
  ConfigMgr mgr = f.Make();
  EXPECT_TRUE(f.Logged("MessageCfg.json中，key=next_in，有重复"));

  struct Case {
    SystemLanguage language;
    const char* message;
    const char* atlas;
  };
  // German has an atlas variant but no text column of its own in use: the "de" text in the row is
  // ignored and `message` is returned. Korean has neither.
  const Case cases[] = {
      {SystemLanguage::English, "Next in 42s", "UI/Atlas/Lang"},
      {SystemLanguage::German, "Next in 42s", "UI/Atlas/Lang_de"},
      {SystemLanguage::French, "Suivant dans 42 s", "UI/Atlas/Lang_fr"},
      {SystemLanguage::Japanese, "あと42秒", "UI/Atlas/Lang_jp"},
      {SystemLanguage::Korean, "Next in 42s", "UI/Atlas/Lang"},
  };
  for (const Case& c : cases) {
    // The language is applied at lookup time, so switching it needs no reload.
    mgr.SetLanguage(c.language);
    EXPECT_EQ(mgr.GetMessageFormat("next_in", 42), c.message);
    EXPECT_EQ(mgr.ResolveAtlasPath("Lang").first, c.atlas);
    EXPECT_EQ(mgr.ResolveAtlasPath("Lang").fallback, "UI/Atlas/Lang");
    // A template names the atlas by its whole path: the same drawing.
    EXPECT_EQ(mgr.ResolveAtlasPath("UI/Atlas/Lang").first, c.atlas);
    EXPECT_EQ(mgr.ResolveAtlasPath("UI/Atlas/Lang").fallback, "UI/Atlas/Lang");
    EXPECT_EQ(mgr.ResolveAtlasPath("Goods").first, "Goods");
    EXPECT_EQ(mgr.ResolveAtlasPath("Goods").fallback, "UI/Atlas/Goods");
    EXPECT_EQ(mgr.ResolveAtlasPath("UI/Atlas/Goods").first, "UI/Atlas/Goods");
  }
  mgr.SetLanguage(SystemLanguage::English);
  // Arguments go in by index: {1} gives 2 and {0} gives a. Doubled braces collapse to single ones,
  // and {2} stays because only two arguments are passed.
  EXPECT_EQ(mgr.GetMessageFormat("pair", "a", 2), "2 of a, {literal}, {2}");
  EXPECT_EQ(mgr.GetMessage("absent"), "");
  EXPECT_TRUE(f.Logged("MessageCfg.json中，key=absent，不存在"));
  // An empty key is logged differently from an unknown one, though both return empty text.
  EXPECT_EQ(mgr.GetMessage(""), "");
  EXPECT_TRUE(f.Logged("key不能为空"));
}

TEST(ConfigMgr, no_message_table_leaves_every_text_empty) {
  Fixture f;
  ConfigMgr mgr = f.Make();
  EXPECT_TRUE(f.Logged("没有配置Message表"));
  EXPECT_EQ(mgr.GetMessage("next_in"), "");
}

TEST(SystemLanguage, codes_and_names_are_recognised) {
  // Either separator before the region works, and so does a full English language name.
  EXPECT_EQ(Common::GameCore::SystemLanguageFromCode("ja_JP"), SystemLanguage::Japanese);
  EXPECT_EQ(Common::GameCore::SystemLanguageFromCode("fr-CA"), SystemLanguage::French);
  EXPECT_EQ(Common::GameCore::SystemLanguageFromCode("German"), SystemLanguage::German);
  EXPECT_EQ(Common::GameCore::SystemLanguageFromCode("en"), SystemLanguage::English);
  EXPECT_EQ(Common::GameCore::SystemLanguageFromCode("xx"), SystemLanguage::Unknown);
}

TEST(ConfigMgr, the_default_loader_reads_the_asset_store_then_the_built_resources) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's folders.
  const fs::path root = fs::temp_directory_path() / ("config_loader_" + std::to_string(::getpid()));
  fs::create_directories(root / "assets/Data");
  fs::create_directories(root / "res/Data");
  // Each temporary stream is closed at the end of its statement, so the content is on disk before
  // the loader reads it.
  std::ofstream(root / "assets/Data/InAssets") << "from assets";
  std::ofstream(root / "assets/Data/Both") << "assets wins";
  std::ofstream(root / "res/Data/Both") << "res";
  std::ofstream(root / "res/Data/InRes") << "from res";
  engine::SetAssetRoot(root / "assets");
  ::setenv("PUSHER_RES_DIR", (root / "res").c_str(), 1);
  const ConfigMgr::TextLoader load = ConfigMgr::DefaultTextLoader();
  EXPECT_EQ(load("Data/InAssets"), "from assets");
  // "Both" exists under the two roots with different content, which shows that the asset store is
  // asked first.
  EXPECT_EQ(load("Data/Both"), "assets wins");
  EXPECT_EQ(load("Data/InRes"), "from res");
  EXPECT_EQ(load("Data/Nowhere"), std::nullopt);
  ::unsetenv("PUSHER_RES_DIR");
  // The checks above are EXPECTs, which carry on after a failure, so this cleanup is still
  // reached.
  engine::SetAssetRoot({});
  fs::remove_all(root);
}
