/*
 * Runs the settings, rating, feedback, help and retry dialogs, and opens the subscription, reward
 * and help dialogs for other parts of the game. Settings switches act on the audio manager
 * directly, while rating and feedback collect input and pass it to the platform or to a form. The
 * retry dialog is a question put by callers: Open gathers their callbacks, the buttons record the
 * answer, and AfterClose delivers it once the dialog is gone. The service functions queue their
 * dialogs through OpenWhenNothingInFront.
 */
#include "game/screens/shop/ShopViews.h"

#include "common/gamecore/audio/AudioMgr.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "common/ui/Widgets.h"
#include "game/platform/Bridge.h"
#include "game/platform/PelloraUtils.h"
#include "game/rules/GameServices.h"
#include "game/shop/FeedBack.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game::UI {

using Common::GameCore::ConfigMgr;
using Common::GameCore::MVC::UIButton;
using Common::GameCore::MVC::UIMgr;

namespace {
constexpr int kSwitchSound = 18;
}  // namespace

// ---- settings, rating, feedback, help, retry ----

void SettingDialog::Init() {
  OnClick("Panel/Title/btn_close", [this] { Close(); });
  const auto& links = Pellora::Utils::GetLinks();
  auto link = [](const std::string& url, const char* entrance) {
    // The url is copied into the handler, which is kept by the button long after Init has
    // returned.
    return [url, entrance] {
      Pellora::EngineToPlatform::OpenUrl(url);
      Pellora::Utils::Upload("tollex_setting_click", entrance);
    };
  };
  OnClick("Panel/button/btn_term", link(links.termsOfUse, "Term of Service"));
  OnClick("Panel/button/btn_privacy", link(links.privacyPolicy, "Privacy Policy"));
  // Contact leads to the store page, the same link a high rating opens.
  OnClick("Panel/button/btn_contact", link(links.storePage, "Contact Us"));
  OnClick("Panel/button/btn_feed", [] { UIMgr::GetView<FeedBackDialog>()->Open(); });
  // The first-run help, again whenever the player asks.
  OnClick("Panel/button/btn_help", [] { UIMgr::GetView<HelpDialog>()->Open(); });
  const std::pair<const char*, const char*> texts[] = {
      {"Panel/button/btn_feed/Text", "setting_feed"}, {"Panel/button/btn_privacy/Text", "setting_privacy"},
      {"Panel/bg/lb_music", "setting_music"},         {"Panel/button/btn_contact/Text", "setting_contact"},
      {"Panel/bg/lb_sound", "setting_sound"},         {"Panel/button/btn_term/Text", "setting_term"},
      {"Panel/bg/lb_vibration", "setting_vibration"}, {"Panel/button/btn_help/Text", "setting_help"}};
  for (const auto& [path, key] : texts) SetText(path, Message(key));
  SetText("Panel/lb_version",
          ConfigMgr::Instance().GetMessageFormat(
              "setting_version", std::to_string(Pellora::EngineToPlatform::GetVersionCode())));
  auto* audio = Common::GameCore::AudioMgr::Instance();
  using Audio = Common::GameCore::AudioMgr;
  // One row per toggle: its node, its event stem, and pointers to the AudioMgr getter and setter,
  // so a single loop can wire all three.
  struct Switch {
    const char* path;
    const char* event;
    bool (Audio::*get)();
    void (Audio::*set)(bool);
  };
  for (const Switch& sw :
       {Switch{"Panel/bg/Sound", "sound", &Audio::SoundOn, &Audio::SetSoundOn},
        Switch{"Panel/bg/Music", "music", &Audio::MusicOn, &Audio::SetMusicOn},
        Switch{"Panel/bg/Vibration", "vibration", &Audio::VibrationOn, &Audio::SetVibrationOn}}) {
    auto* toggle = Find<engine::ui::Toggle>(nullptr, sw.path, false);
    if (!toggle) continue;
    isInit = true;
    // Without an audio manager the toggle is shown as on.
    toggle->SetIsOn(audio ? (audio->*sw.get)() : true, false);
    // The row is captured by value because the list it comes from is a temporary that ends with
    // the loop. The manager is fetched again at each change for the same reason: nothing from Init
    // is relied on.
    toggle->onValueChanged = [this, sw](bool on) {
      auto* a = Audio::Instance();
      // The sound switch takes effect before its own click (turning sound off is silent), the others after.
      if (a && sw.set == &Audio::SetSoundOn) (a->*sw.set)(on);
      GameServices::Get().PlaySound(kSwitchSound);
      if (a && sw.set != &Audio::SetSoundOn) (a->*sw.set)(on);
      if (!isInit)
        Pellora::Utils::Upload("tollex_setting_click", std::string(sw.event) + (on ? "on" : "off"));
    };
  }
}

