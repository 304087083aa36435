// The engine's diagnostic log: text only, no behaviour hangs on it. Off switch for release boots.
#pragma once

#include <functional>
#include <string_view>

namespace engine {

enum class LogLevel { Debug, Info, Warning, Error };

void Log(LogLevel level, std::string_view message);
inline void LogInfo(std::string_view message) {
  Log(LogLevel::Info, message);
}
inline void LogWarning(std::string_view message) {
  Log(LogLevel::Warning, message);
}
inline void LogError(std::string_view message) {
  Log(LogLevel::Error, message);
}

void SetLogEnabled(bool enabled);
bool LogEnabled();
// Replaces stderr as the destination; an empty function restores it. Tests use it to read the log.
void SetLogSink(std::function<void(LogLevel, std::string_view)> sink);

}  // namespace engine
