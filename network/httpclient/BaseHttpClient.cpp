/*
 * Builds, sends and finishes HTTP requests on the engine's frame loop. A derived client's
 * PrepareWebRequest completes a request and calls SendWebRequest, which registers a Pending, hands
 * it to the transport and starts one routine for the answer and one for the time limit. Whichever
 * finishes first sets done, so the other reports nothing. Both end in Response, which either
 * passes the result to HandleResp or offers a retry, and RetrySend then starts again at
 * PrepareWebRequest with a new request. The pending list and the set of live clients are shared by
 * all clients.
 */
#include "network/httpclient/BaseHttpClient.h"

#include <algorithm>
#include <exception>
#include <set>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "network/httpclient/AppFace.h"
#include "network/httpclient/HttpHelper.h"

namespace Network::HttpClient {

// ---- WebRequest ----

std::string PercentEncode(const std::string& text) {
  // Letters, digits and - . _ ~ stay as they are, and each other byte becomes % and two hex
  // digits: a space gives %20. The loop variable is unsigned so that c >> 4 stays within 0 to 15
  // for bytes above 127.
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

namespace {

// Encodes as it appends, so the list can go into an address unchanged: dir and sp give
// "dir=feedback&sp=s3".
void AppendArg(std::string& list, const std::string& key, const std::string& value) {
  if (!list.empty()) list += '&';
  list += PercentEncode(key);
  list += '=';
  list += PercentEncode(value);
}

// Replaces a header of the same name instead of adding a second one. Names are compared exactly,
// so a different case counts as another header.
void PutHeader(engine::net::HttpRequest& request, const std::string& name, const std::string& value) {
  auto& headers = request.headers;
  headers.erase(
      std::remove_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; }),
      headers.end());
  headers.emplace_back(name, value);
}

}  // namespace

WebRequestPtr WebRequest::Create(std::string url, std::string method) {
  auto request = std::make_shared<WebRequest>();
  request->SetUrl(std::move(url)).SetMethod(std::move(method));
  return request;
}

WebRequest& WebRequest::SetUrl(std::string value) {
  url = std::move(value);
  return *this;
}
WebRequest& WebRequest::SetMethod(std::string value) {
  method = std::move(value);
  request.method = method;
  return *this;
}
WebRequest& WebRequest::SetArgs(const std::string& key, const std::string& value) {
  AppendArg(args, key, value);
  return *this;
}
WebRequest& WebRequest::SetArgs2(const std::string& key, const std::string& value) {
  AppendArg(args2, key, value);
  return *this;
}
WebRequest& WebRequest::SetBody(std::string text) {
  // Empty text leaves the present body alone, so RetrySend can pass the old body on without
  // checking it.
  if (!text.empty()) body = std::move(text);
  return *this;
}
WebRequest& WebRequest::SetRaw(Bytes bytes) {
  if (!bytes.empty()) raw = std::move(bytes);
  return *this;
}
WebRequest& WebRequest::SetUploadWithBody() {
  // Copies what is set at this moment, so SetBody has to come first.
  if (!body.empty()) request.body.assign(body.begin(), body.end());
  return *this;
}
WebRequest& WebRequest::SetUploadWithRaw() {
  if (!raw.empty()) request.body = raw;
  return *this;
}
WebRequest& WebRequest::SetRequestHeader(const std::string& name, const std::string& value) {
  // Recorded as well as set, because RetrySend replays this list. If a name was set twice, the
  // replay ends with the later value, as before.
  header.emplace_back(name, value);
  PutHeader(request, name, value);
  return *this;
}
WebRequest& WebRequest::SetRequestHeader2(const std::string& name, const std::string& value) {
  // Not recorded in header, so a retry starts without it and PrepareWebRequest has to set it
  // again. This suits values that hold for one attempt, such as a signature.
  PutHeader(request, name, value);
  return *this;
}
WebRequest& WebRequest::SetCallBack(Callback value) {
  callback = std::move(value);
  return *this;
}
WebRequest& WebRequest::SetTimeout(float seconds) {
  timeout = seconds;
  return *this;
}
WebRequest& WebRequest::SetIndicator(bool value) {
  bIndicator = value;
  return *this;
}
WebRequest& WebRequest::SetRetry(bool retry, bool cancelable) {
  bRetry = retry;
  bCancelable = cancelable;
  return *this;
}
WebRequest& WebRequest::SendTo(std::string value) {
  prefix = std::move(value);
  return *this;
}

// ---- BaseHttpClient ----

