// The slot machine: three reels that stop on an outcome drawn by weight (the same symbol on all three for
// a win, three symbols not all the same for a loss), the prize paid 1 s after the last reel stops.
//
// Sections: `SlotModel` (reel index, outcome draw, collection pieces, drop queue), `ScrollWheel` (one
// reel's scroll), `SlotControl` (the screen's rules: spin sequence, payout, back).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "game/data/GameCfg.h"
#include "game/minigames/MiniGames.h"

namespace Game {

class SlotModel {
 public:
  static constexpr int KEY_NONEREWARD = 1;

  static SlotModel& Instance();
  // Re-reads the slot table from the configuration manager and forgets the index and the pieces.
  void Reload();

  const Pellora::Data::SlotRewardCfg* Row(int key);
  // Keys of reel `group`'s symbols sorted by position; empty for a reel without rows.
  const std::vector<int>& GetRewardKeysByGroup(int group);
  // Position of symbol kind `type` on reel `group`, 0 when the reel does not carry it.
  int GetIndexByTypeKey(int type, int group);
  // Symbol kind shown at a 1-based stop position of a reel (positions wrap); -1 for an empty reel.
  int TypeAtIndex(int group, int index);
  const std::vector<int>& SlotWeightGroup();

  // Draws an outcome key (counted in the save).
  int RandomRewardNormal();
  // The outcome for a uniform number u in [0, 1].
  int PickOutcome(double u);
  // The three stop positions for an outcome: one kind on all reels for a win, never three equal
  // symbols for a loss.
  std::array<int, 3> SetIds(int outcomeKey);

  // Four distinct collection pieces (lottery keys of the collection group) for this visit.
  void RandomCollectReward();
  const std::vector<int>& CollectGroup() const { return collectGroup; }
  // The goods id a collection symbol stands for: piece `idx`, or with -1 the reel's rotating choice.
  int GoodsIdBySloCollect(int group, int idx);
  // A row's goods id with collection symbols resolved; 0 or less is no prize.
  int ResolveGoodsId(const Pellora::Data::SlotRewardCfg& row);

  void AddDropReward(int goodsId, int count) { drops.AddDropReward(goodsId, count); }
  void ClearDropReward() { drops.ClearDropReward(); }
  std::vector<int> GetDropList() const { return drops.GetDropList(); }
  DropQueue drops{{SaveKey::SlotDropList, &PlayerPrefsMgr::SlotDropList, &PlayerPrefsMgr::SetSlotDropList,
                   &PlayerPrefsMgr::DeleteSlotDropList},
                  "slot"};

 private:
  SlotModel();
  void ReadSlotConfig();

  bool m_read = false;
  std::vector<Pellora::Data::SlotRewardCfg> m_rows;
  std::map<int, std::size_t> m_rowByKey;
  std::map<int, std::vector<int>> SlotCfgGroup;
  std::map<int, std::map<int, int>> type2key;
  std::vector<int> slotWeightGroup;
  std::vector<int> collectGroup;
  bool m_collectDrawn = false;
  std::array<int, 4> indexNum{};
};

// One reel: a loop of symbol cells scrolled vertically, slowing down towards its stop.
class ScrollWheel {
 public:
  // cellStep: cell height plus spacing, in layout units.
  void Init(int group, int symbolCount, float cellStep);
  // At rest on symbol kind 2 of the reel.
  void Reset();
  // Starts a spin that stops at 1-based position `index` (absolute, loops included).
  void BeginScroll(int index, std::function<void()> callback);
  void Update(float dt);

  // Vertical anchored position of the content.
  float ContentY() const { return m_contentY; }
  // The 0-based cell at the top, from the content position.
  int ShownCell() const;
  bool isInit = false;
  bool isBusying = false;
  float pos = 0, end = 0, changeSpeed = 2000, limit = 0, step = 0;
  int group = 0, count = 0;

 private:
  float m_contentY = 0;
  std::function<void()> callback;
};

class SlotControl {
 public:
  static constexpr float kCellStep = 160;  // layout units per symbol

  static SlotControl& Instance();
  void Reset();

  void OnShow();
  void OnSpinClick();
  void OnBackClick();
  void Update(float dt);

  bool IsShown() const { return m_shown; }
  bool IsBusying() const { return m_isBusying; }
  bool Scrolling() const { return m_scrolling; }
  int Reward() const { return m_reward; }
  const std::string& PrizeText() const { return m_prizeText; }
  const std::array<ScrollWheel, 3>& Reels() const { return m_wheels; }
  // Stop positions of the current spin.
  const std::array<int, 3>& Stops() const { return m_stops; }
  // Told whenever the screen's rules are shown (the screen opens itself then).
  std::function<void()> onOpened;
  // The machine's animation clip to cross-fade to: "SlotView_animation2" when a spin starts.
  std::function<void(const char* clip)> onMachine;
  // The reels stopped on a win: the three matched symbols are shown as such until the next spin.
  bool WinShown() const { return m_winShown; }

 private:
  SlotControl() = default;
  void Go();
  void Finish();
  void PayReward();
  void Settle();
  void Close();
  // Every 0.25 s while the reels run, the prize text names some symbol of the middle reel.
  void RotateDescription();
  // "{count} {name}" (the name alone for a single item); empty for no goods.
  static std::string RewardName(int goodsId, int count);

  bool m_shown = false;
  int m_reward = 0;
  int m_goodsId = 0;  // the outcome's goods, collection symbols resolved
  bool m_isBusying = false;
  bool m_scrolling = false;
  std::array<int, 3> m_stops{};
  std::array<ScrollWheel, 3> m_wheels;
  std::string m_prizeText;
  bool m_rotating = false;
  bool m_winShown = false;
  std::minstd_rand m_cosmetic;  // the rotating text's picks, apart from the game's seeded draws
  Timeline m_timeline;
};

// The menu's action for the slot machine.
void OpenSlotMachine();

}  // namespace Game
