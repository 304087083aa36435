// Web requests on libcurl's multi interface, polled once per frame on the main thread. TLS peer and host
// verification are always on; a CA file can be set for a private certificate authority.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine::net {

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;  // sent as the request content when not empty (or always for POST)
  long timeoutMs = 0;              // transport limit, 0 = none; callers keep their own time-outs too
};

struct HttpResponse {
  enum class Outcome { Completed, NetworkError, Aborted };
  Outcome outcome = Outcome::NetworkError;
  long status = 0;  // HTTP status when Completed
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
  std::string error;  // transport error text when NetworkError
  std::string BodyText() const { return std::string(body.begin(), body.end()); }
};

using HttpRequestId = std::uint64_t;
using HttpCallback = std::function<void(const HttpResponse&)>;

struct MultipartSection {
  std::string name;
  std::string fileName;     // empty for a plain field
  std::string contentType;  // empty for a plain field
  std::vector<std::uint8_t> data;
};

// A fresh random boundary and the serialised form (ending with "\r\n--boundary--\r\n").
std::string MakeMultipartBoundary();
std::vector<std::uint8_t> SerializeMultipart(const std::vector<MultipartSection>& sections,
                                             const std::string& boundary);

class HttpService {
 public:
  static HttpService& Instance();
  ~HttpService();

  // Applies to requests sent afterwards; loaded once, not per request.
  void SetCaFile(const std::string& path);
  HttpRequestId Send(HttpRequest request, HttpCallback callback);
  // The callback runs once with Outcome::Aborted unless the request already finished.
  void Abort(HttpRequestId id);
  // Drives transfers and runs the callbacks of finished ones; call once a frame.
  void Poll();
  std::size_t InFlight() const;

 private:
  HttpService();
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace engine::net
