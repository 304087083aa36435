/*
 * Deals scratch cards, rubs off their foil and pays the prize. SetGridIcons draws a prize, lays
 * out the cells and leaves the foil Locked; the first touch reports Locked to OnStateChanged,
 * which takes a ticket and restores the foil as Untouch. Drags then become strokes, strokes become
 * triangles, and triangles queue texels for Eraser. Once enough foil is gone, OpenMask reports
 * Opened and PayCard pays. FinishPrize deals the next card when both the payout and the display
 * time are over, using the deal number to turn away callbacks from older cards.
 */
#include "game/minigames/ScratchCard.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "common/tablerandom/RandomMgr.h"
#include "engine/core/Log.h"
#include "game/rules/GameData.h"
#include "game/rules/GameModel.h"
#include "game/rules/GoodsManager.h"
#include "game/store/PlayerPrefsMgr.h"

namespace Game {

using Common::TableRandom::GameRandom;

namespace {
// A scratch-group draw with collection rows resolved to a piece: the lottery key, 0 for nothing.
int DrawScratchKey() {
  const std::optional<int> key = GameModel::Instance().DrawLottery(ConfVar::scratchGroup);
  if (!key) return 0;
  const std::optional<LotteryRow> row = GameData::Instance().LotteryByKey(*key);
  return row ? GoodsManager::Instance().GetIdWithVirtual(*row).key : 0;
}
}  // namespace

// A result of 0 means nothing was drawn, and PayCard pays nothing for such a card.
int ScratchCard::SetRewardId() {
  rewardId = DrawScratchKey();
  return rewardId;
}

std::array<int, ScratchCard::gridLength> ScratchCard::LocalGridRandom(int reward, bool keepOrder) {
  std::array<int, gridLength> cells{};
  // Only rows drawable at the player's level count: the others can never fill a cell.
  std::vector<int> drawable;
  const GameModel& model = GameModel::Instance();
  for (const LotteryRow& row : model.GetListByGroup(ConfVar::scratchGroup))
    if (model.LotteryWeight(row) > 0) drawable.push_back(row.key);
  const int n = static_cast<int>(drawable.size());
  // Other keys may fill at most three cells each, so a short table needs more prize cells: 3
  // drawable rows add 8 - 6 = 2, one row adds 6, and four or more add none.
  const int extra = n < 4 ? 8 - 2 * n : 0;
  const auto firstEmpty = [&cells]() -> int {
    for (int i = 0; i < gridLength; ++i)
      if (cells[static_cast<std::size_t>(i)] == 0) return i;
    return -1;
  };
  for (int i : gridPrizes) cells[static_cast<std::size_t>(i)] = reward;
  for (int i = 0; i < extra; ++i) {
    const int at = firstEmpty();
    // With a nonzero reward, a full grid at this point holds the prize alone, so falling back to
    // cell 0 changes nothing.
    cells[static_cast<std::size_t>(at < 0 ? 0 : at)] = reward;
  }
  std::map<int, int> placed;
  const auto place = [&](int key) {
    // The prize is refused here so that chance draws cannot add to its cells, and a fourth copy of
    // another key is refused so that it cannot crowd the card.
    if (key == 0 || key == reward || placed[key] >= 3) return false;
    const int at = firstEmpty();
    if (at < 0) return false;
    cells[static_cast<std::size_t>(at)] = key;
    ++placed[key];
    return true;
  };
  // A refused draw uses up a turn too; the cap keeps a table with few usable rows from looping
  // here without end.
  for (int draws = 0; draws < kMaxFillDraws && firstEmpty() >= 0; ++draws) place(DrawScratchKey());
  if (firstEmpty() >= 0) {
    engine::LogWarning("[ScratchCard] the draws did not fill the card; filling in table order");
    for (int key : drawable)
      while (firstEmpty() >= 0 && place(key)) {
      }
    // Nothing else left: the remaining cells show the prize itself.
    for (int at = firstEmpty(); at >= 0; at = firstEmpty()) cells[static_cast<std::size_t>(at)] = reward;
  }
  // The prize cells start at the fixed gridPrizes positions, so without the shuffle the winning
  // cells would be the same on each card.
  if (!keepOrder) RandomArr(cells);
  return cells;
}

// A forward shuffle: each cell swaps with one drawn from its own position onward, so cells already
// passed keep their value. The index needs Range to stay below gridLength.
void ScratchCard::RandomArr(std::array<int, gridLength>& cells) {
  for (int i = 0; i < gridLength; ++i)
    std::swap(cells[static_cast<std::size_t>(i)],
              cells[static_cast<std::size_t>(GameRandom::Instance().Range(i, gridLength))]);
}

void ScratchHandler::Init(engine::Image foil, TexelRect flag) {
  originTex = std::move(foil);
  flagRect = flag;
  const auto texels = static_cast<std::size_t>(std::max(0, originTex.width * originTex.height));
  localMap.assign(texels, 0);
  pointList.clear();
  // TryAdd queues a texel at most once until the next Restore, so this capacity is enough and
  // strokes need no reallocation.
  pointList.reserve(texels);
  m_texture.reset();
}

// Opened just hides the foil. Other states start again from a fresh copy of originTex with marks
// and counters at zero. The state is written without calling onStateChanged: a notice of Locked
// would be taken as a touch and cost a ticket.
void ScratchHandler::Restore(ScratchState state) {
  if (state == ScratchState::Opened) {
    m_visible = false;
    return;
  }
  m_visible = true;
  m_texture = std::make_shared<engine::Texture>(originTex);
  ++m_uploads;
  count = 0;
  ratio = 0;
  flagCount = 0;
  m_state = state;
  std::fill(localMap.begin(), localMap.end(), std::uint8_t{0});
}

void ScratchHandler::SetState(ScratchState state) {
  m_state = state;
  if (onStateChanged) onStateChanged(state);
}

TexelPoint ScratchHandler::TexelOf(float x, float y, float rectWidth, float rectHeight, int texWidth,
                                   int texHeight) {
  // The negated comparisons also catch NaN sizes. The point (-1, -1) lies off the texture, and
  // TryAdd drops such texels. For valid input the scale is linear: x = 50 on a 200 wide rect with
  // 240 texels gives 60.
  if (!(rectWidth > 0) || !(rectHeight > 0) || !std::isfinite(x) || !std::isfinite(y)) return {-1, -1};
  return {static_cast<int>(std::trunc(x * static_cast<float>(texWidth) / rectWidth)),
          static_cast<int>(std::trunc(y * static_cast<float>(texHeight) / rectHeight))};
}

void ScratchHandler::OnDragStart(TexelPoint p) {
  lastPos = p;
  // The state itself does not change here. If a ticket is there, the listener restores the foil as
  // Untouch within this call, so the same drag can go on to scratch; if not, it stays Locked and
  // OnDrag ignores the movement.
  if (m_state == ScratchState::Locked && onStateChanged) onStateChanged(ScratchState::Locked);
}

// Erases the stretch from the last position to this one, so fast drags leave no gaps between
// events. The list is emptied first, leaving Eraser just the texels new to this stroke.
void ScratchHandler::OnDrag(TexelPoint p) {
  if (m_state == ScratchState::Opened || m_state == ScratchState::Locked) return;
  pointList.clear();
  QueueStroke(lastPos, p);
  Eraser();
  lastPos = p;
}

void ScratchHandler::OnDragEnd(TexelPoint p) {
  pointList.clear();
  lastPos = p;
}

void ScratchHandler::TryAdd(int x, int y) {
  if (x < 0 || y < 0 || x >= originTex.width || y >= originTex.height) return;
  std::uint8_t& mark = localMap[static_cast<std::size_t>(y * originTex.width + x)];
  // Triangles and strokes overlap; the mark keeps a texel from being queued again by a later one.
  if (mark) return;
  mark = 1;
  pointList.push_back({x, y});
}

void ScratchHandler::DrawTriangle(double x1, double y1, double x2, double y2, double x3, double y3) {
  // Every integer point with ceil(lowest y) <= y < ceil(highest y) and ceil(left x) <= x < ceil(right x).
  const double xs[3] = {x1, x2, x3}, ys[3] = {y1, y2, y3};
  const double yLow = std::min({y1, y2, y3}), yHigh = std::max({y1, y2, y3});
  // Rounding up at both ends and leaving out the last row turns y from 1.2 to 3.5 into rows 2 and
  // 3.
  const int rowEnd = static_cast<int>(std::ceil(yHigh));
  for (int y = static_cast<int>(std::ceil(yLow)); y < rowEnd; ++y) {
    double left = INFINITY, right = -INFINITY;
    for (int e = 0; e < 3; ++e) {
      const double ax = xs[e], ay = ys[e], bx = xs[(e + 1) % 3], by = ys[(e + 1) % 3];
      // A horizontal edge would divide by zero below, so its two ends are taken directly when it
      // lies on this row.
      if (ay == by) {
        if (ay == y) {
          left = std::min({left, ax, bx});
          right = std::max({right, ax, bx});
        }
        continue;
      }
      if ((y < std::min(ay, by)) || (y > std::max(ay, by))) continue;
      // Where the edge crosses the row: from (0, 0) to (10, 5), row 2 gives 0 + 10 * 2 / 5 = 4.
      const double x = ax + (bx - ax) * (y - ay) / (by - ay);
      left = std::min(left, x);
      right = std::max(right, x);
    }
    // When no edge touched the row, left is still infinite and right minus infinite, and the row
    // is skipped.
    if (!(left <= right)) continue;
    const int xEnd = static_cast<int>(std::ceil(right));
    for (int x = static_cast<int>(std::ceil(left)); x < xEnd; ++x) TryAdd(x, y);
  }
}

// Fills a half circle as a fan of triangles, from the point at -m round to the point at +m, by
// growing angle. The 18 steps of 9 degrees reach 162; the last triangle covers the remaining 18
// and ends exactly on the stroke's edge. (mx, my) must have length 1.
void ScratchHandler::QueueCap(double cx, double cy, double mx, double my) {
  const double r = radius;
  const double theta = std::atan2(-my, -mx);
  double qx = cx - r * mx, qy = cy - r * my;
  for (int i = 1; i <= 18; ++i) {
    const double angle = theta + i * std::numbers::pi / 20.0;
    const double vx = cx + r * std::cos(angle), vy = cy + r * std::sin(angle);
    DrawTriangle(cx, cy, qx, qy, vx, vy);
    qx = vx;
    qy = vy;
  }
  DrawTriangle(cx, cy, qx, qy, cx + r * mx, cy + r * my);
}

void ScratchHandler::QueueStroke(TexelPoint a, TexelPoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double d = std::sqrt(dx * dx + dy * dy);
  // Without movement there is no direction to divide by, so a plain tap erases nothing.
  if (d == 0) return;
  // The unit normal of the stroke. From (10, 20) to (40, 20), d is 30 and the normal (0, -1), so
  // the band's corners at a are (10, 20 - r) and (10, 20 + r).
  const double nx = dy / d, ny = (a.x - b.x) / d, r = radius;
  const double a1x = a.x + r * nx, a1y = a.y + r * ny, a2x = a.x - r * nx, a2y = a.y - r * ny;
  const double b1x = b.x + r * nx, b1y = b.y + r * ny, b2x = b.x - r * nx, b2y = b.y - r * ny;
  DrawTriangle(b1x, b1y, a2x, a2y, a1x, a1y);
  DrawTriangle(b1x, b1y, b2x, b2y, a2x, a2y);
  // The sign of the normal picks the side the half circle bulges to: in that rightward stroke the
  // cap at a points left, and the negated normal turns the one at b to the right.
  QueueCap(a.x, a.y, nx, ny);
  QueueCap(b.x, b.y, -nx, -ny);
}

void ScratchHandler::Eraser() {
  if (!m_texture) return;
  engine::Image& image = m_texture->MutableImage();
  const long long texels = static_cast<long long>(image.width) * image.height;
  const long long flagArea = static_cast<long long>(flagRect.Width()) * flagRect.Height();
  bool changed = false;
  for (const TexelPoint& p : pointList) {
    if (p.x < 0 || p.y < 0 || p.x >= image.width || p.y >= image.height) continue;
    std::uint8_t* texel = &image.pixels[static_cast<std::size_t>((p.y * image.width + p.x) * 4)];
    // Texels already transparent in the foil image do not count towards opening.
    if (texel[3] == 0) continue;
    if (m_state == ScratchState::Untouch) SetState(ScratchState::Scratched);
    texel[0] = texel[1] = texel[2] = 1;
    texel[3] = 0;
    changed = true;
    ++count;
    ratio = static_cast<float>(count) / static_cast<float>(texels);
    // Strictly more than threshold percent, compared in integers to avoid rounding. With a
    // threshold of 50, a 240 by 240 foil of 57600 texels would open at texel 28801.
    if (static_cast<long long>(count) * 100 > static_cast<long long>(threshold) * texels) {
      OpenMask();
      // OpenMask has cleared the rest, so the queue is done. Leaving by break still reaches the
      // upload count below, which OpenMask does not raise.
      break;
    }
    if (flagRect.Contains(p)) {
      ++flagCount;
      if (flagArea > 0 &&
          static_cast<long long>(flagCount) * 100 > static_cast<long long>(bar_threshold) * flagArea) {
        OpenMask();
        break;
      }
    }
  }
  if (changed) {
    m_texture->Touch();
    ++m_uploads;
  }
}

void ScratchHandler::OpenMask() {
  // Locked is refused so a card without a spent ticket cannot open, and Opened so that the
  // listener, which pays the prize, hears of it once per card.
  if (m_state == ScratchState::Opened || m_state == ScratchState::Locked || !m_texture) return;
  engine::Image& image = m_texture->MutableImage();
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4)
    if (image.pixels[i + 3] != 0) {
      image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = 1;
      image.pixels[i + 3] = 0;
    }
  m_texture->Touch();
  // Reported last, when the foil is already clear for whoever listens.
  SetState(ScratchState::Opened);
}

