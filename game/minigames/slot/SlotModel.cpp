/*
 * Runs the slot machine: table rows become reels and a weighted list of outcomes, and a spin is
 * decided before it is shown. SlotModel picks an outcome key, turns it into three reel stops and
 * resolves the collection piece a win stands for. SlotControl::Go takes the key and the stops,
 * then starts the three wheels through timed steps, with Update driving both timeline and wheels.
 * The third wheel's arrival calls Finish, which leads to PayReward and Settle, and Settle accepts
 * spin and back clicks again.
 */
#include "game/minigames/slot/SlotModel.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "common/gamecore/config/ConfigMgr.h"
#include "common/tablerandom/RandomMgr.h"
#include "engine/core/Log.h"
#include "game/rules/GameData.h"
#include "game/rules/GameModel.h"
#include "game/rules/GoodsManager.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game {

using Common::TableRandom::GameRandom;
using Pellora::Data::SlotRewardCfg;

SlotModel& SlotModel::Instance() {
  static SlotModel model;
  return model;
}

SlotModel::SlotModel() {
  Reload();
}

// Copies the rows, so pointers handed out by Row hold until the next call. The reel lists are only
// marked stale here; ReadSlotConfig rebuilds them on first use.
void SlotModel::Reload() {
  m_rows.clear();
  m_rowByKey.clear();
  for (const SlotRewardCfg* row : Common::GameCore::ConfigMgr::Instance().GetAllConfig<SlotRewardCfg>()) {
    m_rowByKey[row->Key()] = m_rows.size();
    m_rows.push_back(*row);
  }
  m_read = false;
  collectGroup.clear();
  m_collectDrawn = false;
  indexNum = {};
}

const SlotRewardCfg* SlotModel::Row(int key) {
  auto it = m_rowByKey.find(key);
  return it == m_rowByKey.end() ? nullptr : &m_rows[it->second];
}

void SlotModel::ReadSlotConfig() {
  if (m_read) return;
  m_read = true;
  SlotCfgGroup.clear();
  type2key.clear();
  slotWeightGroup.clear();
  for (const SlotRewardCfg& row : m_rows) {
    // A row without goods is a losing outcome: it takes part in the draw but sits on no reel.
    if (row.GoodsId() <= 0) {
      slotWeightGroup.push_back(row.Key());
      continue;
    }
    // A prize is weighed by its first-reel row alone; rows on the other reels just place its
    // symbol, otherwise a prize on three reels would count three times.
    if (row.Group() == 1) slotWeightGroup.push_back(row.Key());
    SlotCfgGroup[row.Group()].push_back(row.Key());
    type2key[row.Type()][row.Group()] = row.Index();
  }
  for (auto& [group, keys] : SlotCfgGroup)
    std::stable_sort(keys.begin(), keys.end(),
                     [this](int a, int b) { return Row(a)->Index() < Row(b)->Index(); });
}

const std::vector<int>& SlotModel::GetRewardKeysByGroup(int group) {
  ReadSlotConfig();
  static const std::vector<int> none;
  auto it = SlotCfgGroup.find(group);
  return it == SlotCfgGroup.end() ? none : it->second;
}

// Gives 0 when the reel lacks that type, which TypeAtIndex wraps to the last cell.
int SlotModel::GetIndexByTypeKey(int type, int group) {
  ReadSlotConfig();
  auto kind = type2key.find(type);
  if (kind == type2key.end()) return 0;
  auto reel = kind->second.find(group);
  return reel == kind->second.end() ? 0 : reel->second;
}

// Positions start at 1 and wrap: on a reel of 8, position 9 is the first cell and 0 the last. An
// empty reel gives -1.
int SlotModel::TypeAtIndex(int group, int index) {
  const std::vector<int>& keys = GetRewardKeysByGroup(group);
  if (keys.empty()) return -1;
  const int n = static_cast<int>(keys.size());
  const int cell = ((index - 1) % n + n) % n;
  return Row(keys[static_cast<std::size_t>(cell)])->Type();
}

const std::vector<int>& SlotModel::SlotWeightGroup() {
  ReadSlotConfig();
  return slotWeightGroup;
}

// Walks the running sum of the weights. With weights 10, 30 and 60, u = 0.25 gives d = 25, past 10
// but below 40, so the second key is drawn. u = 1 gives d = 100, which no sum exceeds, and the
// result is KEY_NONEREWARD.
int SlotModel::PickOutcome(double u) {
  long long total = 0;
  for (int key : SlotWeightGroup()) total += Row(key)->Weight();
  const auto d = static_cast<long long>(std::floor(u * static_cast<double>(total)));
  long long sum = 0;
  for (int key : slotWeightGroup) {
    sum += Row(key)->Weight();
    if (d < sum) return key;
  }
  return KEY_NONEREWARD;
}

