// Where the game meets the native shell: one handler whose methods are called by name, and the entry points
// of the game the shell calls back by name. Nothing else of the shell is visible to the game.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Pellora {

// Bool and int arguments travel boxed, texts as texts.
using BridgeArg = std::variant<bool, int, std::string>;

class INativeHandler {
 public:
  virtual ~INativeHandler() = default;
  // Runs one bridge method. The result is text (numbers and bools in decimal/"true"/"false") or nullopt
  // for methods without one. May throw: the bridge swallows native errors.
  virtual std::optional<std::string> Call(const std::string& method, const std::vector<BridgeArg>& args) = 0;
};

// The shell's way back: an entry point of the game's bridge by name with one text argument. Safe to call
// from any thread; the game acts on it on its main thread.
using EngineEntry = std::function<void(const std::string& entryPoint, const std::string& arg)>;

}  // namespace Pellora
