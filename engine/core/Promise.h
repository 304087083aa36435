// Completion handles: resolved once, callbacks chained with Then, joined with AllOf.
//
//   engine::Promise<> closed;                    // pending
//   closed.Then([] { OpenNext(); });            // runs when resolved (at once if it already is)
//   engine::AllOf({a, b}).Then([] { ... });     // after every one of them
//   closed.Resolve();                           // later calls are ignored and return false
//
// Callbacks run on the resolving thread (the main thread), in the order they were added. A callback that
// throws is logged and skipped; the rest still run. Copies of a promise share one state.
#pragma once

#include "engine/core/Log.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace engine {

template <class T = void>
class Promise;

namespace detail {
inline void RunPromiseCallback(const std::function<void()>& callback) {
  try {
    callback();
  } catch (const std::exception& e) {
    LogError(std::string("[Promise] callback failed: ") + e.what());
  } catch (...) {
    LogError("[Promise] callback failed");
  }
}
template <class T>
struct IsPromise : std::false_type {};
template <class T>
struct IsPromise<Promise<T>> : std::true_type {};
}  // namespace detail

template <class T>
class Promise {
 public:
  Promise() : m_state(std::make_shared<State>()) {}

  bool Resolve(T value) {
    if (m_state->value) return false;
    m_state->value.emplace(std::move(value));
    auto callbacks = std::move(m_state->callbacks);
    m_state->callbacks.clear();
    for (auto& cb : callbacks) detail::RunPromiseCallback([&] { cb(*m_state->value); });
    return true;
  }
  bool IsResolved() const { return m_state->value.has_value(); }
  const T& Value() const { return *m_state->value; }

  // f(const T&) may return nothing, a value, or a promise (which the returned promise then follows).
  template <class F>
  auto Then(F f) const {
    using R = std::invoke_result_t<F, const T&>;
    return Chain<R>([f = std::move(f)](const T& v) mutable { return f(v); });
  }

 private:
  template <class U>
  friend class Promise;
  struct State {
    std::optional<T> value;
    std::vector<std::function<void(const T&)>> callbacks;
  };
  void Listen(std::function<void(const T&)> cb) const {
    if (m_state->value) {
      detail::RunPromiseCallback([&] { cb(*m_state->value); });
      return;
    }
    m_state->callbacks.push_back(std::move(cb));
  }
  template <class R, class F>
  auto Chain(F f) const;
  std::shared_ptr<State> m_state;
};

template <>
class Promise<void> {
 public:
  Promise() : m_state(std::make_shared<State>()) {}

  bool Resolve() {
    if (m_state->resolved) return false;
    m_state->resolved = true;
    auto callbacks = std::move(m_state->callbacks);
    m_state->callbacks.clear();
    for (auto& cb : callbacks) detail::RunPromiseCallback(cb);
    return true;
  }
  bool IsResolved() const { return m_state->resolved; }

  template <class F>
  auto Then(F f) const {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
      Promise<void> next;
      Listen([f = std::move(f), next]() mutable {
        detail::RunPromiseCallback(f);
        next.Resolve();
      });
      return next;
    } else if constexpr (detail::IsPromise<R>::value) {
      R next;
      Listen([f = std::move(f), next]() mutable {
        R inner = f();
        if constexpr (std::is_same_v<R, Promise<void>>)
          inner.Then([next]() mutable { next.Resolve(); });
        else
          inner.Then([next](const auto& v) mutable { next.Resolve(v); });
      });
      return next;
    } else {
      Promise<R> next;
      Listen([f = std::move(f), next]() mutable { next.Resolve(f()); });
      return next;
    }
  }

 private:
  template <class U>
  friend class Promise;
  struct State {
    bool resolved = false;
    std::vector<std::function<void()>> callbacks;
  };
  void Listen(std::function<void()> cb) const {
    if (m_state->resolved) {
      detail::RunPromiseCallback(cb);
      return;
    }
    m_state->callbacks.push_back(std::move(cb));
  }
  std::shared_ptr<State> m_state;
};

template <class T>
template <class R, class F>
auto Promise<T>::Chain(F f) const {
  if constexpr (std::is_void_v<R>) {
    Promise<void> next;
    Listen([f = std::move(f), next](const T& v) mutable {
      detail::RunPromiseCallback([&] { f(v); });
      next.Resolve();
    });
    return next;
  } else if constexpr (detail::IsPromise<R>::value) {
    R next;
    Listen([f = std::move(f), next](const T& v) mutable {
      R inner = f(v);
      if constexpr (std::is_same_v<R, Promise<void>>)
        inner.Then([next]() mutable { next.Resolve(); });
      else
        inner.Then([next](const auto& u) mutable { next.Resolve(u); });
    });
    return next;
  } else {
    Promise<R> next;
    Listen([f = std::move(f), next](const T& v) mutable { next.Resolve(f(v)); });
    return next;
  }
}

// Resolves once every promise in the list has; at once for an empty list.
inline Promise<void> AllOf(const std::vector<Promise<void>>& promises) {
  Promise<void> all;
  auto left = std::make_shared<std::size_t>(promises.size());
  if (promises.empty()) all.Resolve();
  for (const auto& p : promises)
    p.Then([all, left]() mutable {
      if (--*left == 0) all.Resolve();
    });
  return all;
}

// The values in list order, once all are resolved.
template <class T>
Promise<std::vector<T>> AllOf(const std::vector<Promise<T>>& promises) {
  Promise<std::vector<T>> all;
  auto values = std::make_shared<std::vector<std::optional<T>>>(promises.size());
  auto left = std::make_shared<std::size_t>(promises.size());
  if (promises.empty()) all.Resolve({});
  for (std::size_t i = 0; i < promises.size(); ++i)
    promises[i].Then([all, values, left, i](const T& v) mutable {
      (*values)[i] = v;
      if (--*left == 0) {
        std::vector<T> out;
        for (auto& o : *values) out.push_back(std::move(*o));
        all.Resolve(std::move(out));
      }
    });
  return all;
}

}  // namespace engine
