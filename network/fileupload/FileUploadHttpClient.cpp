/*
 * Checks a picked image locally, wraps it as a multipart form and posts it to the file service.
 * UploadPicture answers a refused file at once, with a toast and an empty string, and hands the
 * rest to PrepareWebRequest, which signs and sends. The base client calls PrepareWebRequest again
 * for a retry, so whatever must be new for each attempt is set there. A finished request comes
 * back through HandleResp, which fills the response text before it runs the callback.
 */
#include "network/fileupload/FileUploadHttpClient.h"

#include <filesystem>
#include <fstream>

#include "engine/core/Log.h"
#include "network/httpclient/HttpHelper.h"

namespace Network::FileUpload {

using HttpClient::HttpHelper;
using HttpClient::WebRequest;

namespace {

// One toast function shared by all clients of this type, made on first use and empty until
// SetToast is called; ShowToast does nothing while it is empty.
std::function<void(const std::string&)>& Toast() {
  static std::function<void(const std::string&)> toast;
  return toast;
}

void ShowToast(const std::string& key) {
  if (Toast()) Toast()(key);
}

// Joins the first two bytes as decimal numbers: 0xFF 0xD8 gives "255216", 'B' 'M' gives "6677" and
// 0x89 'P' gives "13780". None of these tags can be split into two byte values in another way, so
// no other pair matches.
bool AcceptedSignature(const HttpClient::Bytes& head) {
  if (head.size() < 2) return false;
  const std::string tag = std::to_string(head[0]) + std::to_string(head[1]);
  return tag == "255216" || tag == "6677" || tag == "13780";  // JPEG, BMP, PNG
}

}  // namespace

void FileUploadHttpClient::SetToast(std::function<void(const std::string&)> toast) {
  Toast() = std::move(toast);
}

FileUploadHttpClient& FileUploadHttpClient::Instance() {
  static FileUploadHttpClient instance;
  return instance;
}

FileUploadHttpClient::FileUploadHttpClient() {
  if (auto row = HttpClient::GetServerPrefix(kServerRow)) {
    m_cfg = *row;
  } else {
    engine::LogError("upload: server table row 7 is missing; uploads will be refused");
  }
  Init();
}

FileUploadHttpClient::FileUploadHttpClient(HttpClient::ServerPrefix cfg) : m_cfg(std::move(cfg)) {
  Init();
}

// Called from the constructors, where a virtual call does not reach an override in a derived
// class. The prefix is chosen here, so a later change of bOfficialServer has no effect until Init
// runs again.
void FileUploadHttpClient::Init() {
  ApiKey = m_cfg.apiKey;
  ApiSecret = m_cfg.apiSecret;
  prefix = bOfficialServer ? m_cfg.prefix : m_cfg.test;
}

void FileUploadHttpClient::UploadPicture(const std::string& path, const std::string& contentType,
                                         const std::string& dir, const std::string& sp,
                                         const std::string& bucket,
                                         std::function<void(const std::string&)> handle,
                                         std::function<void()> failed) {
  // Checked before reading: a picked path may be a folder, a device or something huge.
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::is_regular_file(status)) {
    engine::LogWarning("upload: the picked image is not a readable file");
    ShowToast("image_error");
    return handle("");
  }
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) {
    ShowToast("image_error");
    return handle("");
  }
  // A file over the limit is only opened for its signature; a file that grows meanwhile is cut at one
  // byte past the limit, which is enough to refuse it.
  HttpClient::Bytes data(size > kMaxBytes ? 2 : static_cast<std::size_t>(size) + 1);
  std::ifstream file(path, std::ios::binary);
  file.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // A read that reaches the end of the file sets the stream's fail state, so gcount and not the
  // state tells how much arrived. A 100-byte file asks for 101 bytes and keeps 100.
  data.resize(static_cast<std::size_t>(file.gcount()));
  if (!AcceptedSignature(data)) {
    ShowToast("image_error");
    return handle("");
  }
  // The first test covers a file that was too big from the start, of which two bytes were read;
  // the second covers one that grew to the limit plus one during the read.
  if (size > kMaxBytes || data.size() > kMaxBytes) {
    ShowToast("size_failed");
    return handle("");
  }

  HttpClient::Bytes raw;
  const std::string type =
      HttpHelper::CreateMultipartFormRaw({{"file", "file", contentType, std::move(data)}}, raw);
  auto request = WebRequest::Create("/api/v1/upload", "POST");
  request->SetIndicator(true).SetRetry(true, true).SetTimeout(10);
  request->SetArgs("dir", dir).SetArgs("sp", sp).SetArgs("bucket", bucket);
  // The type is returned together with these bytes and has to travel with them, so it is set as a
  // header that a retry copies.
  request->SetRaw(std::move(raw)).SetRequestHeader("Content-Type", type);
  // With retry on, a failure code arrives here only after the player has declined another try, so
  // exactly one of handle and failed answers the attempt.
  request->SetCallBack([handle = std::move(handle), failed = std::move(failed)](int code, WebRequest& r) {
    if (code == HttpClient::kOk) return handle(r.response);
    engine::LogWarning("upload: given up after transport code " + std::to_string(code));
    if (failed) failed();
  });
  PrepareWebRequest(request);
}

void FileUploadHttpClient::PrepareWebRequest(const HttpClient::WebRequestPtr& webRequest) {
  auto& r = *webRequest;
  // Cleared so that the key and timestamp appear once, however often a request is prepared.
  r.args2.clear();
  r.SetArgs2("api_key", ApiKey).SetArgs2("timestamp", std::to_string(TimeStamp()));
  r.SetUploadWithRaw();
  // Signed after the arguments and body are in place. SetRequestHeader2 does not record the token
  // for retries, so each attempt gets one that matches its own timestamp.
  r.SetRequestHeader2("X-Auth-Token", HttpHelper::Signature(r, ApiSecret, false));
  r.SendTo(prefix);
  SendWebRequest(webRequest);
}

void FileUploadHttpClient::HandleResp(int code, HttpClient::WebRequest& webRequest) {
  // The text is filled on success only, and before the callback, which reads it.
  if (code == HttpClient::kOk)
    webRequest.response.assign(webRequest.responseBytes.begin(), webRequest.responseBytes.end());
  if (webRequest.callback) webRequest.callback(code, webRequest);
}

}  // namespace Network::FileUpload
