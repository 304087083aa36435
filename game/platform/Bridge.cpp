/*
 * Carries messages both ways between the game and the platform shell. Calls out go through Invoke,
 * which turns a missing handler or an exception into an empty result. A request with a later
 * answer registers a callback under its id before calling the shell; the answer comes back as
 * "id:payload", is queued, and reaches the callback when ProcessMessages runs. If none comes in
 * time, the callback gets the request's time-out payload instead. ProcessMessages must therefore
 * run regularly. The subscription and buyer notices are polled at start-up through Wait methods
 * that settle on a fallback once their limit passes.
 */
#include "game/platform/Bridge.h"

#include <charconv>
#include <chrono>
#include <exception>

#include "common/gamecore/time/TimeMgr.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "game/platform/PlatformHost.h"
#include "game/rules/GameModel.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Pellora {

using Common::GameCore::ENotice;

namespace {

// The subscription state the shell last reported, for a start-up whose notice does not come.

void LogDebug(std::string_view text) {
  engine::Log(engine::LogLevel::Debug, text);
}

PlatformToEngine* g_instance = nullptr;
// Guards g_instance against a shell thread calling in while the bridge goes away. Recursive: a notice
// handled at once may call the shell, which may call back in on the same thread.
std::recursive_mutex g_instanceMutex;

// Seconds to wait by answer id. Register reads the value when a request is made, so a later change
// does not move a deadline already set.
std::map<int, double>& Timeouts() {
  // Long enough for a real video, store dialog or file chooser; only a shell that never answers hits them.
  static std::map<int, double> timeouts{{AnswerId(ENotice::PayDollar), 300},
                                        {AnswerId(ENotice::WatchVideo), 120},
                                        {AnswerId(ENotice::Subscribe), 300},
                                        {AnswerId(ENotice::FeedBack), 600}};
  return timeouts;
}

// A monotonic clock, so changing the device's date neither expires a pending request early nor
// prolongs it.
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Accepts a whole decimal integer with surrounding blanks and a leading plus: " +7\n" gives 7.
// Empty text, "12x" and values beyond the range of int give nullopt, so callers can tell a bad
// message from a real 0.
std::optional<int> ParseBridgeInt(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // from_chars does not accept a leading plus itself.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing characters, which from_chars would otherwise leave unread while
  // reporting success.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// ---- PlatformToEngine ----

PlatformToEngine::PlatformToEngine() : m_mainThread(std::this_thread::get_id()), m_clock(&SteadySeconds) {
  std::lock_guard lock(g_instanceMutex);
  g_instance = this;
}

PlatformToEngine::~PlatformToEngine() {
  std::lock_guard lock(g_instanceMutex);
  // Only the current bridge clears the pointer; destroying an older one after a new one was
  // constructed leaves the new one in place.
  if (g_instance == this) g_instance = nullptr;
}

// Null until a bridge has been constructed and again after the current one is destroyed, so
// callers check it.
PlatformToEngine* PlatformToEngine::Instance() {
  return g_instance;
}

PlatformToEngine& PlatformToEngine::CreateBridgeObject() {
  engine::GameObject& object = engine::GameObject::Create(kObjectName);
  engine::GameObject::DontDestroyOnLoad(object);
  return object.AddComponent<PlatformToEngine>();
}

void PlatformToEngine::RegisterComponent() {
  engine::ComponentRegistry::Register<PlatformToEngine>("PlatformToEngine");
}

// Deadlines are stored as absolute readings of this clock, so replace it while no request with a
// time-out is pending. An empty clock restores the steady one.
void PlatformToEngine::SetClock(Clock clock) {
  m_clock = clock ? std::move(clock) : Clock(&SteadySeconds);
}

engine::EngineEntry PlatformToEngine::Entry() {
  return [](const std::string& entryPoint, const std::string& arg) {
    // Held for the whole Receive call, so the bridge cannot be destroyed on another thread while
    // it handles the message.
    std::lock_guard lock(g_instanceMutex);
    if (g_instance) {
      g_instance->Receive(entryPoint, arg);
    } else {
      engine::LogWarning("bridge: shell message with no bridge dropped: " + entryPoint);
    }
  };
}

void PlatformToEngine::Enqueue(CacheMsg m) {
  std::lock_guard lock(m_queueMutex);
  msgList.push_back(std::move(m));
}

// Answers and undelivered purchases are queued even on the main thread, so their callbacks run
// from ProcessMessages and not inside the shell's call. Other entry points run at once on the
// thread that constructed the bridge and are queued from elsewhere.
void PlatformToEngine::Receive(const std::string& entryPoint, const std::string& arg) {
  if (entryPoint == "Response" || entryPoint == "ResponseAsync") {
    Enqueue({CacheMsg::Answer, arg, {}});
  } else if (entryPoint == "ResetPayInfo") {
    Enqueue({CacheMsg::UndeliveredPurchases, arg, {}});
  } else if (std::this_thread::get_id() == m_mainThread) {
    CallEntryPoint(entryPoint, arg);
  } else {
    Enqueue({CacheMsg::EntryPoint, arg, entryPoint});
  }
}

void PlatformToEngine::CallEntryPoint(const std::string& entryPoint, const std::string& arg) {
  using EntryPoint = std::function<void(PlatformToEngine&, const std::string&)>;
  // Built once on first use. Every entry has the same signature, which is why QuitTheGame is
  // wrapped to ignore its argument.
  static const std::map<std::string, EntryPoint, std::less<>> entryPoints{
      {"NotifySubscribeState", &PlatformToEngine::NotifySubscribeState},
      {"NotifyTargetState", &PlatformToEngine::NotifyTargetState},
      {"SetUseNetWorkTime", &PlatformToEngine::SetUseNetWorkTime},
      {"EngineLog", &PlatformToEngine::EngineLog},
      {"QuitTheGame", [](PlatformToEngine& self, const std::string&) { self.QuitTheGame(); }},
      {"NotifyBaseDataUpdate", &PlatformToEngine::NotifyBaseDataUpdate},
      {"ShowPrivateDialog", &PlatformToEngine::ShowPrivateDialog},
  };
  auto it = entryPoints.find(entryPoint);
  if (it == entryPoints.end()) {
    engine::LogWarning("bridge: unknown entry point dropped: " + entryPoint);
    return;
  }
  it->second(*this, arg);
}

// Takes the same queue as Receive does for this entry point, so a direct call does not run the
// callback immediately either.
void PlatformToEngine::Response(const std::string& msg) {
  Enqueue({CacheMsg::Answer, msg, {}});
}
void PlatformToEngine::ResponseAsync(const std::string& msg) {
  Response(msg);
}
void PlatformToEngine::ResetPayInfo(const std::string& msg) {
  Enqueue({CacheMsg::UndeliveredPurchases, msg, {}});
}

void PlatformToEngine::NotifySubscribeState(const std::string& value) {
  auto state = ParseBridgeInt(value);
  // Checked before the cast, so only 0, 1 and 2 can become a SubscribeState; a rejected notice
  // leaves the state and the flag alone.
  if (!state || *state < 0 || *state > 2) {
    engine::LogWarning("bridge: subscription notice is not a state, dropped: " + value);
    return;
  }
  // Ends the wait in WaitSubscribeState. There is no early return on this flag, so later notices
  // still update the state, even after the fallback was used.
  GotSubscribeNotify = true;
  Game::GameModel::Instance().SetSubscribeState(static_cast<Game::SubscribeState>(*state));
  // Saved for a later start on which no notice arrives; WaitSubscribeState reads it back.
  Game::PlayerPrefsMgr::Instance().SetBridgeLastSubscribeState(*state);
}

void PlatformToEngine::NotifyTargetState(const std::string& value) {
  LogDebug("NotifyTargetState: " + value);
  auto buyer = ParseBridgeInt(value);
  if (!buyer) {
    engine::LogWarning("bridge: buyer notice is not an integer, dropped: " + value);
    return;
  }
  // The first valid notice decides for the run. The flag is also set by WaitBuyState's fallback,
  // so a notice arriving after that changes nothing.
  if (GotBuyNotify) return;
  GotBuyNotify = true;
  Game::GameModel::Instance().isBuyUser = *buyer > 0;
}

void PlatformToEngine::SetUseNetWorkTime(const std::string& value) {
  auto use = ParseBridgeInt(value);
  // Text that is not an integer counts as off, the same as "0".
  Common::GameCore::TimeMgr::Instance().SetUseNetTime(use && *use > 0);
}

// A positive integer turns logging on and opens the viewer; anything else, unreadable text
// included, turns logging off.
void PlatformToEngine::EngineLog(const std::string& value) {
  auto on = ParseBridgeInt(value);
  if (on && *on > 0) {
    engine::SetLogEnabled(true);
    IPlatformHost::Get().OpenLogViewer();
  } else {
    engine::SetLogEnabled(false);
  }
}

void PlatformToEngine::QuitTheGame() {
  IPlatformHost::Get().Quit();
}

// Allows one pending request per id: a second returns false and leaves the first untouched. With
// the clock at 1000 and a time-out of 300 the deadline is 1300; a time-out of 0 or less stores 0,
// meaning the request never expires.
bool PlatformToEngine::AddListener(int notice, Callback cb, double timeoutSeconds,
                                   std::string timeoutPayload) {
  if (callback.count(notice)) return false;
  double deadline = timeoutSeconds > 0 ? m_clock() + timeoutSeconds : 0;
  callback.emplace(notice, Pending{std::move(cb), deadline, std::move(timeoutPayload)});
  return true;
}

// Returns the id for RemovePlayResetListener. Ids count upwards and are not reused, so a stale one
// cannot remove a newer listener.
int PlatformToEngine::AddPlayResetListener(Callback listener) {
  int id = m_nextListenerId++;
  onPlayReset.emplace(id, std::move(listener));
  return id;
}

void PlatformToEngine::RemovePlayResetListener(int id) {
  onPlayReset.erase(id);
}

// Delivers what has been queued, then fails the requests whose deadline has passed. In this order
// an answer already in the queue wins over a time-out reached in the same call.
void PlatformToEngine::ProcessMessages() {
  std::deque<CacheMsg> batch;
  {
    std::lock_guard lock(m_queueMutex);
    // The swap keeps the lock short and lets handlers enqueue without blocking on it; whatever
    // they add waits for the next call.
    batch.swap(msgList);
  }
  for (const CacheMsg& m : batch) Deliver(m);

  double now = m_clock();
  // Ids are collected first because the callbacks may add or remove entries, which would upset a
  // loop over the map itself.
  std::vector<int> expired;
  for (const auto& [id, pending] : callback) {
    if (pending.deadline > 0 && now >= pending.deadline) expired.push_back(id);
  }
  for (int id : expired) {
    auto it = callback.find(id);
    if (it == callback.end()) continue;  // answered by an earlier time-out's callback
    Pending pending = std::move(it->second);
    // Erased before the callback runs, so that it can register a new request under the same id.
    callback.erase(it);
    engine::LogWarning("bridge: no answer for id " + std::to_string(id) + " in time, taken as a failure");
    try {
      pending.cb(pending.timeoutPayload);
    } catch (const std::exception& e) {
      engine::LogError(std::string("bridge: answer callback failed: ") + e.what());
    }
  }
}

// Exceptions derived from std::exception are logged here, so one failing message does not keep the
// rest of the batch from being delivered.
void PlatformToEngine::Deliver(const CacheMsg& m) {
  try {
    switch (m.type) {
      case CacheMsg::UndeliveredPurchases:
        RaisePlayReset(m.msg);
        break;
      case CacheMsg::Answer:
        DeliverAnswer(m.msg);
        break;
      default:
        CallEntryPoint(m.entryPoint, m.msg);
        break;
    }
  } catch (const std::exception& e) {
    engine::LogError(std::string("bridge: message handling failed: ") + e.what());
  }
}

void PlatformToEngine::RaisePlayReset(const std::string& text) {
  LogDebug("Device ResetPayInfo:" + text);
  if (text.empty()) return;
  if (onPlayReset.empty()) {
    // Nobody can grant them now; the shell keeps them for the next start.
    engine::LogWarning("bridge: undelivered purchases with no listener, left with the shell");
    return;
  }
  // A copy, so a listener may remove itself or add another while the loop runs.
  auto listeners = onPlayReset;
  for (auto& [id, listener] : listeners) listener(text);
  // Acknowledged only after every listener has returned. If one throws, this line is skipped and
  // Deliver logs the error, so the purchases are not reported as granted.
  EngineToPlatform::AcknowledgePurchase(text);
}

// Splits at the first colon only, so "5:a:b" calls the callback for id 5 with "a:b". Text without
// a colon or with a non-integer id is dropped, and so is an answer that comes after its time-out,
// because the entry is gone by then.
void PlatformToEngine::DeliverAnswer(const std::string& text) {
  LogDebug("设备回调：" + text);
  auto colon = text.find(':');
  auto id =
      colon == std::string::npos ? std::nullopt : ParseBridgeInt(std::string_view(text).substr(0, colon));
  if (!id) {
    engine::LogWarning("bridge: malformed answer dropped: " + text);
    return;
  }
  auto it = callback.find(*id);
  if (it == callback.end()) {
    engine::LogWarning("bridge: answer with no pending request dropped: " + text);
    return;
  }
  // Out of the map first, so the callback may ask again under the same id.
  Callback cb = std::move(it->second.cb);
  callback.erase(it);
  cb(text.substr(colon + 1));
}

// Meant to be polled with the time waited so far: with a limit of 5, a call at 3 returns false,
// and one at 5 applies the saved state and returns true. After that the flag makes it return true
// straight away.
bool PlatformToEngine::WaitSubscribeState(double waitedSeconds, double limitSeconds) {
  if (GotSubscribeNotify) return true;
  if (waitedSeconds < limitSeconds) return false;
  int saved = Game::PlayerPrefsMgr::Instance().BridgeLastSubscribeState();
  // The saved number may lie outside the enum, for example when nothing was stored; 0 stands in
  // for it.
  if (saved < 0 || saved > 2) saved = 0;
  engine::LogWarning("bridge: no subscription notice in time, using the last known state " +
                     std::to_string(saved));
  Game::GameModel::Instance().SetSubscribeState(static_cast<Game::SubscribeState>(saved));
  GotSubscribeNotify = true;
  return true;
}

// Polled like WaitSubscribeState, but the fallback is a fixed "not a buyer" and is final, since
// NotifyTargetState ignores notices once the flag is set.
bool PlatformToEngine::WaitBuyState(double waitedSeconds, double limitSeconds) {
  if (GotBuyNotify) return true;
  if (waitedSeconds < limitSeconds) return false;
  engine::LogWarning("bridge: no buyer notice from the shell in " +
                     std::to_string(static_cast<int>(limitSeconds)) + " s, the player counts as not a buyer");
  Game::GameModel::Instance().isBuyUser = false;
  GotBuyNotify = true;
  return true;
}

// ---- EngineToPlatform ----

engine::INativeHandler* EngineToPlatform::handler_ = nullptr;
std::string EngineToPlatform::m_devicesInfo;

void EngineToPlatform::SetHandler(engine::INativeHandler* handler) {
  handler_ = handler;
  // The cached text came from the previous handler, so the next GetDevicesInfo has to ask the new
  // one.
  m_devicesInfo.clear();
}

// The single way out to the shell. It lets no exception through, and nullopt means the call
// failed, as distinct from an empty answer.
std::optional<std::string> EngineToPlatform::Invoke(const std::string& method,
                                                    const std::vector<engine::BridgeArg>& args) {
  if (!handler_) {
    engine::LogWarning("SendMessageToAndroid----------" + method + ": error no native handler");
    return std::nullopt;
  }
  try {
    return handler_->Call(method, args);
  } catch (const std::exception& e) {
    engine::LogWarning("SendMessageToAndroid----------" + method + ": error " + e.what());
  } catch (...) {
    engine::LogWarning("SendMessageToAndroid----------" + method + ": error");
  }
  return std::nullopt;
}

void EngineToPlatform::CallVoid(const std::string& method, const std::vector<engine::BridgeArg>& args) {
  Invoke(method, args);
}
std::string EngineToPlatform::CallText(const std::string& method,
                                       const std::vector<engine::BridgeArg>& args) {
  return Invoke(method, args).value_or(std::string());
}
// A failed call and an answer that is not an integer both give 0, so the caller cannot tell them
// from a real 0.
int EngineToPlatform::CallInt(const std::string& method, const std::vector<engine::BridgeArg>& args) {
  auto text = Invoke(method, args);
  return text ? ParseBridgeInt(*text).value_or(0) : 0;
}
// True for "true", "True" or any non-zero integer such as "2"; a failed call or other text is
// false.
bool EngineToPlatform::CallBool(const std::string& method, const std::vector<engine::BridgeArg>& args) {
  auto text = Invoke(method, args);
  return text && (*text == "true" || *text == "True" || ParseBridgeInt(*text).value_or(0) != 0);
}

// Applies to requests made from now on; 0 or less lets them wait without limit.
void EngineToPlatform::SetAnswerTimeout(int notice, double seconds) {
  Timeouts()[notice] = seconds;
}
// An id without an entry gives 0, which AddListener takes as no time-out.
double EngineToPlatform::AnswerTimeout(int notice) {
  auto it = Timeouts().find(notice);
  return it == Timeouts().end() ? 0 : it->second;
}

void EngineToPlatform::EnterGame() {
  CallVoid("EnterGameBridge");
}
void EngineToPlatform::FinishLoading() {
  CallVoid("FinishLoadingBridge");
}
void EngineToPlatform::PlayFullAd(int totallevel, const std::string& entrance) {
  CallVoid("PlayAdsBridge", {totallevel, entrance});
}
void EngineToPlatform::ShowBanner(bool show) {
  CallVoid("SetBannerActiveBridge", {show});
}
std::string EngineToPlatform::GetABDataById(int id) {
  return CallText("GetABDataByIdBridge", {id});
}
void EngineToPlatform::Upload103(const std::string& operationCode, const std::string& statisticsObject,
                                 const std::string& entrance, const std::string& tab,
                                 const std::string& remark) {
  CallVoid("Upload103Bridge", {operationCode, statisticsObject, entrance, tab, remark});
}
void EngineToPlatform::UploadAf(const std::string& parameterName) {
  CallVoid("UploadAfEvent", {parameterName});
}
void EngineToPlatform::Upload59(const std::string& itemId, const std::string& msg, bool fromSub) {
  CallVoid("Upload59", {itemId, msg, fromSub});
}
int EngineToPlatform::GetVersionCode() {
  return CallInt("GetVersionCodeBridge");
}
std::string EngineToPlatform::GetDevicesInfo() {
  // Only a non-empty answer is kept, so a failed call is tried again the next time.
  if (m_devicesInfo.empty()) m_devicesInfo = CallText("GetDevicesInfoBridge");
  return m_devicesInfo;
}
std::string EngineToPlatform::GetPriceByProductId(const std::string& itemId) {
  // The flag selects the kind of product: false for a one-time purchase, true for a subscription.
  return CallText("GetPriceByProductIdBridge", {itemId, false});
}
std::string EngineToPlatform::GetSubscribePriceByProductId(const std::string& itemId) {
  return CallText("GetPriceByProductIdBridge", {itemId, true});
}
void EngineToPlatform::AcknowledgePurchase(const std::string& itemIds) {
  CallVoid("AcknowledgePurchaseBridge", {itemIds});
}
void EngineToPlatform::OpenUrl(const std::string& url) {
  CallVoid("OpenUrlBridge", {url});
}
void EngineToPlatform::Vibrate(int milliseconds) {
  CallVoid("VibrateBridge", {milliseconds});
}

namespace {

// Registers cb for the id (with its time-out) or shows "wait_moment" when one is pending.
bool Register(int notice, PlatformToEngine::Callback cb, std::string timeoutPayload) {
  PlatformToEngine* bridge = PlatformToEngine::Instance();
  if (!bridge) {
    engine::LogError("bridge: no PlatformToEngine, request " + std::to_string(notice) + " not sent");
    return false;
  }
  if (!bridge->AddListener(notice, std::move(cb), EngineToPlatform::AnswerTimeout(notice),
                           std::move(timeoutPayload))) {
    IPlatformHost::Get().ShowToast("wait_moment");
    return false;
  }
  return true;
}

// Only a positive integer counts as success, so the "0" used as time-out payload, an empty text
// and an error text all mean not paid.
bool Paid(const std::string& payload) {
  return ParseBridgeInt(payload).value_or(0) > 0;
}

}  // namespace

// The return value says only whether the request was made. Whether the video was watched comes
// through action, which gets false if no answer arrives in time.
bool EngineToPlatform::WatchVideo(std::function<void(bool)> action) {
  IPlatformHost::Get().ShowIndicator(true);
  auto done = [action = std::move(action)](const std::string& payload) {
    if (action) action(Paid(payload));
    IPlatformHost::Get().ShowIndicator(false);
  };
  if (!Register(AnswerId(ENotice::WatchVideo), std::move(done), "0")) return false;
  // The immediate result is ignored; the outcome is taken from the answer or the time-out.
  CallBool("WatchVideoBridge");
  return true;
}

bool EngineToPlatform::GetPathByPhoto(std::function<void(const std::string&)> action) {
  IPlatformHost::Get().ShowIndicator(true);
  // Sorts the payload: empty, which is also the time-out payload, shows a failed upload, -1 a
  // refused access, -2 nothing. Other text goes to action as the path, so action is not called in
  // the first three cases.
  auto done = [action = std::move(action)](const std::string& payload) {
    if (payload.empty()) {
      IPlatformHost::Get().ShowToast("upload_failed");
    } else if (ParseBridgeInt(payload) == -1) {
      IPlatformHost::Get().ShowToast("access_failed");
    } else if (ParseBridgeInt(payload) == -2) {
      // The player closed the picker without a pick: nothing to report.
    } else if (action) {
      action(payload);
    }
    IPlatformHost::Get().ShowIndicator(false);
  };
  if (!Register(AnswerId(ENotice::FeedBack), std::move(done), "")) return false;
  CallBool("OpenGalleryBridge");
  return true;
}

// All items share one answer id, so a second purchase is refused while one is open, whatever its
// itemId. The action receives the raw payload, "0" on a time-out, and must judge it itself.
bool EngineToPlatform::Pay(const std::string& itemId, std::function<void(const std::string&)> action) {
  auto done = [action = std::move(action)](const std::string& payload) {
    if (action) action(payload);
  };
  if (!Register(AnswerId(ENotice::PayDollar), std::move(done), "0")) return false;
  // The last argument separates the two uses of PayBridge: false here, true in Subscribe, which
  // also fills in the entrance.
  CallVoid("PayBridge", {itemId, std::string(), false});
  return true;
}

void EngineToPlatform::Subscribe(const std::string& itemId, const std::string& entrance,
                                 std::function<void(const std::string&)> cb) {
  auto done = [itemId, cb = std::move(cb)](const std::string& payload) {
    if (cb) cb(payload);
    // Comes after cb, so a subscription is acknowledged only once the game has handled it; if cb
    // throws, no acknowledgement is sent. itemId is captured by value because the answer arrives
    // long after Subscribe has returned.
    if (Paid(payload)) AcknowledgePurchase(itemId);
  };
  if (!Register(AnswerId(ENotice::Subscribe), std::move(done), "0")) return;
  CallVoid("PayBridge", {itemId, entrance, true});
}

}  // namespace Pellora
