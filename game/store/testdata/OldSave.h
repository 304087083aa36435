// A save as the game wrote it before Prefs and PlayerPrefsMgr shared one key list, for the tests that
// check old saves still load: old-save.tsv beside this file, one key a line.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/gamecore/prefs/CommonPrefsMgr.h"
#include "engine/store/KeyValueStore.h"

namespace Game::Testing {

struct OldSaveEntry {
  std::string key;     // logical key
  std::string clear;   // clear text of the value
  std::string stored;  // the enciphered value as it was stored, with the development cipher key
};

inline std::vector<OldSaveEntry> OldSave() {
  const char* root = std::getenv("PUSHER_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/game/store/testdata/old-save.tsv");
  std::vector<OldSaveEntry> entries;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    entries.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return entries;
}

// Whether this build enciphers as the old save was enciphered (a release build may bring its own key).
inline bool SameCipherAsOldSave(const std::vector<OldSaveEntry>& entries) {
  const Common::GameCore::CommonPrefsMgr cipher;
  return !entries.empty() && cipher.Encipher(entries.front().clear) == entries.front().stored;
}

// Writes the old save's rows into dataDir's store file byte for byte, as the old game left them.
inline bool WriteOldSave(const std::filesystem::path& dataDir, const std::vector<OldSaveEntry>& entries) {
  auto store = engine::KeyValueStore::Open(dataDir / Common::GameCore::CommonPrefsMgr::kFileName);
  if (!store) return false;
  for (const auto& e : entries) {
    if (!store->Set(Common::GameCore::CommonPrefsMgr::StoredKey(e.key), e.stored)) return false;
  }
  return store->Flush();
}

}  // namespace Game::Testing
