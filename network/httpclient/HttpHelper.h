// Encodings, encryption and signing shared by the service clients.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/net/Http.h"
#include "network/httpclient/WebRequest.h"

namespace Network::HttpClient {

class HttpHelper {
 public:
  // DES-ECB with PKCS#7 under the first 8 bytes of desKey; empty on failure.
  static Bytes EncryptString(const std::string& text, const std::string& desKey);
  static std::string DecryptString(const Bytes& bytes, const std::string& desKey);
  static Bytes DecryptBytes(const Bytes& bytes, const std::string& desKey);
  static std::string UrlBase64Encoding(const Bytes& bytes);
  static std::string UrlBase64EncodingWithDES(const std::string& text, const std::string& desKey);
  // HMAC-SHA256 over method, path, query and (POST with withBody) the plain body, in base64url.
  static std::string Signature(const WebRequest& request, const std::string& apiSecret, bool withBody);
  static std::string SignatureText(const WebRequest& request, bool withBody);
  // Serialises the sections into raw; returns the content type with its boundary.
  static std::string CreateMultipartFormRaw(const std::vector<engine::net::MultipartSection>& sections,
                                            Bytes& raw);
  static std::string GetDeviceInfo();
  // Milliseconds since 1970-01-01 UTC on the game clock.
  static long long GetTimeStamp();
  // Replaces the game clock (tests); an empty function restores it.
  static void SetTimeSource(std::function<long long()> source);
};

}  // namespace Network::HttpClient
