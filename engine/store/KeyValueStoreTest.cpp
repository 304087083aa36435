/*
 * Checks the key-value store against real files in a temporary folder: round trips, damaged files
 * set aside, refused paths, failed writes and killed writers. The fixture makes a fresh folder for
 * each test and collects the error lines the store logs, so a test can check both the files and
 * what was reported. Cases that change process-wide state or end in a kill run in a forked child,
 * which answers by exit code or pipe. The parent then opens the same path again, so what it reads
 * comes from disk and not from the child's memory.
 */
#include "engine/store/KeyValueStore.h"
#include "tests/TestKit.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>

using engine::KeyValueStore;
namespace fs = std::filesystem;

namespace {

using test_kit::ReadFile;
using test_kit::WriteFile;

// The generator is seeded by the caller and its sequence is fixed by the standard, so a damage
// case gives the same bytes on every run.
std::string Garbage(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// The store's files by suffix ("", "-wal", "-shm") to their bytes; absent files are left out.
std::map<std::string, std::string> StoreFiles(const fs::path& file) {
  // An empty file still gets an entry with an empty value, so comparing two of these maps tells an
  // empty file from an absent one.
  std::map<std::string, std::string> files;
  for (const char* suffix : {"", "-wal", "-shm"})
    if (fs::exists(file.string() + suffix)) files[suffix] = ReadFile(file.string() + suffix);
  return files;
}

// Runs body in a forked child and returns its exit code (or 128 + signal); the child cannot touch the
// parent's test state, so it reports which check failed by its code.
int InChild(const std::function<int()>& body) {
  // The child leaves by _exit, so it never returns into the test runner, runs TearDown or deletes
  // the folder the parent still needs. A child killed by SIGKILL (9) comes back as 137.
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Root ignores file permissions, so permission cases run as "nobody" in a child.
bool DropRoot() {
  // The group goes first: once setuid has given up root, the process may no longer change its
  // group. A process that is not root passes without any change.
  return geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0);
}

// Gives each test its own folder and store path, and records the error-level log lines in
// m_errors. A forked child works on its own copy of these fields, so what it logs never reaches
// the parent's m_errors.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the string must be writable and holds the real folder
    // name afterwards.
    std::string pattern = (fs::temp_directory_path() / "store-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    m_file = m_dir / "prefs.db";
    // The sink captures this fixture, so TearDown must take it out before the fixture is
    // destroyed. The message is a view and is copied into a string to outlive the call.
    engine::SetLogSink([this](engine::LogLevel level, std::string_view m) {
      if (level == engine::LogLevel::Error) m_errors.emplace_back(m);
    });
  }
  void TearDown() override {
    engine::SetLogSink({});
    // A test may have taken write permission from the folder, and its entries could not be deleted
    // without it.
    fs::permissions(m_dir, fs::perms::owner_all);
    fs::remove_all(m_dir);
  }

  // The folders damaged stores were set aside in.
  std::vector<fs::path> AsideFolders() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(m_dir))
      if (entry.path().filename().string().starts_with("prefs.db.damaged-")) found.push_back(entry.path());
    return found;
  }

  fs::path m_dir;
  fs::path m_file;
  std::vector<std::string> m_errors;
};

}  // namespace

