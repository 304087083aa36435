/*
 * Checks the preference manager from outside: what it writes is compared with the openssl command
 * line and with rows read over a separate store connection, not with its own reads. The fixture
 * opens a manager on a temporary folder, and many tests then open a second manager on that folder,
 * whose empty cache stands for a later run and forces values to come from the file. Two tests fork
 * a child that is killed or runs out of file space, and the parent then reads what survived.
 * Others cover start-up on a known, foreign or unknown device, a manager with no store, and the
 * text forms of numbers and times.
 */
#include "common/gamecore/prefs/CommonPrefsMgr.h"
#include "tests/TestKit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <fstream>
#include <limits>

#include "BuildSettings.h"
#include "common/gamecore/prefs/PrefsTesting.h"
#include "engine/crypto/Crypto.h"
#include "engine/store/KeyValueStore.h"

namespace Common::GameCore {
namespace {

using Testing::LogCapture;
using Testing::RunCommand;
using Testing::TempDir;

// Two lower-case digits per byte, high half first, so 0xe9 gives "e9". The loop variable is
// unsigned because a plain char may be signed, and a byte from 0x80 up would then index before the
// table.
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

using test_kit::ReadFile;
using test_kit::WriteFile;

// Command output ends in a newline that is not part of the digest or Base64 text being compared.
std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class CommonPrefsMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_prefs.Open(m_dir.Path())); }

  std::filesystem::path StoreFile() const { return m_dir.Path() / CommonPrefsMgr::kFileName; }

  // The row as the engine store holds it, read through a connection of its own.
  std::optional<std::string> RawValue(std::string_view key) const {
    // The temporary connection closes at the end of this statement. It sees only what the manager
    // has committed, so a value still held in memory would not show up here.
    return engine::KeyValueStore::Open(StoreFile())->Get(CommonPrefsMgr::StoredKey(key));
  }
  // Goes round the manager, whose cache does not learn of the change; read the key through a newly
  // opened manager. ASSERT_TRUE leaves only this helper on failure, not the calling test.
  void WriteRaw(std::string_view key, const std::string& stored) const {
    ASSERT_TRUE(engine::KeyValueStore::Open(StoreFile())->Set(CommonPrefsMgr::StoredKey(key), stored));
  }

  // What the openssl command line makes of the clear text, zero-padded to a block multiple.
  std::string OpensslEncipher(const std::string& clear) const {
    // The IV setting is Base64 text and has to be decoded first, while the key setting is used
    // below as raw bytes. The openssl command takes both as hex.
    const auto ivFile = m_dir.Path() / "iv.b64";
    WriteFile(ivFile, BuildSettings::kPrefsIv);
    RunCommand("openssl base64 -d -A -in " + ivFile.string() + " -out " + (m_dir.Path() / "iv.bin").string());
    const std::string ivHex = Hex(ReadFile(m_dir.Path() / "iv.bin"));
    // 16 IV bytes make 32 hex digits. EXPECT is used because ASSERT cannot return from a function
    // that has a result.
    EXPECT_EQ(ivHex.size(), 32u);
    std::string padded = clear;
    // Rounds up to whole 16-byte blocks: 17 bytes become 32, 16 stay 16 and 0 stay 0. The command
    // below therefore needs -nopad, or openssl would add padding of its own.
    padded.resize((clear.size() + 15) / 16 * 16, '\0');
    // Passing the text through a file keeps quotes and non-ASCII bytes away from the shell.
    WriteFile(m_dir.Path() / "clear.bin", padded);
    return Trim(RunCommand("openssl enc -aes-256-cbc -nopad -A -base64 -K " + Hex(BuildSettings::kPrefsKey) +
                           " -iv " + ivHex + " -in " + (m_dir.Path() / "clear.bin").string()));
  }

  // Declared before the manager so that it is destroyed after it: the store is closed before its
  // folder goes away.
  TempDir m_dir;
  CommonPrefsMgr m_prefs;
};

