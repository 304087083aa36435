// The shipped compositions of the rules' services, headless: each hook the screens and the platform must
// answer is called through the window's (or the headless game's) own services and lands in its real view,
// bridge message or audio channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "common/gamecore/appface/AppFace.h"
#include "common/gamecore/audio/AudioMgr.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "common/gamecore/prefs/CommonPrefsMgr.h"
#include "common/gamecore/prefs/PrefsTesting.h"
#include "common/tablerandom/RandomMgr.h"
#include "common/ui/Widgets.h"
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/platform/NativeBridge.h"
#include "engine/ui/UI.h"
#include "game/app/GameSession.h"
#include "game/app/HeadlessServices.h"
#include "game/minigames/MiniGameViews.h"
#include "game/minigames/RewardDialogs.h"
#include "game/platform/Ads.h"
#include "game/platform/AppFaceMgr.h"
#include "game/platform/Bridge.h"
#include "game/platform/MenuControl.h"
#include "game/platform/PlatformServices.h"
#include "game/rules/GameControl.h"
#include "game/rules/GameData.h"
#include "game/rules/GameModel.h"
#include "game/rules/GoodsManager.h"
#include "game/rules/progress/CollectManager.h"
#include "game/rules/progress/ProgressServices.h"
#include "game/rules/progress/TaskModel.h"
#include "game/screens/boot/ScreenServices.h"
#include "game/screens/boot/WindowedGame.h"
#include "game/screens/main/GameView.h"
#include "game/screens/progress/ProgressViews.h"
#include "game/screens/shop/ShopViews.h"
#include "game/shop/ShopModel.h"
#include "game/store/PlayerPrefsMgr.h"
#include "tests/GameTestKit.h"

namespace Game {
namespace {

using Common::GameCore::AudioMgr;
using Common::GameCore::MVC::EViewState;
using Common::GameCore::MVC::UIMgr;

// What reaches the shell, in order.
// A full screen that wants the banner advertisement.
class BannerScreen : public Common::GameCore::MVC::FullView {
 public:
  // The view borrows the path UI/WaitingView; what the banner case relies on is showBanner, set on
  // a view of type Main.
  BannerScreen()
      : FullView(
            {.path = "UI/WaitingView", .type = Common::GameCore::MVC::EViewType::Main, .showBanner = true}) {}
};

// Records each bridge call with its arguments and answers nullopt, so the calling code gets no
// value back. Cases read the log through Count and Last, or walk calls itself when the order
// matters.
struct Native : engine::INativeHandler {
  std::vector<std::pair<std::string, std::vector<engine::BridgeArg>>> calls;
  std::optional<std::string> Call(const std::string& method,
                                  const std::vector<engine::BridgeArg>& args) override {
    calls.emplace_back(method, args);
    return std::nullopt;
  }
  // Counts since the log was last cleared. The handler goes in during SetUp, so calls made while
  // the fixture is built are counted too.
  int Count(const std::string& method) const {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == method; }));
  }
  // Searches from the newest call backwards and returns null if the method was never called. The
  // pointer leads into calls, so it is good only until the next bridge call or a clear; read it
  // before triggering anything else.
  const std::vector<engine::BridgeArg>* Last(const std::string& method) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->first == method) return &it->second;
    return nullptr;
  }
};

// Case holds a function taking a Composition, and Composition is parameterised on Case, so one of
// the two has to be declared ahead of its definition.
class Composition;

struct Case;
// GoogleTest finds this overload by the argument's namespace and prints the hook's name for a
// parameter; without it the struct would be dumped as raw bytes.
void PrintTo(const Case& c, std::ostream* os);

struct Case {
  // Also becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* hook;
  // Calls the hook through the shipped services and checks its effect.
  void (*run)(Composition&);
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.hook;
}

