// Requests per second and 99th-percentile latency of the stand-in service, driven by 50 real clients over
// loopback HTTPS. Prints "service_rps N p99_ms M".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "network/lottery/LuckyHttpClient.h"
#include "services/ServiceTestKit.h"

int main() {
  using namespace Network::Lottery;
  using Clock = std::chrono::steady_clock;
  constexpr int kPlayers = 50, kRequests = 4000;
  Services::TestKit::ScopedAppFace face;
  auto service = Services::TestKit::StartService("", 2);
  struct Player {
    std::string id;
    std::unique_ptr<LuckyHttpClient> client;
    bool busy = false;
  };
  std::vector<Player> players(kPlayers);
  int ready = 0;
  for (int i = 0; i < kPlayers; ++i) {
    auto& p = players[i];
    p.id = "bench-" + std::to_string(i);
    p.client = std::make_unique<LuckyHttpClient>(
        service->LotteryRow(), UserIdStore{[&p] { return p.id; }, [](const std::string&) {}});
    p.client->UserSync([&](const UserAssetResponse&) { ++ready; }, false, false, false);
  }
  if (!Services::TestKit::Pump([&] { return ready == kPlayers; }, 30)) {
    std::fprintf(stderr, "service_bench: players did not register\n");
    return 1;
  }
  std::vector<double> latencies;
  int sent = 0;
  const auto start = Clock::now();
  const bool finished = Services::TestKit::Pump(
      [&] {
        bool busy = false;
        for (auto& p : players) {
          if (!p.busy && sent < kRequests) {
            p.busy = true;
            const auto t0 = Clock::now();
            auto done = [&, t0] {
              latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
              p.busy = false;
            };
            if (sent++ % 2 == 0) {
              p.client->GetUserInfo([done](const UserAssetResponse&) { done(); }, false, false, false);
            } else {
              p.client->UpdateUserAsset(1001, sent,
                                        [done](int, const UpdateUserAssetValueResult*) { done(); });
            }
          }
          busy |= p.busy;
        }
        return !busy && sent >= kRequests;
      },
      120);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!finished || latencies.empty()) {
    std::fprintf(stderr, "service_bench: the run did not finish\n");
    return 1;
  }
  std::sort(latencies.begin(), latencies.end());
  const double p99 = latencies[static_cast<std::size_t>(0.99 * (latencies.size() - 1))];
  std::printf("service_rps %.0f p99_ms %.1f\n", latencies.size() / seconds, p99);
  return 0;
}