TEST_F(CommonPrefsMgrTest, stored_key_is_md5_hex_of_the_logical_key_as_openssl_computes_it) {
  // printf '%s' adds no newline, which would change the digest. The digest is taken from after the
  // "= " in openssl's output, and the length check below catches any other layout.
  const std::string out = RunCommand("printf '%s' '_level' | openssl md5");
  const std::string expected = Trim(out.substr(out.find("= ") + 2));
  ASSERT_EQ(expected.size(), 32u);
  EXPECT_EQ(CommonPrefsMgr::StoredKey("_level"), expected);

  m_prefs.SetInt("_level", 1);
  const auto rows = engine::KeyValueStore::Open(StoreFile())->All();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].first, expected);
}

TEST_F(CommonPrefsMgrTest, stored_value_is_what_openssl_enciphers_from_the_zero_padded_text) {
  struct Case {
    std::string clear;
    std::size_t blocks;
  };
  // The block count is the UTF-8 byte length divided by 16, rounded up. The accented text has 11
  // characters but 14 bytes, and the JSON has 47 bytes, hence 3 blocks.
  const Case cases[] = {
      {"1", 1},                              // level 1
      {"0123456789abcdef", 1},               // exactly one block: no padding block added
      {"0123456789abcdefg", 2},              // one byte over
      {"caf\xc3\xa9 \xe2\x82\xac 12,5", 1},  // UTF-8 bytes, not characters, are enciphered
      {R"([{"GoodsId":1001,"GoodsNum":120,"GoodsType":1}])", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clear);
    m_prefs.SetString("_case", c.clear);
    const auto stored = RawValue("_case");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, OpensslEncipher(c.clear));
    // Text that is not Base64 counts as 0 bytes and fails the comparison instead of throwing.
    EXPECT_EQ(engine::crypto::Base64Decode(*stored).value_or(engine::crypto::Bytes{}).size(), c.blocks * 16);
    // m_prefs would answer from its cache; a new manager has to decipher the row.
    CommonPrefsMgr reader;
    ASSERT_TRUE(reader.Open(m_dir.Path()));
    EXPECT_EQ(reader.GetString("_case", "default"), c.clear);
  }

  m_prefs.SetInt("_level", 1);
  EXPECT_EQ(RawValue("_level"), OpensslEncipher("1"));
  EXPECT_EQ(RawValue("_level")->size(), 24u);  // Base64 of one 16-byte block

  // Empty text fills no block, so the stored value is empty too. The row still exists, which is
  // how HasKey tells an empty value from a missing one.
  m_prefs.SetString("_empty", "");
  EXPECT_EQ(RawValue("_empty"), "");
  EXPECT_TRUE(m_prefs.HasKey("_empty"));
}

