// One row of the server table: where a service lives and the key material its client signs with.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace Network::HttpClient {

struct ServerPrefix {
  int key = 0;
  std::string prefix;  // production base address
  std::string test;    // test base address
  std::string apiKey;
  std::string apiSecret;
  std::string desKey;
};

// Where clients read their rows from: the server table of the configuration manager unless another
// source is installed (tests, a play command that points the game elsewhere).
using ServerTable = std::function<std::optional<ServerPrefix>(int key)>;
void SetServerTable(ServerTable table);
// Points one row at another base address (both its production and test address), whatever the source;
// an empty address takes the override away. The game's start options use it for the services it is given.
void SetServerAddress(int key, const std::string& address);
std::optional<ServerPrefix> GetServerPrefix(int key);

}  // namespace Network::HttpClient
