// Sections: multipart forms, transfers, the service (send, abort, poll).
#include "engine/net/Http.h"

#include "engine/core/Log.h"
#include "engine/crypto/Crypto.h"

#include <curl/curl.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace engine::net {
namespace {

void Append(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Names in a form header are quoted; quotes and line breaks in them are escaped as browsers do.
std::string QuoteFormName(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') {
      quoted += "%22";
    } else if (c == '\r') {
      quoted += "%0D";
    } else if (c == '\n') {
      quoted += "%0A";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

std::string MakeMultipartBoundary() {
  return "pusher-" + crypto::Base64UrlEncode(crypto::RandomBytes(24));
}

std::vector<std::uint8_t> SerializeMultipart(const std::vector<MultipartSection>& sections,
                                             const std::string& boundary) {
  std::vector<std::uint8_t> out;
  for (const auto& section : sections) {
    Append(out, "--" + boundary + "\r\nContent-Disposition: form-data; name=" + QuoteFormName(section.name));
    if (!section.fileName.empty()) Append(out, "; filename=" + QuoteFormName(section.fileName));
    Append(out, "\r\n");
    if (!section.contentType.empty() && !HasLineBreak(section.contentType)) {
      Append(out, "Content-Type: " + section.contentType + "\r\n");
    }
    Append(out, "\r\n");
    out.insert(out.end(), section.data.begin(), section.data.end());
    Append(out, "\r\n");
  }
  // The closing line ends with CRLF like every other; cpp-httplib's parser refuses a form without it.
  Append(out, "--" + boundary + "--\r\n");
  return out;
}

namespace {

struct Transfer {
  HttpRequestId id = 0;
  HttpCallback callback;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::vector<std::uint8_t> body;
  HttpResponse response;
  char error[CURL_ERROR_SIZE] = {};
  bool resent = false;

  ~Transfer() {
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& body = static_cast<Transfer*>(user)->response.body;
  body.insert(body.end(), data, data + size * count);
  return size * count;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& headers = static_cast<Transfer*>(user)->response.headers;
  std::string_view line(data, size * count);
  // A new status line (after a 100 Continue, say) starts a new set of headers.
  if (line.starts_with("HTTP/")) headers.clear();
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    auto trim = [](std::string_view s) {
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
      while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
      return std::string(s);
    };
    headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * count;
}

void Deliver(Transfer& transfer) {
  if (!transfer.callback) return;
  // A failing callback is the caller's fault; it must not take the frame down with it.
  try {
    transfer.callback(transfer.response);
  } catch (const std::exception& e) {
    LogError(std::string("http: request callback threw: ") + e.what());
  } catch (...) {
    LogError("http: request callback threw");
  }
}

bool IsToken(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

struct HttpService::Impl {
  CURLM* multi = nullptr;
  std::string caFile;
  HttpRequestId nextId = 1;
  std::map<HttpRequestId, std::unique_ptr<Transfer>> transfers;
  // Requests refused before they reached curl; answered on the next Poll like any other.
  std::vector<std::unique_ptr<Transfer>> refused;

  Impl() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi = curl_multi_init();
  }
  ~Impl() {
    for (auto& [id, transfer] : transfers) curl_multi_remove_handle(multi, transfer->easy);
    transfers.clear();
    curl_multi_cleanup(multi);
    curl_global_cleanup();
  }

  // Fills in the easy handle; an empty result means the request is well formed.
  std::string Prepare(Transfer& t, HttpRequest& request) {
    if (!t.easy) return "out of memory";
    if (!IsToken(request.method)) return "unsupported method \"" + request.method + "\"";
    if (HasLineBreak(request.url)) return "line break in the address";
    for (const auto& [name, value] : request.headers) {
      if (name.empty() || HasLineBreak(name) || HasLineBreak(value) || name.find(':') != std::string::npos) {
        return "malformed header \"" + name + "\"";
      }
      // "Name;" is curl's way to send a header with an empty value.
      t.headers = curl_slist_append(t.headers, (name + (value.empty() ? ";" : ": " + value)).c_str());
    }
    // No "Expect: 100-continue" round trip before larger bodies.
    t.headers = curl_slist_append(t.headers, "Expect:");

    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    // Verification is never relaxed; only the trusted authorities can be chosen.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
    // The parsed CA store is kept in the multi handle, so the file is read once, not per connection;
    // curl caches only when no CA folder is set, and Debian's build sets one by default.
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, -1L);
    if (request.timeoutMs > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, request.timeoutMs);

    t.body = std::move(request.body);
    if (request.method == "POST" || !t.body.empty()) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS,
                       t.body.empty() ? "" : reinterpret_cast<const char*>(t.body.data()));
    }
    if (request.method != "POST" && (request.method != "GET" || !t.body.empty())) {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    return {};
  }

  // A kept-alive connection the server closes as idle just as we start writing on it fails the send.
  // The server never had the whole request, so it was not carried out; one more try on a new
  // connection is safe for every method. Failures on fresh connections are the server's and stand.
  bool ResendOnFreshConnection(Transfer& t, CURLcode result) {
    if (result != CURLE_SEND_ERROR || t.resent || !t.response.headers.empty()) return false;
    long connects = 0;
    curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &connects);
    if (connects != 0) return false;
    t.resent = true;
    t.error[0] = 0;
    t.response = HttpResponse{};
    curl_easy_setopt(t.easy, CURLOPT_FRESH_CONNECT, 1L);
    return curl_multi_add_handle(multi, t.easy) == CURLM_OK;
  }

  std::vector<std::unique_ptr<Transfer>> CollectFinished() {
    std::vector<std::unique_ptr<Transfer>> finished = std::move(refused);
    refused.clear();
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* raw = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
      const CURLcode result = message->data.result;
      curl_multi_remove_handle(multi, message->easy_handle);
      auto it = transfers.find(raw->id);
      if (it == transfers.end()) continue;
      HttpResponse& response = raw->response;
      if (ResendOnFreshConnection(*raw, result)) continue;
      if (result == CURLE_OK) {
        response.outcome = HttpResponse::Outcome::Completed;
        curl_easy_getinfo(raw->easy, CURLINFO_RESPONSE_CODE, &response.status);
      } else {
        response.outcome = HttpResponse::Outcome::NetworkError;
        response.error = raw->error[0] ? raw->error : curl_easy_strerror(result);
      }
      finished.push_back(std::move(it->second));
      transfers.erase(it);
    }
    return finished;
  }
};

HttpService& HttpService::Instance() {
  static HttpService service;
  return service;
}

HttpService::HttpService() : m_impl(std::make_unique<Impl>()) {}
HttpService::~HttpService() = default;

void HttpService::SetCaFile(const std::string& path) {
  std::error_code ec;
  if (!path.empty() && !std::filesystem::is_regular_file(path, ec)) {
    LogWarning("http: CA file " + path + " does not exist; secure requests will fail");
  }
  m_impl->caFile = path;
}

HttpRequestId HttpService::Send(HttpRequest request, HttpCallback callback) {
  auto transfer = std::make_unique<Transfer>();
  transfer->id = m_impl->nextId++;
  transfer->callback = std::move(callback);
  transfer->easy = curl_easy_init();
  const HttpRequestId id = transfer->id;
  std::string refusal = m_impl->Prepare(*transfer, request);
  if (refusal.empty()) {
    const CURLMcode rc = curl_multi_add_handle(m_impl->multi, transfer->easy);
    if (rc == CURLM_OK) {
      m_impl->transfers.emplace(id, std::move(transfer));
      return id;
    }
    refusal = curl_multi_strerror(rc);
  }
  // The query part may carry credentials, so only the address before it is logged.
  LogWarning("http: request to " + request.url.substr(0, request.url.find('?')) + " refused: " + refusal);
  transfer->response.outcome = HttpResponse::Outcome::NetworkError;
  transfer->response.error = refusal;
  m_impl->refused.push_back(std::move(transfer));
  return id;
}

void HttpService::Abort(HttpRequestId id) {
  std::unique_ptr<Transfer> transfer;
  if (auto it = m_impl->transfers.find(id); it != m_impl->transfers.end()) {
    transfer = std::move(it->second);
    m_impl->transfers.erase(it);
    curl_multi_remove_handle(m_impl->multi, transfer->easy);
  } else {
    auto refused = std::find_if(m_impl->refused.begin(), m_impl->refused.end(),
                                [id](const auto& t) { return t->id == id; });
    if (refused == m_impl->refused.end()) return;
    transfer = std::move(*refused);
    m_impl->refused.erase(refused);
  }
  transfer->response = HttpResponse{};
  transfer->response.outcome = HttpResponse::Outcome::Aborted;
  Deliver(*transfer);
}

void HttpService::Poll() {
  int running = 0;
  const CURLMcode rc = curl_multi_perform(m_impl->multi, &running);
  if (rc != CURLM_OK) LogError(std::string("http: ") + curl_multi_strerror(rc));
  // Callbacks run after the bookkeeping, so they may send or abort requests freely.
  for (auto& transfer : m_impl->CollectFinished()) Deliver(*transfer);
}

std::size_t HttpService::InFlight() const {
  return m_impl->transfers.size() + m_impl->refused.size();
}

}  // namespace engine::net
