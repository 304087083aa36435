// Sections: statements, opening (with damaged files moved aside), reads and writes.
#include "engine/store/KeyValueStore.h"

#include "engine/core/Log.h"

#include <sqlite3.h>

#include <array>
#include <ctime>
#include <system_error>

namespace engine {
namespace {

namespace fs = std::filesystem;

// A cached prepared statement; keys and values only ever reach SQLite as bound parameters.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  int Prepare(sqlite3* db, const char* sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  }
  sqlite3_stmt* Bind(const std::string& a) {
    Reset();
    sqlite3_bind_text(stmt_, 1, a.data(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
    return stmt_;
  }
  sqlite3_stmt* Bind(const std::string& a, const std::string& b) {
    Bind(a);
    sqlite3_bind_text(stmt_, 2, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    return stmt_;
  }
  sqlite3_stmt* Get() {
    Reset();
    return stmt_;
  }

 private:
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  sqlite3_stmt* stmt_ = nullptr;
};

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
              : std::string();
}

std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y%m%d-%H%M%S", &utc);
  return text.data();
}

// Moves the damaged file and its WAL and shared-memory companions aside, so the fresh store cannot
// replay an old log and nothing is ever deleted.
bool MoveAside(const fs::path& file, fs::path* aside, std::string* why) {
  fs::path target = file.string() + ".corrupt-" + Timestamp();
  for (int n = 2; fs::exists(target); ++n)
    target = file.string() + ".corrupt-" + Timestamp() + "-" + std::to_string(n);
  std::error_code ec;
  fs::rename(file, target, ec);
  if (ec) {
    *why = "cannot move the damaged store " + file.string() + " aside: " + ec.message();
    return false;
  }
  for (const char* suffix : {"-wal", "-shm"}) {
    const fs::path companion = file.string() + suffix;
    if (fs::exists(companion, ec)) fs::rename(companion, target.string() + suffix, ec);
  }
  *aside = target;
  return true;
}

enum class OpenResult { Ok, Damaged, Failed };

// Declared before the statements so it closes after they are finalised.
struct Connection {
  sqlite3* db = nullptr;
  ~Connection() { sqlite3_close_v2(db); }
};

}  // namespace

struct KeyValueStore::Impl {
  fs::path path;
  Connection connection;
  sqlite3*& db = connection.db;
  Statement get, set, remove, clear, all;

  OpenResult TryOpen(std::string* why);

  // SQLite's text, and for an I/O error the system's reason (a full disk shows only as "disk I/O error").
  std::string Error() const {
    if (!db) return "out of memory";
    std::string text = sqlite3_errmsg(db);
    if ((sqlite3_errcode(db) & 0xff) == SQLITE_IOERR && sqlite3_system_errno(db) != 0)
      text += " (" + std::system_category().message(sqlite3_system_errno(db)) + ")";
    return text;
  }

  int failedInARow = 0;

