// The mini-game screens headless: opened from the menu, scratched by finger drags, read and
// clicked by path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/gamecore/audio/AudioMgr.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "common/tablerandom/RandomMgr.h"
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/platform/Window.h"
#include "game/minigames/LuckyWheel.h"
#include "game/minigames/MiniGameViews.h"
#include "game/minigames/RewardDialogs.h"
#include "game/minigames/ScratchCard.h"
#include "game/platform/MenuControl.h"
#include "game/rules/GameData.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/rules/GoodsManager.h"
#include "game/rules/Prefs.h"

namespace Game::UI {
namespace {

using Common::GameCore::ConfigMgr;
using Common::GameCore::MVC::UIMgr;

std::string SourceDir() {
  const char* dir = std::getenv("PUSHER_SOURCE_DIR");
  return dir ? dir : ".";
}
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct FakeTable : IPlayfield {
  std::vector<std::vector<int>> groups;
  void SpawnGroup(const std::vector<int>& ids) override { groups.push_back(ids); }
  void SpawnShower() override {}
  void SpawnShakeCoin() override {}
  bool StartAccumulate() const override { return false; }
  void Accumulate() override {}
  void RunAccumulate() override {}
  void OnJackpotStage(bool) override {}
  void TryOpenAdView() override {}
};

constexpr const char* kView = "UIMgr/UICanvas/MiddleCanvas/ScratchCardView/";

class MiniGameScreens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  void SetUp() override {
    Prefs::Instance().Attach(nullptr);
    Prefs::Instance().ResetMemory();
    std::map<std::string, std::string> tables;
    for (const char* name :
         {"GlobalCfg", "GoodsCfg", "LotteryGroupCfg", "FunctionCfg", "MessageCfg", "AudioCfg", "WheelCfg"})
      tables[name] = ReadFile(SourceDir() + "/assets/data/" + name + ".json");
    // Every spin wins 100 coins.
    tables["WheelRewardCfg"] = R"([{"key":1,"type":1,"count":100,"weight":1}])";
    ConfigMgr::Instance().SetTextLoader(ConfigMgr::InMemoryLoader(tables));
    LuckyWheelModel::Instance().ReadConfig();
    LuckyWheelControl::Instance().Reset();
    ASSERT_TRUE(GameData::Instance().LoadFromDirectory(SourceDir() + "/assets/data"));
    // Every card pays 20 coins.
    std::vector<LotteryRow> rows;
    for (const LotteryRow& row : GameData::Instance().Lottery())
      if (row.group != 15) rows.push_back(row);
    rows.push_back({1501, 15, 1001, 20, 1, 0, 10});
    GameData::Instance().SetLottery(rows);
    GameModel::Instance().ResetRunState();
    GoodsManager::Instance().Clear();
    ScratchCardControl::Instance().Reset();
    MenuControl::Instance().Clear();
    MenuControl::Instance().LoadConfig();
    GameServices::SetPlayfield(&table);
    Common::TableRandom::GameRandom::Instance().Seed(5);
    engine::SceneManager::CreateScene("Test");
    UIMgr::Create();
    Common::GameCore::AudioMgr::Create();
    RegisterMiniGameViews(loop.engine());
    loop.Frame();
  }
  void TearDown() override { GameServices::SetPlayfield(nullptr); }
  std::string TextAt(const std::string& path) {
    engine::GameObject* go = engine::ui::UISystem::FindPath(path);
    auto* text = go ? go->GetComponent<engine::ui::Text>() : nullptr;
    return text ? text->GetText() : "<missing " + path + ">";
  }
  bool Shown(const std::string& path) {
    engine::GameObject* go = engine::ui::UISystem::FindPath(path);
    return go && go->ActiveInHierarchy();
  }
  void Push(engine::InputEventType type, float x, float y) {
    engine::InputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    ui.PushEvent(e);
    loop.Frame();
  }
  // One finger stroke across the foil at a height (0…1 of the foil, from the top).
  void Stroke(float at) {
    engine::GameObject* foil = engine::ui::UISystem::FindPath(std::string(kView) + "GridMask");
    ASSERT_NE(foil, nullptr);
    const engine::Rect r = ui.ScreenRect(*foil->GetComponent<engine::ui::RectTransform>());
    const float y = r.y + r.h * at;
    Push(engine::InputEventType::PointerDown, r.x + 4, y);
    for (int i = 1; i <= 8; ++i) Push(engine::InputEventType::PointerMove, r.x + 4 + (r.w - 8) * i / 8.0f, y);
    Push(engine::InputEventType::PointerUp, r.x + r.w - 4, y);
  }

