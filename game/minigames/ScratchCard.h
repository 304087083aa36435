// Scratch cards: nine prize cells under an opaque foil. Touching a locked card spends a ticket; dragging
// erases the foil along a thick stroke with round ends; once enough of the foil (or of its flag area) is
// gone the whole foil clears and the card's prize is paid, and a new locked card is dealt.
//
// Sections: `ScratchState`, `ScratchCard` (prize and cells), `ScratchHandler` (the erasable foil, an RGBA8
// texture written on the CPU), `ScratchCardModel` (drop queue), `ScratchCardControl` (the screen's rules).
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/Image.h"
#include "game/minigames/MiniGames.h"

namespace Game {

enum class ScratchState { Untouch = 0, Scratched = 1, Opened = 2, Locked = 3 };

class ScratchCard {
 public:
  static constexpr int gridLength = 9;
  static constexpr std::array<int, 3> gridPrizes = {2, 5, 8};
  // Draws bound for the fill of the other cells; past it the cells are filled in table order.
  static constexpr int kMaxFillDraws = 200;

  ScratchCard() { SetRewardId(); }
  // Draws the prize (a lottery key of the scratch group, collection rows resolved); 0 for none.
  int SetRewardId();
  // The nine cells (lottery keys, 0 for empty): the prize at least three times, other prizes at most
  // three times each.
  static std::array<int, gridLength> LocalGridRandom(int rewardId, bool keepOrder);
  static void RandomArr(std::array<int, gridLength>& cells);

  int rewardId = 0;
};

struct TexelPoint {
  int x = 0, y = 0;
  bool operator==(const TexelPoint&) const = default;
};
// Inclusive texel bounds.
struct TexelRect {
  int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  int Width() const { return xMax - xMin; }
  int Height() const { return yMax - yMin; }
  bool Contains(TexelPoint p) const { return p.x >= xMin && p.x <= xMax && p.y >= yMin && p.y <= yMax; }
};

class ScratchHandler {
 public:
  // The foil as authored (RGBA, opaque where it covers) and its flag rectangle in texels.
  void Init(engine::Image foil, TexelRect flag);
  void Restore(ScratchState state);
  void OnDragStart(TexelPoint p);
  void OnDrag(TexelPoint p);
  void OnDragEnd(TexelPoint p);
  void OpenMask();

  // A local point on the foil rectangle (x, y from its minimum corner) to a texel.
  static TexelPoint TexelOf(float x, float y, float rectWidth, float rectHeight, int texWidth, int texHeight);

  ScratchState State() const { return m_state; }
  bool Visible() const { return m_visible; }
  const engine::Texture* Texture() const { return m_texture.get(); }
  // The working copy a screen draws; a new one for every card.
  const std::shared_ptr<engine::Texture>& SharedTexture() const { return m_texture; }
  int Width() const { return originTex.width; }
  int Height() const { return originTex.height; }
  // Uploads (texture versions) so far; one per drag step that erased something.
  std::uint64_t Uploads() const { return m_uploads; }

  int radius = 24;
  int threshold = 60;
  int bar_threshold = 40;
  float ratio = 0;
  int count = 0;
  int flagCount = 0;
  TexelRect flagRect;
  std::function<void(ScratchState)> onStateChanged;

 private:
  void SetState(ScratchState state);
  void QueueStroke(TexelPoint a, TexelPoint b);
  void QueueCap(double cx, double cy, double mx, double my);
  void DrawTriangle(double x1, double y1, double x2, double y2, double x3, double y3);
  void TryAdd(int x, int y);
  void Eraser();

  ScratchState m_state = ScratchState::Locked;
  bool m_visible = true;
  engine::Image originTex;
  std::shared_ptr<engine::Texture> m_texture;
  std::vector<std::uint8_t> localMap;
  std::vector<TexelPoint> pointList;
  TexelPoint lastPos;
  std::uint64_t m_uploads = 0;
};

class ScratchCardModel {
 public:
  static ScratchCardModel& Instance();
  void AddDropReward(int goodsId, int count) { drops.AddDropReward(goodsId, count); }
  void ClearDropReward() { drops.ClearDropReward(); }
  std::vector<int> GetDropList() const { return drops.GetDropList(); }
  DropQueue drops{{SaveKey::ScratchDropList, &PlayerPrefsMgr::ScratchDropList,
                   &PlayerPrefsMgr::SetScratchDropList, &PlayerPrefsMgr::DeleteScratchDropList},
                  "scratch"};
};

class ScratchCardControl {
 public:
  static constexpr int kRadius = 72;  // texels; the screen's stroke half-width
  // An opened card with a prize stays up this long (or until a tap), its matched symbols marked.
  static constexpr float kPrizeHoldSeconds = 2.5f;

  static ScratchCardControl& Instance();
  void Reset();
  // The foil the screen shows; until then a plain 240 × 240 foil with a centred 80 × 60 flag.
  void SetFoil(engine::Image foil, TexelRect flag);

  void OnShow();
  void OnBackClick();
  void OnTicketClick();
  void OnDragStart(TexelPoint p) { m_handler.OnDragStart(p); }
  // A touch on the card: while the prize shows, it moves on to the next card.
  void OnPrizeTap();
  void OnDrag(TexelPoint p) { m_handler.OnDrag(p); }
  void OnDragEnd(TexelPoint p) { m_handler.OnDragEnd(p); }
  void Update(float dt) { m_timeline.Update(dt); }

  bool IsShown() const { return m_shown; }
  bool CanClose() const { return canClose; }
  bool HintShown() const { return m_hintShown; }
  const ScratchCard* Card() const { return m_card ? &*m_card : nullptr; }
  // Cards dealt so far; a screen redraws its cells when this moves.
  int Deals() const { return m_deals; }
  const std::array<int, ScratchCard::gridLength>& Cells() const { return m_cells; }
  // True for the cells holding the prize while the opened card shows it.
  bool Matched(int cell) const;
  // "x{count}" of a cell's prize; empty for an empty cell.
  static std::string CellText(int lotteryKey);
  ScratchHandler& Handler() { return m_handler; }
  // Told whenever the screen's rules are shown (the screen opens itself then).
  std::function<void()> onOpened;

 private:
  ScratchCardControl();
  void SetGridIcons();
  void OnStateChanged(ScratchState state);
  void PayCard();
  // Deals the next card once the paid card `card` has both paid out and been held long enough.
  void FinishPrize(int card);
  void Close();

  bool m_shown = false;
  bool canClose = true;
  bool m_hintShown = false;
  bool m_paid = false;
  int m_deals = 0;
  int m_prizeCard = -1;  // the card whose prize shows; -1 for none
  bool m_payoutDone = false;
  bool m_holdDone = false;
  std::optional<ScratchCard> m_card;
  std::array<int, ScratchCard::gridLength> m_cells{};
  ScratchHandler m_handler;
  Timeline m_timeline;
};

// The menu's action for the scratch cards.
void OpenScratchCards();

}  // namespace Game
