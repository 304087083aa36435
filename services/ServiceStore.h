// The stand-in service's SQLite helpers: statements and transactions that throw StoreError on failure.
#pragma once

#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace Services {

// A failed statement; the code tells a store that is busy or full (try again later) from a fault of ours.
struct StoreError : std::runtime_error {
  StoreError(int rc, const std::string& what) : std::runtime_error("sql: " + what), code(rc) {}
  bool Unavailable() const;
  int code;
};

class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& Bind(int i, long long v);
  Statement& Bind(int i, const std::string& v);
  bool Step();  // true while there is a row
  long long Int(int col) const;
  std::string Text(int col) const;
  bool IsNull(int col) const;

 private:
  Statement& Check(int rc);
  sqlite3_stmt* m_stmt = nullptr;
};

void Exec(sqlite3* db, const char* sql);

// One transaction: committed when Commit is called, rolled back otherwise.
class Transaction {
 public:
  explicit Transaction(sqlite3* db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  sqlite3* m_db;
  bool m_done = false;
};

// Makes the service's tables where they are missing.
void CreateTables(sqlite3* db);

}  // namespace Services
