/*
 * Gives typed access to the saved game values and converts the record lists among them to and from
 * JSON text. A getter generated from the key list goes through Read, which picks the store call by
 * the key's PrefsType; the matching setter goes through Write, so both sides agree on how a type
 * is stored. Getters and setters share one prefs object held by reference, and defaults from the
 * global row come through a replaceable callback. The list functions at the end work on text alone
 * and leave loading and saving it to their caller.
 */
#include "game/store/PlayerPrefsMgr.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"

namespace Game {
namespace {

using Common::GameCore::CommonPrefsMgr;
using Common::GameCore::PrefsKeyInfo;
using Common::GameCore::PrefsType;

// The default is only worked out when the run has not seen the key yet: later reads come from the cache
// whatever default they pass, so a global-row lookup happens once per key and run.
template <PrefsType T, typename MakeDefault>
typename SaveValue<T>::Type Read(CommonPrefsMgr& prefs, std::string_view key, MakeDefault makeDefault) {
  using Type = typename SaveValue<T>::Type;
  // The lambda's result is cast because the defaults are plain literals: "" becomes a std::string
  // here and 0 a 64-bit integer.
  const Type def = prefs.IsCached(key) ? Type{} : static_cast<Type>(makeDefault());
  if constexpr (T == PrefsType::Int) {
    return prefs.GetInt(key, def);
  } else if constexpr (T == PrefsType::Bool) {
    return prefs.GetBool(key, def);
  } else if constexpr (T == PrefsType::IntFlag) {
    // Exactly 1 counts as true, so a stored 2 or -1 reads as false.
    return prefs.GetInt(key, def ? 1 : 0) == 1;
  } else if constexpr (T == PrefsType::Float) {
    return prefs.GetFloat(key, def);
  } else if constexpr (T == PrefsType::DateTime) {
    return prefs.GetLong(key, def);
  } else {
    return prefs.GetString(key, def);
  }
}

// The branches must mirror those of Read: a type written with one store call and read with another
// would not find its value again.
template <PrefsType T>
void Write(CommonPrefsMgr& prefs, std::string_view key, typename SaveValue<T>::Arg value) {
  if constexpr (T == PrefsType::Int) {
    prefs.SetInt(key, value);
  } else if constexpr (T == PrefsType::Bool) {
    prefs.SetBool(key, value);
  } else if constexpr (T == PrefsType::IntFlag) {
    prefs.SetInt(key, value ? 1 : 0);
  } else if constexpr (T == PrefsType::Float) {
    prefs.SetFloat(key, value);
  } else if constexpr (T == PrefsType::DateTime) {
    prefs.SetLong(key, value);
  } else {
    prefs.SetString(key, value);
  }
}

}  // namespace

PlayerPrefsMgr& PlayerPrefsMgr::Instance() {
  static PlayerPrefsMgr instance(CommonPrefsMgr::Instance());
  return instance;
}

PlayerPrefsMgr::PlayerPrefsMgr(CommonPrefsMgr& prefs) : m_prefs(prefs) {}

void PlayerPrefsMgr::SetGlobalColumnSource(GlobalColumnSource source) {
  // Install the source before the first read of a GlobalColumn key. A default worked out earlier
  // is not computed again for a key that is already cached.
  m_globalColumn = std::move(source);
}

int PlayerPrefsMgr::GlobalColumn(std::string_view column) const {
  // Calling an empty std::function throws std::bad_function_call, so a missing source is caught
  // here first.
  if (!m_globalColumn) {
    engine::LogError("save keys: no global row to take the default \"" + std::string(column) +
                     "\" from; using 0");
    return 0;
  }
  return m_globalColumn(column);
}

// The default is pasted into a lambda inside a const member function, so
// GlobalColumn("initCoinCount") resolves to the private method and runs only if Read asks for it.
#define PUSHER_DEFINE_SAVE_KEY(name, key, type, def)                      \
  SaveValue<PrefsType::type>::Type PlayerPrefsMgr::name() const {         \
    return Read<PrefsType::type>(m_prefs, key, [&] { return def; });      \
  }                                                                       \
  void PlayerPrefsMgr::Set##name(SaveValue<PrefsType::type>::Arg value) { \
    Write<PrefsType::type>(m_prefs, key, value);                          \
  }                                                                       \
  void PlayerPrefsMgr::Delete##name() {                                   \
    m_prefs.DeleteKey(key);                                               \
  }
PUSHER_SAVE_KEYS(PUSHER_DEFINE_SAVE_KEY)
#undef PUSHER_DEFINE_SAVE_KEY

std::string PlayerPrefsMgr::LastExecuteClockKey(int clockId) {
  // Clock 0 gives "_last_execute_clock_0", the text SaveKeys spells out by hand; change both
  // together.
  return std::string(SaveKey::LastExecuteClock) + std::to_string(clockId);
}

