// Base of every service client: sends prepared requests, enforces their time-outs, classifies the outcome
// into a transport code and hands it to the client's HandleResp. Sending and time-outs run as routines on
// a persistent scene object named "HttpClient", which also polls the transport once a frame.
//
// Transport codes: 0 HTTP 200; 1 the request's own time-out (aborted); 2 network error; 3 HTTP status 400 and
// above; 5 any other status.
#pragma once

#include <memory>
#include <string>

#include "network/httpclient/WebRequest.h"

namespace engine {
class Routine;
}

namespace Network::HttpClient {

enum TransportCode { kOk = 0, kTimeout = 1, kNetworkError = 2, kHttpError = 3, kOtherStatus = 5 };

class BaseHttpClient {
 public:
  virtual ~BaseHttpClient();
  BaseHttpClient(const BaseHttpClient&) = delete;
  BaseHttpClient& operator=(const BaseHttpClient&) = delete;

  // Builds the address, shows the indicator when asked and starts the send.
  void SendWebRequest(const WebRequestPtr& webRequest);
  // Sends a fresh copy of old with new authentication.
  virtual void RetrySend(const WebRequestPtr& old);

  static long long TimeStamp();
  const std::string& DevicesInfo() const { return devicesInfo; }
  std::string GetSecretBase64Device(const std::string& desKey) const;

  // Requests sent and not yet reported, over all clients.
  static std::size_t InFlight();

  static std::string BuildAddress(const WebRequest& webRequest);

  struct Pending;  // a request in flight (internal)

 protected:
  // Reads the device information; the derived constructor then calls its Init.
  BaseHttpClient();
  virtual void Init() = 0;
  virtual void PrepareWebRequest(const WebRequestPtr& webRequest) = 0;
  virtual void HandleResp(int code, WebRequest& webRequest) = 0;

  std::string devicesInfo;

 private:
  void Response(int code, const WebRequestPtr& webRequest);
  static engine::Routine SendRoutine(std::shared_ptr<Pending> pending);
  static engine::Routine TimeoutRoutine(std::shared_ptr<Pending> pending);
};

}  // namespace Network::HttpClient
