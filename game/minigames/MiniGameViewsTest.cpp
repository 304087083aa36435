// The mini-game screens headless: opened from the menu, scratched by finger drags, read and
// clicked by path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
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
#include "game/minigames/TranslateModel.h"
#include "game/minigames/slot/SlotModel.h"
#include "game/platform/MenuControl.h"
#include "game/rules/GameData.h"
#include "game/rules/GameModel.h"
#include "game/rules/GameServices.h"
#include "game/rules/GoodsManager.h"
#include "game/store/PlayerPrefsMgr.h"
#include "tests/GameTestKit.h"

namespace Game::UI {
namespace {

using game_test::ReadFile;
using game_test::RecordingTable;
using game_test::SourceDir;

using Common::GameCore::ConfigMgr;
using Common::GameCore::MVC::UIMgr;

// The path of the scratch card screen in the UI tree, with its closing slash, so that an element's
// name is appended as it stands: kView + "lb_num" finds the ticket counter.
constexpr const char* kView = "UIMgr/UICanvas/MiddleCanvas/ScratchCardView/";

// The fixture builds the screens on real menu, control and model singletons and replaces the
// reward tables, so that each game has a known prize. A test sets tickets and level, opens a
// screen through its menu or model, pushes pointer events or clicks by path, runs the loop and
// then reads texts, visibility and model counts. Because the singletons outlive a test, tests
// compare coins and tickets with a value taken at their start rather than with fixed totals.
class MiniGameScreens : public ::testing::Test {
 protected:
  // SDL picks its audio driver when audio starts, so the variable must be set before any SetUp
  // creates the AudioMgr. The final 1 replaces a value already in the environment, which keeps a
  // machine's own setting out of the run.
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  // The order matters: stored preferences are cleared first, then the tables are filled and
  // loaded, then the run state and controls are reset, and last come the scene, the view manager
  // and the views.
  void SetUp() override {
    PlayerPrefsMgr::Instance().ResetMemory();
    m_tables.clear();
    // These tables come from the source tree as the game has them. Assignments further down
    // replace LotteryGroupCfg and add the two reward tables, so only the prizes are fixed while
    // messages, goods and wheel slots stay real.
    for (const char* name : {"GlobalCfg", "GoodsCfg", "LotteryGroupCfg", "LevelUpCfg", "FunctionCfg",
                             "MessageCfg", "AudioCfg", "WheelCfg"})
      m_tables[name] = ReadFile(SourceDir() + "/assets/data/" + name + ".json");
    // Every spin wins 100 coins.
    m_tables["WheelRewardCfg"] = R"([{"key":1,"type":1,"count":100,"weight":1}])";
    // Three symbols a reel, each at another position; every spin wins 30 coins.
    m_tables["SlotRewardCfg"] = R"([{"key":1,"goodsId":0,"weight":0,"group":0,"index":0,"type":-1},
      {"key":101,"goodsId":1001,"weight":1,"group":1,"count":30,"index":1,"type":0},
      {"key":102,"goodsId":2001,"weight":0,"group":1,"count":2,"index":2,"type":1},
      {"key":103,"goodsId":1002,"weight":0,"group":1,"count":3,"index":3,"type":2},
      {"key":201,"goodsId":1001,"weight":0,"group":2,"count":30,"index":2,"type":0},
      {"key":202,"goodsId":2001,"weight":0,"group":2,"count":2,"index":1,"type":1},
      {"key":203,"goodsId":1002,"weight":0,"group":2,"count":3,"index":3,"type":2},
      {"key":301,"goodsId":1001,"weight":0,"group":3,"count":30,"index":3,"type":0},
      {"key":302,"goodsId":2001,"weight":0,"group":3,"count":2,"index":2,"type":1},
      {"key":303,"goodsId":1002,"weight":0,"group":3,"count":3,"index":1,"type":2}])";
    // Every card pays 20 coins.
    m_tables["LotteryGroupCfg"] = game_test::LotteryWithGroup(
        15, nlohmann::json::array({game_test::LotteryColumns(1501, 15, 1001, 20, 1, 0, 10)}));
    // Comes after the last change to m_tables, since the models read their tables during this
    // call.
    LoadTables();
    GameModel::Instance().ResetRunState();
    GoodsManager::Instance().Clear();
    ScratchCardControl::Instance().Reset();
    // The menu is emptied and reloaded before RegisterMiniGameViews adds the menu actions;
    // clearing it afterwards could take them away again.
    MenuControl::Instance().Clear();
    MenuControl::Instance().LoadConfig();
    // The services get a pointer to a member of this fixture, which TearDown has to withdraw.
    GameServices::SetPlayfield(&m_table);
    // A fixed seed makes the random draws repeat from run to run, so a failing test fails again
    // the same way.
    Common::TableRandom::GameRandom::Instance().Seed(5);
    engine::SceneManager::CreateScene("Test");
    // Must precede RegisterMiniGameViews, which needs an existing view manager.
    UIMgr::Create();
    Common::GameCore::AudioMgr::Create();
    RegisterMiniGameViews(m_loop.engine());
    m_loop.Frame();
  }
  // The services outlive the fixture, so the pointer to m_table is dropped here, while the table
  // still exists. Otherwise the next test would start with a dangling playfield.
  void TearDown() override { GameServices::SetPlayfield(nullptr); }
  // The tables above through the one table reader, and the models that read them at a start.
  void LoadTables() {
    // The loader comes first because the reloads below read through it. A test that edits m_tables
    // later has to call LoadTables again for the models to see the change, as the scratch card
    // prize test does; that call also resets the slot and wheel controls.
    ConfigMgr::Instance().SetTextLoader(ConfigMgr::InMemoryLoader(m_tables));
    SlotModel::Instance().Reload();
    SlotControl::Instance().Reset();
    LuckyWheelModel::Instance().ReadConfig();
    LuckyWheelControl::Instance().Reset();
    ASSERT_TRUE(GameData::Instance().LoadFromConfig());
  }
  std::map<std::string, std::string> m_tables;
  // A missing object and an object without a Text both give a marker holding the path, so a failed
  // comparison names the element instead of crashing on a null pointer.
  std::string TextAt(const std::string& path) {
    engine::GameObject* go = engine::ui::UISystem::FindPath(path);
    auto* text = go ? go->GetComponent<engine::ui::Text>() : nullptr;
    return text ? text->GetText() : "<missing " + path + ">";
  }
  // True needs the object and all its parents active. False covers both a hidden object and a path
  // that finds nothing, so a path checked for being hidden is worth seeing shown at some other
  // moment too. Transparency and size play no part here.
  bool Shown(const std::string& path) {
    engine::GameObject* go = engine::ui::UISystem::FindPath(path);
    return go && go->ActiveInHierarchy();
  }
  // Runs one frame for each event, so the screen handles a press, every move and the release
  // separately, as it would with a real finger. Coordinates are screen pixels.
  void Push(engine::InputEventType type, float x, float y) {
    engine::InputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    m_ui.PushEvent(e);
    m_loop.Frame();
  }
  // One finger stroke across the foil at a height (0…1 of the foil, from the top).
  void Stroke(float at) {
    engine::GameObject* foil = engine::ui::UISystem::FindPath(std::string(kView) + "GridMask");
    ASSERT_NE(foil, nullptr);
    // The rectangle is asked for on each stroke, so the stroke follows the laid-out foil and needs
    // no fixed coordinates.
    const engine::Rect r = m_ui.ScreenRect(*foil->GetComponent<engine::ui::RectTransform>());
    const float y = r.y + r.h * at;
    // Starts 4 pixels inside the left edge so that the press surely lands on the foil; a press
    // beside it would begin no drag there.
    Push(engine::InputEventType::PointerDown, r.x + 4, y);
    // Eight equal steps across the foil. With a width of 408 they are 50 pixels each, and the last
    // one ends at 4 + 400 = 404, which is 4 pixels inside the right edge.
    for (int i = 1; i <= 8; ++i) Push(engine::InputEventType::PointerMove, r.x + 4 + (r.w - 8) * i / 8.0f, y);
    // Releases at the point of the last move, so the release adds no distance of its own.
    Push(engine::InputEventType::PointerUp, r.x + r.w - 4, y);
  }

