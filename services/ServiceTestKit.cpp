/*
 * Runs the service inside the test process and gives tests the means to reach it. StartService
 * writes patched settings into a fresh temporary folder, starts the service on free ports and
 * returns an object whose row methods build the client's addresses and credentials. Pump then
 * drives the engine loop until a condition holds, so answers can arrive while a test waits.
 */
#include "services/ServiceTestKit.h"

#include <stb/stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/net/Http.h"

namespace Services::TestKit {

Network::HttpClient::ServerPrefix RunningService::LotteryRow() const {
  // The port is asked from the running service, since the options only said 0.
  const std::string address = "https://127.0.0.1:" + std::to_string(service.Port());
  return {3, address, address, apiKey, apiSecret, desKey};
}

Network::HttpClient::ServerPrefix RunningService::UploadRow() const {
  const std::string address = "https://127.0.0.1:" + std::to_string(service.UploadPort());
  return {7, address, address, uploadKey, uploadSecret, desKey};
}

RunningService::~RunningService() {
  // The service must stop before its data folder is deleted under it.
  service.Stop();
  std::error_code ec;
  // The error_code form does not throw, as a destructor must not.
  std::filesystem::remove_all(dir, ec);
}

std::unique_ptr<RunningService> StartService(const std::string& patch, int keepAliveSeconds) {
  // Makes sure an engine exists before anything below uses the network.
  Loop();
  auto running = std::make_unique<RunningService>();
  std::random_device random;
  running->dir = std::filesystem::temp_directory_path() / ("pusher-service-" + std::to_string(random()));
  std::filesystem::create_directories(running->dir);
  std::ifstream in(SourceDir() / "services" / "dev-settings.json");
  auto settings = nlohmann::json::parse(in);
  // In a merge patch a null removes a key and an object changes only the keys it names:
  // {"maxCoins":5} leaves the rest alone.
  if (!patch.empty()) settings.merge_patch(nlohmann::json::parse(patch));
  running->settings = running->dir / "settings.json";
  std::ofstream(running->settings) << settings.dump(2);
  running->apiKey = settings["lottery"]["apiKey"];
  running->apiSecret = settings["lottery"]["apiSecret"];
  running->desKey = settings["lottery"]["desKey"];
  running->uploadKey = settings["upload"]["apiKey"];
  running->uploadSecret = settings["upload"]["apiSecret"];
  running->adminToken = settings.value("adminToken", "");

  ServiceOptions options;
  options.port = 0;
  options.uploadPort = 0;
  options.dataDir = running->dir / "data";
  options.cert = CertDir() / "server.pem";
  options.key = CertDir() / "server.key";
  options.settings = running->settings;
  options.keepAliveSeconds = keepAliveSeconds;
  options.workers = 128;
  options.testFaults = true;
  std::string error;
  if (!running->service.Start(options, &error)) throw std::runtime_error("service did not start: " + error);
  engine::net::HttpService::Instance().SetCaFile((CertDir() / "ca.pem").string());
  return running;
}

std::string PictureBytes(const std::string& type, int width, int height) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 3));
  // The product is cut to a byte, so the values run 0, 37, 74 and on to 222, then 259 becomes 3;
  // the picture is varied yet the same on each run.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 37);
  std::string out;
  auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
  };
  // An unknown type matches none of the three and gives an empty string.
  if (type == "png") stbi_write_png_to_func(append, &out, width, height, 3, pixels.data(), width * 3);
  if (type == "jpg") stbi_write_jpg_to_func(append, &out, width, height, 3, pixels.data(), 90);
  if (type == "bmp") stbi_write_bmp_to_func(append, &out, width, height, 3, pixels.data());
  return out;
}

RunningService& SharedService(const std::string& patch) {
  // The static is initialised once, so the patch of a later call has no effect.
  static std::unique_ptr<RunningService> shared = StartService(patch);
  shared->service.SetFault(Fault{});
  shared->service.SetClockOffset(0);
  return *shared;
}

engine::Engine& Loop() {
  // Never destroyed: the engine's world is a static of its own that may go first at exit.
  static engine::Engine* loop = new engine::Engine();
  return engine::Engine::Current() ? *engine::Engine::Current() : *loop;
}

bool Pump(const std::function<bool()>& done, double seconds) {
  auto& loop = Loop();
  const auto start = std::chrono::steady_clock::now();
  auto last = start;
  // The condition is tested before the clock, so a condition that already holds succeeds even with
  // zero seconds.
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now - start > std::chrono::duration<double>(seconds)) return false;
    // Each tick gets the real time since the previous one, so the engine's clock keeps pace with
    // the wait.
    loop.Tick(std::chrono::duration<double>(now - last).count());
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void PumpFor(double seconds) {
  // The condition never holds, so the time-out is the normal end and its false result is dropped.
  Pump([] { return false; }, seconds);
}

}  // namespace Services::TestKit
