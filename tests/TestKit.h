// What tests of every layer share: the source and build folders (set by the test program's environment),
// a scratch folder that goes with its owner, a file's text, a shell command's output and the programs a
// test starts, with their output in files.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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

// The development certificates `./pusher` makes for the stand-in services.
inline std::filesystem::path CertDir() {
  return SourceDir() / "build" / "certs";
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

// A fresh folder under the system's temporary folder, removed with everything in it by the destructor
// unless kept (a failed test's files, to look at).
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
    if (!m_keep) std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return m_path; }
  void Keep() { m_keep = true; }

 private:
  std::filesystem::path m_path;
  bool m_keep = false;
};

// Where the program `name` is on the PATH; empty when it is not.
inline std::string Which(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && access((std::filesystem::path(d) / name).c_str(), X_OK) == 0)
      return (std::filesystem::path(d) / name).string();
  return "";
}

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

// How a program ended.
struct Outcome {
  int status = -1;      // exit status, when it exited
  int signal = 0;       // the signal that ended it
  bool killed = false;  // ended by the runner's own SIGKILL
  std::string out, err;
};

struct RunOptions {
  std::vector<std::string> env;  // "NAME=value" added to the program's environment; "NAME" alone taken out
  rlim_t fileLimit = 0;          // > 0: the kernel refuses writes past this size
  // > 0: Wait asks it to quit (SIGTERM) after this, and kills it if it has not ended a minute later.
  std::chrono::milliseconds limit{0};
  std::string name = "run";       // its output goes to <name>.out and <name>.err in the folder given
  bool errToOut = false;          // stderr into <name>.out as well, in the order written
  std::filesystem::path workDir;  // empty: the test's own
};

