/*
 * Sends each enabled message to an installed sink, or to stderr when there is none, using two
 * unlocked process-wide globals; the switch is tested first, so a sink sees nothing while logging
 * is off.
 */
#include "engine/core/Log.h"

#include <cstdio>
#include <utility>

namespace engine {
namespace {
bool g_enabled = true;
std::function<void(LogLevel, std::string_view)> g_sink;

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Info:
      return "info";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
  }
  return "?";
}
}  // namespace

void Log(LogLevel level, std::string_view message) {
  if (!g_enabled) return;
  if (g_sink) {
    g_sink(level, message);
    return;
  }
  // A string_view need not end in a null, so its length bounds the %.*s.
  std::fprintf(stderr, "[%s] %.*s\n", LevelName(level), static_cast<int>(message.size()), message.data());
}

void SetLogEnabled(bool enabled) {
  g_enabled = enabled;
}
bool LogEnabled() {
  return g_enabled;
}
void SetLogSink(std::function<void(LogLevel, std::string_view)> sink) {
  g_sink = std::move(sink);
}

}  // namespace engine
