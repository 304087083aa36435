// The code lists the game's tables and rules share: goods types, menu and task kinds, shop item kinds, and
// the goods ids, lottery groups and other numbers the game uses by name.
#pragma once

#include <array>

namespace Pellora::Data {

enum class GoodType {
  NoReward = 0,
  Coin = 1,
  Bill = 2,
  Shake = 3,
  Wall = 4,
  Shower = 5,
  BigCoin = 6,
  Exp = 7,
  Treasure = 8,
  Series1 = 9,
  Series2 = 10,
  Series3 = 11,
  Series4 = 12,
  Series5 = 13,
  Series6 = 14,
  Series7 = 15,
  Series8 = 16,
  Series9 = 17,
  Series10 = 18,
  Jackpot = 19,
  Wheel = 20,
  Slot = 21,
  Card = 22,
};

// Collection pieces are the types Series1 … Series10.
constexpr bool IsSeriesType(int type) {
  return type >= 9 && type <= 18;
}

enum class MenuType { Function = 1 };

enum class TaskType { None = 0, Drop = 1, Jackpot = 2, Reap = 3 };

enum class ShopItemType { Intro = 0, Nickels = 1, Bill = 2, BigReward = 3, SubScribe = 4 };

// Named numbers of the game (goods ids, lottery groups, thresholds).
struct ConfVar {
  static constexpr int defaultCoin = 1001;
  static constexpr int defaultBill = 2001;
  static constexpr int shakeCoin = 3001;
  // Other goods ids the rules name (the rest come from the goods table alone).
  static constexpr int coinBonusProp = 1002;
  static constexpr int coinAttackProp = 1003;
  static constexpr int wallProp = 4001;
  static constexpr int showerProp = 5001;
  static constexpr int bigCoinProp = 6001;
  static constexpr int expCoinProp = 7003;
  static constexpr int wheelTicket = 20001;
  static constexpr int slotTicket = 21001;
  static constexpr int scratchCard = 22001;
  static constexpr int collectVirtualId = 200000;
  static constexpr int jockpot = 19001;
  static constexpr const char* currency_coin = "1001";
  static constexpr const char* currency_bill = "1002";

  static constexpr int clickGroup = 1;
  static constexpr int boxGroup = 2;
  static constexpr int jackpotGroup = 3;
  static constexpr int collectGroup = 4;
  static constexpr int propGroup = 9;
  static constexpr int taskBoxGroup = 10;
  static constexpr int taskGroup = 11;
  static constexpr int dailySignGroup = 12;
  static constexpr int jackpotSceneGroip = 13;
  static constexpr int translateGroip = 14;
  static constexpr int scratchGroup = 15;
  // Prize plan of the first 200 taps: group 5 for taps 1–20, 6 for 21–50, 7 for 51–100, 8 for 101–200.
  static constexpr std::array<int, 4> planGroups = {5, 6, 7, 8};
  static constexpr std::array<int, 4> planLastTap = {20, 50, 100, 200};

  static constexpr int fristRate = 5;
  static constexpr int secondRate = 10;
  static constexpr int collectMaxLv = 10;
  static constexpr int defineSlotType = 2;
  // Jackpot energy needed for the first three jackpots; 10 afterwards.
  static constexpr std::array<int, 3> jackpotFullEnergy = {3, 5, 8};

  // Menu function ids; 1000 is the parent menu.
  static constexpr int menuParent = 1000;
  static constexpr int menuTask = 100000;
  static constexpr int menuLuckyWheel = 100001;
  static constexpr int menuCollect = 100002;
  static constexpr int menuShop = 100003;
  static constexpr int menuSlot = 100004;
  static constexpr int menuScratch = 100005;
};

}  // namespace Pellora::Data
