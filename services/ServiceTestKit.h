// For tests: the stand-in service running in-process on free loopback ports, a fake network platform and
// a loop pump that drives the transport the way the game's frame loop does.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "network/httpclient/AppFace.h"
#include "network/httpclient/ServerPrefix.h"
#include "services/LotteryService.h"
#include "tests/TestKit.h"

namespace engine {
class Engine;
}

namespace Services::TestKit {

class FakeAppFace : public Network::IAppFace {
 public:
  std::string devicesInfo = R"({"app_version_number":1,"channel":"test","did":"test-device","lang":"en"})";
  int shows = 0, hides = 0;
  bool visible = false;
  std::deque<bool> retryAnswers;  // the player's choices, in order; none left = dismiss
  int retryDialogs = 0;
  bool lastCancelable = false;

  std::string GetDevicesInfo() override { return devicesInfo; }
  void ShowIndicator(bool display) override {
    (display ? shows : hides)++;
    visible = display;
  }
  void OpenRetryDialog(std::function<void(bool)> callback, bool cancelable) override {
    ++retryDialogs;
    lastCancelable = cancelable;
    bool retry = false;
    if (!retryAnswers.empty()) {
      retry = retryAnswers.front();
      retryAnswers.pop_front();
    }
    callback(retry);
  }
};

// Installs itself as the network platform while alive.
struct ScopedAppFace : FakeAppFace {
  ScopedAppFace() { Network::AppFace::Self().AssembleAppFace(this); }
  ~ScopedAppFace() override { Network::AppFace::Self().AssembleAppFace(nullptr); }
};

struct RunningService {
  LotteryService service;
  std::filesystem::path dir;       // data folder, removed at the end
  std::filesystem::path settings;  // the settings file in use
  std::string apiKey, apiSecret, desKey, uploadKey, uploadSecret, adminToken;

  Network::HttpClient::ServerPrefix LotteryRow() const;
  Network::HttpClient::ServerPrefix UploadRow() const;
  ~RunningService();
};

using test_kit::CertDir;
using test_kit::SourceDir;
// The development settings with patch (a JSON merge patch, may be empty) applied. Trusts the development CA.
// A short keep-alive lets the service stop soon after the clients go quiet.
std::unique_ptr<RunningService> StartService(const std::string& patch = "", int keepAliveSeconds = 1);
// One service for the whole test program (started on first use with patch, stopped at exit), so that
// tests do not wait for kept-alive connections to close; each call clears its faults and clock offset.
RunningService& SharedService(const std::string& patch = "");
// The engine loop the kit runs: the current one, or its own (made by StartService before any request).
engine::Engine& Loop();
// A real picture file of that type ("png", "jpg" or "bmp"), for uploads the service has to decode.
std::string PictureBytes(const std::string& type, int width = 4, int height = 4);
// Runs loop frames on the real clock until done() or seconds pass; false on time-out.
bool Pump(const std::function<bool()>& done, double seconds);
// Runs the loop for a while regardless.
void PumpFor(double seconds);

}  // namespace Services::TestKit
