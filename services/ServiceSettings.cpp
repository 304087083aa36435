/*
 * Turns a JSON settings file into one checked Settings value and converts cash between decimal
 * text and whole hundredths. LoadSettings parses without throwing, then reads the fields inside
 * one try block, so a missing key, a wrong type or a limit out of range ends as nullopt with a
 * message in error. Prize amounts and daily caps go through ParseCents, so no floating point
 * touches cash.
 */
#include "services/ServiceSettings.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace Services {

using json = nlohmann::json;

// The length limit keeps the result inside long long: sixteen digits times 100 stay below 10^18.
// "12.5" gives whole 12 and frac 5 with one fraction digit, so frac becomes 50 and the result is
// 1250; "12.", ".5" and "1.234" give nullopt.
std::optional<long long> ParseCents(const std::string& text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  long long whole = 0, frac = 0;
  std::size_t i = 0, digits = 0, fracDigits = 0;
  for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits)
    whole = whole * 10 + (text[i] - '0');
  if (digits == 0) return std::nullopt;
  if (i < text.size()) {
    if (text[i] != '.') return std::nullopt;
    for (++i; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); ++i, ++fracDigits)
      frac = frac * 10 + (text[i] - '0');
    if (i != text.size() || fracDigits == 0 || fracDigits > 2) return std::nullopt;
    if (fracDigits == 1) frac *= 10;
  }
  return whole * 100 + frac;
}

// The two-digit padding matters: 1205 must print as 12.05, not 12.5.
std::string CentsText(long long cents) {
  char text[40];
  std::snprintf(text, sizeof text, "%lld.%02lld", cents / 100, cents % 100);
  return text;
}

std::optional<Settings> LoadSettings(const std::filesystem::path& file, std::string& error) {
  std::ifstream in(file);
  if (!in) {
    error = "cannot read the settings file " + file.string();
    return std::nullopt;
  }
  // With exceptions off, malformed JSON yields a discarded value, which is no object either, so
  // the next test covers both cases.
  json j = json::parse(in, nullptr, false);
  if (!j.is_object()) {
    error = "the settings file is not a JSON object";
    return std::nullopt;
  }
  try {
    Settings s;
    s.lotteryKey = j.at("lottery").at("apiKey").get<std::string>();
    s.lotterySecret = j.at("lottery").at("apiSecret").get<std::string>();
    s.desKey = j.at("lottery").at("desKey").get<std::string>();
    s.uploadKey = j.at("upload").at("apiKey").get<std::string>();
    s.uploadSecret = j.at("upload").at("apiSecret").get<std::string>();
    // 300 seconds become 300000 ms; the check below accepts at most one day, 86400000 ms.
    s.windowMs = j.value("timestampWindowSeconds", 300) * 1000LL;
    s.maxIds = j.value("maxIdsPerLottery", s.maxIds);
    s.drawsPerMinute = j.value("cashDrawsPerMinute", s.drawsPerMinute);
    s.creditsPerMinute = j.value("creditsPerMinute", s.creditsPerMinute);
    s.maxCoins = j.value("maxCoins", s.maxCoins);
    if (s.windowMs <= 0 || s.windowMs > 86400000LL || s.maxIds == 0 || s.drawsPerMinute <= 0 ||
        s.creditsPerMinute <= 0 || s.maxCoins <= 0)
      throw std::runtime_error("limits out of range");
    s.adminToken = j.value("adminToken", "");
    for (const auto& [id, table] : j.at("cashLotteries").items()) {
      // A key that does not start with a number makes stoi throw, which the catch below turns into
      // an error.
      auto& prizes = s.cashLotteries[std::stoi(id)];
      for (const auto& p : table) {
        auto cents = ParseCents(p.at("amount").get<std::string>());
        const int weight = p.at("weight").get<int>();
        if (!cents || weight <= 0) throw std::runtime_error("bad prize in cash lottery " + id);
        prizes.push_back({*cents, weight});
      }
      if (prizes.empty()) throw std::runtime_error("empty cash lottery " + id);
    }
    for (const auto& [id, activity] : j.at("activities").items()) {
      auto cap = ParseCents(activity.at("dailyCap").get<std::string>());
      if (!cap) throw std::runtime_error("bad daily cap of activity " + id);
      s.dailyCaps[std::stoi(id)] = *cap;
    }
    if (s.desKey.size() < 8) throw std::runtime_error("desKey needs 8 characters");
    return s;
  } catch (const std::exception& e) {
    error = std::string("bad settings: ") + e.what();
    return std::nullopt;
  }
}

}  // namespace Services