  FakeTable table;
  engine::TestLoop loop;
  engine::ui::UISystem ui{loop.engine(), 720, 1280};
};

TEST_F(MiniGameScreens, finger_strokes_unlock_scratch_and_pay_the_card_then_back_closes) {
  GameModel& model = GameModel::Instance();
  model.SetLevel(8);  // the scratch menu opens at level 8
  model.SetScratchCardNum(2);
  const int coins = model.CoinCount();
  MenuControl::Instance().OpenViewByMenuId(MenuId::ScratchCards);
  loop.Frame();
  ASSERT_EQ(UIMgr::GetState<ScratchCardView>(), Common::GameCore::MVC::EViewState::Open);
  EXPECT_EQ(TextAt(std::string(kView) + "lb_num"), "2");
  EXPECT_EQ(TextAt(std::string(kView) + "GridBlock/Grid/cell4/num"), "x20");
  EXPECT_TRUE(Shown(std::string(kView) + "Effect_hand"));
  ScratchCardControl& control = ScratchCardControl::Instance();
  const int firstCard = control.Deals();

  Stroke(0.1f);  // the first touch spends the ticket, the same stroke scratches
  EXPECT_EQ(model.ScratchCardNum(), 1);
  EXPECT_EQ(TextAt(std::string(kView) + "lb_num"), "1");
  EXPECT_EQ(control.Handler().State(), ScratchState::Scratched);
  EXPECT_FALSE(Shown(std::string(kView) + "Effect_hand"));
  EXPECT_GT(control.Handler().count, 0);
  EXPECT_EQ(model.CoinCount(), coins);
  for (float at = 0.25f; at < 1 && control.Deals() == firstCard; at += 0.15f) Stroke(at);
  EXPECT_EQ(control.Deals(), firstCard + 1);  // opened, paid, and a new locked card
  EXPECT_EQ(model.CoinCount() - coins, 20);
  EXPECT_EQ(control.Handler().State(), ScratchState::Locked);
  EXPECT_EQ(model.ScratchCardNum(), 1);

  ASSERT_TRUE(ui.ClickPath(std::string(kView) + "TopBar/BackBtn"));
  loop.RunFor(0.5);
  EXPECT_NE(UIMgr::GetState<ScratchCardView>(), Common::GameCore::MVC::EViewState::Open);
  EXPECT_FALSE(control.IsShown());
}

constexpr const char* kWheel = "UIMgr/UICanvas/MiddleCanvas/LuckyWheelView/";

TEST_F(MiniGameScreens, the_wheel_spins_by_its_button_lands_where_its_rings_show_and_pays_on_collect) {
  GameModel& model = GameModel::Instance();
  model.SetLevel(2);
  model.SetLuckyWheelNum(1);
  const int coins = model.CoinCount();
  MenuControl::Instance().OpenViewByMenuId(MenuId::LuckyWheel);
  loop.Frame();
  ASSERT_EQ(UIMgr::GetState<LuckyWheelView>(), Common::GameCore::MVC::EViewState::Open);
  const std::string spin = std::string(kWheel) + "btn_turntable/btn_spin/img_btn_spin";
  EXPECT_TRUE(Shown(spin + "/Normal"));
  EXPECT_EQ(TextAt(spin + "/Normal/NumBlock/Text"), "1");
  EXPECT_EQ(TextAt(std::string(kWheel) + "Wheel/Slave/Item2/Text"), "100");
  EXPECT_FALSE(Shown(std::string(kWheel) + "Wheel/Master/Item8"));  // 8 slots

  ASSERT_TRUE(ui.ClickPath(spin));
  LuckyWheelControl& wheel = LuckyWheelControl::Instance();
  EXPECT_TRUE(wheel.isTurning);
  EXPECT_TRUE(Shown(spin + "/Video"));  // no ticket left
  loop.RunFor(4.5);
  ASSERT_FALSE(wheel.isTurning);
  const auto z = [&](const char* ring) {
    engine::GameObject* go = engine::ui::UISystem::FindPath(std::string(kWheel) + ring);
    const float deg = go->transform().LocalEulerAngles().z;
    return std::fmod(deg + 720.0f, 360.0f);
  };
  // The outer ring's "100" (slot 2, the only one) and the inner ring's coin stand at the top.
  EXPECT_NEAR(z("Wheel/Slave"), 90, 0.01);
  EXPECT_NEAR(z("Wheel/Master"), std::fmod(45.0f * wheel.masterIndex, 360.0f), 0.01);
  EXPECT_EQ(LuckyWheelModel::Instance().WheelInfo()[static_cast<std::size_t>(wheel.masterIndex)].Type(), 1);
  const std::string panel = std::string(kWheel) + "btn_turntable/btn_collet_double/img_btn_collet/";
  ASSERT_TRUE(Shown(panel + "CollectBtn"));
  EXPECT_EQ(TextAt(panel + "NumBlock/Text"), "100");
  ASSERT_TRUE(ui.ClickPath(panel + "CollectBtn"));
  loop.Frame();
  EXPECT_EQ(model.CoinCount() - coins, 100);
  EXPECT_EQ(TextAt(std::string(kWheel) + "TopBar/lb_coin"), std::to_string(model.CoinCount()));
  loop.RunFor(1);
  ASSERT_TRUE(ui.ClickPath(std::string(kWheel) + "TopBar/BackBtn"));
  loop.RunFor(0.5);
  EXPECT_NE(UIMgr::GetState<LuckyWheelView>(), Common::GameCore::MVC::EViewState::Open);
  EXPECT_FALSE(wheel.IsShown());
  EXPECT_EQ(model.LuckyWheelNum(), 0);
}

TEST_F(MiniGameScreens, the_hub_shows_locks_by_level_and_its_shortcut_opens_the_wheel) {
  GameModel& model = GameModel::Instance();
  model.SetLevel(2);  // the wheel is open, the slot machine (6) and the scratch cards (8) are not
  RewardDialog::Instance().Open();
  loop.Frame();
  const std::string hub = "UIMgr/UICanvas/SubDialogCanvas/RewardDialog/Panel/";
  ASSERT_EQ(UIMgr::GetState<RewardDialogView>(), Common::GameCore::MVC::EViewState::Open);
  EXPECT_TRUE(Shown(hub + "btn_task/mask_lock"));
  EXPECT_TRUE(Shown(hub + "btn_scratch/mask_lock"));
  EXPECT_FALSE(Shown(hub + "btn_fortune/Canvas"));
  EXPECT_FALSE(Shown(hub + "btn_coin/mask_lock"));
  model.SetLevel(8);  // a level-up while shown opens the scratch shortcut
  loop.Frame();
  EXPECT_FALSE(Shown(hub + "btn_scratch/mask_lock"));
  const int coins = model.CoinCount();
  ASSERT_TRUE(ui.ClickPath(hub + "btn_coin"));  // no video headless: nothing paid, the hub stays
  EXPECT_EQ(model.CoinCount(), coins);
  EXPECT_TRUE(RewardDialog::Instance().IsShown());
  ASSERT_TRUE(ui.ClickPath(hub + "btn_fortune"));
  loop.RunFor(0.5);
  EXPECT_EQ(UIMgr::GetState<LuckyWheelView>(), Common::GameCore::MVC::EViewState::Open);
  EXPECT_NE(UIMgr::GetState<RewardDialogView>(), Common::GameCore::MVC::EViewState::Open);
}

TEST_F(MiniGameScreens, the_goods_dialog_shows_the_item_and_closes_itself_after_a_second) {
  bool closed = false;
  MiniGameServices::Get().ShowGoods(1002, 2, [&] { closed = true; });
  loop.Frame();
  const std::string panel = "UIMgr/UICanvas/DialogCanvas/SlotRewardDialog/Panel/bg_reward/";
  ASSERT_EQ(UIMgr::GetState<RewardShowDialogView>(), Common::GameCore::MVC::EViewState::Open);
  EXPECT_EQ(TextAt(panel + "goods/Text"), "2");
  EXPECT_TRUE(Shown(panel + "goods/Image"));
  loop.RunFor(1.2);
  EXPECT_TRUE(closed);
  loop.RunFor(0.5);
  EXPECT_NE(UIMgr::GetState<RewardShowDialogView>(), Common::GameCore::MVC::EViewState::Open);
  // One item: no count badge; a tap closes it at once.
  MiniGameServices::Get().ShowGoods(8001, 1, [] {});
  loop.Frame();
  EXPECT_FALSE(Shown(panel + "goods/Text"));
  ASSERT_TRUE(ui.ClickPath(panel.substr(0, panel.size() - 1)));
  EXPECT_FALSE(RewardShowDialog::Instance().IsShown());
}

}  // namespace
}  // namespace Game::UI