TEST_F(CommonPrefsMgrTest, every_type_round_trips_through_the_store) {
  const int ints[] = {0, 1, -1, 120, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
  const std::int64_t longs[] = {0, -1, 1797968660000, std::numeric_limits<std::int64_t>::max(),
                                std::numeric_limits<std::int64_t>::min()};
  const float floats[] = {0.0f, 0.5f, 1.0f, 2.25f, -0.1f, 1e-5f, 3.4e38f, 0.3f, 1.0f / 3.0f};
  const double doubles[] = {0.0, 0.1, -2.5, 1.0 / 3.0, 1e300, 5e-324};
  const std::string texts[] = {"", "a", "caf\xc3\xa9", std::string(1000, 'x'), "line\nbreak\ttab"};
  // The letter keeps the types apart, as in "i0" and "l0", since all keys share one store.
  const auto key = [](const char* kind, std::size_t i) { return std::string(kind) + std::to_string(i); };
  for (std::size_t i = 0; i < std::size(ints); ++i) m_prefs.SetInt(key("i", i), ints[i]);
  for (std::size_t i = 0; i < std::size(longs); ++i) m_prefs.SetLong(key("l", i), longs[i]);
  for (std::size_t i = 0; i < std::size(floats); ++i) m_prefs.SetFloat(key("f", i), floats[i]);
  for (std::size_t i = 0; i < std::size(doubles); ++i) m_prefs.SetDouble(key("d", i), doubles[i]);
  for (std::size_t i = 0; i < std::size(texts); ++i) m_prefs.SetString(key("s", i), texts[i]);
  m_prefs.SetBool("b0", false);
  m_prefs.SetBool("b1", true);

  CommonPrefsMgr next;  // a later run: nothing cached, everything read from the file
  ASSERT_TRUE(next.Open(m_dir.Path()));
  // The default 7 is in none of the number lists, so a read that fell back to it would fail.
  for (std::size_t i = 0; i < std::size(ints); ++i) EXPECT_EQ(next.GetInt(key("i", i), 7), ints[i]);
  for (std::size_t i = 0; i < std::size(longs); ++i) EXPECT_EQ(next.GetLong(key("l", i), 7), longs[i]);
  for (std::size_t i = 0; i < std::size(floats); ++i) {
    // Comparing bits demands the very same float, down to the sign of a zero.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(next.GetFloat(key("f", i), 7)),
              std::bit_cast<std::uint32_t>(floats[i]));
  }
  for (std::size_t i = 0; i < std::size(doubles); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(next.GetDouble(key("d", i), 7)),
              std::bit_cast<std::uint64_t>(doubles[i]));
  }
  for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(next.GetString(key("s", i), "?"), texts[i]);
  // Each default is the opposite of the stored value, so falling back to it cannot pass.
  EXPECT_FALSE(next.GetBool("b0", true));
  EXPECT_TRUE(next.GetBool("b1", false));
}

TEST(CommonPrefsMgrText, numbers_are_written_short_and_without_locale) {
  EXPECT_EQ(CommonPrefsMgr::FloatText(0.5f), "0.5");
  EXPECT_EQ(CommonPrefsMgr::FloatText(1.0f), "1");
  EXPECT_EQ(CommonPrefsMgr::FloatText(2.25f), "2.25");
  // The shortest text that reads back as the same float is wanted, not the longer decimal
  // expansion of 0.1f.
  EXPECT_EQ(CommonPrefsMgr::FloatText(0.1f), "0.1");
  EXPECT_EQ(CommonPrefsMgr::FloatText(-3.0f), "-3");
  EXPECT_EQ(CommonPrefsMgr::DoubleText(0.1), "0.1");
  EXPECT_EQ(CommonPrefsMgr::IntText(-42), "-42");
  EXPECT_EQ(CommonPrefsMgr::IntText(1797968660000), "1797968660000");
}

TEST_F(CommonPrefsMgrTest, a_default_read_is_cached_for_the_run_but_not_stored) {
  // The first read caches its default 2, so the second gets 2 although it passes 5. No row is
  // written, and a later run is free to use another default.
  EXPECT_EQ(m_prefs.GetInt("_lucky_wheel_num", 2), 2);
  EXPECT_EQ(m_prefs.GetInt("_lucky_wheel_num", 5), 2);
  EXPECT_FALSE(m_prefs.HasKey("_lucky_wheel_num"));

  CommonPrefsMgr next;
  ASSERT_TRUE(next.Open(m_dir.Path()));
  EXPECT_EQ(next.GetInt("_lucky_wheel_num", 5), 5);
}

TEST_F(CommonPrefsMgrTest, a_bool_is_stored_as_one_or_zero) {
  m_prefs.SetBool("_buy_vip", true);
  EXPECT_EQ(m_prefs.Decipher(*RawValue("_buy_vip")), "1");
  m_prefs.SetBool("_has_rate", false);
  EXPECT_EQ(m_prefs.Decipher(*RawValue("_has_rate")), "0");

  CommonPrefsMgr next;
  ASSERT_TRUE(next.Open(m_dir.Path()));
  EXPECT_TRUE(next.GetBool("_buy_vip", false));
  EXPECT_TRUE(next.GetBool("_buy_vip", true));
  EXPECT_FALSE(next.GetBool("_has_rate", true));
}

