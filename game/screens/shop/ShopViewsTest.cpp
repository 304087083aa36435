// The exchange dialog headless, clicked by path, against the stand-in cash service over HTTPS on loopback.
#include <gtest/gtest.h>

#include "common/ui/Flights.h"

#include <sqlite3.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "common/gamecore/audio/AudioMgr.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "common/gamecore/prefs/PrefsTesting.h"
#include "common/ui/Widgets.h"
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/platform/Window.h"
#include "engine/ui/UI.h"
#include "game/cash/LuckyControl.h"
#include "game/platform/Bridge.h"
#include "game/platform/PelloraUtils.h"
#include "game/rules/GameData.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/screens/shop/ShopViews.h"
#include "game/shop/CashSpend.h"
#include "game/shop/FeedBack.h"
#include "game/shop/ShopModel.h"
#include "game/store/PlayerPrefsMgr.h"
#include "network/fileupload/FileUploadHttpClient.h"
#include "services/ServiceTestKit.h"
#include "shell/DesktopShell.h"
#include "tests/GameTestKit.h"

namespace Game::UI {
namespace {

using game_test::RecordingTable;

using Common::GameCore::ConfigMgr;
using Common::GameCore::MVC::EViewState;
using Common::GameCore::MVC::UIMgr;
using namespace Services::TestKit;

// Holds no balance of its own: each call goes to GameModel, so what LuckyControl writes after a
// service answer is what the dialogs show and the tests read.
struct Wallet : ICashWallet {
  long long CoinCount() const override { return GameModel::Instance().CoinCount(); }
  int BillCount() const override { return GameModel::Instance().BillCount(); }
  void SetBillCount(int bills) override { GameModel::Instance().SetBillCount(bills); }
};

// The screens the shop's views open elsewhere, in the order asked: through the rules' services and the
// shop's own subscription screens.
std::vector<std::string> g_opened;
// Replaces only the offer screen. RegisterFromBanner keeps its default, so a subscription taken
// from a banner really runs and opens SubRewardDialog.
struct Screens : ShopScreens {
  void OpenSubscribeOffer(bool hasTry, const std::string& entrance) override {
    // An offer with a trial from "propretainopen" is recorded as "offer:try/propretainopen";
    // without the trial the "try/" part is left out.
    g_opened.push_back(std::string("offer:") + (hasTry ? "try/" : "") + entrance);
  }
};

// Stands in for the rules' services. Videos and subscriptions answer inside the call itself, so a
// test needs no waiting for them, only for the cash service and the animations.
struct Toasts : game_test::TestServices {
  std::vector<std::string> toasts;
  std::vector<int> sounds;
  // Handed to each Subscribe callback; with "1" the promotion test ends in
  // SubscribeState::Subscribed.
  std::string subscribeAnswer = "1";
  void ShowToast(const std::string& key) override { toasts.push_back(key); }
  void PlaySound(int id) override { sounds.push_back(id); }
  void OpenMoreDollars(const std::string& entrance, const std::string& tab) override {
    g_opened.push_back("more:" + entrance + "/" + tab);
  }
  void OpenPromotion(const std::string& entrance) override { g_opened.push_back("promotion:" + entrance); }
  void PlayVideo(std::function<void(bool)> done) override { done(true); }
  void Subscribe(const std::string&, std::function<void(const std::string&)> done) override {
    done(subscribeAnswer);
  }
};

// Records what reaches the shell: analytics, links.
struct Native : engine::INativeHandler {
  std::vector<std::pair<std::string, std::vector<engine::BridgeArg>>> calls;
  // Returning nullopt gives the game no answer to any call, so tests that need real store answers
  // install a DesktopShell as the handler instead.
  std::optional<std::string> Call(const std::string& method,
                                  const std::vector<engine::BridgeArg>& args) override {
    calls.emplace_back(method, args);
    return std::nullopt;
  }
  // Counts calls of one method since the test began. An empty firstArg matches calls with any
  // arguments; otherwise the first argument must exist and hold a string equal to it, and one of
  // another type does not match.
  int Count(const std::string& method, const std::string& firstArg = "") const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const auto& c) {
      return c.first == method &&
             (firstArg.empty() || (!c.second.empty() && std::get_if<std::string>(&c.second[0]) &&
                                   *std::get_if<std::string>(&c.second[0]) == firstArg));
    }));
  }
};