TEST_F(StoreTest, values_round_trip_and_persist_as_one_row_a_key) {
  const std::string tricky = "x'); DROP TABLE kv; --";
  // The explicit length keeps the NUL and the b after it; built from the bare literal, the string
  // would stop at "a".
  const std::string withNul("a\0b", 3);
  {
    auto store = KeyValueStore::Open(m_file);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Path(), m_file);
    EXPECT_FALSE(store->Has("missing"));
    EXPECT_EQ(store->Get("missing"), std::nullopt);
    EXPECT_TRUE(store->Set("b", "2"));
    EXPECT_TRUE(store->Set("a", "1"));
    EXPECT_TRUE(store->Set("a", "one"));
    EXPECT_TRUE(store->Set(tricky, tricky));
    EXPECT_TRUE(store->Set("empty", ""));
    EXPECT_TRUE(store->Set("nul", withNul));
    EXPECT_TRUE(store->Set("gone", "x"));
    EXPECT_TRUE(store->Remove("gone"));
    // Removing a key that was never there counts as success.
    EXPECT_TRUE(store->Remove("never-there"));
    EXPECT_TRUE(store->Has("empty"));
    // A stored empty value is distinct from a missing key, which gives nullopt.
    EXPECT_EQ(store->Get("empty"), "");
    EXPECT_TRUE(store->Flush());
  }
  auto store = KeyValueStore::Open(m_file);
  ASSERT_TRUE(store);
  using Entries = std::vector<std::pair<std::string, std::string>>;
  // Entries come back in key order, not in the order written: "b" was set before "a". The second
  // Set of "a" replaced its row, so the key appears once.
  EXPECT_EQ(store->All(),
            (Entries{{"a", "one"}, {"b", "2"}, {"empty", ""}, {"nul", withNul}, {tricky, tricky}}));

  // The file is a plain WAL-mode SQLite table of one row a key.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(m_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db, "SELECT count(*) FROM kv WHERE key = 'a' AND value = 'one'", -1, &stmt, nullptr),
      SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
  // A connection with an unfinished statement refuses to close, so each statement is finalized
  // first.
  sqlite3_finalize(stmt);
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
  sqlite3_finalize(stmt);
  sqlite3_close(db);

  EXPECT_TRUE(store->Clear());
  EXPECT_TRUE(store->All().empty());
  EXPECT_TRUE(m_errors.empty());
}

// The files of a live store that holds keys: a main file, a log with committed frames and its index.
std::map<std::string, std::string> LiveStoreFiles(const fs::path& file, int keys) {
  auto store = KeyValueStore::Open(file);
  EXPECT_TRUE(store);
  for (int i = 0; i < keys; ++i)
    store->Set("key" + std::to_string(i), std::string(300, static_cast<char>('a' + i % 26)));
  // The copy is taken while the store is open, because SQLite by default folds the log into the
  // main file and deletes it when the last connection closes.
  auto files = StoreFiles(file);
  store.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
  return files;
}