ScratchCardModel& ScratchCardModel::Instance() {
  static ScratchCardModel model;
  return model;
}

namespace {
// The silver foil over a card: brushed metal lit from the top left, a soft diagonal sheen, and rows of
// little four-point sparkles so it reads as a foil to scratch rather than a grey box.
engine::Image SilverFoil(int width, int height) {
  engine::Image image;
  image.width = width;
  image.height = height;
  image.channels = 4;
  image.pixels.resize(static_cast<std::size_t>(width * height * 4));
  constexpr int kTile = 40;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float u = float(x) / float(std::max(1, width - 1)), v = float(y) / float(std::max(1, height - 1));
      // Before grain, sheen and sparkles, the top left corner gets 205 + 12 = 217 and the bottom
      // right 205 - 55 = 150.
      float light = 205.0f - 55.0f * v + 12.0f * (1.0f - u);
      // Brushed grain: a faint line pattern across the foil.
      light += 5.0f * std::sin(float(y) * 1.7f + std::sin(float(x) * 0.05f) * 2.0f);
      // The sheen, a band across the diagonal.
      const float d = (u + v) - 0.8f;
      // Strongest, at 38, where u + v is 0.8; at a distance of 0.2 about 7.7 is left.
      light += 38.0f * std::exp(-d * d * 40.0f);
      // A sparkle in each tile, every other row shifted by half a tile.
      const int row = y / kTile;
      // Offsets from the tile's centre, -20 to 19. In row 0 the centres fall at x = 20, 60 and so
      // on, in row 1 at 0, 40 and so on.
      const int cx = ((x + (row % 2) * kTile / 2) % kTile) - kTile / 2, cy = (y % kTile) - kTile / 2;
      const float ax = std::fabs(float(cx)), ay = std::fabs(float(cy));
      // The first factor ends the light where ax * ay reaches 6, the second where ax + ay reaches
      // 11. So the arms run 10 texels along the axes, while on the diagonal (3, 3) is already
      // dark.
      const float arm = std::max(0.0f, 1.0f - (ax * ay) / 6.0f) * std::max(0.0f, 1.0f - (ax + ay) / 11.0f);
      light += 60.0f * arm;
      const auto channel = [&](float tint) {
        return static_cast<std::uint8_t>(std::clamp(light + tint, 0.0f, 255.0f));
      };
      std::uint8_t* px = &image.pixels[static_cast<std::size_t>((y * width + x) * 4)];
      px[0] = channel(-6);
      px[1] = channel(-3);
      px[2] = channel(6);
      px[3] = 255;
    }
  return image;
}
}  // namespace

