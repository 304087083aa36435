// Sections: providers, digests, block ciphers, Base64, random.
#include "engine/crypto/Crypto.h"

#include "engine/core/Log.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

namespace engine::crypto {
namespace {

// DES lives in the legacy provider; loading any provider stops the default one from loading by itself.
// Unloaded at exit so OpenSSL's own clean-up frees everything.
class Providers {
 public:
  // A null first argument selects OpenSSL's default library context, the same one RunCipher
  // fetches ciphers from. Each load can fail on its own; that is logged and leaves a null pointer.
  Providers()
      : m_legacy(OSSL_PROVIDER_load(nullptr, "legacy")), m_default(OSSL_PROVIDER_load(nullptr, "default")) {
    if (!m_legacy) LogError("crypto: OpenSSL legacy provider failed to load");
    if (!m_default) LogError("crypto: OpenSSL default provider failed to load");
  }
  // The null checks cover a provider that failed to load.
  ~Providers() {
    if (m_default) OSSL_PROVIDER_unload(m_default);
    if (m_legacy) OSSL_PROVIDER_unload(m_legacy);
  }
  // A copy would hold the same two handles and unload them a second time.
  Providers(const Providers&) = delete;
  Providers& operator=(const Providers&) = delete;

 private:
  OSSL_PROVIDER* m_legacy;
  OSSL_PROVIDER* m_default;
};

// A function-local static: loaded once, and safely when two threads arrive together.
void LoadProviders() {
  static const Providers providers;
}

// These deleters let unique_ptr release the OpenSSL objects on every early return of RunCipher.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct CipherFree {
  void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};

// One EVP pass over input; padding is OpenSSL's PKCS#7 when pkcs7 is set, none otherwise.
std::optional<Bytes> RunCipher(const char* name, const Bytes& key, const std::uint8_t* iv, const Bytes& input,
                               bool encrypt, bool pkcs7) {
  // The fetch yields null when no loaded provider offers the name, so the DES callers must run
  // LoadProviders first.
  std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(nullptr, name, nullptr));
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!cipher || !ctx) {
    LogError(std::string("crypto: cipher unavailable: ") + name);
    return std::nullopt;
  }
  // The key length is not passed on: OpenSSL reads as many bytes as the cipher needs, so callers
  // check it beforehand. iv is null for ECB, which uses none.
  if (!EVP_CipherInit_ex2(ctx.get(), cipher.get(), key.data(), iv, encrypt ? 1 : 0, nullptr))
    return std::nullopt;
  // Padding is on by default. With it off, the final step fails unless the input was a whole
  // number of blocks.
  EVP_CIPHER_CTX_set_padding(ctx.get(), pkcs7 ? 1 : 0);
  // One spare block makes room for PKCS#7 padding: 8 bytes under DES become 16.
  Bytes out(input.size() + static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher.get())));
  int written = 0;
  int tail = 0;
  // The final step writes directly after what the update wrote. When decrypting with pkcs7 it also
  // checks the padding, so bad padding ends as an empty optional.
  if (!EVP_CipherUpdate(ctx.get(), out.data(), &written, input.data(), static_cast<int>(input.size())) ||
      !EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail)) {
    return std::nullopt;
  }
  // Cuts the spare room: decrypting the 8-byte block of "abc" starts with a 16-byte buffer and
  // ends with 3 bytes.
  out.resize(static_cast<std::size_t>(written + tail));
  return out;
}

// Sizes in bytes. kDesKey doubles as the DES block size in DesEcbDecrypt, as both are 8.
constexpr std::size_t kAesBlock = 16;
constexpr std::size_t kAesKey = 32;
constexpr std::size_t kDesKey = 8;

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// "=" is not among the 64 symbols, so the caller must cut the padding off first.
bool IsBase64Char(char c) {
  return c != '\0' && std::char_traits<char>::find(kBase64Alphabet, 64, c) != nullptr;
}

}  // namespace

Bytes ToBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}
std::string ToText(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A failure gives an empty string, which no real digest can be.
std::string Md5Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr)) {
    LogError("crypto: MD5 failed");
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // High half first, so the byte 0xd4 becomes "d4".
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0f]);
  }
  return hex;
}

Bytes HmacSha256(std::string_view key, std::string_view data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // A zero-length key still needs a non-null pointer.
  static const unsigned char kEmpty = 0;
  const void* keyData = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
  if (!HMAC(EVP_sha256(), keyData, static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &size)) {
    LogError("crypto: HMAC-SHA256 failed");
    return {};
  }
  return Bytes(mac, mac + size);
}