  RecordingTable m_table;
  engine::TestLoop m_loop;
  // Declared after m_loop because it is built from that loop's engine: members are constructed in
  // the order of declaration and destroyed in reverse, so the UI system also goes before the
  // engine it uses.
  engine::ui::UISystem m_ui{m_loop.engine(), 720, 1280};
};

// Follows two cards: the first from ticket to payout, the second just dealt. The strokes go
// through the foil's drag receiver to the scratch control, and the test checks the control's
// state, the model's counts and the drawn elements side by side.
TEST_F(MiniGameScreens, finger_strokes_unlock_scratch_and_pay_the_card_then_back_closes) {
  GameModel& model = GameModel::Instance();
  model.SetLevel(8);  // the scratch menu opens at level 8
  model.SetScratchCardNum(2);
  const int coins = model.CoinCount();
  MenuControl::Instance().OpenViewByMenuId(MenuId::ScratchCards);
  m_loop.Frame();
  ASSERT_EQ(UIMgr::GetState<ScratchCardView>(), Common::GameCore::MVC::EViewState::Open);
  EXPECT_EQ(TextAt(std::string(kView) + "lb_num"), "2");
  // The 20 comes from the single row of lottery group 15 that SetUp put in, which shows that the
  // drawn cell uses the dealt card's count.
  EXPECT_EQ(TextAt(std::string(kView) + "GridBlock/Grid/cell4/num"), "x20");
  EXPECT_TRUE(Shown(std::string(kView) + "Effect_hand"));
  ScratchCardControl& control = ScratchCardControl::Instance();
  // Kept to prove later that opening and paying the card does not deal another one by itself.
  const int firstCard = control.Deals();

  Stroke(0.1f);  // the first touch spends the ticket, the same stroke scratches
  EXPECT_EQ(model.ScratchCardNum(), 1);
  EXPECT_EQ(TextAt(std::string(kView) + "lb_num"), "1");
  EXPECT_EQ(control.Handler().State(), ScratchState::Scratched);
  EXPECT_FALSE(Shown(std::string(kView) + "Effect_hand"));
  EXPECT_GT(control.Handler().count, 0);
  // Part of the foil is gone but the card is not opened yet, so nothing may have been paid.
  EXPECT_EQ(model.CoinCount(), coins);
  // Rubs further rows at 0.25, 0.40, 0.55 and so on, and stops as soon as the card opens. How much
  // foil must go is left to the control; the assertion below fails if rubbing down to the bottom
  // does not open it.
  for (float at = 0.25f; at < 1 && control.Handler().State() != ScratchState::Opened; at += 0.15f) Stroke(at);
  ASSERT_EQ(control.Handler().State(), ScratchState::Opened);
  m_loop.RunFor(1.0);  // the coins fly to their counter
  EXPECT_EQ(model.CoinCount() - coins, 20);
  // The card stays up with the prize's symbols ringed, and a touch deals the next, locked card.
  int ringed = 0;
  for (int i = 0; i < ScratchCard::gridLength; ++i) {
    // A cell holds a reward id, so the winning cells are those equal to the card's own rewardId.
    // The ring is checked on every cell, which also catches a ring on a losing symbol.
    const bool prize = control.Cells()[static_cast<std::size_t>(i)] == control.Card()->rewardId;
    const bool shown = Shown(std::string(kView) + "GridBlock/Grid/cell" + std::to_string(i) + "/win");
    EXPECT_EQ(shown, prize) << i;
    ringed += shown;
  }
  // Guards the loop above: with no matching cell at all, each comparison there would hold while no
  // prize was marked.
  EXPECT_GE(ringed, 3);
  EXPECT_EQ(control.Deals(), firstCard);
  engine::GameObject* foil = engine::ui::UISystem::FindPath(std::string(kView) + "GridMask");
  const engine::Rect r = m_ui.ScreenRect(*foil->GetComponent<engine::ui::RectTransform>());
  // A press and release without a move: on an opened card this asks for the next one and scratches
  // nothing.
  Push(engine::InputEventType::PointerDown, r.x + r.w / 2, r.y + r.h / 2);
  Push(engine::InputEventType::PointerUp, r.x + r.w / 2, r.y + r.h / 2);
  EXPECT_EQ(control.Deals(), firstCard + 1);
  EXPECT_EQ(control.Handler().State(), ScratchState::Locked);
  EXPECT_FALSE(Shown(std::string(kView) + "GridBlock/Grid/cell4/win"));
  // Dealing costs no ticket. The second one is still there because a ticket is spent by the first
  // touch on a locked card, and this touch fell on the opened one.
  EXPECT_EQ(model.ScratchCardNum(), 1);

  ASSERT_TRUE(m_ui.ClickPath(std::string(kView) + "TopBar/BackBtn"));
  // Closing takes some time, so the state is read after half a second rather than right after the
  // click.
  m_loop.RunFor(0.5);
  EXPECT_NE(UIMgr::GetState<ScratchCardView>(), Common::GameCore::MVC::EViewState::Open);
  EXPECT_FALSE(control.IsShown());
}