// One engine loop and one UI for the whole program: the service kit's transport lives on it.
class Views : public ::testing::Test {
 protected:
  // Runs once before the first test. The audio driver is chosen before the engine loop exists, so
  // SDL needs no sound device, and the widgets are registered before any view is built from them.
  // The final frame lets the new scene settle before the first SetUp.
  static void SetUpTestSuite() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    loop = new engine::TestLoop();
    ui = new engine::ui::UISystem(loop->engine(), 720, 1280);
    Common::UI::RegisterWidgets();
    engine::SceneManager::CreateScene("Test");
    UIMgr::Create();
    Common::GameCore::AudioMgr::Create();
    loop->Frame();
  }
  static void TearDownTestSuite() {
    // The UI was built on the loop's engine, so it goes first.
    delete ui;
    delete loop;
  }
  // Clears what the singletons carry over from the previous test, installs the recorders, then
  // builds a client, a cash control and an upload client against the shared service. It ends by
  // entering as a user, since the cash tests need an account on the service.
  void SetUp() override {
    PlayerPrefsMgr::Instance().ResetMemory();
    GameModel::Instance().ResetRunState();
    GameServices::Set(&m_services);
    ShopScreens::Set(&m_screens);
    g_opened.clear();
    Pellora::EngineToPlatform::SetHandler(&m_native);
    // The service outlives a single test, so tests compare its counts with a value taken
    // beforehand rather than with zero.
    m_service = &SharedService();
    // The user id lives in the fixture. It starts empty in each test, so the client begins with no
    // stored id, and the one it saves is the one ServiceCash asks the service about.
    m_client = std::make_unique<Network::Lottery::LuckyHttpClient>(
        m_service->LotteryRow(),
        Network::Lottery::UserIdStore{[this] { return m_userId; },
                                      [this](const std::string& v) { m_userId = v; }});
    // Works on m_client and m_wallet, which are declared before m_cash and therefore destroyed
    // after it. Keep that order when adding members.
    m_cash = std::make_unique<LuckyControl>(*m_client, m_wallet);
    Store::CashSpend::Instance().SetCash(m_cash.get());
    Store::ShopControl::Instance().SetCash(m_cash.get());
    m_upload = std::make_unique<Network::FileUpload::FileUploadHttpClient>(m_service->UploadRow());
    Store::FeedBackForm::Use(m_cash.get(), m_upload.get());
    bool entered = false;
    m_client->GetUserInfo([&](const Network::Lottery::UserAssetResponse&) { entered = true; }, false, true,
                          false);
    // A fatal failure here makes gtest skip the test body, so no test runs without an entered
    // user.
    ASSERT_TRUE(Pump([&] { return entered; }, 10));
  }
  // The singletons hold plain pointers into this fixture, and the hooks capture test locals or a
  // dialog. All are taken back here, before the members are destroyed. The last run of frames
  // comes after that, so a dialog still closing does not reach the next test.
  void TearDown() override {
    Store::CashSpend::Instance().SetCash(nullptr);
    Store::CashSpend::Instance().SetDropHook({});
    Store::CashSpend::Instance().SetMoreCoinHook({});
    Store::ShopControl::Instance().SetCash(nullptr);
    Store::FeedBackForm::Use(nullptr, nullptr);
    Pellora::EngineToPlatform::SetHandler(nullptr);
    ShopScreens::Set(nullptr);
    game_test::RestoreServices();
    loop->RunFor(0.5);  // pop-outs end
  }
  // Builds a view's panel path from a throwaway instance. For ExchangeDialog, whose path is
  // "UI/ExchangeDialog" and whose type is SubDialog, it gives
  // "UIMgr/UICanvas/SubDialogCanvas/ExchangeDialog/Panel/". V must be default-constructible.
  template <class V>
  static std::string At() {
    return std::string("UIMgr/UICanvas/") + Layer<V>() + "/" + V().Path().substr(V().Path().rfind('/') + 1) +
           "/Panel/";
  }
  // Types without a case fall to DialogCanvas. PurchaseSheetView is of type Transition, so its
  // test writes the TransitionCanvas path by hand.
  template <class V>
  static const char* Layer() {
    switch (V().ViewType()) {
      case EViewType::SubDialog:
        return "SubDialogCanvas";
      case EViewType::Middle:
        return "MiddleCanvas";
      case EViewType::Other:
        return "OtherCanvas";
      default:
        return "DialogCanvas";
    }
  }
  // A missing object or one without a Text gives a marker holding the path, so a failed comparison
  // prints which path was wrong instead of crashing.
  static std::string TextAt(const std::string& path) {
    engine::GameObject* go = engine::ui::UISystem::FindPath(path);
    auto* t = go ? go->GetComponent<engine::ui::Text>() : nullptr;
    return t ? t->GetText() : "<missing " + path + ">";
  }
  // Takes the parents into account: an active object under a hidden parent is not shown. A path
  // that leads nowhere also counts as not shown.
  static bool Shown(const std::string& path) {
    engine::GameObject* go = engine::ui::UISystem::FindPath(path);
    return go && go->ActiveInHierarchy();
  }
  static bool Click(const std::string& path) { return ui->ClickPath(path); }
  // The balance as the service keeps it, as text with two decimals such as "0.00". It is
  // independent of GameModel's count, which tests set by hand.
  std::string ServiceCash() { return m_service->service.CashBalance(m_userId); }

  static inline engine::TestLoop* loop = nullptr;
  static inline engine::ui::UISystem* ui = nullptr;
  Toasts m_services;
  Screens m_screens;
  Native m_native;
  RunningService* m_service = nullptr;
  std::string m_userId;
  std::unique_ptr<Network::Lottery::LuckyHttpClient> m_client;
  Wallet m_wallet;
  std::unique_ptr<LuckyControl> m_cash;
  std::unique_ptr<Network::FileUpload::FileUploadHttpClient> m_upload;
};

// Takes one dialog through free cash, a purchase one short of the price, a purchase at exactly the
// price, and two closings. The steps build on each other: the free cash is what the service later
// takes the price from.
TEST_F(Views, exchange_slots_buy_props_with_cash_and_short_cash_opens_the_more_coins_dialog) {
  const std::string kDialog = At<ExchangeDialog>();
  std::vector<int> dropped;
  // The hook receives the id of each prop dropped on the table; it captures a local, and TearDown
  // removes it.
  Store::CashSpend::Instance().SetDropHook([&](int id) { dropped.push_back(id); });
  auto* dialog = UIMgr::GetView<ExchangeDialog>();
  ASSERT_NE(dialog, nullptr);
  // Half a second covers the pop-in. An ASSERT in a lambda leaves only the lambda, so the test
  // goes on after a failure here.
  auto open = [&] {
    dialog->Open();
    loop->RunFor(0.5);
    ASSERT_EQ(UIMgr::GetState<ExchangeDialog>(), EViewState::Open);
  };
  auto text = [&](const std::string& path) {
    engine::GameObject* go = engine::ui::UISystem::FindPath(std::string(kDialog) + path);
    auto* t = go ? go->GetComponent<engine::ui::Text>() : nullptr;
    return t ? t->GetText() : "<missing " + path + ">";
  };
  open();
  // Slot 3's price of 5 is the one used below: 4 bills are one short and 5 are exactly enough.
  EXPECT_EQ(text("Goods/goods3/button/Text"), "$5");
  EXPECT_EQ(text("Goods/goods1/button/Text"), "$6");

  // Free cash first: 5 through the service (the video always succeeds here).
  bool credited = false;
  // Watches the notification as well as the balance, because the counter on screen follows the
  // notification.
  const int listener = GameModel::Instance().RegisterDataUpdate([&](int code) {
    if (code == ENotice::BillCount) credited = GameModel::Instance().BillCount() > 0;
  });
  ASSERT_TRUE(ui->ClickPath(std::string(kDialog) + "Goods/goods6/button"));
  ASSERT_TRUE(Pump([&] { return credited; }, 10));
  GameModel::Instance().UnRegisterDataUpdate(listener);
  const int bills = GameModel::Instance().BillCount();
  ASSERT_GE(bills, 1);
  // The dialog's routine clears this flag just before it calls NotifyBillCount. Finding it still
  // set shows that the credit was announced before the flight ended.
  EXPECT_TRUE(dialog->IsCollectAniming());
  // The click itself lands, so ClickPath returns true; OnCloseClick then ignores it because the
  // cash is still in the air.
  ASSERT_TRUE(ui->ClickPath(std::string(kDialog) + "Title/btn_close"));
  loop->Frame();
  EXPECT_EQ(UIMgr::GetState<ExchangeDialog>(), EViewState::Open) << "no closing while the cash flies";
  // Travel plus spread is the dialog's kFlySeconds; the extra 0.6 gives the routine's wait time to
  // end.
  loop->RunFor(Common::UI::Flights::kTravel + Common::UI::Flights::kSpread + 0.6);
  EXPECT_FALSE(dialog->IsCollectAniming());

  // One short of slot 3's price: the more-coins dialog for cash.
  GameModel::Instance().SetBillCount(4);
  ASSERT_TRUE(ui->ClickPath(std::string(kDialog) + "Goods/goods3/button"));
  loop->RunFor(0.5);
  // The hook set in Buy closed the dialog and passed on the entrance and tab it was given. Nothing
  // dropped, since the order never succeeded.
  EXPECT_EQ(g_opened, std::vector<std::string>{"more:boostmoredollars/boost"});
  EXPECT_NE(UIMgr::GetState<ExchangeDialog>(), EViewState::Open);
  EXPECT_TRUE(dropped.empty());

  // Exactly the price: the order goes to the service and the shower drops.
  const std::string before = ServiceCash();
  // Changes only the game's own count, to pass the check before the order. The service still holds
  // what the free cash put there.
  GameModel::Instance().SetBillCount(5);
  open();
  ASSERT_TRUE(ui->ClickPath(std::string(kDialog) + "Goods/goods3/button"));
  ASSERT_TRUE(Pump([&] { return !dropped.empty(); }, 10)) << "service cash " << before;
  EXPECT_EQ(dropped, std::vector<int>{5001});
  // The answer replaces the 5 set by hand with the service's own balance: had the free cash left 5
  // bills, this is 0 because the service took 5, not because the game subtracted them.
  EXPECT_EQ(GameModel::Instance().BillCount(), bills - 5) << "the service's balance after the order";

  // Closing by the button: the promotion once per game entry.
  loop->RunFor(0.5);
  // The first closing uses up the promotion and the second gets none, so the last entry stays the
  // promotion while its count stays 1.
  for (int i = 0; i < 2; ++i) {
    open();
    ASSERT_TRUE(ui->ClickPath(std::string(kDialog) + "Title/btn_close"));
    loop->RunFor(0.5);
  }
  EXPECT_EQ(g_opened.back(), "promotion:propretain");
  EXPECT_EQ(std::count(g_opened.begin(), g_opened.end(), "promotion:propretain"), 1);
}

