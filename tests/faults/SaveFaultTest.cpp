// The real game on saves that are damaged, shared, linked elsewhere or cannot be written, and on command
// lines that are wrong: a damaged save is kept byte for byte and the player told, a save the run could not
// write fails the run, a second game on a folder and a linked save are refused, a bad command line exits 2
// naming the flag.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/SaveListing.h"
#include "tests/TestKit.h"

namespace {

namespace fs = std::filesystem;

using test_kit::Outcome;
using test_kit::Program;
using test_kit::ReadFile;
using test_kit::RunProgram;

using test_kit::WriteFile;

// Each test runs the real executables on a private folder: Game builds the command line,
// RunProgram returns exit status and output, and StoreFiles, AsideFolders and Save read what the
// run left in m_data. m_dir is the parent, so what a test keeps there survives when m_data is
// emptied.
class SaveFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_dir = fs::temp_directory_path() / ("pusher-save-faults-" + std::to_string(random()));
    m_data = m_dir / "data";
    fs::create_directories(m_data);
  }
  void TearDown() override {
    // HasFailure counts fatal and non-fatal failures of the current test, so a failed test leaves
    // its folder behind for a look.
    if (!HasFailure()) fs::remove_all(m_dir);
  }
  std::vector<std::string> Game(int seed, double seconds, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> argv = {PUSHER_GAME_EXE, "--headless",           "--data-dir", m_data.string(),
                                     "--seed",        std::to_string(seed),   "--bot",      "4",
                                     "--seconds",     std::to_string(seconds)};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
  }
  // Reads the store through the listing program, whose exit status is not checked here. A key that
  // is not listed makes a caller's at() throw, which gtest reports as a failure.
  std::map<std::string, std::string> Save() const {
    return save_listing::Parse(RunProgram({PUSHER_SAVE_EXE, m_data.string()}, m_dir).out).values;
  }
  // The store's files by suffix to their bytes.
  std::map<std::string, std::string> StoreFiles(const fs::path& folder) const {
    // A file that does not exist gets no entry, while one of 0 bytes gets an entry without bytes,
    // so comparing two maps tells a missing file from an emptied one.
    std::map<std::string, std::string> files;
    for (const char* suffix : {"", "-wal", "-shm"})
      if (fs::exists(folder / ("prefs.sqlite" + std::string(suffix))))
        files[suffix] = ReadFile(folder / ("prefs.sqlite" + std::string(suffix)));
    return files;
  }
  // Directory order is unspecified, so a caller checks that there is exactly one match before it
  // uses the first.
  std::vector<fs::path> AsideFolders() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(m_data))
      if (entry.path().filename().string().starts_with("prefs.sqlite.damaged-"))
        found.push_back(entry.path());
    return found;
  }

  fs::path m_dir, m_data;
};

