// Address building, signing and encodings, checked against vectors made with the openssl command line;
// and a client that goes away with the process while its request is still in flight.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/core/Engine.h"
#include "network/httpclient/BaseHttpClient.h"
#include "network/httpclient/HttpHelper.h"

namespace Network::HttpClient {
namespace {

std::string Hex(const Bytes& bytes) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) out += kHex[b >> 4], out += kHex[b & 15];
  return out;
}

TEST(WebRequestAddress, auth_arguments_follow_request_arguments) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> args;
    std::string address, signedQuery;
  };
  const std::vector<Case> cases = {
      {{}, "https://h/p/api?api_key=k&timestamp=1", "api_key=k&timestamp=1"},
      {{{"conditions", "abc"}},
       "https://h/p/api?conditions=abc&api_key=k&timestamp=1",
       "conditions=abc&api_key=k&timestamp=1"},
      // Values are percent-encoded, so a value can never smuggle in an argument of its own.
      {{{"dir", "a b&api_key=x"}},
       "https://h/p/api?dir=a%20b%26api_key%3Dx&api_key=k&timestamp=1",
       "dir=a%20b%26api_key%3Dx&api_key=k&timestamp=1"},
  };
  for (const auto& c : cases) {
    auto request = WebRequest::Create("/api", "GET");
    for (const auto& [k, v] : c.args) request->SetArgs(k, v);
    request->SetArgs2("api_key", "k").SetArgs2("timestamp", "1").SendTo("https://h/p");
    EXPECT_EQ(BaseHttpClient::BuildAddress(*request), c.address);
    EXPECT_EQ(HttpHelper::SignatureText(*request, true), "GET\n/api\n" + c.signedQuery + "\n");
  }
  auto bare = WebRequest::Create("/api", "GET");
  bare->SendTo("https://h");
  EXPECT_EQ(BaseHttpClient::BuildAddress(*bare), "https://h/api");
}

TEST(HttpHelperSignature, matches_openssl_hmac_and_skips_body_on_get) {
  auto get = WebRequest::Create("/api/v3/user", "GET");
  get->SetArgs2("api_key", "k").SetArgs2("timestamp", "1766400000000").SetBody("{\"ignored\":1}");
  // printf 'GET\n/api/v3/user\napi_key=k&timestamp=1766400000000\n' | openssl dgst -sha256 -hmac secret-1
  EXPECT_EQ(HttpHelper::Signature(*get, "secret-1", true), "iJ_og8qOFRVNIZ4bxcXr9aIJtKiKETOFqQzA6hj7CRQ");

  auto post = WebRequest::Create("/api/v3/consume", "POST");
  post->SetArgs("x", "a b").SetArgs2("api_key", "k").SetBody("{\"a\":1}");
  EXPECT_EQ(HttpHelper::Signature(*post, "secret-1", true), "zJ54SxDsGz-FZhDHGI0bL_ZC-wI-3a1nrFatO1UgOcY");
  EXPECT_NE(HttpHelper::Signature(*post, "secret-1", false), HttpHelper::Signature(*post, "secret-1", true));
  EXPECT_EQ(HttpHelper::SignatureText(*post, false), "POST\n/api/v3/consume\nx=a%20b&api_key=k\n");
}

TEST(HttpHelperCipher, des_ecb_pkcs7_and_base64url_match_openssl) {
  // openssl enc -des-ecb -K $(printf Lp7dQ2xK | xxd -p) -provider legacy -provider default
  EXPECT_EQ(
      Hex(HttpHelper::EncryptString(R"({"code":10000,"timestamp":1766400000000})", "Lp7dQ2xK")),
      "eca5b38b5d0e68619506e325218f3096d248bc8b6a6d4adc61dc80419cf5d88899187c80cad21154bf15abe5c6c4bcef");
  // A whole block gains a whole block of padding.
  EXPECT_EQ(Hex(HttpHelper::EncryptString("12345678", "Lp7dQ2xK")), "89fcfce18cbf73b8bf15abe5c6c4bcef");
  // Only the first 8 bytes of the key count.
  EXPECT_EQ(HttpHelper::UrlBase64EncodingWithDES("hello", "Lp7dQ2xK-and-more"), "UahS0mKOcDc");
  EXPECT_EQ(HttpHelper::UrlBase64Encoding({0xFB, 0xFF}), "-_8");
  const Bytes cipher = HttpHelper::EncryptString("héllo wörld", "Lp7dQ2xK");
  EXPECT_EQ(HttpHelper::DecryptString(cipher, "Lp7dQ2xK"), "héllo wörld");
  // Garbage and a wrong key give nothing rather than a crash.
  EXPECT_EQ(HttpHelper::DecryptString({1, 2, 3}, "Lp7dQ2xK"), "");
  EXPECT_TRUE(HttpHelper::DecryptBytes(cipher, "otherkey").empty() ||
              HttpHelper::DecryptString(cipher, "otherkey") != "héllo wörld");
}

TEST(HttpHelperTime, time_stamp_is_universal_milliseconds_of_the_game_clock) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const long long stamp = HttpHelper::GetTimeStamp();
  EXPECT_NEAR(static_cast<double>(stamp), static_cast<double>(before), 2000.0);
  HttpHelper::SetTimeSource([] { return 1766400000000LL; });
  EXPECT_EQ(BaseHttpClient::TimeStamp(), 1766400000000LL);
  HttpHelper::SetTimeSource({});
}

// Sends what it is given as it is; the process-wide instance lives until static teardown, as the game's do.
class BareClient : public BaseHttpClient {
 public:
  static BareClient& Instance() {
    static BareClient client;
    return client;
  }
  void Init() override {}
  void PrepareWebRequest(const WebRequestPtr& request) override { SendWebRequest(request); }
  void HandleResp(int code, WebRequest&) override { last = code; }
  int last = -1;

 private:
  BareClient() { Init(); }
};

// A loopback port that takes connections (the kernel completes them) and never answers.
int SilentPort(int& fd) {
  fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) return -1;
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// The client is made before its first request, so its teardown at exit comes after that of everything
// the first request brings into being; it must still abort the request cleanly. Run in a fresh process
// (the death test re-runs the binary) so no earlier test has made those first.
void ExitWithRequestInFlight() {
  int fd = -1;
  const int port = SilentPort(fd);
  if (port <= 0) std::_Exit(3);
  BareClient& client = BareClient::Instance();
  {
    engine::Engine loop;
    for (float timeout : {0.0f, 30.0f}) {
      auto request = WebRequest::Create("/never", "GET");
      request->SendTo("https://127.0.0.1:" + std::to_string(port)).SetTimeout(timeout);
      client.PrepareWebRequest(request);
    }
    for (int i = 0; i < 20; ++i) {
      loop.Tick(1.0 / 60.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (BaseHttpClient::InFlight() != 2 || client.last != -1) std::_Exit(4);
  }
  std::exit(0);  // static teardown with both requests still open
}

TEST(BaseHttpClientDeathTest, a_client_torn_down_at_exit_with_requests_in_flight_exits_cleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithRequestInFlight(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Network::HttpClient