class Composition : public ::testing::TestWithParam<Case> {
 protected:
  // Runs once before the first case, so the variable is in place before any AudioMgr is created
  // and no sound device is needed. The final 1 overwrites a value already set in the environment.
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  void SetUp() override {
    // The store is attached first because the bag is read from the preferences a few lines down. A
    // failed ASSERT here ends SetUp and skips the case's body, but TearDown still runs.
    ASSERT_TRUE(PlayerPrefsMgr::Instance().AttachPlayerStore(dir.Path().string()));
    ASSERT_TRUE(game_test::UseShippedTables());
    // The models are process-wide singletons, so whatever an earlier case left in them has to be
    // dropped before this one starts.
    GameModel::Instance().ResetRunState();
    GoodsManager::Instance().Clear();
    GoodsManager::Instance().ReadBagInfosByPrefs();
    TaskModel::Instance().ResetRunState();
    CollectManager::Instance().ResetRunState();
    MenuControl::Instance().Clear();
    MenuControl::Instance().LoadConfig();
    Pellora::EngineToPlatform::SetHandler(&native);
    // The splash installs the platform's face before play, as here.
    Pellora::AppFace::AppFaceMgr::Instance().Install();
    // A fixed seed makes the random draws repeat from run to run.
    Common::TableRandom::GameRandom::Instance().Seed(5);
    Common::UI::RegisterWidgets();
    engine::SceneManager::CreateScene("Test");
    UIMgr::Create();
    AudioMgr::Create();
    // The views as the window registers them.
    UI::RegisterProgressMenus();
    UI::RegisterMiniGameViews(loop.engine());
    // The notice callback dereferences session when it is called, not now. The pointer is assigned
    // only after the constructor returns, so the callback must not run during construction.
    session = std::make_unique<GameSession>(*services, options,
                                            [this](bool shown) { ShowAdBreakNotice(*session, shown); });
    // Has to follow both Create calls: without an AudioMgr the vibrator is not set, and without a
    // UIMgr the close handler is not. That handler keeps a reference to the session.
    InstallScreenHandlers(*session);
    InstallProgressFacts();
    loop.Frame();
  }
  void TearDown() override {
    // The game's views live for the process; here the play screen lets go of its notices before its view
    // manager goes.
    if (IsOpen<UI::GameView>()) UIMgr::GetView<UI::GameView>()->Close();
    // The session goes while the bridge handler is still attached, so anything sent on its way out
    // still finds native alive.
    session.reset();
    // native is a member of the fixture and dies with it, so the bridge must let go of the pointer
    // here.
    Pellora::EngineToPlatform::SetHandler(nullptr);
    Common::AppFace::Self().AssembleAppFace(nullptr);
    Network::AppFace::Self().AssembleAppFace(nullptr);
    Pellora::Data::SetPlayerFacts(nullptr);
    game_test::RestoreServices();
    PlayerPrefsMgr::Instance().ResetMemory();
    Common::GameCore::CommonPrefsMgr::Instance().Close();
  }

 public:
  // Cases call through the base interface, so each hook is dispatched virtually to the shipped
  // class, which is hidden in its own source file.
  GameServices& S() { return *services; }
  template <class View>
  static bool IsOpen() {
    // Asks for the state instead of fetching the view, since GetView may build a view on demand.
    return UIMgr::GetState<View>() == EViewState::Open;
  }

  Common::GameCore::Testing::TempDir dir;
  // Declared before session, which is handed a reference to it, so the services outlive the
  // session.
  std::unique_ptr<Pellora::PlatformServices> services = MakeScreenServices();
  SessionOptions options{.assetsDir = game_test::SourceDir() + "/assets"};
  // Members are destroyed in reverse order, so native, loop and ui would go before the session if
  // TearDown did not reset it first.
  std::unique_ptr<GameSession> session;
  Native native;
  engine::TestLoop loop;
  // Built from the loop's engine, so it has to stay below loop. The canvas is 720 by 1280.
  engine::ui::UISystem ui{loop.engine(), 720, 1280};
};

