// Sections: statements, opening (with damaged files moved aside), reads and writes.
#include "engine/store/KeyValueStore.h"

#include "engine/core/Log.h"

#include <sqlite3.h>

#include <stdlib.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>

namespace engine {
namespace {

namespace fs = std::filesystem;

// A cached prepared statement; keys and values only ever reach SQLite as bound parameters.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(m_stmt); }

  int Prepare(sqlite3* db, const char* sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
  }
  sqlite3_stmt* Bind(const std::string& a) {
    Reset();
    sqlite3_bind_text(m_stmt, 1, a.data(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
    return m_stmt;
  }
  sqlite3_stmt* Bind(const std::string& a, const std::string& b) {
    Bind(a);
    sqlite3_bind_text(m_stmt, 2, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    return m_stmt;
  }
  sqlite3_stmt* Get() {
    Reset();
    return m_stmt;
  }

 private:
  void Reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
  }
  sqlite3_stmt* m_stmt = nullptr;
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

const char* const kCompanions[] = {"-wal", "-shm"};

fs::path Companion(const fs::path& file, const char* suffix) {
  return file.string() + suffix;
}

// Moves the damaged file and its log and index, renamed only, into one new folder beside it, so the
// fresh store cannot replay an old log and nothing is ever deleted or rewritten.
bool SetAside(const fs::path& file, fs::path* aside, std::string* why) {
  fs::path folder = file.string() + ".damaged-" + Timestamp();
  for (int n = 2; fs::exists(folder); ++n)
    folder = file.string() + ".damaged-" + Timestamp() + "-" + std::to_string(n);
  std::error_code ec;
  if (!fs::create_directory(folder, ec)) {
    *why = "cannot make the folder " + folder.string() + " to keep the damaged store: " + ec.message();
    return false;
  }
  fs::permissions(folder, fs::perms::owner_all, ec);
  std::vector<std::pair<fs::path, fs::path>> moves;
  if (fs::exists(fs::symlink_status(file))) moves.emplace_back(file, folder / file.filename());
  for (const char* suffix : kCompanions) {
    const fs::path companion = Companion(file, suffix);
    if (fs::exists(fs::symlink_status(companion)))
      moves.emplace_back(companion, folder / companion.filename());
  }
  for (const auto& [from, to] : moves) {
    fs::rename(from, to, ec);
    if (ec) {
      *why = "cannot move " + from.string() + " into " + folder.string() + ": " + ec.message();
      return false;
    }
  }
  *aside = folder;
  return true;
}

std::uint32_t Word(const std::string& bytes, std::size_t at, bool bigEndian) {
  const auto b = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
  };
  return bigEndian ? b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3) : b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0);
}

// SQLite's log checksum: pairs of words, each added to the running sums.
void Checksum(const std::string& bytes, std::size_t from, std::size_t size, bool bigEndian,
              std::uint32_t s[2]) {
  for (std::size_t i = from; i + 8 <= from + size; i += 8) {
    s[0] += Word(bytes, i, bigEndian) + s[1];
    s[1] += Word(bytes, i + 4, bigEndian) + s[0];
  }
}

// How many log frames the last writer committed, from the header of the log's index (two equal copies,
// native byte order); 0 when the index is missing, not set up, or belongs to another log.
std::uint32_t CommittedFrames(const std::string& index, const std::string& log) {
  if (index.size() < 96 || log.size() < 32 || index.compare(0, 48, index, 48, 48) != 0) return 0;
  std::uint32_t version = 0, frames = 0;
  std::memcpy(&version, index.data(), 4);
  std::memcpy(&frames, index.data() + 16, 4);
  if (version != 3007000 || index[12] != 1 || index.compare(32, 8, log, 16, 8) != 0) return 0;
  return frames;
}

// SQLite silently drops every log frame from the first one that fails its checksum (that is how it ends
// a log), which loses saved keys when the frame was committed. A sound log has a valid header and, up to
// the frames its index says were committed, frames of this log whose checksums hold.
bool LogIsSound(const std::string& log, const std::string& index, std::string* why) {
  if (log.size() < 32) return true;
  const std::uint32_t magic = Word(log, 0, true);
  const bool bigEndian = (magic & 1) != 0;
  std::uint32_t s[2] = {0, 0};
  Checksum(log, 0, 24, bigEndian, s);
  const std::uint32_t pageSize = Word(log, 8, true) == 1 ? 65536 : Word(log, 8, true);
  if ((magic != 0x377f0682 && magic != 0x377f0683) || s[0] != Word(log, 24, true) ||
      s[1] != Word(log, 28, true) || pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) {
    // A log ends at a bad header too; it is damage only when whole frames stand behind it.
    if (log.size() < 32 + 24 + 512) return true;
    *why = "the header of its log is damaged";
    return false;
  }
  const std::uint32_t committed = CommittedFrames(index, log);
  const std::size_t frame = 24 + pageSize;
  std::size_t at = 32;
  for (std::uint32_t n = 1; n <= committed; ++n, at += frame) {
    if (at + frame > log.size()) {
      *why = "its log is shorter than its index says";
      return false;
    }
    Checksum(log, at, 8, bigEndian, s);
    Checksum(log, at + 24, pageSize, bigEndian, s);
    if (log.compare(at + 8, 8, log, 16, 8) != 0 || s[0] != Word(log, at + 16, true) ||
        s[1] != Word(log, at + 20, true)) {
      *why = "frame " + std::to_string(n) + " of its log fails its checksum";
      return false;
    }
  }
  return true;
}

// Reads a whole file; false with errno's reason when it cannot be read.
bool ReadBytes(const fs::path& file, std::string* bytes, std::error_code* ec) {
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) {
    *ec = std::error_code(errno, std::generic_category());
    return false;
  }
  std::array<char, 65536> buffer{};
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) bytes->append(buffer.data(), n);
  const bool ok = !std::ferror(in);
  if (!ok) *ec = std::error_code(EIO, std::generic_category());
  std::fclose(in);
  return ok;
}

