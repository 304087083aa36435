// Test helpers for code over the preference store: the shared kit's scratch folder and shell command, and
// the log lines written while a test runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Log.h"
#include "tests/TestKit.h"

namespace Common::GameCore::Testing {

using test_kit::RunCommand;
using test_kit::TempDir;

// Collects log lines for the life of the object.
class LogCapture {
 public:
  LogCapture() {
    engine::SetLogSink([this](engine::LogLevel, std::string_view line) { m_lines.emplace_back(line); });
  }
  ~LogCapture() { engine::SetLogSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  bool Contains(std::string_view text) const {
    for (const auto& line : m_lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  const std::vector<std::string>& Lines() const { return m_lines; }

 private:
  std::vector<std::string> m_lines;
};

}  // namespace Common::GameCore::Testing
