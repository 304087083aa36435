// The stand-in service.
//
// Sections: crypto (its own OpenSSL code, so the client's is checked against a second implementation),
// SQLite helpers, settings, request authentication, lottery endpoints, upload endpoint, start and stop.
#include "services/LotteryService.h"

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <sqlite3.h>
#include <stb/stb_image.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <regex>
#include <thread>
#include <vector>

#include "engine/core/Log.h"

namespace Services {

using json = nlohmann::json;
using Bytes = std::string;  // byte strings

// ---- crypto ----

namespace {

void LoadProviders() {
  static const bool loaded = [] {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    return true;
  }();
  (void)loaded;
}

std::optional<Bytes> Des(const std::string& desKey, const Bytes& in, bool encrypt) {
  LoadProviders();
  if (desKey.size() < 8) return std::nullopt;
  // Fetched once: a fetch per call takes the providers' locks on every request.
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::optional<Bytes> result;
  if (ctx && cipher &&
      EVP_CipherInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(desKey.data()), nullptr,
                        encrypt ? 1 : 0) == 1) {
    Bytes out(in.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    if (EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                         reinterpret_cast<const unsigned char*>(in.data()),
                         static_cast<int>(in.size())) == 1 &&
        EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) == 1) {
      out.resize(static_cast<std::size_t>(n1 + n2));
      result = out;
    }
  }
  EVP_CIPHER_CTX_free(ctx);
  return result;
}

std::string Base64Url(const Bytes& in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

std::optional<Bytes> FromBase64Url(std::string text) {
  for (char c : text)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return std::nullopt;
  if (text.size() % 4 == 1) return std::nullopt;
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  std::size_t pad = 0;
  while (text.size() % 4) text.push_back('='), ++pad;
  Bytes out(text.size() / 4 * 3, '\0');
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n) - pad);  // EVP_DecodeBlock counts the padding
  return out;
}

std::string Sign(const std::string& secret, const std::string& text) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &len);
  return Base64Url(Bytes(reinterpret_cast<char*>(mac), len));
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  RAND_bytes(buf.data(), static_cast<int>(buf.size()));
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : buf) out += kHex[b >> 4], out += kHex[b & 15];
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> PercentDecode(const std::string& in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (i + 2 >= in.size()) return std::nullopt;
    const int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<std::map<std::string, std::string>> ParseQuery(const std::string& query) {
  std::map<std::string, std::string> args;
  std::size_t start = 0;
  while (start < query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string part = query.substr(start, end - start);
    const std::size_t eq = part.find('=');
    if (eq == std::string::npos) return std::nullopt;
    auto key = PercentDecode(part.substr(0, eq));
    auto value = PercentDecode(part.substr(eq + 1));
    if (!key || !value || args.count(*key)) return std::nullopt;
    args[*key] = *value;
    start = end + 1;
  }
  return args;
}

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Cash is kept in hundredths so that sums are exact.
std::optional<long long> ParseCents(const std::string& text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  long long whole = 0, frac = 0;
  std::size_t i = 0, digits = 0, fracDigits = 0;
  for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits)
    whole = whole * 10 + (text[i] - '0');
  if (digits == 0) return std::nullopt;
  if (i < text.size()) {
    if (text[i] != '.') return std::nullopt;
    for (++i; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); ++i, ++fracDigits)
      frac = frac * 10 + (text[i] - '0');
    if (i != text.size() || fracDigits == 0 || fracDigits > 2) return std::nullopt;
    if (fracDigits == 1) frac *= 10;
  }
  return whole * 100 + frac;
}

std::string CentsText(long long cents) {
  char text[40];
  std::snprintf(text, sizeof text, "%lld.%02lld", cents / 100, cents % 100);
  return text;
}

// ---- SQLite ----

// A failed statement; the code tells a store that is busy or full (try again later) from a fault of ours.
struct StoreError : std::runtime_error {
  StoreError(int rc, const std::string& what) : std::runtime_error("sql: " + what), code(rc) {}
  bool Unavailable() const {
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_FULL ||
           primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY;
  }
  int code;
};

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); rc != SQLITE_OK)
      throw StoreError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement& Bind(int i, long long v) { return Check(sqlite3_bind_int64(stmt_, i, v)); }
  Statement& Bind(int i, const std::string& v) {
    return Check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
  }
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StoreError(sqlite3_extended_errcode(sqlite3_db_handle(stmt_)),
                     sqlite3_errmsg(sqlite3_db_handle(stmt_)));
  }
  long long Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) const {
    const auto* t = sqlite3_column_text(stmt_, col);
    return t ? reinterpret_cast<const char*>(t) : "";
  }
  bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

 private:
  Statement& Check(int rc) {
    if (rc != SQLITE_OK) throw StoreError(rc, "bind failed");
    return *this;
  }
  sqlite3_stmt* stmt_ = nullptr;
};

void Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "?";
    sqlite3_free(message);
    throw StoreError(sqlite3_extended_errcode(db), text);
  }
}

// One transaction: committed when Commit is called, rolled back otherwise.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) { Exec(db_, "BEGIN IMMEDIATE"); }
  ~Transaction() {
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    Exec(db_, "COMMIT");
    done_ = true;
  }

 private:
  sqlite3* db_;
  bool done_ = false;
};

