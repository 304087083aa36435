// The data tables and localised texts.
//
// Sections: languages, text helpers (scrambling, composite format), ConfigMgr.
// Each table is a scrambled JSON text resource "Data/<TableName>"; a table is loaded the first time a row
// of it is asked for and kept for the life of the process. A table that is missing or does not parse is
// logged with its path and stays empty, so every lookup in it misses and the game goes on.
#pragma once

#include <charconv>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "common/gamecore/config/AbstractConfig.h"
#include "common/gamecore/config/FrameworkCfg.h"

namespace Common::GameCore {

// The device language as far as the game cares: it picks the message column and the atlas variant.
enum class SystemLanguage {
  Unknown,
  English,
  French,
  German,
  Japanese,
  Chinese,
  Spanish,
  Portuguese,
  Russian,
  Thai,
  Korean
};
// "fr", "fr_FR", "ja-JP", "German", ... (case-insensitive); Unknown for anything else.
SystemLanguage SystemLanguageFromCode(std::string_view code);

// XOR of UTF-16 unit i with key unit i mod key length, read from and written back to UTF-8. The same call
// scrambles and descrambles. Surrogate pairs survive; a unit that ends up an unpaired surrogate is written
// in its three-byte form so that descrambling gives the original back.
std::string TextDecrypt(std::string_view text, std::string_view key);

// Composite format: "{0}", "{1}", ... replaced by the arguments, "{{" and "}}" give braces. A placeholder
// without an argument stays as it is (and is logged).
std::string FormatMessage(std::string_view pattern, std::span<const std::string> args);
// A whole number as "{0:N0}" writes it: thousands grouped with commas ("1,285", "-12,000").
std::string FormatN0(long long value);

template <class T>
std::string ToFormatArg(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "True" : "False";
  } else if constexpr (std::is_arithmetic_v<T>) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc{} ? std::string(buf, end) : std::string();
  } else {
    return std::string(std::string_view(value));
  }
}

template <class T>
using ConfigFilterDelegate = std::function<bool(const T&)>;

// Where a sprite of a possibly localised atlas is looked for: `first`, then `fallback`.
struct AtlasPaths {
  std::string first;
  std::string fallback;
};

// One loaded table: rows in file order, and the index by key.
class ConfigTable {
 public:
  const std::vector<std::unique_ptr<Config::AbstractConfig>>& Rows() const { return m_rows; }
  const Config::AbstractConfig* Find(int key) const {
    auto it = m_byKey.find(key);
    return it == m_byKey.end() ? nullptr : it->second;
  }

 private:
  friend class ConfigMgr;
  std::type_index m_type = typeid(void);
  std::vector<std::unique_ptr<Config::AbstractConfig>> m_rows;
  std::unordered_map<int, const Config::AbstractConfig*> m_byKey;
};

class ConfigMgr {
 public:
  // Reads a text resource by path ("Data/GoodsCfg"); nullopt when it does not exist.
  using TextLoader = std::function<std::optional<std::string>(const std::string& path)>;

  // The process-wide manager, made on first use with `DefaultTextLoader` and the build's table key.
  static ConfigMgr& Instance();
  // The resource manager's data file, else <root>/<path> with the root $PUSHER_RES_DIR or the build's
  // resource folder (where the scrambled tables are built).
  static TextLoader DefaultTextLoader();
  // For tests: serves clear JSON texts by table name ("GoodsCfg" → "[...]"), scrambled with the build's key
  // as the shipped files are.
  static TextLoader InMemoryLoader(std::map<std::string, std::string> clearTables);

  explicit ConfigMgr(TextLoader loader);
  ConfigMgr(TextLoader loader, std::string key);
  ~ConfigMgr();
  ConfigMgr(const ConfigMgr&) = delete;
  ConfigMgr& operator=(const ConfigMgr&) = delete;

  // Start-up and tests: a new loader; every loaded table is forgotten (rows handed out before are gone)
  // and the message table is read again.
  void SetTextLoader(TextLoader loader);

  // The row with that key, or null (logged).
  template <class T>
  const T* GetConfig(int key) {
    return GetConfigByTable<T>(T::kTableName, key);
  }
  template <class T>
  const T* GetConfigByTable(std::string_view table, int key) {
    const ConfigTable* t = Load(table, typeid(T), &Make<T>);
    if (!t) return nullptr;
    const Config::AbstractConfig* row = t->Find(key);
    if (!row) {
      LogMissingRow(table, key);
      return nullptr;
    }
    return static_cast<const T*>(row);
  }
  // Every row (of T's table, or of `table` when given) for which the filter holds, in file order.
  template <class T>
  std::vector<const T*> GetAllConfig(ConfigFilterDelegate<T> filter = {}, std::string_view table = {}) {
    std::vector<const T*> out;
    const ConfigTable* t = Load(table.empty() ? T::kTableName : table, typeid(T), &Make<T>);
    if (!t) return out;
    out.reserve(t->Rows().size());
    for (const auto& row : t->Rows()) {
      const T& typed = static_cast<const T&>(*row);
      if (!filter || filter(typed)) out.push_back(&typed);
    }
    return out;
  }
  // The table, loading it when needed; null only when the name is already taken by another row class.
  template <class T>
  const ConfigTable* LoadConfig(std::string_view table = {}) {
    return Load(table.empty() ? T::kTableName : table, typeid(T), &Make<T>);
  }

  // Localised texts: the column of the device language (`jp`, `fr`, otherwise `message`).
  const Config::MessageCfg* GetMessageCfg(std::string_view key) const;
  std::string GetMessage(std::string_view key) const;
  template <class... Args>
  std::string GetMessageFormat(std::string_view key, const Args&... args) const {
    const std::string parts[] = {std::string(), ToFormatArg(args)...};
    return FormatMessage(GetMessage(key), std::span<const std::string>(parts + 1, sizeof...(Args)));
  }
  static const std::string& MessageText(const Config::MessageCfg& row, SystemLanguage language);

  void SetLanguage(SystemLanguage language) { m_language = language; }
  SystemLanguage Language() const { return m_language; }
  // "Lang…" atlases have "_fr", "_jp" and "_de" variants under "UI/Atlas/"; other paths are used as given.
  AtlasPaths ResolveAtlasPath(std::string_view atlasPath) const;

 private:
  using RowFactory = std::unique_ptr<Config::AbstractConfig> (*)();
  template <class T>
  static std::unique_ptr<Config::AbstractConfig> Make() {
    return std::make_unique<T>();
  }
  const ConfigTable* Load(std::string_view table, std::type_index type, RowFactory make);
  void LoadMessages();
  static void LogMissingRow(std::string_view table, int key);

  TextLoader m_loader;
  std::string m_key;
  SystemLanguage m_language = SystemLanguage::English;
  std::unordered_map<std::string, std::unique_ptr<ConfigTable>> m_AllCfgMapping;
  std::unordered_map<std::string, Config::MessageCfg> m_MessageMapping;
};

}  // namespace Common::GameCore
