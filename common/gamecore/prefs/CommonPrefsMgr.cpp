/*
 * Keeps the game's settings and records as text under named keys, in memory and in an enciphered
 * key-value store. Open takes a lock on the data folder before it touches the store and holds it
 * until Close, and it must run before InitMgr for the records to last. Typed getters and setters
 * turn values into text and go through GetString and SetString, which share the cache _prefDict.
 * Keys that could not be written or deleted are collected in m_unwritten, and the run goes on with
 * the cached values. InitMgr then ties the store to one device and fills in the first-run records.
 */
#include "common/gamecore/prefs/CommonPrefsMgr.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>

#include "BuildSettings.h"
#include "engine/core/Log.h"
#include "engine/crypto/Crypto.h"
#include "engine/store/KeyValueStore.h"

namespace Common::GameCore {
namespace {

// StoredKey hashes these names to find a value, so changing a single letter makes the saved value
// unreachable and the getter falls back to its default.
constexpr std::string_view kDeviceUniqueIdentifier = "device_unique_identifier";
constexpr std::string_view kVersionCodeForFirstInstall = "version_code_for_first_install";
constexpr std::string_view kFirstRunLocalTimestamp = "first_run_local_timestamp";
constexpr std::string_view kLotteryServiceUserId = "lottery_service_user_id";
constexpr std::string_view kWebConfigsCache = "web_configs_cache";
constexpr std::string_view kMusicOn = "_MusicOn";
constexpr std::string_view kSoundOn = "_SoundOn";
constexpr std::string_view kVibrationOn = "_VibrationOn";

std::string Quoted(std::string_view key) {
  return "\"" + std::string(key) + "\"";
}

// Decodes each sequence by its lead byte: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9, which
// is accepted. C0 80 gives 0, below the two-byte minimum of 0x80, and is refused. Empty text
// passes.
bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, so a sequence cut off by the end of the text
    // is refused before it is read.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (code < kMin[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  // from_chars ignores the locale and skips no leading space, so a decimal comma setting cannot
  // change what is read.
  T value{};
  const char* end = text.data() + text.size();
  std::from_chars_result result;
  if constexpr (std::is_floating_point_v<T>) {
    result = std::from_chars(text.data(), end, value, std::chars_format::general);
  } else {
    result = std::from_chars(text.data(), end, value);
  }
  // The whole text must be the number: "12abc" stops early and "3000000000" overflows an int, and
  // both give nothing.
  if (text.empty() || result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

template <typename T>
std::string ShortestText(T value) {
  // to_chars writes the shortest text that reads back as the same value, 0.1f as "0.1". The
  // longest int64 takes 20 characters and the longest double 24, so 64 bytes are enough and the
  // result code needs no check.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string_view PrefsTypeName(PrefsType type) {
  switch (type) {
    case PrefsType::Int:
      return "int";
    case PrefsType::Long:
      return "long";
    case PrefsType::Bool:
      return "bool";
    case PrefsType::IntFlag:
      return "int flag";
    case PrefsType::Float:
      return "float";
    case PrefsType::Double:
      return "double";
    case PrefsType::DateTime:
      return "date-time";
    case PrefsType::Json:
      return "json";
    case PrefsType::Text:
      return "text";
  }
  // Reached only by a value outside the listed types.
  return "?";
}

CommonPrefsMgr& CommonPrefsMgr::Instance() {
  static CommonPrefsMgr instance;
  return instance;
}

CommonPrefsMgr::CommonPrefsMgr() {
  // The key is used as the bytes of its text, while the IV is Base64. An IV that does not decode
  // becomes an empty array, fails the 16-byte test below and leaves the cipher unready.
  m_Bytes = engine::crypto::ToBytes(BuildSettings::kPrefsKey);
  m_RgbIV = engine::crypto::Base64Decode(BuildSettings::kPrefsIv).value_or(engine::crypto::Bytes{});
  m_cipherReady = m_Bytes.size() == 32 && m_RgbIV.size() == 16;
  if (!m_cipherReady)
    engine::LogError("prefs: the cipher key must be 32 bytes and the IV 16 bytes of Base64");
}

CommonPrefsMgr::~CommonPrefsMgr() = default;

namespace {

// An advisory lock (flock) on the folder's lock file, shared by every store of this process on that
// folder and released when the last one closes (or the process ends, however it ends).
class FolderLock {
 public:
  // Returns the lock this process already holds on the folder, or takes a new one; on failure
  // returns null with the reason in `why`. The pointer is typed void, and Open casts it back to
  // FolderLock.
  static std::shared_ptr<void> Take(const std::filesystem::path& dataDir, std::string* why) {
    std::error_code ec;
    // Two spellings of one folder must reach the same entry. flock belongs to the opened file, so
    // a second open in this process would be refused by its own first lock.
    const std::filesystem::path folder = std::filesystem::weakly_canonical(dataDir, ec);
    // Weak pointers, so the map itself does not keep a folder locked after the last store on it
    // closes.
    static std::map<std::filesystem::path, std::weak_ptr<FolderLock>> held;
    if (auto lock = held[folder].lock()) return lock;
    const std::filesystem::path file = folder / CommonPrefsMgr::kLockFileName;
    // The file is not truncated on opening, because its old content is still needed below.
    // O_CLOEXEC keeps a program started from the game from inheriting the descriptor, and with it
    // the lock.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Copied at once, since the calls that build the message may change errno.
      const int error = errno;
      *why = "cannot make the lock file " + file.string() + ": " +
             (error == EROFS || error == EACCES
                  ? "the folder is read-only (" + std::string(std::strerror(error)) + ")"
                  : std::string(std::strerror(error)));
      return nullptr;
    }
    // Must be read before the process id is written below, after which the file is never empty.
    const bool existed = lseek(fd, 0, SEEK_END) > 0;
    // LOCK_NB makes a taken lock fail at once with EWOULDBLOCK instead of hanging the start until
    // the other game quits.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      char pid[32] = {};
      const ssize_t n = pread(fd, pid, sizeof pid - 1, 0);
      ::close(fd);
      *why = error == EWOULDBLOCK
                 ? "another game is using this data folder" +
                       (n > 0 ? " (process " + std::string(pid, static_cast<std::size_t>(n)) + ")"
                              : std::string()) +
                       "; one game per save, quit it first"
                 : "cannot lock " + file.string() + ": " + std::strerror(error);
      return nullptr;
    }
    // Written only once the lock is held, so a refused game does not overwrite the holder's id.
    // Emptying the file first matters when the new id is shorter: "678" over "12345" would read
    // "67845".
    const std::string pid = std::to_string(getpid());
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
      // The process id is only for the message another game gives; the lock holds without it.
    }
    auto lock = std::make_shared<FolderLock>(fd, existed);
    held[folder] = lock;
    return lock;
  }
  // Takes over the descriptor and closes it in the destructor, which also releases the lock; a
  // copy would close it twice, so copying is deleted.
  FolderLock(int fd, bool existed) : m_fd(fd), m_existed(existed) {}
  ~FolderLock() { ::close(m_fd); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // Whether a game had used the folder before (the lock file held a process id).
  bool Existed() const { return m_existed; }
  // A game that could not open its store leaves the lock file as it found it: empty, naming no game that
  // kept a save here.
  void Forget() {
    if (!m_existed && ftruncate(m_fd, 0) != 0) {
      // Then a later start takes the folder for one played in and says so; nothing is lost by that.
    }
  }

 private:
  int m_fd;
  // Fixed when the lock is first taken. A second store that shares the lock sees the same answer,
  // although the file holds this process's id by then.
  bool m_existed;
};

}  // namespace

// Switches to the store in dataDir and returns whether it opened. On false the manager stays
// usable: reads give defaults or cached values, and writes stay in memory and count as unsaved.
bool CommonPrefsMgr::Open(const std::filesystem::path& dataDir) {
  Close();
  m_openError.clear();
  // A damaged save set aside stays news for the run, however often the same folder is opened again.
  if (dataDir != m_dataDir) m_setAside.reset();
  m_dataDir = dataDir;
  std::error_code ec;
  // An error here is not checked, since a folder that could not be made shows up as a failed lock
  // file just below.
  std::filesystem::create_directories(dataDir, ec);
  std::string why;
  auto lock = FolderLock::Take(dataDir, &why);
  if (lock) {
    engine::KeyValueStore::OpenReport report;
    // A folder a game used before holds a save: a missing or empty store there is damage, not a first run.
    const bool lockedBefore = std::static_pointer_cast<FolderLock>(lock)->Existed();
    const std::filesystem::path file = dataDir / kFileName;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // present.
    const auto there = [&ec](const std::filesystem::path& path) {
      return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    };
    // The side files count too: if either is left, the folder is not reported here as having lost
    // its store, and the outcome is left to KeyValueStore::Open.
    if (!there(file) && !there(file.string() + "-wal") && !there(file.string() + "-shm")) {
      // Nothing of the store is left to set aside; the player still hears that a save was lost.
      if (const std::string played = EarlierPlay(dataDir, lockedBefore); !played.empty()) {
        m_setAside = SetAsideSave{
            file.string() + " is missing while " + played + " shows a game kept a save there", {}};
        engine::LogError("prefs: " + m_setAside->damage + "; a new game starts");
      }
    }
    m_store = engine::KeyValueStore::Open(file, report, lockedBefore);
    why = report.error;
    // Replaces the note made above when the store itself reports a file it set aside.
    if (!report.setAside.empty()) m_setAside = SetAsideSave{report.damage, report.setAside};
  }
  if (!m_store) {
    // Has to run while the lock is still held; `lock` is released on return. Without it the
    // process id just written would make the next start look for a lost save.
    if (lock) std::static_pointer_cast<FolderLock>(lock)->Forget();
    m_openError = why;
    engine::LogError("prefs: cannot open the store in " + dataDir.string() + ": " + why +
                     "; this run keeps its values in memory only");
    return false;
  }
  m_folderLock = std::move(lock);
  return true;
}

// Names the first sign that a game was played in this folder, for use in the damage message; an
// empty result means none was found.
std::string CommonPrefsMgr::EarlierPlay(const std::filesystem::path& dataDir, bool lockOfEarlierGame) {
  if (lockOfEarlierGame) return "the lock file of an earlier game (" + std::string(kLockFileName) + ")";
  // The shell's event log and the headless bot's clock are written only once play has begun, so only a
  // folder played in holds them; settings a player puts in a new folder, and what the shell makes at its
  // start, do not count.
  static constexpr std::string_view kPlayRecords[] = {"events.jsonl", "bot-clock.txt"};
  const std::string aside = std::string(kFileName) + ".damaged-";
  std::error_code ec;
  // The error-code forms do not throw: a folder that cannot be listed ends the loop, and the
  // result is then empty.
  for (auto it = std::filesystem::directory_iterator(dataDir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(aside)) return "a save set aside before (" + name + ")";
    for (std::string_view record : kPlayRecords)
      if (name == record) return "the records of earlier play (" + name + ")";
  }
  return {};
}

void CommonPrefsMgr::Close() {
  // The store goes before the lock, so another game cannot take the folder while this one still
  // has the file open.
  m_store.reset();
  m_folderLock.reset();
  // The cache belongs to the folder being left; kept, its values would show up as those of the
  // next store. Values that were never written are lost here.
  _prefDict.clear();
  m_unwritten.clear();
  m_writeError.clear();
}

std::string CommonPrefsMgr::UnsavedReason() const {
  // Empty while nothing is unsaved. One key without a recorded error gives "no store is open; 1
  // value is not saved".
  if (m_unwritten.empty()) return {};
  const std::string count = std::to_string(m_unwritten.size());
  return (m_writeError.empty() ? std::string("no store is open") : m_writeError) + "; " + count +
         (m_unwritten.size() == 1 ? " value is" : " values are") + " not saved";
}

bool CommonPrefsMgr::IsOpen() const {
  return m_store != nullptr;
}

std::string CommonPrefsMgr::StoredKey(std::string_view key) {
  return engine::crypto::Md5Hex(key);
}

// Ciphers in 16-byte blocks padded with zeros: the 5 bytes of "hello" become 16, and 24 characters
// in Base64. Empty text is stored as empty, and Decipher reads it back the same way.
std::string CommonPrefsMgr::Encipher(std::string_view clear) const {
  if (clear.empty() || !m_cipherReady) return {};
  const auto cipher = engine::crypto::AesCbcZeroPadEncrypt(m_Bytes, m_RgbIV, engine::crypto::ToBytes(clear));
  return cipher ? engine::crypto::Base64Encode(*cipher) : std::string();
}

// Keeps two cases apart: an empty string is a value stored as empty, while no result means the
// stored text is unreadable.
std::optional<std::string> CommonPrefsMgr::Decipher(std::string_view stored) const {
  if (stored.empty()) return std::string();
  if (!m_cipherReady) return std::nullopt;
  const auto cipher = engine::crypto::Base64Decode(stored);
  if (!cipher || cipher->empty()) return std::nullopt;
  const auto plain = engine::crypto::AesCbcZeroPadDecrypt(m_Bytes, m_RgbIV, *cipher);
  if (!plain) return std::nullopt;
  // The padding's length is not recorded, so all zero bytes at the end are cut; a value that
  // itself ends in zero bytes would lose them.
  std::string text = engine::crypto::ToText(*plain);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  // Zero padding has no check of its own. A value made with another key usually decrypts to noise,
  // and this test is what turns it away.
  if (!IsUtf8(text)) return std::nullopt;
  return text;
}

std::string CommonPrefsMgr::IntText(std::int64_t value) {
  return ShortestText(value);
}
std::string CommonPrefsMgr::FloatText(float value) {
  return ShortestText(value);
}
std::string CommonPrefsMgr::DoubleText(double value) {
  return ShortestText(value);
}

// No open store, an absent key and an unreadable value all give no result; only the unreadable one
// is logged.
std::optional<std::string> CommonPrefsMgr::ReadStored(std::string_view key) const {
  if (!m_store) return std::nullopt;
  const auto stored = m_store->Get(StoredKey(key));
  if (!stored) return std::nullopt;
  auto clear = Decipher(*stored);
  if (!clear)
    engine::LogError("prefs: stored value of key " + Quoted(key) + " is unreadable; using the default");
  return clear;
}

std::string CommonPrefsMgr::GetString(std::string_view key, std::string_view defaultValue) {
  if (const auto hit = _prefDict.find(key); hit != _prefDict.end()) return hit->second;
  std::string value = ReadStored(key).value_or(std::string(defaultValue));
  // The default is cached too, though not stored, so the first caller's default holds: GetInt(key,
  // 1) followed by GetInt(key, 5) gives 1 both times if the key has no stored value.
  _prefDict.emplace(std::string(key), value);
  return value;
}

void CommonPrefsMgr::SetString(std::string_view key, std::string_view value) {
  if (!IsUtf8(value)) {
    engine::LogError("prefs: key " + Quoted(key) +
                     " is given bytes that are not UTF-8; a later run reads its default");
  }
  // The cache is set before the store is tried, so this run reads the new value even when the
  // write fails.
  _prefDict.insert_or_assign(std::string(key), std::string(value));
  if (!m_store || !m_store->Set(StoredKey(key), Encipher(value))) {
    // Must be read before the key is added below. The handler is thus called for the first failure
    // only, and again only after m_unwritten has been emptied in between.
    const bool firstFailure = m_unwritten.empty();
    if (m_store) m_writeError = m_store->WriteError();
    // insertion succeeds once per key, so a setting saved over and over on a full disk is logged a
    // single time.
    if (m_unwritten.emplace(key).second)
      engine::LogError("prefs: key " + Quoted(key) +
                       " was not written to the store; it holds for this run only");
    if (firstFailure && m_store && m_onWriteFailure) m_onWriteFailure(m_writeError);
  } else if (!m_unwritten.empty()) {
    // A later successful write of the same key settles its earlier failure.
    if (auto it = m_unwritten.find(key); it != m_unwritten.end()) m_unwritten.erase(it);
  }
}

namespace {
template <typename T>
T ParseOrZero(std::string_view key, const std::string& text, bool firstAccess) {
  // Text that is no number reads as 0 and not as the caller's default: a stored "abc" with default
  // 5 gives 0. The warning is kept to the first access, as getters may be called often.
  const auto value = ParseNumber<T>(text);
  if (!value && firstAccess) engine::LogWarning("prefs: key " + Quoted(key) + " holds no number; reading 0");
  return value.value_or(T{});
}
}  // namespace

int CommonPrefsMgr::GetInt(std::string_view key, int defaultValue) {
  // Has to be asked before GetString, which puts the key into the cache.
  const bool first = !IsCached(key);
  return ParseOrZero<int>(key, GetString(key, IntText(defaultValue)), first);
}
void CommonPrefsMgr::SetInt(std::string_view key, int value) {
  SetString(key, IntText(value));
}

std::int64_t CommonPrefsMgr::GetLong(std::string_view key, std::int64_t defaultValue) {
  const bool first = !IsCached(key);
  // A value saved as int reads the same here. The other way round, "3000000000" does not fit an
  // int and GetInt gives 0.
  return ParseOrZero<std::int64_t>(key, GetString(key, IntText(defaultValue)), first);
}
void CommonPrefsMgr::SetLong(std::string_view key, std::int64_t value) {
  SetString(key, IntText(value));
}

float CommonPrefsMgr::GetFloat(std::string_view key, float defaultValue) {
  const bool first = !IsCached(key);
  // Whole numbers saved by SetInt read fine as float, but GetInt on "1.5" stops at the point and
  // gives 0.
  return ParseOrZero<float>(key, GetString(key, FloatText(defaultValue)), first);
}
void CommonPrefsMgr::SetFloat(std::string_view key, float value) {
  SetString(key, FloatText(value));
}

double CommonPrefsMgr::GetDouble(std::string_view key, double defaultValue) {
  const bool first = !IsCached(key);
  return ParseOrZero<double>(key, GetString(key, DoubleText(defaultValue)), first);
}
void CommonPrefsMgr::SetDouble(std::string_view key, double value) {
  SetString(key, DoubleText(value));
}

bool CommonPrefsMgr::GetBool(std::string_view key, bool defaultValue) {
  // Any number but 0 is true; a stored word such as "true" is no number and reads as false.
  return GetInt(key, defaultValue ? 1 : 0) != 0;
}
void CommonPrefsMgr::SetBool(std::string_view key, bool value) {
  SetString(key, value ? "1" : "0");
}

bool CommonPrefsMgr::HasKey(std::string_view key) const {
  // Asks the store and not the cache, so a cached default or a value that was never written does
  // not count.
  return m_store && m_store->Has(StoredKey(key));
}

void CommonPrefsMgr::DeleteKey(std::string_view key) {
  // With the cached text gone, the next read goes back to the store, and a deleted key takes that
  // caller's default.
  if (const auto hit = _prefDict.find(key); hit != _prefDict.end()) _prefDict.erase(hit);
  if (!m_store || !m_store->Remove(StoredKey(key))) {
    if (m_store) m_writeError = m_store->WriteError();
    if (m_unwritten.emplace(key).second)
      engine::LogError("prefs: key " + Quoted(key) + " could not be deleted from the store");
  } else if (auto it = m_unwritten.find(key); it != m_unwritten.end()) {
    m_unwritten.erase(it);
  }
}

void CommonPrefsMgr::CleanRecord() {
  _prefDict.clear();
  if (!m_store || !m_store->Clear()) engine::LogError("prefs: the store could not be emptied");
}

void CommonPrefsMgr::SaveRecord() {
  if (!m_store || !m_store->Flush()) engine::LogError("prefs: the store could not be flushed");
}

void CommonPrefsMgr::Batch(const std::function<void()>& writes) {
  // Without a store the writes simply run, and each SetString notes its key as unsaved.
  if (!m_store) return writes();
  // The callback always reports true, so a false result comes from the store. The cache already
  // holds the new values by then and keeps them.
  const bool ok = m_store->Batch([&writes] {
    writes();
    return true;
  });
  if (!ok)
    engine::LogError(
        "prefs: a save of keys that belong together did not reach the store; it holds for this run only");
}

std::string CommonPrefsMgr::DeviceUniqueIdentifier() {
  return GetString(kDeviceUniqueIdentifier, "");
}
void CommonPrefsMgr::SetDeviceUniqueIdentifier(std::string_view value) {
  SetString(kDeviceUniqueIdentifier, value);
}
int CommonPrefsMgr::VersionCodeForFirstInstall() {
  // -1 stands for "not recorded yet"; InitMgr tests for it before filling in the value.
  return GetInt(kVersionCodeForFirstInstall, -1);
}
void CommonPrefsMgr::SetVersionCodeForFirstInstall(int value) {
  SetInt(kVersionCodeForFirstInstall, value);
}
std::int64_t CommonPrefsMgr::FirstRunLocalTimestamp() {
  return GetLong(kFirstRunLocalTimestamp, -1);
}
void CommonPrefsMgr::SetFirstRunLocalTimestamp(std::int64_t value) {
  SetLong(kFirstRunLocalTimestamp, value);
}
std::string CommonPrefsMgr::LotteryServiceUserId() {
  return GetString(kLotteryServiceUserId, "");
}
void CommonPrefsMgr::SetLotteryServiceUserId(std::string_view value) {
  SetString(kLotteryServiceUserId, value);
}
std::string CommonPrefsMgr::WebConfigsCache() {
  return GetString(kWebConfigsCache, "");
}
void CommonPrefsMgr::SetWebConfigsCache(std::string_view value) {
  SetString(kWebConfigsCache, value);
}

const std::vector<PrefsKeyInfo>& CommonPrefsMgr::InstallationKeys() {
  // Built on the first call and shared afterwards. A new installation key needs a row here as well
  // as its getter and setter.
  static const std::vector<PrefsKeyInfo> keys = {
      {"DeviceUniqueIdentifier", kDeviceUniqueIdentifier, PrefsType::Text},
      {"VersionCodeForFirstInstall", kVersionCodeForFirstInstall, PrefsType::Int},
      {"FirstRunLocalTimestamp", kFirstRunLocalTimestamp, PrefsType::Long},
      {"LotteryServiceUserId", kLotteryServiceUserId, PrefsType::Text},
      {"WebConfigsCache", kWebConfigsCache, PrefsType::Text},
  };
  return keys;
}

// Read as numbers, so a setting stored by an older build as 0 or 1 reads the same.
bool CommonPrefsMgr::MusicOn() {
  // On until the player turns it off, since a missing key reads as 1.
  return GetInt(kMusicOn, 1) != 0;
}
void CommonPrefsMgr::SetMusicOn(bool on) {
  SetBool(kMusicOn, on);
}
bool CommonPrefsMgr::SoundOn() {
  return GetInt(kSoundOn, 1) != 0;
}
void CommonPrefsMgr::SetSoundOn(bool on) {
  SetBool(kSoundOn, on);
}
bool CommonPrefsMgr::VibrationOn() {
  return GetInt(kVibrationOn, 1) != 0;
}
void CommonPrefsMgr::SetVibrationOn(bool on) {
  SetBool(kVibrationOn, on);
}

const std::vector<PrefsKeyInfo>& CommonPrefsMgr::SettingsKeys() {
  static const std::vector<PrefsKeyInfo> keys = {
      {"MusicOn", kMusicOn, PrefsType::Bool},
      {"SoundOn", kSoundOn, PrefsType::Bool},
      {"VibrationOn", kVibrationOn, PrefsType::Bool},
  };
  return keys;
}

void CommonPrefsMgr::InitMgr(std::string_view deviceId, int versionCode, std::int64_t nowLocalMs,
                             const UploadEvent& upload) {
  // An unknown identity says nothing about whose store this is; wiping on it would lose a save.
  if (deviceId.empty()) {
    engine::LogWarning("prefs: the device identifier is unknown; the device check is skipped");
  } else {
    const std::string stored = DeviceUniqueIdentifier();
    // An empty stored identifier is a first run, not another device, so nothing is deleted then.
    if (!stored.empty() && stored != deviceId) {
      engine::LogWarning("prefs: the store was made on another device; every record is deleted");
      // Sent before the deletion, because the first-run time it reports is one of the records
      // about to go. If none was recorded, -1 formats as an empty text.
      if (upload) upload("all_local_record_clean", FormatLocalTime(FirstRunLocalTimestamp()), "", "");
      // Clears the cache as well, so the first-run records below are written afresh for this device.
      CleanRecord();
    }
    // Covers both a first run and a store just emptied; a matching identifier is not written
    // again.
    if (stored != deviceId) SetDeviceUniqueIdentifier(deviceId);
  }
  // Comes after the device check, which may have deleted both records. Each is written once, so
  // later starts keep the first version and time.
  if (VersionCodeForFirstInstall() == -1) SetVersionCodeForFirstInstall(versionCode);
  if (FirstRunLocalTimestamp() == -1) SetFirstRunLocalTimestamp(nowLocalMs);
}

// Expects milliseconds already shifted to local time. Traced below with 1709210096000, which gives
// "2024-02-29 12:34:56".
std::string CommonPrefsMgr::FormatLocalTime(std::int64_t localMs) {
  if (localMs < 0) return {};
  // Civil date from days since 1970-01-01 (proleptic Gregorian), no time zone involved.
  const std::int64_t seconds = localMs / 1000;
  // 1709210096 seconds are 19782 whole days and 45296 seconds of the day.
  const std::int64_t days = seconds / 86400;
  const std::int64_t secondOfDay = seconds % 86400;
  // Counts days from 0000-03-01, so a leap day falls at the end of its year: 19782 becomes 739250.
  // The calendar repeats every 146097 days (400 years), which gives era 5 and day 8765 within it.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365: (8765 - 6) / 365 = 23. Plain division would
  // give 24, one year too far on this leap day.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March, and five of them in a row span 153 days. Day 365 of the year gives mp
  // 11, then day 365 - 337 + 1 = 29 and month 2.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the year that began the March before, hence the added 1: 23 +
  // 2000 + 1 = 2024.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day),
                static_cast<long long>(secondOfDay / 3600), static_cast<long long>(secondOfDay / 60 % 60),
                static_cast<long long>(secondOfDay % 60));
  return buffer;
}

}  // namespace Common::GameCore