int SlotModel::RandomRewardNormal() {
  PlayerPrefsMgr& prefs = PlayerPrefsMgr::Instance();
  prefs.SetSlotRandomTimes(prefs.SlotRandomTimes() + 1);
  // Closed range [0, 1].
  const double u =
      std::uniform_real_distribution<double>(0.0, std::nextafter(1.0, 2.0))(GameRandom::Instance().Engine());
  return PickOutcome(u);
}

// A win stops each reel on the row's own type. A loss, or an unknown key, draws three types and
// then keeps them from matching as far as the third reel allows.
std::array<int, 3> SlotModel::SetIds(int outcomeKey) {
  std::array<int, 3> stops{};
  const SlotRewardCfg* row = Row(outcomeKey);
  if (row && row->GoodsId() != 0) {
    for (int reel = 1; reel <= 3; ++reel)
      stops[static_cast<std::size_t>(reel - 1)] = GetIndexByTypeKey(row->Type(), reel);
    return stops;
  }
  const int n = static_cast<int>(GetRewardKeysByGroup(2).size());
  GameRandom& random = GameRandom::Instance();
  const int a = random.Range(1, n), b = random.Range(1, n);
  int c = random.Range(1, n);
  if (a == b && b == c) c = n > 0 ? (a + 1) % n : 0;
  stops = {GetIndexByTypeKey(a, 1), GetIndexByTypeKey(b, 2), GetIndexByTypeKey(c, 3)};
  // A kind missing from a reel stops on whatever sits there; a loss must still not show three equal
  // symbols, so the third reel moves to the first position that differs.
  const int shown = TypeAtIndex(1, stops[0]);
  if (shown == TypeAtIndex(2, stops[1]) && shown == TypeAtIndex(3, stops[2])) {
    const int m = static_cast<int>(GetRewardKeysByGroup(3).size());
    for (int i = 1; i <= m; ++i)
      if (TypeAtIndex(3, i) != shown) {
        stops[2] = i;
        break;
      }
  }
  return stops;
}

void SlotModel::RandomCollectReward() {
  std::vector<Common::TableRandom::RandomRow> view;
  const GameModel& model = GameModel::Instance();
  for (const LotteryRow& row : GameData::Instance().Lottery())
    if (row.group == ConfVar::collectGroup)
      view.push_back({row.key, row.group, model.LotteryWeight(row), false});
  collectGroup =
      Common::TableRandom::RandomMgr::Instance().Range(view, ConfVar::collectGroup, 4, false, false);
  m_collectDrawn = true;
  indexNum = {};
}

// An idx of 0 or more names a fixed piece and leaves the rotation alone; with three pieces drawn,
// idx 3 wraps to the first. A negative idx takes the group's next piece and moves its counter.
int SlotModel::GoodsIdBySloCollect(int group, int idx) {
  if (!m_collectDrawn) RandomCollectReward();
  // Fewer than four pieces are drawable at low levels: the choice wraps over those drawn.
  if (collectGroup.empty()) return -1;
  const auto size = collectGroup.size();
  std::size_t at = 0;
  if (idx >= 0) {
    at = static_cast<std::size_t>(idx) % size;
  } else {
    int& counter = indexNum[static_cast<std::size_t>(std::clamp(group - 1, 0, 3))];
    at = static_cast<std::size_t>(counter) % size;
    counter = (counter + 1) % 4;
  }
  const std::optional<LotteryRow> row = GameData::Instance().LotteryByKey(collectGroup[at]);
  return row ? row->goodsId : -1;
}

// A CollectIndex of 0 becomes idx -1 and turns the rotation, so calling this twice for one win can
// give two different pieces.
int SlotModel::ResolveGoodsId(const SlotRewardCfg& row) {
  if (row.GoodsId() == ConfVar::collectVirtualId)
    return GoodsIdBySloCollect(row.Group(), row.CollectIndex() - 1);
  return row.GoodsId();
}

void ScrollWheel::Init(int groupIn, int symbolCount, float cellStep) {
  group = groupIn;
  count = symbolCount;
  step = cellStep;
  limit = step * static_cast<float>(count);
  // A reel without symbols stays uninitialised, which keeps BeginScroll from starting a wheel
  // whose limit is 0.
  isInit = count > 0;
}

