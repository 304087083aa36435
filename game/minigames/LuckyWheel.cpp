/*
 * Runs a prize wheel with two rings: a weighted draw fixes the outcome first, and the rings are
 * then turned so that they come to rest on it. A spin goes from DrawSpin to StartTurning, Update
 * moves both rings frame by frame, and OnTurnFinish opens the result to doubling and collecting.
 * The slots come from the model's tables, and m_reward holds the two slot indexes that the shown
 * kind and amount are read from. Flags for turning, paying and button switching decide which
 * clicks are taken, and payments, waits and videos report back through callbacks.
 */
#include "game/minigames/LuckyWheel.h"

#include <cmath>

#include "common/gamecore/config/ConfigMgr.h"
#include "common/tablerandom/RandomMgr.h"
#include "engine/core/Log.h"
#include "game/minigames/RewardDialogs.h"
#include "game/rules/GameModel.h"

namespace Game {

using Common::TableRandom::GameRandom;
using Pellora::Data::WheelCfg;
using Pellora::Data::WheelRewardCfg;

std::string SpinRewardTab(int kind) {
  static const char* const tabs[] = {"coin", "box", "spincoin", "coinbonus", "dollar"};
  return kind >= 1 && kind <= 5 ? tabs[kind - 1] : "none";
}

// Clears the motion of the last spin, so GetAngle counts from zero again and the caller has to add
// it to the rotation the ring had at the start.
void TurnSate::Start(float maxVecIn, float aIn, float middleTime) {
  maxVec = maxVecIn;
  a = aIn;
  m_middleTime = middleTime;
  innerAngle = 0;
  innerSpeed = 0;
  duration = 0;
}

bool TurnSate::Update(float dtIn) {
  const double dt = dtIn;
  // Only cruise time is counted in duration, so reaching m_middleTime means the ring is braking.
  // The speed test below makes a ring at rest return false, so the stop is reported on one frame
  // and not repeated.
  if (duration >= m_middleTime) {
    if (innerSpeed <= 0) return false;
    const double speed = innerSpeed - a * dt;
    if (speed <= 0) {
      // The ring stops inside this frame, so the rest of the way is v² / 2a and not speed times
      // dt. At 36 degrees per second with a = 360 that is 1296 / 720 = 1.8 degrees.
      innerAngle += innerSpeed * innerSpeed / (2.0 * a);
      innerSpeed = 0;
      return true;
    }
    // The mean of the old and new speed times dt is exact under constant acceleration, so the
    // distance covered does not depend on the frame rate.
    innerAngle += (innerSpeed + speed) / 2.0 * dt;
    innerSpeed = speed;
    return false;
  }
  if (innerSpeed >= maxVec) {
    if (duration + dt < m_middleTime) {
      innerAngle += maxVec * dt;
      duration += dt;
      return false;
    }
    // Cruising ends within this frame: p is the part still at full speed and q the part already
    // braking. With maxVec 540, a 360, p 0.01 and q 0.02 the speed falls to 532.8, and the ring
    // turns 5.4 + 10.728 = 16.128 degrees.
    const double p = m_middleTime - duration;
    const double q = dt - p;
    const double speed = maxVec - q * a;
    innerAngle += p * maxVec + q * (maxVec + speed) / 2.0;
    innerSpeed = speed;
    // Set to the exact limit and not summed up, so the next call is sure to take the braking
    // branch.
    duration = m_middleTime;
    return false;
  }
  const double speed = innerSpeed + a * dt;
  if (speed < maxVec) {
    innerAngle += (innerSpeed + speed) / 2.0 * dt;
    innerSpeed = speed;
    return false;
  }
  // Cruise speed is reached after t seconds of this frame, and the remainder counts as cruise
  // time. From 531 towards 540 with a = 360, t is 0.025, so a frame of 0.04 s adds 0.015 s to
  // duration.
  const double t = (maxVec - innerSpeed) / a;
  innerAngle += (dt - t) * maxVec + t * (innerSpeed + maxVec) / 2.0;
  innerSpeed = maxVec;
  duration += dt - t;
  return false;
}

LuckyWheelModel& LuckyWheelModel::Instance() {
  static LuckyWheelModel model;
  return model;
}

LuckyWheelModel::LuckyWheelModel() {
  ReadConfig();
}

// Rows are copied into the model's own vectors, which are emptied first so that a second read
// replaces them. Pointers handed out by GetReward point into these vectors and do not survive a
// new read.
void LuckyWheelModel::ReadConfig() {
  auto& config = Common::GameCore::ConfigMgr::Instance();
  m_wheelCfg.clear();
  m_wheelRewardCfg.clear();
  for (const WheelCfg* row : config.GetAllConfig<WheelCfg>()) m_wheelCfg.push_back(*row);
  for (const WheelRewardCfg* row : config.GetAllConfig<WheelRewardCfg>()) m_wheelRewardCfg.push_back(*row);
}

const WheelRewardCfg* LuckyWheelModel::GetReward() const {
  if (m_wheelRewardCfg.empty()) return nullptr;
  double total = 0;
  for (const auto& row : m_wheelRewardCfg) total += row.Weight();
  // Closed range [0, total]; ties go to the earlier row.
  const double r = std::uniform_real_distribution<double>(
      0.0, std::nextafter(total, total + 1.0))(GameRandom::Instance().Engine());
  // Walks the running sum until it reaches r. With weights 10, 30 and 60 the sums are 10, 40 and
  // 100, so r = 10 gives the first row and r = 40.5 the third.
  long long sum = 0;
  for (const auto& row : m_wheelRewardCfg) {
    sum += row.Weight();
    if (r <= static_cast<double>(sum)) return &row;
  }
  return &m_wheelRewardCfg.back();
}

int LuckyWheelModel::GetArrIndex(const std::vector<int>& arr, int value) {
  std::vector<int> matches;
  for (std::size_t i = 0; i < arr.size(); ++i)
    if (arr[i] == value) matches.push_back(static_cast<int>(i));
  if (matches.empty()) return -1;
  if (matches.size() == 1) return matches.front();
  // Relies on Range leaving out its upper bound, since the number of matches is one past the last
  // valid index.
  return matches[static_cast<std::size_t>(GameRandom::Instance().Range(0, static_cast<int>(matches.size())))];
}

std::pair<int, int> LuckyWheelModel::GetRewardIndex(const WheelRewardCfg& reward) const {
  std::vector<int> types, counts;
  for (const auto& row : m_wheelCfg) {
    types.push_back(row.Type());
    counts.push_back(row.Count());
  }
  // The icon and the number are chosen independently and may come from different slots.
  return {GetArrIndex(types, reward.Type()), GetArrIndex(counts, reward.Count())};
}

LuckyWheelControl& LuckyWheelControl::Instance() {
  static LuckyWheelControl control;
  return control;
}

// The assignment replaces the whole object, hooks included, so they are moved aside first and put
// back after it. The object stays at the same address, so callbacks that captured this still point
// to it.
void LuckyWheelControl::Reset() {
  // The screen's hooks, which outlive a run.
  auto opened = std::move(onOpened);
  auto trigger = std::move(onTrigger);
  *this = LuckyWheelControl();
  onOpened = std::move(opened);
  onTrigger = std::move(trigger);
}

// An empty table gives 0 and avoids a division by zero; eight slots give 45 degrees.
float LuckyWheelControl::AnglePerItem() const {
  const auto n = LuckyWheelModel::Instance().WheelInfo().size();
  return n ? 360.0f / static_cast<float>(n) : 0.0f;
}

engine::Promise<> LuckyWheelControl::OpenWithPromise() {
  // Each opening gets a fresh promise, set before OnShow runs the hook, because Close resolves
  // whichever promise is stored here.
  m_openPromise = engine::Promise<>();
  OnShow();
  return m_openPromise;
}

// Indexes and rotations are left as they are, because the next spin starts from where the rings
// rest. Clearing the timeline drops a pending button switch, so its flag has to be cleared here
// too.
void LuckyWheelControl::OnShow() {
  m_shown = true;
  hasUnCollect = false;
  isCollectAniming = false;
  isBtnSwitching = false;
  m_timeline.Clear();
  // Goods still waiting (a run that ended on this screen) go to the table rather than being forgotten.
  LuckyWheelModel::Instance().drops.DropOnTable();
  UpdateScope(false);
  if (onOpened) onOpened();
  // After the screen is up, so a screen built by this very show gets it too.
  Fire(Animated::Buttons, "Reset");
}

// Draws a row and finds its two slots without touching the rings or the tickets, so a caller that
// gets nullopt can simply give up. A missing row is treated like a missing slot and logged as -1,
// -1.
std::optional<std::pair<int, int>> LuckyWheelControl::DrawSpin() {
  LuckyWheelModel& model = LuckyWheelModel::Instance();
  const WheelRewardCfg* row = model.GetReward();
  const std::pair<int, int> slots = row ? model.GetRewardIndex(*row) : std::pair<int, int>{-1, -1};
  if (slots.first < 0 || slots.second < 0) {
    engine::LogError("Wheel can not find reward, icon: " + std::to_string(slots.first) +
                     ", num: " + std::to_string(slots.second));
    return std::nullopt;
  }
  engine::LogInfo("wheel reward row " + std::to_string(row->Key()));
  MiniGameServices::Get().Upload("coin_wheel_reward",
                                 SpinRewardTab(row->Type()) + std::to_string(row->Count()), "");
  return slots;
}

void LuckyWheelControl::StartTurning(int masterTo, int slaveTo) {
  m_reward = {masterTo, slaveTo};
  UpdateScope(false);
  Fire(Animated::Lights, "route");
  const float per = AnglePerItem();
  // Degrees to turn clockwise from one slot to another, from 0 up to but not including 360. With
  // 45 degrees per slot, 0 to 2 gives 270 and 2 to 0 gives 90.
  const auto clockwise = [per](int to, int from) {
    const float d = per * static_cast<float>(to) - per * static_cast<float>(from);
    return d > 0 ? 360 - d : -d;
  };
  // Both ways get three extra turns (1080 degrees). Speeding up and braking together cover as much
  // as 1.5 s of cruising, so T is the cruise time plus one ramp. For slot 0 to 2 of eight, A =
  // 1350, T = 2.5 and the cruise lasts 1 s.
  const float A = clockwise(masterTo, masterIndex) + 1080;
  const float T = A / kMasterVec;
  const float B = (360 - clockwise(slaveTo, slaveIndex)) + 1080;
  engine::LogInfo("total: " + std::to_string(kMasterStartTime + T));
  masterTurn.Start(kMasterVec, kMasterVec / kMasterStartTime, T - kMasterStartTime);
  // The outer ring gets the same ramp and cruise times, with its speed scaled to its own distance,
  // so both stop together. In the example B = 1170 and the speed is 468 degrees per second, as 468
  // × 2.5 = 1170.
  slaveTurn.Start(B / T, (B / T) / kMasterStartTime, T - kMasterStartTime);
  masterAngle = m_masterRotation;
  slaveAngle = m_slaveRotation;
  masterIndex = masterTo;
  slaveIndex = slaveTo;
  isTurning = true;
  ++MiniGameLedger::Instance().Of("wheel").plays;
  MiniGameServices::Get().PlaySound(29);
}

void LuckyWheelControl::Update(float dt) {
  // Runs before the turning check, because the button switch is timed while the rings stand still.
  m_timeline.Update(dt);
  if (!isTurning) return;
  const bool stopped = masterTurn.Update(dt);
  m_masterRotation = masterAngle - masterTurn.GetAngle();
  slaveTurn.Update(dt);
  m_slaveRotation = slaveAngle + slaveTurn.GetAngle();
  if (!stopped) return;
  isTurning = false;
  // Snapping to the slot angle removes rounding errors and the full turns, so neither builds up
  // from spin to spin.
  m_masterRotation = AnglePerItem() * static_cast<float>(masterIndex);
  m_slaveRotation = AnglePerItem() * static_cast<float>(slaveIndex);
  OnTurnFinish();
}

void LuckyWheelControl::OnTurnFinish() {
  hasUnCollect = true;
  UpdateScope(true);
  Fire(Animated::Lights, "win");
  Fire(Animated::Buttons, "ToCollect");
  // Doubling starts over with each result, before a click can reach it.
  rewardMultiply = 1;
  multiplyTimes = 0;
  MiniGameServices::Get().PlaySound(30);
}

int LuckyWheelControl::ShownKind() const {
  const auto& slots = LuckyWheelModel::Instance().WheelInfo();
  const auto i = static_cast<std::size_t>(m_reward.first);
  return m_reward.first >= 0 && i < slots.size() ? slots[i].Type() : 0;
}

int LuckyWheelControl::ShownAmount() const {
  const auto& slots = LuckyWheelModel::Instance().WheelInfo();
  const auto i = static_cast<std::size_t>(m_reward.second);
  // The index is checked for being negative before the size test, as the cast would turn -1 into a
  // huge number. A count of 50 doubled twice shows 200.
  return m_reward.second >= 0 && i < slots.size() ? slots[i].Count() * rewardMultiply : 0;
}

void LuckyWheelControl::OnSpinClick() {
  if (isCollectAniming || isBtnSwitching || isTurning) return;
  GameModel& model = GameModel::Instance();
  if (model.LuckyWheelNum() > 0) {
    // The ticket is taken only for a spin that runs.
    const auto slots = DrawSpin();
    if (!slots) return;
    model.SetLuckyWheelNum(model.LuckyWheelNum() - 1);
    StartTurning(slots->first, slots->second);
    MiniGameServices::Get().Upload("coin_wheel_click", "spin", "");
    return;
  }
  // Without tickets the spin is paid for by a video. Passing true keeps OnVideoPlayClick from
  // reporting a click of its own next to the one below.
  OnVideoPlayClick(true);
  MiniGameServices::Get().Upload("coin_wheel_click", "videospin", "");
}

void LuckyWheelControl::OnVideoPlayClick(bool notEnough) {
  if (isCollectAniming || isBtnSwitching || isTurning) return;
  auto play = [this, notEnough] {
    MiniGameServices::Get().WatchVideo(notEnough ? "videospin" : "videoplay", [this](bool ok) {
      // The answer can come after the screen was closed or another spin began, so the state is
      // checked again before drawing.
      if (!ok || isTurning || !m_shown) return;
      if (const auto slots = DrawSpin()) StartTurning(slots->first, slots->second);
    });
  };
  // A result still waiting is paid out first, since StartTurning overwrites m_reward.
  if (hasUnCollect) {
    CollectReward([this, play] {
      FinishCollect();
      play();
    });
  } else {
    play();
  }
  if (!notEnough) MiniGameServices::Get().Upload("coin_wheel_click", "videoplay", "");
}

void LuckyWheelControl::CollectReward(std::function<void()> done) {
  const auto& slots = LuckyWheelModel::Instance().WheelInfo();
  if (m_reward.first < 0 || m_reward.second < 0) return done();
  const WheelCfg& inner = slots[static_cast<std::size_t>(m_reward.first)];
  const int baseCount = slots[static_cast<std::size_t>(m_reward.second)].Count();
  const int amount = ShownAmount();
  const int kind = inner.Type();
  MiniGameServices& services = MiniGameServices::Get();
  if (kind == static_cast<int>(SpinReward::Cash) || kind == static_cast<int>(SpinReward::Coin)) {
    // Set before the payment starts, so a callback that runs at once is not undone by this line.
    // Until settled runs, the flag blocks further clicks and hasUnCollect stays true.
    isCollectAniming = true;
    auto settled = [this, done] {
      isCollectAniming = false;
      hasUnCollect = false;
      done();
    };
    // The result passed by PayCash is ignored: the prize counts as collected and done runs either
    // way.
    if (kind == static_cast<int>(SpinReward::Cash))
      PayCash("wheel", amount, [settled](bool) { settled(); });
    else
      PayCoins("wheel", amount, settled);
    services.Upload("coin_wheel_token", "token" + std::to_string(baseCount), "collect");
    services.PlaySound(31);
    return;
  }
  // Goods are queued for the table and shown, but done does not wait for the display, which gets
  // an empty callback.
  LuckyWheelModel::Instance().AddDropReward(inner.GoodsId(), amount);
  services.ShowGoods(inner.GoodsId(), amount, [] {});
  hasUnCollect = false;
  services.PlaySound(31);
  done();
}

void LuckyWheelControl::FinishCollect() {
  isBtnSwitching = true;
  Fire(Animated::Buttons, "ToSpin");
  m_timeline.After(kSwitchTime, [this] { isBtnSwitching = false; });
}

void LuckyWheelControl::OnCollectClick() {
  if (isCollectAniming || isBtnSwitching) return;
  if (hasUnCollect)
    CollectReward([this] { FinishCollect(); });
  else
    FinishCollect();
  MiniGameServices::Get().Upload("coin_wheel_click", "collect", "");
}

bool LuckyWheelControl::CheckDoubleReward() {
  const bool coin = ShownKind() == static_cast<int>(SpinReward::Coin);
  // The test is against earlier attempts, so coins pass at 0, 1 and 2 and can reach eight times
  // the count, while other kinds pass once. The attempt is counted before the video, whatever its
  // outcome.
  if (multiplyTimes > (coin ? 2 : 0)) {
    MiniGameServices::Get().ShowToast(coin ? "toast_double_coin" : "toast_double_limit");
    return false;
  }
  ++multiplyTimes;
  if (coin) {
    const auto& slots = LuckyWheelModel::Instance().WheelInfo();
    MiniGameServices::Get().Upload(
        "coin_wheel_token",
        "token" + std::to_string(slots[static_cast<std::size_t>(m_reward.second)].Count()),
        "double" + std::to_string(multiplyTimes));
  }
  return true;
}

void LuckyWheelControl::OnDoubleClick() {
  if (isCollectAniming || isBtnSwitching) return;
  // Only a shown result can be doubled.
  if (hasUnCollect && CheckDoubleReward()) {
    MiniGameServices::Get().WatchVideo("doublecollect", [this](bool ok) {
      // The result may have been collected while the video ran, and the multiplier must then stay
      // as it is.
      if (ok && hasUnCollect) rewardMultiply *= 2;
    });
  }
  MiniGameServices::Get().Upload("coin_wheel_click", "double", "");
}

// The prize is collected before closing. For coins and cash, Close waits until the payment has
// settled.
void LuckyWheelControl::OnBackClick() {
  if (isCollectAniming || isTurning) return;
  if (hasUnCollect)
    CollectReward([this] { Close(); });
  else
    Close();
}

void LuckyWheelControl::Close() {
  // The check lets a repeated close pass without resolving the promise twice. m_shown drops first,
  // so code run by the promise already sees a closed screen.
  if (!m_shown) return;
  m_shown = false;
  m_timeline.Clear();
  isBtnSwitching = false;
  m_openPromise.Resolve();
}

void OpenLuckyWheel() {
  // Goods collected on the way out are already queued here, because CollectReward adds them before
  // it calls Close.
  LuckyWheelControl::Instance().OpenWithPromise().Then([] {
    RewardDialog::Instance().CloseIfOpen();
    LuckyWheelModel::Instance().drops.DropOnTable();
  });
}

}  // namespace Game
