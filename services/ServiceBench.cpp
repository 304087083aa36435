// Requests per second and 99th-percentile latency of the stand-in service: 50 client threads, each on its
// own kept-alive loopback HTTPS connection, sending signed lottery requests. Prints
// "service_rps N p99_ms M".
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "network/httpclient/HttpHelper.h"
#include "services/ServiceTestKit.h"

// Exits 0 only when no request failed, so a script can test the exit code. The lambdas below
// capture these locals by reference, which holds because main joins every thread before it reads
// or leaves them.
int main() {
  using Clock = std::chrono::steady_clock;
  using Network::HttpClient::HttpHelper;
  using Network::HttpClient::WebRequest;
  constexpr int kPlayers = 50, kPerPlayer = 100;
  auto service = Services::TestKit::StartService("", 2);
  const auto ca = (Services::TestKit::CertDir() / "ca.pem").string();
  std::atomic<int> failures{0};
  std::mutex merge;
  std::vector<double> latencies;

  // One signed request as the game's client makes it; a fresh time stamp keeps each signature unique.
  auto send = [&](httplib::SSLClient& http, const std::string& device, const std::string& path,
                  const std::string& body, long long stamp) {
    auto request = WebRequest::Create(path, body.empty() && path == "/api/v3/user" ? "GET" : "POST");
    request->SetBody(body).SetArgs2("api_key", service->apiKey).SetArgs2("device", device);
    request->SetArgs2("timestamp", std::to_string(stamp));
    const httplib::Headers headers = {
        {"Authorization", HttpHelper::Signature(*request, service->apiSecret, true)}};
    const std::string target = path + "?" + request->args2;
    // The service decrypts a body before it checks the signature, so the signature is made over
    // the plain text and encryption comes after it.
    if (request->method == "GET") return http.Get(target, headers);
    const auto cipher = HttpHelper::EncryptString(body, service->desKey);
    return http.Post(target, headers, std::string(cipher.begin(), cipher.end()), "application/json");
  };

  auto player = [&](int index) {
    httplib::SSLClient http("127.0.0.1", service->service.Port());
    http.set_ca_cert_path(ca.c_str());
    http.enable_server_certificate_verification(true);
    http.set_keep_alive(true);
    http.set_tcp_nodelay(true);
    // The service takes the did in this token as the user id, so each thread plays on an account
    // of its own.
    const std::string device = HttpHelper::UrlBase64EncodingWithDES(
        R"({"did":"bench-)" + std::to_string(index) + R"("})", service->desKey);
    // One millisecond further each request, so no two of this player's requests share a signature.
    long long stamp = HttpHelper::GetTimeStamp();
    // Sent before the timed loop: its latency is not recorded, though its time counts towards the
    // total seconds.
    if (!send(http, device, "/api/v3/user/sync", "", ++stamp)) ++failures;
    std::vector<double> mine;
    for (int i = 0; i < kPerPlayer; ++i) {
      // Odd rounds post an asset value, even rounds are plain GETs: i = 3 sends the value "3", i =
      // 4 an empty body.
      const std::string body = i % 2 ? R"({"asset_type":1001,"value":")" + std::to_string(i) + "\"}" : "";
      const auto t0 = Clock::now();
      // The stamp ends 101 ms past its first reading however fast the answers come, and must stay
      // inside the service's accepted window.
      auto answer = send(http, device, i % 2 ? "/api/v3/user/asset" : "/api/v3/user", body, ++stamp);
      if (!answer || answer->status != 200) ++failures;
      mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    // Merged once per thread, after its last request, so waiting for the lock never adds to a
    // measured latency.
    std::lock_guard lock(merge);
    latencies.insert(latencies.end(), mine.begin(), mine.end());
  };

  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < kPlayers; ++i) threads.emplace_back(player, i);
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (latencies.empty()) return 1;
  std::sort(latencies.begin(), latencies.end());
  // With 5000 latencies the index is 0.99 * 4999 = 4949.01, cut to 4949. The empty check above
  // keeps size() - 1 from wrapping round.
  const double p99 = latencies[static_cast<std::size_t>(0.99 * (latencies.size() - 1))];
  std::printf("service_rps %.0f p99_ms %.1f (%zu requests, %d failed)\n", latencies.size() / seconds, p99,
              latencies.size(), failures.load());
  return failures.load() == 0 ? 0 : 1;
}