TEST_F(CommonPrefsMgrTest, an_unreadable_stored_value_reads_as_the_default_with_a_log_line) {
  // 32 bytes are a valid AES-256 key, and "500" pads to one whole block. The result passes the
  // Base64 and block-size checks, leaving the text check to reject it.
  engine::crypto::Bytes otherKey(32, 'k');
  const auto foreign = engine::crypto::AesCbcZeroPadEncrypt(otherKey, engine::crypto::Bytes(16, 0),
                                                            engine::crypto::ToBytes("500"));
  const std::string garbage[] = {
      "not base64 at all!",                    // not Base64
      "QUJD",                                  // Base64 of 3 bytes: not whole blocks
      engine::crypto::Base64Encode(*foreign),  // another key: deciphers to bytes that are not text
  };
  for (const auto& stored : garbage) {
    SCOPED_TRACE(stored);
    WriteRaw("_coin_count", stored);
    CommonPrefsMgr next;
    ASSERT_TRUE(next.Open(m_dir.Path()));
    LogCapture log;
    EXPECT_EQ(next.GetInt("_coin_count", 7), 7);
    EXPECT_TRUE(log.Contains("\"_coin_count\""));
    // The default 7 was cached as the text "7", and the cache is shared by all types, so the
    // string read gets it instead of "x".
    EXPECT_EQ(next.GetString("_coin_count", "x"), "7");
    // Nothing is overwritten by reading it.
    EXPECT_EQ(RawValue("_coin_count"), stored);
  }
}

TEST_F(CommonPrefsMgrTest, bytes_that_are_not_utf8_are_logged_when_written) {
  LogCapture log;
  // 0xe9 opens a three-byte UTF-8 sequence, but nothing follows it.
  m_prefs.SetString("_name", "caf\xe9");
  EXPECT_TRUE(log.Contains("\"_name\""));
  EXPECT_EQ(m_prefs.GetString("_name", ""), "caf\xe9");  // still serves this run
}

TEST_F(CommonPrefsMgrTest, a_stored_number_that_does_not_parse_reads_as_zero) {
  m_prefs.SetString("_level", "twelve");
  CommonPrefsMgr next;
  ASSERT_TRUE(next.Open(m_dir.Path()));
  LogCapture log;
  // The value deciphers well, so the default 1 does not apply; text that is not a number gives 0.
  EXPECT_EQ(next.GetInt("_level", 1), 0);
  EXPECT_EQ(next.GetFloat("_level", 1), 0.0f);
  EXPECT_TRUE(log.Contains("\"_level\""));
}

TEST_F(CommonPrefsMgrTest, delete_and_clean_reach_both_the_store_and_the_cache) {
  m_prefs.SetInt("_a", 1);
  m_prefs.SetInt("_b", 2);
  EXPECT_TRUE(m_prefs.HasKey("_a"));
  m_prefs.DeleteKey("_a");
  EXPECT_FALSE(m_prefs.HasKey("_a"));
  // Getting 9 and not 1 shows that the cached value went with the row.
  EXPECT_EQ(m_prefs.GetInt("_a", 9), 9);
  EXPECT_TRUE(m_prefs.HasKey("_b"));

  m_prefs.CleanRecord();
  EXPECT_FALSE(m_prefs.HasKey("_b"));
  EXPECT_EQ(m_prefs.GetInt("_b", 9), 9);
  // The default reads above were cached but added no rows.
  EXPECT_TRUE(engine::KeyValueStore::Open(StoreFile())->All().empty());
  m_prefs.SaveRecord();
}