ScratchCardControl& ScratchCardControl::Instance() {
  static ScratchCardControl control;
  return control;
}

ScratchCardControl::ScratchCardControl() {
  SetFoil(SilverFoil(240, 240), {80, 90, 160, 150});
}

void ScratchCardControl::Reset() {
  m_shown = false;
  canClose = true;
  m_hintShown = false;
  m_paid = false;
  m_prizeCard = -1;
  // m_deals runs on, so a payout still on its way carries an old card number that FinishPrize
  // refuses.
  m_card.reset();
  m_cells = {};
  m_timeline.Clear();
  SetFoil(SilverFoil(240, 240), {80, 90, 160, 150});
}

void ScratchCardControl::SetFoil(engine::Image foil, TexelRect flag) {
  m_handler.Init(std::move(foil), flag);
  m_handler.radius = kRadius;
  m_handler.onStateChanged = [this](ScratchState state) { OnStateChanged(state); };
  // Init dropped the texture; until this builds a new one, Eraser and OpenMask do nothing.
  m_handler.Restore(ScratchState::Locked);
}

std::string ScratchCardControl::CellText(int lotteryKey) {
  const std::optional<LotteryRow> row =
      lotteryKey ? GameData::Instance().LotteryByKey(lotteryKey) : std::nullopt;
  // An empty cell, an unknown key and row 4 show no count.
  if (!row || row->key == 4) return "";
  return "x" + std::to_string(GameModel::Instance().LotteryGoodsNum(*row));
}

