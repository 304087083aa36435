// Uploads a picked image (JPEG, PNG or BMP, at most 3 MiB) to the file service and hands back its answer,
// a JSON object whose "url" is where the image was stored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "network/httpclient/BaseHttpClient.h"
#include "network/httpclient/ServerPrefix.h"

namespace Network::FileUpload {

class FileUploadHttpClient : public HttpClient::BaseHttpClient {
 public:
  static constexpr int kServerRow = 7;
  static constexpr std::uintmax_t kMaxBytes = 3 * 1024 * 1024;

  static FileUploadHttpClient& Instance();
  explicit FileUploadHttpClient(HttpClient::ServerPrefix cfg);

  // handle gets the answer text after a successful upload, or "" when the file is refused before sending
  // (with its toast). A failed upload offers the retry dialog; handle is called if a retry succeeds, and
  // failed once the player gives up, so the caller can end what waits on the upload.
  void UploadPicture(const std::string& path, const std::string& contentType, const std::string& dir,
                     const std::string& sp, const std::string& bucket,
                     std::function<void(const std::string&)> handle, std::function<void()> failed);

  // Shows a message of the message table by key; the game points it at its toast.
  static void SetToast(std::function<void(const std::string& key)> toast);

  std::string ApiKey, ApiSecret;
  bool bOfficialServer = true;
  std::string prefix;

 protected:
  void Init() override;
  void PrepareWebRequest(const HttpClient::WebRequestPtr& webRequest) override;
  void HandleResp(int code, HttpClient::WebRequest& webRequest) override;

 private:
  FileUploadHttpClient();
  HttpClient::ServerPrefix m_cfg;
};

}  // namespace Network::FileUpload
