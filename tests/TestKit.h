// What tests of every layer share: the source and build folders (set by the test program's environment),
// a scratch folder that goes with its owner, a file's text, a shell command's output and a program run
// with its output in files.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Writes `bytes` as the whole file.
inline void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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

// How a program run by RunProgram ended.
struct Outcome {
  int status = -1;  // exit status, when it exited
  int signal = 0;   // the signal that ended it
  std::string out, err;
};

struct RunOptions {
  std::vector<std::string> env;  // "NAME=value" added to the program's environment
  rlim_t fileLimit = 0;          // > 0: the kernel refuses writes past this size
  // > 0: asked to quit (SIGTERM) after this, killed if it has not ended a minute later.
  std::chrono::seconds limit{0};
};

// Runs a program (argv[0] a path) with stdout and stderr to files in `dir`.
inline Outcome RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                          const RunOptions& options = {}) {
  const std::filesystem::path out = dir / "run.out", err = dir / "run.err";
  std::fflush(nullptr);  // or the child writes our buffered output again
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen(out.c_str(), "w", stdout);
    std::freopen(err.c_str(), "w", stderr);
    for (const auto& e : options.env) putenv(const_cast<char*>(e.c_str()));
    if (options.fileLimit > 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{options.fileLimit, options.fileLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (options.limit.count() <= 0) {
    waitpid(pid, &status, 0);
  } else {
    auto deadline = std::chrono::steady_clock::now() + options.limit;
    bool asked = false;
    while (waitpid(pid, &status, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() > deadline) {
        if (asked) {
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
          break;
        }
        kill(pid, SIGTERM);
        asked = true;
        // A bound, not a speed goal: on a loaded machine the software renderer's last frames are slow.
        deadline += std::chrono::seconds(60);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  Outcome r;
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

}  // namespace test_kit