// Each case writes its files to the store path, opens it, and expects a working empty store, one
// error line and the original bytes in the aside folder. The undamaged files then go through the
// same steps as a control, so the checks can't pass by rejecting everything.
TEST_F(StoreTest, a_damaged_store_is_set_aside_byte_for_byte_told_and_replaced) {
  // A real store's first page, to make files that look like SQLite but are not sound.
  std::string header;
  {
    auto store = KeyValueStore::Open(m_dir / "model.db");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Set("k", "v"));
    ASSERT_TRUE(store->Flush());
  }
  // SQLite's file header is 100 bytes long, so a file starting with these bytes gets past a look
  // at the header alone.
  header = ReadFile(m_dir / "model.db").substr(0, 100);
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(m_dir / ("model.db" + std::string(suffix)));
  const auto live = LiveStoreFiles(m_dir / "model.db", 40);
  ASSERT_TRUE(live.contains("-wal") && live.contains("-shm"));
  // Guards the offset used below: the noise ends at byte 9336, inside the 12288 bytes required
  // here.
  ASSERT_GT(live.at("-wal").size(), 3u * 4096);
  auto noisyLog = [&](std::size_t at) {
    auto files = live;
    std::string& log = files["-wal"];
    // Replaces 64 bytes by 64, so the log keeps its length and only its content is wrong.
    log.replace(at, 64, Garbage(64, 9));
    return files;
  };

  // A sound SQLite file whose kv table has other columns, paired with a garbage log. It is built
  // at the store's own path and removed again, leaving that path free for the loop to fill.
  auto foreignLayout = [this] {
    sqlite3* db = nullptr;
    sqlite3_open(m_file.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE kv(a INTEGER, b INTEGER); INSERT INTO kv VALUES(1, 2);", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
    const std::string bytes = ReadFile(m_file);
    fs::remove(m_file);
    return std::map<std::string, std::string>{{"", bytes}, {"-wal", Garbage(1000, 3)}};
  };
  using Files = std::map<std::string, std::string>;
  // make runs inside the loop and not when the table is built, since a case may use the store path
  // while making its files.
  struct Case {
    const char* what;
    std::function<Files()> make;
    bool saveExpected = false;
  };
  const std::vector<Case> cases = {
      {"garbage bytes",
       [] {
         return Files{{"", Garbage(8192, 1)}, {"-wal", Garbage(1000, 3)}};
       }},
      {"SQLite header over garbage pages",
       [&] {
         // 100 header bytes and 16284 of garbage make 16384, exactly four pages of 4096, so the
         // length gives nothing away.
         return Files{{"", header + Garbage(4 * 4096 - 100, 2)}};
       }},
      {"table of another layout", foreignLayout},
      {"noise in a committed frame of the log", [&] { return noisyLog(32 + 2 * (24 + 4096) + 1000); }},
      {"noise in the log's header", [&] { return noisyLog(0); }},
      {"an empty file beside its log",
       [&] {
         auto f = live;
         // Clearing keeps the entry, so an empty main file is written; the next case erases the
         // entry, so no main file exists at all.
         f[""].clear();
         return f;
       }},
      {"a missing file beside its log",
       [&] {
         auto f = live;
         f.erase("");
         return f;
       }},
      {"an empty file where a save existed",
       [] {
         // With no log beside it, an empty file counts as damage only because saveExpected is
         // true.
         return Files{{"", ""}};
       },
       true},
  };
  for (const auto& [what, make, saveExpected] : cases) {
    SCOPED_TRACE(what);
    const Files damaged = make();
    for (const auto& [suffix, bytes] : damaged) WriteFile(m_file.string() + suffix, bytes);
    // Cleared for each case, so the count below covers this opening alone.
    m_errors.clear();

    KeyValueStore::OpenReport report;
    auto store = KeyValueStore::Open(m_file, report, saveExpected);
    ASSERT_TRUE(store) << report.error;
    EXPECT_TRUE(store->All().empty());
    EXPECT_TRUE(store->Set("fresh", "yes"));
    EXPECT_EQ(store->Get("fresh"), "yes");
    EXPECT_FALSE(report.damage.empty());
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_NE(m_errors[0].find(report.setAside.string()), std::string::npos) << m_errors[0];

    const auto aside = AsideFolders();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0], report.setAside);
    // The maps are compared whole, so a file that is missing, extra or renamed fails as well as a
    // changed byte.
    EXPECT_EQ(StoreFiles(aside[0] / m_file.filename()), damaged) << "the damaged files were changed";
    store.reset();
    fs::remove_all(aside[0]);
    for (const auto& entry : fs::directory_iterator(m_dir)) fs::remove(entry.path());
  }

  // The same live files unharmed open with every key, and nothing is set aside.
  for (const auto& [suffix, bytes] : live) WriteFile(m_file.string() + suffix, bytes);
  KeyValueStore::OpenReport report;
  // saveExpected is true here too: the flag must not turn a sound store into a damaged one.
  auto store = KeyValueStore::Open(m_file, report, true);
  ASSERT_TRUE(store) << report.error;
  EXPECT_EQ(store->All().size(), 40u);
  EXPECT_TRUE(report.setAside.empty()) << report.damage;
  EXPECT_TRUE(AsideFolders().empty());
}

TEST_F(StoreTest, a_symbolic_link_or_a_companion_that_is_no_file_is_refused_and_left_alone) {
  const fs::path other = m_dir / "other-program.db";
  sqlite3* db = nullptr;
  // The link's target is a valid database, so SQLite would open it happily if the link were
  // followed.
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::string before = ReadFile(other);
  fs::create_symlink(other, m_file);
  KeyValueStore::OpenReport report;
  EXPECT_FALSE(KeyValueStore::Open(m_file, report));
  EXPECT_NE(report.error.find("symbolic link"), std::string::npos) << report.error;
  EXPECT_EQ(ReadFile(other), before);
  EXPECT_FALSE(fs::exists(other.string() + "-wal"));
  // Removes the link itself and not the file it points to.
  fs::remove(m_file);

  fs::create_directory(m_file.string() + "-shm");
  EXPECT_FALSE(KeyValueStore::Open(m_file, report));
  EXPECT_NE(report.error.find("not a regular file"), std::string::npos) << report.error;
  EXPECT_TRUE(AsideFolders().empty());
}