void ScratchCardControl::SetGridIcons() {
  m_card.emplace();
  // The new number, together with m_prizeCard at -1 below, cuts the last card's pending callbacks
  // off from this one.
  ++m_deals;
  m_cells = ScratchCard::LocalGridRandom(m_card->rewardId, false);
  m_paid = false;
  m_prizeCard = -1;
  m_handler.Restore(ScratchState::Locked);
}

void ScratchCardControl::OnShow() {
  m_shown = true;
  canClose = true;
  m_hintShown = PlayerPrefsMgr::Instance().FirstEnterScratchView();
  // A card whose ticket was spent and that is not yet open stays for the next visit.
  const ScratchState state = m_handler.State();
  if (!m_card || state == ScratchState::Locked || state == ScratchState::Opened) SetGridIcons();
  ScratchCardModel::Instance().drops.DropOnTable();
  if (onOpened) onOpened();
}

void ScratchCardControl::OnStateChanged(ScratchState state) {
  // The first report of whatever state ends the hint for good, even a touch refused for lack of
  // tickets.
  if (m_hintShown || PlayerPrefsMgr::Instance().FirstEnterScratchView()) {
    PlayerPrefsMgr::Instance().SetFirstEnterScratchView(false);
    m_hintShown = false;
  }
  MiniGameServices& services = MiniGameServices::Get();
  if (state == ScratchState::Locked) {
    GameModel& model = GameModel::Instance();
    if (model.ScratchCardNum() <= 0) {
      services.ShowToast("more_card_scratch");
      services.Upload("coin_scratch_play", "lackofticket", "");
      return;
    }
    model.SetScratchCardNum(model.ScratchCardNum() - 1);
    // The card lives in memory only; until it opens, a quit owes the player this ticket.
    PlayerPrefsMgr::Instance().SetScratchUnlockedCard(true);
    ++MiniGameLedger::Instance().Of("scratch").plays;
    m_handler.Restore(ScratchState::Untouch);
    services.Upload("coin_scratch_play", "start", "");
    return;
  }
  if (state == ScratchState::Opened) {
    // Removed before paying: from here on the prize settles the ticket, and a leftover mark would
    // still count it as owed.
    PlayerPrefsMgr::Instance().DeleteScratchUnlockedCard();
    PayCard();
  }
}

