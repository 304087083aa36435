// The listeners of one model's data updates, each told the update's ENotice id.
#pragma once

#include <functional>
#include <map>
#include <utility>

#include "common/gamecore/NoticeCenter.h"

namespace Game {

class DataUpdates {
 public:
  // The id takes the listener away again.
  int Register(std::function<void(int)> listener) {
    const int id = nextId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
  }
  void UnRegister(int id) { listeners_.erase(id); }
  // Every listener registered when the update began: one may register or leave while it is told.
  void Send(Common::GameCore::ENotice code) const {
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) listener(static_cast<int>(code));
  }
  void Clear() { listeners_.clear(); }

 private:
  int nextId_ = 1;
  std::map<int, std::function<void(int)>> listeners_;
};

}  // namespace Game
