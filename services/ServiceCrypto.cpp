/*
 * Does the byte-level work behind the request checks: DES, HMAC-SHA256 signatures, base64url, hex
 * and query parsing. Decoders and Des report bad input as nullopt, so a caller can turn it into a
 * refusal without catching anything. Sign passes its digest through Base64Url, and ParseQuery
 * decodes each name and value with PercentDecode. The OpenSSL providers and the DES cipher are set
 * up once and shared by later calls.
 */
#include "services/ServiceCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <cctype>
#include <vector>

namespace Services {

namespace {

// DES sits in OpenSSL's legacy provider. Loading one provider by hand stops the default one from
// loading by itself, so both are named. The static makes this run once, even with several threads
// arriving together.
void LoadProviders() {
  static const bool loaded = [] {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    return true;
  }();
  (void)loaded;
}

}  // namespace

std::optional<Bytes> Des(const std::string& desKey, const Bytes& in, bool encrypt) {
  LoadProviders();
  // The cipher reads exactly 8 key bytes from the pointer; any further ones are ignored.
  if (desKey.size() < 8) return std::nullopt;
  // Fetched once: a fetch per call takes the providers' locks on every request.
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::optional<Bytes> result;
  if (ctx && cipher &&
      EVP_CipherInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(desKey.data()), nullptr,
                        encrypt ? 1 : 0) == 1) {
    // Padding adds 1 to 8 bytes, so 13 bytes become 16 and 16 become 24; the extra 16 always
    // suffice.
    Bytes out(in.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    // When decrypting, the final step checks length and padding, so input that is not whole 8-byte
    // blocks ends as nullopt.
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
  // The extra byte holds the terminating NUL that EVP_EncodeBlock writes but leaves out of its
  // count.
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
  // Checked before the letters are mapped, so '+', '/' and '=' in the input are refused.
  for (char c : text)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return std::nullopt;
  // A single left-over character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  // "QQ" becomes "QQ==", which decodes to 3 bytes; taking off the pad of 2 leaves the one byte
  // "A".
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

// The 32-byte digest gives 44 base64 characters, 43 once the padding is dropped.
std::string Sign(const std::string& secret, const std::string& text) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &len);
  return Base64Url(Bytes(reinterpret_cast<char*>(mac), len));
}

bool SameText(const std::string& a, const std::string& b) {
  // The lengths must match first, since CRYPTO_memcmp reads the same number of bytes from both.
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

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> PercentDecode(const std::string& in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // Both digits must be there: "%4" is refused, while "%41" gives 4 * 16 + 1 = 65, an "A". A '+'
    // is kept as it is.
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
    // Split first and decoded after, so an encoded '&' or '=' stays part of its name or value.
    auto key = PercentDecode(part.substr(0, eq));
    auto value = PercentDecode(part.substr(eq + 1));
    // Names are compared decoded, so "a=1&%61=2" counts as a duplicate.
    if (!key || !value || args.count(*key)) return std::nullopt;
    args[*key] = *value;
    // One trailing '&' ends the loop quietly, but an empty part in the middle has no '=' and is
    // refused.
    start = end + 1;
  }
  return args;
}

}  // namespace Services
