// The scratch card screen headless: opened from the menu, scratched by finger drags on its foil, read and
// clicked by path.
#include <gtest/gtest.h>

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
#include "game/minigames/MiniGameViews.h"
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

class ScratchScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  void SetUp() override {
    Prefs::Instance().Attach(nullptr);
    Prefs::Instance().ResetMemory();
    std::map<std::string, std::string> tables;
    for (const char* name :
         {"GlobalCfg", "GoodsCfg", "LotteryGroupCfg", "FunctionCfg", "MessageCfg", "AudioCfg"})
      tables[name] = ReadFile(SourceDir() + "/assets/data/" + name + ".json");
    ConfigMgr::Instance().SetTextLoader(ConfigMgr::InMemoryLoader(tables));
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

TEST_F(ScratchScreen, finger_strokes_unlock_scratch_and_pay_the_card_then_back_closes) {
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

}  // namespace
}  // namespace Game::UI