void RateDialog::Open(int scene) {
  m_scene = scene;
  ShopDialog::Open();
}

void RateDialog::Init() {
  // Each star button carries its number as its key, so one handler serves all five by reading the
  // key of the pressed one. A star missing from the layout is skipped.
  for (int k = 1; k <= 5; ++k) {
    if (auto* b = Find<UIButton>(nullptr, "Panel/Stars/Star" + std::to_string(k), false)) {
      b->SetKey(k);
      b->OnClick([this](UIButton& pressed) { Star(pressed.Key); });
    }
  }
  OnClick("Panel/Title/btn_close", [this] {
    Close();
    Pellora::Utils::Upload("tollex_rate_star", "close", Tab());
  });
  OnClick("Panel/Submit", [this] {
    // Four or five stars also open the store page; three or fewer just get the thanks toast.
    // Either way the player is marked as having rated.
    if (point > 3) Pellora::EngineToPlatform::OpenUrl(Pellora::Utils::GetLinks().storePage);
    PlayerPrefsMgr::Instance().SetHasRate(true);
    Close();
    GameServices::Get().ShowToast("thanks_feedback");
    Pellora::Utils::Upload("tollex_rate_star", std::to_string(point), Tab());
  });
  SetText("Panel/lb_tip", Message("rate_tip"));
  SetText("Panel/Submit/Text", Message("submit"));
}

void RateDialog::OnShow() {
  // Clears the stars left from the last showing.
  Star(0);
  // Counts showings, whether or not a rating is submitted.
  PlayerPrefsMgr::Instance().SetRateTimes(PlayerPrefsMgr::Instance().RateTimes() + 1);
}

// Lights the stars up to k: 3 shows images 1 to 3 and hides 4 and 5. Pressing the current star
// again changes nothing, but 0 skips that shortcut, so a reset repaints even when point is already
// 0.
void RateDialog::Star(int k) {
  if (k != 0 && k == point) return;
  for (int i = 1; i <= 5; ++i)
    if (engine::GameObject* star = Find(nullptr, "Panel/Stars/Star" + std::to_string(i) + "/Image", true))
      star->SetActive(i <= k);
  point = k;
}

void FeedBackDialog::Init() {
  OnClick("Panel/Title/btn_close", [this] { Close(); });
  OnClick("Panel/btn_submit", [this] { Submit(); });
  OnClick("Panel/txt_upload", [this] {
    Pellora::EngineToPlatform::GetPathByPhoto([this](const std::string& path) { SetImage(path); });
  });
  if (auto* content = Find<engine::ui::InputField>(nullptr, "Panel/input_content", false))
    content->characterLimit = Store::FeedBackForm::kContentLimit;
  const std::pair<const char*, const char*> texts[] = {{"Panel/btn_submit/Text", "feed_submit"},
                                                       {"Panel/lb_attach", "title_attach"},
                                                       {"Panel/lb_email", "title_email"},
                                                       {"Panel/lb_content", "title_content"}};
  for (const auto& [path, key] : texts) SetText(path, Message(key));
}

// Only the chosen picture is forgotten; email and content typed earlier are left in place, so an
// unfinished message survives closing the dialog.
void FeedBackDialog::OnShow() {
  srcPath.clear();
  RefreshLabel();
}

void FeedBackDialog::SetImage(const std::string& path) {
  srcPath = path;
  RefreshLabel();
}

void FeedBackDialog::RefreshLabel() {
  SetText("Panel/txt_upload", Store::FeedBackForm::UploadLabel(srcPath, Message("feed_upload")));
}