const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS accounts (
  user_id TEXT PRIMARY KEY,
  cash_cents INTEGER NOT NULL DEFAULT 0 CHECK (cash_cents >= 0),
  coins INTEGER NOT NULL DEFAULT 0 CHECK (coins >= 0),
  created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS plays (
  play_id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  activity_id INTEGER NOT NULL DEFAULT 0,
  amount_cents INTEGER NOT NULL CHECK (amount_cents >= 0),
  created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS claims (
  play_id INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL,
  amount_cents INTEGER NOT NULL,
  claimed_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS consume_orders (
  order_id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  price_cents INTEGER NOT NULL,
  price_type INTEGER NOT NULL,
  goods_id TEXT NOT NULL, goods_type INTEGER NOT NULL, goods_name TEXT NOT NULL,
  description TEXT NOT NULL, extra TEXT NOT NULL,
  created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS activity_credits (
  user_id TEXT NOT NULL, activity_id INTEGER NOT NULL, day TEXT NOT NULL,
  amount_cents INTEGER NOT NULL,
  PRIMARY KEY (user_id, activity_id, day));
CREATE TABLE IF NOT EXISTS feedback (
  id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL, email TEXT NOT NULL,
  content TEXT NOT NULL, image TEXT NOT NULL, created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS uploads (
  name TEXT PRIMARY KEY, size INTEGER NOT NULL, kind TEXT NOT NULL,
  dir TEXT NOT NULL, sp TEXT NOT NULL, bucket TEXT NOT NULL, created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS seen_signatures (
  signature TEXT PRIMARY KEY, seen_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS draws (
  user_id TEXT NOT NULL, created_ms INTEGER NOT NULL, count INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS draws_by_user ON draws (user_id, created_ms);
CREATE INDEX IF NOT EXISTS plays_by_user ON plays (user_id, kind, created_ms);
)";

// ---- settings ----

struct Prize {
  long long cents = 0;
  int weight = 0;
};

struct Settings {
  std::string lotteryKey, lotterySecret, desKey;
  std::string uploadKey, uploadSecret;
  long long windowMs = 300000;
  std::size_t maxIds = 100;         // cash draws in one lottery start: the most the game's batch holds
  long long drawsPerMinute = 200;   // cash draws an account may start in any minute
  long long creditsPerMinute = 30;  // activity credits an account may ask for in any minute
  long long maxCoins = 1000000000;  // the largest coin balance an account may mirror
  std::map<int, std::vector<Prize>> cashLotteries;
  std::map<int, long long> dailyCaps;  // activity id -> cents a day
  std::string adminToken;
};

std::optional<Settings> LoadSettings(const std::filesystem::path& file, std::string& error) {
  std::ifstream in(file);
  if (!in) {
    error = "cannot read the settings file " + file.string();
    return std::nullopt;
  }
  json j = json::parse(in, nullptr, false);
  if (!j.is_object()) {
    error = "the settings file is not a JSON object";
    return std::nullopt;
  }
  try {
    Settings s;
    s.lotteryKey = j.at("lottery").at("apiKey").get<std::string>();
    s.lotterySecret = j.at("lottery").at("apiSecret").get<std::string>();
    s.desKey = j.at("lottery").at("desKey").get<std::string>();
    s.uploadKey = j.at("upload").at("apiKey").get<std::string>();
    s.uploadSecret = j.at("upload").at("apiSecret").get<std::string>();
    s.windowMs = j.value("timestampWindowSeconds", 300) * 1000LL;
    s.maxIds = j.value("maxIdsPerLottery", s.maxIds);
    s.drawsPerMinute = j.value("cashDrawsPerMinute", s.drawsPerMinute);
    s.creditsPerMinute = j.value("creditsPerMinute", s.creditsPerMinute);
    s.maxCoins = j.value("maxCoins", s.maxCoins);
    if (s.windowMs <= 0 || s.windowMs > 86400000LL || s.maxIds == 0 || s.drawsPerMinute <= 0 ||
        s.creditsPerMinute <= 0 || s.maxCoins <= 0)
      throw std::runtime_error("limits out of range");
    s.adminToken = j.value("adminToken", "");
    for (const auto& [id, table] : j.at("cashLotteries").items()) {
      auto& prizes = s.cashLotteries[std::stoi(id)];
      for (const auto& p : table) {
        auto cents = ParseCents(p.at("amount").get<std::string>());
        const int weight = p.at("weight").get<int>();
        if (!cents || weight <= 0) throw std::runtime_error("bad prize in cash lottery " + id);
        prizes.push_back({*cents, weight});
      }
      if (prizes.empty()) throw std::runtime_error("empty cash lottery " + id);
    }
    for (const auto& [id, activity] : j.at("activities").items()) {
      auto cap = ParseCents(activity.at("dailyCap").get<std::string>());
      if (!cap) throw std::runtime_error("bad daily cap of activity " + id);
      s.dailyCaps[std::stoi(id)] = *cap;
    }
    if (s.desKey.size() < 8) throw std::runtime_error("desKey needs 8 characters");
    return s;
  } catch (const std::exception& e) {
    error = std::string("bad settings: ") + e.what();
    return std::nullopt;
  }
}

std::string Today(long long ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

bool PlainField(const std::string& text, std::size_t max) {
  if (text.empty() || text.size() > max) return false;
  for (unsigned char c : text)
    if (!isalnum(c) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

// Typed members of a request body: a member that is absent or of another type is nullopt, never an exception.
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
  if (it == body.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<long long>();
}

// A decimal id as the game writes it: digits only, no sign, space or leading zero.
std::optional<int> IdText(const std::string& text) {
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

// The picture types the upload service keeps, told by their first bytes; the decoder then has to agree.
struct PictureType {
  std::string_view magic, ext, contentType;
};
constexpr PictureType kPictures[] = {
    {"\xFF\xD8\xFF", "jpg", "image/jpeg"},
    {"\x89PNG\r\n\x1A\n", "png", "image/png"},
    {"BM", "bmp", "image/bmp"},
};
constexpr long long kMaxPicturePixels = 8192LL * 8192LL;

const PictureType* DecodedPicture(const std::string& data) {
  const PictureType* type = nullptr;
  for (const auto& t : kPictures)
    if (data.compare(0, t.magic.size(), t.magic) == 0) type = &t;
  if (!type || data.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const int size = static_cast<int>(data.size());
  int w = 0, h = 0, n = 0;
  // The size first, so that a small file claiming a huge picture is not decoded.
  if (!stbi_info_from_memory(bytes, size, &w, &h, &n) || w <= 0 || h <= 0 ||
      static_cast<long long>(w) * h > kMaxPicturePixels)
    return nullptr;
  unsigned char* pixels = stbi_load_from_memory(bytes, size, &w, &h, &n, 0);
  if (!pixels) return nullptr;
  stbi_image_free(pixels);
  return type;
}

const PictureType* PictureByExt(const std::string& ext) {
  for (const auto& t : kPictures)
    if (t.ext == ext) return &t;
  return nullptr;
}

// Bodies larger than these are refused before they are read whole.
constexpr std::size_t kLotteryBodyLimit = 64 * 1024;
constexpr std::size_t kUploadBodyLimit = 4 * 1024 * 1024;
constexpr std::size_t kMaxPictureBytes = 3 * 1024 * 1024;
// What a refused request may still send before its connection is cut.
constexpr std::size_t kDrainLimit = 1024 * 1024;

// Refuses a request whose body may be unread: the answer goes out and the connection ends after it, so that
// the rest of the body is never taken for a request. (The library releases the answer once it is written.)
void RefuseAndClose(const httplib::Request& req, httplib::Response& res, int status, const char* why) {
  res.status = status;
  res.set_header("Connection", "close");
  const int fd = req.ssl ? SSL_get_fd(req.ssl) : -1;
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

// Reads the body of a request, chunked or not, keeping at most `limit` bytes; false (and answered) otherwise.
bool ReadBody(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
              std::size_t limit, std::string& body) {
  bool over = false;
  const bool read = reader([&](const char* data, std::size_t n) {
    if (body.size() + n > limit) return !(over = true);
    body.append(data, n);
    return true;
  });
  if (over || !read) {
    RefuseAndClose(req, res, over ? 413 : 400, over ? "body too large" : "body cut short");
    return false;
  }
  return true;
}

// The same for a multipart form: its parts, at most `limit` bytes of content in all.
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
        if (parts.size() >= 8) return !(over = true);
        parts.push_back(part);
        return true;
      },
      [&](const char* data, std::size_t n) {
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

}  // namespace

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

// ---- the service ----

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

  // The fault for this request, if any (and counts it down).
  std::optional<Fault> TakeFault(const std::string& path) {
    std::lock_guard lock(faultMutex);
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      if (it->mode == Fault::Mode::None || (!it->path.empty() && it->path != path)) continue;
      Fault f = *it;
      if (it->count > 0 && --it->count == 0) faults.erase(it);
      return f;
    }
    return std::nullopt;
  }

  // Applies a fault that replaces the answer; true when the request is done with.
  bool ApplyFault(const httplib::Request& req, httplib::Response& res, const std::optional<Fault>& f) {
    if (!f) return false;
    switch (f->mode) {
      case Fault::Mode::Delay:
        std::this_thread::sleep_for(std::chrono::milliseconds(f->delayMs));
        return false;
      case Fault::Mode::Status:
        res.status = f->status;
        if (f->status != 304) res.set_content("fault", "text/plain");
        return true;
      case Fault::Mode::Drop:
        if (req.ssl) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
        res.status = 500;
        return true;
      case Fault::Mode::BadCipher:
        res.set_content(RandomHex(13), "application/octet-stream");
        return true;
      default:
        return false;
    }
  }

  // Remembers a signature; false when it was seen before (a replay). Needs dbMutex held.
  bool FirstSighting(const std::string& signature) {
    const long long now = Now();
    Statement insert(db, "INSERT OR IGNORE INTO seen_signatures (signature, seen_ms) VALUES (?, ?)");
    insert.Bind(1, signature).Bind(2, now).Step();
    if (sqlite3_changes(db) != 1) return false;
    if (requests % 1000 == 0) {
      Statement prune(db, "DELETE FROM seen_signatures WHERE seen_ms < ?");
      prune.Bind(1, now - 2 * settings.windowMs).Step();
    }
    return true;
  }

  struct Call {
    std::string userId;
    std::string body;  // decrypted
    std::map<std::string, std::string> args;
  };

  // Checks key, time stamp, signature and replay; decrypts the body and the device token. Needs dbMutex held.
  std::optional<Call> Authenticate(const httplib::Request& req, const std::string& body,
                                   httplib::Response& res, bool lotteryScheme) {
    auto refuse = [&](int status, const std::string& why) {
      res.status = status;
      res.set_content(why, "text/plain");
      return std::nullopt;
    };
    const std::size_t q = req.target.find('?');
    const std::string rawPath = req.target.substr(0, q);
    const std::string rawQuery = q == std::string::npos ? "" : req.target.substr(q + 1);
    auto args = ParseQuery(rawQuery);
    if (!args) return refuse(400, "malformed query");
    const std::string& key = lotteryScheme ? settings.lotteryKey : settings.uploadKey;
    if (!args->count("api_key") || !SameText((*args)["api_key"], key)) return refuse(401, "unknown api_key");
    long long stamp = 0;
    try {
      std::size_t used = 0;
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
    if (lotteryScheme && !body.empty()) {
      auto plain = Des(settings.desKey, body, false);
      if (!plain) return refuse(400, "body does not decrypt");
      call.body = *plain;
    }
    std::string text = req.method + "\n" + rawPath + "\n" + rawQuery + "\n";
    if (lotteryScheme && req.method == "POST") text += call.body;
    const std::string signature = Sign(lotteryScheme ? settings.lotterySecret : settings.uploadSecret, text);
    const std::string given = req.get_header_value(lotteryScheme ? "Authorization" : "X-Auth-Token");
    if (!SameText(signature, given)) return refuse(401, "bad signature");
    if (!FirstSighting(signature)) return refuse(409, "replayed request");

    if (lotteryScheme) {
      auto token = FromBase64Url(args->count("device") ? (*args)["device"] : "");
      auto clear = token ? Des(settings.desKey, *token, false) : std::nullopt;
      json device = clear ? json::parse(*clear, nullptr, false) : json();
      if (!device.is_object() || !device.contains("did") || !device["did"].is_string())
        return refuse(400, "bad device");
      call.userId = device["did"].get<std::string>();
      if (call.userId.empty() || call.userId.size() > 200) return refuse(400, "bad device id");
    }
    call.args = std::move(*args);
    return call;
  }

  void Answer(httplib::Response& res, int code, const json& data = json()) {
    json envelope = {{"code", code}, {"timestamp", Now()}};
    if (!data.is_null()) envelope["data"] = data;
    auto cipher = Des(settings.desKey, envelope.dump(), true);
    res.set_content(cipher.value_or(""), "application/octet-stream");
  }

  // Needs dbMutex held.
  std::optional<json> Assets(const std::string& userId) {
    Statement s(db, "SELECT coins, cash_cents FROM accounts WHERE user_id = ?");
    s.Bind(1, userId);
    if (!s.Step()) return std::nullopt;
    return json{{"asset", {{"1001", std::to_string(s.Int(0))}, {"1002", CentsText(s.Int(1))}}}};
  }

  std::optional<json> Conditions(const Call& call) {
    auto it = call.args.find("conditions");
    if (it == call.args.end()) return std::nullopt;
    auto cipher = FromBase64Url(it->second);
    auto clear = cipher ? Des(settings.desKey, *cipher, false) : std::nullopt;
    json j = clear ? json::parse(*clear, nullptr, false) : json();
    if (!j.is_object()) return std::nullopt;
    return j;
  }

  long long Draw(const std::vector<Prize>& prizes) {
    int total = 0;
    for (const auto& p : prizes) total += p.weight;
    int roll = std::uniform_int_distribution<int>(0, total - 1)(rng);
    for (const auto& p : prizes) {
      if (roll < p.weight) return p.cents;
      roll -= p.weight;
    }
    return prizes.back().cents;
  }

  // Each endpoint runs under dbMutex and answers (code, data).
  using Endpoint = std::pair<int, json> (Impl::*)(const Call&);

  std::pair<int, json> UserInfo(const Call& call) {
    auto assets = Assets(call.userId);
    return assets ? std::pair{10000, *assets} : std::pair{10006, json()};
  }

  std::pair<int, json> UserSync(const Call& call) {
    Statement s(db, "INSERT OR IGNORE INTO accounts (user_id, created_ms) VALUES (?, ?)");
    s.Bind(1, call.userId).Bind(2, Now()).Step();
    if (sqlite3_changes(db) != 1) return {10009, json()};
    return {10000, *Assets(call.userId)};
  }

  std::pair<int, json> Lottery(const Call& call) {
    auto condition = Conditions(call);
    if (!condition || !condition->contains("lottery_ids") || !(*condition)["lottery_ids"].is_array())
      return {10014, json()};
    const auto& ids = (*condition)["lottery_ids"];
    if (ids.empty() || ids.size() > settings.maxIds) return {10014, json()};
    std::vector<const std::vector<Prize>*> tables;
    for (const auto& id : ids) {
      const auto group = id.is_string() ? IdText(id.get<std::string>()) : std::nullopt;
      auto table = group ? settings.cashLotteries.find(*group) : settings.cashLotteries.end();
      if (table == settings.cashLotteries.end()) return {10004, json()};
      tables.push_back(&table->second);
    }
    // No more draws in any minute than the table can drop for one player.
    const long long now = Now();
    Statement recent(db, "SELECT COALESCE(SUM(count), 0) FROM draws WHERE user_id = ? AND created_ms > ?");
    recent.Bind(1, call.userId).Bind(2, now - 60000).Step();
    if (recent.Int(0) + static_cast<long long>(tables.size()) > settings.drawsPerMinute) {
      engine::LogInfo("service: draw cap reached for " + call.userId);
      return {10014, json()};
    }
    long long cents = 0;
    for (const auto* table : tables) cents += Draw(*table);
    Transaction tx(db);
    Statement s(db,
                "INSERT INTO plays (user_id, kind, amount_cents, created_ms) VALUES (?, 'lottery', ?, ?)");
    s.Bind(1, call.userId).Bind(2, cents).Bind(3, now).Step();
    const long long playId = sqlite3_last_insert_rowid(db);
    Statement log(db, "INSERT INTO draws (user_id, created_ms, count) VALUES (?, ?, ?)");
    log.Bind(1, call.userId).Bind(2, now).Bind(3, static_cast<long long>(tables.size())).Step();
    if (playId % 1000 == 0) {
      Statement prune(db, "DELETE FROM draws WHERE created_ms < ?");
      prune.Bind(1, now - 120000).Step();
    }
    tx.Commit();
    return {10003, json{{"play_id", playId}}};
  }

  long long CreditedToday(const std::string& userId, long long activity, const std::string& day) {
    Statement s(
        db, "SELECT amount_cents FROM activity_credits WHERE user_id = ? AND activity_id = ? AND day = ?");
    s.Bind(1, userId).Bind(2, activity).Bind(3, day);
    return s.Step() ? s.Int(0) : 0;
  }

  std::pair<int, json> Claim(const Call& call) {
    auto condition = Conditions(call);
    if (!condition || !condition->contains("play_id") || !(*condition)["play_id"].is_number_integer())
      return {10011, json()};
    const long long playId = (*condition)["play_id"].get<long long>();
    Transaction tx(db);
    Statement play(db, "SELECT kind, activity_id, amount_cents FROM plays WHERE play_id = ? AND user_id = ?");
    play.Bind(1, playId).Bind(2, call.userId);
    if (!play.Step()) return {10011, json()};
    Statement claimed(db, "SELECT 1 FROM claims WHERE play_id = ?");
    claimed.Bind(1, playId);
    if (claimed.Step()) return {10010, *Assets(call.userId)};
    const long long cents = play.Int(2);
    const long long activity = play.Int(1);
    const std::string day = Today(Now());
    if (play.Text(0) == "custom") {
      if (CreditedToday(call.userId, activity, day) + cents > settings.dailyCaps[static_cast<int>(activity)])
        return {10024, json()};
      Statement credit(
          db,
          "INSERT INTO activity_credits (user_id, activity_id, day, amount_cents) VALUES (?, ?, ?, ?) "
          "ON CONFLICT (user_id, activity_id, day) DO UPDATE SET amount_cents = amount_cents + ?");
      credit.Bind(1, call.userId).Bind(2, activity).Bind(3, day).Bind(4, cents).Bind(5, cents).Step();
    }
    Statement add(db, "UPDATE accounts SET cash_cents = cash_cents + ? WHERE user_id = ?");
    add.Bind(1, cents).Bind(2, call.userId).Step();
    Statement record(db,
                     "INSERT INTO claims (play_id, user_id, amount_cents, claimed_ms) VALUES (?, ?, ?, ?)");
    record.Bind(1, playId).Bind(2, call.userId).Bind(3, cents).Bind(4, Now()).Step();
    tx.Commit();
    return {10000, *Assets(call.userId)};
  }

  static json Body(const Call& call) { return json::parse(call.body, nullptr, false); }

  std::pair<int, json> UpdateAsset(const Call& call) {
    json body = Body(call);
    const auto assets = Assets(call.userId);
    const auto value = TextField(body, "value", 15);
    if (IntField(body, "asset_type") != 1001 || !value || value->empty() ||
        value->find_first_not_of("0123456789") != std::string::npos)
      return {10023, *assets};
    const long long coins = std::stoll(*value);
    if (coins > settings.maxCoins) return {10023, *assets};
    Statement s(db, "UPDATE accounts SET coins = ? WHERE user_id = ?");
    s.Bind(1, coins).Bind(2, call.userId).Step();
    return {10000, *Assets(call.userId)};
  }

  std::pair<int, json> CustomAdd(const Call& call) {
    json body = Body(call);
    const auto activity = IntField(body, "activity_id");
    if (!activity || !body.contains("add_count") || !body["add_count"].is_number()) return {10025, json()};
    const double count = body["add_count"].get<double>();
    auto cap = settings.dailyCaps.find(static_cast<int>(*activity));
    if (*activity > INT32_MAX || *activity < 0 || cap == settings.dailyCaps.end()) return {10025, json()};
    if (!std::isfinite(count) || count <= 0 || count > 1e9) return {10025, json()};
    const long long cents = std::llround(count * 100);
    if (cents <= 0) return {10025, json()};
    if (CreditedToday(call.userId, *activity, Today(Now())) + cents > cap->second) return {10024, json()};
    Statement recent(db,
                     "SELECT COUNT(*) FROM plays WHERE user_id = ? AND kind = 'custom' AND created_ms > ?");
    recent.Bind(1, call.userId).Bind(2, Now() - 60000).Step();
    if (recent.Int(0) >= settings.creditsPerMinute) {
      engine::LogInfo("service: credit cap reached for " + call.userId);
      return {10024, json()};
    }
    Statement s(db,
                "INSERT INTO plays (user_id, kind, activity_id, amount_cents, created_ms) VALUES (?, "
                "'custom', ?, ?, ?)");
    s.Bind(1, call.userId).Bind(2, *activity).Bind(3, cents).Bind(4, Now()).Step();
    return {10003, json{{"play_id", sqlite3_last_insert_rowid(db)}, {"added_count", cents / 100.0}}};
  }

  std::pair<int, json> Consume(const Call& call) {
    json body = Body(call);
    // Text members may be left out (empty) but never be of another type or longer than the game writes them.
    bool typed = true;
    auto text = [&](const char* key, std::size_t max) {
      if (body.is_object() && !body.contains(key)) return std::string();
      auto value = TextField(body, key, max);
      typed = typed && value;
      return value.value_or("");
    };
    const std::string orderId = text("order_id", 64);
    auto cents = ParseCents(text("price", 16));
    const std::string goodsId = text("goods_id", 64), goodsName = text("goods_name", 128),
                      description = text("description", 512), extra = text("extra", 1024);
    const long long goodsType = body.is_object() && body.contains("goods_type")
                                    ? IntField(body, "goods_type").value_or(LLONG_MIN)
                                    : 0;
    if (!body.is_object() || !typed || !PlainField(orderId, 64) || !cents || *cents <= 0 ||
        IntField(body, "price_type") != 1002 || goodsType == LLONG_MIN)
      return {10017, json()};
    Transaction tx(db);
    Statement order(
        db, "SELECT user_id, price_cents, price_type, goods_id FROM consume_orders WHERE order_id = ?");
    order.Bind(1, orderId);
    if (order.Step()) {
      // The same order again (a retry after a lost answer) is charged once.
      if (order.Text(0) == call.userId && order.Int(1) == *cents && order.Text(3) == goodsId)
        return {10000, *Assets(call.userId)};
      return {10019, json()};
    }
    Statement pay(db,
                  "UPDATE accounts SET cash_cents = cash_cents - ? WHERE user_id = ? AND cash_cents >= ?");
    pay.Bind(1, *cents).Bind(2, call.userId).Bind(3, *cents).Step();
    if (sqlite3_changes(db) != 1) return {10016, json()};
    Statement record(
        db,
        "INSERT INTO consume_orders (order_id, user_id, price_cents, price_type, goods_id, goods_type, "
        "goods_name, description, extra, created_ms) VALUES (?, ?, ?, 1002, ?, ?, ?, ?, ?, ?)");
    record.Bind(1, orderId).Bind(2, call.userId).Bind(3, *cents).Bind(4, goodsId).Bind(5, goodsType);
    record.Bind(6, goodsName).Bind(7, description).Bind(8, extra).Bind(9, Now()).Step();
    tx.Commit();
    return {10000, *Assets(call.userId)};
  }

  std::pair<int, json> Feedback(const Call& call) {
    json body = Body(call);
    if (!body.is_object() || !body.contains("email") || !body["email"].is_string() ||
        !body.contains("feedback_content") || !body["feedback_content"].is_string())
      return {10026, json()};
    std::string image;
    if (body.contains("feedback_image") && body["feedback_image"].is_array() &&
        !body["feedback_image"].empty() && body["feedback_image"][0].is_string())
      image = body["feedback_image"][0].get<std::string>();
    const auto email = body["email"].get<std::string>(),
               content = body["feedback_content"].get<std::string>();
    if (email.size() > 254 || content.empty() || content.size() > 10000 || image.size() > 2048)
      return {10026, json()};
    Statement s(db,
                "INSERT INTO feedback (user_id, email, content, image, created_ms) VALUES (?, ?, ?, ?, ?)");
    s.Bind(1, call.userId).Bind(2, email).Bind(3, content).Bind(4, image).Bind(5, Now()).Step();
    return {10000, json::object()};
  }

  // Runs `work` under dbMutex; a store that is busy or full is answered 503 with Retry-After, any other
  // failure 500; both are logged and neither answer carries the error's text.
  template <typename Work>
  bool Guarded(const char* path, httplib::Response& res, Work&& work) {
    try {
      std::lock_guard lock(dbMutex);
      work();
      return true;
    } catch (const StoreError& e) {
      engine::LogError(std::string("service: ") + path + ": " + e.what());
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

  void Serve(const char* path, Endpoint endpoint, bool needsAccount, const httplib::Request& req,
             const std::string& body, httplib::Response& res) {
    ++requests;
    const auto f = TakeFault(path);
    if (ApplyFault(req, res, f)) return;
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
    if (f && f->mode == Fault::Mode::Code) result = {f->code, json()};
    Answer(res, result->first, result->second);
  }

  void Route(const char* method, const char* path, Endpoint endpoint, bool needsAccount) {
    if (std::string(method) == "GET") {
      lottery->Get(path, [=, this](const httplib::Request& req, httplib::Response& res) {
        Serve(path, endpoint, needsAccount, req, std::string(), res);
      });
    } else {
      lottery->Post(path, [=, this](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
        std::string body;
        if (ReadBody(req, res, reader, kLotteryBodyLimit, body))
          Serve(path, endpoint, needsAccount, req, body, res);
      });
    }
  }

  void Upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    ++requests;
    // The body first: a fault answered before it would leave it to be taken for the next request.
    httplib::MultipartFormDataItems parts;
    if (!ReadForm(req, res, reader, kUploadBodyLimit, parts)) return;
    if (ApplyFault(req, res, TakeFault("/api/v1/upload"))) return;
    std::optional<Call> call;
    if (!Guarded("/api/v1/upload", res, [&] { call = Authenticate(req, std::string(), res, false); }) ||
        !call)
      return;
    auto refuse = [&](int status, const char* why) {
      res.status = status;
      res.set_content(why, "text/plain");
    };
    if (parts.size() != 1 || parts[0].name != "file")
      return refuse(400, "one file part named file is expected");
    const std::string& data = parts[0].content;
    if (data.size() > kMaxPictureBytes) return refuse(413, "file too large");
    const PictureType* type = DecodedPicture(data);
    if (!type) return refuse(415, "not a JPEG, PNG or BMP picture");
    const std::string dir = call->args["dir"], sp = call->args["sp"], bucket = call->args["bucket"];
    if (!PlainField(dir, 64) || !PlainField(sp, 64) || !PlainField(bucket, 64))
      return refuse(400, "bad dir/sp/bucket");
    // Our own name and the extension of the decoded type: nothing of the sender's file name is kept.
    const std::string ext(type->ext);
    const std::string name = RandomHex(16) + "." + ext;
    {
      std::ofstream out(uploadDir / name, std::ios::binary);
      out.write(data.data(), static_cast<std::streamsize>(data.size()));
      out.flush();
      if (!out) {
        engine::LogError("service: cannot store an upload in " + uploadDir.string());
        std::filesystem::remove(uploadDir / name);
        res.set_header("Retry-After", "1");
        return refuse(503, "the service cannot store the file now, try again");
      }
    }
    const bool recorded = Guarded("/api/v1/upload", res, [&] {
      Statement s(
          db,
          "INSERT INTO uploads (name, size, kind, dir, sp, bucket, created_ms) VALUES (?, ?, ?, ?, ?, ?, ?)");
      s.Bind(1, name).Bind(2, static_cast<long long>(data.size())).Bind(3, ext).Bind(4, dir).Bind(5, sp);
      s.Bind(6, bucket).Bind(7, Now()).Step();
    });
    if (!recorded) {
      std::filesystem::remove(uploadDir / name);
      return;
    }
    const std::string url = "https://" + options.bind + ":" + std::to_string(uploadPort) + "/uploads/" + name;
    res.set_content(json{{"url", url}}.dump(), "application/json");
  }

  // A stored picture, to a caller that signs like an uploader; served only as the type it was stored as.
  void Fetch(const httplib::Request& req, httplib::Response& res) {
    ++requests;
    const std::string name = req.matches[1].str() + "." + req.matches[2].str();
    std::optional<Call> call;
    std::string kind;
    if (!Guarded("/uploads", res,
                 [&] {
                   call = Authenticate(req, std::string(), res, false);
                   if (!call) return;
                   Statement s(db, "SELECT kind FROM uploads WHERE name = ?");
                   s.Bind(1, name);
                   if (s.Step()) kind = s.Text(0);
                 }) ||
        !call)
      return;
    const PictureType* type = PictureByExt(kind);
    std::ifstream in(uploadDir / name, std::ios::binary);
    if (!type || req.matches[2].str() != kind || !in) {
      res.status = 404;
      res.set_content("no such file", "text/plain");
      return;
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.set_content(std::move(data), std::string(type->contentType).c_str());
  }

  void Admin(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    std::string body;
    if (!ReadBody(req, res, reader, 256, body)) return;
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
    faults = {f};
    res.set_content("ok", "text/plain");
  }
};

LotteryService::LotteryService() : impl_(std::make_unique<Impl>()) {}
LotteryService::~LotteryService() {
  Stop();
}

bool LotteryService::Start(const ServiceOptions& options, std::string* error) {
  std::string why;
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    Stop();
    return false;
  };
  auto& d = *impl_;
  d.options = options;
  auto settings = LoadSettings(options.settings, why);
  if (!settings) return fail(why);
  d.settings = *settings;
  std::error_code ec;
  d.uploadDir = options.dataDir / "uploads";
  std::filesystem::create_directories(d.uploadDir, ec);
  if (ec) return fail("cannot make " + d.uploadDir.string() + ": " + ec.message());
  if (options.testFaults && !Loopback(options.bind))
    return fail("the fault route is for tests on loopback only, not on " + options.bind);
  if (sqlite3_open((options.dataDir / "service.sqlite").string().c_str(), &d.db) != SQLITE_OK)
    return fail("cannot open the service database");
  try {
    // FULL: a credit that was answered survives a power loss. A short busy wait: every request waits on the
    // one connection, so a lock held elsewhere is answered 503 soon rather than stalling them all.
    Exec(d.db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA busy_timeout=200;");
    Exec(d.db, kSchema);
  } catch (const std::exception& e) {
    return fail(e.what());
  }

  if (options.port < 0 || options.port > 65535 || options.uploadPort < -1 || options.uploadPort > 65535)
    return fail("a port out of range");
  auto makeServer = [&](std::unique_ptr<httplib::SSLServer>& server, std::size_t maxBody) {
    server = std::make_unique<httplib::SSLServer>(options.cert.c_str(), options.key.c_str());
    if (!server->is_valid()) return false;
    // A connection holds a worker from its first byte, the TLS handshake included; more workers than idle
    // connections a client may leave open keep the others served, and the handshake wait frees them soon.
    const std::size_t workers = static_cast<std::size_t>(std::max(1, options.workers));
    server->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    server->set_payload_max_length(maxBody);
    server->set_read_timeout(options.handshakeSeconds, 0);
    server->set_write_timeout(options.handshakeSeconds, 0);
    server->set_keep_alive_timeout(options.keepAliveSeconds);
    server->set_keep_alive_max_count(1000);
    server->set_tcp_nodelay(true);  // answers leave in pieces; without it each waits for a delayed ACK
    // A body the route does not take is refused before it is read (a chunked one has no length to check).
    server->set_pre_routing_handler([maxBody](const httplib::Request& req, httplib::Response& res) {
      const bool hasBody =
          req.has_header("Transfer-Encoding") ||
          (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
      if (hasBody && req.method != "POST") {
        RefuseAndClose(req, res, 413, "no body is taken here");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (req.has_header("Content-Length")) {
        const std::string length = req.get_header_value("Content-Length");
        if (length.empty() || length.size() > 12 ||
            length.find_first_not_of("0123456789") != std::string::npos || std::stoull(length) > maxBody) {
          RefuseAndClose(req, res, 413, "body too large");
          return httplib::Server::HandlerResponse::Handled;
        }
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server->set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Content-Type-Options", "nosniff");
    });
    server->set_exception_handler(
        [](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
          engine::LogError("service: " + req.path + ": an unexpected failure");
          res = httplib::Response();
          res.status = 500;
          res.set_content("internal error", "text/plain");
        });
    return true;
  };
  auto listen = [&](httplib::SSLServer& server, int port, int& bound) {
    // The listening socket is kept for the backlog: the library asks for a handful only.
    int socket = -1;
    server.set_socket_options([&socket](int fd) {
      int yes = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      socket = fd;
    });
    bound = port == 0 ? server.bind_to_any_port(options.bind)
                      : (server.bind_to_port(options.bind, port) ? port : -1);
    server.set_socket_options([](int) {});
    if (bound <= 0 || socket < 0) return false;
    return ::listen(socket, SOMAXCONN) == 0;
  };
  // Any other POST is refused without its body being read.
  auto refuseOthers = [](httplib::SSLServer& server) {
    server.Post(".*", [](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader&) {
      RefuseAndClose(req, res, 404, "no such route");
    });
  };
  if (!makeServer(d.lottery, 64 * 1024)) return fail("cannot load the certificate or key");
  d.Route("GET", "/api/v3/user", &Impl::UserInfo, false);
  d.Route("POST", "/api/v3/user/sync", &Impl::UserSync, false);
  d.Route("POST", "/api/v3/lottery", &Impl::Lottery, true);
  d.Route("POST", "/api/v3/claim", &Impl::Claim, true);
  d.Route("POST", "/api/v3/user/asset", &Impl::UpdateAsset, true);
  d.Route("POST", "/api/v3/activity/custom/add", &Impl::CustomAdd, true);
  d.Route("POST", "/api/v3/consume", &Impl::Consume, true);
  d.Route("POST", "/api/v3/feedback", &Impl::Feedback, true);
  if (options.testFaults)
    d.lottery->Post("/admin/fault",
                    [&d](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) { d.Admin(req, res, reader); });
  refuseOthers(*d.lottery);
  if (!listen(*d.lottery, options.port, d.lotteryPort))
    return fail("cannot listen on " + options.bind + ":" + std::to_string(options.port));

  if (options.uploadPort >= 0) {
    if (!makeServer(d.upload, 4 * 1024 * 1024)) return fail("cannot load the certificate or key");
    d.upload->Post("/api/v1/upload",
                   [&d](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) { d.Upload(req, res, reader); });
    d.upload->Get(R"(/uploads/([0-9a-f]{32})\.(jpg|png|bmp))",
                  [&d](const httplib::Request& req, httplib::Response& res) { d.Fetch(req, res); });
    refuseOthers(*d.upload);
    if (!listen(*d.upload, options.uploadPort, d.uploadPort))
      return fail("cannot listen on " + options.bind + ":" + std::to_string(options.uploadPort));
    d.uploadThread = std::thread([&d] { d.upload->listen_after_bind(); });
  }
  d.lotteryThread = std::thread([&d] { d.lottery->listen_after_bind(); });
  while (!d.lottery->is_running() || (d.upload && !d.upload->is_running()))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void LotteryService::Stop() {
  auto& d = *impl_;
  if (d.lottery) d.lottery->stop();
  if (d.upload) d.upload->stop();
  if (d.lotteryThread.joinable()) d.lotteryThread.join();
  if (d.uploadThread.joinable()) d.uploadThread.join();
  d.lottery.reset();
  d.upload.reset();
  if (d.db) sqlite3_close(d.db);
  d.db = nullptr;
}

int LotteryService::Port() const {
  return impl_->lotteryPort;
}
int LotteryService::UploadPort() const {
  return impl_->uploadPort;
}

void LotteryService::SetFault(const Fault& fault) {
  std::lock_guard lock(impl_->faultMutex);
  impl_->faults = {fault};
}

void LotteryService::AddFault(const Fault& fault) {
  std::lock_guard lock(impl_->faultMutex);
  impl_->faults.push_back(fault);
}

void LotteryService::SetClockOffset(long long ms) {
  impl_->clockOffset = ms;
}

std::string LotteryService::CashBalance(const std::string& userId) const {
  std::lock_guard lock(impl_->dbMutex);
  Statement s(impl_->db, "SELECT cash_cents FROM accounts WHERE user_id = ?");
  s.Bind(1, userId);
  return s.Step() ? CentsText(s.Int(0)) : "";
}

long long LotteryService::CoinBalance(const std::string& userId) const {
  std::lock_guard lock(impl_->dbMutex);
  Statement s(impl_->db, "SELECT coins FROM accounts WHERE user_id = ?");
  s.Bind(1, userId);
  return s.Step() ? s.Int(0) : -1;
}

std::size_t LotteryService::UploadCount() const {
  std::lock_guard lock(impl_->dbMutex);
  Statement s(impl_->db, "SELECT COUNT(*) FROM uploads");
  return s.Step() ? static_cast<std::size_t>(s.Int(0)) : 0;
}

long long LotteryService::RequestCount() const {
  return impl_->requests;
}

}  // namespace Services