  // Runs a statement that returns no rows; false when it did not complete. A full disk fails every write
  // of the game, so only the first failure of a run of them is logged, and the end of the run.
  bool Run(sqlite3_stmt* stmt, const char* what) {
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    if (rc == SQLITE_DONE) {
      if (failedInARow > 0)
        LogInfo("store: writes reach " + path.string() + " again, after " + std::to_string(failedInARow) +
                " that did not");
      failedInARow = 0;
      return true;
    }
    if (failedInARow++ == 0)
      LogError(std::string("store: ") + what + " failed in " + path.string() + ": " + Error() +
               "; further failures are not logged until a write succeeds");
    return false;
  }
};

// Damaged means the file itself is bad (not a database, corrupt, foreign layout, unreadable); anything
// else (read-only folder, locked, disk full) is reported without touching the file.
OpenResult KeyValueStore::Impl::TryOpen(std::string* why) {
  Impl& impl = *this;
  const bool existed = fs::exists(impl.path);
  int rc = sqlite3_open_v2(impl.path.c_str(), &impl.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    *why = "cannot open " + impl.path.string() + ": " + impl.Error();
    return rc == SQLITE_CANTOPEN && existed ? OpenResult::Damaged : OpenResult::Failed;
  }
  if (sqlite3_db_readonly(impl.db, "main") == 1) {
    *why = impl.path.string() + " is read-only";
    return OpenResult::Failed;
  }
  // Closing would otherwise delete or rewrite the log of a file about to be moved aside as damaged.
  int persistLog = 1;
  sqlite3_file_control(impl.db, "main", SQLITE_FCNTL_PERSIST_WAL, &persistLog);
  sqlite3_busy_timeout(impl.db, 2000);
  auto damagedCode = [](int code) { return code == SQLITE_NOTADB || code == SQLITE_CORRUPT; };
  auto fail = [&](const std::string& what, int code) {
    *why = what + " in " + impl.path.string() + ": " + impl.Error();
    return damagedCode(code) ? OpenResult::Damaged : OpenResult::Failed;
  };

  // The journal mode answers with the mode now in force; anything but "wal" means the log could not be made.
  Statement mode;
  if ((rc = mode.Prepare(impl.db, "PRAGMA journal_mode=WAL")) != SQLITE_OK)
    return fail("setting WAL mode", rc);
  sqlite3_stmt* stmt = mode.Get();
  if ((rc = sqlite3_step(stmt)) != SQLITE_ROW) return fail("setting WAL mode", rc);
  if (ColumnText(stmt, 0) != "wal") {
    *why = "cannot use a write-ahead log for " + impl.path.string() + " (is the folder writable?)";
    return OpenResult::Failed;
  }
  // NORMAL with WAL: a commit is in the OS's page cache once Set returns, which a killed process cannot
  // lose; FULL would add an fsync per write (power-loss safety) on the frame path, Flush gives that instead.
  const char* setup =
      "PRAGMA synchronous=NORMAL;"
      "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value TEXT);";
  if ((rc = sqlite3_exec(impl.db, setup, nullptr, nullptr, nullptr)) != SQLITE_OK)
    return fail("creating the table", rc);

  Statement check;
  if ((rc = check.Prepare(impl.db, "PRAGMA quick_check")) != SQLITE_OK) return fail("checking", rc);
  stmt = check.Get();
  if ((rc = sqlite3_step(stmt)) != SQLITE_ROW) return fail("checking", rc);
  if (ColumnText(stmt, 0) != "ok") {
    *why = impl.path.string() + " failed its integrity check: " + ColumnText(stmt, 0);
    return OpenResult::Damaged;
  }

  const std::pair<Statement*, const char*> statements[] = {
      {&impl.get, "SELECT value FROM kv WHERE key = ?1"},
      {&impl.set,
       "INSERT INTO kv(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value"},
      {&impl.remove, "DELETE FROM kv WHERE key = ?1"},
      {&impl.clear, "DELETE FROM kv"},
      {&impl.all, "SELECT key, value FROM kv ORDER BY key"},
  };
  for (const auto& [statement, sql] : statements) {
    // A table of another layout under our name makes these fail to prepare: not our store.
    if ((rc = statement->Prepare(impl.db, sql)) != SQLITE_OK) {
      *why = "unexpected layout in " + impl.path.string() + ": " + impl.Error();
      return rc == SQLITE_ERROR || damagedCode(rc) ? OpenResult::Damaged : OpenResult::Failed;
    }
  }
  return OpenResult::Ok;
}

std::unique_ptr<KeyValueStore> KeyValueStore::Open(const fs::path& file, std::string* error) {
  std::string why;
  auto impl = std::make_unique<Impl>();
  impl->path = file;
  OpenResult result = impl->TryOpen(&why);
  if (result == OpenResult::Damaged) {
    impl.reset();
    fs::path aside;
    std::string moveError;
    if (!MoveAside(file, &aside, &moveError)) {
      why += "; " + moveError;
    } else {
      LogError("store: " + why + "; kept it as " + aside.string() + " and started a fresh store");
      impl = std::make_unique<Impl>();
      impl->path = file;
      result = impl->TryOpen(&why);
    }
  }
  if (result != OpenResult::Ok) {
    LogError("store: " + why);
    if (error) *error = why;
    return nullptr;
  }
  return std::unique_ptr<KeyValueStore>(new KeyValueStore(std::move(impl)));
}

KeyValueStore::KeyValueStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KeyValueStore::~KeyValueStore() = default;

bool KeyValueStore::Has(const std::string& key) const {
  return Get(key).has_value();
}

std::optional<std::string> KeyValueStore::Get(const std::string& key) const {
  sqlite3_stmt* stmt = impl_->get.Bind(key);
  const int rc = sqlite3_step(stmt);
  std::optional<std::string> value;
  if (rc == SQLITE_ROW) {
    value = ColumnText(stmt, 0);
  } else if (rc != SQLITE_DONE) {
    LogError("store: reading a key failed in " + impl_->path.string() + ": " + impl_->Error());
  }
  sqlite3_reset(stmt);
  return value;
}

// Each write is one statement in autocommit mode: committed when it returns, rolled back whole on failure.
bool KeyValueStore::Set(const std::string& key, const std::string& value) {
  return impl_->Run(impl_->set.Bind(key, value), "writing a key");
}

bool KeyValueStore::Remove(const std::string& key) {
  return impl_->Run(impl_->remove.Bind(key), "removing a key");
}

bool KeyValueStore::Clear() {
  return impl_->Run(impl_->clear.Get(), "clearing");
}

// Copies the log into the main file with fsyncs, so what was written also survives a power cut.
bool KeyValueStore::Flush() {
  int logFrames = 0;
  int copied = 0;
  const int rc = sqlite3_wal_checkpoint_v2(impl_->db, nullptr, SQLITE_CHECKPOINT_FULL, &logFrames, &copied);
  if (rc != SQLITE_OK) {
    LogError("store: flushing " + impl_->path.string() + " failed: " + impl_->Error());
    return false;
  }
  return true;
}

std::vector<std::pair<std::string, std::string>> KeyValueStore::All() const {
  std::vector<std::pair<std::string, std::string>> entries;
  sqlite3_stmt* stmt = impl_->all.Get();
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    entries.emplace_back(ColumnText(stmt, 0), ColumnText(stmt, 1));
  if (rc != SQLITE_DONE) LogError("store: listing " + impl_->path.string() + " failed: " + impl_->Error());
  sqlite3_reset(stmt);
  return entries;
}

const fs::path& KeyValueStore::Path() const {
  return impl_->path;
}

bool KeyValueStore::Batch(const std::function<bool()>& writes) {
  sqlite3* db = impl_->db;
  if (!sqlite3_get_autocommit(db)) return writes();
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    LogError("store: a batch in " + impl_->path.string() + " goes write by write: " + impl_->Error());
    return writes();
  }
  bool ok = false;
  try {
    ok = writes();
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  // A failed write may already have ended the transaction; what is left is undone.
  if (ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  LogError("store: a batch in " + impl_->path.string() + " was not committed: " + impl_->Error());
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

}  // namespace engine