// One row is one test. The lambdas capture nothing, which lets them convert to the plain function
// pointer in Case, and an ASSERT inside one returns from that lambda only.
const Case kCases[] = {
    {"ad_break_after_a_screen_closes",
     [](Composition& c) {
       // Entering matters here: the close handler tries the ad view only for a session that has
       // been entered.
       ASSERT_TRUE(c.session->Enter());
       GameModel& model = GameModel::Instance();
       // Raises the level to the condition but never lowers it: level 1 against a condition of 5
       // gives 5, while level 9 stays 9.
       model.SetLevel(std::max(model.Level(), model.OpenAdLvCondition()));
       model.openAdCd = true;
       auto* promotion = UIMgr::GetView<UI::PromotionDialog>();
       promotion->Open("shop");
       c.loop.Frame();
       // This close drives the whole case: the view manager's CloseHandler calls TryOpenAdView on
       // the table, which brings up the notice checked below.
       promotion->Close();
       c.loop.RunFor(0.5);
       EXPECT_TRUE(c.S().IsAdViewOpen());
       EXPECT_TRUE(c.IsOpen<UI::ADBreakView>());
       // The notice comes first; the advertisement itself must not be requested while it is still
       // showing.
       EXPECT_EQ(c.native.Count("PlayAdsBridge"), 0);
       // 80 steps of 1/60 make about 1.33 seconds. The session is advanced directly, without
       // running the loop's frames.
       for (int i = 0; i < 80; ++i) c.session->Advance(1.0 / 60);  // past the notice's second
       EXPECT_FALSE(c.S().IsAdViewOpen());
       EXPECT_EQ(c.native.Count("PlayAdsBridge"), 1);
     }},
    {"shop_button_reports_the_products_shown",
     [](Composition& c) {
       ASSERT_TRUE(c.session->Enter());
       c.loop.Frame();
       ASSERT_TRUE(c.IsOpen<UI::GameView>());
       // The entry's greetings (the day's reward, the help for a new player) come first; they are closed as
       // a player would, one after the other.
       using Common::GameCore::MVC::EViewType;
       // Each pass closes one view, looking at Middle before Dialog, and stops when both layers
       // are empty. The limit of eight keeps a greeting that returns after each close from hanging
       // the test.
       for (int i = 0; i < 8; ++i) {
         Common::GameCore::MVC::IView* greeting = nullptr;
         for (EViewType layer : {EViewType::Middle, EViewType::Dialog})
           if (!greeting) greeting = UIMgr::Instance()->GetLast(layer);
         if (!greeting) break;
         greeting->Close();
         c.loop.RunFor(0.5);
       }
       // Drops everything sent during setup, entry and the greetings, so the log below holds only
       // what the click causes.
       c.native.calls.clear();
       ASSERT_TRUE(c.ui.ClickPath("UIMgr/UICanvas/InGameCanvas/GameView/Panel/left/btn_shop"));
       auto& shop = Store::ShopModel::Instance();
       // The expected ids come from the shop model, not from literals. The two checks for
       // emptiness keep the comparison below from passing on blank lists.
       const std::string items = shop.GetShopItemId(), subscriptions = shop.GetSubItemId(false);
       EXPECT_FALSE(items.empty());
       EXPECT_FALSE(subscriptions.empty());
       std::vector<std::vector<engine::BridgeArg>> sent;
       for (const auto& [method, args] : c.native.calls)
         if (method == "Upload59") sent.push_back(args);
       // Order counts: the items go first with false, the subscriptions second with true. The word
       // shop is wrapped in std::string because a bare literal is a pointer, which a variant that
       // also holds bool could take as a bool.
       const std::vector<std::vector<engine::BridgeArg>> expected{{items, std::string("shop"), false},
                                                                  {subscriptions, std::string("shop"), true}};
       EXPECT_EQ(sent, expected);
     }},
    {"box_dialog_of_the_task_chest",
     [](Composition& c) {
       // The credit callback is empty because this case checks only that the dialog opens; the
       // headless test below counts the payment.
       c.S().OpenTaskBox(ConfVar::taskBoxGroup, [](const Pellora::Data::LotteryGroupCfg&) {});
       c.loop.Frame();
       EXPECT_TRUE(c.IsOpen<UI::BoxOpenDialog>());
     }},
    {"reward_dialog_of_a_claimed_task",
     [](Composition& c) {
       c.S().ShowReward(ConfVar::defaultCoin, 30);
       c.loop.Frame();
       // ShowReward goes through the RewardShowDialog singleton and not straight to the view
       // manager, so both the singleton's flag and the view's state are checked.
       EXPECT_TRUE(RewardShowDialog::Instance().IsShown());
       EXPECT_TRUE(c.IsOpen<UI::RewardShowDialogView>());
     }},
    {"more_dollars_dialog",
     [](Composition& c) {
       c.S().OpenMoreDollars("task", "bill");
       c.loop.Frame();
       EXPECT_TRUE(c.IsOpen<UI::MoreCoinDialog>());
     }},
    {"vip_redirect_opens_the_shop",
     [](Composition& c) {
       auto* collect = UIMgr::GetView<UI::CollectDialog>();
       // Opened first so that the redirect has something to close; otherwise the check that
       // CollectDialog is gone would prove nothing.
       collect->Open();
       c.loop.Frame();
       c.S().OpenShopAtVip();
       c.loop.Frame();
       EXPECT_FALSE(c.IsOpen<UI::CollectDialog>());
       EXPECT_TRUE(c.IsOpen<UI::ShopView>());
     }},
    {"collectionretain_promotion",
     [](Composition& c) {
       c.S().OpenPromotion("collectionretain");
       c.loop.Frame();
       auto* promotion = UIMgr::GetView<UI::PromotionDialog>();
       EXPECT_TRUE(c.IsOpen<UI::PromotionDialog>());
       EXPECT_EQ(promotion->Entrance(), "collectionretain");
     }},
    {"star_effect",
     [](Composition& c) {
       GameModel::Instance().SetLevel(4);
       auto* collect = UIMgr::GetView<UI::CollectDialog>();
       collect->Open();
       c.loop.Frame();
       // The check compares against the count just before the call, so effects played earlier do
       // not matter.
       const int before = collect->StarEffects();
       c.S().PlayStarEffect(100, 1);
       EXPECT_EQ(collect->StarEffects(), before + 1);
     }},
    {"analytics_and_the_banner_reach_the_shell",
     [](Composition& c) {
       UIMgr::GetView<UI::ShopView>()->Open();
       c.loop.Frame();
       const auto* shown = c.native.Last("Upload103Bridge");
       ASSERT_NE(shown, nullptr);
       EXPECT_EQ(std::get<std::string>(shown->at(0)), "all_interface_show");
       // No view of the game asks for the banner; a full screen that did would switch it on the shell,
       // once per change.
       Common::GameCore::Banner::BannerMgr::Instance().m_bShow = false;
       // The flag was reset to false above, so the first Open is a change and the second is not:
       // two opens, one bridge call.
       UIMgr::GetView<BannerScreen>()->Open();
       UIMgr::GetView<BannerScreen>()->Open();
       EXPECT_EQ(c.native.Count("SetBannerActiveBridge"), 1);
       const auto* sent = c.native.Last("SetBannerActiveBridge");
       ASSERT_NE(sent, nullptr);
       EXPECT_TRUE(std::get<bool>(sent->at(0)));
       UIMgr::GetView<BannerScreen>()->Close();
     }},
    {"vibration_follows_its_switch",
     [](Composition& c) {
       AudioMgr::Instance()->SetVibrationOn(true);
       c.S().Vibrate(40);
       EXPECT_EQ(c.native.Count("VibrateBridge"), 1);
       AudioMgr::Instance()->SetVibrationOn(false);
       c.S().Vibrate(40);
       // The count stays at 1 instead of reaching 2: the audio manager held back the second
       // request before it got to the bridge.
       EXPECT_EQ(c.native.Count("VibrateBridge"), 1);
     }},
    {"main_screen_prop_wall_jackpot_and_badges_animate",
     [](Composition& c) {
       ASSERT_TRUE(c.session->Enter());
       c.loop.Frame();
       ASSERT_TRUE(c.IsOpen<UI::GameView>());
       const auto state = [](const std::string& path) {
         engine::GameObject* go =
             engine::ui::UISystem::FindPath("UIMgr/UICanvas/InGameCanvas/GameView/Panel/" + path);
         auto* animator = go ? go->GetComponent<engine::ui::Animator>() : nullptr;
         return animator ? animator->CurrentState() : std::string("<none>");
       };
       GameModel& model = GameModel::Instance();
       model.SetLevel(std::max(model.Level(), 3));
       // A badge pops when its count changes, not when it is drawn again unchanged.
       MenuControl::Instance().SetMenuRedNum(MenuId::LuckyWheel, 4);
       // Read without running a frame, so the badge must react within the call itself. After 0.6
       // seconds the animation has to be back at rest.
       EXPECT_EQ(state("bottom/btn_wheel/NumDot"), "Notice");
       c.loop.RunFor(0.6);
       EXPECT_EQ(state("bottom/btn_wheel/NumDot"), "Idle");
       // Sends the same notification with the number still 4, so the badge is drawn again but must
       // stay Idle.
       Common::GameCore::NoticeCenter::Instance().SentNotification(Common::GameCore::ENotice::RedNumUpdate,
                                                                   MenuId::LuckyWheel);
       EXPECT_EQ(state("bottom/btn_wheel/NumDot"), "Idle");
       model.SetWallTimes(model.WallTimes() + 1);
       model.NotifyWallTimes();
       EXPECT_EQ(state("rightSlide/btn_wall"), "Notice");
       Common::GameCore::NoticeCenter::Instance().SentNotification(Common::GameCore::ENotice::JackpotStart,
                                                                   0);
       EXPECT_EQ(state("leftSlider/btn_jackpot"), "play");
       // The side prop hops once it has slid in, and rests when taken back.
       EXPECT_EQ(state("right/btn_prop"), "Idle");
       model.DataUpdate(ENotice::SomeCoinConsumed);
       c.loop.RunFor(1.2);
       EXPECT_EQ(state("right/btn_prop"), "Jump");
     }},
    {"a_prize_box_left_unanswered_keeps_the_rate_prompt_away",
     [](Composition& c) {
       // Seen in a player's session: a level-up closed, the rate prompt came and took the prize box's place.
       GameModel::Instance().SetLevel(5);
       // Zero prompts so far and no rating given: the same values let the prompt through in the
       // second half, so the open box alone holds it back in the first.
       PlayerPrefsMgr::Instance().SetRateTimes(0);
       PlayerPrefsMgr::Instance().SetHasRate(false);
       // The hook ignores both arguments, since the dialog draws its own prize, so a default
       // CoinInfo and an empty callback are enough.
       c.S().OpenBoxDialog(CoinInfo{}, {});
       c.loop.RunFor(0.5);
       ASSERT_TRUE(c.IsOpen<UI::BoxDoubleDialog>());
       EXPECT_TRUE(c.S().IsAnyDialogOpen());
       GameControl::Instance().ShowRateDialog();
       c.loop.RunFor(0.5);
       EXPECT_TRUE(c.IsOpen<UI::BoxDoubleDialog>());
       EXPECT_FALSE(c.IsOpen<UI::RateDialog>());
       // Once the box is answered the prompt may come.
       UIMgr::GetView<UI::BoxDoubleDialog>()->CloseImmediately();
       c.loop.RunFor(0.5);
       EXPECT_FALSE(c.S().IsAnyDialogOpen());
       GameControl::Instance().ShowRateDialog();
       c.loop.RunFor(0.5);
       EXPECT_TRUE(c.IsOpen<UI::RateDialog>());
       UIMgr::GetView<UI::RateDialog>()->CloseImmediately();
     }},
    {"the_rate_prompt_a_level_up_brings_during_a_jackpot_stage_waits_for_its_end",
     [](Composition& c) {
       // A level-up shown as the stage began, closed while it runs: the prompt comes once the table is calm.
       GameModel::Instance().SetLevel(5);
       PlayerPrefsMgr::Instance().SetRateTimes(0);
       PlayerPrefsMgr::Instance().SetHasRate(false);
       GameModel::Instance().SetIsInJacketScene(true);
       GameControl::Instance().ShowRateDialog();
       // The repeated call comes while the first prompt is still waiting, and must not queue
       // another.
       GameControl::Instance().ShowRateDialog();
       c.loop.RunFor(2.0);
       EXPECT_FALSE(c.IsOpen<UI::RateDialog>());
       // A prompt that is only waiting must not count as an open dialog.
       EXPECT_FALSE(c.S().IsAnyDialogOpen()) << "the stage's clock runs on";
       GameModel::Instance().SetIsInJacketScene(false);
       c.loop.RunFor(0.5);
       EXPECT_TRUE(c.IsOpen<UI::RateDialog>());
       c.loop.RunFor(0.5);
       // Two requests were made, so a count of 2 would mean that both had been shown or recorded.
       EXPECT_EQ(PlayerPrefsMgr::Instance().RateTimes(), 1) << "one prompt, counted once";
       UIMgr::GetView<UI::RateDialog>()->CloseImmediately();
     }},
    {"music_plays_and_pauses_on_its_channel",
     [](Composition& c) {
       AudioMgr* audio = AudioMgr::Instance();
       audio->SetMusicOn(true);
       c.S().PlayMusic(25);
       // The same source is watched throughout: pausing has to mute it, and resuming has to unmute
       // it with the clip still playing.
       const Common::GameCore::AudioSource* music = audio->BgmSource();
       ASSERT_NE(music, nullptr);
       ASSERT_NE(music->clip, nullptr);
       EXPECT_TRUE(music->IsPlaying());
       EXPECT_FALSE(music->mute);
       c.S().SetMusicPaused(true);
       EXPECT_TRUE(music->mute);
       c.S().SetMusicPaused(false);
       EXPECT_FALSE(music->mute);
       EXPECT_TRUE(music->IsPlaying());
     }},
};

