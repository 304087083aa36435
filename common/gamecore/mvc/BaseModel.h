// Model and control bases: process-wide singletons made on first access and never torn down.
#pragma once

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "common/gamecore/mvc/UIMgr.h"
#include "engine/core/Log.h"

namespace Common::GameCore::MVC {

// Holds state and tells the views registered with it when its data change (`code` is an ENotice id).
template <class T>
class BaseModel {
 public:
  static T& Instance() {
    static T* instance = new T();
    return *instance;
  }

  void RegisterDataUpdate(IView* view) {
    if (view &&
        std::find(m_DataUpdateViews.begin(), m_DataUpdateViews.end(), view) == m_DataUpdateViews.end())
      m_DataUpdateViews.push_back(view);
  }
  void UnRegisterDataUpdate(IView* view) { std::erase(m_DataUpdateViews, view); }

  // Every listed view in registration order; one failing view is logged and the others still run. The walk
  // is over a copy, so a view may register or unregister from inside its handler: a view taken off earlier
  // in the walk is skipped, one added joins from the next update.
  void DataUpdate(int code) {
    const auto views = m_DataUpdateViews;
    for (IView* view : views) {
      if (std::find(m_DataUpdateViews.begin(), m_DataUpdateViews.end(), view) == m_DataUpdateViews.end())
        continue;
      try {
        view->UpdateData(code);
      } catch (const std::exception& e) {
        engine::LogError(view->ClassName() + " UpdateData(" + std::to_string(code) + "): " + e.what());
      } catch (...) {
        engine::LogError(view->ClassName() + " UpdateData(" + std::to_string(code) + ") failed");
      }
    }
  }
  const std::vector<IView*>& DataUpdateViews() const { return m_DataUpdateViews; }

 protected:
  BaseModel() = default;
  std::vector<IView*> m_DataUpdateViews;
};

// Operations that may run over several frames, as routines on the view manager's host.
template <class T>
class BaseControl {
 public:
  // The instance is stored before Init runs, so Init may reach it through Instance() without making a
  // second one.
  static T& Instance() {
    static T* instance = nullptr;
    if (!instance) {
      instance = new T();
      static_cast<BaseControl&>(*instance).Init();
    }
    return *instance;
  }
  virtual ~BaseControl() = default;

  engine::RoutineId StartRoutine(engine::Routine routine) { return Host().StartRoutine(std::move(routine)); }
  void StopRoutine(engine::RoutineId id) { Host().StopRoutine(id); }
  void WaitForFrame(std::function<void()> callback) {
    StartRoutine([](std::function<void()> cb) -> engine::Routine {
      co_await engine::EndOfFrame();
      cb();
    }(std::move(callback)));
  }
  void WaitForSeconds(float seconds, std::function<void()> action) {
    StartRoutine([](float s, std::function<void()> a) -> engine::Routine {
      co_await engine::WaitSeconds(s);
      a();
    }(seconds, std::move(action)));
  }

 protected:
  BaseControl() = default;
  virtual void Init() {}

 private:
  static UIMgr& Host() { return UIMgr::Instance() ? *UIMgr::Instance() : UIMgr::Create(); }
};

}  // namespace Common::GameCore::MVC