constexpr const char* kWheel = "UIMgr/UICanvas/MiddleCanvas/LuckyWheelView/";

// Plays one spin with one ticket. SetUp's reward table has a single row, so the prize is known to
// be 100 coins, while the inner ring's stop is read from the control because several slots may
// suit it.
TEST_F(MiniGameScreens, the_wheel_spins_by_its_button_lands_where_its_rings_show_and_pays_on_collect) {
  GameModel& model = GameModel::Instance();
  model.SetLevel(2);
  model.SetLuckyWheelNum(1);
  const int coins = model.CoinCount();
  MenuControl::Instance().OpenViewByMenuId(MenuId::LuckyWheel);
  m_loop.Frame();
  ASSERT_EQ(UIMgr::GetState<LuckyWheelView>(), Common::GameCore::MVC::EViewState::Open);
  const std::string spin = std::string(kWheel) + "btn_turntable/btn_spin/img_btn_spin";
  EXPECT_TRUE(Shown(spin + "/Normal"));
  EXPECT_EQ(TextAt(spin + "/Normal/NumBlock/Text"), "1");
  EXPECT_EQ(TextAt(std::string(kWheel) + "Wheel/Slave/Item2/Text"), "100");
  // The template holds kRingItems = 12 objects per ring, but the wheel has 8 slots, Item0 to
  // Item7. Item8 is the first spare one and must be hidden, or it would overlap the real slots.
  EXPECT_FALSE(Shown(std::string(kWheel) + "Wheel/Master/Item8"));  // 8 slots
  // Slot i sits clockwise from the top at i × 45 degrees, on both rings, as drawn.
  const auto centre = [&](const std::string& path) {
    engine::GameObject* go = engine::ui::UISystem::FindPath(std::string(kWheel) + path);
    // A missing object gives an empty rectangle with its centre at (0, 0), so the distance checks
    // below fail with a message instead of crashing.
    const engine::Rect r =
        go ? m_ui.ScreenRect(*go->GetComponent<engine::ui::RectTransform>()) : engine::Rect{};
    return glm::vec2{r.x + r.w / 2, r.y + r.h / 2};
  };
  // Two items fix the layout: Item0 at 0 degrees gives the start and Item2 at 2 × 45 = 90 degrees
  // gives the direction. On the inner ring Item2 must lie at (202.5, 0) from the centre; had the
  // slots run anticlockwise it would lie at (-202.5, 0).
  for (const auto& [ring, radius] : {std::pair{"Wheel/Master", LuckyWheelView::kIconRadius},
                                     std::pair{"Wheel/Slave", LuckyWheelView::kLabelRadius}}) {
    const glm::vec2 middle = centre(ring);
    const glm::vec2 top = centre(std::string(ring) + "/Item0") - middle;
    const glm::vec2 right = centre(std::string(ring) + "/Item2") - middle;
    EXPECT_NEAR(top.x, 0, 1) << ring;
    EXPECT_NEAR(top.y, -radius, 1) << ring;  // screen y grows downwards
    EXPECT_NEAR(right.x, radius, 1) << ring;
    EXPECT_NEAR(right.y, 0, 1) << ring;
  }

  ASSERT_TRUE(m_ui.ClickPath(spin));
  LuckyWheelControl& wheel = LuckyWheelControl::Instance();
  EXPECT_TRUE(wheel.isTurning);
  EXPECT_TRUE(Shown(spin + "/Video"));  // no ticket left
  // Longer than the whole spin, so the rings have settled before their angles are read.
  m_loop.RunFor(4.5);
  ASSERT_FALSE(wheel.isTurning);
  const auto z = [&](const char* ring) {
    engine::GameObject* go = engine::ui::UISystem::FindPath(std::string(kWheel) + ring);
    const float deg = go->transform().LocalEulerAngles().z;
    // Brings the angle into 0…360, since a ring may have turned backwards or be reported as
    // negative: -270 + 720 = 450, and the remainder by 360 is 90. Without the added 720, fmod
    // would keep the minus sign.
    return std::fmod(deg + 720.0f, 360.0f);
  };
  // The outer ring's "100" (slot 2, the only one) and the inner ring's coin stand at the top.
  EXPECT_NEAR(z("Wheel/Slave"), 90, 0.01);
  // Slot i starts i × 45 degrees clockwise from the top, so a turn of the same angle the other way
  // brings it there: masterIndex 3 needs 135 degrees.
  EXPECT_NEAR(z("Wheel/Master"), std::fmod(45.0f * wheel.masterIndex, 360.0f), 0.01);
  // The prize row has type 1, so the inner ring must have stopped on a slot of that type; this
  // ties the picture at the top to what is paid.
  EXPECT_EQ(LuckyWheelModel::Instance().WheelInfo()[static_cast<std::size_t>(wheel.masterIndex)].Type(), 1);
  const std::string panel = std::string(kWheel) + "btn_turntable/btn_collet_double/img_btn_collet/";
  ASSERT_TRUE(Shown(panel + "CollectBtn"));
  EXPECT_EQ(TextAt(panel + "NumBlock/Text"), "100");
  ASSERT_TRUE(m_ui.ClickPath(panel + "CollectBtn"));
  m_loop.Frame();
  EXPECT_EQ(model.CoinCount() - coins, 100);
  EXPECT_EQ(TextAt(std::string(kWheel) + "TopBar/lb_coin"), std::to_string(model.CoinCount()));
  m_loop.RunFor(1);
  ASSERT_TRUE(m_ui.ClickPath(std::string(kWheel) + "TopBar/BackBtn"));
  m_loop.RunFor(0.5);
  EXPECT_NE(UIMgr::GetState<LuckyWheelView>(), Common::GameCore::MVC::EViewState::Open);
  EXPECT_FALSE(wheel.IsShown());
  EXPECT_EQ(model.LuckyWheelNum(), 0);
}

