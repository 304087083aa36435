// Small reuse pools for plain objects and lists (UI effects). Objects live as long as their pool.
#pragma once

#include "engine/core/Log.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace Common::GameCore::Generic {

template <class T>
class ObjectPool {
 public:
  explicit ObjectPool(std::function<void(T&)> actionOnGet = {}, std::function<void(T&)> actionOnRelease = {})
      : m_ActionOnGet(std::move(actionOnGet)), m_ActionOnRelease(std::move(actionOnRelease)) {}

  T* Get() {
    T* element;
    if (m_idle.empty()) {
      m_all.push_back(std::make_unique<T>());
      element = m_all.back().get();
    } else {
      element = m_idle.back();
      m_idle.pop_back();
    }
    if (m_ActionOnGet) m_ActionOnGet(*element);
    return element;
  }

  // Releasing an element that is already idle would hand it out twice later: it is refused.
  void Release(T* element) {
    if (!element) return;
    if (std::find(m_idle.begin(), m_idle.end(), element) != m_idle.end()) {
      engine::LogError("Internal error. Trying to destroy object that is already released to pool.");
      return;
    }
    if (m_ActionOnRelease) m_ActionOnRelease(*element);
    m_idle.push_back(element);
  }

  int countAll() const { return static_cast<int>(m_all.size()); }
  int countActive() const { return countAll() - countInactive(); }
  int countInactive() const { return static_cast<int>(m_idle.size()); }

 private:
  std::function<void(T&)> m_ActionOnGet;
  std::function<void(T&)> m_ActionOnRelease;
  std::vector<std::unique_ptr<T>> m_all;
  std::vector<T*> m_idle;
};

template <class T>
class ListPool {
 public:
  static std::vector<T>* Get() { return Pool().Get(); }
  static void Release(std::vector<T>* list) { Pool().Release(list); }

 private:
  static ObjectPool<std::vector<T>>& Pool() {
    static ObjectPool<std::vector<T>> pool({}, [](std::vector<T>& l) { l.clear(); });
    return pool;
  }
};

}  // namespace Common::GameCore::Generic
