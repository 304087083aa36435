// The headless game on a data folder that fills up or turns read-only: it never crashes, says what went
// wrong in one clear line, and what it had saved before still opens and reads the same once the folder
// is usable again.
//
// The folder is a small tmpfs mounted for the test, so this needs root (or the right to mount); without it
// the tests skip.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include "tests/SaveListing.h"
#include "tests/TestKit.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

using test_kit::Outcome;
using test_kit::ReadFile;
using test_kit::RunProgram;

// The windowed game with no display or sound device. In the sanitizer build the GL driver's own
// allocations, which it never frees, are not counted as our leaks.
const std::vector<std::string> kOffscreen = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                             "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};

// The save as pusher-save shows it: key to clear value.
struct Save {
  std::map<std::string, std::string> values;
  bool opened = false, unreadable = false;
  int Int(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() || it->second.empty() ? 0 : std::atoi(it->second.c_str());
  }
};

class StoreFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "mounting a small folder needs root; the full and read-only disk "
                      "cases are not run";
    std::random_device random;
    m_dir = fs::temp_directory_path() / ("pusher-faults-" + std::to_string(random()));
    m_data = m_dir / "data";
    fs::create_directories(m_data);
    if (mount("tmpfs", m_data.c_str(), "tmpfs", 0, "size=16m") != 0)
      GTEST_SKIP() << "this machine does not allow mounting a tmpfs (" << std::strerror(errno)
                   << "); the full and read-only disk cases are not run";
    m_mounted = true;
  }
  void TearDown() override {
    if (m_mounted) umount2(m_data.c_str(), MNT_DETACH);
    if (!m_dir.empty() && !HasFailure()) fs::remove_all(m_dir);
  }

  Outcome Game(int seed, double taps, double seconds) {
    return RunProgram(
        {PUSHER_GAME_EXE, "--headless", "--data-dir", m_data.string(), "--seed", std::to_string(seed),
         "--bot", std::to_string(taps), "--seconds", std::to_string(seconds)},
        m_dir, {.env = {"PUSHER_LOG=1"}, .limit = std::chrono::seconds(60)});
  }

  Save Read() {
    Save save;
    const Outcome r =
        RunProgram({PUSHER_SAVE_EXE, m_data.string()}, m_dir, {.limit = std::chrono::seconds(60)});
    save.opened = r.status == 0;
    const save_listing::Listing listing = save_listing::Parse(r.out);
    save.values = listing.values;
    save.unreadable = listing.unreadable;
    return save;
  }

  // Moves what the log holds into the store and empties the log, keeping both files: the next session's
  // writes then need new space, as on a store whose log was just checkpointed.
  void EmptyTheLog() {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((m_data / "prefs.sqlite").c_str(), &db), SQLITE_OK);
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_EQ(fs::file_size(m_data / "prefs.sqlite-wal"), 0u);
  }

  // Fills the folder to the last byte; the filler is removed to give the space back.
  void Fill() {
    const int fd = open((m_data / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
    ASSERT_LT(fs::space(m_data).available, 4096u) << "the folder did not fill";
  }

  // Every key saved before is still there with a readable value, and progress is not behind.
  static void ExpectKept(const Save& now, const Save& before, const std::string& when) {
    ASSERT_TRUE(now.opened) << when;
    EXPECT_FALSE(now.unreadable) << when;
    for (const auto& [key, value] : before.values) EXPECT_TRUE(now.values.count(key)) << key << " " << when;
    EXPECT_GE(now.Int("_level"), before.Int("_level")) << when;
    for (const char* key : {"_coin_click_drop_count", "_consume_coin_count", "_bill_count"})
      EXPECT_GE(now.Int(key), before.Int(key)) << key << " " << when;
  }

  fs::path m_dir, m_data;
  bool m_mounted = false;
};

TEST_F(StoreFaults, a_full_disk_fails_the_run_with_a_clear_line_and_loses_nothing_saved_before) {
  const Outcome first = Game(1, 4, 8);
  ASSERT_EQ(first.status, 0) << first.err;
  const Save before = Read();
  ASSERT_TRUE(before.opened);
  ASSERT_GT(before.Int("_coin_click_drop_count"), 0) << "the first session saved no taps";

  EmptyTheLog();
  Fill();
  const Outcome full = Game(2, 5, 8);
  EXPECT_EQ(full.signal, 0) << "the game crashed on a full disk:\n" << full.err.substr(0, 4000);
  // The run fails, says why, and prints no summary the save does not hold.
  EXPECT_EQ(full.status, 1) << full.err.substr(0, 4000);
  EXPECT_EQ(full.out, "") << "a summary of a session the save does not hold";
  EXPECT_NE(full.err.find("could not be written: database or disk is full"), std::string::npos)
      << "no clear line about the full disk:\n"
      << full.err.substr(0, 4000);
  ExpectKept(Read(), before, "while the disk is full");
  const std::size_t line = full.err.find("disk is full");
  if (line != std::string::npos) {
    const std::size_t begin = full.err.rfind('\n', line) + 1;
    std::printf("full disk: %s\n", full.err.substr(begin, full.err.find('\n', line) - begin).c_str());
  }

  fs::remove(m_data / "filler");
  const Save after = Read();
  ExpectKept(after, before, "once space returned");

  // Playing on starts from what was kept, and saves again.
  const Outcome again = Game(3, 5, 4);
  ASSERT_EQ(again.status, 0) << again.err.substr(0, 4000);
  EXPECT_EQ(again.err.find("disk is full"), std::string::npos) << again.err.substr(0, 4000);
  const json summary = json::parse(again.out, nullptr, false);
  ASSERT_TRUE(summary.is_object()) << again.out;
  EXPECT_EQ(summary.value("coins_at_start", -1), after.Int("_coin_count"));
  EXPECT_EQ(summary.value("bills", -1), after.Int("_bill_count"));
  const Save last = Read();
  ExpectKept(last, after, "after playing on");
  EXPECT_GT(last.Int("_coin_click_drop_count"), after.Int("_coin_click_drop_count")) << "nothing saved again";
}

TEST_F(StoreFaults, a_disk_too_full_to_open_the_store_is_refused_with_the_reason_and_keeps_the_save) {
  const Outcome first = Game(1, 4, 4);
  ASSERT_EQ(first.status, 0) << first.err;
  const Save before = Read();
  ASSERT_TRUE(before.opened);
  // A clean close folds the log into the store and removes the log files, which the next open must make.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((m_data / "prefs.sqlite").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM kv", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  ASSERT_FALSE(fs::exists(m_data / "prefs.sqlite-shm"));
  Fill();

  const Outcome full = Game(2, 5, 4);
  EXPECT_EQ(full.signal, 0) << full.err.substr(0, 4000);
  EXPECT_EQ(full.status, 1) << full.err.substr(0, 4000);
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err.substr(0, 4000);
  EXPECT_NE(full.err.find("cannot open the player's store"), std::string::npos) << full.err.substr(0, 4000);

  fs::remove(m_data / "filler");
  const Save after = Read();
  EXPECT_EQ(after.values, before.values);
  EXPECT_FALSE(after.unreadable);
}

TEST_F(StoreFaults, a_read_only_folder_is_refused_with_a_clear_message_and_the_save_stays_as_it_was) {
  const Outcome first = Game(1, 4, 4);
  ASSERT_EQ(first.status, 0) << first.err;
  const Save before = Read();
  ASSERT_TRUE(before.opened);
  ASSERT_FALSE(before.values.empty());
  ASSERT_EQ(mount("tmpfs", m_data.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=16m"), 0)
      << std::strerror(errno);

  const Outcome headless = Game(2, 5, 4);
  EXPECT_EQ(headless.signal, 0) << headless.err.substr(0, 4000);
  EXPECT_EQ(headless.status, 1) << "a game that cannot save must not play as if it could";
  EXPECT_NE(headless.err.find("read-only"), std::string::npos) << headless.err.substr(0, 4000);
  EXPECT_NE(headless.err.find("cannot open the player's store"), std::string::npos) << headless.err;

  // The windowed game says so on stderr even with its log switched off.
  const Outcome windowed = RunProgram({PUSHER_GAME_EXE, "--data-dir", m_data.string(), "--assets",
                                       std::string(PUSHER_TEST_SOURCE_DIR) + "/assets", "--seconds", "2"},
                                      m_dir, {.env = kOffscreen, .limit = std::chrono::seconds(60)});
  EXPECT_EQ(windowed.signal, 0) << windowed.err.substr(0, 4000);
  EXPECT_EQ(windowed.status, 1) << windowed.err.substr(0, 4000);
  EXPECT_NE(windowed.err.find("cannot open the player's store in " + m_data.string()), std::string::npos)
      << windowed.err.substr(0, 4000);

  ASSERT_EQ(mount("tmpfs", m_data.c_str(), "tmpfs", MS_REMOUNT, "size=16m"), 0) << std::strerror(errno);
  const Save after = Read();
  EXPECT_EQ(after.values, before.values) << "the save changed while the folder was read-only";
  EXPECT_FALSE(after.unreadable);
  const Outcome again = Game(3, 4, 2);
  EXPECT_EQ(again.status, 0) << again.err.substr(0, 4000);
}

// A ledger that cannot be written for want of space is not a damaged one: it stays where it is, with its
// purchases and subscription, and is read into memory for the run.
TEST_F(StoreFaults, a_full_disk_at_start_keeps_the_shells_purchase_ledger) {
  const std::vector<std::string> windowed = {PUSHER_GAME_EXE,
                                             "--data-dir",
                                             m_data.string(),
                                             "--assets",
                                             std::string(PUSHER_TEST_SOURCE_DIR) + "/assets",
                                             "--seconds",
                                             "1"};
  RunProgram(windowed, m_dir, {.env = kOffscreen, .limit = std::chrono::seconds(30)});
  const fs::path ledger = m_data / "shell-store.sqlite";
  ASSERT_TRUE(fs::exists(ledger));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(ledger.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "INSERT INTO state(key, value) VALUES('subscribe_state', '1')", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  Fill();
  const Outcome full = RunProgram(windowed, m_dir, {.env = kOffscreen, .limit = std::chrono::seconds(30)});
  EXPECT_EQ(full.signal, 0) << full.err.substr(0, 4000);
  fs::remove(m_data / "filler");
  EXPECT_FALSE(fs::exists(m_data / "shell-store.sqlite.damaged")) << full.err.substr(0, 4000);
  ASSERT_EQ(sqlite3_open(ledger.c_str(), &db), SQLITE_OK);
  int rows = 0;
  sqlite3_exec(
      db, "SELECT value FROM state WHERE key = 'subscribe_state'",
      [](void* n, int, char**, char**) { return ++*static_cast<int*>(n), 0; }, &rows, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(rows, 1) << "the subscription recorded in the ledger is gone";
}

}  // namespace
