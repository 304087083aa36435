// The stand-in service's settings file: credentials, prize tables, limits; and cash as the service writes it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Services {

struct Prize {
  long long cents = 0;
  int weight = 0;
};

struct Settings {
  std::string lotteryKey, lotterySecret, desKey;
  std::string uploadKey, uploadSecret;
  long long windowMs = 300000;
  std::size_t maxIds = 100;         // cash draws in one lottery start: the most the game's batch holds
  long long drawsPerMinute = 200;   // cash draws an account may start in any minute
  long long creditsPerMinute = 30;  // activity credits an account may ask for in any minute
  long long maxCoins = 1000000000;  // the largest coin balance an account may mirror
  std::map<int, std::vector<Prize>> cashLotteries;
  std::map<int, long long> dailyCaps;  // activity id -> cents a day
  std::string adminToken;
};

// The settings of a file; nullopt with error set when it cannot be read or a value is out of range.
std::optional<Settings> LoadSettings(const std::filesystem::path& file, std::string& error);

// Cash is kept in hundredths so that sums are exact.
std::optional<long long> ParseCents(const std::string& text);
std::string CentsText(long long cents);

}  // namespace Services