// Each row gets a fixture of its own, so SetUp and TearDown run around every hook.
TEST_P(Composition, hook_reaches_its_screen_or_platform_call) {
  GetParam().run(*this);
}

// The generator names each test after its hook, so one can be picked with a filter ending in, say,
// star_effect.
INSTANTIATE_TEST_SUITE_P(Shipped, Composition, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.hook); });

// The headless game's services: the chest pays its draw at once and no screen is asked for.
TEST(HeadlessComposition, task_chest_pays_its_draw_and_dialogs_confirm_at_once) {
  Common::GameCore::Testing::TempDir dir;
  ASSERT_TRUE(PlayerPrefsMgr::Instance().AttachPlayerStore(dir.Path().string()));
  ASSERT_TRUE(game_test::UseShippedTables());
  const std::unique_ptr<Pellora::PlatformServices> services = MakeHeadlessServices();
  // Set takes a raw pointer, so services must stay alive until RestoreServices is called at the
  // end of the test.
  GameServices::Set(services.get());
  Common::TableRandom::GameRandom::Instance().Seed(5);
  int credited = 0, closed = 0;
  services->OpenTaskBox(ConfVar::taskBoxGroup, [&](const Pellora::Data::LotteryGroupCfg&) { ++credited; });
  services->OpenLevelUpDialog(2, [&] { ++closed; });
  services->OpenRestartDialog(10, [&] { ++closed; });
  // No frame is run between the calls and these checks, so each callback must have fired before
  // its hook returned: one credit, and one close from each of the two dialogs.
  EXPECT_EQ(credited, 1);
  EXPECT_EQ(closed, 2);
  EXPECT_FALSE(services->IsAnyDialogOpen());
  game_test::RestoreServices();
  PlayerPrefsMgr::Instance().ResetMemory();
  Common::GameCore::CommonPrefsMgr::Instance().Close();
}

// Rules reached with no services installed stop the game with a message naming the seam.
TEST(MissingComposition, rules_without_services_refuse_to_start) {
  GameServices::Set(nullptr);
  // EXPECT_DEATH runs the statement in a child process and matches the text against its error
  // output, so this test carries on and can restore the services.
  EXPECT_DEATH(GameServices::Get(), "services are used before they are installed");
  game_test::RestoreServices();
}

}  // namespace
}  // namespace Game
