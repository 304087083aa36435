// The stand-in service's inside, shared by the files that serve its routes: its state, the request
// checks and the endpoints.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "services/LotteryService.h"
#include "services/ServiceSettings.h"

struct sqlite3;

namespace Services {

using json = nlohmann::json;

long long NowMs();
std::string Today(long long ms);  // "YYYY-MM-DD" in UTC
// A text of letters, digits, '-', '_' and '.', not empty and at most max long.
bool PlainField(const std::string& text, std::size_t max);
// Typed members of a request body: a member that is absent or of another type is nullopt, never an exception.
std::optional<std::string> TextField(const json& body, const char* key, std::size_t max);
std::optional<long long> IntField(const json& body, const char* key);
// A decimal id as the game writes it: digits only, no sign, space or leading zero.
std::optional<int> IdText(const std::string& text);
bool Loopback(const std::string& address);

// Refuses a request whose body may be unread: the answer goes out and the connection ends after it, so that
// the rest of the body is never taken for a request. (The library releases the answer once it is written.)
void RefuseAndClose(const httplib::Request& req, httplib::Response& res, int status, const char* why);
// Reads the body of a request, chunked or not, keeping at most `limit` bytes; false (and answered) otherwise.
bool ReadBody(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
              std::size_t limit, std::string& body);
// The same for a multipart form: its parts, at most `limit` bytes of content in all.
bool ReadForm(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
              std::size_t limit, httplib::MultipartFormDataItems& parts);

struct LotteryService::Impl {
  ServiceOptions options;
  Settings settings;
  sqlite3* db = nullptr;
  mutable std::mutex dbMutex;
  std::mutex faultMutex;
  std::vector<Fault> faults;
  std::atomic<long long> clockOffset{0};
  std::atomic<long long> requests{0};
  std::mt19937_64 rng{std::random_device{}()};
  std::unique_ptr<httplib::SSLServer> lottery, upload;
  std::thread lotteryThread, uploadThread;
  int lotteryPort = 0, uploadPort = 0;
  std::filesystem::path uploadDir;

  long long Now() const { return NowMs() + clockOffset.load(); }

  // ---- request checks (ServiceRequests.cpp) ----
  // The fault for this request, if any (and counts it down).
  std::optional<Fault> TakeFault(const std::string& path);
  // Applies a fault that replaces the answer; true when the request is done with.
  bool ApplyFault(const httplib::Request& req, httplib::Response& res, const std::optional<Fault>& f);
  // Remembers a signature; false when it was seen before (a replay). Needs dbMutex held.
  bool FirstSighting(const std::string& signature);

  struct Call {
    std::string userId;
    std::string body;  // decrypted
    std::map<std::string, std::string> args;
  };

  // Checks key, time stamp, signature and replay; decrypts the body and the device token. Needs dbMutex held.
  std::optional<Call> Authenticate(const httplib::Request& req, const std::string& body,
                                   httplib::Response& res, bool lotteryScheme);
  void Answer(httplib::Response& res, int code, const json& data = json());
  // Runs `work` under dbMutex; a store that is busy or full is answered 503 with Retry-After, any other
  // failure 500; both are logged and neither answer carries the error's text.
  bool Guarded(const char* path, httplib::Response& res, const std::function<void()>& work);
  // Each endpoint runs under dbMutex and answers (code, data).
  using Endpoint = std::pair<int, json> (Impl::*)(const Call&);
  void Serve(const char* path, Endpoint endpoint, bool needsAccount, const httplib::Request& req,
             const std::string& body, httplib::Response& res);
  void Route(const char* method, const char* path, Endpoint endpoint, bool needsAccount);
  void Admin(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);

  // ---- lottery endpoints (LotteryEndpoints.cpp) ----
  // Needs dbMutex held.
  std::optional<json> Assets(const std::string& userId);
  std::optional<json> Conditions(const Call& call);
  long long Draw(const std::vector<Prize>& prizes);
  std::pair<int, json> UserInfo(const Call& call);
  std::pair<int, json> UserSync(const Call& call);
  std::pair<int, json> Lottery(const Call& call);
  long long CreditedToday(const std::string& userId, long long activity, const std::string& day);
  std::pair<int, json> Claim(const Call& call);
  static json Body(const Call& call) { return json::parse(call.body, nullptr, false); }
  std::pair<int, json> UpdateAsset(const Call& call);
  std::pair<int, json> CustomAdd(const Call& call);
  std::pair<int, json> Consume(const Call& call);
  std::pair<int, json> Feedback(const Call& call);

  // ---- upload endpoint (UploadEndpoints.cpp) ----
  void Upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
  // A stored picture, to a caller that signs like an uploader; served only as the type it was stored as.
  void Fetch(const httplib::Request& req, httplib::Response& res);
};

}  // namespace Services
