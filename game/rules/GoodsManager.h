// The goods bag: goods ids with counts. It stores the collection pieces the collections spend and keeps a
// running record of the coins and bills gained on the table.
#pragma once

#include <string>
#include <vector>

#include "game/rules/GameData.h"

namespace Game {

struct GoodsInfo {
  int GoodsId = 0;
  int GoodsNum = 0;
  int GoodsType = 0;
};

class GoodsManager {
 public:
  static GoodsManager& Instance();

  // At game entry: a bag that already holds entries (the first-start heap) is written instead of read.
  void ReadBagInfosByPrefs();
  // Writes the bag; an empty bag is written as empty so spent pieces never come back. Before the bag was
  // read nothing is written, so an early save cannot wipe the stored bag.
  void SaveBagInfos2Prefs();
  void AddGoods2BagList(int goodsId, int count);
  void RemoveGoodsByBagList(int goodsId, int count);
  int GetGoodsNumByGoodsId(int goodsId) const;
  bool IsCollectGood(int goodsId) const;
  // Message key of the display name: "collect_layer{n}" for a piece, the id in decimal otherwise.
  std::string GetGoodsNameByGoodsId(int goodsId) const;
  // Resolves the virtual collection id with a draw from the collection group.
  LotteryRow GetIdWithVirtual(const LotteryRow& row) const;
  // The same on a bare goods id: -1 when the draw gives nothing.
  int GetIdWithVirtual(int goodsId) const;

  const std::vector<GoodsInfo>& Bag() const { return bagGoodsInfos; }
  void Clear();

 private:
  std::vector<GoodsInfo> bagGoodsInfos;
  bool m_read = false;
};

}  // namespace Game
