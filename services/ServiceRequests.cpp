// Request checks of the stand-in service: body limits, typed fields, faults for tests, authentication and
// the envelope of the answers.
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "engine/core/Log.h"
#include "services/LotteryServiceImpl.h"
#include "services/ServiceCrypto.h"
#include "services/ServiceStore.h"

namespace Services {

namespace {

// Counts the bytes as they arrive, before decryption.
constexpr std::size_t kLotteryBodyLimit = 64 * 1024;
// What a refused request may still send before its connection is cut.
constexpr std::size_t kDrainLimit = 1024 * 1024;

}  // namespace

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The day is taken in UTC: 86400000 gives "1970-01-02". gmtime_r fills a local tm, so threads do
// not share a buffer.
std::string Today(long long ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

// Length is counted in bytes, and empty text is refused.
bool PlainField(const std::string& text, std::size_t max) {
  if (text.empty() || text.size() > max) return false;
  for (unsigned char c : text)
    if (!isalnum(c) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

// A missing key, a wrong type or too long a text all give nullopt instead of a json exception. An
// empty string is accepted.
std::optional<std::string> TextField(const json& body, const char* key, std::size_t max) {
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  if (text.size() > max) return std::nullopt;
  return text;
}

std::optional<long long> IntField(const json& body, const char* key) {
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find(key);
  // Only whole JSON numbers pass: 5 does, 5.0 and "5" do not.
  if (it == body.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<long long>();
}

std::optional<int> IdText(const std::string& text) {
  // Nine digits reach at most 999999999, which fits an int, so the sum below cannot overflow.
  // Refusing a leading zero rules out 0 and leaves each id a single spelling.
  if (text.empty() || text.size() > 9 || text[0] == '0') return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool Loopback(const std::string& address) {
  return address == "::1" || address.starts_with("127.") || address == "localhost";
}

// Sends a short text answer and then ends the connection. It uses a content provider because the
// second callback runs once the answer is done with, which is where the socket can be shut.
// Callers must leave res alone afterwards.
void RefuseAndClose(const httplib::Request& req, httplib::Response& res, int status, const char* why) {
  res.status = status;
  res.set_header("Connection", "close");
  const int fd = req.ssl ? SSL_get_fd(req.ssl) : -1;
  // Copied, because the callbacks run after this function has returned.
  const std::string text = why;
  res.set_content_provider(
      text.size(), "text/plain",
      [text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(text.data() + offset, length);
      },
      [fd](bool) {
        if (fd < 0) return;
        // A close with the body still arriving resets the connection, and the reset can take the answer
        // with it before the client reads it: end our side, then drain a little of the rest for a moment.
        ::shutdown(fd, SHUT_WR);
        // The 300 ms apply to each recv, while kDrainLimit bounds the total. A timeout, an error
        // or the peer's close ends the loop alike.
        timeval wait{0, 300 * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char scrap[16 * 1024];
        for (std::size_t drained = 0; drained < kDrainLimit;) {
          const ssize_t n = ::recv(fd, scrap, sizeof scrap, 0);
          if (n <= 0) break;
          drained += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_RD);
      });
}

// Appends the request body to body. On false the refusal is already in res and the caller should
// just return.
bool ReadBody(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
              std::size_t limit, std::string& body) {
  bool over = false;
  const bool read = reader([&](const char* data, std::size_t n) {
    // Tested before appending, so body never grows past limit; exactly limit bytes are still
    // accepted. The assignment marks the cause and its negation stops the reader.
    if (body.size() + n > limit) return !(over = true);
    body.append(data, n);
    return true;
  });
  // Stopping the reader makes it report failure too, so over decides between 413 and 400.
  if (over || !read) {
    RefuseAndClose(req, res, over ? 413 : 400, over ? "body too large" : "body cut short");
    return false;
  }
  return true;
}

bool ReadForm(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
              std::size_t limit, httplib::MultipartFormDataItems& parts) {
  if (!req.is_multipart_form_data()) {
    RefuseAndClose(req, res, 400, "a multipart form is expected");
    return false;
  }
  bool over = false;
  std::size_t total = 0;
  const bool read = reader(
      [&](const httplib::MultipartFormData& part) {
        // A ninth part is refused as too large, whatever its size.
        if (parts.size() >= 8) return !(over = true);
        parts.push_back(part);
        return true;
      },
      [&](const char* data, std::size_t n) {
        // The limit covers the contents of all parts together. The empty check keeps back() from
        // being called with no part begun.
        if ((total += n) > limit || parts.empty()) return !(over = true);
        parts.back().content.append(data, n);
        return true;
      });
  if (over || !read) {
    RefuseAndClose(req, res, over ? 413 : 400, over ? "body too large" : "malformed form");
    return false;
  }
  return true;
}

// Reads kind[:arg][@path][#count], cutting from the right so that each piece is gone before the
// next mark is sought. "status:503@/api/v3/user#2" yields count 2, that path and status 503. The
// caller's fault is written only when the whole text is accepted.
bool ParseFault(const std::string& text, Fault& fault) {
  Fault f;
  std::string kind = text;
  if (auto hash = kind.find('#'); hash != std::string::npos) {
    try {
      f.count = std::stoi(kind.substr(hash + 1));
    } catch (...) {
      return false;
    }
    kind.resize(hash);
  }
  if (auto at = kind.find('@'); at != std::string::npos) {
    f.path = kind.substr(at + 1);
    kind.resize(at);
  }
  std::string arg;
  if (auto colon = kind.find(':'); colon != std::string::npos) {
    arg = kind.substr(colon + 1);
    kind.resize(colon);
  }
  // stoi throws on a missing or non-numeric argument, so "delay" alone is refused here.
  try {
    if (kind == "none") {
      f.mode = Fault::Mode::None;
    } else if (kind == "delay") {
      f.mode = Fault::Mode::Delay;
      f.delayMs = std::stoi(arg);
    } else if (kind == "status") {
      f.mode = Fault::Mode::Status;
      f.status = std::stoi(arg);
      if (f.status < 100 || f.status > 599) return false;
    } else if (kind == "drop") {
      f.mode = Fault::Mode::Drop;
    } else if (kind == "badcipher") {
      f.mode = Fault::Mode::BadCipher;
    } else if (kind == "unknowncode") {
      // Leaves code at the default that Fault gives it.
      f.mode = Fault::Mode::Code;
    } else if (kind == "code") {
      f.mode = Fault::Mode::Code;
      f.code = std::stoi(arg);
    } else {
      return false;
    }
  } catch (...) {
    return false;
  }
  fault = f;
  return true;
}

// The fault for this request, if any (and counts it down).
std::optional<Fault> LotteryService::Impl::TakeFault(const std::string& path) {
  std::lock_guard lock(faultMutex);
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    // An empty path matches every route. A None entry never matches, which is how "none" switches
    // faults off.
    if (it->mode == Fault::Mode::None || (!it->path.empty() && it->path != path)) continue;
    // Copied first, since erase would leave the iterator invalid.
    Fault f = *it;
    // A count of 2 goes to 1, then 0, and the entry is removed on its second use. A count of 0 or
    // less stays until the list is replaced.
    if (it->count > 0 && --it->count == 0) faults.erase(it);
    return f;
  }
  return std::nullopt;
}

// Applies a fault that replaces the answer; true when the request is done with.
bool LotteryService::Impl::ApplyFault(const httplib::Request& req, httplib::Response& res,
                                      const std::optional<Fault>& f) {
  if (!f) return false;
  switch (f->mode) {
    case Fault::Mode::Delay:
      // Serve calls this before it takes dbMutex, so a delayed request does not hold up the
      // others. Returning false lets it carry on normally.
      std::this_thread::sleep_for(std::chrono::milliseconds(f->delayMs));
      return false;
    case Fault::Mode::Status:
      res.status = f->status;
      // A 304 answer carries no body.
      if (f->status != 304) res.set_content("fault", "text/plain");
      return true;
    case Fault::Mode::Drop:
      // Closing both directions under the TLS layer leaves the client without an answer; the
      // status set next does not reach it.
      if (req.ssl) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
      res.status = 500;
      return true;
    case Fault::Mode::BadCipher:
      // 13 bytes make 26 hex digits, which is not a multiple of 8, so DES decryption always fails
      // on it.
      res.set_content(RandomHex(13), "application/octet-stream");
      return true;
    // Code faults are left to Serve, which swaps the answer after the endpoint has run.
    default:
      return false;
  }
}

// Remembers a signature; false when it was seen before (a replay). Needs dbMutex held.
bool LotteryService::Impl::FirstSighting(const std::string& signature) {
  const long long now = Now();
  Statement insert(db, "INSERT OR IGNORE INTO seen_signatures (signature, seen_ms) VALUES (?, ?)");
  insert.Bind(1, signature).Bind(2, now).Step();
  // An ignored insert changes no row, which is how a repeated signature shows.
  if (sqlite3_changes(db) != 1) return false;
  if (requests % 1000 == 0) {
    Statement prune(db, "DELETE FROM seen_signatures WHERE seen_ms < ?");
    // A stamp may lie windowMs ahead when first seen and stays acceptable until windowMs after its
    // own time, so a signature must be kept for twice the window.
    prune.Bind(1, now - 2 * settings.windowMs).Step();
  }
  return true;
}

// Checks key, time stamp, signature and replay; decrypts the body and the device token. Needs dbMutex held.
auto LotteryService::Impl::Authenticate(const httplib::Request& req, const std::string& body,
                                        httplib::Response& res, bool lotteryScheme) -> std::optional<Call> {
  // Fills in the refusal and yields the empty result, so each check can return it directly.
  auto refuse = [&](int status, const std::string& why) {
    res.status = status;
    res.set_content(why, "text/plain");
    return std::nullopt;
  };
  const std::size_t q = req.target.find('?');
  const std::string rawPath = req.target.substr(0, q);
  // Kept undecoded, because the signature covers the query exactly as sent.
  const std::string rawQuery = q == std::string::npos ? "" : req.target.substr(q + 1);
  auto args = ParseQuery(rawQuery);
  if (!args) return refuse(400, "malformed query");
  const std::string& key = lotteryScheme ? settings.lotteryKey : settings.uploadKey;
  if (!args->count("api_key") || !SameText((*args)["api_key"], key)) return refuse(401, "unknown api_key");
  long long stamp = 0;
  try {
    std::size_t used = 0;
    // A missing stamp becomes empty text, on which stoll throws. Comparing used with the length
    // refuses trailing characters, as in "123x".
    stamp = std::stoll(args->count("timestamp") ? (*args)["timestamp"] : "", &used);
    if (used != (*args)["timestamp"].size()) throw std::invalid_argument("timestamp");
  } catch (...) {
    return refuse(401, "bad timestamp");
  }
  // Both bounds are in range for any stamp: the distance itself could overflow.
  const long long now = Now();
  if (stamp < now - settings.windowMs || stamp > now + settings.windowMs)
    return refuse(401, "stale timestamp");

  Call call;
  // Decryption has to come before the signature check, which covers the plain text.
  if (lotteryScheme && !body.empty()) {
    auto plain = Des(settings.desKey, body, false);
    if (!plain) return refuse(400, "body does not decrypt");
    call.body = *plain;
  }
  // Method, path and query each end in a newline, and a lottery POST adds its plain body. The
  // client must build the same bytes.
  std::string text = req.method + "\n" + rawPath + "\n" + rawQuery + "\n";
  if (lotteryScheme && req.method == "POST") text += call.body;
  const std::string signature = Sign(lotteryScheme ? settings.lotterySecret : settings.uploadSecret, text);
  const std::string given = req.get_header_value(lotteryScheme ? "Authorization" : "X-Auth-Token");
  if (!SameText(signature, given)) return refuse(401, "bad signature");
  // Recorded only once the signature matches, so requests with a bad one add no rows. A request
  // refused further down has still used up its signature.
  if (!FirstSighting(signature)) return refuse(409, "replayed request");

  if (lotteryScheme) {
    auto token = FromBase64Url(args->count("device") ? (*args)["device"] : "");
    auto clear = token ? Des(settings.desKey, *token, false) : std::nullopt;
    // With false as its last argument, parse returns a discarded value instead of throwing. A
    // failure at any step thus ends in the object check below.
    json device = clear ? json::parse(*clear, nullptr, false) : json();
    if (!device.is_object() || !device.contains("did") || !device["did"].is_string())
      return refuse(400, "bad device");
    call.userId = device["did"].get<std::string>();
    if (call.userId.empty() || call.userId.size() > 200) return refuse(400, "bad device id");
  }
  // Moved last, as the device lookup above still needs the arguments.
  call.args = std::move(*args);
  return call;
}

// Wraps code, time and data in one JSON object and encrypts it. Null data leaves the "data" key
// out altogether.
void LotteryService::Impl::Answer(httplib::Response& res, int code, const json& data) {
  json envelope = {{"code", code}, {"timestamp", Now()}};
  if (!data.is_null()) envelope["data"] = data;
  auto cipher = Des(settings.desKey, envelope.dump(), true);
  res.set_content(cipher.value_or(""), "application/octet-stream");
}

// Runs work under dbMutex and turns exceptions into HTTP errors. True means only that nothing was
// thrown: work may have put a refusal in res. The lock lives inside the try block, so it is
// released before a handler logs.
bool LotteryService::Impl::Guarded(const char* path, httplib::Response& res,
                                   const std::function<void()>& work) {
  try {
    std::lock_guard lock(dbMutex);
    work();
    return true;
  } catch (const StoreError& e) {
    engine::LogError(std::string("service: ") + path + ": " + e.what());
    // Starts from a fresh response, so nothing half written by work goes out with the error.
    res = httplib::Response();
    res.status = e.Unavailable() ? 503 : 500;
    if (e.Unavailable()) res.set_header("Retry-After", "1");
    res.set_content(e.Unavailable() ? "the service is busy, try again" : "internal error", "text/plain");
  } catch (const json::exception& e) {
    engine::LogError(std::string("service: ") + path + ": malformed body: " + e.what());
    res = httplib::Response();
    res.status = 400;
    res.set_content("malformed body", "text/plain");
  } catch (const std::exception& e) {
    engine::LogError(std::string("service: ") + path + ": " + e.what());
    res = httplib::Response();
    res.status = 500;
    res.set_content("internal error", "text/plain");
  }
  return false;
}

// Takes a request through fault, authentication, account check, endpoint and answer, in that
// order. Only the middle three run under dbMutex.
void LotteryService::Impl::Serve(const char* path, Endpoint endpoint, bool needsAccount,
                                 const httplib::Request& req, const std::string& body,
                                 httplib::Response& res) {
  ++requests;
  // Matches on the route's registered path, not on the target the client sent.
  const auto f = TakeFault(path);
  if (ApplyFault(req, res, f)) return;
  // Stays empty when authentication refuses or something throws; res then already holds the answer
  // and must not be overwritten.
  std::optional<std::pair<int, json>> result;
  Guarded(path, res, [&] {
    auto call = Authenticate(req, body, res, true);
    if (!call) return;
    if (needsAccount && !Assets(call->userId)) {
      result = {10006, json()};
    } else {
      result = (this->*endpoint)(*call);
    }
  });
  if (!result) return;
  // The endpoint has run by now, so this fault changes what the client is told, not what was done.
  if (f && f->mode == Fault::Mode::Code) result = {f->code, json()};
  Answer(res, result->first, result->second);
}

// The handlers keep the path pointer, not a copy, so the text must outlive the server. Any method
// other than "GET" is registered as POST.
void LotteryService::Impl::Route(const char* method, const char* path, Endpoint endpoint, bool needsAccount) {
  if (std::string(method) == "GET") {
    lottery->Get(path, [=, this](const httplib::Request& req, httplib::Response& res) {
      Serve(path, endpoint, needsAccount, req, std::string(), res);
    });
  } else {
    lottery->Post(path, [=, this](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
      std::string body;
      // A body refused here never reaches Serve, so it is not counted in requests and uses up no
      // fault.
      if (ReadBody(req, res, reader, kLotteryBodyLimit, body))
        Serve(path, endpoint, needsAccount, req, body, res);
    });
  }
}

void LotteryService::Impl::Admin(const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
  std::string body;
  if (!ReadBody(req, res, reader, 256, body)) return;
  // With no token configured the endpoint stays shut; otherwise a request without the header would
  // compare equal to the empty setting.
  if (!Loopback(req.remote_addr) || settings.adminToken.empty() ||
      !SameText(req.get_header_value("X-Admin-Token"), settings.adminToken)) {
    res.status = 403;
    return;
  }
  Fault f;
  if (!ParseFault(body, f)) {
    res.status = 400;
    res.set_content("bad fault", "text/plain");
    return;
  }
  std::lock_guard lock(faultMutex);
  // Replaces the whole list, so a new fault ends the earlier ones and "none" clears them.
  faults = {f};
  res.set_content("ok", "text/plain");
}

}  // namespace Services