void ScrollWheel::Reset() {
  const int k = SlotModel::Instance().GetIndexByTypeKey(ConfVar::defineSlotType, group);
  m_contentY = limit > 0 ? -std::fmod(step * static_cast<float>(k - 1), limit) : 0;
  // Offsets run from 0 downwards. With k = 0 (type not on the reel) the offset is one step above
  // 0, and taking off a loop lands on the last cell.
  if (m_contentY > 0) m_contentY -= limit;
  pos = 0;
  isBusying = false;
}

void ScrollWheel::BeginScroll(int index, std::function<void()> done) {
  if (!isInit || isBusying) return;
  // Counted from the first cell, not from where the wheel stands: index 19 means 18 steps.
  end = step * static_cast<float>(index - 1);
  callback = std::move(done);
  isBusying = true;
}

void ScrollWheel::Update(float dt) {
  if (!isBusying) return;
  pos += changeSpeed * dt;
  // The next frame's speed equals the distance left, so the wheel slows towards its stop; the
  // floor of 1000 makes sure it arrives.
  changeSpeed = std::max(end - pos, 1000.0f);
  m_contentY = -std::fmod(pos, limit);
  if (pos < end) return;
  isBusying = false;
  pos = std::fmod(pos, limit);
  // Set from end rather than pos, so the last frame's overshoot doesn't show and the wheel rests
  // exactly on a cell.
  m_contentY = -std::fmod(end, limit);
  if (auto done = std::move(callback)) done();
}

int ScrollWheel::ShownCell() const {
  if (count <= 0) return -1;
  const int cell = static_cast<int>(std::lround(-m_contentY / step));
  return (cell % count + count) % count;
}

SlotControl& SlotControl::Instance() {
  static SlotControl control;
  return control;
}

void SlotControl::Reset() {
  // The screen's hooks, which outlive a run.
  auto opened = std::move(onOpened);
  auto machine = std::move(onMachine);
  *this = SlotControl();
  onOpened = std::move(opened);
  onMachine = std::move(machine);
}

void SlotControl::OnShow() {
  m_shown = true;
  // Close leaves the busy flags as they were, so they are cleared here.
  m_isBusying = m_scrolling = false;
  m_timeline.Clear();
  SlotModel& model = SlotModel::Instance();
  model.RandomCollectReward();
  for (int reel = 1; reel <= 3; ++reel) {
    ScrollWheel& wheel = m_wheels[static_cast<std::size_t>(reel - 1)];
    wheel.Init(reel, static_cast<int>(model.GetRewardKeysByGroup(reel).size()), kCellStep);
    wheel.Reset();
  }
  model.drops.DropOnTable();
  m_prizeText.clear();
  m_rotating = m_winShown = false;
  if (onOpened) onOpened();
}

void SlotControl::OnSpinClick() {
  if (!m_shown || m_isBusying || m_scrolling) return;
  GameModel& model = GameModel::Instance();
  if (model.LuckySlotNum() > 0) {
    model.SetLuckySlotNum(model.LuckySlotNum() - 1);
    Go();
    return;
  }
  MiniGameServices::Get().WatchVideo("slot", [this](bool ok) {
    // Asked again, since the screen may have closed or a spin begun while the video ran.
    if (ok && m_shown && !m_isBusying && !m_scrolling) Go();
  });
}

void SlotControl::Go() {
  m_isBusying = true;
  ++MiniGameLedger::Instance().Of("slot").plays;
  SlotModel& model = SlotModel::Instance();
  m_reward = model.RandomRewardNormal();
  m_stops = model.SetIds(m_reward);
  MiniGameServices::Get().PlaySound(32);
  MiniGameServices::Get().Upload("coin_slot_spin", "", "");
  m_winShown = false;
  if (onMachine) onMachine("SlotView_animation2");
  // The reels start about 1.25, 1.5 and 1.75 seconds after the click is accepted. Only the third
  // one's arrival calls Finish; the other two just play a sound.
  m_timeline.After(1.0f, [this] {
    m_rotating = true;
    RotateDescription();
    m_scrolling = true;
    m_timeline.After(0.25f, [this] {
      // Each reel makes two loops of its own before its stop.
      auto start = [this](int reel, std::function<void()> done) {
        ScrollWheel& wheel = m_wheels[static_cast<std::size_t>(reel)];
        // With 8 symbols and stop 3 this is 3 + 16 = 19, or 18 steps: two loops and 2 cells,
        // ending on the third cell.
        wheel.BeginScroll(m_stops[static_cast<std::size_t>(reel)] + 2 * wheel.count, std::move(done));
      };
      start(0, [] { MiniGameServices::Get().PlaySound(33); });
      m_timeline.After(0.25f, [this, start] {
        start(1, [] { MiniGameServices::Get().PlaySound(33); });
        m_timeline.After(0.25f, [this, start] { start(2, [this] { Finish(); }); });
      });
    });
  });
}

