/*
 * Checks through a capturing sink that switching the log off drops messages, and restores both
 * globals before asserting, since the sink refers to a local.
 */
#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Log, sink_receives_messages_until_switched_off) {
  std::vector<std::string> seen;
  engine::SetLogSink([&](engine::LogLevel, std::string_view m) { seen.emplace_back(m); });
  engine::LogInfo("one");
  engine::SetLogEnabled(false);
  engine::LogError("two");
  engine::SetLogEnabled(true);
  engine::SetLogSink({});
  ASSERT_EQ(seen, std::vector<std::string>{"one"});
}
