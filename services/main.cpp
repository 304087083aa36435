// lottery-service: the stand-in lottery service and image upload service on loopback HTTPS.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "services/LotteryService.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void Usage() {
  std::printf(
      "usage: lottery-service --cert FILE --key FILE [options]\n"
      "  --port N          lottery service port (default 18443; 0 = any free port)\n"
      "  --upload-port N   image upload port (default 18444; 0 = any free port; -1 = off)\n"
      "  --bind ADDR       address to listen on (default 127.0.0.1)\n"
      "  --data-dir DIR    database and uploaded files (default: service-data beside the bin folder)\n"
      "  --cert FILE       server certificate (PEM)\n"
      "  --key FILE        server private key (PEM)\n"
      "  --settings FILE   credentials, prize tables and limits (default: the development settings)\n"
      "  --fault FAULT     inject a fault: delay:MS, status:CODE, drop, badcipher, code:N, unknowncode,\n"
      "                    optionally @PATH and #COUNT (e.g. status:404@/api/v3/user#1)\n"
      "  --help            this text\n"
      "Prints \"listening lottery=PORT upload=PORT\" once both ports accept connections.\n");
}

}  // namespace

int main(int argc, char** argv) {
  Services::ServiceOptions options;
  options.settings = PUSHER_SERVICE_SETTINGS;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) options.dataDir = exe.parent_path().parent_path() / "service-data";
  // A client that goes away mid-answer must not end the service.
  std::signal(SIGPIPE, SIG_IGN);
  Services::Fault fault;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "lottery-service: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    try {
      if (arg == "--help" || arg == "-h") {
        Usage();
        return 0;
      } else if (arg == "--port") {
        options.port = std::stoi(value());
      } else if (arg == "--upload-port") {
        options.uploadPort = std::stoi(value());
      } else if (arg == "--bind") {
        options.bind = value();
      } else if (arg == "--data-dir") {
        options.dataDir = value();
      } else if (arg == "--cert") {
        options.cert = value();
      } else if (arg == "--key") {
        options.key = value();
      } else if (arg == "--settings") {
        options.settings = value();
      } else if (arg == "--fault") {
        if (!Services::ParseFault(value(), fault)) {
          std::fprintf(stderr, "lottery-service: bad --fault\n");
          return 2;
        }
      } else {
        std::fprintf(stderr, "lottery-service: unknown option %s\n", arg.c_str());
        Usage();
        return 2;
      }
    } catch (const std::exception&) {
      std::fprintf(stderr, "lottery-service: bad value for %s\n", arg.c_str());
      return 2;
    }
  }
  if (options.cert.empty() || options.key.empty()) {
    std::fprintf(stderr, "lottery-service: --cert and --key are required\n");
    return 2;
  }
  Services::LotteryService service;
  std::string error;
  if (!service.Start(options, &error)) {
    std::fprintf(stderr, "lottery-service: %s\n", error.c_str());
    return 1;
  }
  service.SetFault(fault);
  std::printf("listening lottery=%d upload=%d\n", service.Port(), service.UploadPort());
  std::fflush(stdout);
  std::signal(SIGINT, [](int) { g_stop = 1; });
  std::signal(SIGTERM, [](int) { g_stop = 1; });
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  service.Stop();
  return 0;
}