void ScratchCardControl::PayCard() {
  // m_paid holds until SetGridIcons deals again, so one card cannot pay twice.
  if (m_paid || !m_card || m_card->rewardId == 0) return;
  m_paid = true;
  const std::optional<LotteryRow> row = GameData::Instance().LotteryByKey(m_card->rewardId);
  if (!row) return;
  const int goodsId = row->goodsId;
  const int amount = GameModel::Instance().LotteryGoodsNum(*row);
  const GoodsCfg* goods = GameData::Instance().Goods(goodsId);
  MiniGameServices& services = MiniGameServices::Get();
  services.Upload("coin_scratch_play", "finish", "");
  services.Upload("coin_scratch_reward", (goods ? goods->Explaination() : "") + "_" + std::to_string(amount),
                  "");
  canClose = false;
  const int card = m_deals;
  m_prizeCard = card;
  // Cleared before a payout starts: one that answers at once sets m_payoutDone, and clearing it
  // later would lose that and block the next card.
  m_payoutDone = m_holdDone = false;
  m_timeline.After(kPrizeHoldSeconds, [this, card] {
    m_holdDone = true;
    FinishPrize(card);
  });
  auto next = [this, card] {
    canClose = true;
    m_payoutDone = true;
    FinishPrize(card);
  };
  if (goodsId == ConfVar::defaultBill) {
    // The result is ignored, so the back button and the next card are released whatever PayCash
    // reports.
    PayCash("scratch", amount, [next](bool) { next(); });
  } else if (goodsId == ConfVar::defaultCoin) {
    PayCoins("scratch", amount, next);
  } else {
    // The goods are handed over at once; the dialog follows a second later and holds back closing
    // and the next card until it calls next.
    ScratchCardModel::Instance().AddDropReward(goodsId, amount);
    m_timeline.After(1.0f,
                     [goodsId, amount, next] { MiniGameServices::Get().ShowGoods(goodsId, amount, next); });
  }
}

