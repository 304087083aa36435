/*
 * Builds a tree of menu functions from configuration rows, decides which are open at the current
 * level, and works out the badge numbers. Leaves keep their counts in the red list, while a
 * parent's number is summed from its open leaves when asked. A changed count is announced and then
 * carried up the tree. Rows must be loaded before counts are set, because the climb finds parents
 * through the loaded tree.
 */
#include "game/platform/MenuControl.h"

#include <algorithm>

#include "common/gamecore/NoticeCenter.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "game/data/GameCfg.h"
#include "game/platform/PlatformHost.h"
#include "game/rules/GameModel.h"

namespace Game {

MenuControl& MenuControl::Instance() {
  static MenuControl instance;
  return instance;
}

MenuControl::MenuControl() {
  Clear();
}

void MenuControl::Clear() {
  m_rows.clear();
  MenuFunc.clear();
  MenuList.clear();
  redList.clear();
  // The level is read at each call, not captured here. The constructor relies on this line too,
  // since calling an empty std::function throws.
  m_level = [] { return GameModel::Instance().Level(); };
}

void MenuControl::LoadConfig() {
  std::vector<MenuFunctionRow> rows;
  for (const auto* cfg : Common::GameCore::ConfigMgr::Instance().GetAllConfig<Pellora::Data::FunctionCfg>()) {
    rows.push_back(
        {cfg->Key(), cfg->AllowOpen(), cfg->OpenLevel(), cfg->Type(), cfg->Message(), cfg->FatherId()});
  }
  LoadConfig(std::move(rows));
}

void MenuControl::LoadConfig(std::vector<MenuFunctionRow> rows) {
  m_rows.clear();
  MenuList.clear();
  // Finds or appends the id's list, so a father may be named before its own row comes. The
  // reference holds only until the next call, as emplace_back can move the elements.
  auto listOf = [this](int id) -> std::vector<int>& {
    for (auto& [key, children] : MenuList)
      if (key == id) return children;
    return MenuList.emplace_back(id, std::vector<int>{}).second;
  };
  for (const auto& row : rows) {
    if (row.fatherId > 999) listOf(row.fatherId).push_back(row.key);
    // A leaf gets an empty list, which GetMenuRedNum tells apart from the null of an unknown id.
    listOf(row.key);
    m_rows[row.key] = row;
  }
}

void MenuControl::RegisterMenuFunc(int menuId, std::function<void()> open) {
  MenuFunc[menuId] = std::move(open);
}

const MenuFunctionRow* MenuControl::Row(int menuId) const {
  auto it = m_rows.find(menuId);
  return it == m_rows.end() ? nullptr : &it->second;
}

const std::vector<int>* MenuControl::Children(int menuId) const {
  for (const auto& [key, children] : MenuList)
    if (key == menuId) return &children;
  return nullptr;
}

bool MenuControl::IsMenuOpen(int menuId, bool showMessage) {
  const MenuFunctionRow* row = Row(menuId);
  if (!row) return false;
  if (m_level() >= row->openLevel || row->allowOpen) return true;
  if (showMessage && !row->message.empty()) Pellora::IPlatformHost::Get().ShowToast(row->message);
  return false;
}

void MenuControl::OpenViewByMenuId(int menuId) {
  if (!IsMenuOpen(menuId, true)) return;
  // Not null here, as IsMenuOpen returns false for an id without a row.
  const MenuFunctionRow* row = Row(menuId);
  auto it = MenuFunc.find(menuId);
  if (row->type == kTypeFunction && it != MenuFunc.end() && it->second) it->second();
}

void MenuControl::Announce(int menuId) {
  Common::GameCore::NoticeCenter::Instance().SentNotification(Common::GameCore::ENotice::RedNumUpdate,
                                                              menuId);
}

void MenuControl::SetMenuRedNum(int menuId, int count) {
  auto it = redList.find(menuId);
  int previous = it == redList.end() ? 0 : it->second;
  redList[menuId] = count;
  if (count == previous) return;
  Announce(menuId);
  int father = GetFatherId(menuId);
  // The father's stored count serves only to detect a change: with open leaves at 2 and 1, raising
  // the 2 to 3 turns its stored 3 into 4, so it is announced too. A locked leaf adds nothing to
  // the sum.
  if (father >= 1000) SetMenuRedNum(father, GetMenuRedNum(father));
}

void MenuControl::AddMenuRedNum(int menuId, int amount) {
  redList[menuId] += amount;
  if (amount != 0) Announce(menuId);
}

int MenuControl::GetMenuRedNum(int menuId) {
  const std::vector<int>* children = Children(menuId);
  if (!children) return 0;
  auto stored = [this](int id) {
    auto it = redList.find(id);
    return it == redList.end() ? 0 : it->second;
  };
  if (children->empty()) return IsMenuOpen(menuId, false) ? stored(menuId) : 0;
  int sum = 0;
  for (int child : *children) {
    const std::vector<int>* grandChildren = Children(child);
    // A branch counts by its own leaves; adding its stored total as well would count them twice.
    if (grandChildren && !grandChildren->empty()) {
      sum += GetMenuRedNum(child);
    } else if (IsMenuOpen(child, false)) {
      sum += stored(child);
    }
  }
  return sum;
}

int MenuControl::GetFatherId(int menuId) const {
  for (const auto& [key, children] : MenuList)
    if (std::find(children.begin(), children.end(), menuId) != children.end()) return key;
  return 0;
}

void MenuControl::InitRedNumber(int taskBadge, int upgradableCollections) {
  auto& model = GameModel::Instance();
  SetMenuRedNum(MenuId::LuckyWheel, model.LuckyWheelNum());
  SetMenuRedNum(MenuId::Slot, model.LuckySlotNum());
  SetMenuRedNum(MenuId::ScratchCards, model.ScratchCardNum());
  SetMenuRedNum(MenuId::Collections, upgradableCollections);
  SetMenuRedNum(MenuId::Tasks, taskBadge);
}

void MenuControl::UpdateRedNumLevelUp() {
  // A new level changes no stored count, so setting the same counts again would announce nothing.
  Announce(MenuId::Parent);
}

RedNumHelper::Look RedNumHelper::Refresh() {
  Look look;
  int value = MenuControl::Instance().GetMenuRedNum(MenuId);
  if (value > 0) look.text = std::to_string(value);
  // Compared before redNum is overwritten; a drop from 3 to 0 gives a notice while the badge
  // hides.
  look.notice = value != redNum;
  look.visible = value > 0;
  redNum = value;
  return look;
}

}  // namespace Game