void SlotControl::Finish() {
  MiniGameServices::Get().PlaySound(33);
  m_rotating = false;
  // Resolved once, so the name shown and the goods paid are the same piece.
  const SlotRewardCfg* row = SlotModel::Instance().Row(m_reward);
  // A value of 0 or less means no prize, here and in PayReward; above 0, row can't be null.
  m_goodsId = row ? SlotModel::Instance().ResolveGoodsId(*row) : 0;
  m_prizeText = m_goodsId > 0 ? RewardName(m_goodsId, row->Count()) : "";
  m_winShown = m_goodsId > 0;
  m_timeline.After(1.0f, [this] { PayReward(); });
}

std::string SlotControl::RewardName(int goodsId, int count) {
  const GoodsCfg* goods = GameData::Instance().Goods(goodsId);
  if (!goods) return "";
  const std::string name = Common::GameCore::ConfigMgr::Instance().GetMessage(goods->Name());
  return count >= 2 ? std::to_string(count) + " " + name : name;
}

// Reschedules itself every 0.25 seconds until Finish or Close clears m_rotating.
void SlotControl::RotateDescription() {
  if (!m_rotating) return;
  SlotModel& model = SlotModel::Instance();
  const auto& keys = model.GetRewardKeysByGroup(2);
  if (keys.size() > 1) {
    // Picks with m_cosmetic instead of GameRandom, so the changing names don't shift the draws
    // that decide outcomes.
    const SlotRewardCfg* row =
        model.Row(keys[std::uniform_int_distribution<std::size_t>(1, keys.size() - 1)(m_cosmetic)]);
    // A rotating collection symbol is named by its first piece: naming must not turn the rotation.
    const int goodsId = row && row->GoodsId() == ConfVar::collectVirtualId
                            ? model.GoodsIdBySloCollect(row->Group(), std::max(0, row->CollectIndex() - 1))
                            : (row ? row->GoodsId() : 0);
    if (row) m_prizeText = RewardName(goodsId, row->Count());
  }
  m_timeline.After(0.25f, [this] { RotateDescription(); });
}

void SlotControl::Settle() {
  m_isBusying = false;
  m_scrolling = false;
}

// Pays the piece Finish resolved. Bills and coins settle when their payout calls back, other goods
// at once after joining the drop queue. A path that skipped Settle would leave spin and back
// clicks ignored.
void SlotControl::PayReward() {
  SlotModel& model = SlotModel::Instance();
  const SlotRewardCfg* row = model.Row(m_reward);
  const int goodsId = m_goodsId;
  if (!row || goodsId <= 0) return Settle();
  const int count = row->Count();
  const GoodsCfg* goods = GameData::Instance().Goods(goodsId);
  MiniGameServices::Get().Upload("coin_slot_reward", goods ? goods->Explaination() : "",
                                 std::to_string(count));
  if (goodsId == ConfVar::defaultBill) {
    PayCash("slot", count, [this](bool) { Settle(); });
  } else if (goodsId == ConfVar::defaultCoin) {
    PayCoins("slot", count, [this] { Settle(); });
  } else {
    model.AddDropReward(goodsId, count);
    MiniGameServices::Get().ShowGoods(goodsId, count, [] {});
    Settle();
  }
}

void SlotControl::Update(float dt) {
  // The timeline goes first, so a wheel started by one of its steps moves in the same frame.
  m_timeline.Update(dt);
  for (ScrollWheel& wheel : m_wheels) wheel.Update(dt);
}

void SlotControl::OnBackClick() {
  if (m_isBusying || m_scrolling) return;
  Close();
}

void SlotControl::Close() {
  if (!m_shown) return;
  m_shown = false;
  // Cancels the steps still waiting, among them the next RotateDescription.
  m_timeline.Clear();
  m_rotating = false;
  SlotModel::Instance().drops.DropOnTable();
}

void OpenSlotMachine() {
  SlotControl::Instance().OnShow();
}

}  // namespace Game
