// pusher-save: lists a player's save with clear values. Opens the store file read-only and never writes.
//
//   pusher-save DATA_DIR        one line a stored key: logical key, property, type, clear value
//   (tab-separated) pusher-save --raw DATA_DIR  one line a stored key: hashed key, enciphered value
//
// Stored keys that no list names show their hash in place of the logical key and "?" as property and type.
// Keys and values are escaped: tabs, line breaks and backslashes as \t, \n, \r and \\, every other control
// character (C0, DEL, C1) as \xNN or \u00NN, so each key keeps one line and nothing reaches the terminal
// as an escape sequence.
#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/gamecore/prefs/CommonPrefsMgr.h"
#include "engine/core/CommandLine.h"
#include "game/store/PlayerPrefsMgr.h"

namespace {

using Common::GameCore::CommonPrefsMgr;
using Common::GameCore::PrefsKeyInfo;

std::vector<PrefsKeyInfo> KnownKeys() {
  std::vector<PrefsKeyInfo> keys = CommonPrefsMgr::InstallationKeys();
  const auto& save = Game::PlayerPrefsMgr::SaveKeys();
  keys.insert(keys.end(), save.begin(), save.end());
  const auto& settings = CommonPrefsMgr::SettingsKeys();
  keys.insert(keys.end(), settings.begin(), settings.end());
  return keys;
}

std::string Escaped(std::string_view text) {
  std::string out;
  char code[8];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      std::snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // A C1 control in UTF-8 (CSI among them), which a terminal obeys like ESC [.
      std::snprintf(code, sizeof code, "\\u%04X", next);
      out += code;
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string FileUri(const std::filesystem::path& file) {
  std::string uri = "file:";
  for (unsigned char c : std::filesystem::absolute(file).string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

// The rows of the engine store's table, read through a read-only connection. A store with no write-ahead
// log has no writer: it is read as immutable, so not even the log and index files a reader makes appear.
// With a log present (the game running, or killed) the reader joins it read-only.
bool ReadRows(const std::filesystem::path& file, std::map<std::string, std::string>& rows,
              std::string& error) {
  const bool hasLog = std::filesystem::exists(file.string() + "-wal");
  const std::string uri = FileUri(file) + (hasLog ? "?mode=ro" : "?mode=ro&immutable=1");
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, 2000);
  sqlite3_stmt* stmt = nullptr;
  bool ok = sqlite3_prepare_v2(db, "SELECT key, value FROM kv", -1, &stmt, nullptr) == SQLITE_OK;
  int rc = SQLITE_DONE;
  while (ok && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const auto text = [stmt](int column) {
      const auto* bytes = sqlite3_column_text(stmt, column);
      return bytes ? std::string(reinterpret_cast<const char*>(bytes), sqlite3_column_bytes(stmt, column))
                   : std::string();
    };
    rows[text(0)] = text(1);
  }
  ok = ok && rc == SQLITE_DONE;
  if (!ok) error = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool raw = false;
  std::filesystem::path dataDir;
  CLI::App app("Lists a player's save with clear values; never writes", "pusher-save");
  app.add_flag("--raw", raw, "Hashed keys and enciphered values as stored");
  app.add_option("DATA_DIR", dataDir, "The player's data folder")->required()->check(CLI::ExistingDirectory);
  if (const int code = engine::cli::Parse(app, argc, argv); code >= 0) return code;

  const auto file = dataDir / CommonPrefsMgr::kFileName;
  if (!std::filesystem::is_regular_file(file)) {
    std::fprintf(stderr, "pusher-save: no store at %s\n", file.c_str());
    return 1;
  }
  std::map<std::string, std::string> rows;
  std::string error;
  if (!ReadRows(file, rows, error)) {
    std::fprintf(stderr, "pusher-save: cannot read %s: %s\n", file.c_str(), error.c_str());
    return 1;
  }

  if (raw) {
    for (const auto& [key, value] : rows)
      std::printf("%s\t%s\n", Escaped(key).c_str(), Escaped(value).c_str());
    return 0;
  }

  const CommonPrefsMgr cipher;
  const auto clear = [&cipher](const std::string& stored) {
    const auto text = cipher.Decipher(stored);
    return text ? Escaped(*text) : "(unreadable: " + Escaped(stored) + ")";
  };
  for (const auto& info : KnownKeys()) {
    const auto row = rows.find(CommonPrefsMgr::StoredKey(info.key));
    if (row == rows.end()) continue;
    const auto type = Common::GameCore::PrefsTypeName(info.type);
    std::printf("%.*s\t%.*s\t%.*s\t%s\n", static_cast<int>(info.key.size()), info.key.data(),
                static_cast<int>(info.property.size()), info.property.data(), static_cast<int>(type.size()),
                type.data(), clear(row->second).c_str());
    rows.erase(row);
  }
  for (const auto& [key, value] : rows)
    std::printf("%s\t?\t?\t%s\n", Escaped(key).c_str(), clear(value).c_str());
  return 0;
}
