// The service program itself against hostile clients and bad starts: its command line, its fault route, a
// crowd of connections that never speak TLS, and bodies that never end. Real HTTPS on loopback to the
// lottery-service executable, whose memory is read from outside.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "services/ServiceTestKit.h"
#include "tests/TestKit.h"
#include "tests/security/TlsProbe.h"

namespace {

namespace fs = std::filesystem;
using Services::TestKit::CertDir;
using Services::TestKit::SourceDir;

fs::path BinDir() {
  return fs::read_symlink("/proc/self/exe").parent_path();
}

using test_kit::ReadFile;

// The service program with these arguments (after the certificate and key), its output in `log`.
struct ServiceProcess {
  std::unique_ptr<test_kit::Program> program;
  int port = -1, uploadPort = -1;
  fs::path log;

  bool Start(const fs::path& dir, std::vector<std::string> args) {
    log = dir / "service.out";
    std::vector<std::string> argv = {(BinDir() / "lottery-service").string(), "--cert",
                                     (CertDir() / "server.pem").string(), "--key",
                                     (CertDir() / "server.key").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    program = std::make_unique<test_kit::Program>(argv, dir,
                                                  test_kit::RunOptions{.name = "service", .errToOut = true});
    for (int i = 0; i < 150; ++i) {
      if (std::sscanf(ReadFile(log).c_str(), "listening lottery=%d upload=%d", &port, &uploadPort) == 2)
        return true;
      if (program->Ended()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Resident memory in KiB.
  long ResidentKiB() const {
    std::ifstream in("/proc/" + std::to_string(program->Pid()) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return -1;
  }
  ~ServiceProcess() {
    if (!program) return;
    program->Signal(SIGTERM);
    program->Wait();
  }
};

class ServiceProcessSecurity : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir = fs::temp_directory_path() / ("pusher-service-process-" + std::to_string(random()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Runs the program to its end; its exit status, its output in `output`.
  int Run(const std::string& args, std::string& output) {
    const fs::path out = dir / "run.out";
    const int status = std::system((BinDir() / "lottery-service")
                                       .string()
                                       .append(" ")
                                       .append(args)
                                       .append(" > " + out.string() + " 2>&1 < /dev/null")
                                       .c_str());
    output = ReadFile(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string CertArgs() const {
    return "--cert " + (CertDir() / "server.pem").string() + " --key " + (CertDir() / "server.key").string();
  }
  fs::path dir;
};

TEST_F(ServiceProcessSecurity, bad_command_lines_are_refused_with_exit_code_2_naming_the_flag) {
  const std::string data = " --data-dir " + (dir / "data").string();
  struct Case {
    std::string args;
    const char* named;
  };
  const Case cases[] = {
      {CertArgs() + " --port 99999", "--port"},
      {CertArgs() + " --port -1", "--port"},
      {CertArgs() + " --port abc", "--port"},
      {CertArgs() + " --port", "--port"},
      {CertArgs() + " --upload-port 65536", "--upload-port"},
      {CertArgs() + " --upload-port -2", "--upload-port"},
      {CertArgs() + " --workers 0", "--workers"},
      {CertArgs() + " --fault nonsense", "--fault"},
      {CertArgs() + " --settings /nonexistent/settings.json", "--settings"},
      {CertArgs() + " --colour blue", "--colour"},
      {"--port 0", "--cert"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(Run(c.args + data, output), 2) << c.args << "\n" << output;
    EXPECT_NE(output.find(c.named), std::string::npos) << c.args << "\n" << output;
    EXPECT_EQ(output.find("listening"), std::string::npos) << c.args;
  }
  std::string output;
  EXPECT_EQ(Run(CertArgs() + " --help", output), 0);
  EXPECT_NE(output.find("--upload-port"), std::string::npos) << output;
  // The fault route is for tests on loopback only.
  EXPECT_EQ(Run(CertArgs() + " --port 0 --upload-port -1 --bind 0.0.0.0 --fault none" + data, output), 1);
  EXPECT_NE(output.find("loopback"), std::string::npos) << output;
}

TEST_F(ServiceProcessSecurity, the_fault_route_is_served_only_to_a_service_started_for_tests) {
  const auto settings = nlohmann::json::parse(ReadFile(SourceDir() / "services" / "dev-settings.json"));
  const std::string token = settings.value("adminToken", "");
  ASSERT_FALSE(token.empty());
  for (const bool forTests : {false, true}) {
    ServiceProcess service;
    std::vector<std::string> args = {"--port", "0",          "--upload-port",
                                     "-1",     "--data-dir", (dir / "data").string()};
    if (forTests) args.insert(args.end(), {"--fault", "none"});
    ASSERT_TRUE(service.Start(dir, args)) << ReadFile(service.log);
    httplib::SSLClient http("127.0.0.1", service.port);
    http.set_ca_cert_path((CertDir() / "ca.pem").c_str());
    http.enable_server_certificate_verification(true);
    auto res = http.Post("/admin/fault", {{"X-Admin-Token", token}}, "status:418#1", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, forTests ? 200 : 404) << forTests;
    EXPECT_EQ(http.Get("/api/v3/user")->status, forTests ? 418 : 401) << forTests;
  }
}

// 500 connections that never start TLS do not keep a normal client waiting.
TEST_F(ServiceProcessSecurity, idle_connections_leave_normal_clients_served) {
  ServiceProcess service;
  ASSERT_TRUE(
      service.Start(dir, {"--port", "0", "--upload-port", "-1", "--data-dir", (dir / "data").string()}))
      << ReadFile(service.log);
  std::vector<int> idle;
  for (int i = 0; i < 500; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(service.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
    idle.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all of them taken by the service
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    httplib::SSLClient http("127.0.0.1", service.port);
    http.set_ca_cert_path((CertDir() / "ca.pem").c_str());
    http.enable_server_certificate_verification(true);
    auto res = http.Get("/api/v3/user");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(res) << round;
    EXPECT_EQ(res->status, 401);  // unsigned: refused, but answered
    EXPECT_LT(seconds, 1.0) << "round " << round;
  }
  for (int fd : idle) ::close(fd);
}

// Chunked bodies that would run to 512 MiB are cut off at the limit, four at once, and the service's memory
// stays where it was.
TEST_F(ServiceProcessSecurity, endless_chunked_bodies_are_refused_413_without_memory_growth) {
  ServiceProcess service;
  ASSERT_TRUE(
      service.Start(dir, {"--port", "0", "--upload-port", "0", "--data-dir", (dir / "data").string()}))
      << ReadFile(service.log);
  const long before = service.ResidentKiB();
  ASSERT_GT(before, 0);
  struct Target {
    int port;
    const char* path;
  };
  const Target targets[] = {{service.port, "/api/v3/consume"},
                            {service.port, "/api/v3/lottery"},
                            {service.uploadPort, "/api/v1/upload"},
                            {service.uploadPort, "/api/v1/upload"}};
  const std::string kPart =
      "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\nContent-Type: "
      "image/png\r\n\r\n";
  std::string answers[4];
  long long sent[4] = {};
  std::vector<std::thread> senders;
  for (int i = 0; i < 4; ++i)
    senders.emplace_back([&, i] {
      security_test::TlsProbe probe(targets[i].port, (CertDir() / "ca.pem").string());
      const std::string type =
          targets[i].port == service.uploadPort ? "multipart/form-data; boundary=b" : "application/json";
      answers[i] = probe.Stream(
          std::string("POST ") + targets[i].path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
              "\r\nTransfer-Encoding: chunked\r\n\r\n",
          targets[i].port == service.uploadPort ? kPart : std::string(), 64 * 1024, 512LL << 20, sent[i]);
    });
  for (auto& t : senders) t.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(answers[i].starts_with("HTTP/1.1 413")) << targets[i].path << ": " << answers[i];
    EXPECT_LT(sent[i], 512LL << 20) << targets[i].path;
  }
  const long after = service.ResidentKiB();
#if !defined(__SANITIZE_ADDRESS__)
  // (AddressSanitizer keeps freed memory in quarantine, so the figure means nothing there.)
  EXPECT_LT(after - before, 32 * 1024) << before << " KiB before, " << after << " KiB after";
#else
  (void)after;
  (void)before;
#endif
}

}  // namespace
