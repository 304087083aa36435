/*
 * Turns scrambled JSON texts into typed table rows held in memory. The loader delivers a text by
 * path, TextDecrypt restores it, and JsonRow hands each row object's members to the row class
 * while noting type errors. Load keeps tables by name after their first request, whereas messages,
 * keyed by text, are read on construction and whenever the loader changes. A faulty table is
 * logged and left empty as a whole. Lookups return pointers into these stores, so SetTextLoader
 * invalidates what was handed out before.
 */
#include "common/gamecore/config/ConfigMgr.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "BuildSettings.h"
#include "common/gamecore/ResMgr.h"
#include "engine/core/Log.h"

namespace Common::GameCore {
namespace {

using nlohmann::json;

// The members of one row object; remembers the first member whose JSON type does not fit its column.
class JsonRow final : public Config::ConfigRow {
 public:
  explicit JsonRow(const json& object) : m_object(object) {}
  void Get(std::string_view name, int& out) const override {
    if (const json* v = Find(name)) {
      // Range is checked on the wider type before narrowing: 2147483648 is reported instead of
      // wrapping. A value written as 3.0 is a JSON float and is reported too.
      if (v->is_number_integer() && v->get<long long>() >= std::numeric_limits<int>::min() &&
          v->get<long long>() <= std::numeric_limits<int>::max()) {
        out = static_cast<int>(v->get<long long>());
      } else {
        Bad(name, "an integer");
      }
    }
  }
  void Get(std::string_view name, double& out) const override {
    if (const json* v = Find(name)) {
      // Whole numbers are accepted here as well, so 80 is read as 80.0.
      if (v->is_number())
        out = v->get<double>();
      else
        Bad(name, "a number");
    }
  }
  void Get(std::string_view name, bool& out) const override {
    if (const json* v = Find(name)) {
      if (v->is_boolean())
        out = v->get<bool>();
      else
        Bad(name, "true or false");
    }
  }
  void Get(std::string_view name, std::string& out) const override {
    if (const json* v = Find(name)) {
      if (v->is_string())
        out = v->get<std::string>();
      else
        Bad(name, "a text");
    }
  }
  void Get(std::string_view name, std::vector<int>& out) const override {
    if (const json* v = Find(name)) {
      // Collected aside so that one bad item leaves the caller's list unchanged; an empty array
      // does replace it.
      std::vector<int> list;
      if (v->is_array()) {
        for (const json& item : *v) {
          if (!item.is_number_integer() || item.get<long long>() < std::numeric_limits<int>::min() ||
              item.get<long long>() > std::numeric_limits<int>::max()) {
            Bad(name, "an array of integers");
            return;
          }
          list.push_back(static_cast<int>(item.get<long long>()));
        }
        out = std::move(list);
      } else {
        Bad(name, "an array of integers");
      }
    }
  }
  const std::string& Error() const { return m_error; }