std::optional<Bytes> AesCbcZeroPadEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain) {
  if (key.size() != kAesKey || iv.size() != kAesBlock) return std::nullopt;
  Bytes padded = plain;
  // Rounds up to whole blocks: 17 bytes become 32, while 16 stay 16. The original length is not
  // recorded anywhere.
  padded.resize((plain.size() + kAesBlock - 1) / kAesBlock * kAesBlock, 0);
  if (padded.empty()) return Bytes{};
  return RunCipher("AES-256-CBC", key, iv.data(), padded, true, false);
}

std::optional<Bytes> AesCbcZeroPadDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher) {
  // The cipher runs without padding here, so a partial block could not be finished.
  if (key.size() != kAesKey || iv.size() != kAesBlock || cipher.size() % kAesBlock != 0) return std::nullopt;
  if (cipher.empty()) return Bytes{};
  return RunCipher("AES-256-CBC", key, iv.data(), cipher, false, false);
}

std::optional<Bytes> DesEcbEncrypt(const Bytes& key, const Bytes& plain) {
  if (key.size() < kDesKey) return std::nullopt;
  // Must come before the fetch in RunCipher. The AES functions need no such call, since the
  // default provider has AES and Providers loads that one too.
  LoadProviders();
  return RunCipher("DES-ECB", Bytes(key.begin(), key.begin() + kDesKey), nullptr, plain, true, true);
}

std::optional<Bytes> DesEcbDecrypt(const Bytes& key, const Bytes& cipher) {
  // Empty input is refused, unlike in AES: PKCS#7 always adds at least one byte, so even an empty
  // text encrypts to 8 bytes.
  if (key.size() < kDesKey || cipher.empty() || cipher.size() % kDesKey != 0) return std::nullopt;
  LoadProviders();
  return RunCipher("DES-ECB", Bytes(key.begin(), key.begin() + kDesKey), nullptr, cipher, false, true);
}

std::string Base64Encode(const Bytes& bytes) {
  // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
  // writes. Four bytes need 4 * 2 + 1 = 9; the call returns 8 and the resize drops the NUL.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                   static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(size));
  return text;
}

std::optional<Bytes> Base64Decode(std::string_view text) {
  // EVP_DecodeBlock skips white space and does not check where "=" stands, so check the form first.
  if (text.size() % 4 != 0) return std::nullopt;
  // Counts at most two "=" at the end. In "====" the other two stay in the body and fail the
  // alphabet check.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view body = text.substr(0, text.size() - padding);
  if (!std::all_of(body.begin(), body.end(), IsBase64Char)) return std::nullopt;
  if (text.empty()) return Bytes{};
  // "Zg==" gets 3 bytes here, EVP_DecodeBlock returns 3, and taking off 2 for the padding leaves
  // 1.
  Bytes out(text.size() / 4 * 3);
  const int size = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
  if (size < 0 || static_cast<std::size_t>(size) < padding) return std::nullopt;
  // The returned length counts the bytes that "=" stands for.
  out.resize(static_cast<std::size_t>(size) - padding);
  return out;
}

std::string Base64UrlEncode(const Bytes& bytes) {
  std::string text = Base64Encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  return text;
}

std::optional<Bytes> Base64UrlDecode(std::string_view text) {
  // One character left over carries only 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string standard(text);
  for (char& c : standard) {
    if (c == '-') {
      c = '+';
    } else if (c == '_') {
      c = '/';
    } else if (c == '+' || c == '/' || c == '=') {
      // The standard alphabet and padding are refused, so the two forms cannot be mixed.
      return std::nullopt;
    }
  }
  // Restores the dropped padding: length 3 gets one "=", length 2 gets two. The outer remainder
  // turns 4 into 0 for whole groups.
  standard.append((4 - standard.size() % 4) % 4, '=');
  return Base64Decode(standard);
}

Bytes RandomBytes(std::size_t count) {
  Bytes bytes(count);
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    // Not expected on Linux; the kernel source behind random_device is still a secure one.
    LogError("crypto: RAND_bytes failed, using the system random device");
    std::random_device device;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
  }
  return bytes;
}

std::string NewGuid() {
  Bytes b = RandomBytes(16);
  // Puts the version, 4, in the high half of byte 6 and the variant bits 10 at the top of byte 8;
  // 0xff there becomes 0xbf. The fourth group thus starts with 8, 9, a or b.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  // 32 digits, 4 hyphens and the closing NUL.
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

}  // namespace engine::crypto
