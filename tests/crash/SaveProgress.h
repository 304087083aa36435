// What the crash tests read from a save: the values as pusher-save lists them, and what may only grow
// while the bot plays, however the game ended.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "common/gamecore/prefs/CommonPrefsMgr.h"
#include "tests/SaveListing.h"

namespace crash_test {

using json = nlohmann::json;
using Common::GameCore::CommonPrefsMgr;

// The save as pusher-save shows it: logical key (or stored hash) to clear value.
struct Save {
  std::map<std::string, std::string> values;
  bool unreadable = false;
  int Int(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() || it->second.empty() ? 0 : std::atoi(it->second.c_str());
  }
  json Json(const std::string& key) const {
    auto it = values.find(key);
    if (it == values.end() || it->second.empty()) return json();
    return json::parse(it->second, nullptr, false);
  }
  std::string Text(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? "" : it->second;
  }
};

// The save from pusher-save's listing of it.
inline Save ParseSave(const std::string& listing) {
  const save_listing::Listing parsed = save_listing::Parse(listing);
  return Save{parsed.values, parsed.unreadable};
}

// What may only grow while the bot plays (it never spends tickets or cash, nor plays the mini-games).
// Cash draws waiting for the lottery service only grow too when no service takes them.
inline void ExpectNotBehind(const Save& now, const Save& before, const std::string& when,
                            bool serviceTakesCash = false) {
  const int levelNow = now.Int("_level"), levelBefore = before.Int("_level");
  EXPECT_GE(levelNow, levelBefore) << when;
  if (levelNow == levelBefore) {
    EXPECT_GE(now.Int("_level_exp"), before.Int("_level_exp")) << when;
  }
  for (const char* key : {"_bill_count", "_lucky_wheel_num", "_lucky_slot_num", "_scratch_card_num",
                          "_jackpot_enter_times", "_consume_coin_count", "_coin_click_drop_count"})
    EXPECT_GE(now.Int(key), before.Int(key)) << key << " " << when;
  const auto levels = [](const Save& s) {
    std::map<int, int> out;
    const json list = s.Json("_collect_info");
    if (list.is_array())
      for (const json& c : list)
        if (c.is_object()) out[c.value("ModuleId", 0)] = c.value("Level", 0);
    return out;
  };
  const auto collectionsNow = levels(now);
  for (const auto& [module, level] : levels(before)) {
    auto it = collectionsNow.find(module);
    EXPECT_GE(it == collectionsNow.end() ? 0 : it->second, level) << "collection " << module << " " << when;
  }
  // Cash draws waiting for the lottery service are kept until it takes them.
  const auto pending = [](const Save& s) {
    const json state = s.Json(CommonPrefsMgr::StoredKey("cash_lottery_pending"));
    std::size_t n = 0;
    if (state.is_object())
      for (const char* part : {"groups", "plays"})
        if (state.contains(part) && state[part].is_array()) n += state[part].size();
    return n;
  };
  if (!serviceTakesCash) {
    EXPECT_GE(pending(now), pending(before)) << "cash draws waiting " << when;
  }
}

}  // namespace crash_test
