/*
 * Wraps SQLite so that a failed call arrives as a StoreError and handles are released by
 * destructors. A Statement is prepared, bound and stepped, and its columns are read while Step
 * returns true; a Transaction around several statements makes them take effect together. Every
 * failure carries an SQLite code, which Unavailable sorts into passing trouble or a fault.
 */
#include "services/ServiceStore.h"

#include <sqlite3.h>

namespace Services {

bool StoreError::Unavailable() const {
  // Extended codes keep the primary code in their low byte: SQLITE_IOERR_READ is 266, and 266 &
  // 0xff is 10, SQLITE_IOERR.
  const int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_FULL ||
         primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY;
}

Statement::Statement(sqlite3* db, const char* sql) {
  // SQLite leaves the handle null when preparing fails, so nothing leaks although the destructor
  // does not run after this throw.
  if (const int rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); rc != SQLITE_OK)
    throw StoreError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

Statement::~Statement() {
  sqlite3_finalize(m_stmt);
}

Statement& Statement::Bind(int i, long long v) {
  return Check(sqlite3_bind_int64(m_stmt, i, v));
}

Statement& Statement::Bind(int i, const std::string& v) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so a caller may bind a temporary string.
  return Check(sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
}

bool Statement::Step() {
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw StoreError(sqlite3_extended_errcode(sqlite3_db_handle(m_stmt)),
                   sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
}

long long Statement::Int(int col) const {
  return sqlite3_column_int64(m_stmt, col);
}

std::string Statement::Text(int col) const {
  const auto* t = sqlite3_column_text(m_stmt, col);
  // NULL reads as an empty string here; IsNull tells the two apart.
  return t ? reinterpret_cast<const char*>(t) : "";
}

bool Statement::IsNull(int col) const {
  return sqlite3_column_type(m_stmt, col) == SQLITE_NULL;
}

Statement& Statement::Check(int rc) {
  if (rc != SQLITE_OK) throw StoreError(rc, "bind failed");
  return *this;
}

void Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "?";
    // SQLite allocated the message, so it is copied and freed before the throw.
    sqlite3_free(message);
    throw StoreError(sqlite3_extended_errcode(db), text);
  }
}

Transaction::Transaction(sqlite3* db) : m_db(db) {
  // IMMEDIATE takes the write lock at the start, so a busy store fails here and not halfway
  // through the caller's work.
  Exec(m_db, "BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  // Calls SQLite directly because Exec could throw out of a destructor.
  if (!m_done) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  Exec(m_db, "COMMIT");
  // Set only after COMMIT succeeded, so a failed commit is still rolled back.
  m_done = true;
}

namespace {

// IF NOT EXISTS lets this run at each start, but it does not alter a table that is already there.
// The keys carry rules too: claims holds one row per play, and a second insert of the same
// signature fails.
const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS accounts (
  user_id TEXT PRIMARY KEY,
  cash_cents INTEGER NOT NULL DEFAULT 0 CHECK (cash_cents >= 0),
  coins INTEGER NOT NULL DEFAULT 0 CHECK (coins >= 0),
  created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS plays (
  play_id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  activity_id INTEGER NOT NULL DEFAULT 0,
  amount_cents INTEGER NOT NULL CHECK (amount_cents >= 0),
  created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS claims (
  play_id INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL,
  amount_cents INTEGER NOT NULL,
  claimed_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS consume_orders (
  order_id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  price_cents INTEGER NOT NULL,
  price_type INTEGER NOT NULL,
  goods_id TEXT NOT NULL, goods_type INTEGER NOT NULL, goods_name TEXT NOT NULL,
  description TEXT NOT NULL, extra TEXT NOT NULL,
  created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS activity_credits (
  user_id TEXT NOT NULL, activity_id INTEGER NOT NULL, day TEXT NOT NULL,
  amount_cents INTEGER NOT NULL,
  PRIMARY KEY (user_id, activity_id, day));
CREATE TABLE IF NOT EXISTS feedback (
  id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL, email TEXT NOT NULL,
  content TEXT NOT NULL, image TEXT NOT NULL, created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS uploads (
  name TEXT PRIMARY KEY, size INTEGER NOT NULL, kind TEXT NOT NULL,
  dir TEXT NOT NULL, sp TEXT NOT NULL, bucket TEXT NOT NULL, created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS seen_signatures (
  signature TEXT PRIMARY KEY, seen_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS draws (
  user_id TEXT NOT NULL, created_ms INTEGER NOT NULL, count INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS draws_by_user ON draws (user_id, created_ms);
CREATE INDEX IF NOT EXISTS plays_by_user ON plays (user_id, kind, created_ms);
)";

}  // namespace

void CreateTables(sqlite3* db) {
  Exec(db, kSchema);
}

}  // namespace Services