std::int64_t PlayerPrefsMgr::LastExecuteClock(int clockId) const {
  return m_prefs.GetLong(LastExecuteClockKey(clockId), 0);
}

void PlayerPrefsMgr::SetLastExecuteClock(int clockId, std::int64_t value) {
  m_prefs.SetLong(LastExecuteClockKey(clockId), value);
}

const std::vector<PrefsKeyInfo>& PlayerPrefsMgr::SaveKeys() {
  static const std::vector<PrefsKeyInfo> keys = {
#define PUSHER_SAVE_KEY_INFO(name, key, type, def) {#name, key, PrefsType::type},
      PUSHER_SAVE_KEYS(PUSHER_SAVE_KEY_INFO)
#undef PUSHER_SAVE_KEY_INFO
          {"LastExecuteClock(0)", "_last_execute_clock_0", PrefsType::DateTime},
  };
  return keys;
}

// JSON lists.
namespace {

using ordered_json = nlohmann::ordered_json;

// A number with a fraction part, even 3.0, is not an integer to the JSON library and reads as 0.
int IntMember(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return 0;
  // Fetched as 64 bits so the range can be tested before narrowing: 3000000000 reads as 0 instead
  // of wrapping to a negative int.
  const auto value = it->get<std::int64_t>();
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(value);
}

// Needs a real JSON true; a number 1 reads as false.
bool BoolMember(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

template <typename Record, typename FromObject>
std::vector<Record> ParseList(std::string_view json, const char* key, FromObject fromObject) {
  std::vector<Record> records;
  if (json.empty()) return records;
  // The final false turns parse exceptions off. Broken text then yields a discarded value, which
  // is no array, and takes the same path as valid JSON of another shape.
  const auto parsed = nlohmann::json::parse(json, nullptr, false);
  if (!parsed.is_array()) {
    engine::LogError(std::string("save keys: \"") + key + "\" holds no list; starting from an empty one");
    return records;
  }
  for (const auto& element : parsed) {
    if (element.is_object()) {
      records.push_back(fromObject(element));
    } else {
      engine::LogWarning(std::string("save keys: \"") + key + "\" has an entry that is no object; skipped");
    }
  }
  return records;
}

template <typename Record, typename ToObject>
std::string WriteList(const std::vector<Record>& records, ToObject toObject) {
  // Starting from an explicit array makes an empty vector come out as "[]"; a default-constructed
  // value would dump as "null".
  ordered_json list = ordered_json::array();
  for (const auto& record : records) list.push_back(toObject(record));
  return list.dump();
}

}  // namespace

std::string ToJson(const std::vector<BagGoodsRecord>& records) {
  return WriteList(records, [](const BagGoodsRecord& r) {
    return ordered_json{{"GoodsId", r.GoodsId}, {"GoodsNum", r.GoodsNum}, {"GoodsType", r.GoodsType}};
  });
}

std::string ToJson(const std::vector<CollectRecord>& records) {
  return WriteList(records, [](const CollectRecord& r) {
    return ordered_json{{"ModuleId", r.ModuleId}, {"Level", r.Level}};
  });
}

std::string ToJson(const std::vector<TodayTaskRecord>& records) {
  return WriteList(records, [](const TodayTaskRecord& r) {
    return ordered_json{{"TaskId", r.TaskId},
                        {"Reward", r.Reward},
                        {"Progress", r.Progress},
                        {"Finish", r.Finish},
                        {"Get", r.Get}};
  });
}

std::vector<BagGoodsRecord> ParseBagGoodsInfo(std::string_view json) {
  return ParseList<BagGoodsRecord>(json, "_bag_goods_info", [](const nlohmann::json& o) {
    // The fields are filled by position, so the order must follow the struct; swapping two ints
    // would still compile.
    return BagGoodsRecord{IntMember(o, "GoodsId"), IntMember(o, "GoodsNum"), IntMember(o, "GoodsType")};
  });
}

std::vector<CollectRecord> ParseCollectInfo(std::string_view json) {
  return ParseList<CollectRecord>(json, "_collect_info", [](const nlohmann::json& o) {
    return CollectRecord{IntMember(o, "ModuleId"), IntMember(o, "Level")};
  });
}

std::vector<TodayTaskRecord> ParseTodayTaskInfo(std::string_view json) {
  return ParseList<TodayTaskRecord>(json, "_today_task_info", [](const nlohmann::json& o) {
    return TodayTaskRecord{IntMember(o, "TaskId"), IntMember(o, "Reward"), IntMember(o, "Progress"),
                           BoolMember(o, "Finish"), BoolMember(o, "Get")};
  });
}

}  // namespace Game
