#include "game/rules/GameData.h"

#include <charconv>

namespace Game {

GameData& GameData::Instance() {
  static GameData instance;
  return instance;
}

void GameData::SetGoods(std::vector<GoodsRow> rows) {
  goods_ = std::move(rows);
  goodsIndex_.clear();
  for (std::size_t i = 0; i < goods_.size(); ++i) goodsIndex_.emplace(goods_[i].key, i);
}

void GameData::SetLottery(std::vector<LotteryRow> rows) {
  lottery_ = std::move(rows);
  lotteryIndex_.clear();
  for (std::size_t i = 0; i < lottery_.size(); ++i) lotteryIndex_.emplace(lottery_[i].key, i);
}

void GameData::SetLevels(std::vector<LevelRow> rows) {
  levels_.clear();
  for (LevelRow& row : rows) levels_[row.key] = std::move(row);
}

const GoodsRow* GameData::Goods(int id) const {
  auto it = goodsIndex_.find(id);
  return it == goodsIndex_.end() ? nullptr : &goods_[it->second];
}

const LotteryRow* GameData::LotteryByKey(int key) const {
  auto it = lotteryIndex_.find(key);
  return it == lotteryIndex_.end() ? nullptr : &lottery_[it->second];
}

const LevelRow* GameData::Level(int level) const {
  auto it = levels_.find(level);
  return it == levels_.end() ? nullptr : &it->second;
}

int GameData::TypeOf(int goodsId) const {
  const GoodsRow* row = Goods(goodsId);
  return row ? row->type : -1;
}

bool ParsePairList(const std::string& text, std::vector<std::pair<int, int>>& out) {
  out.clear();
  if (text.size() < 2) return true;
  std::vector<int> numbers;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      int value = 0;
      const char* first = text.data() + start;
      const char* last = text.data() + end;
      auto [ptr, ec] = std::from_chars(first, last, value);
      if (ec != std::errc() || ptr != last) return false;
      numbers.push_back(value);
    }
    start = end + 1;
  }
  if (numbers.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < numbers.size(); i += 2) {
    for (const auto& pair : out)
      if (pair.first == numbers[i]) return false;
    out.emplace_back(numbers[i], numbers[i + 1]);
  }
  return true;
}

}  // namespace Game