TEST_F(CommonPrefsMgrTest, first_start_records_identity_version_and_time_once) {
  int uploads = 0;
  const auto upload = [&](auto...) { ++uploads; };
  m_prefs.InitMgr("device-A", 3, 1797968660000, upload);
  EXPECT_EQ(uploads, 0);

  CommonPrefsMgr next;
  ASSERT_TRUE(next.Open(m_dir.Path()));
  next.SetInt("_coin_count", 55);
  // The same device with a newer version code and a later time: the recorded 3 and the first time
  // stamp must stay.
  next.InitMgr("device-A", 4, 1797968700000, upload);
  EXPECT_EQ(uploads, 0);
  EXPECT_EQ(next.DeviceUniqueIdentifier(), "device-A");
  EXPECT_EQ(next.VersionCodeForFirstInstall(), 3);
  EXPECT_EQ(next.FirstRunLocalTimestamp(), 1797968660000);
  EXPECT_EQ(next.GetInt("_coin_count", 0), 55);
}

TEST_F(CommonPrefsMgrTest, a_store_from_another_device_is_wiped_and_the_first_run_keys_written_afresh) {
  m_prefs.InitMgr("device-A", 3, 951782400000, nullptr);
  m_prefs.SetInt("_coin_count", 500);
  m_prefs.SetLotteryServiceUserId("device-A-guid");

  CommonPrefsMgr copied;  // the same file, started on another device
  ASSERT_TRUE(copied.Open(m_dir.Path()));
  // Puts 500 in this manager's cache, so the 0 read after InitMgr proves that the wipe clears the
  // cache as well as the rows.
  EXPECT_EQ(copied.GetInt("_coin_count", 0), 500);  // read before the wipe
  std::vector<std::vector<std::string>> events;
  copied.InitMgr("device-B", 9, 1797968660000, [&](auto op, auto entrance, auto tab, auto remark) {
    // The arguments are string views, copied here because they need not outlive the call.
    events.push_back({std::string(op), std::string(entrance), std::string(tab), std::string(remark)});
  });
  ASSERT_EQ(events.size(), 1u);
  // The second field is the copied store's own first-run time, 951782400000, so it has to be read
  // before the wipe removes it.
  EXPECT_EQ(events[0], (std::vector<std::string>{"all_local_record_clean", "2000-02-29 00:00:00", "", ""}));
  EXPECT_FALSE(copied.HasKey("_coin_count"));
  EXPECT_EQ(copied.GetInt("_coin_count", 0), 0);
  EXPECT_EQ(copied.LotteryServiceUserId(), "");

  CommonPrefsMgr later;
  ASSERT_TRUE(later.Open(m_dir.Path()));
  EXPECT_EQ(later.DeviceUniqueIdentifier(), "device-B");
  EXPECT_EQ(later.VersionCodeForFirstInstall(), 9);
  EXPECT_EQ(later.FirstRunLocalTimestamp(), 1797968660000);
  // Identity, version code and first-run time; the coin count and user id read above left only
  // cached defaults.
  EXPECT_EQ(engine::KeyValueStore::Open(StoreFile())->All().size(), 3u);
}

TEST_F(CommonPrefsMgrTest, an_unknown_device_identity_never_wipes_the_store) {
  m_prefs.InitMgr("device-A", 3, 1000, nullptr);
  m_prefs.SetInt("_coin_count", 500);
  CommonPrefsMgr next;
  ASSERT_TRUE(next.Open(m_dir.Path()));
  bool uploaded = false;
  // An empty identity neither counts as a different device nor replaces the recorded one.
  next.InitMgr("", 3, 2000, [&](auto...) { uploaded = true; });
  EXPECT_FALSE(uploaded);
  EXPECT_EQ(next.GetInt("_coin_count", 0), 500);
  EXPECT_EQ(next.DeviceUniqueIdentifier(), "device-A");
}