// Sends the form twice: first with a picture that is too large, which must cost the player only
// the picture, then with a real one. The second is followed into the service's database and onto
// its disk.
TEST_F(Views, feedback_dialog_sends_the_form_with_its_uploaded_image_and_keeps_it_when_the_image_is_refused) {
  const std::string at = At<FeedBackDialog>();
  auto* dialog = UIMgr::GetView<FeedBackDialog>();
  dialog->Open();
  loop->RunFor(0.5);
  EXPECT_EQ(TextAt(at + "txt_upload"), "Attach a picture");
  // Looks the field up again on each call, so the text is read from the dialog as it is at that
  // moment.
  auto input = [&](const std::string& name) {
    return engine::ui::UISystem::FindPath(at + name)->GetComponent<engine::ui::InputField>();
  };
  input("input_email")->SetText("first.last@example.info");
  input("input_content")->SetText("Coins float above the table.");
  const auto dir = m_service->dir;
  // Pads the head with 'x' up to the size, so a few opening bytes can become a file of any length;
  // a head passed with its own size is written unchanged. The stream is a temporary, so the file
  // is complete before its path is returned.
  auto write = [&](const std::string& name, std::string head, std::size_t size) {
    head.resize(size, 'x');
    std::ofstream(dir / name, std::ios::binary) << head;
    return (dir / name).string();
  };
  // A 4 MiB image: refused before sending, the form stays.
  dialog->SetImage(write("big.jpg", "\xFF\xD8\xFF", 4u << 20));
  // The label shows the file name without its directory, wrapped as a link.
  EXPECT_EQ(TextAt(at + "txt_upload"), "<a href=1>big.jpg</a>");
  const auto uploads = m_service->service.UploadCount();
  ASSERT_TRUE(Click(at + "btn_submit"));
  // An emptied path is the sign of the refusal: the dialog drops the picture but keeps both fields
  // and stays open. The unchanged upload count shows that the file never reached the service.
  ASSERT_TRUE(Pump([&] { return dialog->SrcPath().empty(); }, 10));
  EXPECT_EQ(m_service->service.UploadCount(), uploads);
  EXPECT_EQ(input("input_email")->GetText(), "first.last@example.info");
  EXPECT_EQ(input("input_content")->GetText(), "Coins float above the table.");
  EXPECT_EQ(UIMgr::GetState<FeedBackDialog>(), EViewState::Open);
  EXPECT_EQ(TextAt(at + "txt_upload"), "Attach a picture");

  // A real picture: the upload service decodes what it stores.
  const std::string picture = ::Services::TestKit::PictureBytes("jpg");
  dialog->SetImage(write("shot.jpg", picture, picture.size()));
  ASSERT_TRUE(Click(at + "btn_submit"));
  ASSERT_TRUE(Pump([&] { return UIMgr::GetState<FeedBackDialog>() != EViewState::Open; }, 10));
  EXPECT_EQ(m_service->service.UploadCount(), uploads + 1);
  EXPECT_EQ(m_services.toasts.back(), "submit_success");
  sqlite3* db = nullptr;
  // Opens the service's own database file, so the check does not depend on anything the client
  // reports.
  ASSERT_EQ(sqlite3_open((dir / "data" / "service.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // The service is shared between tests, so the newest row is the one just sent.
  sqlite3_prepare_v2(db, "SELECT content, image FROM feedback ORDER BY id DESC LIMIT 1", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "Coins float above the table.");
  // Copied into a string because SQLite's text pointer is no longer valid once the statement is
  // finalized.
  const std::string url = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_NE(url.find("/uploads/"), std::string::npos) << url;
  bool stored = false;
  // The stored file is the one named by the last part of the URL: for "/uploads/a.jpg" it looks
  // for "a.jpg" anywhere under the service's directory, with the same byte count as the picture
  // sent.
  for (const auto& f : std::filesystem::recursive_directory_iterator(dir))
    stored =
        stored || (f.path().filename() == url.substr(url.rfind('/') + 1) && f.file_size() == picture.size());
  EXPECT_TRUE(stored);
}

// Covers three dialogs in turn. The recorder of native calls is not cleared between them, so later
// counts are either totals for the whole test or differences from a value taken just before.
TEST_F(Views, retry_rate_and_settings_dialogs) {
  // A forced retry has no close button and reports the retry after its pop-out.
  std::optional<bool> retried;
  // The optional stays empty until the callback runs, which tells "not answered yet" apart from
  // the answer false.
  UIMgr::GetView<RetryDialog>()->Open([&](bool r) { retried = r; }, true);
  loop->RunFor(0.5);
  const std::string retry = At<RetryDialog>();
  EXPECT_FALSE(Shown(retry + "btn_close"));
  EXPECT_EQ(m_services.sounds.back(), RetryDialog::kSound);
  ASSERT_TRUE(Click(retry + "btn_retry"));
  // No frame has run since the click, so the pop-out has not ended and the callback must still be
  // waiting.
  EXPECT_FALSE(retried.has_value()) << "only once closed";
  loop->RunFor(0.5);
  EXPECT_EQ(retried, true);
  // Two requests failing together share one dialog; giving up answers both, the back key does nothing.
  std::vector<bool> answers;
  UIMgr::GetView<RetryDialog>()->Open([&](bool r) { answers.push_back(r); }, false);
  // Opened while the first is still up, so it joins that dialog and its callback is kept beside
  // the first one.
  UIMgr::GetView<RetryDialog>()->Open([&](bool r) { answers.push_back(r); }, false);
  loop->RunFor(0.5);
  EXPECT_TRUE(Shown(retry + "btn_close"));
  // Called directly, as the back key would; the dialog overrides it to do nothing, so a request
  // cannot be left without an answer.
  UIMgr::GetView<RetryDialog>()->OnBack();
  loop->RunFor(0.5);
  EXPECT_EQ(UIMgr::GetState<RetryDialog>(), EViewState::Open);
  ASSERT_TRUE(Click(retry + "btn_close"));
  loop->RunFor(0.5);
  EXPECT_EQ(answers, (std::vector<bool>{false, false}));

  // Rating: star 5 then 2 leaves two; 4 stars open the store page, 3 do not; both set the flag.
  const std::string rate = At<RateDialog>();
  // The order matters: the count of opened links runs over the whole test, so it must be 0 after
  // the pass with 3 stars and 1 after the pass with 4. The passes also use a different scene each.
  for (int stars : {3, 4}) {
    UIMgr::GetView<RateDialog>()->Open(stars == 3 ? 0 : 1);
    loop->RunFor(0.5);
    ASSERT_TRUE(Click(rate + "Stars/Star5"));
    // Picking a lower star must put out the higher ones, so star 3's image is hidden again after
    // star 5 was lit.
    ASSERT_TRUE(Click(rate + "Stars/Star2"));
    EXPECT_TRUE(Shown(rate + "Stars/Star2/Image"));
    EXPECT_FALSE(Shown(rate + "Stars/Star3/Image"));
    ASSERT_TRUE(Click(rate + "Stars/Star" + std::to_string(stars)));
    ASSERT_TRUE(Click(rate + "Submit"));
    loop->RunFor(0.5);
    EXPECT_EQ(m_native.Count("OpenUrlBridge"), stars == 4 ? 1 : 0);
    EXPECT_TRUE(PlayerPrefsMgr::Instance().HasRate());
    EXPECT_EQ(m_services.toasts.back(), "thanks_feedback");
  }
  EXPECT_EQ(PlayerPrefsMgr::Instance().RateTimes(), 2);

  // Settings: opening sends no switch event, a change does.
  const std::string settings = At<SettingDialog>();
  // Rating may already have sent events through the same method, so the switch is measured as a
  // difference.
  const int before = m_native.Count("Upload103Bridge");
  UIMgr::GetView<SettingDialog>()->Open();
  loop->RunFor(0.5);
  EXPECT_EQ(m_native.Count("Upload103Bridge"), before);
  ASSERT_TRUE(Click(settings + "bg/Sound"));
  EXPECT_EQ(m_native.Count("Upload103Bridge"), before + 1);
  // Vibration is a switch of its own, kept by the audio manager.
  auto* audio = Common::GameCore::AudioMgr::Instance();
  const bool vibrating = audio->VibrationOn();
  ASSERT_TRUE(Click(settings + "bg/Vibration"));
  EXPECT_EQ(audio->VibrationOn(), !vibrating);
  // One event for the sound switch and one for the vibration switch; opening the dialog added
  // none.
  EXPECT_EQ(m_native.Count("Upload103Bridge", "tollex_setting_click"), 2);
  // Switched back because the audio manager lives as long as the suite and would carry the change
  // into later tests.
  ASSERT_TRUE(Click(settings + "bg/Vibration"));
  EXPECT_EQ(audio->VibrationOn(), vibrating);
  // The help opens again from the settings; the back key closes it, then the settings.
  ASSERT_TRUE(Click(settings + "button/btn_help"));
  loop->RunFor(0.5);
  EXPECT_EQ(UIMgr::GetState<HelpDialog>(), EViewState::Open);
  // The help lies in front of the settings, so the states are listed in that order: the first back
  // key must close the help, the second the settings.
  for (auto state : {&UIMgr::GetState<HelpDialog>, &UIMgr::GetState<SettingDialog>}) {
    engine::InputEvent back;
    back.type = engine::InputEventType::Back;
    ui->PushEvent(back);
    loop->RunFor(0.5);
    EXPECT_EQ(state(), EViewState::Close);
  }
  // The links open the configured pages.
  const int links = m_native.Count("OpenUrlBridge");
  UIMgr::GetView<SettingDialog>()->Open();
  loop->RunFor(0.5);
  ASSERT_TRUE(Click(settings + "button/btn_privacy"));
  // Matching by address gives one call and the total rises by one, so the button opened the
  // privacy page and nothing else.
  EXPECT_EQ(m_native.Count("OpenUrlBridge", Pellora::Utils::GetLinks().privacyPolicy), 1);
  EXPECT_EQ(m_native.Count("OpenUrlBridge"), links + 1);
}

// Every dialog of the shop's family in each language: no text on screen is a message key or a template
// placeholder, and every text fits its box (shrunk or cut short as it must be).
TEST_F(Views, every_shop_view_shows_resolved_texts_that_fit_in_english_french_and_japanese) {
  using Common::GameCore::SystemLanguage;
  // What the loop needs for one view: the class name to find it in UIMgr's table, a way to open
  // it, and a way to drop it so that it is built anew.
  struct Screen {
    std::string name;
    std::function<void()> open;
    std::function<void()> forget;
  };
  // The argument is a null pointer used only for its type: it lets the lambda deduce V without
  // explicit template arguments, and it is never dereferenced.
  auto screen = [](auto* tag, std::function<void()> open) {
    using V = std::remove_pointer_t<decltype(tag)>;
    return Screen{Common::GameCore::MVC::ShortClassName(typeid(V)), open, [] { UIMgr::DelView<V>(); }};
  };
  // Only views listed here are checked, so a new dialog needs its own entry. The arguments just
  // have to be enough to open the view.
  const std::vector<Screen> screens = {
      screen((ShopView*)nullptr, [] { UIMgr::GetView<ShopView>()->Open(); }),
      screen((ExchangeDialog*)nullptr, [] { UIMgr::GetView<ExchangeDialog>()->Open(); }),
      screen((SettingDialog*)nullptr, [] { UIMgr::GetView<SettingDialog>()->Open(); }),
      screen((RateDialog*)nullptr, [] { UIMgr::GetView<RateDialog>()->Open(0); }),
      screen((FeedBackDialog*)nullptr, [] { UIMgr::GetView<FeedBackDialog>()->Open(); }),
      screen((HelpDialog*)nullptr, [] { UIMgr::GetView<HelpDialog>()->Open(); }),
      screen((MoreCoinDialog*)nullptr,
             [] { UIMgr::GetView<MoreCoinDialog>()->Open(MoreCoinDialog::CoinType::Coin, "test", "test"); }),
      screen((PromotionDialog*)nullptr, [] { UIMgr::GetView<PromotionDialog>()->Open("test"); }),
      screen((SubscribeDelayDialog*)nullptr,
             [] { UIMgr::GetView<SubscribeDelayDialog>()->Open(engine::Promise<>()); }),
      screen((SubRewardDialog*)nullptr, [] { UIMgr::GetView<SubRewardDialog>()->Open([] {}); }),
      screen((ArdSubscribeView*)nullptr, [] { UIMgr::GetView<ArdSubscribeView>()->OpenView(true, "test"); }),
      screen((RecoverRuleDialog*)nullptr, [] { UIMgr::GetView<RecoverRuleDialog>()->Open(); }),
      screen((RetryDialog*)nullptr, [] { UIMgr::GetView<RetryDialog>()->Open([](bool) {}, false); }),
  };
  // Holds each key of the shipped message table. A text equal to one of them means that the lookup
  // was skipped or failed.
  std::set<std::string> keys;
  {
    std::ifstream in(std::string(PUSHER_TEST_SOURCE_DIR) + "/assets/data/MessageCfg.json");
    for (const auto& row : nlohmann::json::parse(in)) keys.insert(row.value("key", ""));
  }
  // Guards the check below: with an empty or misread table no text could match a key, and the test
  // would pass without testing anything.
  ASSERT_GT(keys.size(), 100u);
  // Matches numbered placeholders with or without a format, such as {0} or {1:N0}; braces around a
  // word do not match.
  const std::regex placeholder(R"(\{[0-9]+(:[^}]*)?\})");
  for (SystemLanguage language :
       {SystemLanguage::English, SystemLanguage::French, SystemLanguage::Japanese}) {
    ConfigMgr::Instance().SetLanguage(language);
    for (const Screen& s : screens) {
      SCOPED_TRACE(s.name + " in language " + std::to_string(int(language)));
      s.forget();  // built again in this language
      s.open();
      loop->RunFor(0.6);
      Common::GameCore::MVC::IView* view = nullptr;
      // Searches by name because the list has lost the view's type by now. A view that did not
      // open leaves the pointer null and stops the test here.
      for (const auto& [name, v] : UIMgr::Instance()->AllViewDict())
        if (UIMgr::GetState(name) == EViewState::Open && s.name == name) view = v.get();
      ASSERT_NE(view, nullptr);
      int texts = 0;
      for (auto* text : view->root()->gameObject().GetComponentsInChildren<engine::ui::Text>()) {
        // Hidden and empty texts are skipped: the player cannot see them, and they may still hold
        // what the prefab was built with.
        if (!text->gameObject().ActiveInHierarchy() || text->GetText().empty()) continue;
        ++texts;
        const std::string& shown = text->GetText();
        const std::string where = text->gameObject().Name() + " \"" + shown + "\"";
        EXPECT_FALSE(keys.count(shown)) << "a raw message key: " << where;
        EXPECT_FALSE(std::regex_search(shown, placeholder)) << "a placeholder: " << where;
        const engine::Rect box = ui->ScreenRect(engine::ui::GetRect(text->gameObject()));
        // Measures the text again with its own settings against the size of its rectangle. The
        // result allows for shrinking or cutting short where the settings permit it, so only a
        // real overflow fails.
        EXPECT_TRUE(text->Fit(text->settings, {box.w, box.h}).fits) << "overflows its box: " << where;
      }
      // A view that shows no text at all would pass each check above, so it fails here.
      EXPECT_GT(texts, 0);
      view->Close();
      loop->RunFor(0.5);
    }
  }
  // The language and the built views outlast this test. Later tests compare English texts, so the
  // language is put back and each view is dropped to be built again.
  ConfigMgr::Instance().SetLanguage(SystemLanguage::English);
  for (const Screen& s : screens) s.forget();
}

// Follows the promotion's button for two kinds of player. The buyer subscribes on the spot and
// gets the daily reward, which is then asked for a second time on the same day; the past
// subscriber is sent to the offer screen instead.
TEST_F(Views, promotion_leads_a_buyer_to_subscribe_and_a_past_subscriber_to_the_offer) {
  const std::string promo = At<PromotionDialog>();
  GameModel::Instance().isBuyUser = true;
  UIMgr::GetView<PromotionDialog>()->Open("shopretain");
  loop->RunFor(0.5);
  EXPECT_EQ(m_native.Count("Upload59"), 1);
  ASSERT_TRUE(Click(promo + "btn_free"));
  loop->RunFor(0.5);
  EXPECT_EQ(GameModel::Instance().GetSubscribeState(), SubscribeState::Subscribed);
  EXPECT_EQ(UIMgr::GetState<SubRewardDialog>(), EViewState::Open);
  // The daily reward: once, through the service.
  const std::string reward = At<SubRewardDialog>();
  ASSERT_TRUE(Click(reward + "btn_reward"));
  ASSERT_TRUE(Pump([&] { return UIMgr::GetState<SubRewardDialog>() != EViewState::Open; }, 10));
  EXPECT_TRUE(GameModel::Instance().SubscribeDailyRewarded());
  const int bills = GameModel::Instance().BillCount();
  EXPECT_GT(bills, 0);
  loop->RunFor(0.5);
  // The type is written out because Open also takes an engine::Promise.
  UIMgr::GetView<SubRewardDialog>()->Open(std::function<void()>{});
  loop->RunFor(0.5);
  ASSERT_TRUE(Click(reward + "btn_reward"));
  loop->RunFor(0.5);
  EXPECT_NE(UIMgr::GetState<SubRewardDialog>(), EViewState::Open);
  EXPECT_EQ(GameModel::Instance().BillCount(), bills) << "claimed today: closed without a credit";

  GameModel::Instance().SetSubscribeState(SubscribeState::PastSubscribed);
  UIMgr::GetView<PromotionDialog>()->Open("propretain");
  loop->RunFor(0.5);
  ASSERT_TRUE(Click(promo + "btn_free"));
  // The list holds this entry alone: the buyer's path above went through neither the offer screen
  // nor another recorded service. The entrance is "propretain" with "open" added, and "try/" marks
  // the trial form.
  EXPECT_EQ(g_opened, std::vector<std::string>{"offer:try/propretainopen"});
}

// Spends cash twice through the service, in MoreCoinDialog and in BoxDoubleDialog. Each time the
// same sum is first credited on the service and then set in the model, so both sides can pay and
// both must end at zero.
TEST_F(Views, more_coins_for_cash_and_the_prize_box_doubled_for_cash_spend_through_the_service) {
  ASSERT_TRUE(game_test::UseShippedTables());
  GameModel& model = GameModel::Instance();
  const std::string more = At<MoreCoinDialog>();
  auto* dialog = UIMgr::GetView<MoreCoinDialog>();
  // Too little cash: the toast, nothing sent.
  model.SetCoinCount(0);
  ColdTimeModel::Instance().SetCoinCdTime(75);
  dialog->Open(MoreCoinDialog::CoinType::Coin, "", "");
  loop->RunFor(0.5);
  EXPECT_FALSE(Shown(more + "btn_shop"));
  // The countdown shows the playfield's regeneration clock from the start and follows it.
  EXPECT_TRUE(Shown(more + "time"));
  EXPECT_EQ(TextAt(more + "time/lb_time"), "Next coin in 01:15");
  // No frame runs between the change and the check, so the text must follow the clock's
  // notification: 75 seconds reads 01:15 and 74 reads 01:14.
  ColdTimeModel::Instance().SetCoinCdTime(74);
  EXPECT_EQ(TextAt(more + "time/lb_time"), "Next coin in 01:14");
  ASSERT_TRUE(Click(more + "btn_buy"));
  EXPECT_EQ(m_services.toasts.back(), "need_dollars");

  // Enough: the service takes the price, its answer sets the balance, the coins come with the flight.
  std::optional<bool> earned;
  // Gives the user real cash on the service. Setting the model's count alone would satisfy the
  // game's check but leave the service nothing to take.
  m_cash->CustomAdd(
      model.BuyCoinCash, [&](bool ok) { earned = ok; }, false);
  ASSERT_TRUE(Pump([&] { return earned.has_value(); }, 10));
  model.SetBillCount(model.BuyCoinCash);
  const int coins = model.CoinCount();
  ASSERT_TRUE(Click(more + "btn_buy"));
  ASSERT_TRUE(Pump([&] { return dialog->IsCollectAniming(); }, 10));
  // The model has the coins as soon as the flight starts; the flying icons only show what is
  // already credited.
  EXPECT_EQ(model.CoinCount(), coins + model.BuyCoinNum);
  EXPECT_EQ(model.BillCount(), 0);
  EXPECT_EQ(ServiceCash(), "0.00");
  ASSERT_TRUE(Click(more + "btn_close"));
  loop->Frame();
  EXPECT_EQ(UIMgr::GetState<MoreCoinDialog>(), EViewState::Open) << "not while the coins fly";
  loop->RunFor(Common::UI::Flights::kTravel + Common::UI::Flights::kSpread + 0.6);
  // No second click is made: by the end of the flight the dialog has closed without one.
  EXPECT_NE(UIMgr::GetState<MoreCoinDialog>(), EViewState::Open);

  // The box: nothing before it has opened; doubled for 4 cash, it drops twice the prize.
  RecordingTable table;
  // Records what the prize drops. The table is a local, so it is taken out again at the end of the
  // test, before it is destroyed.
  GameServices::SetPlayfield(&table);
  // Without this the next wait would see the answer to the first credit and end at once.
  earned.reset();
  m_cash->CustomAdd(
      Store::CashSpend::kBoxDoubleCash, [&](bool ok) { earned = ok; }, false);
  ASSERT_TRUE(Pump([&] { return earned.has_value(); }, 10));
  model.SetBillCount(Store::CashSpend::kBoxDoubleCash);
  const std::string box = At<BoxDoubleDialog>();
  UIMgr::GetView<BoxDoubleDialog>()->Open();
  loop->Frame();
  // Both clicks arrive while the box is opening and must do nothing: the dialog stays up, and the
  // cash is still there for the purchase below.
  ASSERT_TRUE(Click(box + "btn_close"));
  ASSERT_TRUE(Click(box + "btn_buy"));
  loop->Frame();
  EXPECT_EQ(UIMgr::GetState<BoxDoubleDialog>(), EViewState::Open) << "the box is still opening";
  EXPECT_TRUE(model.IsBoxOPen);
  // Drops the one-character prefix before the number, so "X3" is read as 3.
  const int count = std::stoi(TextAt(box + "goodsNum").substr(1));
  EXPECT_EQ(TextAt(box + "btn_double/Text"), "Double");
  // The chest is seen closed, then burst open.
  const auto shown = [&](const char* part) { return Shown(box + "box/Effect_Box/" + part); };
  EXPECT_TRUE(shown("Closed"));
  EXPECT_FALSE(shown("Open"));
  loop->RunFor(BoxDoubleDialog::kOpenSeconds + 0.1);
  EXPECT_FALSE(shown("Closed"));
  EXPECT_TRUE(shown("Open"));
  EXPECT_TRUE(shown("Rays"));
  const int coinsBefore = model.CoinCount();
  ASSERT_TRUE(Click(box + "btn_buy"));
  ASSERT_TRUE(Pump([&] { return UIMgr::GetState<BoxDoubleDialog>() != EViewState::Open; }, 10));
  loop->RunFor(0.5);
  EXPECT_FALSE(model.IsBoxOPen);
  EXPECT_EQ(model.BillCount(), 0);
  EXPECT_EQ(ServiceCash(), "0.00");
  // The doubled prize may reach the player as props on the table or as coins in the balance, so
  // the count is taken from wherever it landed. A prize of 3 must give 6 either way.
  const int dropped =
      table.groups.empty() ? model.CoinCount() - coinsBefore : static_cast<int>(table.groups.at(0).size());
  EXPECT_EQ(dropped, 2 * count);
  GameServices::SetPlayfield(nullptr);
}

// Buys coins in the dialog in front while the shop stays open behind it, and watches the shop's
// counter frame by frame. The model jumps to the new total at once, and the counter must get there
// in steps.
TEST_F(Views, coins_bought_in_the_more_coins_dialog_fly_to_the_shop_counter_which_counts_up) {
  ASSERT_TRUE(game_test::UseShippedTables());
  GameModel& model = GameModel::Instance();
  Store::ShopModel::Instance().Reset();
  UIMgr::GetView<ShopView>()->Open();
  loop->RunFor(0.5);
  // Written by hand because the full-screen shop has no Panel under its root, which At would add.
  const std::string counter = "UIMgr/UICanvas/MiddleCanvas/ShopView/TopBar/Coin/Text";
  // Removes the thousands separators before reading the number: std::stoll would stop at the comma
  // and turn "1,200" into 1.
  const auto shown = [&] {
    std::string text = TextAt(counter);
    text.erase(std::remove(text.begin(), text.end(), ','), text.end());
    return std::stoll(text);
  };
  std::optional<bool> earned;
  m_cash->CustomAdd(
      model.BuyCoinCash, [&](bool ok) { earned = ok; }, false);
  ASSERT_TRUE(Pump([&] { return earned.has_value(); }, 10));
  model.SetBillCount(model.BuyCoinCash);
  const long long before = shown();
  auto* dialog = UIMgr::GetView<MoreCoinDialog>();
  dialog->Open(MoreCoinDialog::CoinType::Coin, "", "");
  loop->RunFor(0.5);
  ASSERT_TRUE(Click(At<MoreCoinDialog>() + "btn_buy"));
  ASSERT_TRUE(Pump([&] { return dialog->IsCollectAniming(); }, 10));
  EXPECT_GT(Common::UI::Flights::InFlight(), 0);
  const long long after = model.CoinCount();
  // The start value comes from the counter and the end value from the model, so this also shows
  // that the two agreed before the purchase.
  ASSERT_EQ(after, before + model.BuyCoinNum);
  std::set<long long> between;
  // Collects the distinct values strictly between the old and the new total over 150 frames. A
  // counter that jumped would leave the set empty, and two values are enough to prove that it
  // moved in steps.
  for (int i = 0; i < 150; ++i, loop->Frame())
    if (shown() > before && shown() < after) between.insert(shown());
  EXPECT_GE(between.size(), 2u) << "the counter jumped";
  EXPECT_EQ(shown(), after);
  UIMgr::GetView<ShopView>()->Close();
}

// Runs the shop against the desktop shell instead of the recorder, so prices, the purchase sheet
// and the answer take the real way through the bridge. It cancels a purchase, confirms one, then
// leaves the shop twice.
TEST_F(Views, shop_shows_store_prices_sells_through_the_shell_and_promotes_once_on_leaving) {
  // The shell gets a fresh directory, so no purchase kept by an earlier run can change what the
  // shop shows.
  Common::GameCore::Testing::TempDir dataDir;
  Pellora::PlatformToEngine bridge;
  shell::ShellSettings settings;
  settings.dataDir = dataDir.Path();
  shell::DesktopShell desktop(settings, bridge.Entry());
  Pellora::EngineToPlatform::SetHandler(&desktop);
  Store::ShopModel::Instance().Reset();
  const std::string at = "UIMgr/UICanvas/MiddleCanvas/ShopView/ScrollView/Viewport/Content/";
  auto* shop = UIMgr::GetView<ShopView>();
  shop->Open();
  loop->RunFor(0.5);
  ASSERT_EQ(UIMgr::GetState<ShopView>(), EViewState::Open);
  EXPECT_EQ(TextAt(at + "Nickels/Content/Blocks/Item0/BuyBtn/Text"), "$0.99");
  EXPECT_EQ(TextAt(at + "Nickels/Content/Blocks/Item1/Title"), "1,200");
  EXPECT_EQ(TextAt(at + "Bills/Content/Blocks/Item2/BuyBtn/Text"), "$9.99");
  EXPECT_EQ(TextAt(at + "Ultimate/Content/BuyBtn/Text"), "$14.99");
  EXPECT_TRUE(Shown(at + "StartPack"));
  const std::string left = TextAt(at + "StartPack/Content/Time");
  // The countdown starts at 48 hours and may have ticked once during the half second of opening,
  // so both texts are right.
  EXPECT_TRUE(left == "Ends in 48:00:00" || left == "Ends in 47:59:59") << left;
  EXPECT_FALSE(Shown(at + "Ultimate/Content/Bar/RestoreBtn"));

  // The shell's sheet names the product and its price; cancelled, nothing is bought.
  desktop.SetPurchaseSheet([](const std::string& title, const std::string& price, auto done) {
    UIMgr::GetView<PurchaseSheetView>()->Ask(title, price, std::move(done));
  });
  const std::string sheet = "UIMgr/UICanvas/TransitionCanvas/PurchaseSheetView/Panel/";
  const int coins = GameModel::Instance().CoinCount();
  ASSERT_TRUE(Click(at + "Nickels/Content/Blocks/Item0/BuyBtn"));
  loop->RunFor(0.5);
  EXPECT_EQ(TextAt(sheet + "lb_product"), "200 coins");
  EXPECT_EQ(TextAt(sheet + "lb_price"), "$0.99");
  ASSERT_TRUE(Click(sheet + "btn_cancel"));
  ASSERT_TRUE(Pump(
      [&] {
        // The shell's answer waits in the bridge until its messages are processed, so each turn of
        // the wait must do that for the purchase to end.
        bridge.ProcessMessages();
        return !m_services.toasts.empty() && m_services.toasts.back() == "purchase_failed";
      },
      10));
  EXPECT_EQ(GameModel::Instance().CoinCount(), coins);
  ASSERT_TRUE(Click(at + "Nickels/Content/Blocks/Item0/BuyBtn"));
  loop->RunFor(0.5);
  ASSERT_TRUE(Click(sheet + "btn_confirm"));
  ASSERT_TRUE(Pump(
      [&] {
        bridge.ProcessMessages();
        return GameModel::Instance().CoinCount() == coins + 200;
      },
      10));
  // The counter counts up while the pack flies in, and ends on the new total.
  const std::string counter = "UIMgr/UICanvas/MiddleCanvas/ShopView/TopBar/Coin/Text";
  // Stops halfway through the count: the counter starts at kCountFrom and runs for kSeconds, so
  // the number must lie strictly between the old and the new total.
  loop->RunFor(Common::UI::Flights::kCountFrom + Common::UI::Flights::kSeconds / 2);
  const int midway = std::stoi(TextAt(counter));
  EXPECT_GT(midway, coins);
  EXPECT_LT(midway, coins + 200);
  loop->RunFor(Common::UI::Flights::kSeconds);
  // Compared with a plain number, so the total has to stay below 1,000, where the counter would
  // add a separator.
  EXPECT_EQ(TextAt(counter), std::to_string(coins + 200));

  // Leaving as a non-subscriber: the promotion, once per game entry.
  for (int i = 0; i < 2; ++i) {
    // Only the second showing starts at the bottom, where the scroll rate is 0. It is closed like
    // the first and must bring no second promotion.
    if (i == 1) {
      shop->MoveToVip();
      shop->Open();
      loop->RunFor(0.5);
      EXPECT_EQ(shop->ScrollRate(), 0.0f);
    }
    ASSERT_TRUE(Click("UIMgr/UICanvas/MiddleCanvas/ShopView/TopBar/BackBtn"));
    loop->RunFor(0.5);
    EXPECT_NE(UIMgr::GetState<ShopView>(), EViewState::Open);
  }
  // MoveToVip holds for one showing: after closing, the rate is back at 1, the top.
  EXPECT_EQ(shop->ScrollRate(), 1.0f) << "the next normal opening shows the top";
  EXPECT_EQ(std::count(g_opened.begin(), g_opened.end(), "promotion:shopretain"), 1);
  // The shell is a local and is destroyed when the test body ends, before TearDown runs, so the
  // handler has to be taken back here.
  Pellora::EngineToPlatform::SetHandler(nullptr);
}

// Closes the offer three times, under conditions that differ in who the player is and where the
// offer was opened from. The promise tells the caller when to go on, so each case checks when it
// is resolved as well as which screen follows.
TEST_F(Views, subscription_offer_shows_the_store_price_and_leads_through_retention_to_the_daily_reward) {
  Common::GameCore::Testing::TempDir dataDir;
  Pellora::PlatformToEngine bridge;
  shell::ShellSettings settings;
  settings.dataDir = dataDir.Path();
  shell::DesktopShell desktop(settings, bridge.Entry());
  Pellora::EngineToPlatform::SetHandler(&desktop);
  Store::ShopModel::Instance().Reset();
  const std::string at = "UIMgr/UICanvas/MiddleCanvas/ArdSubscribeView/Panel/";
  auto* offer = UIMgr::GetView<ArdSubscribeView>();
  GameModel& model = GameModel::Instance();

  // Not a buyer: the price form with the store's price; closing goes straight back.
  model.isBuyUser = false;
  // Open takes the promises by value, yet these two see them resolved: copies of an
  // engine::Promise share one state.
  engine::Promise<> left, closed;
  offer->Open(left, "loading", false, closed);
  loop->RunFor(0.5);
  // Searches for the price inside the sentence, so the wording around it may change.
  EXPECT_NE(TextAt(at + "bg_des/btn_continue/condition").find("$2.99"), std::string::npos)
      << TextAt(at + "bg_des/btn_continue/condition");
  EXPECT_TRUE(Shown(at + "bg_des/btn_continue/bg_hot"));
  ASSERT_TRUE(Click(at + "btn_close"));
  loop->RunFor(0.5);
  EXPECT_TRUE(left.IsResolved());
  EXPECT_TRUE(closed.IsResolved());
  EXPECT_NE(UIMgr::GetState<SubscribeDelayDialog>(), EViewState::Open);

  // A buyer who never subscribed: the trial form; closing offers the retention dialog, whose free trial
  // subscribes and opens the daily reward.
  model.isBuyUser = true;
  engine::Promise<> left2;
  offer->Open(left2, "loading", false, {});
  loop->RunFor(0.5);
  EXPECT_FALSE(Shown(at + "bg_des/btn_continue/bg_hot"));
  ASSERT_TRUE(Click(at + "btn_close"));
  loop->RunFor(0.5);
  // The promise is not resolved yet because it has been handed on: first to the retention dialog,
  // then to the reward dialog, which resolves it after the claim.
  EXPECT_FALSE(left2.IsResolved());
  ASSERT_EQ(UIMgr::GetState<SubscribeDelayDialog>(), EViewState::Open);
  ASSERT_TRUE(Click("UIMgr/UICanvas/MiddleCanvas/SubscribeDelayDialog/Panel/btn_free"));
  loop->RunFor(0.5);
  EXPECT_EQ(model.GetSubscribeState(), SubscribeState::Subscribed);
  ASSERT_EQ(UIMgr::GetState<SubRewardDialog>(), EViewState::Open);
  ASSERT_TRUE(Click(At<SubRewardDialog>() + "btn_reward"));
  ASSERT_TRUE(Pump([&] { return left2.IsResolved(); }, 10))
      << "the reward dialog resolves the caller's promise";
  EXPECT_TRUE(model.SubscribeDailyRewarded());

  // Opened from the shop (hasTry): closing never shows the retention dialog.
  model.SetSubscribeState(SubscribeState::None);
  engine::Promise<> left3;
  offer->Open(left3, "shopopen", true, {});
  loop->RunFor(0.5);
  ASSERT_TRUE(Click(at + "btn_close"));
  loop->RunFor(0.5);
  EXPECT_TRUE(left3.IsResolved());
  EXPECT_NE(UIMgr::GetState<SubscribeDelayDialog>(), EViewState::Open);
  Pellora::EngineToPlatform::SetHandler(nullptr);
}

// Opens the dialog twice. The first time it checks the number shown and that the rules dialog
// closes together with it; the second time it takes the free coins for a video.
TEST_F(Views, welcome_back_reports_the_regained_coins_and_its_rules_close_with_it) {
  const std::string at = At<RestartDialog>();
  auto* dialog = UIMgr::GetView<RestartDialog>();
  dialog->Open();
  dialog->SetCoinNum(37);
  loop->RunFor(0.5);
  EXPECT_EQ(TextAt(at + "goodsNum"), "X37");
  ASSERT_TRUE(Click(at + "btn_help"));
  loop->RunFor(0.5);
  ASSERT_EQ(UIMgr::GetState<RecoverRuleDialog>(), EViewState::Open);
  // The rules show the model's own interval with an "s" added, so the test holds no number that
  // would have to change with the tables.
  EXPECT_EQ(TextAt(At<RecoverRuleDialog>() + "lb_online"),
            std::to_string(GameModel::Instance().CoinOnCdTime()) + "s");
  dialog->Close();
  loop->RunFor(0.5);
  EXPECT_NE(UIMgr::GetState<RecoverRuleDialog>(), EViewState::Open) << "closes with it";

  const int coins = GameModel::Instance().CoinCount();
  const auto* global = ConfigMgr::Instance().GetConfig<Pellora::Data::GlobalCfg>(1);
  dialog->Open();
  loop->RunFor(0.5);
  ASSERT_TRUE(Click(at + "btn_free"));
  loop->RunFor(0.5);
  EXPECT_EQ(GameModel::Instance().CoinCount(), coins + global->VideoCoin());
  EXPECT_NE(UIMgr::GetState<RestartDialog>(), EViewState::Open);
}

}  // namespace
}  // namespace Game::UI
