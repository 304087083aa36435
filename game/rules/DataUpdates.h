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
    const int id = m_nextId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
  }
  void UnRegister(int id) { m_listeners.erase(id); }
  // Every listener registered when the update began: one may register or leave while it is told.
  void Send(Common::GameCore::ENotice code) const {
    const auto listeners = m_listeners;
    for (const auto& [id, listener] : listeners) listener(static_cast<int>(code));
  }
  void Clear() { m_listeners.clear(); }

 private:
  int m_nextId = 1;
  std::map<int, std::function<void(int)>> m_listeners;
};

}  // namespace Game
