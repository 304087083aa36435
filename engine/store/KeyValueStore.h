// The preference-store back end: one SQLite file (WAL) in the player's data folder, one row a key,
// every write committed at once so a killed process loses nothing it was told to write.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class KeyValueStore {
 public:
  // What opening found. A damaged store is moved aside byte for byte before SQLite touches it: the file
  // and its log and index go, under their own names, into the folder setAside.
  struct OpenReport {
    std::string error;               // why no store could be opened
    std::string damage;              // what was wrong with the store that was set aside
    std::filesystem::path setAside;  // empty when nothing was set aside
  };

  // Opens or creates the store. The file and its log are checked on a private copy first; a store that
  // fails the checks (corrupt, unreadable, a broken log, an empty or missing file beside a log, or an
  // empty file where saveExpected says one existed) is set aside untouched and a fresh store is made.
  // Returns null when no store can be made (read-only folder, a symbolic link, a companion that is not a
  // file, no space to check); error then says why.
  static std::unique_ptr<KeyValueStore> Open(const std::filesystem::path& file, std::string* error = nullptr);
  static std::unique_ptr<KeyValueStore> Open(const std::filesystem::path& file, OpenReport& report,
                                             bool saveExpected = false);
  ~KeyValueStore();

  bool Has(const std::string& key) const;
  std::optional<std::string> Get(const std::string& key) const;
  // Each returns false when the write did not reach the file (disk full, read-only) after a few tries;
  // nothing is half-written.
  bool Set(const std::string& key, const std::string& value);
  bool Remove(const std::string& key);
  bool Clear();
  bool Flush();
  std::vector<std::pair<std::string, std::string>> All() const;
  const std::filesystem::path& Path() const;
  // Why the last write failed; empty once a write succeeds again.
  const std::string& WriteError() const;
  // The writes `writes` makes as one transaction: a killed process leaves all of them or none. A batch
  // inside a batch joins it. When no transaction can be started the writes still go, one by one. False
  // when `writes` reports a failure or the commit fails (then nothing of the batch is in the file).
  bool Batch(const std::function<bool()>& writes);

 private:
  struct Impl;
  explicit KeyValueStore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace engine
