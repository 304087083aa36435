// One request to a remote service: path, method, arguments, body, headers and its own policy (busy
// indicator, time-out, retry dialog). Used once; a retry builds a fresh one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/Http.h"

namespace Network::HttpClient {

class WebRequest;
using WebRequestPtr = std::shared_ptr<WebRequest>;
using Bytes = std::vector<std::uint8_t>;

class WebRequest {
 public:
  using Callback = std::function<void(int code, WebRequest& request)>;

  static WebRequestPtr Create(std::string url, std::string method);

  WebRequest& SetUrl(std::string value);
  WebRequest& SetMethod(std::string value);
  // Appends key=value to args. Both are percent-encoded (RFC 3986) so a value can never add arguments;
  // the signature covers the encoded text, which is what the service receives.
  WebRequest& SetArgs(const std::string& key, const std::string& value);
  WebRequest& SetArgs2(const std::string& key, const std::string& value);
  WebRequest& SetBody(std::string text);
  WebRequest& SetRaw(Bytes bytes);
  WebRequest& SetUploadWithBody();
  WebRequest& SetUploadWithRaw();
  // Recorded and replayed on retry.
  WebRequest& SetRequestHeader(const std::string& name, const std::string& value);
  // This attempt only (authentication that must be made afresh).
  WebRequest& SetRequestHeader2(const std::string& name, const std::string& value);
  WebRequest& SetCallBack(Callback value);
  WebRequest& SetTimeout(float seconds);
  WebRequest& SetIndicator(bool value);
  WebRequest& SetRetry(bool retry, bool cancelable);
  WebRequest& SendTo(std::string value);

  engine::net::HttpRequest request;  // what goes to the transport
  std::string prefix;
  std::string url;
  std::string method;
  std::string args;
  std::string args2;
  std::string body;
  Bytes raw;
  std::vector<std::pair<std::string, std::string>> header;
  std::string response;  // the answer as the client decoded it
  Bytes responseBytes;   // the answer's bytes as they arrived
  long status = 0;       // HTTP status of the answer, 0 when none came
  bool bIndicator = false;
  bool bRetry = false;
  bool bCancelable = false;
  float timeout = 0;       // in seconds, 0 = none of its own
  long long sendTime = 0;  // ms since 1970-01-01 UTC
  long long costTime = 0;  // in ms
  Callback callback;
};

// RFC 3986: everything but unreserved characters as %XX.
std::string PercentEncode(const std::string& text);

}  // namespace Network::HttpClient