void FeedBackDialog::Submit() {
  // One form at a time: presses are ignored until the result of the last one is in.
  if (m_submitting) return;
  auto* email = Find<engine::ui::InputField>(nullptr, "Panel/input_email", false);
  auto* content = Find<engine::ui::InputField>(nullptr, "Panel/input_content", false);
  if (!email || !content) return;
  // The callback holds a share of the form, which keeps it alive until the result arrives.
  auto form = std::make_shared<Store::FeedBackForm>();
  form->email = email->GetText();
  form->content = content->GetText();
  form->srcPath = srcPath;
  m_submitting = true;
  form->Submit([this, form, email, content](Store::FeedBackForm::Result result) {
    m_submitting = false;
    using R = Store::FeedBackForm::Result;
    // A refusal empties just the field at fault, a bad email or a refused picture, and the rest
    // stays for another try.
    if (result == R::EmailError) email->SetText("");
    if (result == R::ImageRefused) SetImage("");
    if (result == R::Sent) {
      // The texts have to be emptied here after sending, since OnShow resets only the picture.
      email->SetText("");
      content->SetText("");
      SetImage("");
      Close();
    }
  });
}

void HelpDialog::Init() {
  OnClick("Panel/btn_close", [this] { Close(); });
  SetText("Panel/Label1", Message("step1_desc"));
  SetText("Panel/Label2", Message("step2_desc"));
}

void ShopViewServices::OpenSubscribeOffer(engine::Promise<> promise, const std::string& entrance, bool hasTry,
                                          engine::Promise<> closed) {
  // The arguments are captured by value, as the dialog may open later, when the caller's
  // references are gone.
  OpenWhenNothingInFront(
      "ArdSubscribeView",
      [=] { UIMgr::GetView<ArdSubscribeView>()->Open(promise, entrance, hasTry, closed); }, true);
}

void ShopViewServices::OpenSubRewardDialog(engine::Promise<> promise) {
  OpenWhenNothingInFront(
      "SubRewardDialog", [=] { UIMgr::GetView<SubRewardDialog>()->Open(promise); }, true);
}

// At once when nothing is in front: the first start's help comes before the day's dialogs, which wait.
void ShopViewServices::OpenHelpDialog() {
  OpenWhenNothingInFront("HelpDialog", [] { UIMgr::GetView<HelpDialog>()->Open(); });
}

// Counts calls to Open, including those that join a dialog already waiting for an answer.
int RetryDialog::s_shown = 0;

void RetryDialog::Open(std::function<void(bool)> cb, bool force) {
  ++s_shown;
  // AfterClose empties the callback, so one still set here belongs to a request that has not been
  // answered yet.
  if (callback) {
    // Both retry (or give up) on the same press; forced when either is.
    callback = [first = std::move(callback), second = std::move(cb)](bool retry) {
      if (first) first(retry);
      if (second) second(retry);
    };
    // Force sticks until the answer: a plain request followed by a forced one hides the close
    // button, and a later plain one doesn't bring it back.
    m_force = m_force || force;
  } else {
    callback = std::move(cb);
    m_force = force;
  }
  // Done here as well as in OnShow, so a forced request joining a dialog already on screen hides
  // the button at once.
  if (engine::GameObject* close = Find(nullptr, "Panel/btn_close", true)) close->SetActive(!m_force);
  ShopDialog::Open();
}

void RetryDialog::Init() {
  OnClick("Panel/btn_retry", [this] {
    // The press only records the answer; AfterClose passes it on.
    bClickRetry = true;
    Close();
  });
  OnClick("Panel/btn_close", [this] {
    if (m_force) return;
    bClickRetry = false;
    Close();
  });
  SetText("Panel/lb_message", Message("network_tip"));
  SetText("Panel/btn_retry/Text", Message("retry"));
}

void RetryDialog::OnShow() {
  // Giving up is the default, so a closing that doesn't come from the retry button reports false.
  bClickRetry = false;
  if (engine::GameObject* close = Find(nullptr, "Panel/btn_close", true)) close->SetActive(!m_force);
  GameServices::Get().PlaySound(kSound);
}

void RetryDialog::AfterClose() {
  ShopDialog::AfterClose();
  // Called last and from an emptied member: a callback that fails again and reopens the dialog
  // starts a fresh request instead of being chained to itself.
  if (auto cb = std::exchange(callback, {})) cb(bClickRetry);
}

}  // namespace Game::UI