 private:
  const json* Find(std::string_view name) const {
    auto it = m_object.find(name);
    // Absent and null look the same to the callers, which then keep the column's default.
    return it == m_object.end() || it->is_null() ? nullptr : &*it;
  }
  void Bad(std::string_view name, const char* wanted) const {
    // Reading the row goes on after an error, so later misfits must not overwrite the first; Load
    // and LoadMessages ask for Error() once the row is filled.
    if (m_error.empty()) m_error = "member " + std::string(name) + " is not " + wanted;
  }
  // Only a reference: the parsed document has to outlive the reader.
  const json& m_object;
  // Mutable because the Get methods are const in the row contract.
  mutable std::string m_error;
};

std::string Lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative char values, hence the cast to unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// UTF-8 to UTF-16 units. Three-byte forms of surrogates are accepted (they are what an unpaired unit is
// written as); a malformed byte gives U+FFFD.
std::u16string DecodeUtf8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  // The bounds check is part of the test, so a sequence cut off at the end of the text counts as
  // malformed instead of reading past it.
  auto cont = [&](size_t at) { return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80; };
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    // A malformed byte advances by one, so decoding picks up again at the next byte.
    size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b < 0xE0 && cont(i + 1)) {
      cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      len = 2;
    } else if (b >= 0xE0 && b < 0xF0 && cont(i + 1) && cont(i + 2)) {
      cp = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      len = 3;
      // An overlong form becomes a single U+FFFD for its three bytes, as len is already set.
      if (cp < 0x800) cp = 0xFFFD;
    } else if (b >= 0xF0 && b < 0xF5 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = ((b & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
           ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    // Values beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
    // bits 0x3D give D83D and lower bits 0x200 give DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

// Appends one code point in one to four bytes; U+20AC becomes E2 82 AC. Surrogates are not refused
// but take the three-byte form, which DecodeUtf8 reads back.
void PutUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string EncodeUtf8(std::u16string_view u) {
  std::string out;
  // A single unit needs at most three bytes and a pair four, so this never has to grow.
  out.reserve(u.size() * 3);
  for (size_t i = 0; i < u.size(); ++i) {
    const char16_t c = u[i];
    // Only a high unit directly followed by a low one is joined. An unpaired unit, which the XOR
    // in TextDecrypt can produce, is written alone so that it survives the round trip.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
      PutUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (u[i + 1] - 0xDC00));
      ++i;
    } else {
      PutUtf8(out, c);
    }
  }
  return out;
}

std::string ResourceRoot() {
  if (const char* env = std::getenv("PUSHER_RES_DIR"); env && *env) return env;
  return PUSHER_RES_DIR_DEFAULT;
}

}  // namespace

// Accepts a code with or without a region, or an English language name, in either letter case:
// "pt_BR" is cut to "pt", and "French" matches by its full name.
SystemLanguage SystemLanguageFromCode(std::string_view code) {
  const std::string c = Lower(code);
  const std::string prefix = c.substr(0, c.find_first_of("-_"));
  struct Entry {
    const char* iso;
    const char* name;
    SystemLanguage language;
  };
  static const Entry kTable[] = {
      {"en", "english", SystemLanguage::English},
      {"fr", "french", SystemLanguage::French},
      {"de", "german", SystemLanguage::German},
      {"ja", "japanese", SystemLanguage::Japanese},
      {"zh", "chinese", SystemLanguage::Chinese},
      {"es", "spanish", SystemLanguage::Spanish},
      {"pt", "portuguese", SystemLanguage::Portuguese},
      {"ru", "russian", SystemLanguage::Russian},
      {"th", "thai", SystemLanguage::Thai},
      {"ko", "korean", SystemLanguage::Korean},
  };
  for (const Entry& e : kTable) {
    if (prefix == e.iso || c == e.name) return e.language;
  }
  return SystemLanguage::Unknown;
}

// XORs the text with the repeating key, so the same call both scrambles and restores. The key
// advances per UTF-16 unit, not per byte: with a key of three units, the fourth unit of the text
// meets the first of the key again. An empty key returns the text unchanged.
std::string TextDecrypt(std::string_view text, std::string_view key) {
  const std::u16string k = DecodeUtf8(key);
  if (k.empty()) return std::string(text);
  std::u16string units = DecodeUtf8(text);
  for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(units[i] ^ k[i % k.size()]);
  return EncodeUtf8(units);
}

// Puts args into numbered placeholders: "{0} of {1}" with 3 and 5 gives "3 of 5". A placeholder
// that cannot be filled is logged and stays in the text as written.
std::string FormatMessage(std::string_view pattern, std::span<const std::string> args) {
  std::string out;
  out.reserve(pattern.size() + 16);
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // Doubled braces are tested first, so "{{" yields one literal brace and does not open a
    // placeholder.
    if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '{') {
      const size_t close = pattern.find('}', i);
      size_t index = 0;
      const char* first = pattern.data() + i + 1;
      // Without a closing brace the range is empty, which makes from_chars fail and leads to the
      // warning.
      const char* last = pattern.data() + (close == std::string_view::npos ? i + 1 : close);
      auto [end, ec] = std::from_chars(first, last, index);
      // Requiring end == last lets only plain numbers through; "{0:N0}" stays as it is.
      if (close != std::string_view::npos && ec == std::errc{} && end == last && index < args.size()) {
        out += args[index];
        i = close;
        continue;
      }
      engine::LogWarning("format \"" + std::string(pattern) + "\" has a placeholder without an argument");
    }
    out.push_back(c);
  }
  return out;
}

