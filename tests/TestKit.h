// What tests of every layer share: the source and build folders (set by the test program's environment),
// a scratch folder that goes with its owner, a file's text and a shell command's output.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <sys/wait.h>

namespace test_kit {

// The source tree; the working folder when the variable is unset (a program run by hand from the root).
inline std::filesystem::path SourceDir() {
  const char* dir = std::getenv("PUSHER_SOURCE_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

// The build folder the test program belongs to.
inline std::filesystem::path BinaryDir() {
  const char* dir = std::getenv("PUSHER_BINARY_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

// The whole text of a file; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh folder under the system's temporary folder, removed with everything in it by the destructor.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "pusher-test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Runs a shell command and returns what it printed; exitCode gets its exit status (-1 when killed).
inline std::string RunCommand(const std::string& command, int* exitCode = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
  const int status = pclose(pipe);
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

}  // namespace test_kit
