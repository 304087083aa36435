// Cryptographic and encoding primitives on OpenSSL 3. Byte buffers in, byte buffers out; failures are
// empty optionals, never exceptions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::crypto {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(std::string_view text);
std::string ToText(const Bytes& bytes);

// Lower-case hexadecimal MD5 digest (32 characters).
std::string Md5Hex(std::string_view data);
Bytes HmacSha256(std::string_view key, std::string_view data);

// AES-256-CBC with zero-byte padding up to a block multiple (nothing added when already a multiple).
// key is 32 bytes, iv 16 bytes. Decrypt returns the padded clear bytes; callers strip trailing NULs.
std::optional<Bytes> AesCbcZeroPadEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain);
std::optional<Bytes> AesCbcZeroPadDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher);

// DES-ECB with PKCS#7 padding; the key is the first 8 bytes of key (shorter keys fail).
std::optional<Bytes> DesEcbEncrypt(const Bytes& key, const Bytes& plain);
std::optional<Bytes> DesEcbDecrypt(const Bytes& key, const Bytes& cipher);

// Standard Base64 with padding, and base64url (RFC 4648 section 5) without padding.
std::string Base64Encode(const Bytes& bytes);
std::optional<Bytes> Base64Decode(std::string_view text);
std::string Base64UrlEncode(const Bytes& bytes);
std::optional<Bytes> Base64UrlDecode(std::string_view text);

// Bytes from the operating system's secure random source.
Bytes RandomBytes(std::size_t count);
// A random (version 4) GUID, lower-case, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
std::string NewGuid();

}  // namespace engine::crypto