// Walks the lights, the button block and the glow through a whole spin by their animator states,
// then looks closer at two motions that a state name cannot prove: the lamps alternating and the
// panel growing.
TEST_F(MiniGameScreens, the_wheel_lights_chase_while_it_turns_flash_on_the_win_and_the_won_slot_glows) {
  GameModel::Instance().SetLevel(2);
  // Two tickets: one for the spin in the table of moments, the other for the second spin after it.
  GameModel::Instance().SetLuckyWheelNum(2);
  MenuControl::Instance().OpenViewByMenuId(MenuId::LuckyWheel);
  m_loop.Frame();
  // Gives "<off>" for a missing object, a missing animator and a disabled one. The Scope row
  // relies on the last case: its animator stays disabled until the first win.
  const auto state = [](const char* path) {
    engine::GameObject* go = engine::ui::UISystem::FindPath(std::string(kWheel) + path);
    auto* animator = go ? go->GetComponent<engine::ui::Animator>() : nullptr;
    return animator && animator->Enabled() ? animator->CurrentState() : std::string("<off>");
  };
  // A lamp set fades as a group; a single picture by its colour.
  const auto alpha = [](const char* path) {
    engine::GameObject* go = engine::ui::UISystem::FindPath(std::string(kWheel) + path);
    if (auto* group = go ? go->GetComponent<engine::ui::CanvasGroup>() : nullptr) return group->alpha;
    auto* image = go ? go->GetComponent<engine::ui::Image>() : nullptr;
    // -1 lies outside the range of alpha, so an element that is not found cannot pass for one
    // faded to 0.
    return image ? image->color.a : -1.0f;
  };
  const auto scale = [](const char* path) {
    engine::GameObject* go = engine::ui::UISystem::FindPath(std::string(kWheel) + path);
    return go ? go->transform().LocalScale().x : -1.0f;
  };
  const std::string spin = std::string(kWheel) + "btn_turntable/btn_spin/img_btn_spin";
  const std::string collect =
      std::string(kWheel) + "btn_turntable/btn_collet_double/img_btn_collet/CollectBtn";
  // One step of the timeline. Its click comes first, then the loop runs for `after` seconds, then
  // the states are compared. Rows continue from one another, so moving or removing one changes the
  // start of those below.
  struct Moment {
    const char* what;
    double after;  // seconds run before looking
    bool clickSpin, clickCollect;
    const char *lights, *cover, *buttons, *scope;
    bool spinShown, collectShown;
  };
  // The wheel is looked at 0.5 s and 0.5 + 4.0 = 4.5 s after the spin click. The collect row waits
  // just 0.1 s to catch the ToSpin transition while the collect button is still up; 2.5 s later
  // the block is back at Spin. Scope keeps shining then, since the won slot stays marked.
  const Moment moments[] = {
      {"shown", 0.5, false, false, "Idle", "Idle", "Spin", "<off>", true, false},
      {"turning", 0.5, true, false, "Run", "Run", "Spin", "<off>", true, false},
      {"stopped", 4.0, false, false, "Win", "Win", "Collect", "Shine", false, true},
      {"collected", 0.1, false, true, "Win", "Win", "ToSpin", "Shine", false, true},
      {"switched back", 2.5, false, false, "Idle", "Idle", "Spin", "Shine", true, false},
  };
  for (const Moment& m : moments) {
    if (m.clickSpin) {
      ASSERT_TRUE(m_ui.ClickPath(spin)) << m.what;
    }
    if (m.clickCollect) {
      ASSERT_TRUE(m_ui.ClickPath(collect)) << m.what;
    }
    m_loop.RunFor(m.after);
    EXPECT_EQ(state("Wheel/Lights"), m.lights) << m.what;
    EXPECT_EQ(state("Cover/Lights"), m.cover) << m.what;
    EXPECT_EQ(state("btn_turntable"), m.buttons) << m.what;
    EXPECT_EQ(state("Scope"), m.scope) << m.what;
    // The particles must be there exactly when the glow's animator runs, neither before the first
    // win nor missing after it.
    EXPECT_EQ(Shown(std::string(kWheel) + "Scope/light_particle"), std::string(m.scope) != "<off>") << m.what;
    EXPECT_EQ(alpha("Scope/light_select_on"), 0.0f) << m.what;
    EXPECT_EQ(Shown(spin), m.spinShown) << m.what;
    EXPECT_EQ(Shown(collect), m.collectShown) << m.what;
  }
  // The lamp sets take turns, fast while the wheel turns: a quarter of a second sees each lit alone.
  ASSERT_TRUE(m_ui.ClickPath(spin));
  // One frame lets the lights take up the Run state before sampling starts.
  m_loop.Frame();
  ASSERT_EQ(state("Wheel/Lights"), "Run");
  std::set<float> seen;
  // A minus B is near 1 while set A is lit alone and near -1 while B is. The set is sorted, so its
  // last and first elements are the extremes over the 15 frames. Two sets blinking together would
  // keep the difference near 0 and fail both checks.
  for (int i = 0; i < 15; ++i, m_loop.Frame()) seen.insert(alpha("Wheel/Lights/A") - alpha("Wheel/Lights/B"));
  EXPECT_GT(*seen.rbegin(), 0.5f);
  EXPECT_LT(*seen.begin(), -0.5f);
  // The collect panel pops in when the wheel stops: small at first, whole once settled.
  for (int i = 0; i < 600 && state("btn_turntable") != "ToCollect"; ++i) m_loop.Frame();
  // The loop above ends on the first frame of the transition or gives up after 600 frames, and
  // this tells the two apart. Stopping on that first frame matters, because the panel must still
  // be seen small.
  ASSERT_EQ(state("btn_turntable"), "ToCollect");
  EXPECT_LT(scale("btn_turntable/btn_collet_double"), 0.9f);
  m_loop.RunFor(0.5);
  EXPECT_FLOAT_EQ(scale("btn_turntable/btn_collet_double"), 1.0f);
}