// One program started by a test (argv[0] a path, or a name looked up on PATH), stdout and stderr to files;
// the one way the tests start, signal, kill and reap the game's programs. One still running when the object
// goes is killed and reaped.
class Program {
 public:
  Program(const std::vector<std::string>& argv, const std::filesystem::path& dir,
          const RunOptions& options = {})
      : m_out(dir / (options.name + ".out")), m_err(dir / (options.name + ".err")), m_limit(options.limit) {
    // Emptied here, not in the child: what the test reads next must not be an earlier run's output.
    std::ofstream(m_out, std::ios::trunc);
    std::ofstream(m_err, std::ios::trunc);
    std::fflush(nullptr);  // or the child writes our buffered output again
    m_pid = fork();
    if (m_pid == 0) {
      std::freopen("/dev/null", "r", stdin);  // nothing of ours reads a terminal
      std::freopen(m_out.c_str(), "w", stdout);
      std::freopen(m_err.c_str(), "w", stderr);
      if (options.errToOut) dup2(fileno(stdout), fileno(stderr));
      if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
      for (const auto& e : options.env)
        if (e.find('=') == std::string::npos)
          unsetenv(e.c_str());
        else
          putenv(const_cast<char*>(e.c_str()));
      if (options.fileLimit > 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{options.fileLimit, options.fileLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Program() {
    if (!m_ended) Kill();
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t Pid() const { return m_pid; }
  // True once the program has ended (and been reaped); never blocks.
  bool Ended() {
    if (!m_ended && waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_ended = true;
    return m_ended;
  }
  void Signal(int signal) {
    if (!Ended()) kill(m_pid, signal);
  }
  // What it has printed so far.
  std::string Out() const { return ReadFile(m_out); }

  // Waits for its end (see RunOptions::limit).
  Outcome Wait() {
    auto deadline = std::chrono::steady_clock::now() + m_limit;
    bool asked = false;
    while (!Ended()) {
      if (m_limit.count() <= 0) {
        if (waitpid(m_pid, &m_status, 0) == m_pid) m_ended = true;
        continue;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        if (asked) return Kill();
        kill(m_pid, SIGTERM);
        asked = true;
        // A bound, not a speed goal: on a loaded machine the software renderer's last frames are slow.
        deadline += std::chrono::seconds(60);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Result();
  }
  // Ends it now with SIGKILL (unless it has ended already) and reaps it.
  Outcome Kill() {
    if (!Ended()) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &m_status, 0);
      m_ended = true;
      m_killed = WIFSIGNALED(m_status) && WTERMSIG(m_status) == SIGKILL;
    }
    return Result();
  }

 private:
  Outcome Result() const {
    Outcome r;
    if (WIFEXITED(m_status)) r.status = WEXITSTATUS(m_status);
    if (WIFSIGNALED(m_status)) r.signal = WTERMSIG(m_status);
    r.killed = m_killed;
    r.out = ReadFile(m_out);
    r.err = ReadFile(m_err);
    return r;
  }

  std::filesystem::path m_out, m_err;
  std::chrono::milliseconds m_limit;
  pid_t m_pid = -1;
  int m_status = 0;
  bool m_ended = false, m_killed = false;
};

// Runs a program to its end (see Program).
inline Outcome RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                          const RunOptions& options = {}) {
  return Program(argv, dir, options).Wait();
}

// The stand-in service program `exe` with the development certificate from `certs` and `args`, its output
// (stderr too) in <name>.out of `dir`; asked to stop and reaped when the object goes.
class ServiceProgram {
 public:
  ServiceProgram(const std::filesystem::path& exe, const std::filesystem::path& certs,
                 const std::vector<std::string>& args, const std::filesystem::path& dir,
                 const std::string& name = "service")
      : m_program(Argv(exe, certs, args), dir, {.name = name, .errToOut = true}) {}
  ~ServiceProgram() { Stop(); }
  ServiceProgram(const ServiceProgram&) = delete;
  ServiceProgram& operator=(const ServiceProgram&) = delete;

  // Waits up to `seconds` for the line naming its ports; false when it ended or never said.
  bool Listening(double seconds = 15) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::sscanf(m_program.Out().c_str(), "listening lottery=%d upload=%d", &m_port, &m_uploadPort) !=
           2) {
      if (m_program.Ended() || std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  int Port() const { return m_port; }
  int UploadPort() const { return m_uploadPort; }
  Program& Process() { return m_program; }
  // Asks it to quit (SIGTERM) and waits for its end.
  Outcome Stop() {
    m_program.Signal(SIGTERM);
    return m_program.Wait();
  }

 private:
  static std::vector<std::string> Argv(const std::filesystem::path& exe, const std::filesystem::path& certs,
                                       const std::vector<std::string>& args) {
    std::vector<std::string> argv = {exe.string(), "--cert", (certs / "server.pem").string(), "--key",
                                     (certs / "server.key").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  Program m_program;
  int m_port = -1, m_uploadPort = -1;
};

// A virtual display (Xvfb) of our own, `size` as "WIDTHxHEIGHTxDEPTH"; Name() is empty when none could be
// had. A number another run holds is passed over: a game sent to its display would play in that run.
class VirtualDisplay {
 public:
  VirtualDisplay(const std::filesystem::path& dir, const std::string& size = "720x1280x24") {
    static int tried = 0;
    for (int attempt = 0; attempt < 20 && m_name.empty(); ++attempt) {
      const std::string number = std::to_string(300 + (getpid() * 7 + tried++ * 13) % 600);
      if (std::filesystem::exists("/tmp/.X" + number + "-lock") ||
          std::filesystem::exists("/tmp/.X11-unix/X" + number))
        continue;
      m_server = std::make_unique<Program>(
          std::vector<std::string>{"Xvfb", ":" + number, "-screen", "0", size, "-nolisten", "tcp"}, dir,
          RunOptions{.name = "xvfb"});
      // Ours once its socket is there and it still runs; it ends at once when the number was taken meanwhile.
      for (int i = 0; i < 200 && !m_server->Ended(); ++i) {
        if (std::filesystem::exists("/tmp/.X11-unix/X" + number)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          if (!m_server->Ended()) m_name = ":" + number;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (m_name.empty()) m_server.reset();
    }
  }
  // Asked to quit, so that it removes its lock and socket.
  ~VirtualDisplay() {
    if (!m_server) return;
    m_server->Signal(SIGTERM);
    m_server->Wait();
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& Name() const { return m_name; }  // ":N"

 private:
  std::unique_ptr<Program> m_server;
  std::string m_name;
};

}  // namespace test_kit