std::string FormatN0(long long value) {
  const std::string digits =
      std::to_string(value < 0 ? -(value + 1) + 1ULL : static_cast<unsigned long long>(value));
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: in 1234567 before the 2 (six
    // left) and the 5 (three left), giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

ConfigMgr& ConfigMgr::Instance() {
  static ConfigMgr instance(DefaultTextLoader());
  return instance;
}

ConfigMgr::TextLoader ConfigMgr::DefaultTextLoader() {
  return [](const std::string& path) -> std::optional<std::string> {
    if (auto text = ResMgr::Instance().LoadData(path)) return text;
    // The scrambled tables are built into the shipped resource folder, which the asset store may not search.
    std::ifstream in(ResourceRoot() + "/" + path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
}

ConfigMgr::TextLoader ConfigMgr::InMemoryLoader(std::map<std::string, std::string> clearTables) {
  return [tables = std::move(clearTables)](const std::string& path) -> std::optional<std::string> {
    // Takes the same "Data/<table>" paths that Load and LoadMessages build; the five characters of
    // the prefix are dropped to get the table's name.
    if (!path.starts_with("Data/")) return std::nullopt;
    auto it = tables.find(path.substr(5));
    if (it == tables.end()) return std::nullopt;
    // The clear text is scrambled here because the readers restore whatever a loader returns. It
    // uses the build's key, so a manager constructed with a different key cannot read these
    // tables.
    return TextDecrypt(it->second, BuildSettings::kTableKey);
  };
}

ConfigMgr::ConfigMgr(TextLoader loader) : ConfigMgr(std::move(loader), BuildSettings::kTableKey) {}

ConfigMgr::ConfigMgr(TextLoader loader, std::string key)
    : m_loader(std::move(loader)), m_key(std::move(key)) {
  // Needs the loader and the key, both set by the initialisers above.
  LoadMessages();
}

ConfigMgr::~ConfigMgr() = default;

void ConfigMgr::SetTextLoader(TextLoader loader) {
  m_loader = std::move(loader);
  // Destroys the rows of the loaded tables, so pointers to them must not be kept across this call;
  // each table is read anew on its next request.
  m_AllCfgMapping.clear();
  // Cleared here because LoadMessages leaves the map as it is on failure, and the old loader's
  // texts would stay.
  m_MessageMapping.clear();
  LoadMessages();
}

// Returns the table of that name, reading it on the first request. A failed read is stored as an
// empty table, so it is neither retried nor logged again until the loader changes. Null is
// returned only when the name is already taken by another row class.
const ConfigTable* ConfigMgr::Load(std::string_view table, std::type_index type, RowFactory make) {
  const std::string name(table);
  if (auto it = m_AllCfgMapping.find(name); it != m_AllCfgMapping.end()) {
    if (it->second->m_type == type) return it->second.get();
    engine::LogError("table " + name + " is already loaded with another row class");
    return nullptr;
  }
  auto loaded = std::make_unique<ConfigTable>();
  loaded->m_type = type;
  const std::string path = "Data/" + name;
  std::optional<std::string> text;
  try {
    // An unset loader, one that finds nothing and one that throws all leave text empty and end in
    // the same error branch.
    text = m_loader ? m_loader(path) : std::nullopt;
  } catch (const std::exception& e) {
    engine::LogError("load json config file fail! path=" + path + " (" + e.what() + ")");
  }
  if (!text) {
    engine::LogError("load json config file fail! path=" + path);
  } else {
    // Rows go into a scratch table first: a table with one bad row stays empty as a whole.
    ConfigTable scratch;
    std::string error;
    try {
      const json rows = json::parse(TextDecrypt(*text, m_key));
      if (!rows.is_array()) error = "the text is not a JSON array";
      // The condition on error ends the loop at the first bad row.
      for (size_t i = 0; error.empty() && i < rows.size(); ++i) {
        if (!rows[i].is_object()) {
          error = "row " + std::to_string(i) + " is not an object";
          break;
        }
        std::unique_ptr<Config::AbstractConfig> row = make();
        JsonRow reader(rows[i]);
        row->Fill(reader);
        if (!reader.Error().empty()) {
          error = "row " + std::to_string(i) + ": " + reader.Error();
        } else if (!row->OnComplete()) {
          error = "row " + std::to_string(i) + " (key " + std::to_string(row->Key()) + ") is malformed";
        } else if (scratch.m_byKey.count(row->Key())) {
          engine::LogWarning(name + ".json中，id=" + std::to_string(row->Key()) + "，有重复");
        } else {
          // The index holds a plain pointer and m_rows owns the row, so the pointer must be taken
          // before row is moved from.
          scratch.m_byKey.emplace(row->Key(), row.get());
          scratch.m_rows.push_back(std::move(row));
        }
      }
    } catch (const json::exception& e) {
      error = e.what();
    }
    if (error.empty()) {
      // Moving the vector keeps the rows at their addresses, so the pointers in the index remain
      // good.
      loaded->m_rows = std::move(scratch.m_rows);
      loaded->m_byKey = std::move(scratch.m_byKey);
    } else {
      engine::LogError("load json config file fail! path=" + path + ": " + error);
    }
  }
  return m_AllCfgMapping.insert_or_assign(name, std::move(loaded)).first->second.get();
}

// Follows the same steps as Load, but for rows keyed by text. The stored messages are replaced
// only after the whole table has been read, so one bad row means that none of its texts arrive.
void ConfigMgr::LoadMessages() {
  const std::string path = std::string("Data/") + Config::MessageCfg::kTableName;
  std::optional<std::string> text;
  try {
    text = m_loader ? m_loader(path) : std::nullopt;
  } catch (const std::exception&) {
    text.reset();
  }
  // An empty text counts as missing here, before any parsing is tried.
  if (!text || text->empty()) {
    engine::LogError("没有配置Message表 (" + path + ")");
    return;
  }
  std::unordered_map<std::string, Config::MessageCfg> messages;
  std::string error;
  try {
    const json rows = json::parse(TextDecrypt(*text, m_key));
    if (!rows.is_array()) error = "the text is not a JSON array";
    for (size_t i = 0; error.empty() && i < rows.size(); ++i) {
      if (!rows[i].is_object()) {
        error = "row " + std::to_string(i) + " is not an object";
        break;
      }
      Config::MessageCfg row;
      JsonRow reader(rows[i]);
      row.Fill(reader);
      if (!reader.Error().empty()) {
        error = "row " + std::to_string(i) + ": " + reader.Error();
      } else if (messages.count(row.Key())) {
        engine::LogWarning("MessageCfg.json中，key=" + row.Key() + "，有重复");
      } else {
        messages.emplace(row.Key(), std::move(row));
      }
    }
  } catch (const json::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    engine::LogError("load json config file fail! path=" + path + ": " + error);
    return;
  }
  m_MessageMapping = std::move(messages);
}

void ConfigMgr::LogMissingRow(std::string_view table, int key) {
  engine::LogWarning("表" + std::string(table) + "上没有此数据" + std::to_string(key));
}

// Finds a message row by its text key; the pointer is good until the loader is replaced. An empty
// or unknown key is logged and gives null, which callers have to check.
const Config::MessageCfg* ConfigMgr::GetMessageCfg(std::string_view key) const {
  if (key.empty()) {
    engine::LogWarning("key不能为空");
    return nullptr;
  }
  auto it = m_MessageMapping.find(std::string(key));
  if (it == m_MessageMapping.end()) {
    engine::LogWarning("MessageCfg.json中，key=" + std::string(key) + "，不存在");
    return nullptr;
  }
  return &it->second;
}

const std::string& ConfigMgr::MessageText(const Config::MessageCfg& row, SystemLanguage language) {
  switch (language) {
    case SystemLanguage::Japanese:
      return row.Jp();
    case SystemLanguage::French:
      return row.Fr();
    // Languages without a case here, German among them, get the default message column.
    default:
      return row.Message();
  }
}

std::string ConfigMgr::GetMessage(std::string_view key) const {
  const Config::MessageCfg* row = GetMessageCfg(key);
  return row ? MessageText(*row, m_language) : std::string();
}

// Gives the path to use for the current language, then the one to fall back on. In French both
// "Lang" and "UI/Atlas/Lang" give "UI/Atlas/Lang_fr" and "UI/Atlas/Lang".
AtlasPaths ConfigMgr::ResolveAtlasPath(std::string_view atlasPath) const {
  // Templates name an atlas by its path ("UI/Atlas/Lang"), code often by its name ("Lang").
  constexpr std::string_view kRoot = "UI/Atlas/";
  const std::string_view name = atlasPath.starts_with(kRoot) ? atlasPath.substr(kRoot.size()) : atlasPath;
  const std::string fallback = std::string(kRoot) + std::string(name);
  // Other atlases have no language variant: "Shop" gives "Shop" as asked for, then
  // "UI/Atlas/Shop". The test is on the beginning of the name, so a name such as "LangMenu" is
  // treated as localised too.
  if (!name.starts_with("Lang")) return {std::string(atlasPath), fallback};
  switch (m_language) {
    case SystemLanguage::French:
      return {fallback + "_fr", fallback};
    case SystemLanguage::Japanese:
      return {fallback + "_jp", fallback};
    case SystemLanguage::German:
      return {fallback + "_de", fallback};
    default:
      return {fallback, fallback};
  }
}

}  // namespace Common::GameCore