TEST_F(StoreTest, unreadable_file_is_kept_aside_and_replaced) {
  WriteFile(m_file, "secret save");
  fs::permissions(m_file, fs::perms::none);
  // Moving a file needs write permission on its folder, not on the file, so the unprivileged child
  // can set aside what it cannot read.
  fs::permissions(m_dir, fs::perms::all);
  const int code = InChild([this] {
    if (!DropRoot()) return 10;
    auto store = KeyValueStore::Open(m_file);
    if (!store) return 1;
    if (!store->Set("k", "v")) return 2;
    return 0;
  });
  ASSERT_EQ(code, 0);
  const auto aside = AsideFolders();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadFile(aside[0] / "prefs.db"), "secret save");
  auto store = KeyValueStore::Open(m_file);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Get("k"), "v");
}

TEST_F(StoreTest, read_only_folder_gives_null_and_an_error) {
  {
    auto store = KeyValueStore::Open(m_dir / "existing.db");
    ASSERT_TRUE(store && store->Set("k", "v") && store->Flush());
  }
  // Without a log and index in place, opening in WAL mode would have to create them, which the
  // read-only folder forbids.
  fs::remove(m_dir / "existing.db-wal");
  fs::remove(m_dir / "existing.db-shm");
  const std::string before = ReadFile(m_dir / "existing.db");
  fs::permissions(m_dir / "existing.db",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Execute permission stays so names in the folder can still be looked up; only creating,
  // renaming and deleting are barred.
  fs::permissions(m_dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const int code = InChild([this] {
    if (!DropRoot()) return 10;
    for (const char* name : {"new.db", "existing.db"}) {
      std::string error;
      if (KeyValueStore::Open(m_dir / name, &error)) return 1;
      if (error.empty()) return 2;
    }
    return 0;
  });
  EXPECT_EQ(code, 0);
  // A store that could not be opened is left exactly as it was.
  EXPECT_EQ(ReadFile(m_dir / "existing.db"), before);
  EXPECT_TRUE(AsideFolders().empty());
}

TEST_F(StoreTest, failed_write_returns_false_and_leaves_the_old_value) {
  // The size limit and the ignored signal apply to the whole process, so they are confined to a
  // child.
  const int code = InChild([this] {
    auto store = KeyValueStore::Open(m_file);
    if (!store || !store->Set("k", "old")) return 1;
    // A file size limit makes the kernel refuse the write, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    // By default SIGXFSZ would kill the process; ignored, it lets the oversized write fail with an
    // error. Only the soft limit is lowered, so it can be raised again without privileges.
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit original = limit;
    limit.rlim_cur = 256 * 1024;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    // 1 MiB is four times the 256 KiB limit, so the value can't fit in the log or the main file.
    const std::string big(1024 * 1024, 'x');
    if (store->Set("k", big)) return 2;
    if (store->Set("other", big)) return 3;
    if (store->Get("k") != "old" || store->Has("other")) return 4;
    // One line for the run of failures, not one a write.
    if (m_errors.size() != 1 || m_errors[0].find("writing a key failed") == std::string::npos) return 6;
    // Still under the limit: a refused write must leave the store usable for one that fits.
    if (!store->Set("small", "fits")) return 5;
    // Lifted before returning, so the store's destructor closes the files without the limit.
    setrlimit(RLIMIT_FSIZE, &original);
    return 0;
  });
  ASSERT_EQ(code, 0);
  auto store = KeyValueStore::Open(m_file);
  ASSERT_TRUE(store);
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(store->All(), (Entries{{"k", "old"}, {"small", "fits"}}));
}

TEST_F(StoreTest, killed_writer_loses_no_key_it_was_told_was_written) {
  int acks[2];
  ASSERT_EQ(pipe(acks), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // The parent must hold the only read end and the child the only write end, so that the child's
    // death shows up as end of file.
    close(acks[0]);
    auto store = KeyValueStore::Open(m_file);
    for (int i = 0; store; ++i) {
      if (!store->Set("key" + std::to_string(i), "value" + std::to_string(i))) _exit(1);
      // Tell the parent only after Set has returned.
      if (write(acks[1], &i, sizeof i) != sizeof i) _exit(2);
    }
    _exit(3);
  }
  close(acks[1]);
  int last = -1;
  // Stops after key 300 is acknowledged, or earlier if the child exits and the pipe closes.
  for (int i; last < 300 && read(acks[0], &i, sizeof i) == sizeof i;) last = i;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // The child may have written a few more before the signal landed; drain what it acknowledged.
  for (int i; read(acks[0], &i, sizeof i) == sizeof i;) last = i;
  close(acks[0]);
  // Death by SIGKILL proves the child was still writing and had not stopped on a failed Set.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_GE(last, 300);

  auto store = KeyValueStore::Open(m_file);
  ASSERT_TRUE(store);
  // Covers each acknowledged key. A later key may also be in the file, written but not yet
  // acknowledged, and is not checked.
  for (int i = 0; i <= last; ++i) {
    ASSERT_EQ(store->Get("key" + std::to_string(i)), "value" + std::to_string(i)) << i;
  }
}

// A batch is all or nothing: committed whole, undone whole when its writes fail, and a process killed in
// the middle of one leaves the store as it was before it.
TEST_F(StoreTest, a_batch_reaches_the_file_whole_or_not_at_all) {
  {
    auto store = KeyValueStore::Open(m_file);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Set("table", "old"));
    EXPECT_TRUE(store->Batch([&] {
      // A batch inside joins the outer one.
      return store->Set("table", "new") && store->Batch([&] { return store->Set("bag", "new"); });
    }));
    // The write inside may succeed; returning false is what makes the batch fail and undoes it.
    EXPECT_FALSE(store->Batch([&] {
      store->Set("table", "lost");
      return false;
    }));
    EXPECT_EQ(store->Get("table"), "new") << "a failed batch leaves nothing behind";
    EXPECT_EQ(store->Get("bag"), "new");
    EXPECT_TRUE(store->Set("after", "1")) << "writes after a failed batch commit on their own";
  }
  // Killed after some writes of a batch: none of them is in the file.
  int half[2];
  ASSERT_EQ(pipe(half), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(half[0]);
    auto store = KeyValueStore::Open(m_file);
    if (!store) _exit(1);
    store->Batch([&] {
      for (int i = 0; i < 50; ++i) store->Set("key" + std::to_string(i), "batched");
      store->Set("table", "half");
      // Sent from inside the batch, so the parent knows that the 51 writes were made and nothing
      // has been committed.
      const char done = 1;
      if (write(half[1], &done, 1) != 1) _exit(2);
      pause();  // killed here, inside the batch
      return true;
    });
    _exit(3);
  }
  // With the parent's write end closed, a child that exits early makes the read below return 0 and
  // fail, where it would otherwise wait forever.
  close(half[1]);
  char done = 0;
  ASSERT_EQ(read(half[0], &done, 1), 1);
  close(half[0]);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  auto store = KeyValueStore::Open(m_file);
  ASSERT_TRUE(store);
  // "new" is from the first, committed batch; the killed one had set "half". Keys 0 and 49 are the
  // first and last of its loop.
  EXPECT_EQ(store->Get("table"), "new");
  EXPECT_EQ(store->Get("key0"), std::nullopt);
  EXPECT_EQ(store->Get("key49"), std::nullopt);
  EXPECT_EQ(store->Get("after"), "1");
  // The line comes from the batch that returned false above, since the killed child logged into
  // its own copy.
  EXPECT_GE(m_errors.size(), 1u) << "the failed batch was logged";
}
