// The real ten-second time-out against an answer that comes after twelve seconds, on the real clock.
#include <gtest/gtest.h>

#include "network/lottery/LotteryHttpClient.h"
#include "services/ServiceTestKit.h"

namespace Network::Lottery {
namespace {

using namespace Services::TestKit;

class Probe : public LotteryHttpClient {
 public:
  explicit Probe(HttpClient::ServerPrefix cfg) : LotteryHttpClient(std::move(cfg), {}) {}
  WebRequestPtr Send() {
    auto request = WebRequest::Create("/api/v3/user", "GET");
    PrepareWebRequest(request);  // the client's own 10 s time-out
    return request;
  }
  void HandleResp(int code, WebRequest&) override { codes.push_back(code); }
  std::vector<int> codes;
};

TEST(LotterySlow, ten_second_time_out_reports_once_and_ignores_the_answer_at_twelve) {
  ScopedAppFace face;
  auto& service = SharedService();
  Services::Fault late;
  late.mode = Services::Fault::Mode::Delay;
  late.delayMs = 12000;
  late.count = 1;
  service.service.SetFault(late);
  Probe probe(service.LotteryRow());
  auto request = probe.Send();
  ASSERT_TRUE(Pump([&] { return !probe.codes.empty(); }, 15));
  EXPECT_EQ(probe.codes, std::vector<int>{1});
  EXPECT_GE(request->costTime, 9900);
  EXPECT_LT(request->costTime, 11500);
  PumpFor(2.5);  // the answer comes at 12 s and must change nothing
  EXPECT_EQ(probe.codes, std::vector<int>{1});
}

}  // namespace
}  // namespace Network::Lottery