void ScratchCardControl::FinishPrize(int card) {
  // Called by the timer, the payout and the tap; whichever completes the pair deals. The deal
  // resets m_prizeCard, so a later call for this card stops here.
  if (m_prizeCard != card || !m_payoutDone || !m_holdDone) return;
  SetGridIcons();
}

// A tap cuts the display time short but cannot skip the payout.
void ScratchCardControl::OnPrizeTap() {
  if (m_prizeCard < 0) return;
  m_holdDone = true;
  FinishPrize(m_prizeCard);
}

bool ScratchCardControl::Matched(int cell) const {
  // Cells match only while the current deal's prize is on show, so the winning key is not given
  // away earlier.
  if (m_prizeCard < 0 || m_prizeCard != m_deals || !m_card || cell < 0 || cell >= ScratchCard::gridLength)
    return false;
  return m_cells[static_cast<std::size_t>(cell)] == m_card->rewardId;
}

void ScratchCardControl::OnTicketClick() {
  MiniGameServices::Get().WatchVideo("scratchticket", [](bool ok) {
    // The count is read after the video, so tickets gained or spent while it played are kept.
    if (ok) GameModel::Instance().SetScratchCardNum(GameModel::Instance().ScratchCardNum() + 1);
  });
}

void ScratchCardControl::OnBackClick() {
  if (!canClose) return;
  Close();
}

// Card and foil are left as they are, which lets OnShow bring back a half-scratched card.
void ScratchCardControl::Close() {
  if (!m_shown) return;
  m_shown = false;
  ScratchCardModel::Instance().drops.DropOnTable();
}

void OpenScratchCards() {
  ScratchCardControl::Instance().OnShow();
}

}  // namespace Game
