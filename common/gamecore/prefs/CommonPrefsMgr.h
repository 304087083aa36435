// The game's typed, enciphered preference store over the engine's key-value store.
//
// Every value is turned into text, enciphered (AES-256-CBC, zero-byte padding, Base64) and stored under the
// lower-case MD5 hex of its logical key, so the file shows neither key names nor values. A per-run cache
// keeps the clear text of every key read or written; a read that falls back to its default caches the default
// too.
//
// Sections: stored form, typed access, store maintenance, installation keys, first-scene start-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace engine {
class KeyValueStore;
}

namespace Common::GameCore {

// The type a stored value's clear text stands for (how it is written as text).
enum class PrefsType { Int, Long, Bool, IntFlag, Float, Double, DateTime, Json, Text };
std::string_view PrefsTypeName(PrefsType type);

// One named key: the property that reaches it, the logical key and its type.
struct PrefsKeyInfo {
  std::string_view property;
  std::string_view key;
  PrefsType type;
};

class CommonPrefsMgr {
 public:
  // File name of the store inside the player's data folder.
  static constexpr std::string_view kFileName = "prefs.sqlite";
  // The lock a game holds on its data folder while it uses it: one game per save.
  static constexpr std::string_view kLockFileName = "pusher.lock";

  // A damaged store that Open set aside untouched: what was wrong, and the folder that now holds it (empty
  // when the store was gone altogether and nothing of it was left to keep).
  struct SetAsideSave {
    std::string damage;
    std::filesystem::path folder;
  };
  // What in a data folder without a store shows that a game kept a save there (an earlier game's lock,
  // a save set aside before, the records only play leaves); empty for a folder never played in.
  static std::string EarlierPlay(const std::filesystem::path& dataDir, bool lockOfEarlierGame);

  static CommonPrefsMgr& Instance();

  // Takes the cipher key and IV from the build settings; no store is open yet.
  CommonPrefsMgr();
  ~CommonPrefsMgr();
  CommonPrefsMgr(const CommonPrefsMgr&) = delete;
  CommonPrefsMgr& operator=(const CommonPrefsMgr&) = delete;

  // Locks dataDir for this process, then opens (or creates) dataDir/prefs.sqlite and empties the cache.
  // Returns false when another game holds the folder or no store can be made (OpenError says why): reads
  // then give their defaults and writes only reach the cache, each failure logged.
  bool Open(const std::filesystem::path& dataDir);
  void Close();
  bool IsOpen() const;
  const std::string& OpenError() const { return m_openError; }
  const std::optional<SetAsideSave>& SetAside() const { return m_setAside; }

  // Why values of this run are not all in the store (a write kept failing); empty when they are.
  std::string UnsavedReason() const;
  // Told once each time writes start failing, with the store's reason, so the player can be told at once.
  void SetWriteFailureHandler(std::function<void(const std::string&)> handler) {
    m_onWriteFailure = std::move(handler);
  }

  // Stored form.
  static std::string StoredKey(std::string_view key);
  std::string Encipher(std::string_view clear) const;
  // Empty when the stored text is not Base64, does not decipher or is not UTF-8.
  std::optional<std::string> Decipher(std::string_view stored) const;

  // Clear-text forms, locale-independent and round-tripping.
  static std::string IntText(std::int64_t value);
  static std::string FloatText(float value);
  static std::string DoubleText(double value);

  // Typed access. A number text that does not parse reads as 0.
  std::string GetString(std::string_view key, std::string_view defaultValue);
  void SetString(std::string_view key, std::string_view value);
  int GetInt(std::string_view key, int defaultValue);
  void SetInt(std::string_view key, int value);
  std::int64_t GetLong(std::string_view key, std::int64_t defaultValue);
  void SetLong(std::string_view key, std::int64_t value);
  float GetFloat(std::string_view key, float defaultValue);
  void SetFloat(std::string_view key, float value);
  double GetDouble(std::string_view key, double defaultValue);
  void SetDouble(std::string_view key, double value);
  bool GetBool(std::string_view key, bool defaultValue);
  void SetBool(std::string_view key, bool value);

  // Store maintenance. HasKey asks the store only, never the cache; DeleteKey and CleanRecord drop the
  // cached values too, so the cache never serves what the store no longer holds.
  bool HasKey(std::string_view key) const;
  // Whether this run has read or written the key already (its value then comes from the cache).
  bool IsCached(std::string_view key) const { return _prefDict.contains(key); }
  void DeleteKey(std::string_view key);
  void CleanRecord();
  void SaveRecord();
  // The writes `writes` makes reach the store together or not at all (a save of keys that belong together).
  void Batch(const std::function<void()>& writes);

  // Installation keys.
  std::string DeviceUniqueIdentifier();
  void SetDeviceUniqueIdentifier(std::string_view value);
  int VersionCodeForFirstInstall();
  void SetVersionCodeForFirstInstall(int value);
  // Milliseconds since 1970-01-01 00:00 of the device's local clock; -1 = not recorded.
  std::int64_t FirstRunLocalTimestamp();
  void SetFirstRunLocalTimestamp(std::int64_t value);
  std::string LotteryServiceUserId();
  void SetLotteryServiceUserId(std::string_view value);
  std::string WebConfigsCache();
  void SetWebConfigsCache(std::string_view value);
  static const std::vector<PrefsKeyInfo>& InstallationKeys();

  // The player's sound settings, on until turned off.
  bool MusicOn();
  void SetMusicOn(bool on);
  bool SoundOn();
  void SetSoundOn(bool on);
  bool VibrationOn();
  void SetVibrationOn(bool on);
  static const std::vector<PrefsKeyInfo>& SettingsKeys();

  // Analytics upload through the native shell: operation, entrance, tab, remark.
  using UploadEvent =
      std::function<void(std::string_view, std::string_view, std::string_view, std::string_view)>;

  // First-scene start-up: wipes a store copied from another device (telling analytics), then records the
  // device identity, the version code of the first install and the first-run time where missing.
  void InitMgr(std::string_view deviceId, int versionCode, std::int64_t nowLocalMs,
               const UploadEvent& upload);

  // "yyyy-MM-dd HH:mm:ss" of a local-clock millisecond time stamp; empty for a negative one.
  static std::string FormatLocalTime(std::int64_t localMs);

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  std::optional<std::string> ReadStored(std::string_view key) const;

  std::vector<std::uint8_t> m_Bytes;
  std::vector<std::uint8_t> m_RgbIV;
  bool m_cipherReady = false;
  std::unique_ptr<engine::KeyValueStore> m_store;
  std::shared_ptr<void> m_folderLock;
  std::string m_openError;
  std::filesystem::path m_dataDir;
  std::optional<SetAsideSave> m_setAside;
  std::string m_writeError;
  std::function<void(const std::string&)> m_onWriteFailure;
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> _prefDict;
  // Keys whose last write failed, so that a closed or full store is logged once per key, not per write.
  std::unordered_set<std::string, TextHash, std::equal_to<>> m_unwritten;
};

}  // namespace Common::GameCore
