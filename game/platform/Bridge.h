// The string bridge to the native shell.
//
// Sections: answer ids, `PlatformToEngine` (the shell's way in: answers, notices, the per-frame queue),
// `EngineToPlatform` (the game's calls out). What the bridge shows the player goes to the platform host.
//
// The shell may call in from any thread: everything it sends goes through one locked queue and acts on the
// main thread. Answers to requests are matched by id to one-shot callbacks; an answer that never comes times
// out as a failure, so the game never waits on the shell for ever.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/gamecore/NoticeCenter.h"
#include "engine/core/GameObject.h"
#include "engine/platform/NativeBridge.h"

namespace Pellora {

// Answer ids of the shell's replies: the bridge values of ENotice.
constexpr int AnswerId(Common::GameCore::ENotice notice) {
  return static_cast<int>(notice);
}

// A whole decimal integer with optional sign and surrounding blanks; nullopt for anything else.
std::optional<int> ParseBridgeInt(std::string_view text);

// One message from the shell waiting for the next frame.
struct CacheMsg {
  enum Type { Answer = 0, UndeliveredPurchases = 1, EntryPoint = 2 };
  int type = Answer;
  std::string msg;
  std::string entryPoint;  // for EntryPoint: which one
};

// A scene component on the persistent bridge object, which the shell addresses by name. It also works on
// its own, pumped by hand (tests, tools).
class PlatformToEngine : public engine::Component {
 public:
  using Callback = std::function<void(const std::string&)>;
  // Seconds on a steady clock; answer time-outs are measured on it.
  using Clock = std::function<double()>;

  // The new bridge becomes `Instance`; it is meant to live for the whole run.
  PlatformToEngine();
  ~PlatformToEngine() override;
  static PlatformToEngine* Instance();
  // Makes the persistent bridge object with this component; the shell addresses it by `kObjectName`.
  static constexpr const char* kObjectName = "PlatformBridge";
  static PlatformToEngine& CreateBridgeObject();
  // The scene files' type name.
  static void RegisterComponent();

  // The shell's door, safe from any thread: an entry point by name. Answers and purchase lists always wait
  // for the next frame; other entry points act at once on the main thread and wait for the next frame when
  // they come from another thread. Unknown names are logged and dropped.
  void Receive(const std::string& entryPoint, const std::string& arg);
  // For the shell: reaches whichever bridge is `Instance` when a message comes, and drops messages that
  // come when there is none.
  static engine::EngineEntry Entry();

  // Entry points (main thread).
  void Response(const std::string& msg);
  void ResponseAsync(const std::string& msg);
  void ResetPayInfo(const std::string& msg);
  void NotifySubscribeState(const std::string& value);
  void NotifyTargetState(const std::string& value);
  void SetUseNetWorkTime(const std::string& value);
  void EngineLog(const std::string& value);
  void QuitTheGame();
  void NotifyBaseDataUpdate(const std::string&) {}
  void ShowPrivateDialog(const std::string&) {}

  // One-shot callback for an answer id; false (nothing registered) while one is pending for the id. With a
  // time-out (seconds, > 0) the callback gets `timeoutPayload` once the time passes without an answer and
  // the id is free again.
  bool AddListener(int notice, Callback cb, double timeoutSeconds = 0, std::string timeoutPayload = "0");
  bool IsPending(int notice) const { return callback.count(notice) != 0; }

  // Listeners for undelivered purchases (store product ids joined by "#").
  int AddPlayResetListener(Callback listener);
  void RemovePlayResetListener(int id);

  // Once a frame on the main thread: deliver the queued messages oldest first, then the time-outs.
  void ProcessMessages();
  void Update(float) override { ProcessMessages(); }

  // Start-up waits, asked once a frame with the seconds waited so far. True when the notice has come or
  // the limit has passed; at the limit the subscription falls back to the state last reported in an
  // earlier run, the buyer flag to false.
  bool WaitSubscribeState(double waitedSeconds, double limitSeconds);
  bool WaitBuyState(double waitedSeconds, double limitSeconds = 12);