TEST_F(CommonPrefsMgrTest, a_killed_process_loses_nothing_it_wrote) {
  // Releases the folder, since Open fails while another process holds its lock.
  m_prefs.Close();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CommonPrefsMgr writer;
    if (!writer.Open(m_dir.Path())) _exit(2);
    writer.SetInt("_coin_count", 321);
    writer.SetString("_bag_goods_info", R"([{"GoodsId":1001,"GoodsNum":3,"GoodsType":1}])");
    writer.SetFloat("_fall_percent", 0.25f);
    // SIGKILL cannot be caught, so no destructor, Close or SaveRecord runs. What the parent reads
    // back must have been committed by the setters themselves.
    raise(SIGKILL);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  CommonPrefsMgr reader;
  ASSERT_TRUE(reader.Open(m_dir.Path()));
  EXPECT_EQ(reader.GetInt("_coin_count", 0), 321);
  EXPECT_EQ(reader.GetString("_bag_goods_info", ""), R"([{"GoodsId":1001,"GoodsNum":3,"GoodsType":1}])");
  EXPECT_EQ(reader.GetFloat("_fall_percent", 0), 0.25f);
}

TEST_F(CommonPrefsMgrTest, a_failed_write_is_logged_and_the_value_still_serves_the_run) {
  m_prefs.SetInt("_level", 4);
  m_prefs.Close();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CommonPrefsMgr writer;
    if (!writer.Open(m_dir.Path())) _exit(2);
    bool logged = false;
    engine::SetLogSink([&](engine::LogLevel level, std::string_view line) {
      logged =
          logged || (level == engine::LogLevel::Error && line.find("\"_level\"") != std::string_view::npos);
    });
    // A full disk: no file may grow past one byte from here on.
    signal(SIGXFSZ, SIG_IGN);
    // Applies to the child alone. With SIGXFSZ ignored, a write past the limit returns an error
    // instead of killing the process.
    const rlimit limit{1, 1};
    setrlimit(RLIMIT_FSIZE, &limit);
    writer.SetInt("_level", 5);
    // Exit codes tell the failures apart: 2 is no store, 4 is nothing logged, 5 is the new value
    // not served. _exit skips the destructors and exit handlers copied from the parent.
    _exit(!logged ? 4 : writer.GetInt("_level", 0) != 5 ? 5 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  CommonPrefsMgr reader;
  ASSERT_TRUE(reader.Open(m_dir.Path()));
  EXPECT_EQ(reader.GetInt("_level", 0), 4);  // the old value, intact
}

TEST(CommonPrefsMgrNoStore, without_a_store_values_live_for_the_run_and_each_failure_is_logged) {
  TempDir dir;
  // A regular file stands where the data folder should be, so no store can be created beneath it.
  const auto notAFolder = dir.Path() / "file";
  std::ofstream(notAFolder) << "x";
  CommonPrefsMgr prefs;
  LogCapture log;
  EXPECT_FALSE(prefs.Open(notAFolder));
  EXPECT_FALSE(prefs.IsOpen());
  prefs.SetInt("_coin_count", 12);
  EXPECT_TRUE(log.Contains("\"_coin_count\""));
  EXPECT_EQ(prefs.GetInt("_coin_count", 0), 12);
  // HasKey asks the store, so it is false even though the cache serves 12.
  EXPECT_FALSE(prefs.HasKey("_coin_count"));
  EXPECT_EQ(prefs.GetInt("_level", 1), 1);
}

TEST(CommonPrefsMgrText, local_time_stamps_format_as_calendar_date_and_time) {
  EXPECT_EQ(CommonPrefsMgr::FormatLocalTime(0), "1970-01-01 00:00:00");
  EXPECT_EQ(CommonPrefsMgr::FormatLocalTime(951782400000), "2000-02-29 00:00:00");
  // Milliseconds are dropped, not rounded: one more would be 2000-01-01 00:00:00.
  EXPECT_EQ(CommonPrefsMgr::FormatLocalTime(946684799999), "1999-12-31 23:59:59");
  EXPECT_EQ(CommonPrefsMgr::FormatLocalTime(1797968660123), "2026-12-22 19:44:20");
  EXPECT_EQ(CommonPrefsMgr::FormatLocalTime(-1), "");
}

}  // namespace
}  // namespace Common::GameCore