// Takes the three screens through the same steps, since they share the coin countdown: it shows
// when coins are below full and some waiting time is left, and disappears when either condition
// ends.
TEST_F(MiniGameScreens, each_ticket_game_shows_its_title_and_counts_down_the_next_coin_only_below_full) {
  GameModel& model = GameModel::Instance();
  model.SetLevel(8);
  struct Screen {
    int menu;
    // The title's path is relative to the root, because the slot machine has its title inside
    // bg_machine and the other two have it at the top.
    std::string root, title;
  };
  const Screen screens[] = {
      {MenuId::LuckyWheel, "UIMgr/UICanvas/MiddleCanvas/LuckyWheelView/", "title"},
      {MenuId::Slot, "UIMgr/UICanvas/MiddleCanvas/SlotView/", "bg_machine/title"},
      {MenuId::ScratchCards, "UIMgr/UICanvas/MiddleCanvas/ScratchCardView/", "title"},
  };
  const std::string seven = ConfigMgr::Instance().GetMessageFormat("next_in", 7);
  // Makes sure the message really contains the number. If the text had no placeholder, 7 and 6
  // would give the same string and the countdown checks would prove nothing.
  ASSERT_NE(seven.find('7'), std::string::npos);
  for (const Screen& screen : screens) {
    // One coin below full is the nearest value at which the countdown must still run. It is set
    // anew for each screen, as the previous round ended with the time at 0.
    model.SetCoinCount(model.FullCoinCount() - 1);
    ColdTimeModel::Instance().SetCoinCdTime(7);
    MenuControl::Instance().OpenViewByMenuId(screen.menu);
    m_loop.Frame();
    const std::string time = screen.root + "TopBar/lb_time";
    EXPECT_TRUE(Shown(screen.root + screen.title)) << screen.root;
    EXPECT_TRUE(Shown(time)) << screen.root;
    EXPECT_EQ(TextAt(time), seven) << screen.root;
    ColdTimeModel::Instance().SetCoinCdTime(6);
    // No frame runs between the change and this read, so the label has to follow the model's
    // change at once and not wait for the next update.
    EXPECT_EQ(TextAt(time), ConfigMgr::Instance().GetMessageFormat("next_in", 6)) << screen.root;
    model.SetCoinCount(model.FullCoinCount());  // full: nothing to wait for
    EXPECT_FALSE(Shown(time)) << screen.root;
    model.SetCoinCount(model.FullCoinCount() - 1);
    EXPECT_TRUE(Shown(time)) << screen.root;
    // Coins are still below full here, so it is the zero time alone that hides the label.
    ColdTimeModel::Instance().SetCoinCdTime(0);
    EXPECT_FALSE(Shown(time)) << screen.root;
    // Leaves the screen before the next round, so that each one is opened from the same starting
    // point.
    ASSERT_TRUE(m_ui.ClickPath(screen.root + "TopBar/BackBtn")) << screen.root;
    m_loop.RunFor(0.5);
  }
}

// Checks that the result in the control, the place where each reel stops and the payment agree.
// The reels are judged by where their cells lie on the screen, so a wrong offset shows up even
// when the prize itself is right.
TEST_F(MiniGameScreens, the_slot_reels_stop_on_three_equal_symbols_for_a_win_and_pay_it) {
  GameModel& model = GameModel::Instance();
  model.SetLevel(6);
  model.SetLuckySlotNum(1);
  const int coins = model.CoinCount();
  MenuControl::Instance().OpenViewByMenuId(MenuId::Slot);
  m_loop.Frame();
  ASSERT_EQ(UIMgr::GetState<SlotView>(), Common::GameCore::MVC::EViewState::Open);
  const std::string machine = "UIMgr/UICanvas/MiddleCanvas/SlotView/bg_machine/";
  // state2 is the button's look with a ticket in hand; the click below spends the only one and
  // turns it to state1.
  EXPECT_TRUE(Shown(machine + "btn_spin/state2"));
  // Three symbols, the wrap copy, and a cell past either end of the strip.
  EXPECT_TRUE(Shown(machine + "Reel1/content/Item5"));
  // That makes 3 + 1 + 2 = 6 objects, Item0 to Item5, out of the 12 the template holds. Item6 is
  // the first spare one and must stay hidden.
  EXPECT_FALSE(Shown(machine + "Reel1/content/Item6"));
  ASSERT_TRUE(m_ui.ClickPath(machine + "btn_spin"));
  EXPECT_TRUE(Shown(machine + "btn_spin/state1"));  // the last ticket is spent
  ASSERT_TRUE(m_ui.ClickPath("UIMgr/UICanvas/MiddleCanvas/SlotView/TopBar/BackBtn"));  // ignored while busy
  EXPECT_EQ(UIMgr::GetState<SlotView>(), Common::GameCore::MVC::EViewState::Open);
  // Lets the three reels run out, after which the control stops being busy and Back works again.
  m_loop.RunFor(6);
  EXPECT_FALSE(SlotControl::Instance().IsBusying());
  for (int reel = 1; reel <= 3; ++reel) {
    const std::string content = machine + "Reel" + std::to_string(reel) + "/content";
    engine::GameObject* go = engine::ui::UISystem::FindPath(content);
    ASSERT_NE(go, nullptr);
    const float y = go->GetComponent<engine::ui::RectTransform>()->AnchoredPosition().y;
    // Cells are 160 units high and the content moves down by one cell per symbol, so y = -320
    // gives cell 2. Rounding absorbs small float errors in the resting position.
    const int cell = static_cast<int>(std::lround(-y / 160.0f));
    EXPECT_EQ(cell, reel - 1) << reel;  // coins sit at position 1, 2 and 3 of the reels
    // Cell objects start one step below the first symbol.
    EXPECT_EQ(TextAt(content + "/Item" + std::to_string(cell + 1) + "/Text"), "30");
    // The window holds the stopped symbol whole and part of each neighbour on the strip.
    const auto screen = [&](const std::string& path) {
      engine::GameObject* part = engine::ui::UISystem::FindPath(path);
      return part ? m_ui.ScreenRect(*part->GetComponent<engine::ui::RectTransform>()) : engine::Rect{};
    };
    const engine::Rect window = screen(machine + "Reel" + std::to_string(reel));
    // The share of an object's height that lies inside the reel's window: 40 visible of 160 gives
    // 0.25. An object outside the window or without a rectangle gives 0.
    const auto seen = [&](int object) {
      const engine::Rect r = screen(content + "/Item" + std::to_string(object));
      const float top = std::max(r.y, window.y), bottom = std::min(r.y + r.h, window.y + window.h);
      return r.h > 0 ? std::max(0.0f, bottom - top) / r.h : 0.0f;
    };
    EXPECT_FLOAT_EQ(seen(cell + 1), 1.0f) << reel;
    // With the stopped symbol in Item cell + 1, its neighbours are one object lower and higher:
    // for cell 0 they are Item0 and Item2. This is where the extra cells past the ends are needed,
    // as the window would otherwise show a gap.
    for (int neighbour : {cell, cell + 2}) {
      EXPECT_TRUE(Shown(content + "/Item" + std::to_string(neighbour))) << reel;
      EXPECT_GT(seen(neighbour), 0.15f) << reel << " neighbour " << neighbour;
      // Below half, so that a neighbour cannot be taken for the stopped symbol.
      EXPECT_LT(seen(neighbour), 0.5f) << reel << " neighbour " << neighbour;
    }
  }
  EXPECT_EQ(TextAt(machine + "bg_reward/Text"), "30 Coins");
  // The three matching coins are one prize of 30, not 30 for each reel.
  EXPECT_EQ(model.CoinCount() - coins, 30);
  ASSERT_TRUE(m_ui.ClickPath("UIMgr/UICanvas/MiddleCanvas/SlotView/TopBar/BackBtn"));
  m_loop.RunFor(0.5);
  EXPECT_NE(UIMgr::GetState<SlotView>(), Common::GameCore::MVC::EViewState::Open);
}

