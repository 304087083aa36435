// The stand-in service's own crypto and encoding: its own OpenSSL code, so that the client's is checked
// against a second implementation.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace Services {

using Bytes = std::string;  // byte strings

std::optional<Bytes> Des(const std::string& desKey, const Bytes& in, bool encrypt);
std::string Base64Url(const Bytes& in);
std::optional<Bytes> FromBase64Url(std::string text);
std::string Sign(const std::string& secret, const std::string& text);
bool SameText(const std::string& a, const std::string& b);  // in constant time
std::string RandomHex(std::size_t bytes);
std::optional<std::string> PercentDecode(const std::string& in);
// A query's arguments; nullopt when a part is malformed or an argument is given twice.
std::optional<std::map<std::string, std::string>> ParseQuery(const std::string& query);

}  // namespace Services
