/*
 * Stores each value as text under its key, in the attached backend or, with none attached, in a
 * map in memory. The typed getters and setters convert to and from that text and go through
 * HasKey, GetString and SetString, so they need not know which storage is in use. A numeric or
 * bool getter returns the caller's default for a missing key, but zero or false for text it cannot
 * read.
 */
#include "game/rules/Prefs.h"

#include <charconv>
#include <cstdio>

#include "common/gamecore/prefs/CommonPrefsMgr.h"

namespace Game {

namespace {
// The whole text has to be a number: "12x", an empty text or a value out of range for T gives the
// fallback.
template <class T>
T ParseNumber(const std::string& text, T fallback) {
  T value{};
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size() ? value : fallback;
}
}  // namespace

namespace {
// Every key through the typed, enciphered preference store; its cache makes repeated reads cheap.
class PlayerStore : public Prefs::Backend {
 public:
  Common::GameCore::CommonPrefsMgr& mgr = Common::GameCore::CommonPrefsMgr::Instance();
  bool Has(std::string_view key) override { return mgr.IsCached(key) || mgr.HasKey(key); }
  std::string Get(std::string_view key) override { return mgr.GetString(key, ""); }
  void Set(std::string_view key, std::string_view clear) override { mgr.SetString(key, clear); }
  void Delete(std::string_view key) override { mgr.DeleteKey(key); }
};
}  // namespace

bool Prefs::AttachPlayerStore(const std::string& dataDir) {
  // Static because the pointer handed to Attach must stay valid after this call. If Open fails
  // nothing is attached and the current storage stays in use.
  static PlayerStore store;
  if (!store.mgr.Open(dataDir)) return false;
  Attach(&store);
  return true;
}

Prefs& Prefs::Instance() {
  static Prefs instance;
  return instance;
}

bool Prefs::HasKey(std::string_view key) {
  if (backend_) return backend_->Has(key);
  return memory_.find(key) != memory_.end();
}

std::string Prefs::GetString(std::string_view key, std::string_view defaultValue) {
  if (backend_) return backend_->Has(key) ? backend_->Get(key) : std::string(defaultValue);
  auto it = memory_.find(key);
  return it == memory_.end() ? std::string(defaultValue) : it->second;
}

void Prefs::SetString(std::string_view key, std::string_view value) {
  if (backend_) {
    backend_->Set(key, value);
    return;
  }
  memory_.insert_or_assign(std::string(key), std::string(value));
}

void Prefs::DeleteKey(std::string_view key) {
  if (backend_) {
    backend_->Delete(key);
    return;
  }
  auto it = memory_.find(key);
  if (it != memory_.end()) memory_.erase(it);
}

int Prefs::GetInt(std::string_view key, int defaultValue) {
  // With a default of 7, a missing key gives 7 and a stored "abc" gives 0.
  return HasKey(key) ? ParseNumber<int>(GetString(key), 0) : defaultValue;
}
void Prefs::SetInt(std::string_view key, int value) {
  SetString(key, std::to_string(value));
}

std::int64_t Prefs::GetLong(std::string_view key, std::int64_t defaultValue) {
  return HasKey(key) ? ParseNumber<std::int64_t>(GetString(key), 0) : defaultValue;
}
void Prefs::SetLong(std::string_view key, std::int64_t value) {
  SetString(key, std::to_string(value));
}

float Prefs::GetFloat(std::string_view key, float defaultValue) {
  return HasKey(key) ? ParseNumber<float>(GetString(key), 0.0f) : defaultValue;
}
void Prefs::SetFloat(std::string_view key, float value) {
  char text[32];
  // to_chars writes the shortest text that reads back as the same float and adds no terminator, so
  // the length comes from ptr.
  auto [ptr, ec] = std::to_chars(text, text + sizeof text, value);
  SetString(key, std::string_view(text, static_cast<std::size_t>(ptr - text)));
}

bool Prefs::GetBool(std::string_view key, bool defaultValue) {
  // Any text other than "1" reads as false, also "true".
  return HasKey(key) ? GetString(key) == "1" : defaultValue;
}
void Prefs::SetBool(std::string_view key, bool value) {
  SetString(key, value ? "1" : "0");
}

}  // namespace Game