  void SetClock(Clock clock);
  double Now() const { return m_clock(); }

  bool GotSubscribeNotify = false;
  bool GotBuyNotify = false;

 private:
  struct Pending {
    Callback cb;
    double deadline = 0;  // 0: none
    std::string timeoutPayload;
  };
  void Deliver(const CacheMsg& m);
  void DeliverAnswer(const std::string& text);
  void RaisePlayReset(const std::string& text);
  void CallEntryPoint(const std::string& entryPoint, const std::string& arg);
  void Enqueue(CacheMsg m);

  std::map<int, Pending> callback;
  std::map<int, Callback> onPlayReset;
  int m_nextListenerId = 1;
  std::mutex m_queueMutex;
  std::deque<CacheMsg> msgList;
  std::thread::id m_mainThread;
  Clock m_clock;
};

class EngineToPlatform {
 public:
  // The executable wires the shell's handler in; null leaves every call with its error result.
  static void SetHandler(engine::INativeHandler* handler);
  static engine::INativeHandler* appObject() { return handler_; }

  static void EnterGame();
  static void FinishLoading();
  static void PlayFullAd(int totallevel, const std::string& entrance);
  // Opens the busy indicator; action(true) when the video was watched to the reward. False when a video
  // answer is still pending (nothing sent).
  static bool WatchVideo(std::function<void(bool)> action);
  static void ShowBanner(bool show);
  static std::string GetABDataById(int id);
  static void Upload103(const std::string& operationCode, const std::string& statisticsObject,
                        const std::string& entrance, const std::string& tab, const std::string& remark);
  static void UploadAf(const std::string& parameterName);
  static void Upload59(const std::string& itemId, const std::string& msg, bool fromSub);
  static int GetVersionCode();
  static std::string GetDevicesInfo();
  // Image picker: action(path) with the chosen file; failures show their toast.
  static bool GetPathByPhoto(std::function<void(const std::string&)> action);
  static std::string GetPriceByProductId(const std::string& itemId);
  static std::string GetSubscribePriceByProductId(const std::string& itemId);
  // action gets the answer payload ("> 0" paid). The caller acknowledges a paid purchase once its grant
  // is complete (which may be after action returns); until then the shell reports it at every start.
  // False when a purchase answer is still pending (nothing sent).
  static bool Pay(const std::string& itemId, std::function<void(const std::string&)> action);
  static void Subscribe(const std::string& itemId, const std::string& entrance,
                        std::function<void(const std::string&)> cb);
  // Tells the shell that these purchases (ids joined by "#") have been granted.
  static void AcknowledgePurchase(const std::string& itemIds);
  // Opens an http or https address in the system browser.
  static void OpenUrl(const std::string& url);
  // The phone's vibrator, for that many milliseconds.
  static void Vibrate(int milliseconds);

  // How long an answer may take, in seconds (0: for ever).
  static void SetAnswerTimeout(int notice, double seconds);
  static double AnswerTimeout(int notice);

  // The four invokers by result type; a native error gives nothing, empty text, 0 or false.
  static void CallVoid(const std::string& method, const std::vector<engine::BridgeArg>& args = {});
  static std::string CallText(const std::string& method, const std::vector<engine::BridgeArg>& args = {});
  static int CallInt(const std::string& method, const std::vector<engine::BridgeArg>& args = {});
  static bool CallBool(const std::string& method, const std::vector<engine::BridgeArg>& args = {});

  // Forget the cached device information (tests, a new shell).
  static void ClearCache() { m_devicesInfo.clear(); }

 private:
  static std::optional<std::string> Invoke(const std::string& method,
                                           const std::vector<engine::BridgeArg>& args);
  static engine::INativeHandler* handler_;
  static std::string m_devicesInfo;
};

}  // namespace Pellora
