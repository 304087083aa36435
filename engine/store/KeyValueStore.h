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
  // Opens or creates the store. A file that is corrupt or unreadable is renamed aside (never deleted),
  // logged, and a fresh store is made in its place. Returns null only when no store can be made at all
  // (for example a read-only folder); error then says why.
  static std::unique_ptr<KeyValueStore> Open(const std::filesystem::path& file, std::string* error = nullptr);
  ~KeyValueStore();

  bool Has(const std::string& key) const;
  std::optional<std::string> Get(const std::string& key) const;
  // Each returns false when the write did not reach the file (disk full, read-only); nothing is half-written.
  bool Set(const std::string& key, const std::string& value);
  bool Remove(const std::string& key);
  bool Clear();
  bool Flush();
  std::vector<std::pair<std::string, std::string>> All() const;
  const std::filesystem::path& Path() const;
  // The writes `writes` makes as one transaction: a killed process leaves all of them or none. A batch
  // inside a batch joins it. When no transaction can be started the writes still go, one by one. False
  // when `writes` reports a failure or the commit fails (then nothing of the batch is in the file).
  bool Batch(const std::function<bool()>& writes);

 private:
  struct Impl;
  explicit KeyValueStore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
