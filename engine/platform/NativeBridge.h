// Where a game meets the native application shell around it: one handler whose methods the game calls by
// name, and the game's entry points the shell calls back by name. Neither side sees more of the other.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace engine {

// Bool and int arguments travel boxed, texts as texts.
using BridgeArg = std::variant<bool, int, std::string>;

class INativeHandler {
 public:
  virtual ~INativeHandler() = default;
  // Runs one native method. The result is text (numbers and bools in decimal/"true"/"false") or nullopt
  // for methods without one. May throw, as a native error does; the caller catches.
  virtual std::optional<std::string> Call(const std::string& method, const std::vector<BridgeArg>& args) = 0;
};

// The shell's way back: an entry point of the game by name with one text argument. Safe to call from any
// thread; the game acts on it on its main thread.
using EngineEntry = std::function<void(const std::string& entryPoint, const std::string& arg)>;

}  // namespace engine