TEST_F(SaveFaults, a_damaged_save_is_kept_byte_for_byte_and_the_player_is_told) {
  // A save as a killed game leaves it: main file, a log of committed frames and its index.
  ASSERT_EQ(RunProgram(Game(1, 20), m_dir).status, 0);
  // The bytes stay in memory, because every case below replaces the files on disk and needs the
  // same starting point.
  const auto saved = StoreFiles(m_data);
  ASSERT_TRUE(saved.contains("-wal") && saved.contains("-shm"));
  ASSERT_GT(saved.at("-wal").size(), 64u * 1024) << "the log holds too little to damage in the middle";
  // A SQLite log is a 32-byte header followed by frames, each a 24-byte header and one page, here
  // 4096 bytes: 4120 in all. The first case's noise starts at 32 + 3 * 4120 + 100 = 12492, which
  // is 76 bytes into the page of the fourth frame. The 64 KiB asserted above hold 15 whole frames,
  // so intact ones lie on both sides.
  const std::size_t frame = 24 + 4096;
  using Files = std::map<std::string, std::string>;
  // Damages a copy, so no case inherits another's damage. An entry the function erases is a file
  // that will not be written at all.
  auto with = [&](const std::function<void(Files&)>& damage) {
    Files files = saved;
    damage(files);
    return files;
  };
  std::mt19937 random(7);
  // Overwrites in place and never grows the string, so at + 64 must lie within it. The fixed seed
  // gives the same noise on each run.
  auto noise = [&random](std::string& bytes, std::size_t at) {
    for (std::size_t i = 0; i < 64; ++i) bytes[at + i] = static_cast<char>(random());
  };
  const std::vector<std::pair<const char*, Files>> cases = {
      {"64 bytes of noise in the log", with([&](Files& f) { noise(f["-wal"], 32 + 3 * frame + 100); })},
      {"noise in the log's header", with([&](Files& f) { noise(f["-wal"], 0); })},
      {"the main file cut to 0 bytes", with([](Files& f) { f[""].clear(); })},
      {"the main file cut to 0 bytes, no log", with([](Files& f) {
         // Replaces the whole map, so the log and its index go too and only the empty main file is
         // left.
         f = {{"", ""}};
       })},
      {"the main file gone beside its log", with([](Files& f) { f.erase(""); })},
  };
  for (const auto& [what, damaged] : cases) {
    SCOPED_TRACE(what);
    // Goes by the suffixes of the intact save, not of the damaged one: a file this case leaves out
    // would otherwise remain from the game run in the case before.
    for (const auto& [suffix, bytes] : saved) fs::remove(m_data / ("prefs.sqlite" + suffix));
    for (const auto& [suffix, bytes] : damaged) WriteFile(m_data / ("prefs.sqlite" + suffix), bytes);

    const Outcome r = RunProgram(Game(2, 2), m_dir);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto aside = AsideFolders();
    ASSERT_EQ(aside.size(), 1u) << r.err;
    // This also covers absence: a case without a log must have none in the set-aside folder.
    // EXPECT_TRUE on the comparison keeps a failure from printing the raw bytes.
    EXPECT_TRUE(StoreFiles(aside[0]) == damaged) << "the set-aside files differ from the damaged ones";
    // Told without asking for the log, naming the folder.
    EXPECT_NE(r.err.find("was damaged"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(aside[0].string()), std::string::npos) << r.err;
    // The next case again expects exactly one set-aside folder.
    fs::remove_all(aside[0]);
  }
}

TEST_F(SaveFaults, a_folder_whose_store_is_gone_is_told_when_it_was_played_in_and_silent_when_new) {
  // A played folder: the store, its lock and the bot's clock.
  ASSERT_EQ(RunProgram(Game(1, 2), m_dir).status, 0);
  // Kept beside m_data and not in it, since the loop below deletes m_data before every case.
  const fs::path played = m_dir / "played";
  fs::copy(m_data, played);
  ASSERT_TRUE(fs::exists(played / "pusher.lock") && fs::exists(played / "bot-clock.txt"));
  // Deletes the store's files and leaves the rest of the folder. Removing a file that is not there
  // is no error.
  const auto store = [](const fs::path& folder) {
    for (const char* suffix : {"", "-wal", "-shm"})
      fs::remove(folder / ("prefs.sqlite" + std::string(suffix)));
  };
  // Each `make` starts from an existing, empty m_data and puts in what the game is to find.
  const struct {
    const char* what;
    std::function<void()> make;
    const char* told;  // what the message names; null: a new game, nothing to tell
  } cases[] = {
      {"a new folder", [] {}, nullptr},
      {"a new folder with the player's settings in it",
       [&] {
         // The temporary streams close at the end of their statements, so both files are complete
         // before the game starts.
         std::ofstream(m_data / "shell.json") << "{}";
         std::ofstream(m_data / "display.json") << "{}";
       },
       nullptr},
      {"a new folder whose first start could not open its store",
       [&] {
         // A folder in the place of the log's index makes the start fail with status 1. Whatever
         // that failed start leaves behind must not pass for an earlier game, so the next start is
         // expected to be silent.
         fs::create_directory(m_data / "prefs.sqlite-shm");
         EXPECT_EQ(RunProgram(Game(1, 1), m_dir).status, 1);
         fs::remove(m_data / "prefs.sqlite-shm");
       },
       nullptr},
      {"the store gone beside an earlier game's lock",
       [&] {
         fs::copy(played, m_data);
         store(m_data);
       },
       "pusher.lock"},
      {"the store and its lock gone beside the records of play",
       [&] {
         fs::copy(played, m_data);
         store(m_data);
         // With the lock gone too, the message has to name another trace of play, here the bot's
         // clock.
         fs::remove(m_data / "pusher.lock");
       },
       "bot-clock.txt"},
      {"the store and its lock gone beside a save set aside before",
       [&] { fs::create_directories(m_data / "prefs.sqlite.damaged-20260101-000000"); },
       "prefs.sqlite.damaged-20260101-000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(m_data);
    fs::create_directories(m_data);
    c.make();
    const Outcome r = RunProgram(Game(2, 1), m_dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"coins\""), std::string::npos) << "a new game plays on";
    if (c.told) {
      EXPECT_NE(r.err.find("is gone"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(m_data.string()), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    } else {
      // Compared whole, so any other warning on a first start fails the case as well.
      EXPECT_EQ(r.err, "") << "a first start has nothing to tell";
    }
    // Told once: the new game's store is there for the next start, which has nothing to tell.
    const Outcome next = RunProgram(Game(3, 1), m_dir);
    EXPECT_EQ(next.status, 0);
    // The traces of earlier play may still be there, such as the set-aside folder of the last
    // case; the store that now exists is what keeps this start silent.
    EXPECT_EQ(next.err, "");
  }
}

TEST_F(SaveFaults, a_save_that_cannot_be_written_fails_the_run_and_prints_no_summary) {
  ASSERT_EQ(RunProgram(Game(1, 4), m_dir).status, 0);
  const auto before = Save();
  // An empty listing would mean there is no earlier level to compare with after the failed run.
  ASSERT_FALSE(before.empty());
  // Writes past the store's present size fail as on a full disk.
  const Outcome r = RunProgram(Game(2, 30), m_dir, {.fileLimit = fs::file_size(m_data / "prefs.sqlite-wal")});
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("\"coins\""), std::string::npos) << "a summary the save does not hold:\n" << r.out;
  EXPECT_NE(r.err.find("could not be written"), std::string::npos) << r.err.substr(0, 4000);
  // The listing runs without the file limit, and the level must still be the one from the first
  // run.
  EXPECT_EQ(Save().at("_level"), before.at("_level"));
  // Space back: the next run saves and says so with its summary.
  const Outcome again = RunProgram(Game(3, 2), m_dir);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("\"coins\""), std::string::npos);
}

TEST_F(SaveFaults, a_second_game_on_one_folder_is_refused_and_the_first_saves) {
  // 3000 seconds keep the first game running for the whole test; it is ended by the signal below
  // and not by its play time.
  Program first(Game(1, 3000), m_dir, {.name = "first"});
  // The first game holds the folder once its store is open.
  for (int i = 0; i < 200 && !fs::exists(m_data / "prefs.sqlite"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The store's file can appear before opening it has finished, so the first game gets a little
  // longer.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Outcome second = RunProgram(Game(2, 1), m_dir);
  // The first game is stopped and waited for before any check, so it is gone before TearDown
  // deletes its folder.
  first.Signal(SIGTERM);
  first.Wait();
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("another game is using this data folder"), std::string::npos) << second.err;
  EXPECT_EQ(second.out, "");
}

TEST_F(SaveFaults, a_save_that_is_a_link_to_another_programs_file_is_refused_and_that_file_left_alone) {
  const fs::path other = m_dir / "other.db";
  // The target is a valid database, so the refusal cannot come from a file SQLite is unable to
  // read.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine');", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::string before = ReadFile(other);
  fs::create_symlink(other, m_data / "prefs.sqlite");
  const Outcome r = RunProgram(Game(1, 2), m_dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(other), before);
  // A log beside the target would show that the store had been opened through the link, even with
  // the target's own bytes unchanged.
  EXPECT_FALSE(fs::exists(other.string() + "-wal"));
}

TEST_F(SaveFaults, a_log_index_that_is_a_folder_is_refused_with_the_reason) {
  ASSERT_EQ(RunProgram(Game(1, 2), m_dir).status, 0);
  // The index file has to go first, because a directory cannot be created over an existing file.
  fs::remove(m_data / "prefs.sqlite-shm");
  fs::create_directory(m_data / "prefs.sqlite-shm");
  const Outcome r = RunProgram(Game(2, 2), m_dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("prefs.sqlite-shm is not a regular file"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(SaveFaults, a_bad_command_line_exits_2_naming_the_flag_and_touches_no_save) {
  const std::string d = m_data.string();
  // Besides plain words and negatives, the values include nan and inf, which common number parsers
  // accept, and 1e308, a finite double that is still refused. Other cases lack a value, follow a
  // flag with another flag, or leave out a required argument.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{PUSHER_GAME_EXE, "--headless", "--data-dir", d, "--seed", "abc"}, "--seed"},
      {{PUSHER_GAME_EXE, "--headless", "--data-dir", d, "--seed", "-1"}, "--seed"},
      {{PUSHER_GAME_EXE, "--headless", "--data-dir", d, "--seconds", "nan"}, "--seconds"},
      {{PUSHER_GAME_EXE, "--headless", "--data-dir", d, "--seconds", "inf"}, "--seconds"},
      {{PUSHER_GAME_EXE, "--headless", "--data-dir", d, "--seconds", "-30"}, "--seconds"},
      {{PUSHER_GAME_EXE, "--headless", "--data-dir", d, "--seconds", "abc"}, "--seconds"},
      {{PUSHER_GAME_EXE, "--headless", "--data-dir", d, "--seconds", "1e308"}, "--seconds"},
      {{PUSHER_GAME_EXE, "--headless", "--data-dir", d, "--bot", "-2"}, "--bot"},
      {{PUSHER_GAME_EXE, "--data-dir", "--headless"}, "--data-dir"},
      {{PUSHER_GAME_EXE, "--headless", "--data-dir", d, "--seconds"}, "--seconds"},
      {{PUSHER_GAME_EXE, "--headless", "--data-dir", d, "--assets", "/nonexistent"}, "--assets"},
      {{PUSHER_GAME_EXE, "--headless", "--data-dir", d, "--frobnicate"}, "--frobnicate"},
      {{PUSHER_GAME_EXE, "--headless"}, "--data-dir"},
      {{PUSHER_SAVE_EXE}, "DATA_DIR"},
      {{PUSHER_SAVE_EXE, "--bogus", d}, "--bogus"},
      {{PUSHER_SAVE_EXE, d, "extra"}, "extra"},
  };
  for (const auto& [argv, flag] : cases) {
    std::string line;
    for (const auto& a : argv) line += a + " ";
    SCOPED_TRACE(line);
    const Outcome r = RunProgram(argv, m_dir);
    // Status 2 sets a wrong command line apart from the 1 the other tests expect when a save is
    // refused.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(flag), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(m_data / "prefs.sqlite"));
  // A folder of this name, looked up from the test's working directory, would mean that the flag
  // after --data-dir had been taken for its value.
  EXPECT_FALSE(fs::exists("--headless"));
  const Outcome assets =
      RunProgram({PUSHER_GAME_EXE, "--headless", "--data-dir", d, "--assets", "/nonexistent"}, m_dir);
  EXPECT_EQ(assets.err.find("store"), std::string::npos)
      << "the assets are missing, not the store: " << assets.err;
  const Outcome help = RunProgram({PUSHER_GAME_EXE, "--help"}, m_dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--data-dir"), std::string::npos) << help.out;
}

TEST_F(SaveFaults, the_save_listing_escapes_control_characters_so_no_value_forges_a_line) {
  ASSERT_EQ(RunProgram(Game(1, 2), m_dir).status, 0);
  // A key no list names, with a line break, an escape sequence and a C1 control in it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((m_data / "prefs.sqlite").c_str(), &db), SQLITE_OK);
  // The \n is a real line break inside the SQL text. char(155) is U+009B, stored in UTF-8 as the
  // bytes C2 9B that are searched for below.
  ASSERT_EQ(
      sqlite3_exec(db, "INSERT INTO kv VALUES('evil\nkey' || char(27) || '[2J', 'x' || char(155) || 'y')",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  for (const char* raw : {"", "--raw"}) {
    SCOPED_TRACE(raw);
    std::vector<std::string> argv = {PUSHER_SAVE_EXE};
    if (*raw) argv.push_back(raw);
    argv.push_back(m_data.string());
    const Outcome r = RunProgram(argv, m_dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos);
    // The doubled backslashes stand for single ones in the output: the listing has to print the
    // escapes as visible text.
    EXPECT_NE(r.out.find("evil\\nkey\\x1B[2J"), std::string::npos) << r.out;
    // Looks at the start of each line after a line break. The ++at steps past the break just
    // found, or find would return it forever. After a final break at + 1 equals the size, which
    // compare accepts as an empty rest that does not match.
    for (std::size_t at = 0; (at = r.out.find('\n', at)) != std::string::npos; ++at)
      EXPECT_FALSE(r.out.compare(at + 1, 3, "key") == 0) << "a forged line";
  }
}

}  // namespace
