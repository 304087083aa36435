/*
 * Measures what a press paid by comparing GameModel's totals with those copied at construction, so
 * the object must exist before the payment and Land must run after it. Counter looks up the target
 * at landing time, among the views open then.
 */
#include "game/screens/progress/WinningsFlight.h"

#include <string>

#include "common/gamecore/mvc/UIMgr.h"
#include "common/ui/Flights.h"
#include "engine/ui/UI.h"
#include "game/rules/GameModel.h"

namespace Game::UI {

namespace {

using Common::GameCore::MVC::EViewState;
using Common::GameCore::MVC::UIMgr;

// The counter a flight of `bills` or coins lands on: an open screen's top bar over the main screen's.
const engine::GameObject* Counter(bool bills) {
  auto* mgr = UIMgr::Instance();
  if (!mgr) return nullptr;
  const engine::GameObject* main = nullptr;
  for (const auto& [name, view] : mgr->AllViewDict()) {
    if (UIMgr::GetState(name) != EViewState::Open || !view->root()) continue;
    // Only noted for now: a later entry may be an open screen whose own counter takes precedence.
    if (name == "GameView") {
      if (engine::Transform* t =
              view->root()->Find(bills ? "Panel/top/grid/bill/icon_bill" : "Panel/top/grid/coin/icon_coin"))
        main = &t->gameObject();
      continue;
    }
    if (engine::Transform* t = view->root()->Find(bills ? "TopBar/Bill" : "TopBar/Coin"))
      if (t->gameObject().ActiveInHierarchy()) return &t->gameObject();
  }
  // Null when neither kind of counter was found; Land then skips that flight.
  return main;
}

}  // namespace

WinningsFlight::WinningsFlight()
    : m_coins(GameModel::Instance().CoinCount()), m_bills(GameModel::Instance().BillCount()) {}

void WinningsFlight::Land(glm::vec2 from) const {
  // Strictly greater: 100 remembered and 130 now gives one coin flight, while an equal or lower
  // total gives none. The remembered totals stay unchanged, so a second Land would fly again.
  const bool coins = GameModel::Instance().CoinCount() > m_coins,
             bills = GameModel::Instance().BillCount() > m_bills;
  if (coins)
    if (const engine::GameObject* to = Counter(false))
      Common::UI::Flights::Fly(from, *to, "UI/Atlas/Goods", "coin");
  if (bills)
    if (const engine::GameObject* to = Counter(true))
      Common::UI::Flights::Fly(from, *to, "UI/Atlas/Goods", "bill");
}

void WinningsFlight::Land(const engine::GameObject* from) const {
  engine::ui::UISystem* ui = engine::ui::UISystem::Current();
  Land(from ? Common::UI::Flights::CentreOf(*from) : ui ? glm::vec2(ui->ScreenSize()) * 0.5f : glm::vec2(0));
}

}  // namespace Game::UI
