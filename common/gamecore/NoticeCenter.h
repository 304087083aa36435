// Process-wide publish-and-subscribe for events not tied to one model, and the event ids (ENotice) that
// models' data updates and the bridge's answers share.
#pragma once

#include <any>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace Common::GameCore {

enum class ENotice : int {
  None = 0,
  Level = 1,
  Exp = 2,
  CoinCount = 3,
  BillCount = 4,
  CoinColdTime = 5,
  GotCoinCombo = 6,
  JackpotActive = 7,
  JackpotStart = 8,
  JackpotEnd = 9,
  JackpotEnergyChanged = 10,
  CollectItem = 11,
  BuyVip = 12,
  CollectUpgrade = 13,
  DailyBtnRefresh = 14,
  SubsDailyRefresh = 15,
  SomeCoinConsumed = 16,
  TodayTaskUpdate = 17,
  WheelNumChange = 18,
  WallCDStart = 19,  // payload: remaining up time in seconds (float)
  WallEndAfterDown = 20,
  WallTimesChange = 21,
  EnterJackpotScene = 22,
  RedNumUpdate = 23,  // payload: menu entry id (int)
  SlotNumChange = 24,
  CardNumChange = 25,
  PayDollar = 102,
  WatchVideo = 103,
  UserInfo = 104,
  UserReward = 105,
  Subscribe = 106,
  FeedBack = 107,
  RestorePay = 108,
};
// Data updates and notices travel as plain ids; an id compares with its name directly.
constexpr bool operator==(int id, ENotice notice) {
  return id == static_cast<int>(notice);
}

// A handler is known by its target and method, so a freshly made wrapper of the same pair removes it.
class NoticeHandler {
 public:
  using Fn = std::function<void(int, const std::any&)>;

  template <class T>
  NoticeHandler(T* target, void (T::*method)(int, const std::any&))
      : m_target(target),
        m_type(typeid(T)),
        m_fn([target, method](int id, const std::any& p) { (target->*method)(id, p); }) {
    static_assert(sizeof(method) <= sizeof(m_method));
    std::memcpy(m_method.data(), &method, sizeof(method));
  }
  NoticeHandler(void (*function)(int, const std::any&)) : m_type(typeid(void)), m_fn(function) {
    static_assert(sizeof(function) <= sizeof(m_method));
    std::memcpy(m_method.data(), &function, sizeof(function));
  }
  // A lambda, known by its owner and a key the owner picks ("OnWallCd").
  NoticeHandler(const void* owner, std::string_view key, Fn fn)
      : m_target(owner), m_type(typeid(std::string)), m_key(key), m_fn(std::move(fn)) {}

  bool SameAs(const NoticeHandler& other) const {
    return m_target == other.m_target && m_type == other.m_type && m_method == other.m_method &&
           m_key == other.m_key;
  }
  void operator()(int id, const std::any& payload) const { m_fn(id, payload); }

 private:
  const void* m_target = nullptr;
  std::type_index m_type;
  std::array<unsigned char, 2 * sizeof(void*)> m_method{};
  std::string m_key;
  Fn m_fn;
};

class NoticeCenter {
 public:
  static NoticeCenter& Instance();

  void Register(int type, NoticeHandler action);
  // Removes the last registration of that handler; unknown ids and handlers are ignored.
  void Remove(int type, const NoticeHandler& action);
  // Calls the handlers registered when the send began, in order; a handler's error reaches the sender.
  void SentNotification(int type, const std::any& notice = {});

  void Register(ENotice type, NoticeHandler action) { Register(static_cast<int>(type), std::move(action)); }
  void Remove(ENotice type, const NoticeHandler& action) { Remove(static_cast<int>(type), action); }
  void SentNotification(ENotice type, const std::any& notice = {}) {
    SentNotification(static_cast<int>(type), notice);
  }

  std::size_t HandlerCount(int type) const;
  bool HasId(int type) const { return m_NoticeDict.count(type) > 0; }
  void Clear() { m_NoticeDict.clear(); }

 private:
  using Chain = std::vector<NoticeHandler>;
  // Chains are never changed in place, so a send in progress keeps walking the one it took.
  std::map<int, std::shared_ptr<const Chain>> m_NoticeDict;
};

}  // namespace Common::GameCore