bool WriteBytes(const fs::path& file, const std::string& bytes, std::error_code* ec) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (out && std::fclose(out) != 0) ok = false;
  if (!ok) *ec = std::error_code(errno ? errno : EIO, std::generic_category());
  return ok;
}

// A private scratch folder, removed with what it holds when done.
struct ScratchFolder {
  fs::path path;
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "pusher-store-check-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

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
  static OpenResult CheckUntouched(const fs::path& file, bool saveExpected, std::string* why);

  // SQLite's text, and for an I/O error the system's reason (a full disk shows only as "disk I/O error").
  std::string Error() const {
    if (!db) return "out of memory";
    std::string text = sqlite3_errmsg(db);
    if ((sqlite3_errcode(db) & 0xff) == SQLITE_IOERR && sqlite3_system_errno(db) != 0)
      text += " (" + std::system_category().message(sqlite3_system_errno(db)) + ")";
    return text;
  }

  int failedInARow = 0;
  std::string writeError;

  // Runs a statement that returns no rows; false when it did not complete. A write gets a few tries (a
  // busy or briefly failing disk); once writes are failing each tries once, so play is not held up. A
  // full disk fails every write of the game, so only the first failure of a run of them is logged, and
  // the end of the run.
  bool Run(sqlite3_stmt* stmt, const char* what) {
    const int tries = failedInARow == 0 ? 3 : 1;
    int rc = SQLITE_OK;
    for (int attempt = 1;; ++attempt) {
      rc = sqlite3_step(stmt);
      sqlite3_reset(stmt);
      if (rc == SQLITE_DONE || attempt >= tries) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
    }
    if (rc == SQLITE_DONE) {
      if (failedInARow > 0)
        LogInfo("store: writes reach " + path.string() + " again, after " + std::to_string(failedInARow) +
                " that did not");
      failedInARow = 0;
      writeError.clear();
      return true;
    }
    writeError = Error();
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
  int rc = sqlite3_open_v2(impl.path.c_str(), &impl.db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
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

// Checks a store without letting SQLite touch it (SQLite replays and rewrites a log when it opens one):
// the log is checked as bytes, and SQLite's own checks run on a private copy of the file and its log.
OpenResult KeyValueStore::Impl::CheckUntouched(const fs::path& file, bool saveExpected, std::string* why) {
  std::error_code ec;
  const fs::path log = Companion(file, "-wal");
  const bool hasIndex = fs::exists(Companion(file, "-shm"), ec);
  const bool hasLog = fs::exists(log, ec);
  std::string logBytes;
  if (hasLog && !ReadBytes(log, &logBytes, &ec)) {
    *why = "cannot read " + log.string() + ": " + ec.message();
    return OpenResult::Failed;
  }
  if (!fs::exists(file, ec)) {
    if (logBytes.empty() && !hasIndex) return OpenResult::Ok;  // a new store
    *why = file.string() + " is missing beside its log";
    return OpenResult::Damaged;
  }
  std::string bytes;
  if (!ReadBytes(file, &bytes, &ec)) {
    *why = "cannot read " + file.string() + ": " + ec.message();
    return ec == std::errc::permission_denied ? OpenResult::Damaged : OpenResult::Failed;
  }
  if (bytes.empty()) {
    // Only a first start stopped before its first write leaves an empty file and nothing else.
    if (!saveExpected && logBytes.empty() && !hasIndex) return OpenResult::Ok;
    *why = file.string() + " is empty where a save existed";
    return OpenResult::Damaged;
  }
  std::string index, logWhy;
  if (hasIndex && !ReadBytes(Companion(file, "-shm"), &index, &ec)) {
    *why = "cannot read " + Companion(file, "-shm").string() + ": " + ec.message();
    return OpenResult::Failed;
  }
  if (!LogIsSound(logBytes, index, &logWhy)) {
    *why = file.string() + " cannot be trusted: " + logWhy;
    return OpenResult::Damaged;
  }
  ScratchFolder scratch;
  const fs::path copy = scratch.path / file.filename();
  if (scratch.path.empty() || !WriteBytes(copy, bytes, &ec) ||
      (hasLog && !WriteBytes(Companion(copy, "-wal"), logBytes, &ec))) {
    *why = "cannot copy " + file.string() + " to check it: " +
           (scratch.path.empty() ? std::string("no private folder in ") + fs::temp_directory_path().string()
                                 : ec.message());
    return OpenResult::Failed;
  }
  Impl probe;
  probe.path = copy;
  const OpenResult result = probe.TryOpen(why);
  for (std::size_t at; (at = why->find(copy.string())) != std::string::npos;)
    why->replace(at, copy.string().size(), file.string());
  return result;
}

std::unique_ptr<KeyValueStore> KeyValueStore::Open(const fs::path& file, std::string* error) {
  OpenReport report;
  auto store = Open(file, report);
  if (error) *error = report.error;
  return store;
}

std::unique_ptr<KeyValueStore> KeyValueStore::Open(const fs::path& file, OpenReport& report,
                                                   bool saveExpected) {
  report = {};
  auto refuse = [&report](const std::string& why) {
    LogError("store: " + why);
    report.error = why;
    return std::unique_ptr<KeyValueStore>();
  };
  auto setAside = [&report, &file](const std::string& why) {
    std::string moveError;
    if (!SetAside(file, &report.setAside, &moveError)) return why + "; " + moveError;
    LogError("store: " + why + "; kept it untouched in " + report.setAside.string() +
             " and started a fresh store");
    report.damage = why;
    return std::string();
  };
  // Never open, and so never change, a file that belongs to someone else.
  std::error_code ec;
  for (const fs::path& path : {file, Companion(file, "-wal"), Companion(file, "-shm")}) {
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::is_symlink(status))
      return refuse(path.string() + " is a symbolic link; the store opens only a file of its own");
    if (fs::exists(status) && !fs::is_regular_file(status))
      return refuse(path.string() + " is not a regular file");
  }
  std::string why;
  OpenResult result = Impl::CheckUntouched(file, saveExpected, &why);
  if (result == OpenResult::Failed) return refuse(why);
  if (result == OpenResult::Damaged) {
    if (const std::string failed = setAside(why); !failed.empty()) return refuse(failed);
  }
  auto impl = std::make_unique<Impl>();
  impl->path = file;
  result = impl->TryOpen(&why);
  if (result == OpenResult::Damaged) {
    // The file changed between the check and the open: set it aside as it is now.
    impl.reset();
    if (const std::string failed = setAside(why); !failed.empty()) return refuse(failed);
    impl = std::make_unique<Impl>();
    impl->path = file;
    result = impl->TryOpen(&why);
  }
  if (result != OpenResult::Ok) return refuse(why);
  return std::unique_ptr<KeyValueStore>(new KeyValueStore(std::move(impl)));
}

KeyValueStore::KeyValueStore(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
KeyValueStore::~KeyValueStore() = default;

bool KeyValueStore::Has(const std::string& key) const {
  return Get(key).has_value();
}

std::optional<std::string> KeyValueStore::Get(const std::string& key) const {
  sqlite3_stmt* stmt = m_impl->get.Bind(key);
  const int rc = sqlite3_step(stmt);
  std::optional<std::string> value;
  if (rc == SQLITE_ROW) {
    value = ColumnText(stmt, 0);
  } else if (rc != SQLITE_DONE) {
    LogError("store: reading a key failed in " + m_impl->path.string() + ": " + m_impl->Error());
  }
  sqlite3_reset(stmt);
  return value;
}

// Each write is one statement in autocommit mode: committed when it returns, rolled back whole on failure.
bool KeyValueStore::Set(const std::string& key, const std::string& value) {
  return m_impl->Run(m_impl->set.Bind(key, value), "writing a key");
}

bool KeyValueStore::Remove(const std::string& key) {
  return m_impl->Run(m_impl->remove.Bind(key), "removing a key");
}

bool KeyValueStore::Clear() {
  return m_impl->Run(m_impl->clear.Get(), "clearing");
}

// Copies the log into the main file with fsyncs, so what was written also survives a power cut.
bool KeyValueStore::Flush() {
  int logFrames = 0;
  int copied = 0;
  const int rc = sqlite3_wal_checkpoint_v2(m_impl->db, nullptr, SQLITE_CHECKPOINT_FULL, &logFrames, &copied);
  if (rc != SQLITE_OK) {
    LogError("store: flushing " + m_impl->path.string() + " failed: " + m_impl->Error());
    return false;
  }
  return true;
}

std::vector<std::pair<std::string, std::string>> KeyValueStore::All() const {
  std::vector<std::pair<std::string, std::string>> entries;
  sqlite3_stmt* stmt = m_impl->all.Get();
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    entries.emplace_back(ColumnText(stmt, 0), ColumnText(stmt, 1));
  if (rc != SQLITE_DONE) LogError("store: listing " + m_impl->path.string() + " failed: " + m_impl->Error());
  sqlite3_reset(stmt);
  return entries;
}

const fs::path& KeyValueStore::Path() const {
  return m_impl->path;
}

const std::string& KeyValueStore::WriteError() const {
  return m_impl->writeError;
}

bool KeyValueStore::Batch(const std::function<bool()>& writes) {
  sqlite3* db = m_impl->db;
  if (!sqlite3_get_autocommit(db)) return writes();
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    LogError("store: a batch in " + m_impl->path.string() + " goes write by write: " + m_impl->Error());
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
  LogError("store: a batch in " + m_impl->path.string() + " was not committed: " + m_impl->Error());
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

}  // namespace engine
