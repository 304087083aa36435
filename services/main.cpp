// lottery-service: the stand-in lottery service and image upload service on loopback HTTPS.
#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "services/LotteryService.h"

namespace {

// A signal handler may write an object of this type; volatile makes the waiting loop read it again
// each time.
volatile std::sig_atomic_t g_stop = 0;

}  // namespace

int main(int argc, char** argv) {
  Services::ServiceOptions options;
  options.settings = PUSHER_SERVICE_SETTINGS;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Two levels up from the program: /opt/x/bin/lottery-service gives /opt/x/service-data. If the
  // link cannot be read, the default of ServiceOptions stays.
  if (!ec) options.dataDir = exe.parent_path().parent_path() / "service-data";
  std::string faultText;

  CLI::App app{
      "The stand-in lottery service and image upload service on HTTPS.\n"
      "Prints \"listening lottery=PORT upload=PORT\" once both ports accept connections.",
      "lottery-service"};
  app.add_option("--port", options.port, "lottery service port (0 = any free port)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  app.add_option("--upload-port", options.uploadPort, "image upload port (0 = any free port, -1 = off)")
      ->check(CLI::Range(-1, 65535))
      ->capture_default_str();
  app.add_option("--bind", options.bind, "address to listen on")->capture_default_str();
  app.add_option("--data-dir", options.dataDir,
                 "database and uploaded files (default: service-data beside bin)");
  app.add_option("--cert", options.cert, "server certificate (PEM)")->required()->check(CLI::ExistingFile);
  app.add_option("--key", options.key, "server private key (PEM)")->required()->check(CLI::ExistingFile);
  app.add_option("--settings", options.settings, "credentials, prize tables and limits (JSON)")
      ->check(CLI::ExistingFile)
      ->capture_default_str();
  app.add_option("--workers", options.workers, "connections served at once on each port")
      ->check(CLI::Range(1, 4096))
      ->capture_default_str();
  app.add_option(
         "--fault", faultText,
         "for tests: start with a fault (delay:MS, status:CODE, drop, badcipher, code:N, unknowncode,\n"
         "optionally @PATH and #COUNT, e.g. status:404@/api/v3/user#1) and serve the fault route;\n"
         "loopback only")
      ->check([](const std::string& text) {
        // Parsed here only to check it, so a bad fault is refused with the other argument errors;
        // the value used comes from the second parse below.
        Services::Fault fault;
        return Services::ParseFault(text, fault) ? std::string() : "not a fault: " + text;
      });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // exit prints the help or the error and gives 0 for a help request. Every other parse error
    // becomes 2, which keeps 1 for a service that did not start.
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  Services::Fault fault;
  if (!faultText.empty()) {
    // The result can be ignored because the option's check has already accepted this text.
    Services::ParseFault(faultText, fault);
    options.testFaults = true;
  }
  // A client that goes away mid-answer must not end the service.
  std::signal(SIGPIPE, SIG_IGN);
  Services::LotteryService service;
  std::string error;
  if (!service.Start(options, &error)) {
    std::fprintf(stderr, "lottery-service: %s\n", error.c_str());
    return 1;
  }
  // Without --fault this passes a default Fault.
  service.SetFault(fault);
  std::printf("listening lottery=%d upload=%d\n", service.Port(), service.UploadPort());
  // Output to a pipe is buffered, so without the flush a program waiting for this line would not
  // see it while the service runs.
  std::fflush(stdout);
  // The handlers only set the flag; the loop below notices it within about 100 ms and Stop runs on
  // the main thread, outside any handler.
  std::signal(SIGINT, [](int) { g_stop = 1; });
  std::signal(SIGTERM, [](int) { g_stop = 1; });
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  service.Stop();
  return 0;
}
