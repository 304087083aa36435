// The service program itself against hostile clients and bad starts: its command line, its fault route, a
// crowd of connections that never speak TLS, and bodies that never end. Real HTTPS on loopback to the
// lottery-service executable, whose memory is read from outside.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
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

// /proc/self/exe links to the running test binary, so the service is looked up beside it whatever
// the working directory is. Both programs must therefore be built into the same directory.
fs::path ServiceExe() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "lottery-service";
}

using test_kit::ReadFile;

// Resident memory of a running program in KiB.
long ResidentKiB(test_kit::Program& program) {
  // The kernel offers this text file for a live process on Linux. If it can't be opened, the loop
  // below reads nothing and the result is -1.
  std::ifstream in("/proc/" + std::to_string(program.Pid()) + "/status");
  std::string line;
  // "VmRSS:" is 6 characters long. atol starts after it, skips the padding and stops at the unit,
  // so "VmRSS:    5120 kB" gives 5120.
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  return -1;
}

// Run suits a program that ends by itself, Start one that keeps listening while the test talks to
// it. GoogleTest builds a new fixture for each test, so runs share a directory only within one
// test.
class ServiceProcessSecurity : public ::testing::Test {
 protected:
  // Runs the program with the certificate (when `withCert`) and `args` to its end; its exit status, its
  // output in `output`.
  int Run(std::vector<std::string> args, std::string& output, bool withCert = true) {
    std::vector<std::string> argv = {ServiceExe().string()};
    if (withCert)
      argv.insert(argv.end(), {"--cert", (CertDir() / "server.pem").string(), "--key",
                               (CertDir() / "server.key").string()});
    argv.insert(argv.end(), args.begin(), args.end());
    const test_kit::Outcome end = test_kit::RunProgram(argv, m_dir.Path(), {.errToOut = true});
    output = end.out;
    return end.status;
  }
  // The service with the certificate and `args`, listening (a failure when it does not start).
  std::unique_ptr<test_kit::ServiceProgram> Start(const std::vector<std::string>& args) {
    // The check is an EXPECT because ASSERT macros can't be used in a function that returns a
    // value. Callers get the object even after a failed start, so they assert on Port() before
    // connecting.
    auto service = std::make_unique<test_kit::ServiceProgram>(ServiceExe(), CertDir(), args, m_dir.Path());
    EXPECT_TRUE(service->Listening()) << service->Process().Out();
    return service;
  }
  test_kit::TempDir m_dir{"pusher-service-process"};
};

TEST_F(ServiceProcessSecurity, bad_command_lines_are_refused_with_exit_code_2_naming_the_flag) {
  // Appended after each case's own flags. For the lone "--port" this means the next word is
  // "--data-dir", not the end of the line, and the refusal must still name --port.
  const std::vector<std::string> data = {"--data-dir", (m_dir.Path() / "data").string()};
  struct Case {
    std::vector<std::string> args;
    const char* named;
    bool withCert = true;
  };
  // Port numbers end at 65535, so 65536 is the first one too high. --upload-port starts at -2
  // because the tests below pass -1 as a valid value. The last case has a valid port and leaves
  // out the certificate, so only --cert is left to complain about.
  const Case cases[] = {
      {{"--port", "99999"}, "--port"},
      {{"--port", "-1"}, "--port"},
      {{"--port", "abc"}, "--port"},
      {{"--port"}, "--port"},
      {{"--upload-port", "65536"}, "--upload-port"},
      {{"--upload-port", "-2"}, "--upload-port"},
      {{"--workers", "0"}, "--workers"},
      {{"--fault", "nonsense"}, "--fault"},
      {{"--settings", "/nonexistent/settings.json"}, "--settings"},
      {{"--colour", "blue"}, "--colour"},
      {{"--port", "0"}, "--cert", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), data.begin(), data.end());
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    std::string output;
    EXPECT_EQ(Run(args, output, c.withCert), 2) << shown << "\n" << output;
    EXPECT_NE(output.find(c.named), std::string::npos) << shown << "\n" << output;
    // A refusal must come before the service announces that it listens.
    EXPECT_EQ(output.find("listening"), std::string::npos) << shown;
  }
  std::string output;
  EXPECT_EQ(Run({"--help"}, output), 0);
  EXPECT_NE(output.find("--upload-port"), std::string::npos) << output;
  // The fault route is for tests on loopback only.
  std::vector<std::string> open = {"--port", "0",       "--upload-port", "-1",
                                   "--bind", "0.0.0.0", "--fault",       "none"};
  // Each of these flags is well formed by itself. It is the fault route together with an address
  // beyond loopback that is refused, hence exit code 1 and not 2.
  open.insert(open.end(), data.begin(), data.end());
  EXPECT_EQ(Run(open, output), 1);
  EXPECT_NE(output.find("loopback"), std::string::npos) << output;
}