struct BaseHttpClient::Pending {
  // Not owned. The destructor sets done on each listed entry of its client, and the routines check
  // done before they use this pointer.
  BaseHttpClient* client = nullptr;
  WebRequestPtr request;
  engine::net::HttpRequestId id = 0;
  bool answered = false;  // the transport has finished
  engine::net::HttpResponse answer;
  bool done = false;  // reported (or timed out, or its client is gone)
};

namespace {

std::vector<std::shared_ptr<BaseHttpClient::Pending>>& PendingList() {
  static std::vector<std::shared_ptr<BaseHttpClient::Pending>> list;
  return list;
}

// Lets the retry dialog's callback find out whether its client still exists, since the dialog may
// be answered much later.
std::set<const BaseHttpClient*>& LiveClients() {
  static std::set<const BaseHttpClient*> live;
  return live;
}

// Host of the send and time-out routines; lives through scene loads and polls the transport each frame
// before routines run, so an answer is handled in the frame it arrives.
class HttpClientHost : public engine::Component {
 public:
  void Update(float) override { engine::net::HttpService::Instance().Poll(); }
};

HttpClientHost* Host() {
  // Null without a running engine, as there would be no frames to run the routines or poll the
  // transport.
  if (!engine::Engine::Current()) return nullptr;
  if (auto* object = engine::GameObject::Find("HttpClient"))
    if (auto* host = object->GetComponent<HttpClientHost>()) return host;
  auto& object = engine::GameObject::Create("HttpClient");
  engine::GameObject::DontDestroyOnLoad(object);
  return &object.AddComponent<HttpClientHost>();
}

template <class P>
void Forget(const P& pending) {
  // pending must not refer to an element of the shared list itself, because remove shifts the
  // elements while still comparing with it. Callers pass their own copy of the pointer.
  auto& list = PendingList();
  list.erase(std::remove(list.begin(), list.end(), pending), list.end());
}

}  // namespace

BaseHttpClient::BaseHttpClient() : devicesInfo(HttpHelper::GetDeviceInfo()) {
  // What the destructor uses is made first, so that at exit it is torn down after every client: a
  // process-wide client still aborts its requests in flight then.
  engine::net::HttpService::Instance();
  PendingList();
  LiveClients().insert(this);
}

BaseHttpClient::~BaseHttpClient() {
  LiveClients().erase(this);
  // A copy, because Forget takes entries out of the shared list during the loop.
  auto list = PendingList();
  for (auto& pending : list) {
    if (pending->client != this) continue;
    // Set before the abort, so that both routines end without calling Response on a client that is
    // gone.
    pending->done = true;
    Forget(pending);
    engine::net::HttpService::Instance().Abort(pending->id);
  }
}

long long BaseHttpClient::TimeStamp() {
  return HttpHelper::GetTimeStamp();
}

std::string BaseHttpClient::GetSecretBase64Device(const std::string& desKey) const {
  return HttpHelper::UrlBase64EncodingWithDES(devicesInfo, desKey);
}

// Joins the two argument lists with the separator they need: args "a=1" and args2 "b=2" give
// "?a=1&b=2", and args2 alone gives "?b=2".
std::string BaseHttpClient::BuildAddress(const WebRequest& webRequest) {
  std::string address = webRequest.prefix + webRequest.url;
  if (!webRequest.args.empty()) address += "?" + webRequest.args;
  if (!webRequest.args2.empty()) address += (webRequest.args.empty() ? "?" : "&") + webRequest.args2;
  return address;
}

void BaseHttpClient::SendWebRequest(const WebRequestPtr& webRequest) {
  auto& request = webRequest->request;
  request.url = BuildAddress(*webRequest);
  request.method = webRequest->method;
  // The transport's own limit stays behind ours so that ours decides.
  request.timeoutMs = webRequest->timeout > 0 ? static_cast<long>(webRequest->timeout * 1000) + 5000 : 0;
  if (webRequest->bIndicator) AppFace::Instance().ShowIndicator(true);

  auto pending = std::make_shared<Pending>();
  pending->client = this;
  pending->request = webRequest;
  webRequest->sendTime = TimeStamp();
  HttpClientHost* host = Host();
  if (!host) {
    engine::LogError("http: no engine loop is running; the request is not sent");
    // Reported from within this call, so without an engine a caller can get its failure, or the
    // retry dialog, before SendWebRequest returns.
    Response(kNetworkError, webRequest);
    return;
  }
  PendingList().push_back(pending);
  // The transport's callback holds only a weak pointer and just stores the answer; handling is
  // left to SendRoutine. An answer that comes after the Pending is gone is dropped.
  std::weak_ptr<Pending> weak = pending;
  pending->id =
      engine::net::HttpService::Instance().Send(request, [weak](const engine::net::HttpResponse& answer) {
        if (auto p = weak.lock()) {
          p->answer = answer;
          p->answered = true;
        }
      });
  host->StartRoutine(SendRoutine(pending));
  if (webRequest->timeout > 0) host->StartRoutine(TimeoutRoutine(pending));
}

