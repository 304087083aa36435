/*
 * Reads and writes the display settings as JSON. Loading starts from the defaults and overwrites a
 * field only when its key is present and has the right type, so one bad value does not cost the
 * others. Saving writes all fields to a neighbouring temporary file, then renames it over the real
 * one.
 */
#include "engine/platform/DisplaySettings.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/core/Log.h"

namespace engine {

DisplaySettings DisplaySettings::Load(const std::filesystem::path& file) {
  DisplaySettings s;
  std::ifstream in(file);
  if (!in) return s;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, broken text yields a discarded value, which the object test below rejects
  // along with arrays and plain numbers.
  nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  if (!j.is_object()) {
    LogWarning("[Display] " + file.string() + " is not a settings object; using the defaults");
    return s;
  }
  auto flag = [&](const char* key, bool& out) {
    if (!j.contains(key)) return;
    if (j[key].is_boolean())
      out = j[key].get<bool>();
    else
      LogWarning(std::string("[Display] \"") + key + "\" is not true or false; keeping " +
                 (out ? "true" : "false"));
  };
  flag("gles", s.gles);
  flag("tierForced", s.tierForced);
  if (j.contains("tier")) {
    if (j["tier"].is_string())
      s.tier = j["tier"].get<std::string>();
    else
      LogWarning("[Display] \"tier\" is not a name; it will be measured");
  }
  if (j.contains("safeInsets")) {
    const nlohmann::json& a = j["safeInsets"];
    // All four or none: the loop stops at the first bad entry, so [0, 24, 0, 24] is taken while a
    // single -1 or 4096 drops the whole set.
    bool ok = a.is_array() && a.size() == 4;
    for (size_t i = 0; ok && i < 4; ++i)
      ok = a[i].is_number() && a[i].get<double>() >= 0 && a[i].get<double>() < 4096;
    if (ok)
      s.safeInsets = {a[0].get<float>(), a[1].get<float>(), a[2].get<float>(), a[3].get<float>()};
    else
      LogWarning("[Display] \"safeInsets\" must be four pixel counts [top, right, bottom, left]; none used");
  }
  return s;
}

bool DisplaySettings::Save(const std::filesystem::path& file) const {
  nlohmann::ordered_json j;
  j["gles"] = gles;
  j["tier"] = tier;
  j["tierForced"] = tierForced;
  j["safeInsets"] = {safeInsets.top, safeInsets.right, safeInsets.bottom, safeInsets.left};
  // Written beside and moved over, so a crash never leaves half a file.
  std::filesystem::path temp = file;
  temp += ".tmp";
  {
    // The inner block closes the stream, flushing its buffer, before the rename moves the file.
    std::ofstream out(temp, std::ios::trunc);
    if (!(out << j.dump(2) << "\n")) {
      LogWarning("[Display] cannot write " + temp.string());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) LogWarning("[Display] cannot replace " + file.string() + ": " + ec.message());
  return !ec;
}

}  // namespace engine