// Watches the machine between the click and the win: the lever's path, the names shown while the
// reels run, and the frame that must wait for the match.
TEST_F(MiniGameScreens,
       the_slot_pulls_its_lever_names_symbols_while_its_reels_run_and_frames_the_matched_win) {
  GameModel& model = GameModel::Instance();
  model.SetLevel(6);
  model.SetLuckySlotNum(1);
  MenuControl::Instance().OpenViewByMenuId(MenuId::Slot);
  m_loop.Frame();
  const std::string machine = "UIMgr/UICanvas/MiddleCanvas/SlotView/bg_machine/";
  const auto go = [&](const std::string& path) { return engine::ui::UISystem::FindPath(machine + path); };
  engine::ui::Animator* clip = go("bg_bbox")->GetComponent<engine::ui::Animator>();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->CurrentState(), "SlotView_animation1");
  EXPECT_FALSE(Shown(machine + "Win"));
  // Every symbol of the table counts more than one: each cell wears its count badge.
  for (int reel = 1; reel <= 3; ++reel)
    for (int i = 0; i < 3; ++i) {
      // Starts at Item0, so the extra cell before the first symbol is checked for its picture and
      // badge as well.
      const std::string cell = "Reel" + std::to_string(reel) + "/content/Item" + std::to_string(i);
      EXPECT_TRUE(Shown(machine + cell + "/Image")) << cell;
      EXPECT_TRUE(Shown(machine + cell + "/Text")) << cell;
    }
  ASSERT_TRUE(m_ui.ClickPath(machine + "btn_spin"));
  m_loop.Frame();
  EXPECT_EQ(clip->CurrentState(), "SlotView_animation2");
  // The lever goes down past its socket and comes back up.
  const auto ballY = [&] {
    return go("bg_bbox/Lever/Ball")->GetComponent<engine::ui::RectTransform>()->AnchoredPosition().y;
  };
  // The lowest point is kept over 60 frames, because the ball passes it in between and is up again
  // at the end; a single look could miss the pull.
  float lowest = ballY();
  for (int i = 0; i < 60; ++i, m_loop.Frame()) lowest = std::min(lowest, ballY());
  EXPECT_LT(lowest, -100.0f);
  EXPECT_GT(ballY(), 100.0f);
  // While the reels run the prize text turns through the middle reel's symbols (all but its first).
  std::set<std::string> named;
  // Names are gathered only while the control reports scrolling. Before and after that the same
  // text field shows something else, which would mix into the set.
  for (int i = 0; i < 90; ++i, m_loop.Frame())
    if (SlotControl::Instance().Scrolling()) named.insert(TextAt(machine + "bg_reward/Text"));
  // (The rotation's picks are its own, apart from the seeded draws: the same every run.)
  EXPECT_EQ(named.count("3 " + ConfigMgr::Instance().GetMessage("1002")), 1u) << named.size();
  // The row of reel 2 with index 1 is 202, two of goods 2001: the first symbol, which the rotation
  // leaves out. Row 203, three of goods 1002, is the one expected above.
  for (const std::string& text : named) EXPECT_NE(text, "2 " + ConfigMgr::Instance().GetMessage("2001"));
  EXPECT_FALSE(Shown(machine + "Win"));
  m_loop.RunFor(4);
  // Three coins matched: framed until the next pull.
  EXPECT_EQ(TextAt(machine + "bg_reward/Text"), "30 Coins");
  EXPECT_TRUE(Shown(machine + "Win"));
  EXPECT_EQ(clip->CurrentState(), "SlotView_animation1");
}