TEST_F(ServiceProcessSecurity, the_fault_route_is_served_only_to_a_service_started_for_tests) {
  const auto settings = nlohmann::json::parse(ReadFile(SourceDir() / "services" / "dev-settings.json"));
  const std::string token = settings.value("adminToken", "");
  ASSERT_FALSE(token.empty());
  for (const bool forTests : {false, true}) {
    std::vector<std::string> args = {"--port", "0",          "--upload-port",
                                     "-1",     "--data-dir", (m_dir.Path() / "data").string()};
    // "none" sets no fault yet, but giving the flag at all is what makes the route available.
    if (forTests) args.insert(args.end(), {"--fault", "none"});
    // Owned by this pass of the loop, so the first service object is destroyed before the second
    // starts on the same data directory.
    const auto service = Start(args);
    ASSERT_GT(service->Port(), 0);
    httplib::SSLClient http("127.0.0.1", service->Port());
    http.set_ca_cert_path((CertDir() / "ca.pem").c_str());
    http.enable_server_certificate_verification(true);
    // Both passes send the same token, so the 404 of the first pass comes from the missing route
    // and not from a refused token.
    auto res = http.Post("/admin/fault", {{"X-Admin-Token", token}}, "status:418#1", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, forTests ? 200 : 404) << forTests;
    // The fault set above shows up on the next request: 418 replaces the 401 that an unsigned
    // request normally gets.
    EXPECT_EQ(http.Get("/api/v3/user")->status, forTests ? 418 : 401) << forTests;
  }
}

// 500 connections that never start TLS do not keep a normal client waiting.
TEST_F(ServiceProcessSecurity, idle_connections_leave_normal_clients_served) {
  const auto service =
      Start({"--port", "0", "--upload-port", "-1", "--data-dir", (m_dir.Path() / "data").string()});
  ASSERT_GT(service->Port(), 0);
  std::vector<int> idle;
  for (int i = 0; i < 500; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(service->Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // connect returns once the kernel has finished the TCP handshake, which can be before the
    // service accepts the connection. That is why a pause follows the loop.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
    idle.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all of them taken by the service
  // Each round builds a new client inside the timed span, so the second allowed covers a new
  // connection and its TLS handshake as well as the answer.
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    httplib::SSLClient http("127.0.0.1", service->Port());
    http.set_ca_cert_path((CertDir() / "ca.pem").c_str());
    http.enable_server_certificate_verification(true);
    auto res = http.Get("/api/v3/user");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(res) << round;
    EXPECT_EQ(res->status, 401);  // unsigned: refused, but answered
    EXPECT_LT(seconds, 1.0) << "round " << round;
  }
  // Closed only now, since the idle connections must stay open during all three rounds.
  for (int fd : idle) ::close(fd);
}

// Chunked bodies that would run to 512 MiB are cut off at the limit, four at once, and the service's memory
// stays where it was.
TEST_F(ServiceProcessSecurity, endless_chunked_bodies_are_refused_413_without_memory_growth) {
  const auto service =
      Start({"--port", "0", "--upload-port", "0", "--data-dir", (m_dir.Path() / "data").string()});
  ASSERT_GT(service->Port(), 0);
  // Taken once the service listens and before any body is sent, so start-up memory doesn't count
  // as growth.
  const long before = ResidentKiB(service->Process());
  ASSERT_GT(before, 0);
  struct Target {
    int port;
    const char* path;
  };
  const Target targets[] = {{service->Port(), "/api/v3/consume"},
                            {service->Port(), "/api/v3/lottery"},
                            {service->UploadPort(), "/api/v1/upload"},
                            {service->UploadPort(), "/api/v1/upload"}};
  // Opens a file part with the boundary "b" declared in the header below. No closing boundary is
  // part of it, so what follows counts as file content.
  const std::string kPart =
      "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\nContent-Type: "
      "image/png\r\n\r\n";
  // Each thread writes only to its own index, so no lock is needed. The main thread reads the
  // slots after the joins.
  std::string answers[4];
  long long sent[4] = {};
  std::vector<std::thread> senders;
  for (int i = 0; i < 4; ++i)
    senders.emplace_back([&, i] {
      // The index is captured by copy because the loop changes it while threads run. The rest is
      // captured by reference and outlives them, as they are joined in this scope.
      security_test::TlsProbe probe(targets[i].port, (CertDir() / "ca.pem").string());
      const std::string type =
          targets[i].port == service->UploadPort() ? "multipart/form-data; boundary=b" : "application/json";
      answers[i] = probe.Stream(
          std::string("POST ") + targets[i].path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
              "\r\nTransfer-Encoding: chunked\r\n\r\n",
          targets[i].port == service->UploadPort() ? kPart : std::string(), 64 * 1024, 512LL << 20, sent[i]);
    });
  for (auto& t : senders) t.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(answers[i].starts_with("HTTP/1.1 413")) << targets[i].path << ": " << answers[i];
    // Less than the full 512 MiB sent shows that the service answered before the body was
    // complete.
    EXPECT_LT(sent[i], 512LL << 20) << targets[i].path;
  }
  // The limit of 32 * 1024 KiB is 32 MiB for all four bodies together. Keeping even one whole body
  // would add 524288 KiB and fail.
  const long after = ResidentKiB(service->Process());
#if !defined(__SANITIZE_ADDRESS__)
  // (AddressSanitizer keeps freed memory in quarantine, so the figure means nothing there.)
  EXPECT_LT(after - before, 32 * 1024) << before << " KiB before, " << after << " KiB after";
#else
  (void)after;
  (void)before;
#endif
}

}  // namespace