engine::Routine BaseHttpClient::SendRoutine(std::shared_ptr<Pending> pending) {
  Pending* raw = pending.get();  // kept alive by this frame
  co_await engine::WaitUntil([raw] { return raw->answered || raw->done; });
  if (pending->done) co_return;  // timed out: code 1 was reported, the late answer is ignored
  // Set before Response, which can run any handler, so that TimeoutRoutine cannot report the same
  // request again.
  pending->done = true;
  Forget(pending);
  auto& webRequest = pending->request;
  const auto& answer = pending->answer;
  webRequest->costTime = TimeStamp() - webRequest->sendTime;
  int code = kNetworkError;
  if (answer.outcome == engine::net::HttpResponse::Outcome::Completed) {
    webRequest->status = answer.status;
    webRequest->responseBytes = answer.body;
    // 200 is the only success: 404 gives kHttpError and 204 gives kOtherStatus. Status and body
    // are filled in for these too, so a handler can look at them.
    code = answer.status == 200 ? kOk : answer.status >= 400 ? kHttpError : kOtherStatus;
  }
  pending->client->Response(code, webRequest);
}

// Counts real time, not game time, and looks at the end of every frame; ends by itself once answered.
engine::Routine BaseHttpClient::TimeoutRoutine(std::shared_ptr<Pending> pending) {
  const double start = engine::Time::RealTime();
  for (;;) {
    co_await engine::EndOfFrame();
    // An answer that has arrived but is not yet handled also ends the count, which leaves the
    // report to SendRoutine.
    if (pending->done || pending->answered) co_return;
    if (engine::Time::RealTime() - start <= pending->request->timeout) continue;
    // Marked done before the abort, so SendRoutine wakes up only to finish and the time-out is the
    // one result reported.
    pending->done = true;
    Forget(pending);
    engine::net::HttpService::Instance().Abort(pending->id);
    auto& webRequest = pending->request;
    webRequest->costTime = TimeStamp() - webRequest->sendTime;
    pending->client->Response(kTimeout, webRequest);
    co_return;
  }
}

std::size_t BaseHttpClient::InFlight() {
  return PendingList().size();
}

void BaseHttpClient::Response(int code, const WebRequestPtr& webRequest) {
  auto report = [](BaseHttpClient* client, int c, const WebRequestPtr& r) {
    // An exception from a handler is logged and stops here, so it does not escape into the routine
    // or dialog that called Response.
    try {
      client->HandleResp(c, *r);
    } catch (const std::exception& e) {
      engine::LogWarning(std::string("http: answer handler failed: ") + e.what());
    }
  };
  if (code != kOk && webRequest->bRetry) {
    // The failure is reported only when the player gives up, so a retried request reaches its caller
    // once, with the final outcome.
    AppFace::Instance().OpenRetryDialog(
        [this, code, webRequest, report](bool retry) {
          // The client may have been destroyed while the dialog was open. Until this check passes,
          // this serves only as a value to look up and is not dereferenced.
          if (!LiveClients().count(this)) return;
          if (retry) {
            RetrySend(webRequest);
            return;
          }
          // The indicator was left on while the dialog was open and goes off only now that the
          // request is over.
          if (webRequest->bIndicator) AppFace::Instance().ShowIndicator(false);
          report(this, code, webRequest);
        },
        webRequest->bCancelable);
    return;
  }
  if (webRequest->bIndicator) AppFace::Instance().ShowIndicator(false);
  report(this, code, webRequest);
}

// Builds a new request, because the old one carries its answer, times and signature. The prefix,
// args2 and headers set by SetRequestHeader2 are not copied; PrepareWebRequest supplies them
// again, and also moves raw into the upload where the client uses it.
void BaseHttpClient::RetrySend(const WebRequestPtr& old) {
  auto fresh = WebRequest::Create(old->url, old->method);
  fresh->SetCallBack(old->callback).SetBody(old->body).SetUploadWithBody().SetRaw(old->raw);
  fresh->SetIndicator(old->bIndicator).SetRetry(old->bRetry, old->bCancelable).SetTimeout(old->timeout);
  // Copied as text, since the list is already percent-encoded and SetArgs would encode it a second
  // time.
  fresh->args = old->args;
  for (const auto& [name, value] : old->header) fresh->SetRequestHeader(name, value);
  PrepareWebRequest(fresh);
}

}  // namespace Network::HttpClient