// Plays the card flip from the opening call to its promise. SetUp has cleared the stored
// preferences, so this counts as the player's first prize, which is a jackpot and not a draw from
// the lottery table.
TEST_F(MiniGameScreens, the_card_flip_game_is_played_by_clicks_and_its_prize_paid_from_the_prize_dialog) {
  bool chained = false;
  engine::Promise<> closed;
  // Notes when the caller may go on. It must still be false while the prize dialog is open and
  // true once the dialog has closed.
  closed.Then([&] { chained = true; });
  // SetUp does not reset these two singletons, so each card flip test does it before opening the
  // view.
  TranslateCardControl::Instance().Reset();
  TranslateModel::Instance().Reset();
  TranslateModel::Instance().TryOpenTranslateView(closed);
  m_loop.Frame();
  const std::string panel = "UIMgr/UICanvas/MiddleCanvas/TranslateCardView/Panel/";
  ASSERT_EQ(UIMgr::GetState<TranslateCardView>(), Common::GameCore::MVC::EViewState::Open);
  EXPECT_TRUE(Shown(panel + "content/card3/bg_positive"));
  // Before the shuffle the cards lie face up with example prizes; after it they show their backs.
  EXPECT_EQ(TextAt(panel + "content/card4/bg_positive/Text"), "x2");
  ASSERT_TRUE(m_ui.ClickPath(panel + "btn_translate"));
  m_loop.Frame();
  EXPECT_FALSE(Shown(panel + "btn_translate"));
  EXPECT_TRUE(Shown(panel + "content/card5/bg_reverse"));
  // Outlasts the shuffle, during which a click on a card is ignored.
  m_loop.RunFor(2.2);
  ASSERT_TRUE(m_ui.ClickPath(panel + "content/card5/bg_reverse"));
  // Covers the turning of the card and the opening of the prize dialog after it.
  m_loop.RunFor(1.3);
  EXPECT_TRUE(Shown(panel + "content/card5/bg_positive"));
  EXPECT_TRUE(Shown(panel + "content/card1/bg_reverse"));
  const std::string reward = "UIMgr/UICanvas/DialogCanvas/TranslateRewardDialog/Panel/bg_reward/";
  ASSERT_EQ(UIMgr::GetState<TranslateRewardDialogView>(), Common::GameCore::MVC::EViewState::Open);
  EXPECT_FALSE(Shown(reward + "goods/Text"));  // one jackpot
  EXPECT_FALSE(chained);
  ASSERT_TRUE(m_ui.ClickPath(reward + "btn_play"));
  m_loop.RunFor(0.5);
  EXPECT_TRUE(chained);
  EXPECT_TRUE(GameModel::Instance().IsInJacketScene());  // the first prize starts a jackpot stage
  EXPECT_NE(UIMgr::GetState<TranslateCardView>(), Common::GameCore::MVC::EViewState::Open);
  EXPECT_NE(UIMgr::GetState<TranslateRewardDialogView>(), Common::GameCore::MVC::EViewState::Open);
}

// Samples positions and widths frame by frame, because the shuffle brings each card back to its
// place and the flip ends at full width: the end states alone would look the same without any
// motion.
TEST_F(MiniGameScreens, the_cards_circle_while_shuffled_and_the_picked_one_turns_edge_on_to_show_its_prize) {
  TranslateCardControl::Instance().Reset();
  TranslateModel::Instance().Reset();
  TranslateModel::Instance().TryOpenTranslateView(engine::Promise<>());
  m_loop.Frame();
  const std::string panel = "UIMgr/UICanvas/MiddleCanvas/TranslateCardView/Panel/";
  const auto card = [&](int n) {
    return engine::ui::UISystem::FindPath(panel + "content/card" + std::to_string(n));
  };
  const auto at = [&](int n) {
    return card(n)->GetComponent<engine::ui::RectTransform>()->AnchoredPosition();
  };
  const glm::vec2 home = at(1);
  ASSERT_TRUE(m_ui.ClickPath(panel + "btn_translate"));
  m_loop.Frame();
  // The animator sits on the cards' parent, so one clip moves them all.
  EXPECT_EQ(card(1)->transform().Parent()->gameObject().GetComponent<engine::ui::Animator>()->CurrentState(),
            "Shuffle");
  float farthest = 0;
  for (int i = 0; i < 60; ++i, m_loop.Frame()) farthest = std::max(farthest, glm::length(at(1) - home));
  EXPECT_GT(farthest, 100.0f) << "the card left its place";
  TranslateCardControl::Instance().OnCardClick(0);  // too early: still shuffling (and hard to hit)
  // The click goes straight to the control, since a moving card is hard to hit by path. It must
  // start no flip, or a card could be picked before the shuffle is over.
  EXPECT_FALSE(TranslateCardControl::Instance().IsAnimationPlay());
  m_loop.RunFor(1.3);
  EXPECT_FALSE(TranslateCardControl::Instance().Shuffling());
  EXPECT_LT(glm::length(at(1) - home), 0.5f) << "dealt back to its place";
  // Card 1 showed two slot tickets; the first pick is one jackpot, and its face never shows the example.
  ASSERT_TRUE(m_ui.ClickPath(panel + "content/card1/bg_reverse"));
  float narrowest = 1;
  bool backTurning = false, faceTurning = false;  // each side seen part-turned
  for (int i = 0; i < 30; ++i, m_loop.Frame()) {
    // The flip is drawn by scaling x from 1 to nearly 0 and back to 1, with the sides exchanged at
    // the narrow point.
    const float width = card(1)->transform().LocalScale().x;
    narrowest = std::min(narrowest, width);
    const bool face = Shown(panel + "content/card1/bg_positive");
    const bool back = Shown(panel + "content/card1/bg_reverse");
    // In each frame exactly one side may be visible; both or none would show as a flicker in the
    // turn.
    EXPECT_NE(face, back) << i;
    // Counts a side as turning only between 0.05 and 0.95, so neither the card at rest nor the one
    // seen edge-on sets a flag. The conditional picks which of the two flags is assigned.
    if (width > 0.05f && width < 0.95f) (face ? faceTurning : backTurning) = true;
    if (face) {
      // The example on this card was "x2", so the prize must be written to the face before it
      // first becomes visible.
      EXPECT_EQ(TextAt(panel + "content/card1/bg_positive/Text"), "x1") << i;
    }
  }
  EXPECT_LT(narrowest, 0.1f);
  EXPECT_TRUE(backTurning);
  EXPECT_TRUE(faceTurning);
  EXPECT_TRUE(Shown(panel + "content/card1/bg_positive"));
  EXPECT_FLOAT_EQ(card(1)->transform().LocalScale().x, 1.0f);
}

