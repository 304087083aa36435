// Menu functions (tasks, wheel, collections, shop, slot, scratch cards): whether each is open at the
// player's level, opening its screen, and the red number badges, where a parent shows the sum of its open
// children and every change is announced so the badge widgets redraw.
//
// Sections: function rows, `MenuControl`, `RedNumHelper` (what a badge widget shows).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Game {

namespace MenuId {
constexpr int Parent = 1000;
constexpr int Tasks = 100000;
constexpr int LuckyWheel = 100001;
constexpr int Collections = 100002;
constexpr int Shop = 100003;
constexpr int Slot = 100004;
constexpr int ScratchCards = 100005;
}  // namespace MenuId

// The columns of a function-table row the menu needs.
struct MenuFunctionRow {
  int key = 0;
  bool allowOpen = false;
  int openLevel = 0;
  int type = 0;         // 1: a function with a screen
  std::string message;  // toast key while locked
  int fatherId = 0;
};

class MenuControl {
 public:
  static constexpr int kTypeFunction = 1;

  static MenuControl& Instance();
  // The function table's rows in file order; replaces the menu tree (and keeps the counts and actions).
  void LoadConfig();
  void LoadConfig(std::vector<MenuFunctionRow> rows);
  // The action that opens a function's screen.
  void RegisterMenuFunc(int menuId, std::function<void()> open);

  bool IsMenuOpen(int menuId, bool showMessage);
  void OpenViewByMenuId(int menuId);
  void SetMenuRedNum(int menuId, int count);
  void AddMenuRedNum(int menuId, int amount);
  int GetMenuRedNum(int menuId);
  int GetFatherId(int menuId) const;
  // At game entry: ticket counts from the player model, and the given task badge and collection count.
  void InitRedNumber(int taskBadge, int upgradableCollections);
  // After every level change: badges of the parent menu re-evaluate which children are open.
  void UpdateRedNumLevelUp();

  // Changes are announced as `RedNumUpdate` through the notice center, with the menu id (int) as data.
  // The player's level (default: the player model).
  void SetLevelSource(std::function<int()> level) { m_level = std::move(level); }

  // Tests and a fresh run.
  void Clear();

 private:
  MenuControl();
  const MenuFunctionRow* Row(int menuId) const;
  const std::vector<int>* Children(int menuId) const;
  void Announce(int menuId);

  std::map<int, MenuFunctionRow> m_rows;
  std::map<int, std::function<void()>> MenuFunc;
  std::vector<std::pair<int, std::vector<int>>> MenuList;  // in table order
  std::map<int, int> redList;
  std::function<int()> m_level;
};

// What one badge widget shows for its menu id; the widget calls `Refresh` when enabled and on a
// `RedNumUpdate` whose data is its `MenuId`.
class RedNumHelper {
 public:
  struct Look {
    bool visible = false;  // the badge object shows only for a positive count
    std::string text;      // the count, when positive
    bool notice = false;   // fire the "Notice" animation: the count changed
  };
  explicit RedNumHelper(int menuId) : MenuId(menuId) {}
  Look Refresh();

  int MenuId;
  int redNum = 0;
};

}  // namespace Game
