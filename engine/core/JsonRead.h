// Reading members of stored or shipped JSON that may be damaged: a member that is missing, of the wrong type
// or out of range gives the fallback instead of throwing (nlohmann's value() throws on a type mismatch and
// its number conversions are undefined out of range).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace engine {

// The number, bool or text held by v, or nothing when v holds something else or a number T cannot represent.
template <typename T>
std::optional<T> JsonTry(const nlohmann::json& v) {
  const std::optional<T> fallback;
  if constexpr (std::is_same_v<T, bool>) {
    return v.is_boolean() ? std::optional<T>(v.get<bool>()) : fallback;
  } else if constexpr (std::is_integral_v<T>) {
    if (v.is_number_unsigned()) {
      const std::uint64_t u = v.get<std::uint64_t>();
      return u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())
                 ? std::optional<T>(static_cast<T>(u))
                 : fallback;
    }
    if (v.is_number_integer()) {
      const std::int64_t i = v.get<std::int64_t>();
      if constexpr (std::is_signed_v<T>) {
        if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return fallback;
      } else if (i < 0) {
        return fallback;
      }
      if (i > 0 && static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return fallback;
      return static_cast<T>(i);
    }
    if (v.is_number_float()) {
      const double d = v.get<double>();
      // Whole numbers written as floats ("3.0") are accepted; anything else, or out of range, is not.
      if (!std::isfinite(d) || d != std::trunc(d)) return fallback;
      const double lo = static_cast<double>(std::numeric_limits<T>::min());
      const double hiExclusive = std::ldexp(1.0, std::numeric_limits<T>::digits);  // max + 1, exact
      if (d < lo || d >= hiExclusive) return fallback;
      return static_cast<T>(d);
    }
    return fallback;
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!v.is_number()) return fallback;
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max()))
      return fallback;
    return static_cast<T>(d);
  } else {
    static_assert(std::is_same_v<T, std::string>, "JsonAs reads bools, numbers and text");
    return v.is_string() ? std::optional<T>(v.get<std::string>()) : fallback;
  }
}

template <typename T>
T JsonAs(const nlohmann::json& v, T fallback) {
  std::optional<T> got = JsonTry<T>(v);
  return got ? std::move(*got) : std::move(fallback);
}

// The member key of obj read as T, or fallback (see JsonAs); obj need not be an object.
template <typename T>
T JsonValue(const nlohmann::json& obj, std::string_view key, T fallback) {
  if (!obj.is_object()) return fallback;
  const auto it = obj.find(key);
  return it == obj.end() ? fallback : JsonAs<T>(*it, std::move(fallback));
}

inline std::string JsonValue(const nlohmann::json& obj, std::string_view key, const char* fallback) {
  return JsonValue<std::string>(obj, key, std::string(fallback));
}

// Sets out to the member key of obj when it is there and reads as T (see JsonTry; a glm vector from a list
// of exactly as many numbers), leaving out as it is otherwise: a scene part's property over its default.
// True when it was set.
template <typename T>
bool ReadValue(const nlohmann::json& obj, std::string_view key, T& out) {
  if (!obj.is_object()) return false;
  const auto it = obj.find(key);
  if (it == obj.end()) return false;
  if constexpr (requires {
                  T::length();
                  typename T::value_type;
                }) {
    if (!it->is_array() || it->size() != static_cast<std::size_t>(T::length())) return false;
    T read = out;
    for (int i = 0; i < T::length(); ++i) {
      const auto element = JsonTry<typename T::value_type>((*it)[static_cast<std::size_t>(i)]);
      if (!element) return false;
      read[i] = *element;
    }
    out = read;
  } else {
    std::optional<T> read = JsonTry<T>(*it);
    if (!read) return false;
    out = std::move(*read);
  }
  return true;
}

}  // namespace engine