// Wins two scratch cards by the flip game and expects their screen to open from the prize dialog.
// The test sets no level, though the scratch menu needs level 8, because a prize must be playable
// at once.
TEST_F(MiniGameScreens, a_card_flip_prize_of_scratch_cards_opens_the_scratch_screen_whatever_its_menu) {
  // With the first prize marked as taken, the draw comes from the lottery table and not from the
  // fixed jackpot.
  PlayerPrefsMgr::Instance().SetFirstTranslateReward(false);
  // Makes goods 22001 with count 2 the only row of group 14. The current table is passed as the
  // base, so the group 15 row from SetUp stays in place.
  m_tables["LotteryGroupCfg"] = game_test::LotteryWithGroup(
      14, nlohmann::json::array({game_test::LotteryColumns(1403, 14, 22001, 2, 1, 0, 25)}),
      m_tables["LotteryGroupCfg"]);
  // The models have already read the old table, so it has to be loaded again before the game
  // opens.
  LoadTables();
  TranslateCardControl::Instance().Reset();
  TranslateModel::Instance().Reset();
  const int tickets = GameModel::Instance().ScratchCardNum();
  TranslateModel::Instance().TryOpenTranslateView(engine::Promise<>());
  m_loop.Frame();
  const std::string panel = "UIMgr/UICanvas/MiddleCanvas/TranslateCardView/Panel/";
  ASSERT_TRUE(m_ui.ClickPath(panel + "btn_translate"));
  m_loop.RunFor(2.2);
  ASSERT_TRUE(m_ui.ClickPath(panel + "content/card2/bg_reverse"));
  m_loop.RunFor(1.3);
  const std::string reward = "UIMgr/UICanvas/DialogCanvas/TranslateRewardDialog/Panel/bg_reward/";
  EXPECT_EQ(TextAt(reward + "goods/Text"), "2");
  ASSERT_TRUE(m_ui.ClickPath(reward + "btn_play"));
  m_loop.RunFor(0.5);
  EXPECT_EQ(GameModel::Instance().ScratchCardNum() - tickets, 2);
  EXPECT_EQ(UIMgr::GetState<ScratchCardView>(), Common::GameCore::MVC::EViewState::Open);
  EXPECT_TRUE(ScratchCardControl::Instance().IsShown());
}

// Level 2 is chosen because it separates the shortcuts: the wheel is open and the other two games
// are locked.
TEST_F(MiniGameScreens, the_hub_shows_locks_by_level_and_its_shortcut_opens_the_wheel) {
  GameModel& model = GameModel::Instance();
  model.SetLevel(2);  // the wheel is open, the slot machine (6) and the scratch cards (8) are not
  RewardDialog::Instance().Open();
  m_loop.Frame();
  const std::string hub = "UIMgr/UICanvas/SubDialogCanvas/RewardDialog/Panel/";
  ASSERT_EQ(UIMgr::GetState<RewardDialogView>(), Common::GameCore::MVC::EViewState::Open);
  EXPECT_TRUE(Shown(hub + "btn_task/mask_lock"));
  EXPECT_TRUE(Shown(hub + "btn_scratch/mask_lock"));
  EXPECT_FALSE(Shown(hub + "btn_fortune/Canvas"));
  EXPECT_FALSE(Shown(hub + "btn_coin/mask_lock"));
  model.SetLevel(8);  // a level-up while shown opens the scratch shortcut
  m_loop.Frame();
  EXPECT_FALSE(Shown(hub + "btn_scratch/mask_lock"));
  const int coins = model.CoinCount();
  ASSERT_TRUE(m_ui.ClickPath(hub + "btn_coin"));  // no video headless: nothing paid, the hub stays
  // The coin button pays for a watched video, so without one the balance must not change.
  EXPECT_EQ(model.CoinCount(), coins);
  EXPECT_TRUE(RewardDialog::Instance().IsShown());
  ASSERT_TRUE(m_ui.ClickPath(hub + "btn_fortune"));
  m_loop.RunFor(0.5);
  EXPECT_EQ(UIMgr::GetState<LuckyWheelView>(), Common::GameCore::MVC::EViewState::Open);
  // A shortcut leaves the hub as it opens its game, so the two are not shown together.
  EXPECT_NE(UIMgr::GetState<RewardDialogView>(), Common::GameCore::MVC::EViewState::Open);
}

// Covers both ways the dialog closes: by its own time, with the callback run, and by a tap. The
// two calls also differ in count, which decides whether the badge is shown.
TEST_F(MiniGameScreens, the_goods_dialog_shows_the_item_and_closes_itself_after_a_second) {
  bool closed = false;
  MiniGameServices::Get().ShowGoods(1002, 2, [&] { closed = true; });
  m_loop.Frame();
  const std::string panel = "UIMgr/UICanvas/DialogCanvas/SlotRewardDialog/Panel/bg_reward/";
  ASSERT_EQ(UIMgr::GetState<RewardShowDialogView>(), Common::GameCore::MVC::EViewState::Open);
  EXPECT_EQ(TextAt(panel + "goods/Text"), "2");
  EXPECT_TRUE(Shown(panel + "goods/Image"));
  // Just over the one second the dialog stays up; the further half second below is for the view to
  // close after its state has.
  m_loop.RunFor(1.2);
  EXPECT_TRUE(closed);
  m_loop.RunFor(0.5);
  EXPECT_NE(UIMgr::GetState<RewardShowDialogView>(), Common::GameCore::MVC::EViewState::Open);
  // One item: no count badge; a tap closes it at once.
  MiniGameServices::Get().ShowGoods(8001, 1, [] {});
  m_loop.Frame();
  EXPECT_FALSE(Shown(panel + "goods/Text"));
  // Cutting the last character removes the slash, so the path names bg_reward itself, which takes
  // the tap.
  ASSERT_TRUE(m_ui.ClickPath(panel.substr(0, panel.size() - 1)));
  // No frame runs after the tap, so the dialog's state must end within the click itself.
  EXPECT_FALSE(RewardShowDialog::Instance().IsShown());
}

}  // namespace
}  // namespace Game::UI
